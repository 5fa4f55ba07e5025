/*
 * Paints the song's timeline, turns mouse and wheel input on it into seeking, looping and
 * scrolling, and runs the transport bar below. All three classes work on the same page state:
 * input calls its methods, and painting and render() read it back. The painter takes one visible
 * window per paint and maps frames to x positions through it, so the layers line up. The timeline
 * widget itself remembers only the mouse gesture in progress, and the bar writes its controls with
 * their signals blocked where they would otherwise change the state.
 */
#include "app/stems/ui/stems_timeline_view.h"

#include "app/midi_editor/ui/screen_painters.h"
#include "app/shell/ui/widgets.h"
#include "app/stems/ui/stems_page.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace brovane::stems_app {
namespace {

// Takes the colour by value, so the shared constants below keep their full opacity. Alpha runs
// from 0 to 1.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

const QColor accent = shell::colour(shell::ColourRole::accent);
const QColor markerColour("#B8741A");
const QColor playheadColour("#F6C35A");
const QColor recordingColour("#E5484D");
const QColor nearBlack = shell::colour(shell::ColourRole::onAccent);

using shell::qs;

void drawText(QPainter& painter, QPointF topLeft, const QString& text, int size, bool bold, const QColor& colour)
{
    midi_editor::layoutCanvasText(painter, text, topLeft, colour, size, bold);
}

} // namespace

