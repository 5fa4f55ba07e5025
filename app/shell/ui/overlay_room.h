#pragma once
// Controls that a floating card over the pages (the DJ decks) leaves uncovered, such as on-screen keys: the card
// stands above them rather than over them.

#include <QPoint>
#include <QRect>

class QObject;
class QWidget;

namespace brovane::shell {

// Marks the widget as one no floating card may cover while it is shown.
void keepClearOfOverlays(QWidget& widget);
bool keepsClearOfOverlays(const QObject* object);

// The top left corner for a card wanted at `wanted` (in the host's coordinates): the same, or moved up until it
// stands above every shown marked widget inside the host that it would cover; never above the host's top.
QPoint overlayPlaceClearOfMarked(const QWidget& host, const QRect& wanted);

} // namespace brovane::shell
