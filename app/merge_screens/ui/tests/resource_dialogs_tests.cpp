// The delete-with-resources and Sound replace dialogs driven through their keys, their screenshots, and the Merge
// page's buttons that open them.
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/resource_dialogs_qt.h"

#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/resource_delete_planning.h"

#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using merge::DeleteTarget;
using merge::SetElementKind;

// Checks the two resource dialogs against plans computed from a real small set, then follows a
// delete from the page's button to the undo journal. The fixture writes the set's files, reads
// them back as set A and attaches a resource index; the delete plans and the replace configuration
// are drawn from that workspace. Tests build a dialog from such a plan or configuration, find its
// widgets by object name and compare texts, enabled states and results. The last test goes through
// a whole Merge page, so the dialog there is opened by the page itself.
struct UsageWorkspace {
    explicit UsageWorkspace(const bt::UsageSetOptions& options = {})
        : workspace(std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false))
    {
        bt::writeTree(context.folder / "A.SET", bt::usageSetFiles(options));
        // Opening set A hands out a ticket, and the index goes in under that same ticket. Both
        // steps run here in sequence, so a test starts with the index already in place.
        const auto ticket = workspace->openSetA(formats::readSetDocument(context.folder / "A.SET"));
        workspace->finishIndexA(ticket, workspace->loadResourceIndex(*workspace->setA().document));
    }
    merge::ResourceDeletePlan plan(const std::vector<DeleteTarget>& targets)
    {
        return planResourceDelete(*workspace, targets);
    }
    // The label and planner callbacks keep a pointer to this fixture, so the fixture must outlive
    // any dialog built from the configuration. Labels and choices go through the translator, so a
    // test that wants another language sets it before calling this.
    SoundReplaceDialogConfig replaceConfig()
    {
        SoundReplaceDialogConfig config;
        const merge::ResourceIndexPtr index = workspace->setA().index;
        config.useCounts = merge::setSoundUseCounts(*workspace->setA().document);
        config.choices = soundReplaceChoices(index, "Pa4X", context.translator);
        config.soundLabel = [this, index](const formats::SoundAddress& address) {
            return soundAddressLabel(index, "Pa4X", address, context.translator);
        };
        // Plans are worked out from set A's document at each call, whereas the use counts above
        // are taken once, when the configuration is built.
        config.planner = [this](const auto& from, const auto& to, const auto& kinds) {
            return merge::planSoundReplace(*workspace->setA().document, from, to, kinds);
        };
        config.initialSound = bt::kUsageLead;
        return config;
    }
    // Must stay declared before the workspace: members are initialised in declaration order, and
    // the workspace's initialiser reads the folder from here.
    bt::PageContextFixture context;
    std::shared_ptr<merge::MergeWorkspace> workspace;
};

// A missing widget is reported by name but does not stop the test; the null pointer is still
// returned, so a caller that dereferences it at once crashes after the message.
template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// The assertion leaves only this helper, and the calling test goes on. Requiring more than two
// distinct colours catches a picture that came out blank.
void shoot(QWidget& dialog, const std::string& state)
{
    const auto image = bt::saveScreenshot(dialog, "merge", state);
    ASSERT_TRUE(image);
    EXPECT_GT(bt::distinctColours(*image), 2);
}

