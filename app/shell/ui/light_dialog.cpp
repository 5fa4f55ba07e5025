/*
 * Runs a dialog modally under the route name of light dialogs; the overload for a bare widget
 * wraps it in a dialog on the stack first.
 */
#include "app/shell/ui/light_dialog.h"

#include <QVBoxLayout>

namespace brovane::shell {

int showLightDialog(QDialog& dialog)
{
    dialog.setObjectName(lightDialogRouteName);
    dialog.setModal(true);
    return dialog.exec();
}

int showLightDialog(QWidget* parent, QWidget* child, const QString& title)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return showLightDialog(dialog);
}

} // namespace brovane::shell
