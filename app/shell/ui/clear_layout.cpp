#include "app/shell/ui/clear_layout.h"

#include <QLayout>
#include <QWidget>

namespace brovane::shell {

void clearLayoutLater(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        else if (QLayout* inner = item->layout())
            clearLayoutLater(inner);
        delete item;
    }
}

} // namespace brovane::shell
