/*
 * Runs a modal editor for one chord pattern and hands back the edited pattern when the user saves.
 * The controls are built from m_state and their handlers write back to it; most handlers then call
 * render, which replaces the controls with new ones drawn from the changed state. The name field
 * and the velocity sliders skip that rebuild, so typing and dragging are not cut off. The scroll
 * position is kept in m_scroll, outside the replaced widgets, and so outlives a rebuild. Listen
 * and Save each build a pattern from the current state, while the caller's own pattern stays
 * unchanged.
 */
#include "app/chord_pads/ui/pattern_editor_dialog.h"

#include "app/chord_pads/ui/redraw.h"
#include "app/chord_pads/writing_settings.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::chord_pads {

namespace {

// The letter button of a step: a left click moves on through the letters, a right click goes back.
class StepButton : public QPushButton {
  public:
    using QPushButton::QPushButton;
    // When this is empty, a right press goes on to QPushButton like any other.
    std::function<void()> rightClicked;

  protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The right press is used up here and never reaches the base class, so it cannot also
        // count as a click that moves the letter forward.
        if (event->button() == Qt::RightButton && rightClicked) {
            rightClicked();
            return;
        }
        QPushButton::mousePressEvent(event);
    }
};

// Gives the style sheet of a letter button: neutral for a step that does not sound, otherwise
// amber that grows denser with velocity.
QString stepFill(const PatternStep& step)
{
    if (!isSoundingStep(step))
        return "QPushButton { background: palette(base); border: 1px solid palette(mid); border-radius: 4px; }";
    // Opacity runs from about 0.25 to 0.75. Velocity 64 gives 0.50 and an alpha of 128; 127 gives
    // 0.75 and 191, and the cap keeps 130 at that same value.
    const double opacity = 0.25 + 0.5 * std::min(step.velocity / 127.0, 1.0);
    return QString("QPushButton { background: rgba(224, 160, 48, %1); border: 1px solid rgb(224, 160, 48);"
                   " border-radius: 4px; font-weight: 600; }")
        .arg(static_cast<int>(opacity * 255));
}

// A length of 0 percent is a marker shown as "leg.", not a silent step; 50 shows as "50%".
QString lengthText(const PatternStep& step)
{
    return step.lengthPercent == 0 ? QString("leg.") : QString::number(step.lengthPercent) + "%";
}

} // namespace

PatternEditorDialog::PatternEditorDialog(const ChordPattern& pattern, std::function<void(const ChordPattern&)> listen,
                                         const shell::Translator& translator, QWidget* parent)
    : QDialog(parent), m_state(PatternEditorState::init(pattern)), m_listen(std::move(listen)), m_translator(translator)
{
    setObjectName("patternEditor");
    setWindowTitle(tr("Redaktori i pattern-it (hap pas hapi)"));
    setModal(true);
    m_frame = new QVBoxLayout(this);
    // Measures the top-level window that holds the parent, not the parent widget itself, and
    // leaves 80 pixels of it free. A window 800 wide gives 720, one 1240 wide is held to 980, and
    // one 500 wide still gets 480. With no parent the width is 980.
    const int available = parent ? parent->window()->width() - 80 : 980;
    setMinimumWidth(std::clamp(available, 480, 980));
    render();
}

// Hides QObject::tr, so the texts of this dialog go through the translator passed to the
// constructor and not through Qt's own catalogues.
QString PatternEditorDialog::tr(std::string_view source, const shell::TextParams& params) const
{
    return shell::qs(m_translator(source, params));
}