// Draws the layers from back to front: background, grid, loop, lanes, notes, chords, playhead. The
// order matters, since each covers what lies under it. Times in seconds are multiplied by the rate
// first, because the window counts in frames.
void StemsTimelinePainter::paint(QPainter& painter, QSizeF size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = size.width();
    const double H = size.height();
    // Fetched once and used for every layer, so that they all show the same stretch of the song.
    const TimelineWindow window = m_state.prepareTimeline();
    const StemsPlayer* player = m_state.player.get();
    // Without a player there is no rate to ask for. The fallback keeps the divisions below valid,
    // so the grid can still be drawn.
    const double rate = player ? player->sampleRate() : 44100.0;
    const bool scanned = m_state.scanResult.has_value();
    // L is the bottom of the chord lane and T the bottom of the ruler under it. The lanes and
    // notes fill the space from T down to H.
    const double L = chordLaneHeight(scanned, m_state.showChordDiagrams);
    const double T = L + rulerHeight;
    const QColor text = m_dark ? QColor("#E8E6E1") : QColor("#2B2B2B");

    // Background.
    QPainterPath background;
    background.addRoundedRect(QRectF(QPointF(0, 0), size), 10, 10);
    painter.fillPath(background, m_dark ? QColor("#181B1F") : QColor("#F4F1EA"));
    // Paired with restore() at the end. The clip keeps everything drawn after it inside the
    // rounded corners.
    painter.save();
    painter.setClipPath(background);

    // Time grid.
    const double visibleSeconds = window.visibleFrames() / rate;
    const double step = gridStep(visibleSeconds, width);
    // Starts at the last multiple of the step at or before the window's start, so labels stay on
    // round times while scrolling. With a start of 7 s and a step of 2 s it begins at 6, which
    // lies left of the view and is skipped, then draws 8, 10 and so on.
    for (double t = std::floor(window.start / rate / step) * step; t * rate < window.start + window.visibleFrames();
         t += step) {
        const double x = window.x(t * rate, width);
        if (x < 0)
            continue;
        painter.setPen(QPen(withAlpha(text, 0.25), 1));
        painter.drawLine(QPointF(x, L), QPointF(x, H));
        drawText(painter, {x + 3, L + 2}, qs(formatGridLabel(t)), 10, false, withAlpha(text, 0.7));
    }

    if (player) {
        // Loop region and markers.
        const auto& a = player->loopStart();
        const auto& b = player->loopEnd();
        // The region needs both ends. With the loop switched off it stays visible in a weaker
        // tint.
        if (a && b) {
            const double xa = window.x(static_cast<double>(*a), width);
            const double xb = window.x(static_cast<double>(*b), width);
            painter.fillRect(QRectF(QPointF(xa, T), QPointF(xb, H)),
                             withAlpha(accent, player->loopEnabled ? 0.16 : 0.07));
        }
        // The markers are independent of the region: a single point that is set already shows its
        // line and letter.
        for (const auto& [point, letter] : {std::pair{a, "A"}, std::pair{b, "B"}}) {
            if (!point)
                continue;
            const double x = window.x(static_cast<double>(*point), width);
            painter.setPen(QPen(markerColour, 1.5));
            painter.drawLine(QPointF(x, T), QPointF(x, H));
            QPainterPath tag;
            tag.addRoundedRect(QRectF(QPointF(x - 9, T), QPointF(x + 9, T + 16)), 4, 4);
            painter.fillPath(tag, markerColour);
            drawText(painter, {x - 4, T + 1}, letter, 11, true, nearBlack);
        }

        // Lanes.
        const double C = (T + H) / 2.0;
        // Leaves a margin at the top and bottom: with 200 pixels between T and H the half height
        // is 100 and the largest radius 92.
        const double R = (H - T) / 2.0 * 0.92;
        painter.setPen(Qt::NoPen);
        // One column per whole pixel of width. Each slice is drawn twice, mirrored about the
        // centre line C: with C at 160, offset 10 and height 5 it fills 145 to 150 above and 170
        // to 175 below.
        for (int j = 0; j < static_cast<int>(std::floor(width)); ++j)
            for (const LaneSlice& slice : laneColumn(*player, window, width, j, R)) {
                // The slice's track is an index into the player's stems, and the colour follows
                // that stem's kind.
                const QColor colour = withAlpha(QColor(stemColour(player->stems()[slice.track].info.kind)), 0.85);
                painter.fillRect(QRectF(QPointF(j, C - slice.offset - slice.height), QPointF(j + 1, C - slice.offset)),
                                 colour);
                painter.fillRect(QRectF(QPointF(j, C + slice.offset), QPointF(j + 1, C + slice.offset + slice.height)),
                                 colour);
            }
    }

    // Notes of the chosen transcription over the lanes, one row per pitch.
    if (const StemTranscription* chosen = m_state.chosenTranscription(); chosen && !chosen->notes.empty()) {
        // The check for an empty list above is what allows both iterators to be dereferenced.
        const auto [low, high] =
            std::minmax_element(chosen->notes.begin(), chosen->notes.end(),
                                [](const TranscribedNote& a, const TranscribedNote& b) { return a.pitch < b.pitch; });
        const int pmin = low->pitch;
        // Three extra rows leave one free above the highest note and one below the lowest. Pitches
        // 60 to 72 give 15 rows; 60 to 64 would give 7, and the minimum of 12 keeps the bars from
        // getting too thick.
        const double rows = std::max(high->pitch - pmin + 3, 12);
        const double r = (H - T) / rows;
        const QColor fill = withAlpha(QColor(stemColour(chosen->stem)), 0.9);
        painter.setPen(QPen(m_dark ? Qt::black : Qt::white, 0.8));
        painter.setBrush(fill);
        for (const TranscribedNote& note : chosen->notes) {
            const double xe = window.x(note.end * rate, width);
            // Notes outside the window are skipped one by one, so nothing here depends on the
            // order of the list.
            if (xe < 0)
                continue;
            const double xs = window.x(note.start * rate, width);
            if (xs > width)
                continue;
            // The lowest pitch gets its top at two rows above H, so its bar ends one row above the
            // bottom edge.
            const double top = H - (note.pitch - pmin + 2) * r;
            // Very short notes are still 2 pixels wide, and very low rows still give a bar 2
            // pixels high. Otherwise the bar is one pixel lower than its row, which separates
            // neighbouring pitches.
            painter.drawRoundedRect(QRectF(QPointF(xs, top), QPointF(std::max(xs + 2, xe), top + std::max(r - 1, 2.0))),
                                    2, 2);
        }
        painter.setBrush(Qt::NoBrush);
    }

    // Chord lane.
    if (scanned) {
        // Without a player the position counts as 0, so a chord that covers the start of the song
        // is the highlighted one.
        const double p = player ? static_cast<double>(player->positionFrames()) / rate : 0.0;
        for (const ChordSegment& segment : m_state.scanResult->chords) {
            const double xe = window.x(segment.end * rate, width);
            if (xe < 0)
                continue;
            const double xs = window.x(segment.start * rate, width);
            // A segment with root -1 leaves a gap in the lane instead of a box.
            if (xs > width || segment.root == -1)
                continue;
            // The end is excluded, so where one chord ends at 2.0 s and the next starts there,
            // only the second is lit.
            const bool current = segment.start <= p && p < segment.end;
            QPainterPath box;
            // The left edge is held at the border of the view, so a chord that began earlier keeps
            // its name visible.
            box.addRoundedRect(QRectF(QPointF(std::max(xs, 0.0) + 1, 2), QPointF(xe - 1, L - 4)), 6, 6);
            painter.fillPath(box, current ? withAlpha(accent, 0.9) : (m_dark ? QColor("#2A2E34") : QColor("#E6E0D3")));
            // The name needs at least 22 pixels and the keys more than 60: a chord 40 pixels wide
            // shows only its name. Both count the chord's full width, including a part left of the
            // view.
            if (xe - xs >= 22)
                drawText(painter, {std::max(xs, 0.0) + 6, 5}, qs(segment.label()), 13, true,
                         current ? nearBlack : text);
            // Under the name, the chord's notes on one octave of keys: what to play, not only what it is called.
            if (xe - xs >= 22 && m_state.showChordDiagrams && xe - xs > 60) {
                const std::vector<int> classes = segment.pitchClasses();
                const double left = std::max(xs, 0.0) + 6;
                // The keyboard takes the chord's width less 12 pixels, up to 84: a chord of 70
                // pixels gets 58, and from 96 on the width no longer grows.
                midi_editor::paintOctaveKeys(
                    painter, QRectF(QPointF(left, 24), QPointF(left + std::min(xe - xs - 12, 84.0), L - 8)),
                    std::set<int>(classes.begin(), classes.end()), segment.root);
            }
        }
    }

    // Playhead.
    if (player) {
        // Drawn last so that nothing covers it, over the full height including the chord lane.
        // While the position is scrolled out of view it is left out.
        const double x = window.x(static_cast<double>(player->positionFrames()), width);
        if (x >= 0 && x <= width) {
            painter.setPen(QPen(playheadColour, 2));
            painter.drawLine(QPointF(x, 0), QPointF(x, H));
            QPainterPath triangle;
            triangle.moveTo(x - 6, T);
            triangle.lineTo(x + 6, T);
            triangle.lineTo(x, T + 8);
            triangle.closeSubpath();
            painter.fillPath(triangle, playheadColour);
        }
    }
    painter.restore();
}

