#include "app/chord_pads/ui/redraw.h"

#include <QVBoxLayout>

namespace brovane::chord_pads {

QVBoxLayout* replaceContent(QVBoxLayout* frame, QPointer<QWidget>& content)
{
    if (content) {
        // A control may still be inside its own signal: the old content goes once the event is done.
        content->hide();
        frame->removeWidget(content);
        content->deleteLater();
    }
    auto* fresh = new QWidget;
    auto* column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(fresh);
    content = fresh;
    return column;
}

} // namespace brovane::chord_pads
