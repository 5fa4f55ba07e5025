#include "app/merge_screens/ui/docked_or_dialog_panel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::merge_screens {

QWidget* DockedOrDialogPanel::build(QWidget* window) const
{
    if (docked)
        return content;
    auto* dialog = new QDialog(window);
    dialog->setObjectName("panelDialog");
    auto* column = new QVBoxLayout(dialog);
    if (title) {
        title->setObjectName(title->objectName().isEmpty() ? "panelTitle" : title->objectName());
        column->addWidget(title);
    }
    column->addWidget(content, 1);
    if (!actions.empty()) {
        auto* row = new QHBoxLayout;
        row->setObjectName("panelActions");
        row->addStretch(1);
        for (QWidget* action : actions)
            row->addWidget(action);
        column->addLayout(row);
    }
    if (window) {
        const QSize room = window->size() - QSize(2 * kDialogWindowMargin, 2 * kDialogWindowMargin);
        dialog->setMaximumSize(room.expandedTo(QSize(1, 1)));
        const QSize wanted = dialog->sizeHint().boundedTo(dialog->maximumSize());
        dialog->resize(wanted);
        const QPoint centre = window->mapToGlobal(window->rect().center());
        dialog->move(centre - QPoint(wanted.width() / 2, wanted.height() / 2));
    }
    return dialog;
}

} // namespace brovane::merge_screens
