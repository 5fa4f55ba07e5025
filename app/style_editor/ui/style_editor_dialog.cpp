#include "app/style_editor/ui/style_editor_dialog.h"

#include "app/formats/format_refusal.h"
#include "app/formats/set_folder.h"
#include "app/formats/style_content.h"
#include "app/merge/style_bank_ops.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"
#include "app/style_editor/ui/edit_tools_tab.h"
#include "app/style_ops/style_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace brovane::style_editor {

namespace {

std::optional<formats::KorfItem> styleOfSetA(const merge::MergeWorkspace& workspace, const std::string& bankKey,
                                             int slot)
{
    const formats::SetDocument* document = workspace.setA().document.get();
    if (!document)
        return std::nullopt;
    for (const formats::StyleBank& bank : document->banks)
        if (shell::upperAscii(bank.key) == shell::upperAscii(bankKey))
            if (const formats::KorfItem* item = bank.file.itemAtSlot(slot))
                return *item;
    return std::nullopt;
}

} // namespace

ExpressionSlider::ExpressionSlider(int value, std::function<void(int)> commit, std::function<void(int)> live,
                                   QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 127);
    setValue(std::clamp(value, 0, 127));
    setEnabled(static_cast<bool>(commit));
    setTracking(true);
    if (live)
        connect(this, &QSlider::sliderMoved, this, [live](int position) { live(position); });
    if (commit)
        connect(this, &QSlider::sliderReleased, this, [this, commit] { commit(this->value()); });
}

SoundChoiceDialog::SoundChoiceDialog(const std::string& track, const formats::SoundAddress& current,
                                     const shell::Translator& translate, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("soundChoiceDialog");
    setWindowTitle(shell::qs(translate("Tingulli i {t}", {{"t", track}})));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    std::array<QLineEdit*, 3> fields{};
    const std::array<std::pair<const char*, int>, 3> values = {
        {{"MSB", current.msb}, {"LSB", current.lsb}, {"PC", current.program}}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = new QLineEdit(QString::number(values[i].second), this);
        fields[i]->setObjectName(QString("soundField%1").arg(i));
        fields[i]->setInputMethodHints(Qt::ImhDigitsOnly);
        form->addRow(values[i].first, fields[i]);
    }
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(shell::qs(translate("Anulo")), this);
    cancel->setObjectName("soundCancel");
    auto* apply = new QPushButton(shell::qs(translate("Zbato")), this);
    apply->setObjectName("soundApply");
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this, fields] {
        std::array<int, 3> read{};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            bool ok = false;
            read[i] = fields[i]->text().trimmed().toInt(&ok, 10);
            if (!ok)
                return; // a field that is no number keeps the dialog open
        }
        m_result = formats::SoundAddress{read[0], read[1], read[2]};
        accept();
    });
}

StyleEditorDialog::StyleEditorDialog(merge::MergeWorkspace& workspace, std::string bankKey, int slot,
                                     std::optional<formats::KorfItem> style, OnPlay onPlay, shell::PageContext& context,
                                     QWidget* parent)
    : QDialog(parent), m_workspace(workspace), m_bankKey(std::move(bankKey)), m_slot(slot), m_fixed(std::move(style)),
      m_onPlay(std::move(onPlay)), m_context(context), m_translate(context.translator)
{
    setObjectName("styleEditor");
    setMinimumWidth(560);
    m_outer = new QVBoxLayout(this);
    render();
}

void StyleEditorDialog::commitTrackSettings(int track, const style_ops::TrackSettings& settings)
{
    if (m_fixed)
        return;
    const std::optional<int> element = m_applyToAll ? std::nullopt : std::optional(m_element);
    try {
        m_workspace.editTrackSettings(m_bankKey, m_slot, settings, element, track);
        m_error.reset();
    }
    catch (const std::exception& e) {
        // A refusal of the edit reads in the dialog's language; any other failure as the shell words it.
        if (dynamic_cast<const shell::UserError*>(&e) != nullptr ||
            dynamic_cast<const formats::FormatRefusal*>(&e) != nullptr) {
            const shell::FailureText text = shell::userErrorSource(e);
            m_error = m_translate(text.source, text.params);
        }
        else
            m_error = shell::userErrorText(e);
    }
    render();
}

void StyleEditorDialog::chooseSound(int track)
{
    if (m_fixed || !m_style)
        return;
    const auto print = m_workspace.styleMarks().fingerprint(*m_style);
    if (!print || !print->style)
        return;
    const formats::StyleElement& element = print->style->elements.at(static_cast<std::size_t>(m_element));
    if (track < 0 || track >= static_cast<int>(element.tracks.size()))
        return;
    const formats::SoundAddress current = element.tracks[static_cast<std::size_t>(track)].sound;
    SoundChoiceDialog dialog(formats::kStyleTrackNames[static_cast<std::size_t>(track)], current, m_translate, this);
    shell::showLightDialog(dialog);
    if (dialog.result() && *dialog.result() != current) {
        style_ops::TrackSettings settings;
        settings.sound = *dialog.result();
        commitTrackSettings(track, settings);
    }
}

