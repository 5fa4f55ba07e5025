/*
 * Shows the iso pads as an octave of large buttons and turns presses into calls on IsoPads. The
 * handlers change that state and leave the drawing alone: the window's change notice leads to
 * buildSoon(), which queues one build() of the whole content. A rebuild is held back while a pad
 * without Hold or the volume slider is pressed, since it would delete the control in use, and the
 * release asks for it again.
 */
#include "app/synth_screen/ui/iso_pads_dialog.h"

#include "app/synth_screen/synth_screen_state.h"

#include "app/synth_panels/ui/synth_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::synth_screen {

using synth_panels::qs;

namespace {

constexpr int isoLoopChoices[] = {1, 2, 3, 4, 6, 8, 12, 16};
// A pad of 96 in a place of 106 leaves 5 pixels on each side, the offset makePad adds to its
// position.
constexpr int padSize = 96;
constexpr int padPlace = 106;
// Columns in half places: the upper row starts half a place in and leaves one place between Eb and F#.
constexpr int upperClasses[] = {1, 3, 6, 8, 10};
// Paired by index with upperClasses, so both need the same length. Eb starts at 3 * 106 / 2 = 159
// and F# at 7 * 106 / 2 = 371, two places on, which leaves the one between them empty.
constexpr int upperHalfColumns[] = {1, 3, 7, 9, 11};
constexpr int lowerClasses[] = {0, 2, 4, 5, 7, 9, 11};

} // namespace

// The row comes back without a parent layout, so the caller has to add it to one. The handlers
// keep a reference to the pads, which must outlive the widgets. The context is used only while
// building.
QHBoxLayout* isoHoldLoopRow(QWidget* parent, IsoPads& s, const shell::PageContext& context, const std::string& prefix)
{
    const auto tr = [&context](const char* text, const shell::TextParams& params = {}) {
        return qs(context.translate(text, params));
    };
    auto* row = new QHBoxLayout();
    // Each control passes its own value and leaves the other two options empty.
    auto* hold = synth_panels::switchChip(parent, prefix + "Hold", tr("Hold"), s.hold(),
                                          [&s](bool on) { s.setOptions(on, std::nullopt, std::nullopt); });
    hold->setToolTip(tr("Hold: iso mbetet ndezur pas prekjes. Pa Hold tingëllon vetëm sa e mban shtypur."));
    auto* loop = synth_panels::switchChip(parent, prefix + "Loop", tr("Loop replay"), s.loop(),
                                          [&s](bool on) { s.setOptions(std::nullopt, on, std::nullopt); });
    loop->setToolTip(tr("Loop replay: iso rigoditet vetë gjithë kohës sa pad-i është ndezur (për tinguj që shuhen)."));
    row->addWidget(hold);
    row->addWidget(loop);
    // The interval list exists only while looping, so it appears or goes with the rebuild that
    // follows the switch.
    if (s.loop()) {
        auto* seconds = new QComboBox(parent);
        seconds->setObjectName(qs(prefix + "LoopSec"));
        for (const int c : isoLoopChoices)
            seconds->addItem(tr("çdo {s} s", {{"s", std::to_string(c)}}), c);
        // The cast cuts 2.5 to 2, which is in the list, so the next line tests for a whole number
        // and selects nothing otherwise. The placeholder then shows "2.5 s". A whole number
        // missing from the list, such as 5, gives -1 from findData and shows "5.0 s".
        const int at = seconds->findData(static_cast<int>(s.loopSeconds()));
        seconds->setCurrentIndex(std::floor(s.loopSeconds()) == s.loopSeconds() ? at : -1);
        seconds->setPlaceholderText(QString::number(s.loopSeconds(), 'f', 1) + " s");
        // activated comes from the user's choice alone, so setting the index during a rebuild does
        // not write the interval back.
        QObject::connect(seconds, &QComboBox::activated, seconds, [&s, seconds](int index) {
            s.setOptions(std::nullopt, std::nullopt, seconds->itemData(index).toDouble());
        });
        row->addWidget(seconds);
    }
    row->addStretch(1);
    return row;
}

IsoPadsDialog::IsoPadsDialog(IsoPads& pads, IsoPadsWindow window, QWidget* parent)
    : QDialog(parent), pads_(pads), window_(std::move(window))
{
    setObjectName("isoPadsDialog");
    setWindowTitle(tr("ISO PADS"));
    auto* column = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    // The content keeps the size build() gives it; the scroll area does not stretch it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);
    auto* close = new QPushButton(tr("Mbyll"), this);
    close->setObjectName("isoBigClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    changes_ = window_.onChanged([this] { buildSoon(); });
    build();
    // Needs the content made by build(), whose height sets the first size of the dialog.
    resize(800, m_scroll->widget()->sizeHint().height() + 80);
}

QString IsoPadsDialog::tr(const char* source, const shell::TextParams& params) const
{
    return qs(window_.context.translate(source, params));
}

void IsoPadsDialog::buildSoon()
{
    // After the signal that changed the state: the control that sent it may be one the rebuild replaces. A held
    // pad without Hold waits for its release.
    if (m_buildQueued)
        return;
    // Several changes in one turn of the event loop share a single rebuild.
    m_buildQueued = true;
    // With this as the context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before building, so a change that arrives meanwhile can queue the next rebuild.
        m_buildQueued = false;
        if (!m_pointerHeld)
            build();
    });
}

