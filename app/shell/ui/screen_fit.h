#pragma once
// Windows that stay whole on a small screen, and scrolling columns that the wheel scrolls.

#include <QMargins>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace brovane::shell {

// The room a top-level window of `wanted` size may take inside `available` (a screen's free area) when its frame
// adds `frame` round it: the wanted size, or less where the screen is smaller.
QSize sizeWithinScreen(QSize wanted, const QRect& available, const QMargins& frame);

// The frame the desktop draws round a top-level window: that of a window already shown (the parent's), else a
// title bar and thin borders as most desktops draw them.
QMargins windowFrame(const QWidget* shownWindow);

// Gives the top-level `window` the wanted size, or what is left of the screen it opens on (its parent's, else the
// first) once the frame is counted, and moves it back inside that screen where it would stand past an edge.
void fitOnScreen(QWidget& window, QSize wanted);

// Over the controls of `panel` (lists, sliders, spin boxes) the wheel scrolls `column`; a control takes the wheel
// only once it has the focus, so rolling through a long column changes nothing on the way.
void wheelScrollsColumn(QWidget* panel, QScrollArea* column);

} // namespace brovane::shell