// The state is kept by reference and must outlive the widget. The minimum height leaves room for
// the lanes below the chord lane and the ruler.
StemsTimeline::StemsTimeline(StemsPageState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName("stemsWave");
    setMinimumHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StemsTimeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A window colour with a lightness below 128, on a scale to 255, counts as dark. It is read at
    // every paint, so a changed palette shows with the next repaint.
    StemsTimelinePainter(m_state, palette().color(QPalette::Window).lightness() < 128).paint(painter, size());
}

// Only notes where the press happened. Whether it is a tap or a loop drag is decided by the
// movement that follows. Pressing another button in between ends the gesture.
void StemsTimeline::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_dragging = false;
    m_pressX = event->position().x();
}

void StemsTimeline::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const double x = event->position().x();
    // Small tremors do not count as a drag: after a press at 100, moving to 103 does nothing and
    // 104 starts the loop.
    if (!m_dragging && std::abs(x - m_pressX) >= 4.0) {
        m_dragging = true;
        // The loop starts at the point of the press, not where the threshold was passed. The same
        // event then goes on to dragLoop, so the other end follows at once.
        m_state.startLoopDrag(m_pressX, width());
    }
    if (m_dragging)
        m_state.dragLoop(x, width());
}

void StemsTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    // A release after a drag must not count as a tap too, or ending a loop drag would also act on
    // the release point.
    if (m_pressed && !m_dragging)
        m_state.tapTimeline(event->position().x(), width());
    m_pressed = false;
    m_dragging = false;
}

void StemsTimeline::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas where the device has them; a wheel's notches count as their angle in pixels.
    const QPoint pixels = event->pixelDelta();
    // The sign is turned round: a wheel notch of 120 away from the user scrolls by -120. Only the
    // vertical part is used.
    const double delta = pixels.isNull() ? -event->angleDelta().y() : -pixels.y();
    m_state.scrollTimeline(delta, width());
    // Accepted so that the event does not travel on to a parent widget and scroll that as well.
    event->accept();
}

StemsTimeline* buildStemsTimeline(StemsPageState& state, QWidget* parent)
{
    return new StemsTimeline(state, parent);
}

