#include "app/shell/ui/overlay_room.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace brovane::shell {

namespace {

constexpr const char* kKeepClear = "brovaneKeepClearOfOverlays";
constexpr int kGap = 8; // between the card and what it leaves uncovered

} // namespace

void keepClearOfOverlays(QWidget& widget)
{
    widget.setProperty(kKeepClear, true);
}

bool keepsClearOfOverlays(const QObject* object)
{
    return object != nullptr && object->property(kKeepClear).toBool();
}

QPoint overlayPlaceClearOfMarked(const QWidget& host, const QRect& wanted)
{
    QRect card = wanted;
    // Moving up past one marked widget may bring the card over another: look again until none is covered.
    for (bool moved = true; moved && card.top() > 0;) {
        moved = false;
        for (const QWidget* marked : host.findChildren<QWidget*>()) {
            if (!keepsClearOfOverlays(marked) || !marked->isVisibleTo(&host))
                continue;
            const QRect area(marked->mapTo(&host, QPoint(0, 0)), marked->size());
            if (!card.intersects(area))
                continue;
            card.moveBottom(area.top() - kGap);
            card.moveTop(std::max(0, card.top()));
            moved = true;
        }
    }
    return card.topLeft();
}

} // namespace brovane::shell