void StyleEditorDialog::openMidiEditor()
{
    if (!m_style)
        return;
    midi_editor::openMidiEditorDialog(m_context, m_workspace, m_bankKey, m_slot, m_fixed, m_element, this);
    render();
}

void StyleEditorDialog::render()
{
    // A new body each time: the controls of the old one may be the ones whose signal is being handled.
    if (m_body != nullptr) {
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_outer->addWidget(m_body);
    const bool fromB = m_fixed.has_value();
    m_style = fromB ? m_fixed : styleOfSetA(m_workspace, m_bankKey, m_slot);
    const std::string name = m_style ? merge::styleName(*m_style) : std::string();
    setWindowTitle(shell::qs(m_translate(fromB ? "Stili te B: {n}" : "Redaktori i stilit: {n}", {{"n", name}})));

    auto* title = new QLabel(windowTitle(), m_body);
    title->setObjectName("editorTitle");
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    m_column->addWidget(title);
    auto* place = new QLabel(shell::qs(m_bankKey + "/" + std::to_string(m_slot + 1)), m_body);
    place->setObjectName("editorPlace");
    m_column->addWidget(place);

    std::shared_ptr<const formats::StyleFingerprint> print;
    if (m_style)
        print = m_workspace.styleMarks().fingerprint(*m_style);
    if (!m_style) {
        auto* empty = new QLabel(shell::qs(m_translate("Ky slot është bosh.")), m_body);
        empty->setObjectName("editorEmpty");
        m_column->addWidget(empty);
    }
    else if (!print || !print->style) {
        auto* unreadable = new QLabel(shell::qs(m_translate("Ky stil nuk lexohet dot.")), m_body);
        unreadable->setObjectName("editorUnreadable");
        unreadable->setStyleSheet(shell::textStyle(shell::ColourRole::error) + " font-weight: bold;");
        m_column->addWidget(unreadable);
        if (print && !print->error.empty()) {
            auto* why = new QLabel(shell::qs(print->error), m_body);
            why->setObjectName("editorError");
            why->setWordWrap(true);
            why->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_column->addWidget(why);
        }
    }
    else {
        int elements = 0;
        for (const formats::StyleElement& element : print->style->elements)
            if (!element.chordVariations.empty())
                ++elements;
        std::optional<int> tempo;
        try {
            tempo = print->style->tempo();
        }
        catch (const std::exception&) {
            // Damaged settings: the summary leaves the tempo out.
        }
        std::string summary = m_translate("Elemente me muzikë: {n}", {{"n", std::to_string(elements)}}) + "  ·  " +
                              m_translate("Pattern: {n}", {{"n", std::to_string(print->style->patterns.size())}});
        if (tempo)
            summary += "  ·  " + m_translate("Tempo: {t}", {{"t", std::to_string(*tempo)}});
        auto* facts = new QLabel(shell::qs(summary), m_body);
        facts->setObjectName("editorSummary");
        m_column->addWidget(facts);

        auto* chips = new QHBoxLayout;
        chips->setSpacing(2);
        for (std::size_t e = 0; e < formats::kStyleElementNames.size(); ++e) {
            auto* chip = new QPushButton(formats::kStyleElementNames[e], m_body);
            chip->setObjectName(QString("editorElement%1").arg(e));
            chip->setCheckable(true);
            chip->setChecked(static_cast<int>(e) == m_element);
            connect(chip, &QPushButton::clicked, this, [this, e] {
                QTimer::singleShot(0, this, [this, e] {
                    m_element = static_cast<int>(e);
                    render();
                });
            });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        m_column->addLayout(chips);
        auto* all = new QCheckBox(shell::qs(m_translate("Apliko ndryshimet në të gjitha elementet")), m_body);
        all->setObjectName("editorApplyAll");
        all->setChecked(m_applyToAll);
        connect(all, &QCheckBox::toggled, this, [this](bool on) { m_applyToAll = on; });
        m_column->addWidget(all);

        auto* grid = new QGridLayout;
        const std::array<const char*, 5> headers = {"Track", "Tingulli", "Expression", "Low", "High"};
        for (std::size_t c = 0; c < headers.size(); ++c) {
            auto* header = new QLabel(shell::qs(m_translate(headers[c])), m_body);
            QFont bold = header->font();
            bold.setBold(true);
            header->setFont(bold);
            grid->addWidget(header, 0, static_cast<int>(c));
        }
        const formats::StyleElement& element = print->style->elements.at(static_cast<std::size_t>(m_element));
        for (int t = 0; t < 8 && t < static_cast<int>(element.tracks.size()); ++t) {
            const formats::ElementTrack& track = element.tracks[static_cast<std::size_t>(t)];
            const int row = t + 1;
            grid->addWidget(new QLabel(formats::kStyleTrackNames[static_cast<std::size_t>(t)], m_body), row, 0);
            auto* sound = new QPushButton(shell::qs(track.sound.toText()), m_body);
            sound->setObjectName(QString("editorSound%1").arg(t));
            sound->setFlat(true);
            sound->setEnabled(!fromB);
            if (const auto user =
                    m_workspace.userSoundLabel(track.sound.msb, track.sound.lsb, track.sound.program, fromB))
                sound->setToolTip(shell::qs(*user));
            connect(sound, &QPushButton::clicked, this,
                    [this, t] { QTimer::singleShot(0, this, [this, t] { chooseSound(t); }); });
            auto* soundCell = new QVBoxLayout;
            soundCell->addWidget(sound);
            if (const auto user =
                    m_workspace.userSoundLabel(track.sound.msb, track.sound.lsb, track.sound.program, fromB)) {
                auto* userName = new QLabel(m_body);
                QFont small = userName->font();
                small.setPointSizeF(small.pointSizeF() * 0.85);
                userName->setFont(small);
                userName->setText(userName->fontMetrics().elidedText(shell::qs(*user), Qt::ElideRight, 200));
                soundCell->addWidget(userName);
            }
            grid->addLayout(soundCell, row, 1);
            auto* expressionCell = new QHBoxLayout;
            std::function<void(int)> commit;
            if (!fromB)
                commit = [this, t](int value) {
                    QTimer::singleShot(0, this, [this, t, value] {
                        style_ops::TrackSettings settings;
                        settings.expression = value;
                        commitTrackSettings(t, settings);
                    });
                };
            auto* slider = new ExpressionSlider(track.expression, commit, {}, m_body);
            slider->setObjectName(QString("editorExpression%1").arg(t));
            slider->setMinimumWidth(140);
            expressionCell->addWidget(slider);
            expressionCell->addWidget(new QLabel(QString::number(track.expression), m_body));
            grid->addLayout(expressionCell, row, 2);
            for (const bool high : {false, true}) {
                const int key = high ? track.highKey : track.lowKey;
                if (t < 2) {
                    auto* plain = new QLabel(noteName(std::clamp(key, 0, 127)), m_body);
                    plain->setStyleSheet("color: palette(mid);");
                    grid->addWidget(plain, row, high ? 4 : 3);
                    continue;
                }
                auto* keys = new QComboBox(m_body);
                keys->setObjectName(QString(high ? "editorHigh%1" : "editorLow%1").arg(t));
                for (int k = 0; k < 128; ++k)
                    keys->addItem(noteName(k));
                keys->setCurrentIndex(std::clamp(key, 0, 127));
                keys->setMaxVisibleItems(16);
                keys->setEnabled(!fromB);
                connect(keys, &QComboBox::activated, this, [this, t, high, key](int chosen) {
                    if (chosen == key)
                        return;
                    QTimer::singleShot(0, this, [this, t, high, chosen] {
                        style_ops::TrackSettings settings;
                        (high ? settings.highKey : settings.lowKey) = chosen;
                        commitTrackSettings(t, settings);
                    });
                });
                grid->addWidget(keys, row, high ? 4 : 3);
            }
        }
        m_column->addLayout(grid);
        if (m_error) {
            auto* error = new QLabel(shell::qs(*m_error), m_body);
            error->setObjectName("editorCommitError");
            shell::setTextRole(error, shell::ColourRole::error);
            error->setWordWrap(true);
            m_column->addWidget(error);
        }
        if (fromB) {
            auto* notice =
                new QLabel(shell::qs(m_translate("B është SET-i burim dhe nuk ndryshohet. Për ta redaktuar këtë "
                                                 "stil, kopjoje te A dhe hape aty me Redakto.")),
                           m_body);
            notice->setObjectName("editorSetBNotice");
            shell::setTextRole(notice, shell::ColourRole::warning);
            notice->setWordWrap(true);
            m_column->addWidget(notice);
        }
        auto* hint =
            new QLabel(shell::qs(m_translate(
                           "Ndryshimet dëgjohen menjëherë në Style Player dhe kanë Zhbëj/Ribëj. Ruaji me Save.")),
                       m_body);
        hint->setWordWrap(true);
        m_column->addWidget(hint);
    }

    auto* buttons = new QDialogButtonBox(m_body);
    auto* player = buttons->addButton(shell::qs(m_translate("Player")), QDialogButtonBox::ActionRole);
    player->setObjectName("editorPlayer");
    player->setEnabled(m_style.has_value());
    connect(player, &QPushButton::clicked, this, [this] {
        if (m_style && m_onPlay)
            m_onPlay(*m_style);
    });
    auto* midi = buttons->addButton("MIDI Editor", QDialogButtonBox::ActionRole);
    midi->setObjectName("seMidiEditor");
    midi->setEnabled(m_style.has_value());
    connect(midi, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { openMidiEditor(); }); });
    auto* close = buttons->addButton(shell::qs(m_translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("editorClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_column->addWidget(buttons);
}

} // namespace brovane::style_editor
