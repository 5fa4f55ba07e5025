/*
 * Draws a piano keyboard and turns mouse presses and touches on it into key-down and key-up calls
 * on the KeyboardControls it was given. A pointer goes through noteAt to find its key, and held_
 * remembers the note it started, so the release ends that same note wherever the pointer has gone
 * since. Painting asks the controls for each key's colour afresh, and the subscription taken in
 * the constructor schedules a repaint when the keys change. keyRect serves both painting and hit
 * testing, so the two cannot drift apart.
 */
#include "app/synth_screen/ui/synth_keyboard.h"

#include "app/shell/text_helpers.h"
#include "app/synth_window/synth_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>

namespace brovane::synth_screen {

using synth_window::isBlackKey;
using synth_window::keyboardHighNote;
using synth_window::keyboardLowNote;

namespace {

// Five octaves of seven white keys and the closing C: 5 * 7 + 1. It must agree with the low and
// high note, since keyRect divides the width by it.
constexpr int whiteKeys = 36;

QColor shadeColour(KeyShade shade)
{
    switch (shade) {
    case KeyShade::Held:
        return {224, 160, 48};
    case KeyShade::Harmony:
        return {29, 233, 182};
    case KeyShade::Chord:
        return {127, 179, 224};
    case KeyShade::Black:
        return Qt::black;
    case KeyShade::LeftOfSplit:
        return {220, 230, 240};
    case KeyShade::White:
        break;
    }
    return Qt::white;
}

// White key i (0..35) of the keyboard's notes.
int whiteIndex(int note)
{
    int index = 0;
    for (int n = keyboardLowNote; n < note; ++n)
        index += isBlackKey(n) ? 0 : 1;
    return index;
}

} // namespace

SynthKeyboard::SynthKeyboard(KeyboardControls& keys, QWidget* parent) : QWidget(parent), keys_(keys)
{
    setObjectName("synthKeyboard");
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFixedHeight(static_cast<int>(keyHeight()));
    m_keys = keys_.onKeysChanged([this] { update(); });
}

double SynthKeyboard::keyHeight() const
{
    return keys_.liveMode() ? 150 : 100;
}

QRectF SynthKeyboard::keyRect(int note) const
{
    // A black key straddles the line between its white neighbours. With a width of 720, w is 20;
    // the first black key has one white key before it, so it runs from 20 - 6 = 14 to 26, and 62
    // of 100 pixels down.
    const double w = static_cast<double>(width()) / whiteKeys;
    const double h = keyHeight();
    if (!isBlackKey(note))
        return {whiteIndex(note) * w, 0, w, h};
    return {whiteIndex(note) * w - 0.3 * w, 0, 0.6 * w, 0.62 * h};
}

std::optional<int> SynthKeyboard::noteAt(QPointF point) const
{
    // Black keys lie over the white ones, so they are tried first; in the white pass a point on a
    // shared edge goes to the lower note.
    for (int note = keyboardLowNote; note <= keyboardHighNote; ++note)
        if (isBlackKey(note) && keyRect(note).contains(point))
            return note;
    for (int note = keyboardLowNote; note <= keyboardHighNote; ++note)
        if (!isBlackKey(note) && keyRect(note).contains(point))
            return note;
    return std::nullopt;
}

void SynthKeyboard::paintEvent(QPaintEvent*)
{
    ++m_repaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(keys_.engineOn() ? 1.0 : 0.45);
    const QPen border(QColor(0, 0, 0, 138), 1);
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);
    // White keys first, then black, so that the black ones cover them.
    for (const bool black : {false, true}) {
        for (int note = keyboardLowNote; note <= keyboardHighNote; ++note) {
            if (isBlackKey(note) != black)
                continue;
            const QRectF r = keyRect(note).adjusted(0.5, 0, -0.5, 0);
            QPainterPath path;
            path.addRoundedRect(r, 4, 4);
            painter.fillPath(path, shadeColour(keys_.keyShade(note)));
            painter.setPen(border);
            painter.drawPath(path);
            if (note % 12 == 0) {
                painter.setPen(QColor(120, 120, 120));
                painter.drawText(r.adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom,
                                 QString::fromStdString(shell::keyNoteName(note)));
            }
        }
    }
}

void SynthKeyboard::press(int id, QPointF point)
{
    const auto note = noteAt(point);
    if (!note)
        return;
    held_[id] = *note;
    keys_.keyDown(*note);
}

void SynthKeyboard::release(int id)
{
    const auto found = held_.find(id);
    if (found == held_.end())
        return;
    const int note = found->second;
    held_.erase(found);
    keys_.keyUp(note);
}

void SynthKeyboard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    press(0, event->position());
}

void SynthKeyboard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        release(0);
}

bool SynthKeyboard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const auto& point : touch->points()) {
            // A touch id can be 0, which belongs to the mouse, hence the shift by one.
            const int id = 1 + point.id();
            if (point.state() == QEventPoint::Pressed)
                press(id, point.position());
            else if (point.state() == QEventPoint::Released || event->type() == QEvent::TouchCancel)
                release(id);
        }
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

} // namespace brovane::synth_screen
