#include "app/shell/ui/dialog_route_watcher.h"
#include "app/shell/ui/light_dialog.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QShowEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

TEST(DialogRouteWatcher, ShownDialogsCountUnlessLight)
{
    testing::PageContextFixture fx;
    HomeScreenState home(fx.context);
    home.showPage(kSynthPageKey);
    HeavyScreenWatcher watcher(home);
    DialogRouteWatcher routes(watcher);
    ASSERT_FALSE(heavyScreenOpen());

    QDialog light;
    light.setObjectName(lightDialogRouteName);
    light.show();
    EXPECT_FALSE(heavyScreenOpen());

    auto* heavy = new QDialog;
    heavy->setObjectName("soundMap");
    heavy->show();
    EXPECT_TRUE(heavyScreenOpen());
    heavy->hide();
    EXPECT_FALSE(heavyScreenOpen());
    heavy->show();
    EXPECT_TRUE(heavyScreenOpen());
    delete heavy;
    EXPECT_FALSE(heavyScreenOpen()) << "deleted while shown";

    QWidget plain;
    plain.show();
    EXPECT_FALSE(heavyScreenOpen()) << "a plain window is no dialog";
    light.hide();
}

TEST(DialogRouteWatcher, ADialogDestroyedWithoutItsHideLeavesTheRoutes)
{
    testing::PageContextFixture fx;
    HomeScreenState home(fx.context);
    home.showPage(kSynthPageKey);
    HeavyScreenWatcher watcher(home);
    DialogRouteWatcher routes(watcher);

    // A show that no hide follows, as when a dialog's window goes before its hide reaches the application.
    auto* dialog = new QDialog;
    dialog->setObjectName("soundMap");
    for (int shown = 0; shown < 2; ++shown) {
        QShowEvent show;
        QCoreApplication::sendEvent(dialog, &show);
    }
    ASSERT_TRUE(heavyScreenOpen());
    delete dialog;
    EXPECT_FALSE(heavyScreenOpen()) << "the destroyed hook closes the route";
}

} // namespace
} // namespace brovane::shell

namespace brovane::shell {
namespace {

TEST(LightDialog, HoldsItsChildAndCountsAsNoHeavyScreen)
{
    testing::PageContextFixture fx;
    HomeScreenState home(fx.context);
    home.showPage(kSynthPageKey);
    HeavyScreenWatcher watcher(home);
    DialogRouteWatcher routes(watcher);
    auto* child = new QWidget;
    child->setObjectName("lightChild");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d != nullptr && d->isVisible())
                dialog = d;
        if (dialog == nullptr)
            return; // the test then fails on `seen` once its time limit ends the dialog
        EXPECT_EQ(dialog->objectName().toStdString(), lightDialogRouteName);
        EXPECT_EQ(dialog->windowTitle(), "Title");
        EXPECT_EQ(dialog->findChild<QWidget*>("lightChild"), child);
        EXPECT_FALSE(heavyScreenOpen());
        seen = true;
        dialog->accept();
    });
    EXPECT_EQ(showLightDialog(nullptr, child, "Title"), QDialog::Accepted);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(heavyScreenOpen());
}

} // namespace
} // namespace brovane::shell
