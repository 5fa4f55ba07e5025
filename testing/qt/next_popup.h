#pragma once
// Acting on a menu or modal dialog that a click is about to open: its exec blocks the test until the action closes
// it, so the action is queued first and runs once the event loop shows the popup. A popup that never comes fails the
// test after `tries` turns of the loop.
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace brovane::testing {

inline void onNextPopup(std::function<void(QMenu&)> act, int tries = 200)
{
    QTimer::singleShot(0, [act = std::move(act), tries]() mutable {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            return act(*menu);
        if (tries > 0)
            onNextPopup(std::move(act), tries - 1);
        else
            ADD_FAILURE() << "no menu came up";
    });
}

// The modal dialog whose object name is `name`.
inline void onNextDialog(const QString& name, std::function<void(QDialog&)> act, int tries = 200)
{
    QTimer::singleShot(0, [name, act = std::move(act), tries]() mutable {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == name)
            return act(*dialog);
        if (tries > 0)
            onNextDialog(name, std::move(act), tries - 1);
        else
            ADD_FAILURE() << "no dialog " << name.toStdString() << " came up";
    });
}

// The window whose object name is `name`, modal or not: a window that leaves the rest of the program usable opens
// and the click returns, so the action runs from the event loop once the window is shown.
inline void onNextWindow(const QString& name, std::function<void(QDialog&)> act, int tries = 200)
{
    QTimer::singleShot(0, [name, act = std::move(act), tries]() mutable {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top);
                dialog && dialog->isVisible() && dialog->objectName() == name)
                return act(*dialog);
        if (tries > 0)
            onNextWindow(name, std::move(act), tries - 1);
        else
            ADD_FAILURE() << "no window " << name.toStdString() << " came up";
    });
}

} // namespace brovane::testing
