/*
 * Puts the toolbar, key line and timeline of the separated song on screen, and the panel of steps
 * for when there is no song. User actions run from the controls through signals into setters of
 * the page state, and render() brings the state back into the controls. It blocks signals where a
 * programmatic change would otherwise come back as a user action. The view's constructor sets no
 * captions, so render() has to run before the toolbar can be read, while the introduction panel
 * renders itself on construction.
 */
#include "app/stems/ui/stems_result_view.h"

#include "app/shell/translate.h"
#include "app/shell/ui/widgets.h"
#include "app/stems/stems_style.h"
#include "app/stems/ui/stems_page.h"
#include "app/stems/ui/stems_timeline_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::stems {
namespace {

using shell::qs;

// The slider runs in hundredths: the zoom moves without steps.
constexpr int zoomScale = 100;

// Adds a button without a caption, since render() supplies the translated text. The key becomes
// the objectName, and the parent widget owns the button.
QPushButton* toolButton(const char* key, QWidget* parent, QHBoxLayout* row)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(key);
    // A focused button would take Space as its own click, so it never gets focus and the page
    // keeps its keyboard shortcuts.
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    return button;
}

// A chip that is on is filled with the accent; one that is off shows only its outline.
QPushButton* chip(const char* key, QWidget* parent, QHBoxLayout* row)
{
    QPushButton* button = toolButton(key, parent, row);
    button->setCheckable(true);
    // The two-argument arg() fills both places in one pass: the accent goes into both the border
    // and the checked background, which share %1.
    button->setStyleSheet(
        QStringLiteral("QPushButton{border:1px solid %1;border-radius:11px;padding:3px 10px;}"
                       "QPushButton:checked{background:%1;color:%2;}")
            .arg(shell::colourName(shell::ColourRole::accent), shell::colourName(shell::ColourRole::onAccent)));
    return button;
}

// Shows the state's value on a chip without emitting toggled, which is connected to a setter of
// the page state. Unblocked, every render that changed a chip would call that setter again.
void setChecked(QPushButton& button, bool on)
{
    if (button.isChecked() != on) {
        const QSignalBlocker quiet(&button);
        button.setChecked(on);
    }
}

} // namespace