TEST(ResourceDeleteDialog, ShowsThePlanAndEnablesFshiOnlyForOneThatDeletes)
{
    UsageWorkspace w;
    {
        ResourceDeleteDialog dialog(w.plan({{SetElementKind::style, "USER01.STY", 0, std::nullopt}}),
                                    w.context.translator);
        EXPECT_EQ(dialog.windowTitle(), "Fshi me burimet");
        EXPECT_EQ(child<QScrollArea>(dialog, "purgeList")->size(), QSize(680, 480));
        EXPECT_EQ(child<QLabel>(dialog, "purgeSounds")->text(), "Sounds / Drum Kits që s'i përdor më asnjë element: 1");
        EXPECT_EQ(child<QLabel>(dialog, "purgeKept")->text(), "Mbeten 1 Sounds sepse përdoren ende diku tjetër:");
        EXPECT_TRUE(child<QLabel>(dialog, "purgeBytes")->font().bold());
        EXPECT_TRUE(child<QPushButton>(dialog, "purgeOk")->isEnabled());
        shoot(dialog, "delete-plan");
        QTest::mouseClick(child<QPushButton>(dialog, "purgeOk"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        // A default-built plan deletes nothing, so the confirm button must be off and Cancel is
        // the way out.
        ResourceDeleteDialog dialog(merge::ResourceDeletePlan{}, w.context.translator);
        EXPECT_FALSE(child<QPushButton>(dialog, "purgeOk")->isEnabled());
        // Looked up directly because absence is the expected result here, and the child helper
        // would count it as a failure.
        EXPECT_EQ(dialog.findChild<QLabel*>("purgeKept"), nullptr);
        shoot(dialog, "delete-empty");
        QTest::mouseClick(child<QPushButton>(dialog, "purgeCancel"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST(ResourceDeleteDialog, WarnsOfKeptResourcesAndUnreadableElements)
{
    // The set is written with a style that can't be fully read. What that style uses is then
    // uncertain, so the dialog has to say that Sounds it might use are kept.
    UsageWorkspace w({.unreadableStyle = true});
    ResourceDeleteDialog dialog(w.plan({{SetElementKind::style, "USER01.STY", 2, std::nullopt},
                                        {SetElementKind::sound, "SOUND/USER01.PCG", 2, std::nullopt}}),
                                w.context.translator);
    EXPECT_EQ(child<QLabel>(dialog, "purgeNotes")->styleSheet(), "color: #e67e00;");
    EXPECT_EQ(child<QLabel>(dialog, "purgeUnreadable")->text(),
              "Kujdes: 1 elementë s'u lexuan plotësisht, ndaj Sounds që mund t'i përdorin nuk fshihen.");
    shoot(dialog, "delete-kept-unreadable");
}

TEST(SoundReplaceDialog, InEnglishThePlanItsProblemsAndTheDeleteConfirmationReadEnglish)
{
    UsageWorkspace w;
    // Comes before the configuration is built, since the choices are translated at that point.
    w.context.translator.setLanguage("en");
    {
        SoundReplaceDialog dialog(w.replaceConfig(), w.context.translator);
        QTest::keyClicks(child<QLineEdit>(dialog, "srSearch"), "spare");
        QTest::mouseClick(child<QPushButton>(dialog, "srTo_121.64.3"), Qt::LeftButton);
        EXPECT_EQ(child<QLabel>(dialog, "srCount")->text(),
                  "4 places: 121.64.2 USER: Lead → 121.64.3 USER: Spare (2 in styles, 2 in Keyboard Sets, 0 in Pads)");
        QLineEdit* msb = child<QLineEdit>(dialog, "srMSB");
        msb->selectAll();
        // Typed over the selected text, 128 is one above the highest allowed value, which puts a
        // problem message on show for the language scan below.
        QTest::keyClicks(msb, "128");
        dialog.show();
        const std::vector<std::string> albanian = bt::albanianTextsShown(dialog);
        EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
        shoot(dialog, "replace-english");
    }
    ResourceDeleteDialog dialog(w.plan({{SetElementKind::style, "USER01.STY", 0, std::nullopt}}), w.context.translator);
    dialog.show();
    const std::vector<std::string> albanian = bt::albanianTextsShown(dialog);
    EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
    shoot(dialog, "delete-with-resources-english");
}

TEST(SoundReplaceDialog, PreviewsThePlanAndRefusesValuesOutOfRange)
{
    UsageWorkspace w;
    SoundReplaceDialog dialog(w.replaceConfig(), w.context.translator);
    // Nine characters take in the space after the address, so 121.64.20 would not pass for
    // 121.64.2.
    EXPECT_EQ(child<QComboBox>(dialog, "srFrom")->currentText().left(9), "121.64.2 ");
    QPushButton* apply = child<QPushButton>(dialog, "srApply");
    // The source is preselected, but no target has been chosen yet, so there is nothing to apply.
    EXPECT_FALSE(apply->isEnabled());
    QTest::keyClicks(child<QLineEdit>(dialog, "srSearch"), "spare");
    QTest::mouseClick(child<QPushButton>(dialog, "srTo_121.64.3"), Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>(dialog, "srPC")->text(), "3");
    EXPECT_EQ(child<QLabel>(dialog, "srCount")->text(),
              "4 vende: 121.64.2 USER: Lead → 121.64.3 USER: Spare (2 në stile, 2 te Keyboard Sets, 0 te Pads)");
    EXPECT_TRUE(apply->isEnabled());
    shoot(dialog, "replace-plan");

    QCheckBox* styles = child<QCheckBox>(dialog, "srKind_style");
    // Of the 4 places, 2 are in styles; leaving styles out must replan at once to the 2 in
    // Keyboard Sets. The box is ticked again so the range check below starts from the full plan.
    styles->setChecked(false);
    EXPECT_EQ(dialog.state().plan()->places.size(), 2u);
    styles->setChecked(true);

    QLineEdit* msb = child<QLineEdit>(dialog, "srMSB");
    msb->selectAll();
    QTest::keyClicks(msb, "128");
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(child<QLabel>(dialog, "srProblems")->text(), "Tingulli duhet të ketë vlera 0–127");
    shoot(dialog, "replace-problem");
}

TEST(SoundReplaceDialog, IsReadOnlyOnPa5x)
{
    UsageWorkspace w;
    // Starts from the ordinary configuration and swaps the counts, the planner and the note;
    // choices and labels stay as they were.
    SoundReplaceDialogConfig config = w.replaceConfig();
    KstSoundPlaces uses;
    uses.places[bt::kUsageLead] = {
        {merge::SoundPlaceKind::style, "STYLE/User 01/000 Disco.stg", 0, "Disco", "Var1 · Drum"},
        {merge::SoundPlaceKind::pad, "PAD/User 01/Clap.pdc", 0, "Clap", "Pad"}};
    // Written by hand to agree with the two places listed above, one style and one pad.
    config.useCounts = {{bt::kUsageLead, 2}};
    config.planner = [uses](const auto& from, const auto& to, const auto& kinds) {
        return readOnlySoundPlan(uses, from, to, kinds);
    };
    config.readOnlyNote = w.context.translator(kPa5xReplaceNote);
    SoundReplaceDialog dialog(config, w.context.translator);
    QTest::mouseClick(child<QPushButton>(dialog, "srTo_121.64.3"), Qt::LeftButton);
    // The plan still lists both places, so Apply is off because of the read-only mode and not for
    // want of something to replace.
    EXPECT_EQ(dialog.state().plan()->places.size(), 2u);
    EXPECT_FALSE(child<QPushButton>(dialog, "srApply")->isEnabled());
    EXPECT_TRUE(child<QLabel>(dialog, "srReadOnly")->text().startsWith("Pa5X (KST)"));
    shoot(dialog, "replace-pa5x-read-only");
}

TEST(MergeScreenResourceButtons, DeleteOpensTheDialogAndAppliesWhatItConfirms)
{
    UsageWorkspace w;
    MergeScreen screen(MergePageKind::pa4x, w.workspace, w.context.context);
    screen.resize(1500, 900);
    screen.show();
    MergeScreenState& state = screen.state();
    QTest::mouseClick(child<QPushButton>(screen, "dstAll"), Qt::LeftButton);
    bool shown = false;
    // Queued before the click because the dialog is modal: the click on the delete button returns
    // only after the dialog closes, so the confirmation has to run from the dialog's own event
    // loop. A failed assertion in here leaves just the callback, and the flag then stays false for
    // the check after the click.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        shown = dialog->objectName() == "purgeDialog";
        QTest::mouseClick(dialog->findChild<QPushButton*>("purgeOk"), Qt::LeftButton);
    });
    QPushButton* button = child<QPushButton>(screen, "dstDelete");
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(state.status());
    // Searching backwards from position 0 makes this a starts-with test, so whatever follows the
    // counts in the status is left open.
    EXPECT_EQ(state.status()->rfind("U fshinë 3 elementë, 2 Sounds", 0), 0u) << *state.status();
    // The 3 elements and the 2 Sounds go as one step, so a single undo covers the whole delete.
    EXPECT_EQ(w.workspace->undoJournal()->undoStack().size(), 1u);
    EXPECT_TRUE(child<QPushButton>(screen, "dstReplaceSound")->isEnabled());
}

} // namespace
} // namespace brovane::merge_screens
