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

} // namespace brovane::testing