// Builds the rows once and connects them. The view keeps a reference to the state, so the state
// must outlive it.
StemsResultView::StemsResultView(StemsPageState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName("stemsResult");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // The view settings and the key line on the first row; the transcription's controls below them, where the whole
    // width leaves their texts uncut.
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_zoomText = new QLabel(this);
    first->addWidget(m_zoomText);
    m_zoom = new QSlider(Qt::Horizontal, this);
    m_zoom->setObjectName("stemsZoom");
    m_zoom->setFixedWidth(180);
    // Slider values 100 to 4000 stand for a zoom of 1 to 40.
    m_zoom->setRange(zoomScale, 40 * zoomScale);
    m_zoom->setFocusPolicy(Qt::NoFocus);
    first->addWidget(m_zoom);
    m_diagrams = chip("stemsDiagrams", this, first);
    // The stretch takes the free width, so the key and tempo line sits at the right edge.
    first->addStretch(1);
    m_keyTempo = new QLabel(this);
    m_keyTempo->setObjectName("stemsKeyTempo");
    m_keyTempo->setStyleSheet("font-weight:bold;");
    first->addWidget(m_keyTempo);
    layout->addLayout(first);

    // The transcription controls share one parent widget, so render() shows or hides the whole row
    // with a single call.
    m_transcribed = new QWidget(this);
    m_transcribed->setObjectName("stemsTranscribed");
    auto* second = new QHBoxLayout(m_transcribed);
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(8);
    m_notesText = new QLabel(m_transcribed);
    second->addWidget(m_notesText);
    m_notes = new QComboBox(m_transcribed);
    m_notes->setObjectName("stemsNotes");
    m_notes->setFocusPolicy(Qt::NoFocus);
    // The chooser is refilled while it is in use, so its width has to follow the entries it holds
    // at the moment.
    m_notes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    second->addWidget(m_notes);
    m_save = toolButton("stemsSaveMidi", m_transcribed, second);
    m_save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_savePerStem = toolButton("stemsSaveMidiPerStem", m_transcribed, second);
    m_savePerStem->setFlat(true);
    m_quantize = chip("stemsQuantize", m_transcribed, second);
    m_toEditor = toolButton("stemsToEditor", m_transcribed, second);
    m_toEditor->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_makeStyle = toolButton("stemsMakeStyle", m_transcribed, second);
    // The filled look needs its own disabled rule, because render() switches this button off while
    // the page is busy or has no workspace.
    m_makeStyle->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %1;border-radius:4px;"
                       "padding:4px 12px;font-weight:bold;}"
                       "QPushButton:disabled{background:transparent;color:gray;border-color:gray;}")
            .arg(shell::colourName(shell::ColourRole::accent), shell::colourName(shell::ColourRole::onAccent)));
    second->addStretch(1);
    layout->addWidget(m_transcribed);

    m_timeline = buildStemsTimeline(state, this);
    // Only the timeline has a stretch factor, so it takes the spare height and the rows above keep
    // theirs.
    layout->addWidget(m_timeline, 1);

    // The cast comes before the division, so the fraction survives: slider value 250 gives zoom
    // 2.5, not 2.
    connect(m_zoom, &QSlider::valueChanged, this,
            [this](int value) { m_state.setZoom(static_cast<double>(value) / zoomScale); });
    connect(m_diagrams, &QPushButton::toggled, this, [this](bool on) { m_state.setShowChordDiagrams(on); });
    // activated fires only for a choice by the user, not when render() sets the index. The first
    // entry carries no data, so choosing it yields an invalid QVariant and clears the selection.
    connect(m_notes, &QComboBox::activated, this, [this](int index) {
        const QVariant label = m_notes->itemData(index);
        m_state.selectTranscription(label.isValid() ? std::optional(label.toString().toStdString()) : std::nullopt);
    });
    // The flag picks the form of the export: false writes one file, true on the next button one
    // MIDI per stem.
    connect(m_save, &QPushButton::clicked, this, [this] { m_state.saveTranscriptionMidi(false); });
    connect(m_savePerStem, &QPushButton::clicked, this, [this] { m_state.saveTranscriptionMidi(true); });
    connect(m_quantize, &QPushButton::toggled, this, [this](bool on) { m_state.setQuantizeEnabled(on); });
    connect(m_toEditor, &QPushButton::clicked, this, [this] { sendToStyleEditor(m_state); });
    connect(m_makeStyle, &QPushButton::clicked, this, [this] { createStyleFromStems(m_state); });
}

