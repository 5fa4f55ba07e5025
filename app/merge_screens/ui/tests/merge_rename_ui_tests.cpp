// The Merge page's text prompt on screen: its keys and buttons, a Sound rename typed into it, and the bank buttons
// of the right pane, with screenshots.
#include "app/merge_screens/tests/scripted_name_prompt.h"
#include "app/merge_screens/ui/name_prompt_dialog.h"
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

TEST(NamePromptDialogUi, KeysEnterAndCancel)
{
    testing::PageContextFixture page;
    NamePromptDialog dialog("Riemërto tingullin", "Grand Piano", page.translator);
    EXPECT_EQ(dialog.windowTitle(), "Riemërto tingullin");
    auto* field = dialog.findChild<QLineEdit*>("askText");
    auto* save = dialog.findChild<QPushButton*>("askOk");
    auto* cancel = dialog.findChild<QPushButton*>("askCancel");
    ASSERT_TRUE(field && save && cancel);
    EXPECT_EQ(field->text(), "Grand Piano");
    EXPECT_EQ(save->text(), "Ruaj");
    EXPECT_EQ(cancel->text(), "Anulo");
    EXPECT_TRUE(save->isDefault()) << "Enter saves";
    dialog.show();
    field->setText("  Solo  ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.text(), "  Solo  ");
}

TEST(MergeRenameUi, SoundRenameTypedIntoThePrompt)
{
    test::ScreenFixture f(MergePageKind::pa4x, {1500, 900}, "merge");
    f.open("dstOpen", test::writeSoundSet(f.context.folder / "A.SET"));
    MergeScreenState& state = f.screen.state();
    state.panes().selectKind(SetElementKind::sound);
    const ElementListItem piano = state.elementsOfKind(false).front().items.front();
    ASSERT_EQ(piano.name, "Grand Piano");

    bool prompted = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<NamePromptDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        prompted = true;
        auto* field = dialog->findChild<QLineEdit*>("askText");
        field->setText("Concert Grand");
        EXPECT_TRUE(testing::saveScreenshot(*dialog, "merge", "rename-sound-prompt"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("askOk"), Qt::LeftButton);
    });
    state.renames().renameSound(piano);
    EXPECT_TRUE(prompted);
    EXPECT_EQ(f.text("studioMessage"), "Tingulli u riemërtua \"Concert Grand\". Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(state.elementsOfKind(false).front().items.front().name, "Concert Grand");
    f.shoot("rename-sound-done");
}

TEST(MergeRenameUi, BankButtonsOfTheRightPane)
{
    test::ScreenFixture f(MergePageKind::pa4x, {1500, 900}, "merge");
    f.open("dstOpen", test::writeSoundSet(f.context.folder / "A.SET"));
    auto prompt = std::make_shared<test::ScriptedNamePrompt>();
    f.screen.state().services().namePrompt = prompt;
    f.click("bankAdd");
    EXPECT_EQ(f.text("studioMessage"), "U shtua banka USER04.STY.");
    // USER banks keep their names: no prompt, the rule instead.
    f.click("bankRename");
    EXPECT_EQ(f.text("studioMessage"), "Te Pa4X riemërtohen bankat Favorite të stileve dhe Performancat.");
    EXPECT_TRUE(prompt->asked.empty());
    f.shoot("bank-rename-refused");
}

} // namespace
} // namespace brovane::merge_screens
