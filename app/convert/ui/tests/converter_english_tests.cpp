// The converter page in English: every text it shows, after opening a set with a bank cut short, is English.
#include "app/convert/ui/converter_page.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// The converter page in English at 1280 x 720 over a workspace of its own.
struct EnglishPage {
    EnglishPage() { context.translator.setLanguage("en"); }
    bt::PageContextFixture context;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false);
    ConverterPage page{workspace, context.context, nullptr, {}};
    bool shown = [this] {
        page.resize(1280, 720);
        page.show();
        return true;
    }();
};

TEST(ConverterInEnglish, EveryTextOfThePageAndTheDamagedSetsMessageIsEnglish)
{
    EnglishPage english;
    bt::PageContextFixture& context = english.context;
    ConverterPage& page = english.page;
    const fs::path set = context.folder / "Cut.SET";
    bt::writeMergeFixtureSet(set, 2, 2);
    const fs::path bank = set / "STYLE" / "USER02.STY";
    fs::resize_file(bank, fs::file_size(bank) / 2);
    bt::writePa5xTemplateSet(context.folder / "Template.KST");
    context.fileDialogs.answerNext(set.string());
    auto* open = page.findChild<QAbstractButton*>("convOpen");
    ASSERT_NE(open, nullptr);
    open->click();
    QApplication::processEvents();

    // A text without a letter that gives it away.
    auto* convert = page.findChild<QAbstractButton*>("convPa1000");
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->text(), "CONVERT");
    const std::vector<std::string> albanian = bt::albanianTextsShown(page);
    EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);

    ASSERT_EQ(context.interaction.told().size(), 1U);
    const shell::Message& told = context.interaction.told()[0];
    EXPECT_EQ(told.key, "unreadFiles");
    EXPECT_EQ(context.translator(told.title), "Some files did not read");
    EXPECT_FALSE(bt::looksAlbanian(QString::fromStdString(context.translator(told.text, told.params))));
    EXPECT_TRUE(bt::saveScreenshot(page, "converter", "english-bank-cut-short"));
}

// A folder refused as a set: the page's error line and the message it tells read in English.
TEST(ConverterInEnglish, AFolderRefusedAsASetIsRefusedInEnglish)
{
    EnglishPage english;
    bt::PageContextFixture& context = english.context;
    ConverterPage& page = english.page;
    const fs::path folder = context.folder / "Notes";
    fs::create_directories(folder);
    context.fileDialogs.answerNext(folder.string());
    auto* open = page.findChild<QAbstractButton*>("convOpen");
    ASSERT_NE(open, nullptr);
    open->click();
    QApplication::processEvents();

    auto* line = page.findChild<QLabel*>("convMessage");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith("Error: ")) << line->text().toStdString();
    const std::vector<std::string> albanian = bt::albanianTextsShown(page);
    EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
    ASSERT_EQ(context.interaction.told().size(), 1U);
    const shell::Message& told = context.interaction.told()[0];
    EXPECT_FALSE(bt::looksAlbanian(QString::fromStdString(context.translator(told.text, told.params))))
        << context.translator(told.text, told.params);
    EXPECT_TRUE(bt::saveScreenshot(page, "converter", "english-no-set"));
}

// The folder table of a Pa5X set whose template set has no bank for its pads and keyboard sets: the lines that say
// so and the rows that take no bank are English too.
TEST(ConverterInEnglish, TheFolderTableSaysInEnglishWhatTheTemplateLeavesOut)
{
    EnglishPage english;
    bt::PageContextFixture& context = english.context;
    ConverterPage& page = english.page;
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Ballad")};
    spec.pads = {"Brass Hits"};
    spec.keyboardSets = {"Piano"};
    bt::writeKstFolder(context.folder / "Live.KST", spec);
    bt::writeMergeFixtureSet(context.folder / "Template.SET", 1, 2); // styles only
    auto* toPa4x = page.findChild<QAbstractButton*>("convToPa4x");
    ASSERT_NE(toPa4x, nullptr);
    toPa4x->click();
    context.fileDialogs.answerNext((context.folder / "Live.KST").string());
    page.findChild<QAbstractButton*>("convOpen")->click();
    QApplication::processEvents();
    ASSERT_EQ(page.state().templateHoldsBankOfKind("PAD"), false);

    QStringList shown;
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (label->isVisibleTo(&page))
            shown << label->text();
    EXPECT_TRUE(shown.contains("Pads will not be converted: the template SET has no readable PAD bank (format 0501) to "
                               "use as the structure."))
        << shown.join("\n").toStdString();
    EXPECT_EQ(shown.count("no bank in the template SET"), 2) << shown.join("\n").toStdString();
    const std::vector<std::string> albanian = bt::albanianTextsShown(page);
    EXPECT_TRUE(albanian.empty()) << ::testing::PrintToString(albanian);
    EXPECT_TRUE(bt::saveScreenshot(page, "converter", "english-template-without-pad-bank"));
}

} // namespace
} // namespace brovane::convert
