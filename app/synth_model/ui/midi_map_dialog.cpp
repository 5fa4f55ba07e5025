#include "app/synth_model/ui/midi_map_dialog.h"

#include "app/shell/translator.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/ui/settings_dialog_frame.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_model {

namespace {

using shell::qs;

constexpr int contentWidth = 620;

// A drop-down of entries showing `shown`; picking one hands its value on.
QComboBox* entryCombo(QWidget* parent, const std::string& key, const std::vector<MidiMapDialogState::Entry>& entries,
                      const std::string& shown, std::function<void(std::optional<std::string>)> picked)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(qs(key));
    for (const auto& entry : entries) {
        combo->addItem(qs(entry.label), qs(entry.value));
        if (entry.value == shown)
            combo->setCurrentIndex(combo->count() - 1);
    }
    QObject::connect(combo, &QComboBox::activated, combo, [combo, picked = std::move(picked)](int index) {
        const QVariant value = combo->itemData(index);
        picked(value.isValid() ? std::optional<std::string>(value.toString().toStdString()) : std::nullopt);
    });
    return combo;
}

} // namespace

MidiMapDialog::MidiMapDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent)
    : QDialog(parent), translator_(translator), state_(play, translator)
{
    setWindowTitle(qs(translator_("MIDI Map")));
    m_scroll = buildSettingsDialogFrame(*this, qs(translator_("Kthe si në fillim")), "mapReset",
                                        qs(translator_("Mbyll")), "mapClose", [this] { state_.reset(); });

    changes_ = state_.onChanged([this] { render(); });
    render();
    resize(contentWidth + 60, 640);
}

void MidiMapDialog::done(int result)
{
    state_.close();
    QDialog::done(result);
}

void MidiMapDialog::render()
{
    const int scrolledTo = m_scroll->verticalScrollBar()->value();
    m_content = new QWidget;
    m_content->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(m_content);
    const auto header = [&](const char* text) { addSettingsHeader(*column, m_content, qs(translator_(text))); };
    const auto row = [&](const std::string& text) { return addSettingsRow(*column, m_content, qs(text), 110, false); };

    header("KANALET MIDI");
    auto* intro =
        new QLabel(qs(translator_("Çfarë bën çdo kanal që vjen nga tastiera, pedalet ose kontrollerët.")), m_content);
    intro->setWordWrap(true);
    column->addWidget(intro);
    const auto roles = state_.roleEntries();
    for (int channel = 0; channel < 16; ++channel)
        row(translator_("Kanali {n}", {{"n", std::to_string(channel + 1)}}))
            ->addWidget(entryCombo(m_content, "mapCh" + std::to_string(channel), roles, state_.shownRole(channel),
                                   [this, channel](auto role) { state_.pickRole(channel, role); }),
                        1);

    auto* divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    header("POTENCIOMETRA DHE BUTONA (CC)");
    const auto controls = state_.controlEntries();
    for (const auto& [controller, control] : state_.map().ccs) {
        auto* line = row("CC " + std::to_string(controller));
        line->addWidget(entryCombo(m_content, "mapCc" + std::to_string(controller), controls,
                                   state_.shownControl(controller),
                                   [this, cc = controller](auto picked) { state_.pickControl(cc, picked); }),
                        1);
        auto* remove = new QToolButton(m_content);
        remove->setObjectName(qs("mapCcDel" + std::to_string(controller)));
        remove->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
        remove->setToolTip(qs(translator_("Hiq")));
        connect(remove, &QToolButton::clicked, this, [this, cc = controller] { state_.removeControl(cc); });
        line->addWidget(remove);
    }
    auto* learn = new QPushButton(
        qs(translator_(state_.learning() ? "Lëviz potenciometrin…" : "Mëso (lëviz një potenciometër)")), m_content);
    learn->setObjectName("mapLearn");
    learn->setAutoDefault(false);
    connect(learn, &QPushButton::clicked, this, [this] { state_.toggleLearn(); });
    column->addWidget(learn, 0, Qt::AlignLeft);
    column->addStretch(1);

    replaceSettingsContent(*m_scroll, m_content, scrolledTo);
}

void showMidiMapDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent)
{
    MidiMapDialog dialog(play, translator, parent);
    shell::showLightDialog(dialog);
}

} // namespace brovane::synth_model