void IsoPadsDialog::build()
{
    ++m_builds;
    auto& s = pads_;
    auto* content = new QWidget();
    content->setFixedWidth(760);
    auto* column = new QVBoxLayout(content);

    auto* title = new QHBoxLayout();
    auto* heading = new QLabel("∿  " + tr("ISO PADS"), content);
    heading->setStyleSheet("font-weight:bold;font-size:18px;");
    title->addWidget(heading);
    title->addStretch(1);
    // The button to silence all pads is there only while at least one is held.
    if (!s.held().empty()) {
        auto* clear = new QPushButton(tr("Fik të gjitha"), content);
        clear->setObjectName("isoBigClear");
        connect(clear, &QPushButton::clicked, this, [&s] { s.clear(); });
        title->addWidget(clear);
    }
    column->addLayout(title);

    auto* keys = new QWidget(content);
    keys->setFixedSize(7 * padPlace, 2 * padPlace);
    auto makePad = [&](int pc, int x, int y) {
        const bool held = s.held().contains(pc);
        const QString name = pitchClassNames()[static_cast<std::size_t>(pc)];
        auto* pad = new QPushButton(held ? name + "\nISO" : name, keys);
        pad->setObjectName(qs("isoBigPad" + std::to_string(pc)));
        pad->setGeometry(x + 5, y + 5, padSize, padSize);
        // A name of two characters, such as Eb, marks an upper key and gets the darker colour.
        const char* dark = name.size() > 1 ? "#26222E" : "#3A3346";
        pad->setStyleSheet(held ? "QPushButton{background:#E040FB;color:#1A1020;font-weight:bold;font-size:20px;"
                                  "border:2px solid rgba(255,255,255,179);border-radius:10px;}"
                                : QString("QPushButton{background:%1;color:white;font-weight:bold;font-size:20px;"
                                          "border:1px solid rgba(224,64,251,64);border-radius:10px;}")
                                      .arg(dark));
        // With Hold a press switches the pad and its release does nothing. Without Hold the pad
        // sounds from press to release, and m_pointerHeld is set before the pads change, so the
        // rebuild caused by that change leaves this button in place to receive its release.
        connect(pad, &QPushButton::pressed, this, [this, &s, pc] {
            if (s.hold()) {
                s.toggle(pc);
                return;
            }
            m_pointerHeld = true;
            s.pointer(pc, true);
        });
        connect(pad, &QPushButton::released, this, [this, &s, pc] {
            if (s.hold())
                return;
            // Cleared first, or the rebuild would be skipped once more. buildSoon() is called here
            // because the one queued by the press was passed over.
            m_pointerHeld = false;
            s.pointer(pc, false);
            buildSoon();
        });
    };
    for (std::size_t i = 0; i < std::size(upperClasses); ++i)
        makePad(upperClasses[i], upperHalfColumns[i] * padPlace / 2, 0);
    for (std::size_t i = 0; i < std::size(lowerClasses); ++i)
        makePad(lowerClasses[i], static_cast<int>(i) * padPlace, padPlace);
    column->addWidget(keys, 0, Qt::AlignHCenter);

    column->addLayout(isoHoldLoopRow(content, s, window_.context, "isoBig"));

    auto* source = new QHBoxLayout();
    source->addWidget(new QLabel(tr("Pjesa"), content));
    auto* part = new QComboBox(content);
    part->setObjectName("isoBigPart");
    for (const auto& choice : window_.partChoices())
        part->addItem(qs(choice.label), choice.part);
    // A part that is not among the choices gives -1, which leaves the list without a selection.
    part->setCurrentIndex(part->findData(s.part()));
    connect(part, &QComboBox::activated, this,
            [&s, part](int index) { s.setSource(part->itemData(index).toInt(), std::nullopt); });
    source->addWidget(part, 1);
    source->addSpacing(16);
    source->addWidget(new QLabel(tr("Okt"), content));
    auto* down = new QToolButton(content);
    down->setObjectName("isoBigOctDown");
    down->setText("−");
    // The new octave is worked out from the state at the time of the click, not from the one
    // drawn.
    connect(down, &QToolButton::clicked, this, [&s] { s.setSource(std::nullopt, s.octave() - 1); });
    auto* octave = new QLabel(QString::number(s.octave()), content);
    octave->setObjectName("isoBigOct");
    auto* up = new QToolButton(content);
    up->setObjectName("isoBigOctUp");
    up->setText("+");
    connect(up, &QToolButton::clicked, this, [&s] { s.setSource(std::nullopt, s.octave() + 1); });
    source->addWidget(down);
    source->addWidget(octave);
    source->addWidget(up);
    column->addLayout(source);

    auto* volume = new QHBoxLayout();
    volume->addWidget(new QLabel(tr("Volumi"), content));
    // The level runs from 0 to 1 and the slider from 0 to 100. It is rounded and not cut, as 0.29
    // * 100 falls just below 29 in floating point and would show as 28.
    auto* slider = synth_panels::valueSlider(
        content, "isoBigVol", 0, 100, static_cast<int>(std::lround(s.volume() * 100)),
        [&s](int v) { s.setVolume(v / 100.0); },
        [this](bool on) {
            // No rebuild during a drag, which would replace the slider under the pointer. Letting
            // go brings the delayed one.
            m_pointerHeld = on;
            if (!on)
                buildSoon();
        });
    slider->setFixedWidth(560);
    volume->addWidget(slider);
    volume->addStretch(1);
    column->addLayout(volume);
    // The content takes its final size before it goes into the scroll area, since its height also
    // sets the minimum that makes a vertical scroll bar unnecessary.
    content->adjustSize();
    m_scroll->setWidget(content); // the previous content goes
    m_scroll->setMinimumHeight(content->height() + 4);
}

// The functions refer to the state and do not copy it, so it must outlive a dialog opened with
// them.
IsoPadsWindow isoPadsWindowOf(SynthScreenState& state)
{
    return {state.window().context(),
            [&state](std::function<void()> listener) { return state.window().onChanged(std::move(listener)); },
            [&state] { return state.liveControls().isoPartChoices(); }};
}

} // namespace brovane::synth_screen
