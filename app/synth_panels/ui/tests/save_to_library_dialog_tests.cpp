// The save-to-library dialog as a window: typing a taken name turns the button into "Mbishkruaj", a blank name
// disables it, a folder made with "E re..." is chosen and closes with the name, and "Anulo" closes with nothing.
#include "app/synth_panels/ui/save_to_library_dialog_widget.h"

#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::synth_panels {
namespace {

namespace bt = brovane::testing;

SaveToLibraryDialog dialog()
{
    SaveToLibraryDialog d;
    d.title = "Ruaj performancën";
    d.initialName = "Dasma e re";
    d.existingNames = {"Dasma"};
    d.folderSectionLabel = "DOSJA E PERFORMANCËS";
    d.folders = {"Dasma", "Kolazh"};
    d.initialFolder = "Dasma";
    d.noFolderLabel = "Pa dosje";
    d.pathPrefix = {"Vex Synth", "Performancat"};
    d.file = "/home/user/settings.json";
    d.savedContentLines = {"12 pjesë, efektet dhe ndarja e tastierës"};
    d.note = "Del te LIVE, te dritarja \"Performancat\" në qendër.";
    return d;
}

template <typename T> T* child(QWidget& parent, const char* name)
{
    QApplication::processEvents();
    return parent.findChild<T*>(name);
}

TEST(SaveToLibraryDialogWidget, WarnsOnTakenNamesMakesFoldersAndClosesWithTheChoice)
{
    bt::PageContextFixture fx;
    std::optional<SaveToLibraryResult> result;
    bt::onNextDialog("synthSaveDialog", [](QDialog& d) {
        auto* name = child<QLineEdit>(d, "synthAskText");
        auto* save = child<QPushButton>(d, "synthAskOk");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->text().toStdString(), "Ruaj");
        EXPECT_EQ(child<QLabel>(d, "synthSaveExists"), nullptr);

        name->selectAll();
        QTest::keyClicks(name, "Dasma ");
        EXPECT_NE(child<QLabel>(d, "synthSaveExists"), nullptr);
        EXPECT_EQ(save->text().toStdString(), "Mbishkruaj");
        bt::saveScreenshot(d, "synth-save-performance", "taken");

        name->selectAll();
        QTest::keyClicks(name, "   ");
        EXPECT_FALSE(save->isEnabled());
        name->selectAll();
        QTest::keyClicks(name, " Vals ");
        EXPECT_TRUE(save->isEnabled());

        QTest::mouseClick(child<QAbstractButton>(d, "synthSaveNewFolder"), Qt::LeftButton);
        auto* folder = child<QLineEdit>(d, "synthSaveFolderName");
        ASSERT_NE(folder, nullptr);
        QTest::keyClicks(folder, "Festa");
        QTest::mouseClick(child<QAbstractButton>(d, "synthSaveFolderOk"), Qt::LeftButton);
        auto* chip = child<QAbstractButton>(d, "synthSaveFolder_Festa");
        ASSERT_NE(chip, nullptr);
        EXPECT_TRUE(chip->isChecked());
        EXPECT_EQ(child<QLineEdit>(d, "synthSaveFolderName"), nullptr);
        EXPECT_EQ(child<QLabel>(d, "synthSavePath")->text(),
                  QString::fromUtf8("Vex Synth  ›  Performancat  ›  Festa  ›  Vals"));
        bt::saveScreenshot(d, "synth-save-performance", "new-folder");
        QTest::mouseClick(save, Qt::LeftButton);
    });
    result = showToneNameDialog(fx.context, dialog());
    EXPECT_EQ(result, (SaveToLibraryResult{"Vals", "Festa"}));

    bt::onNextDialog("synthSaveDialog", [](QDialog& d) {
        QTest::mouseClick(child<QAbstractButton>(d, "synthSaveNoFolder"), Qt::LeftButton);
        EXPECT_TRUE(child<QAbstractButton>(d, "synthSaveNoFolder")->isChecked());
        QTest::mouseClick(child<QAbstractButton>(d, "synthSaveCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(showToneNameDialog(fx.context, dialog()), std::nullopt);
}

} // namespace
} // namespace brovane::synth_panels
