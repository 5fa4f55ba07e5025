#include "app/viewers/ui/sound_map_dialog.h"

#include "app/devices/midi_devices.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <tuple>

namespace brovane::viewers {

namespace {

using shell::qs;

// A list entry that runs its action when tapped anywhere outside its own buttons.
class TapRow : public QFrame {
  public:
    TapRow(const QString& key, std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
        // Rows keep their height: a long list scrolls instead of squeezing them.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setStyleSheet(QString("QFrame#%1 { border-bottom: 1px solid palette(midlight); }").arg(key));
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onTap)
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> m_onTap;
};

QWidget* rowTexts(const QString& title, const QString& subtitle)
{
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new QLabel(title));
    if (!subtitle.isEmpty())
        column->addWidget(shell::detailLabel(subtitle));
    return texts;
}

constexpr int kMessageMs = 4000;

} // namespace

SoundMapDialog::SoundMapDialog(shell::PageContext& context, std::vector<LibraryPreset> presets,
                               SoundMapState::LeaseOpener openLease, QWidget* parent)
    : QDialog(parent), m_context(context)
{
    if (!openLease)
        openLease = [] { return std::unique_ptr<devices::MidiOutPort>(devices::acquireSharedMidiOutput()); };
    m_state =
        std::make_unique<SoundMapState>(context.settings, context.uiThread, std::move(presets), std::move(openLease));
    setObjectName("soundMap");
    setWindowTitle(qs(context.translate("Sound Map dhe Drum Map")));
    resize(620, 640);
    auto* column = new QVBoxLayout(this);
    auto* title = shell::titleLabel(windowTitle(), 1.3);
    column->addWidget(title);
    auto* intro = shell::detailLabel(
        qs(context.translate("Tingujt e fabrikës Korg nuk janë te programi. Këtu shihet cili tingull i bibliotekës "
                             "Brovane Synth luhet në vend të tyre. Numrat vijnë nga manuali zyrtar i Korg-ut.")));
    intro->setWordWrap(true);
    column->addWidget(intro);
    if (m_state->presets().empty()) {
        auto* empty = new QLabel(qs(context.translate("Biblioteka është bosh: shto një SoundFont.")));
        empty->setObjectName("mapEmpty");
        shell::setTextRole(empty, shell::ColourRole::error);
        column->addWidget(empty);
    }

    auto* bar = new QHBoxLayout;
    m_soundSide = new QPushButton("Sound Map");
    m_soundSide->setObjectName("mapSoundSide");
    m_drumSide = new QPushButton("Drum Map");
    m_drumSide->setObjectName("mapDrumSide");
    auto* sides = new QButtonGroup(this);
    sides->setExclusive(true);
    for (QPushButton* side : {m_soundSide, m_drumSide}) {
        side->setCheckable(true);
        sides->addButton(side);
        bar->addWidget(side);
    }
    m_soundSide->setChecked(true);
    connect(m_soundSide, &QPushButton::clicked, this, [this] { m_state->setDrumMode(false); });
    connect(m_drumSide, &QPushButton::clicked, this, [this] { m_state->setDrumMode(true); });
    m_search = new QLineEdit;
    m_search->setObjectName("mapSearch");
    m_search->setPlaceholderText(qs(context.translate("Kërko tingullin...")));
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state->setQuery(text.toStdString()); });
    bar->addWidget(m_search, 1);
    column->addLayout(bar);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("mapList");
    scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    m_message = shell::errorLabel("mapMessage");
    m_message->setWordWrap(true);
    m_message->hide();
    column->addWidget(m_message);
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(qs(context.translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("mapClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);

    m_changes = m_state->subscribe([this] { rebuildList(); });
    rebuildList();
}

SoundMapDialog::~SoundMapDialog()
{
    if (m_messageTimer != 0)
        m_context.uiThread.cancel(m_messageTimer);
}

void SoundMapDialog::done(int result)
{
    // Closing silences the preview: the note-off timer goes and the output's release sends the panic.
    m_state->close();
    QDialog::done(result);
}

void SoundMapDialog::previewSafely(const std::function<void()>& action)
{
    try {
        action();
    }
    catch (const std::exception& e) {
        m_message->setText(qs(shell::translatedUserError(m_context.translator, e)));
        m_message->show();
        if (m_messageTimer != 0)
            m_context.uiThread.cancel(m_messageTimer);
        m_messageTimer = m_context.uiThread.startOneShot(std::chrono::milliseconds(kMessageMs), [this] {
            m_messageTimer = 0;
            m_message->hide();
        });
    }
}

QWidget* SoundMapDialog::soundRow(const formats::FactorySound& sound)
{
    auto* row = new TapRow(qs("mapRow_" + sound.name), [this, &sound] { openPresetPicker(sound); });
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 3, 8, 3);
    auto* hear = new QToolButton;
    hear->setObjectName(qs("mapHear_" + sound.name));
    hear->setToolTip(qs(m_context.translate("Dëgjo")));
    hear->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(hear, &QToolButton::clicked, this, [this, &sound] { previewSafely([&] { m_state->preview(sound); }); });
    line->addWidget(hear);
    line->addWidget(rowTexts(qs(sound.name), qs(std::to_string(sound.msb) + "/" + std::to_string(sound.lsb) + "/" +
                                                std::to_string(sound.program) + " · " + sound.category)),
                    1);
    auto* plays = shell::detailLabel(qs(m_state->presetLabel(sound)));
    plays->setObjectName("mapPlays");
    line->addWidget(plays);
    if (m_state->hasOverride(sound)) {
        auto* restore = new QPushButton(qs(m_context.translate("Kthe si ishte")));
        restore->setObjectName(qs("mapRestore_" + sound.name));
        connect(restore, &QPushButton::clicked, this, [this, &sound] { m_state->restore(sound); });
        line->addWidget(restore);
    }
    return row;
}

QWidget* SoundMapDialog::drumKeyRow(int key)
{
    auto* row = new TapRow(qs("mapDrumKey" + std::to_string(key)), [this, key] { openKeyPicker(key); });
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 3, 8, 3);
    line->addWidget(rowTexts(qs(shell::keyNoteName(key)), {}), 1);
    auto* plays = new QLabel(qs(shell::keyNoteName(m_state->drumKeyTarget(key))));
    plays->setObjectName("mapKeyPlays");
    line->addWidget(plays);
    return row;
}

