/*
 * Supplies the slider rows, button strips, envelope picture and card frames that tone tabs are put
 * together from. A slider writes through ToneGeneratorState.update() into the field its spec
 * points at, and PatchRows::refresh() carries the tone back to thumbs and texts. SegmentSelector
 * and EnvelopeView know nothing of the state: one reports a clicked number to its callback, the
 * other draws the last painter it was given. Nothing here listens for changes, so the owner has to
 * call refresh(), select() and setEnvelope() after each one.
 */
#include "app/tone_generator/ui/tone_patch_controls.h"

#include "app/shell/ui/widgets.h"
#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_slider_row.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace brovane::tone_generator {

// Goes over the specs twice: first to find one label width for all rows, then to build them, so
// the sliders line up. The state is held by reference, here and in the callbacks, and must outlive
// the rows.
PatchRows::PatchRows(ToneGeneratorState& state, QWidget* parent, QBoxLayout* layout, std::vector<PatchRowSpec> specs)
    : state_(state)
{
    // Wide enough for the longest label in the user's language, so none is cut off.
    QFont font = parent->font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // Starts from the row's default width and can only grow: a label measuring 150 asks for 158,
    // which counts only if it is above the default.
    int labelWidth = ToneSliderRowOptions{}.labelWidth;
    for (const PatchRowSpec& spec : specs)
        labelWidth = std::max(
            labelWidth, metrics.horizontalAdvance(QString::fromStdString(state.context().translate(spec.label))) + 8);
    for (PatchRowSpec& spec : specs) {
        // Copied out because the callback outlives this loop, and the spec itself is moved away at
        // its end.
        const auto field = spec.field;
        QWidget* row = toneSliderRow(
            state.context(), parent, spec.key, spec.label,
            [&state, field](double v) { state.update([field, v](synth_model::SynthPatch& tone) { tone.*field = v; }); },
            spec.text, state.tone().*field, spec.min, spec.max,
            {.logarithmic = spec.logarithmic, .labelWidth = labelWidth});
        layout->addWidget(row);
        // The row names its parts after the key, the value label with "Value" added; both lookups
        // need the key, so they come before the move.
        auto* slider = row->findChild<QSlider*>(QString::fromStdString(spec.key));
        auto* shown = row->findChild<QLabel*>(QString::fromStdString(spec.key + "Value"));
        m_rows.push_back({std::move(spec), slider, shown});
    }
}

// The text follows the tone even during a drag; only the thumb is left alone then.
void PatchRows::refresh()
{
    for (const Bound& row : m_rows) {
        const double v = state_.tone().*row.spec.field;
        row.shown->setText(QString::fromStdString(row.spec.text(v)));
        // The thumb under the finger is where the value came from; moving it would fight the drag.
        if (row.slider->isSliderDown())
            continue;
        const ToneSliderScale scale{row.spec.min, row.spec.max, row.spec.logarithmic};
        // Without the block, setValue() would send the position back as an edit and replace the
        // exact value with the one rounded to a slider step.
        const QSignalBlocker block(row.slider);
        // Rounded, not cut off: with 100 steps, 0.29 * 100 comes out just under 29 in doubles, and
        // a bare cast would give 28.
        row.slider->setValue(static_cast<int>(std::lround(scale.positionOf(v) * toneSliderSteps)));
    }
}

// `choices` and `texts` run in parallel, so there must be a text for each choice.
SegmentSelector::SegmentSelector(const std::string& key, const std::vector<int>& choices,
                                 const std::vector<std::string>& texts, std::function<void(int)> onChosen,
                                 QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    setObjectName(QString::fromStdString(key));
    // Exclusive by hand: an exclusive group cannot show no choice once one was checked.
    m_group->setExclusive(false);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        auto* button = new QPushButton(QString::fromStdString(texts[i]), this);
        button->setObjectName(QString::fromStdString(key + "_" + std::to_string(choices[i])));
        button->setCheckable(true);
        button->setStyleSheet(QString("QPushButton{padding:3px 10px;font-size:12px;}"
                                      "QPushButton:checked{background:%1;color:black;}")
                                  .arg(shell::colourName(shell::ColourRole::accent)));
        // The choice itself is the button's id, so a click on 4 reports 4. Choices must be
        // distinct and not -1, which makes QButtonGroup assign an id of its own.
        m_group->addButton(button, choices[i]);
        line->addWidget(button);
    }
    connect(m_group, &QButtonGroup::idClicked, this, [this, onChosen](int id) {
        // A click on the button already checked has just unchecked it, as the group is not
        // exclusive; this checks it again before the choice is reported.
        select(id);
        onChosen(id);
    });
}

void SegmentSelector::select(std::optional<int> chosen)
{
    for (QAbstractButton* button : m_group->buttons()) {
        const QSignalBlocker block(button);
        // With buttons 1, 2 and 4, a chosen 3 or no choice at all leaves every button unchecked.
        button->setChecked(chosen && m_group->id(button) == *chosen);
    }
}

EnvelopeView::EnvelopeView(const std::string& key, int height, QWidget* parent) : QWidget(parent)
{
    if (!key.empty())
        setObjectName(QString::fromStdString(key));
    setFixedHeight(height);
}

void EnvelopeView::setEnvelope(const midi_editor::EnvelopePainter& painter)
{
    if (!painter.shouldRepaint(m_painter))
        return;
    // Stored before update(), which only schedules the painting; paintEvent() later draws from
    // this copy.
    m_painter = painter;
    update();
}

void EnvelopeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}

// Hands the new card's layout back through `column`, replacing whatever the pointer held; the card
// owns that layout.
QWidget* toneCard(QWidget* parent, QBoxLayout*& column)
{
    auto* card = new QFrame(parent);
    card->setFrameShape(QFrame::StyledPanel);
    column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(6);
    return card;
}

// The heading is only created here; the caller adds it to a card's column.
QLabel* toneCardHeading(const shell::PageContext& context, const char* text, QWidget* parent)
{
    auto* heading = new QLabel(QString::fromStdString(context.translate(text)), parent);
    heading->setStyleSheet(
        QString("font-size:12px;font-weight:bold;color:%1;").arg(shell::colourName(shell::ColourRole::accent)));
    return heading;
}

} // namespace brovane::tone_generator