// Builds the whole content from m_state, so it can run again after any change. It needs m_frame,
// which the constructor creates before the first call.
void PatternEditorDialog::render()
{
    QVBoxLayout* column = replaceContent(m_frame, m_content);
    column->addWidget(new QLabel(tr("Emri i pattern-it")));
    auto* name = new QLineEdit(shell::qs(m_state.name));
    name->setObjectName("patName");
    // textEdited reports the user's typing and not text set by code. The handler does not render,
    // since a new field would lose the focus and the cursor position.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.name = text.toStdString(); });
    column->addWidget(name);
    column->addWidget(buildSettingsRow());

    auto* scroll = new QScrollArea;
    scroll->setObjectName("patSteps");
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* cells = new QWidget;
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (std::size_t i = 0; i < m_state.steps.size(); ++i)
        row->addWidget(buildStepCell(i));
    row->addStretch(1);
    scroll->setWidget(cells);
    // The vertical scroll bar is switched off, so the area must be tall enough for a full cell
    // plus the horizontal bar, or the bottom of the cells would be cut off.
    scroll->setMinimumHeight(cells->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 4);
    QScrollBar* bar = scroll->horizontalScrollBar();
    // The new bar has no proper range until the layout has run, and setting the value now would
    // clamp it, so this waits for the event loop. The position is copied at once because the
    // handler below may overwrite m_scroll first. With the bar as context, the call is dropped if
    // the bar is destroyed before then.
    QTimer::singleShot(0, bar, [bar, kept = m_scroll] { bar->setValue(kept); });
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) { m_scroll = value; });
    column->addWidget(scroll);

    // Guitar has its own set of step letters; the other instruments share the second text.
    auto* hint = new QLabel(
        m_state.group == PatGroup::guitar
            ? tr("Kliko hapin p\u00EBr ta ndryshuar (djathtas: mbrapsht). D/d posht\u00EB fort/but\u00EB \u00B7 U/u "
                 "lart \u00B7 \u2715 chuck (mute) \u00B7 g ghost \u00B7 K skank \u00B7 \u00B7 pushim \u00B7 \u2014 "
                 "mbaj. Rr\u00EBshqit\u00EBsi: velocity; posht\u00EB: gjat\u00EBsia.")
            : tr("Kliko hapin p\u00EBr ta ndryshuar (djathtas: mbrapsht). C akord \u00B7 c pa bas \u00B7 S stab "
                 "\u00B7 G gate \u00B7 P pulse \u00B7 b/B bas \u00B7 F kuinta \u00B7 a arpeggio \u00B7 t nota e "
                 "sip\u00EBrme \u00B7 0\u20133 nota e akordit \u00B7 \u00B7 pushim \u00B7 \u2014 mbaj."));
    hint->setObjectName("patHint");
    hint->setWordWrap(true);
    hint->setStyleSheet("QLabel { font-size: 11px; }");
    column->addWidget(hint);
    // Explains the coloured step numbers that buildStepCell draws; without a meter there is no
    // note.
    if (m_state.meter) {
        const auto [numerator, denominator] = *m_state.meter;
        auto* meter = new QLabel(tr("Hapat me ngjyr\u00EB jan\u00EB fillimet e grupeve t\u00EB metrit {m} ({g}).",
                                    {{"m", std::to_string(numerator) + "/" + std::to_string(denominator)},
                                     {"g", joinWithPlus(defaultAccentGroups(numerator, denominator))}}));
        meter->setObjectName("patMeterNote");
        meter->setWordWrap(true);
        meter->setStyleSheet("QLabel { color: rgb(224, 160, 48); font-size: 11px; }");
        column->addWidget(meter);
    }

    auto* buttons = new QHBoxLayout;
    auto* listen = new QPushButton(QString::fromUtf8("\u25B6 ") + tr("D\u00EBgjo"));
    listen->setObjectName("patListen");
    // Plays the unsaved state and leaves the dialog open, so the user can listen again after each
    // change. The callback may be empty.
    connect(listen, &QPushButton::clicked, this, [this] {
        if (m_listen)
            m_listen(m_state.buildPattern());
    });
    buttons->addWidget(listen);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Anulo"));
    cancel->setObjectName("patCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* save = new QPushButton(tr("Ruaj"));
    save->setObjectName("patSave");
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] {
        // The result must be stored before accept, because accept ends the exec call in
        // showPatternEditor, which then reads it.
        m_result = m_state.buildPattern();
        accept();
    });
    buttons->addWidget(save);
    column->addLayout(buttons);
}