void SoundMapDialog::rebuildList()
{
    // Rows hold pointers into the catalogue, which lives as long as the program.
    shell::clearLayoutLater(m_listLayout);
    for (const formats::FactorySound* sound : m_state->rows())
        m_listLayout->addWidget(soundRow(*sound));
    if (m_state->drumMode()) {
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        m_listLayout->addWidget(divider);
        auto* help =
            new QLabel(qs(m_context.translate("Tastet e daulles: kliko një tast për ta drejtuar te një tjetër.")));
        help->setWordWrap(true);
        m_listLayout->addWidget(help);
        for (int key = SoundMapState::kFirstDrumKey; key <= SoundMapState::kLastDrumKey; ++key)
            m_listLayout->addWidget(drumKeyRow(key));
    }
    m_listLayout->addStretch(1);
}

std::optional<int> SoundMapDialog::runPicker(const QString& title,
                                             const std::vector<std::tuple<QString, QString, QString>>& entries)
{
    QDialog picker(this);
    picker.setObjectName("mapPicker");
    picker.setWindowTitle(title);
    picker.resize(380, 480);
    auto* column = new QVBoxLayout(&picker);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(0);
    std::optional<int> chosen;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        const auto& [key, name, subtitle] = entries[static_cast<std::size_t>(i)];
        auto* row = new TapRow(key, [&picker, &chosen, i] {
            chosen = i;
            picker.accept();
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 3, 8, 3);
        line->addWidget(rowTexts(name, subtitle));
        listLayout->addWidget(row);
    }
    listLayout->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, &picker, &QDialog::reject);
    column->addWidget(buttons);
    if (m_pickerShown)
        m_pickerShown(picker);
    picker.exec();
    return chosen;
}

void SoundMapDialog::openPresetPicker(const formats::FactorySound& sound)
{
    const std::vector<LibraryPreset> offered = m_state->candidates(sound);
    std::vector<std::tuple<QString, QString, QString>> entries;
    for (const LibraryPreset& preset : offered)
        entries.emplace_back(qs("mapPick_" + preset.name), qs(preset.name),
                             qs(std::to_string(preset.bank) + ":" + std::to_string(preset.program)));
    const std::optional<int> chosen = runPicker(qs(sound.name), entries);
    if (!chosen || !isVisible())
        return;
    previewSafely([&] { m_state->choosePreset(sound, offered[static_cast<std::size_t>(*chosen)]); });
}

void SoundMapDialog::openKeyPicker(int key)
{
    std::vector<std::tuple<QString, QString, QString>> entries;
    for (int k = 127; k >= 0; --k)
        entries.emplace_back(qs("mapKey" + std::to_string(k)), qs(shell::keyNoteName(k)), QString());
    const std::optional<int> chosen = runPicker(qs(shell::keyNoteName(key)), entries);
    if (!chosen || !isVisible())
        return;
    m_state->chooseDrumKey(key, 127 - *chosen);
}

void showSoundMapDialog(shell::PageContext& context, QWidget* parent)
{
    SoundMapDialog dialog(context, libraryPresets(), {}, parent);
    dialog.exec();
}

} // namespace brovane::viewers
