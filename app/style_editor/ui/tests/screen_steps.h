// Steps of the style editor's screen tests: letting queued rebuilds run, choosing a menu entry, and scripting the
// modal dialog the next action opens.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace brovane::style_editor::test {

inline void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// The entry of that key in the menu of the menu button of that key.
inline void trigger(QWidget& root, const char* menuKey, const char* actionKey)
{
    settle();
    auto* button = root.findChild<QToolButton*>(menuKey);
    ASSERT_NE(button, nullptr) << menuKey;
    auto* action = button->menu()->findChild<QAction*>(actionKey);
    ASSERT_NE(action, nullptr) << actionKey;
    action->trigger();
    settle();
}

// Runs `inside` on the modal dialog of type D the next action opens.
template <class D> void onNextDialog(bool& ran, const std::function<void(D&)>& inside)
{
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, &ran, inside] {
        auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (++*tries > 300) {
                poll->deleteLater();
                poll->stop();
                ADD_FAILURE() << "no dialog came";
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        ran = true;
        inside(*dialog);
        if (dialog->isVisible())
            static_cast<QDialog*>(dialog)->reject(); // through the base: some dialogs keep theirs protected
    });
    poll->start(10);
}

} // namespace brovane::style_editor::test