QWidget* PatternEditorDialog::buildSettingsRow()
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // Adds a label and a box whose items carry a key as data. A pick passes the key to onChange
    // and then renders, so onChange needs only to update the state.
    auto dropdown = [this, line](const QString& label, const QString& key,
                                 const std::vector<std::pair<QString, QString>>& choices, const QString& current,
                                 std::function<void(const QString&)> onChange) {
        line->addWidget(new QLabel(label));
        auto* box = new QComboBox;
        box->setObjectName(key);
        for (const auto& [value, text] : choices)
            box->addItem(text, value);
        // findData gives -1 for a key that is not among the choices, which leaves the box blank.
        box->setCurrentIndex(box->findData(current));
        // activated fires on a pick by the user and not on setCurrentIndex above; otherwise
        // filling the box could start another render from within render.
        connect(box, &QComboBox::activated, this, [this, box, onChange = std::move(onChange)](int index) {
            if (index < 0)
                return;
            // The key is read before render, which replaces this very box.
            onChange(box->itemData(index).toString());
            render();
        });
        line->addWidget(box);
    };
    // The keys are the integer values of PatGroup, cast back on a pick, so they must change
    // together with the enum. The list order is free: 0, 2, 1.
    dropdown(tr("Instrumenti"), "patGroup", {{"0", tr("Kitar\u00EB")}, {"2", tr("Synth")}, {"1", tr("Piano")}},
             QString::number(static_cast<int>(m_state.group)),
             [this](const QString& key) { m_state.group = static_cast<PatGroup>(key.toInt()); });
    std::vector<std::pair<QString, QString>> grids;
    for (const auto& [ticks, label] : kEditorStepGrids)
        grids.emplace_back(QString::number(ticks), shell::qs(std::string(label)));
    dropdown(tr("Hapi"), "patStepGrid", grids, QString::number(m_state.stepTicks),
             [this](const QString& key) { m_state.stepTicks = key.toInt(); });
    std::vector<std::pair<QString, QString>> counts;
    for (int n = kMinEditorSteps; n <= kMaxEditorSteps; ++n)
        counts.emplace_back(QString::number(n), QString::number(n));
    // A stored pattern may hold more steps than the list offers: its own count shows all the same.
    const int count = static_cast<int>(m_state.steps.size());
    if (count < kMinEditorSteps || count > kMaxEditorSteps)
        counts.emplace_back(QString::number(count), QString::number(count));
    dropdown(tr("Hapa"), "patCount", counts, QString::number(m_state.steps.size()),
             [this](const QString& key) { m_state.setStepCount(key.toInt()); });
    std::vector<std::pair<QString, QString>> meters{{"", tr("\u00E7do met\u00EBr")}};
    QString currentMeter;
    for (const auto& [numerator, denominator] : kEditorMeters) {
        const QString text = QString("%1/%2").arg(numerator).arg(denominator);
        meters.emplace_back(text, text);
        // An unset meter equals no pair, so currentMeter stays empty and selects the first entry,
        // the one for any meter.
        if (m_state.meter == std::pair{numerator, denominator})
            currentMeter = text;
    }
    dropdown(tr("Metri"), "patMeter", meters, currentMeter, [this](const QString& key) {
        if (key.isEmpty()) {
            m_state.meter.reset();
            return;
        }
        // Keys that are not empty come from the "%1/%2" format above, so there are two parts:
        // "6/8" becomes the pair 6 and 8.
        const QStringList parts = key.split('/');
        m_state.meter = std::pair{parts[0].toInt(), parts[1].toInt()};
    });
    // Checked again on each render, so the box comes and goes as the state changes.
    if (m_state.usesArpeggio())
        dropdown(tr("Arpeggio"), "patArp",
                 {{"up", tr("lart")},
                  {"down", tr("posht\u00EB")},
                  {"updown", tr("lart-posht\u00EB")},
                  {"up2", tr("lart, dy oktava")}},
                 shell::qs(m_state.arp), [this](const QString& key) { m_state.arp = key.toStdString(); });
    line->addStretch(1);
    return row;
}

