/*
 * Walks a widget tree and collects the shown texts that contain Albanian letters, so that a test
 * of an English screen can expect an empty list.
 */
#include "testing/qt/albanian_texts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace brovane::testing {

// Looks for ë and ç in either case; a text without any of them is not reported.
bool looksAlbanian(const QString& text)
{
    return text.contains(QChar(0x00EB)) || text.contains(QChar(0x00E7)) || text.contains(QChar(0x00CB)) ||
           text.contains(QChar(0x00C7));
}

std::vector<std::string> albanianTextsShown(QWidget& root)
{
    std::vector<std::string> found;
    const auto note = [&](const QWidget& widget, const QString& text) {
        if (looksAlbanian(text))
            found.push_back(widget.objectName().toStdString() + ": " + text.toStdString());
    };
    note(root, root.windowTitle());
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren leaves out the root itself, whose own tooltip and text count too.
    widgets.prepend(&root);
    for (const QWidget* widget : widgets) {
        // Visibility is judged relative to the root, so the screen need not be shown, and the root
        // itself is always checked.
        if (widget != &root && !widget->isVisibleTo(&root))
            continue;
        note(*widget, widget->toolTip());
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            note(*widget, label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            note(*widget, button->text());
        else if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
            note(*widget, edit->placeholderText());
        else if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                note(*widget, combo->itemText(i));
    }
    return found;
}

} // namespace brovane::testing
