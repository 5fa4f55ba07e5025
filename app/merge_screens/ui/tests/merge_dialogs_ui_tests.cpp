// The Merge screens' dialogs driven on their own through their controls' objectNames, with a screenshot of each state,
// and the Merge Pa4X page's encrypt and decrypt buttons answered from a script.
#include "app/formats/set_document.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"
#include "app/merge_screens/ui/conversion_notes_dialog.h"
#include "app/merge_screens/ui/copy_preview_dialog.h"
#include "app/merge_screens/ui/merge_dialog_widgets.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/merge_screens/ui/name_prompt_dialog.h"
#include "app/merge_screens/ui/resource_dialogs_qt.h"
#include "app/merge_screens/ui/row_dialogs_qt.h"
#include "app/merge_screens/ui/style_rename_dialog.h"
#include "app/shell/translate.h"
#include "app/shell/ui/qt_interaction.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

void click(QWidget& parent, const QString& name)
{
    auto* button = child<QAbstractButton>(parent, name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void pick(QWidget& parent, const QString& comboName, int index)
{
    auto* combo = child<QComboBox>(parent, comboName);
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

QString labelText(QWidget& parent, const QString& name)
{
    auto* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

// SET A: USER01.STY with 47 styles; SET B: two banks of 3 styles of other content.
struct PreviewFixture {
    PreviewFixture()
    {
        bt::writeMergeFixtureSet(page.folder / "A.SET", 1, 47);
        bt::writeMergeFixtureSet(page.folder / "B.SET", 2, 3, 700);
        workspace.openSetA(formats::readSetDocument(page.folder / "A.SET"));
        workspace.openSetB(formats::readSetDocument(page.folder / "B.SET"));
    }
    bt::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
};

TEST(CopyPreviewDialogUi, ChoicesSimulationAndApply)
{
    PreviewFixture f;
    const merge::StyleCopyRequest request{"USER01.STY", {0, 1, 2}, "USER01.STY", 0, std::nullopt, true};
    CopyPreviewDialog dialog(f.workspace, {request}, f.page.context);
    EXPECT_EQ(dialog.windowTitle(), "Parashikimi i kopjimit");
    EXPECT_EQ(child<QAbstractButton>(dialog, "mergeOk")->text(), "Zbato (3)");
    EXPECT_EQ(labelText(dialog, "count_overwrites"), "⟳ 3 mbishkruhen");
    EXPECT_EQ(dialog.findChild<QLabel*>("count_skipped"), nullptr);
    EXPECT_EQ(child<QToolButton>(dialog, "section_overwrites")->text(), "Do të mbishkruhen: zgjidh për secilin (3)");
    EXPECT_TRUE(bt::saveScreenshot(dialog, "copy-preview", "overwrites"));

    // "Në slot të lirë" for the second, "Mos e kopjo" for the third.
    pick(dialog, "choice_USER01.STY_1", 1);
    pick(dialog, "choice_USER01.STY_2", 2);
    EXPECT_EQ(child<QAbstractButton>(dialog, "mergeOk")->text(), "Zbato (2)");
    EXPECT_EQ(labelText(dialog, "count_copies"), "+ 1 kopjohen");
    EXPECT_EQ(labelText(dialog, "count_skipped"), "– 1 të anashkaluara nga ti");
    ASSERT_NE(dialog.findChild<QAbstractButton*>("revert_USER01.STY_2"), nullptr);
    EXPECT_TRUE(bt::saveScreenshot(dialog, "copy-preview", "choices"));

    // "Ktheje" brings the third back; "Simulo" builds the result in a private folder and tells what it found.
    click(dialog, "revert_USER01.STY_2");
    EXPECT_EQ(child<QAbstractButton>(dialog, "mergeOk")->text(), "Zbato (3)");
    click(dialog, "mergeSimulate");
    EXPECT_EQ(f.page.tasks.started(), 1);
    const QString simulated = labelText(dialog, "simulationText");
    EXPECT_TRUE(simulated.startsWith("Simulimi: SET-i rezultat u ndërtua")) << simulated.toStdString();
    EXPECT_TRUE(simulated.contains("Stile gjithsej: 48")) << simulated.toStdString();
    EXPECT_TRUE(bt::saveScreenshot(dialog, "copy-preview", "simulated"));

    click(dialog, "mergeOk");
    ASSERT_TRUE(dialog.result());
    ASSERT_EQ(dialog.result()->size(), 1u);
    EXPECT_EQ(dialog.result()->front().slotMap, (std::map<int, int>{{0, 0}, {1, 47}, {2, 2}}));
    EXPECT_EQ(f.workspace.setA().document->styleCount(), 47); // the dialog changed no set
}

TEST(CopyPreviewDialogUi, TooFewFreeSlotsDisableSimuloAndZbato)
{
    PreviewFixture f;
    const merge::StyleCopyRequest request{"USER01.STY", {0, 1, 2}, "USER01.STY", 0, std::nullopt, true};
    CopyPreviewDialog dialog(f.workspace, {request}, f.page.context);
    for (int slot = 0; slot < 3; ++slot)
        pick(dialog, "choice_USER01.STY_" + QString::number(slot), 1);
    EXPECT_FALSE(child<QAbstractButton>(dialog, "mergeOk")->isEnabled());
    EXPECT_FALSE(child<QAbstractButton>(dialog, "mergeSimulate")->isEnabled());
    EXPECT_EQ(labelText(dialog, "count_errors"), "✖ 1 gabime");
    EXPECT_TRUE(child<QToolButton>(dialog, "section_errors")->isChecked());
    EXPECT_TRUE(bt::saveScreenshot(dialog, "copy-preview", "too-few-free-slots"));
}

// Every text the dialog shows with its sections opened that still reads Albanian.
std::vector<std::string> albanianTexts(QWidget& dialog)
{
    for (QToolButton* section : dialog.findChildren<QToolButton*>())
        if (section->objectName().startsWith("section_") && !section->isChecked())
            section->click();
    return bt::albanianTextsShown(dialog);
}

// The program-wide language follows the page's as the app keeps it: the merge library composes the plan's notes in it.
struct EnglishForTheTest {
    EnglishForTheTest(shell::Translator& translator)
    {
        translator.setLanguage("en");
        shell::setCurrentLanguage("en");
    }
    ~EnglishForTheTest() { shell::setCurrentLanguage("sq"); }
};

TEST(CopyPreviewDialogUi, InEnglishTheNotesWarningsAndCountsAreEnglish)
{
    bt::PageContextFixture page;
    const EnglishForTheTest english(page.translator);
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    bt::writeCopyPair(page.folder / "A.SET", page.folder / "B.SET");
    const auto ticketA = workspace.openSetA(formats::readSetDocument(page.folder / "A.SET"));
    workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
    const auto ticketB = workspace.openSetB(formats::readSetDocument(page.folder / "B.SET"));
    workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
    // The first style onto SET A's own style: an overwrite, a warning, USER resources and the notes of their copy.
    const merge::StyleCopyRequest request{"USER01.STY", {0, 1, 2}, "USER01.STY", 0, std::nullopt, true};
    CopyPreviewDialog dialog(workspace, {request}, page.context);
    pick(dialog, "choice_USER01.STY_0", 1); // to a free slot: the note of styles that change slot
    ASSERT_NE(dialog.findChild<QToolButton*>("section_notes"), nullptr);
    ASSERT_NE(dialog.findChild<QToolButton*>("section_resources"), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Copy preview");
    const std::vector<std::string> albanian = albanianTexts(dialog);
    EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
    EXPECT_TRUE(bt::saveScreenshot(dialog, "copy-preview", "english-notes"));
}

TEST(MergeDialogWidgets, NamePassphraseExportAndReport)
{
    bt::PageContextFixture page;
    {
        SetNameDialog dialog("My_Set_Brovane", page.translator);
        auto* field = child<QLineEdit>(dialog, "setName");
        EXPECT_EQ(field->text(), "My_Set_Brovane");
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-dialogs", "set-name"));
        field->setText("  Gati  ");
        click(dialog, "save");
        EXPECT_EQ(dialog.result(), "Gati");
    }
    {
        PassphraseDialog dialog("Fjalëkalimi i skedarit të enkriptuar", true, page.translator);
        auto* first = child<QLineEdit>(dialog, "passphrase");
        auto* again = child<QLineEdit>(dialog, "passphraseAgain");
        EXPECT_EQ(first->echoMode(), QLineEdit::Password);
        EXPECT_EQ(again->echoMode(), QLineEdit::Password);
        QTest::keyClicks(first, "abc123");
        QTest::keyClicks(again, "abc12");
        EXPECT_FALSE(child<QAbstractButton>(dialog, "ok")->isEnabled());
        dialog.show();
        EXPECT_TRUE(child<QLabel>(dialog, "passphraseMismatch")->isVisible());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-dialogs", "passphrase-mismatch"));
        QTest::keyClicks(again, "3");
        click(dialog, "ok");
        EXPECT_TRUE(first->text().isEmpty());
        EXPECT_TRUE(again->text().isEmpty());
        EXPECT_EQ(dialog.takeResult(), "abc123");
        EXPECT_EQ(dialog.takeResult(), std::nullopt);
    }
    {
        bt::StyleFixture fixture = bt::denseStyleFixture();
        fixture.elements.erase(8); // an element without chord variations
        const formats::SetStyle style = formats::decodeSetStyle(fixture.item());
        ExportMidiDialog dialog("Pop Ballad", style, page.translator);
        EXPECT_EQ(dialog.windowTitle(), "Eksporto MIDI: Pop Ballad");
        auto* elements = child<QComboBox>(dialog, "exportElement");
        EXPECT_EQ(elements->itemText(0), "Elementi 1  (Var 1)");
        EXPECT_EQ(elements->itemText(4), "Elementi 5");
        child<QComboBox>(dialog, "exportVariation")->setCurrentIndex(1);
        elements->setCurrentIndex(4);
        EXPECT_EQ(dialog.choice(), (ExportMidiChoice{4, 0}));
        dialog.show();
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-dialogs", "export-midi"));
        elements->setCurrentIndex(8);
        EXPECT_FALSE(child<QAbstractButton>(dialog, "export")->isEnabled());
        EXPECT_TRUE(child<QLabel>(dialog, "exportEmpty")->isVisible());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-dialogs", "export-midi-empty-element"));
    }
    {
        TextReportDialog dialog("Raporti", "Brovane — raporti i operacionit\nSET A: A.SET\n", page.translator);
        auto* area = child<QPlainTextEdit>(dialog, "reportText");
        EXPECT_EQ(area->size(), QSize(900, 560));
        EXPECT_EQ(area->font().family(), "Consolas");
        EXPECT_TRUE(area->isReadOnly());
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-dialogs", "text-report"));
    }
}

// Each dialog of the Merge pages in English, in the state that shows its error where it has one.
TEST(MergeDialogWidgets, InEnglishEveryDialogReadsEnglish)
{
    bt::PageContextFixture page;
    const EnglishForTheTest english(page.translator);
    const auto check = [](QDialog& dialog, const std::string& state) {
        dialog.show();
        const std::vector<std::string> albanian = bt::albanianTextsShown(dialog);
        EXPECT_TRUE(albanian.empty()) << state << ": " << ::testing::PrintToString(albanian);
        EXPECT_TRUE(bt::saveScreenshot(dialog, "merge-dialogs", "english-" + state));
    };
    {
        SetNameDialog dialog("My_Set_Brovane", page.translator);
        check(dialog, "set-name");
    }
    {
        PassphraseDialog dialog("Fjalëkalimi i skedarit të enkriptuar", true, page.translator);
        QTest::keyClicks(child<QLineEdit>(dialog, "passphrase"), "abc");
        QTest::keyClicks(child<QLineEdit>(dialog, "passphraseAgain"), "abd");
        check(dialog, "passphrase-mismatch");
    }
    {
        bt::StyleFixture fixture = bt::denseStyleFixture();
        fixture.elements.erase(8);
        const formats::SetStyle style = formats::decodeSetStyle(fixture.item());
        ExportMidiDialog dialog("Pop Ballad", style, page.translator);
        child<QComboBox>(dialog, "exportElement")->setCurrentIndex(8);
        check(dialog, "export-midi-empty-element");
    }
    {
        NamePromptDialog dialog("Riemërto tingullin", "Grand Piano", page.translator);
        check(dialog, "name-prompt");
    }
    {
        StyleRenameDialog dialog("Pop", page.translator);
        child<QLineEdit>(dialog, "styleName")->setText(QString::fromUtf8("Pop\u20AC"));
        check(dialog, "style-rename-refused");
    }
    {
        MoveDialogWidget dialog({{"USER01.STY", "USER02.STY"}, "USER01.STY", 0, true, true, 48}, page.translator);
        dialog.show();
        auto* slot = child<QLineEdit>(dialog, "moveSlot");
        slot->setText("99");
        click(dialog, "moveOk");
        check(dialog, "move-slot-out-of-range");
    }
    {
        ConversionNotesDialog dialog({"USER01.STY/1: converted Pa1000 → Pa4X."}, page.translator);
        check(dialog, "conversion-notes");
    }
    {
        ResourceDeleteDialog dialog(merge::ResourceDeletePlan{}, page.translator);
        check(dialog, "resource-delete");
    }
}

TEST(SaveQuestionsUi, TheThreeQuestionsOfTheSaveFlow)
{
    bt::PageContextFixture page;
    const std::vector<std::pair<shell::Question, std::string>> questions = {
        {timeSliceSaveBlockQuestion(), "time-slice-block"},
        {sampleCapacityWarningQuestion(1700LL * 1048576, "Pa4X / Pa4X Oriental / Musikant (OS 3.x)", 1536LL * 1048576),
         "sample-capacity"},
        {untestedEditsWarningQuestion(), "untested-edits"},
    };
    for (const auto& [question, state] : questions) {
        const auto dialog = shell::buildQuestionDialog(question, page.translator);
        for (const shell::Choice& choice : question.choices)
            EXPECT_NE(dialog->findChild<QAbstractButton*>(QString::fromStdString(choice.key)), nullptr) << choice.key;
        EXPECT_TRUE(bt::saveScreenshot(*dialog, "save-questions", state));
    }
}

TEST(MergeScreenContainers, EncryptAndDecryptThroughThePageButtons)
{
    bt::PageContextFixture page;
    auto workspace = std::make_shared<merge::MergeWorkspace>(page.folder / "sesioni.json", false);
    MergeScreen screen(MergePageKind::pa4x, workspace, page.context);
    test::ScriptedMergeDialogs dialogs;
    screen.setMergeDialogs(dialogs);
    screen.resize(1500, 900);
    screen.show();
    bt::writeMergeFixtureSet(page.folder / "Mine.SET", 1, 2);
    page.fileDialogs.answerNext((page.folder / "Mine.SET").string());
    click(screen, "dstOpen");

    const fs::path container = page.folder / "Mine.vexkrypt";
    page.fileDialogs.answerNext(container.string());
    dialogs.passphrases.push_back("sekret-77");
    click(screen, "dstEncrypt");
    ASSERT_TRUE(fs::exists(container));
    EXPECT_TRUE(labelText(screen, "studioMessage").startsWith("Seti u enkriptua te "));

    fs::create_directories(page.folder / "In");
    page.fileDialogs.answerNext(container.string());
    page.fileDialogs.answerNext((page.folder / "In").string());
    dialogs.passphrases.push_back("e gabuar");
    click(screen, "dstDecrypt");
    EXPECT_TRUE(labelText(screen, "studioMessage").startsWith("Gabim: "));
    EXPECT_TRUE(fs::is_empty(page.folder / "In"));
    EXPECT_TRUE(bt::saveScreenshot(screen, "merge", "pa4x-decrypt-wrong-passphrase"));

    page.fileDialogs.answerNext(container.string());
    page.fileDialogs.answerNext((page.folder / "In").string());
    dialogs.passphrases.push_back("sekret-77");
    click(screen, "dstDecrypt");
    EXPECT_TRUE(labelText(screen, "studioMessage").endsWith("Hape me \"Open Set\"."));
    EXPECT_FALSE(labelText(screen, "studioMessage").contains("sekret"));
    EXPECT_TRUE(bt::saveScreenshot(screen, "merge", "pa4x-decrypted"));
    page.fileDialogs.answerNext((page.folder / "In" / "Mine.SET").string());
    click(screen, "srcOpen");
    ASSERT_TRUE(workspace->setB().document);
    EXPECT_EQ(workspace->setB().document->styleCount(), 2);
}

} // namespace
} // namespace brovane::merge_screens