// Builds the column of one step: number, letter, velocity and length. The handlers capture the
// index and not the step reference, which could dangle once the step list is resized.
QWidget* PatternEditorDialog::buildStepCell(std::size_t index)
{
    const PatternStep& step = m_state.steps[index];
    const bool sounding = isSoundingStep(step);
    const int i = static_cast<int>(index);
    auto* cell = new QWidget;
    cell->setFixedWidth(46);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* number = new QLabel(QString::number(i + 1));
    number->setAlignment(Qt::AlignCenter);
    if (m_state.startsGroup(index))
        number->setStyleSheet("QLabel { color: rgb(224, 160, 48); font-weight: 700; }");
    column->addWidget(number);

    auto* letter = new StepButton(shell::qs(stepSymbol(step.letter)));
    letter->setObjectName(QString("patStep%1").arg(i));
    letter->setFixedSize(42, 34);
    letter->setStyleSheet(stepFill(step));
    // A full render is needed because a new letter may turn the step from sounding to silent,
    // which adds or removes the slider.
    connect(letter, &QPushButton::clicked, this, [this, index] {
        m_state.cycleLetter(index, +1);
        render();
    });
    letter->rightClicked = [this, index] {
        m_state.cycleLetter(index, -1);
        render();
    };
    column->addWidget(letter, 0, Qt::AlignHCenter);

    auto* value = new QLabel(sounding ? QString::number(step.velocity) : QString());
    value->setAlignment(Qt::AlignCenter);
    value->setStyleSheet("QLabel { font-size: 10px; }");
    if (sounding) {
        auto* velocity = new QSlider(Qt::Vertical);
        velocity->setObjectName(QString("patVel%1").arg(i));
        velocity->setRange(1, 130);
        // Set before the handler is connected, so showing a step does not change it. A stored
        // velocity of 140 puts the slider at 130 but stays 140 in the state until the user moves
        // it.
        velocity->setValue(std::clamp(step.velocity, 1, 130));
        velocity->setFixedHeight(90);
        // The fill and the number follow the slider in place, so a drag goes on.
        connect(velocity, &QSlider::valueChanged, this, [this, index, letter, value](int position) {
            // The fill and the number are read back from the state, so they show what setVelocity
            // stored. The captured button and label sit in the same cell as the slider and are
            // replaced along with it.
            m_state.setVelocity(index, position);
            letter->setStyleSheet(stepFill(m_state.steps[index]));
            value->setText(QString::number(m_state.steps[index].velocity));
        });
        column->addWidget(velocity, 0, Qt::AlignHCenter);
    }
    else {
        // Takes the height of the missing slider, so the length buttons of silent and sounding
        // steps stay roughly level.
        column->addSpacing(90);
    }
    column->addWidget(value);

    auto* length = new QPushButton(lengthText(step));
    length->setObjectName(QString("patLen%1").arg(i));
    length->setFixedWidth(44);
    // The length of a silent step is still shown but cannot be changed.
    length->setEnabled(sounding);
    connect(length, &QPushButton::clicked, this, [this, index] {
        m_state.cycleLength(index);
        render();
    });
    column->addWidget(length, 0, Qt::AlignHCenter);
    return cell;
}

// Blocks until the dialog closes, and listen may be called many times meanwhile. Cancelling or
// closing the window gives nullopt, so the caller can tell it from a saved pattern.
std::optional<ChordPattern> showPatternEditor(const ChordPattern& pattern,
                                              std::function<void(const ChordPattern&)> listen,
                                              const shell::Translator& translator, QWidget* parent)
{
    PatternEditorDialog dialog(pattern, std::move(listen), translator, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace brovane::chord_pads