// Copies the state into every control and can run as often as needed. Captions are simply set
// again, while the chooser, the slider and the chips are touched only when they differ.
void StemsResultView::render()
{
    const shell::PageContext& context = m_state.context();
    // This local tr hides the one inherited from QObject, so the texts go through the page's own
    // translator.
    const auto tr = [&context](const std::string& source, const shell::TextParams& params = {}) {
        return qs(context.translate(source, params));
    };
    m_zoomText->setText(tr("Zoom"));
    // Rounded, not cut: 1.15 * 100 is slightly below 115 as a double and would otherwise become
    // 114.
    const int zoom = static_cast<int>(std::lround(m_state.zoom * zoomScale));
    if (m_zoom->value() != zoom) {
        // Unblocked, the slider would write its rounded value back: a zoom of 1.237 shows as 124
        // and would turn into 1.24.
        const QSignalBlocker quiet(m_zoom);
        m_zoom->setValue(zoom);
    }
    m_diagrams->setText(tr("Diagramet"));
    setChecked(*m_diagrams, m_state.showChordDiagrams);

    const bool transcribed = !m_state.transcriptions.empty();
    m_transcribed->setVisible(transcribed);
    if (transcribed) {
        m_notesText->setText(tr("Notat:"));
        auto choices = m_state.transcriptionChoices();
        // The language is compared too, because the first entry is translated here and can change
        // while the choices stay equal.
        if (choices != m_choices || m_choicesLanguage != context.translator.language()) {
            const QSignalBlocker quiet(m_notes);
            m_notes->clear();
            m_notes->addItem(tr(noTranscriptionText));
            // The readable text is what the list shows. The label travels as item data, which the
            // activated handler and findData below use to identify the transcription.
            for (const auto& [text, label] : choices)
                m_notes->addItem(qs(text), qs(label));
            // Moved only after the loop has read it, and kept to compare with on the next render.
            m_choices = std::move(choices);
            m_choicesLanguage = context.translator.language();
        }
        // Without a selection the first entry is shown. findData returns -1 for a label no longer
        // in the list, and the max below turns that into entry 0 as well.
        const int chosen = m_state.selectedTranscription ? m_notes->findData(qs(*m_state.selectedTranscription)) : 0;
        if (m_notes->currentIndex() != std::max(chosen, 0)) {
            const QSignalBlocker quiet(m_notes);
            m_notes->setCurrentIndex(std::max(chosen, 0));
        }
        m_save->setText(tr("Ruaj MIDI (një skedar)"));
        m_savePerStem->setText(tr("Një MIDI për çdo stem"));
        m_quantize->setText(tr(m_state.quantizeCaption()));
        m_quantize->setToolTip(tr("Notat vihen në rrjetin e këngës (1/16, ose trioleta kur kënga është 6/8 a "
                                  "shuffle) me tempon e saj"));
        setChecked(*m_quantize, m_state.quantizeEnabled);
        m_toEditor->setText(tr("Dërgo te Style Editor"));
        m_makeStyle->setText(tr("Krijo stil"));
        // A page registered without a workspace has nowhere to place a style, so the button stays
        // off there even when idle.
        m_makeStyle->setEnabled(!m_state.busy() && m_state.workspace != nullptr);
    }

    // No caption hides the line altogether, so an old key or tempo does not stay on screen.
    const std::optional<PageText> caption = m_state.keyTempoCaption();
    m_keyTempo->setVisible(caption.has_value());
    if (caption)
        m_keyTempo->setText(tr(caption->source, caption->params));
    // Only schedules a repaint. The timeline reads the state itself when it paints, so nothing is
    // handed over here.
    m_timeline->update();
}

// The returned view belongs to the parent, which deletes it.
StemsResultView* buildResultView(StemsPageState& state, QWidget* parent)
{
    return new StemsResultView(state, parent);
}

// Holds a reference to the context, which must outlive the panel. The equal stretches above and
// below keep the content in the middle vertically.
StemsIntroPanel::StemsIntroPanel(const shell::PageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context)
{
    setObjectName("stemsIntro");
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* icon = new QLabel(QStringLiteral("♫"), this);
    icon->setObjectName("stemsIntroIcon");
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color:%1;font-size:72px;").arg(shell::colourName(shell::ColourRole::accent)));
    layout->addWidget(icon);
    m_steps = new QLabel(this);
    m_steps->setObjectName("stemsIntroSteps");
    m_steps->setAlignment(Qt::AlignCenter);
    m_steps->setWordWrap(true);
    m_steps->setStyleSheet("font-size:15px;font-weight:bold;");
    layout->addWidget(m_steps);
    m_note = new QLabel(this);
    m_note->setObjectName("stemsIntroNote");
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setStyleSheet("color:gray;");
    layout->addWidget(m_note);
    layout->addStretch(1);
    render();
}

// Translates both texts afresh, so calling it after a language change is enough to update the
// panel.
void StemsIntroPanel::render()
{
    m_steps->setText(qs(m_context.translate(
        "1. Hap këngën  ·  2. Ndaj stems  ·  3. Luaj, ndrysho volumet, shiko akordet  ·  4. Eksporto")));
    // No time is promised: it depends on the computer.
    m_note->setText(
        qs(m_context.translate("Ndarja bëhet në këtë kompjuter (pa internet) me modelin HT-Demucs 6 burime.")));
}

// As with the result view, the parent owns the panel.
StemsIntroPanel* buildIntroPanel(const shell::PageContext& context, QWidget* parent)
{
    return new StemsIntroPanel(context, parent);
}

} // namespace brovane::stems
