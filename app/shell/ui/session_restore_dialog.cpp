/*
 * Asks one question in a modal dialog and maps its result code to three answers. Each of the two
 * buttons closes the dialog with a code of its own; Escape and the close button leave QDialog's
 * rejected code, which becomes nullopt.
 */
#include "app/shell/ui/session_restore_dialog.h"

#include "app/shell/translate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::shell {

namespace {
// These start above QDialog::Rejected (0) and QDialog::Accepted (1), so neither of Qt's own
// results can pass for a button.
constexpr int kRestore = 2;
constexpr int kStartOver = 3;
}  // namespace

std::optional<bool> showSessionRestoreDialog(QWidget* parent, int changeCount)
{
    // A dialog of our own rather than a message box: a message box turns Escape and the close button into one of
    // its buttons, and dismissing must answer neither.
    QDialog dialog(parent);
    dialog.setObjectName("sessionRestore");
    dialog.setWindowTitle(QString::fromStdString(translate("Rikthe punën e fundit?")));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QString::fromStdString(translate(
                                "Brovane u mbyll pa ruajtur {n} ndryshime. Mund t'i rikthesh nga skedarët origjinalë; "
                                "asgjë s'është shkruar në to.",
                                {{"n", std::to_string(changeCount)}})),
                            &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(&dialog);
    // Buttons with ActionRole don't make the box emit accepted or rejected; the click handlers
    // below are what closes the dialog.
    QPushButton* fresh = buttons->addButton(QString::fromStdString(translate("Jo, fillo nga e para")),
                                            QDialogButtonBox::ActionRole);
    fresh->setObjectName("restoreNo");
    QPushButton* restore = buttons->addButton(QString::fromStdString(translate("Rikthe")), QDialogButtonBox::ActionRole);
    restore->setObjectName("restoreYes");
    restore->setDefault(true);  // the filled button
    QObject::connect(fresh, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kStartOver); });
    QObject::connect(restore, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kRestore); });
    layout->addWidget(buttons);

    switch (dialog.exec()) {
    case kRestore:
        return true;
    case kStartOver:
        return false;
    // Kept apart from false, which is a decision to start over.
    default:
        return std::nullopt;
    }
}

}  // namespace brovane::shell