// Builds the bar and connects it. Captions that depend on language or state stay empty until the
// first render() with a player.
StemsTransport::StemsTransport(StemsPageState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName("stemsTransport");
    // Two rows, so that the bar fits a narrow window: playing and the loop, then sound and recording.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    rows->addLayout(row);
    rows->addLayout(second);
    // Both helpers capture the variable row by reference and add to whichever row it points to
    // when they are called.
    auto button = [&](const QString& text, const char* key) {
        auto* b = new QPushButton(text, this);
        if (key != nullptr)
            b->setObjectName(key);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    auto slider = [&](const char* key, int width, int low, int high) {
        auto* s = new QSlider(Qt::Horizontal, this);
        if (key != nullptr)
            s->setObjectName(key);
        s->setFixedWidth(width);
        s->setRange(low, high);
        s->setFocusPolicy(Qt::NoFocus);
        row->addWidget(s);
        return s;
    };
    m_play = button({}, "stemsPlay");
    m_stop = button(QStringLiteral("■"), "stemsStop");
    m_time = new QLabel(this);
    m_time->setObjectName("stemsTime");
    // Figures of one width, so the time does not shake as it runs.
    m_time->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(m_time);
    // The position runs in thousandths of the song, whatever its length.
    m_seek = slider("stemsSeek", 260, 0, 1000);
    m_loop = button({}, "stemsLoop");
    m_loop->setCheckable(true);
    m_a = button({}, "stemsLoopA");
    m_b = button({}, "stemsLoopB");
    row->addStretch();
    // From here on the helpers fill the second row. Moving a control across this line moves it to
    // the other row.
    row = second;
    m_speedText = new QLabel(this);
    row->addWidget(m_speedText);
    // Steps of 0.05 from 0.5 to 1.5 times the speed; value 10 is the normal speed.
    m_speed = slider("stemsSpeed", 150, 0, 20);
    m_masterText = new QLabel(QStringLiteral("Master"), this);
    row->addWidget(m_masterText);
    // Hundredths of the gain: 100 is a gain of 1.0 and the upper end 1.27.
    m_master = slider("stemsMaster", 110, 0, 127);
    m_withInput = button({}, "stemsWithInput");
    m_withInput->setCheckable(true);
    m_input = new QComboBox(this);
    m_input->setObjectName("stemsInput");
    m_input->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_input);
    m_record = button({}, "stemsRecord");
    row->addStretch();

    connect(m_play, &QPushButton::clicked, this, [this] { m_state.togglePlayback(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state.stopToStart(); });
    // sliderMoved comes only from dragging the handle, so the position that render() writes does
    // not cause a seek. Value 250 in a song of 441000 frames seeks to frame 110250.
    connect(m_seek, &QSlider::sliderMoved, this, [this](int value) {
        if (m_state.player)
            m_state.seekTo(std::llround(value / 1000.0 * static_cast<double>(m_state.player->frameCount())));
    });
    connect(m_loop, &QPushButton::toggled, this, [this](bool on) { m_state.setLoopEnabled(on); });
    connect(m_a, &QPushButton::clicked, this, [this] { m_state.setLoopStartHere(); });
    connect(m_b, &QPushButton::clicked, this, [this] { m_state.setLoopEndHere(); });
    connect(m_speed, &QSlider::valueChanged, this, [this](int value) { m_state.setSpeed(0.5 + value * 0.05); });
    connect(m_master, &QSlider::valueChanged, this, [this](int value) { m_state.setMasterGain(value / 100.0); });
    connect(m_withInput, &QPushButton::toggled, this, [this](bool on) { m_state.setRecordWithInput(on); });
    // The field is written directly here, so the change has to be announced with changed() by
    // hand.
    connect(m_input, &QComboBox::activated, this, [this](int index) {
        m_state.recordInputDevice = index;
        m_state.changed();
    });
    connect(m_record, &QPushButton::clicked, this, [this] { m_state.toggleStemsRecording(); });
}

// Brings the bar in line with the player and the state. Without a player it returns at once and
// leaves the controls as they were. The signal blockers declared here last until the end of their
// scope, not just for the next line.
void StemsTransport::render()
{
    const StemsPlayer* player = m_state.player.get();
    if (player == nullptr)
        return;
    auto tr = [this](const std::string& source, const shell::TextParams& params = {}) {
        return qs(m_state.context().translate(source, params));
    };
    const double rate = player->sampleRate();
    m_play->setText(player->playing() ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    m_play->setToolTip(tr("Luaj / Pauzë (Space)"));
    m_stop->setToolTip(tr("Ndalo"));
    m_time->setText(qs(formatMinSecTenths(static_cast<double>(player->positionFrames()) / rate) + " / " +
                       formatMinSecTenths(static_cast<double>(player->frameCount()) / rate)));
    // The lower bound of 1 avoids a division by zero for a song without frames, and the clamp
    // keeps the result within the slider's range.
    const double at = std::clamp(static_cast<double>(player->positionFrames()) /
                                     static_cast<double>(std::max<std::int64_t>(player->frameCount(), 1)),
                                 0.0, 1.0);
    const QSignalBlocker seekQuiet(m_seek);
    // While the user holds the handle, playback must not pull it away.
    if (!m_seek->isSliderDown())
        m_seek->setValue(static_cast<int>(std::lround(at * 1000.0)));
    // setChecked emits toggled on a change, which would call setLoopEnabled again from inside the
    // render.
    const QSignalBlocker loopQuiet(m_loop);
    m_loop->setChecked(player->loopEnabled);
    m_loop->setText(QStringLiteral("⟳ ") + tr("Loop A–B"));
    // A point that is set shows its letter and time; one that is not shows the letter alone.
    const auto point = [&](const char* letter, const std::optional<std::int64_t>& frame) {
        return frame ? qs(std::string(letter) + " " + formatMinSecTenths(static_cast<double>(*frame) / rate))
                     : QString(letter);
    };
    m_a->setText(point("A", player->loopStart()));
    m_b->setText(point("B", player->loopEnd()));
    m_speedText->setText(tr("Shpejtësia {v}%", {{"v", std::to_string(std::lround(player->speed() * 100.0))}}));
    // Unblocked, the slider would force the speed onto its own steps: 0.77 shows as step 5 and
    // would be written back as 0.75.
    const QSignalBlocker speedQuiet(m_speed);
    m_speed->setValue(static_cast<int>(std::lround((player->speed() - 0.5) / 0.05)));
    // Blocked for the same reason: a gain above 1.27 stops at the slider's end, and the state must
    // not take over that cut value.
    const QSignalBlocker masterQuiet(m_master);
    m_master->setValue(static_cast<int>(std::lround(player->masterGain * 100.0)));

    const std::vector<std::string>& inputs = m_state.inputDevices();
    const QSignalBlocker inputQuiet(m_withInput);
    m_withInput->setText(tr("Me hyrjen audio"));
    m_withInput->setChecked(m_state.recordWithInput);
    // Without an input device the button cannot be used, but it still shows the stored choice, and
    // the device list below stays hidden.
    m_withInput->setEnabled(!inputs.empty());
    const bool listShown = m_state.recordWithInput && !inputs.empty();
    m_input->setVisible(listShown);
    if (listShown) {
        const QSignalBlocker listQuiet(m_input);
        // Filled again only when the names changed: an open list stays open through the refreshes while playing.
        QStringList names;
        for (const std::string& name : inputs)
            names << qs(name);
        QStringList shown;
        for (int i = 0; i < m_input->count(); ++i)
            shown << m_input->itemText(i);
        if (names != shown) {
            m_input->clear();
            m_input->addItems(names);
        }
        // With no choice yet, or an index beyond the present devices, the first entry is shown.
        // This changes only the display, not the stored index.
        const int chosen = m_state.recordInputDevice.value_or(0);
        m_input->setCurrentIndex(chosen >= 0 && chosen < static_cast<int>(inputs.size()) ? chosen : 0);
    }
    const bool recording = player->recording();
    m_record->setText(recording ? QStringLiteral("■ ") + tr("Ndalo regjistrimin")
                                : QStringLiteral("● ") + tr("Regjistro"));
    // The empty style sheet takes the red away again and returns the button to its normal look.
    m_record->setStyleSheet(
        recording ? QStringLiteral("QPushButton{background:%1;color:white;}").arg(recordingColour.name()) : QString());
}

// The bar belongs to the parent passed in, which deletes it.
StemsTransport* buildStemsTransport(StemsPageState& state, QWidget* parent)
{
    return new StemsTransport(state, parent);
}

} // namespace brovane::stems_app
