#include "app/convert/converter_screen_state.h"

#include "testing/merge_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <tuple>

#include <fstream>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
namespace k = converter_keys;

class NoReports : public ConverterDialogs {
  public:
    void showSetConversionReport(const std::string& title, const SetConversionReport& report) override
    {
        ++shown;
        titles.push_back(title);
        setReports.push_back(report);
        if (reportFails)
            throw std::runtime_error("raporti nuk u hap");
    }
    void showStyleConversionResult(const std::string&, const StyleConversionReport&, const std::string&) override
    {
        ++shown;
    }
    bool saveConvertedSetDialog(ConverterScreenState& state) override
    {
        ++saveDialogs;
        if (!saveAnswer)
            return false;
        state.setNewSetName(saveAnswer->first);
        context->fileDialogs.answerNext(saveAnswer->second.string());
        state.chooseSaveFolder();
        return true;
    }
    int shown = 0;
    bool reportFails = false;
    std::vector<std::string> titles; // of the set reports
    std::vector<SetConversionReport> setReports;
    int saveDialogs = 0;
    bt::PageContextFixture* context = nullptr;
    std::optional<std::pair<std::string, fs::path>> saveAnswer; // the typed name and the chosen folder
};

struct Page {
    explicit Page(ConverterReaders readers = {})
        : workspace(context.folder / "sesioni.json", false), reports(std::make_shared<NoReports>()),
          state(std::make_shared<ConverterScreenState>(workspace, context.context, reports, std::move(readers)))
    {
        std::static_pointer_cast<NoReports>(reports)->context = &context;
    }
    fs::path file(const std::string& relative, const std::string& text = "x")
    {
        const fs::path path = context.folder / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
    std::string messageText() const
    {
        const auto& m = state->message();
        return m ? shell::fillPlaceholders(m->text, m->params) : std::string();
    }
    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::shared_ptr<ConverterDialogs> reports;
    std::shared_ptr<ConverterScreenState> state;
};

TEST(ConverterScreenState, OpeningAPa4xSetFillsThePageAndPicksTheBestTemplateBesideIt)
{
    Page page;
    bt::writeMergeFixtureSet(page.context.folder / "Sets" / "Live.SET", 2, 3);
    page.file("Sets/Plain.KST/STYLE/User 01/000 A.stg");
    page.file("Sets/Full.KST/STYLE/000 A.stg");
    page.file("Sets/Full.KST/PAD/p.pdc");
    page.file("Sets/Full.KST/KEYBOARDSET/k.ksc");

    EXPECT_FALSE(page.state->enabled(k::start));
    page.context.fileDialogs.answerNext((page.context.folder / "Sets").string()); // the folder above the set
    page.state->open();
    EXPECT_EQ(page.context.fileDialogs.requests().back().title, "Hap setin Korg PA4X (.SET)");
    EXPECT_FALSE(page.state->busy());
    ASSERT_TRUE(page.state->pa4xSource());
    EXPECT_EQ(page.state->sourceName(), "Live.SET");
    EXPECT_EQ(page.state->newSetName(), "Live_Brovane");
    EXPECT_EQ(page.messageText(), "U hap Live.SET: 6 stile.");
    EXPECT_EQ(page.state->templatePath(), page.context.folder / "Sets" / "Full.KST"); // 3 beats 1
    EXPECT_EQ(page.state->singleFolderChoices(), (std::vector<std::string>{"USER01", "USER02"}));
    EXPECT_TRUE(page.state->enabled(k::start));
    EXPECT_FALSE(page.state->enabled(k::save));
    EXPECT_FALSE(page.state->enabled(k::folderRun));
    page.state->chooseSingleFolder("USER02");
    EXPECT_TRUE(page.state->enabled(k::folderRun));
}

TEST(ConverterScreenState, WrongKindsHintsAndFailuresLeaveThePreviousSource)
{
    Page page;
    bt::writeMergeFixtureSet(page.context.folder / "Live.SET", 1, 2);
    page.file("Empty.SET/readme.txt");
    fs::remove(page.context.folder / "Empty.SET" / "readme.txt");
    page.file("Other.KST/STYLE/000 A.stg");

    page.context.fileDialogs.answerNext((page.context.folder / "Live.SET").string());
    page.state->open();
    ASSERT_EQ(page.state->sourceName(), "Live.SET");

    page.context.fileDialogs.answerNext((page.context.folder / "Other.KST").string());
    page.state->open();
    EXPECT_EQ(page.messageText(), "Ky është set Korg PA5X. Zgjidh lart drejtimin \"Korg PA5X to Korg PA4X\".");
    EXPECT_EQ(page.state->sourceName(), "Live.SET");

    page.context.fileDialogs.answerNext((page.context.folder / "Empty.SET").string());
    page.state->open();
    const std::string noSet = "Gabim: Kjo dosje s'është set Korg PA4X: s'ka asnjë bankë stilesh (.STY) as skedar "
                              "tjetër të tastierës. Zgjidh dosjen .SET të setit.";
    EXPECT_EQ(page.messageText(), noSet);
    ASSERT_FALSE(page.context.interaction.told().empty());
    EXPECT_EQ(page.context.interaction.told().back().key, "notASet");
    EXPECT_EQ(page.state->sourceName(), "Live.SET");
    EXPECT_FALSE(page.state->busy());

    page.context.fileDialogs.answerNext(std::nullopt); // a cancelled picker changes nothing
    page.state->open();
    EXPECT_EQ(page.messageText(), noSet);
}

TEST(ConverterScreenState, APa5xSetOpensWithItsFolderRowsThenTheAccountingReplacesThem)
{
    int analysed = 0;
    ConverterReaders readers;
    readers.analyseUsage = [&](const formats::KstDocument& kst) {
        ++analysed;
        KstResourceUsage usage;
        usage.rows = kstUsageRowsOf(kst);
        usage.rows.front().sounds.insert("121/64/0");
        return usage;
    };
    Page page(readers);
    page.state->switchDirection(false);
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Jazz"), bt::typicalKstStyle("Waltz", 1)};
    spec.pads = {"Hit"};
    spec.soundBanks = false;
    bt::writeKstFolder(page.context.folder / "Two" / "A.KST", spec);
    bt::writeKstFolder(page.context.folder / "Two" / "B.KST", spec);

    page.context.fileDialogs.answerNext((page.context.folder / "Two").string());
    page.context.interaction.answerNext("1"); // which of the two sets
    page.state->open();
    EXPECT_EQ(page.context.interaction.askedKeys(), (std::vector<std::string>{"convWhichSet"}));
    EXPECT_EQ(page.context.interaction.asked().front().choices.at(1).text, "B.KST");
    ASSERT_TRUE(page.state->kstSource());
    EXPECT_EQ(page.state->sourceName(), "B.KST");
    EXPECT_EQ(page.state->newSetName(), "B_Brovane");
    ASSERT_EQ(page.state->rows().size(), 2u);
    EXPECT_EQ(folderKey(page.state->rows()[0]), "STYLE/User 01");
    EXPECT_EQ(page.state->rows()[0].count, 2);
    EXPECT_EQ(folderKey(page.state->rows()[1]), "PAD/User 01");
    EXPECT_EQ(page.state->folderChoices(), (std::map<std::string, int>{{"STYLE/User 01", 1}, {"PAD/User 01", -1}}));
    EXPECT_EQ(analysed, 1);
    ASSERT_TRUE(page.state->stats());
    EXPECT_EQ(page.state->rows()[0].sounds, (std::set<std::string>{"121/64/0"}));
    EXPECT_FALSE(page.state->statsComputing());
    EXPECT_EQ(page.state->singleFolderChoices(), (std::vector<std::string>{"User 01"}));
}

TEST(ConverterScreenState, ADirectionChangeEmptiesThePageUnlessItIsTheSameDirection)
{
    Page page;
    bt::writeMergeFixtureSet(page.context.folder / "Live.SET", 1, 2);
    page.context.fileDialogs.answerNext((page.context.folder / "Live.SET").string());
    page.state->open();
    page.state->chooseSingleFolder("USER01");
    int changes = 0;
    auto subscription = page.state->subscribe([&] { ++changes; });

    page.state->switchDirection(true);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(page.state->sourceName().has_value());

    page.state->switchDirection(false);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(page.state->toPa5x());
    EXPECT_FALSE(page.state->sourceName());
    EXPECT_FALSE(page.state->pa4xSource());
    EXPECT_EQ(page.state->newSetName(), "");
    EXPECT_FALSE(page.state->message());
    // a chosen single folder stays until it is cleared, though it is no choice now
    EXPECT_EQ(page.state->singleFolder(), "USER01");
    EXPECT_FALSE(page.state->enabled(k::folderRun));
    EXPECT_TRUE(page.state->enabled(k::folderClear));
    EXPECT_TRUE(page.state->enabled(k::toPa5x));
    EXPECT_FALSE(page.state->enabled(k::toPa4x));
}

TEST(ConverterScreenState, TemplatesMustHoldStylesOfTheTargetModel)
{
    Page page;
    page.file("NoStyles.KST/PAD/p.pdc");
    page.file("Good/T.KST/STYLE/000 A.stg");

    page.context.fileDialogs.answerNext((page.context.folder / "NoStyles.KST").string());
    page.state->chooseTemplate();
    EXPECT_EQ(page.messageText(), "Kjo dosje s'ka stile Pa5X (.stg). Zgjidh një set Korg PA5X.");
    EXPECT_FALSE(page.state->templatePath());

    page.context.fileDialogs.answerNext((page.context.folder / "Good").string()); // the one set inside
    page.state->chooseTemplate();
    EXPECT_FALSE(page.state->message());
    EXPECT_EQ(page.state->templatePath(), page.context.folder / "Good" / "T.KST");
    EXPECT_EQ(page.context.settings.getText("convertTemplatePa5"), (page.context.folder / "Good" / "T.KST").string());

    fs::remove_all(page.context.folder / "Good");
    EXPECT_FALSE(page.state->templatePath());
}

TEST(ConverterScreenState, SaveTargetsNeverTakeAnExistingFolderOrOneAnEarlierSetTook)
{
    struct Case {
        std::string typed;
        std::size_t results;
        std::vector<std::string> existing;
        std::vector<std::string> targets; // empty: the name is not usable
    };
    const std::vector<Case> cases{
        {"Live", 2, {"Live_1.SET"}, {"Live_1_2.SET", "Live_2.SET"}},
        {"Live", 1, {"Live.SET", "Live_2.SET"}, {"Live_3.SET"}},
        {"Live.set", 1, {}, {"Live.SET"}},
        {"...", 1, {}, {}},
        {"Live", 3, {}, {"Live_1.SET", "Live_2.SET", "Live_3.SET"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.state->switchDirection(false); // to Pa4X: ".SET"
        const fs::path destination = page.context.folder / "Out";
        for (const std::string& name : c.existing)
            fs::create_directories(destination / name);
        page.state->setNewSetName(c.typed);
        const std::optional<std::string> name = page.state->newSetFolderName();
        EXPECT_EQ(name.has_value(), !c.targets.empty()) << c.typed;
        if (!name)
            continue;
        std::vector<fs::path> want;
        for (const std::string& target : c.targets)
            want.push_back(destination / target);
        EXPECT_EQ(saveTargetsFor(destination, *name, c.results), want) << c.typed << " " << c.results;
    }
}

TEST(ConverterScreenState, BusyDisablesEveryAction)
{
    Page page;
    bt::writeMergeFixtureSet(page.context.folder / "Live.SET", 1, 1);
    std::vector<bool> startEnabledDuringRead;
    ConverterReaders readers;
    Page* self = nullptr;
    readers.readSet = [&](const fs::path& path) {
        for (std::string_view key : {k::open, k::start, k::chooseTemplate, k::toPa4x, k::pa1000, k::keepNames})
            startEnabledDuringRead.push_back(self->state->enabled(key));
        return formats::readSetDocument(path);
    };
    Page busy(readers);
    self = &busy;
    busy.context.fileDialogs.answerNext((page.context.folder / "Live.SET").string());
    busy.state->open();
    EXPECT_EQ(startEnabledDuringRead, std::vector<bool>(6, false));
    EXPECT_TRUE(busy.state->enabled(k::open));
}

} // namespace
} // namespace brovane::convert

namespace brovane::convert {
namespace {

// A Pa5X set of style folders with the given numbers of styles, and pads (one in "Hits" unless given), read without
// disk.
ConverterReaders tableReaders(std::vector<std::pair<std::string, int>> styleFolders, bool withStats,
                              std::vector<std::string> padFolders = {"Hits"})
{
    ConverterReaders readers;
    readers.readKst = [styleFolders, padFolders](const fs::path& path) {
        formats::KstDocument kst;
        kst.path = path;
        for (const auto& [folder, count] : styleFolders)
            for (int i = 0; i < count; ++i) {
                formats::KstStyle style;
                style.name = folder + std::to_string(i);
                style.fileName = "STYLE/" + folder + "/" + std::to_string(i) + " s.stg";
                kst.styles.push_back(style);
            }
        for (const std::string& folder : padFolders)
            kst.padFiles.push_back({"Hit", "PAD/" + folder + "/Hit.pdc", std::nullopt});
        return kst;
    };
    readers.analyseUsage = [withStats](const formats::KstDocument& kst) {
        if (!withStats)
            throw std::runtime_error("PCM/RAM01.PCM: s'lexohet");
        KstResourceUsage usage;
        usage.rows = kstUsageRowsOf(kst);
        return usage;
    };
    return readers;
}

std::map<std::string, int> choicesOf(const ConverterScreenState& state)
{
    std::map<std::string, int> out;
    for (const KstUsageRow& row : state.rows())
        out[folderKey(row)] = state.setOfFolder(row.kind, row.folder);
    return out;
}

void openKst(Page& page)
{
    page.state->switchDirection(false);
    fs::create_directories(page.context.folder / "Big.KST");
    page.context.fileDialogs.answerNext((page.context.folder / "Big.KST").string());
    page.state->open();
}

TEST(ConverterFolderTable, SplitsByCountAndAutomaticallyAndEveryChangeDropsTheNote)
{
    // 12 style banks of one folder each: four folders of 13 banks fit in no more than three sets
    Page page(tableReaders({{"A", 13 * 48}, {"B", 13 * 48}, {"C", 13 * 48}, {"D", 13 * 48}}, true));
    openKst(page);
    ASSERT_TRUE(page.state->stats());
    EXPECT_FALSE(page.state->noStyleFolderChosen());

    page.state->autoSplit();
    EXPECT_EQ(page.state->outputSetCount(), 3);
    EXPECT_EQ(
        choicesOf(*page.state),
        (std::map<std::string, int>{{"STYLE/A", 1}, {"STYLE/B", 2}, {"STYLE/C", 3}, {"STYLE/D", 0}, {"PAD/Hits", -1}}));
    ASSERT_TRUE(page.state->splitNote());
    EXPECT_EQ(shell::fillPlaceholders(page.state->splitNote()->text, page.state->splitNote()->params),
              "1 dosje nuk nxunë as në 3 sete dhe u hoqën: D");
    EXPECT_EQ(page.state->rowsOfSet(2).size(), 2u); // B and the pads that go everywhere

    page.state->chooseFolderSet("PAD/Hits", 3);
    EXPECT_FALSE(page.state->splitNote());
    // by position: the middles of A, B and C fall at 6.5, 19.5 and 32.5 of 39 banks; the pads' set 3 is gone
    page.state->setOutputSetCount(2);
    EXPECT_EQ(
        choicesOf(*page.state),
        (std::map<std::string, int>{{"STYLE/A", 1}, {"STYLE/B", 2}, {"STYLE/C", 2}, {"STYLE/D", 0}, {"PAD/Hits", -1}}));

    page.state->clearAllFolders();
    EXPECT_TRUE(page.state->noStyleFolderChosen());
    EXPECT_FALSE(page.state->enabled(k::start));
    page.state->tickFolder("STYLE/D", true);
    EXPECT_EQ(page.state->setOfFolder("STYLE", "D"), 1);
    page.state->selectAllFolders();
    EXPECT_EQ(page.state->setOfFolder("PAD", "Hits"), -1);
    page.state->chooseFolderSet("STYLE/A", -1); // styles never go to every set
    EXPECT_EQ(page.state->setOfFolder("STYLE", "A"), 1);
}

TEST(ConverterFolderTable, FailedStatisticsLeaveANoteAndNoAutomaticSplit)
{
    Page page(tableReaders({{"A", 2}}, false));
    openKst(page);
    EXPECT_FALSE(page.state->stats());
    EXPECT_FALSE(page.state->statsComputing());
    ASSERT_TRUE(page.state->splitNote());
    EXPECT_EQ(shell::fillPlaceholders(page.state->splitNote()->text, page.state->splitNote()->params),
              "Sounds dhe samples s'u llogaritën: PCM/RAM01.PCM: s'lexohet");
    page.state->autoSplit(); // nothing to split on
    EXPECT_EQ(page.state->outputSetCount(), 1);
    // with one output set a row still chosen for set 2 belongs to the one set
    page.state->setOutputSetCount(2);
    page.state->chooseFolderSet("STYLE/A", 2);
    page.state->setOutputSetCount(1);
    EXPECT_EQ(page.state->rowsOfSet(1).size(), 2u);
}

} // namespace
} // namespace brovane::convert

#include "app/convert/folder_table_card.h"

namespace brovane::convert {
namespace {

std::string shown(const CardText& text, const std::string& language = "sq")
{
    return shownCardText(text, [&](std::string_view source, const shell::TextParams& params) {
        return shell::translateTo(language, source, params);
    });
}

TEST(ConverterFolderTable, TheCardShowsWhereEachFolderGoesAndWhatDoesNotFit)
{
    std::vector<std::pair<std::string, int>> folders{{"Ballads", 49}};
    for (char c = 'b'; c < 'b' + 13; ++c)
        folders.push_back({std::string("Folder ") + c, 10});
    Page page(tableReaders(folders, false));
    openKst(page);
    const FolderTableCard card = folderTableCard(*page.state);

    EXPECT_EQ(shown(card.intro), "KST ka 14 dosje stilesh me 179 stile; për të gjitha duhen 15 banka stilesh. Pa4X "
                                 "mban 13 banka me nga 48 stile, 10 banka Pads, 12 banka Keyboard Sets dhe 1536 MB "
                                 "samples.");
    EXPECT_FALSE(card.resources); // the statistics failed: their note stands in the split note
    ASSERT_TRUE(card.splitNote);
    ASSERT_EQ(card.sections.size(), 2u);
    const FolderCardSection& styles = card.sections[0];
    EXPECT_EQ(shown(styles.header), "Stile · 14 dosje, 179 elementë");
    EXPECT_EQ(shown(styles.need),
              "Të zgjedhurat duan 15 banka. Pa4X ka 13 banka me nga 48 vende (FAVORITE01 … USER03).");
    EXPECT_EQ(shown(styles.occupancy), "13 nga 13 banka të zëna");
    EXPECT_EQ(styles.occupancy.colour, CardColour::orange);
    ASSERT_TRUE(styles.overflow);
    EXPECT_EQ(shown(*styles.overflow), "Nuk nxënë të gjitha: ndaje në 2 sete ose shtyp Automatik.");
    ASSERT_EQ(styles.rows.size(), 14u);
    EXPECT_EQ(shown(styles.rows[0].placement.at(0)), "FAVORITE01, FAVORITE02");
    EXPECT_EQ(styles.rows[0].sampleMegabytes, "\u2026");
    EXPECT_EQ(shown(styles.rows[11].placement.at(0)), "USER03");
    EXPECT_EQ(shown(styles.rows[12].placement.at(0)), "s'ka bankë të lirë");
    EXPECT_EQ(shown(styles.rows[13].placement.at(0)), "s'ka bankë të lirë");
    EXPECT_EQ(styles.rows[13].placement.at(0).colour, CardColour::red);
    EXPECT_TRUE(styles.rows[0].setChoices.empty()); // one output set: no set list
    ASSERT_EQ(card.loads.size(), 1u);
    EXPECT_EQ(shown(card.loads[0]), "Seti 1: 179 stile, 15/13 banka stilesh, Pads 1/10 banka, Keyboard Sets 0/12 "
                                    "banka, samples …/1536 MB, Sounds …/768, Drum Kits …/384  ·  NUK nxë në Pa4X: "
                                    "ato që s'nxënë dalin në raport");
    EXPECT_EQ(card.loads[0].colour, CardColour::orange);
    // In English every part of a composed line reads as English.
    EXPECT_EQ(shown(styles.header, "en"), "Styles · 14 folders, 179 elements");
    EXPECT_EQ(shown(styles.occupancy, "en"), "13 of 13 banks taken");
    EXPECT_EQ(shown(styles.rows[12].placement.at(0), "en"), "no free bank");
    EXPECT_EQ(shown(card.loads[0], "en"), "Set 1: 179 styles, 15/13 style banks, Pads 1/10 banks, Keyboard Sets 0/12 "
                                          "banks, samples …/1536 MB, Sounds …/768, Drum Kits …/384  ·  Does NOT fit on "
                                          "the Pa4X: what does not fit is named in the report");

    page.state->tickFolder("STYLE/Folder b", false);
    page.state->setOutputSetCount(2);
    const FolderTableCard split = folderTableCard(*page.state);
    EXPECT_EQ(split.sections[0].rows[1].placement.at(0).text, "\u2014");
    EXPECT_EQ(split.sections[1].rows[0].setChoices, (std::vector<int>{-1, 1, 2}));
    EXPECT_EQ(split.sections[1].rows[0].shownSet, -1);
    EXPECT_EQ(split.loads.size(), 2u);
    EXPECT_EQ(split.loads[1].colour, CardColour::green);
    EXPECT_FALSE(split.sections[0].overflow);
    // Several sets: each set's part of the line and of a row's placement is named, in either language.
    for (const auto& [language, occupancy, placement] :
         {std::tuple{"sq", "Seti 1: 7 nga 13 banka të zëna  ·  Seti 2: 7 nga 13 banka të zëna",
                     "Seti 1: FAVORITE01, FAVORITE02"},
          std::tuple{"en", "Set 1: 7 of 13 banks taken  ·  Set 2: 7 of 13 banks taken",
                     "Set 1: FAVORITE01, FAVORITE02"}}) {
        EXPECT_EQ(shown(split.sections[0].occupancy, language), occupancy) << language;
        EXPECT_EQ(shown(split.sections[0].rows[0].placement.at(0), language), placement) << language;
    }
}

} // namespace
} // namespace brovane::convert

#include "app/formats/korf_record.h"
#include "app/merge/style_bank_ops.h"
#include "testing/pa4x_template_styles.h"
#include "testing/style_conversion_fixtures.h"

namespace brovane::convert {
namespace {

// SET A of the workspace: a template style in slot 0 and the conversion fixture in slot 1 of USER01, and `filled`
// more styles after them.
void openSetAWithStyles(merge::MergeWorkspace& workspace, int filled = 0)
{
    formats::SetDocument set = formats::newEmptySetDocument();
    formats::StyleBank& bank = merge::bankFor(set, "USER01.STY");
    bt::StyleFixture dense = bt::denseStyleFixture();
    dense.trackParameters = bt::FixtureTrackParameters{0, 0, 0, {}};
    merge::putStyleInBank(set, bank, bt::templateStyleOf(dense), 0);
    bt::StyleFixture source = bt::conversionStyleFixture();
    source.name = "Bossa: Nova";
    merge::putStyleInBank(set, bank, source.item(), 1);
    for (int slot = 2; slot < 2 + filled; ++slot)
        merge::putStyleInBank(set, bank, bt::conversionStyleFixture().item(), slot);
    const auto ticket = workspace.openSetA(std::move(set));
    workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
}

TEST(ConverterSingleStyle, APa5xStyleGoesIntoTheFirstFreeSlotOfSetA)
{
    Page page;
    page.state->switchDirection(false);
    page.state->pickPa4xTemplateStyle(); // no SET A yet
    EXPECT_EQ(page.messageText(), "Hap një SET Pa4X te Merge Pa4X.");
    page.state->convertSingleToPa4x(); // nothing chosen: nothing happens
    EXPECT_EQ(page.messageText(), "Hap një SET Pa4X te Merge Pa4X.");

    openSetAWithStyles(page.workspace);
    ASSERT_EQ(page.state->listMergeSetStyles().size(), 2u);
    EXPECT_EQ(page.state->listMergeSetStyles()[1].first, "A \u00b7 USER01/2  Bossa: Nova");
    page.context.interaction.answerNext("0");
    page.state->pickPa4xTemplateStyle();
    EXPECT_EQ(page.state->pa4xTemplateStyleLabel().substr(0, 13), "A \u00b7 USER01/1");

    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Ëndërr Latino Moderno")}; // 21 characters, one outside plain ASCII
    spec.soundBanks = false;
    bt::writeKstFolder(page.context.folder / "One.KST", spec);
    page.context.fileDialogs.answerNext((page.context.folder / "One.KST").string());
    page.context.interaction.answerNext("0");
    page.state->pickPa5xStyle();
    ASSERT_TRUE(page.state->pa5xStyle());
    EXPECT_TRUE(page.state->enabled(k::singleRun));

    page.state->convertSingleToPa4x();
    ASSERT_FALSE(page.state->message()) << page.messageText();
    const formats::KorfItem* added = page.workspace.setA().document->banks.front().file.itemAtSlot(2);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(formats::korfRecordName(added->entries.front().record), "Enderr Latino Mo");
    EXPECT_EQ(std::dynamic_pointer_cast<NoReports>(page.reports)->shown, 1);
    EXPECT_FALSE(page.state->busy());
    EXPECT_TRUE(page.workspace.undo()); // one step
    EXPECT_EQ(page.workspace.setA().document->banks.front().file.itemAtSlot(2), nullptr);
}

TEST(ConverterSingleStyle, AFullFirstBankFailsEvenWhenOthersHaveRoom)
{
    Page page;
    page.state->switchDirection(false);
    openSetAWithStyles(page.workspace, 46);
    page.context.interaction.answerNext("0");
    page.state->pickPa4xTemplateStyle();
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Jazz")};
    spec.soundBanks = false;
    bt::writeKstFolder(page.context.folder / "One.KST", spec);
    page.context.fileDialogs.answerNext((page.context.folder / "One.KST").string());
    page.context.interaction.answerNext("0");
    page.state->pickPa5xStyle();
    page.state->convertSingleToPa4x();
    EXPECT_EQ(page.messageText(), "Gabim: S'ka slot të lirë te USER01.STY");
}

TEST(ConverterSingleStyle, APa4xStyleIsWrittenAsANewNumberedStgAndReadBack)
{
    Page page;
    openSetAWithStyles(page.workspace);
    page.context.interaction.answerNext("1");
    page.state->pickPa4xStyle();
    const fs::path templateFile = page.context.folder / "template.stg";
    {
        const formats::ByteVector bytes = bt::pa5xTemplateArchive();
        std::ofstream(templateFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    page.context.fileDialogs.answerNext(templateFile.string()); // no Pa5X set held: straight to the file picker
    page.state->pickPa5xTemplateStyle();
    EXPECT_EQ(page.state->pa5xTemplateStylePath(), templateFile);
    ASSERT_TRUE(page.state->enabled(k::singleRun));

    const fs::path out = page.context.folder / "Out";
    for (int run = 0; run < 2; ++run) {
        page.context.fileDialogs.answerNext(out.string());
        page.state->convertSingleToPa5x();
        ASSERT_FALSE(page.state->message()) << page.messageText();
    }
    const fs::path folder = out / "Brovane_Konvertim.KST" / "STYLE" / "User 01";
    EXPECT_TRUE(fs::exists(folder / "000 Bossa_ Nova.stg"));
    EXPECT_TRUE(fs::exists(folder / "001 Bossa_ Nova.stg"));
    EXPECT_EQ(std::dynamic_pointer_cast<NoReports>(page.reports)->shown, 2);
    EXPECT_FALSE(formats::readKstStyle("x.stg", formats::readFileBytes(folder / "001 Bossa_ Nova.stg")).error);
}

} // namespace
} // namespace brovane::convert

#include "testing/pa4x_to_pa5x_fixtures.h"

namespace brovane::convert {
namespace {

TEST(ConverterRun, APa4xSetConvertsIntoTheWorkFolderShowsItsReportAndSavesUnderTheTypedName)
{
    ConverterReaders readers;
    Page page(readers);
    readers.workPlace = page.context.folder / "tmp";
    fs::create_directories(readers.workPlace);
    page.state = std::make_shared<ConverterScreenState>(page.workspace, page.context.context, page.reports, readers);
    auto& reports = *std::static_pointer_cast<NoReports>(page.reports);

    bt::writePa4xConversionSet(page.context.folder / "Sets" / "Live.SET");
    bt::writePa5xTemplateSet(page.context.folder / "Sets" / "Template.KST");
    page.context.fileDialogs.answerNext((page.context.folder / "Sets" / "Live.SET").string());
    page.state->open();
    ASSERT_EQ(page.state->templatePath(), page.context.folder / "Sets" / "Template.KST");
    ASSERT_TRUE(page.state->enabled(k::start));

    page.state->start();
    ASSERT_EQ(page.messageText(), "Konvertimi mbaroi. Shtyp SAVE për ta ruajtur.");
    ASSERT_TRUE(page.state->resultFolder());
    EXPECT_EQ(page.state->resultSetNames(), (std::vector<std::string>{"Live_Brovane.KST"}));
    EXPECT_TRUE(page.state->resultFolder()->filename().string().starts_with("brovane_conv_"));
    EXPECT_EQ(reports.shown, 1);
    EXPECT_TRUE(page.state->enabled(k::save));
    const fs::path work = *page.state->resultFolder();

    reports.saveAnswer = std::pair{std::string("Live Pa5X"), page.context.folder / "Out"};
    fs::create_directories(page.context.folder / "Out" / "Live Pa5X.KST"); // taken: the next name is used
    page.state->save();
    const fs::path saved = page.context.folder / "Out" / "Live Pa5X_2.KST";
    EXPECT_EQ(page.messageText(),
              "U ruajt " + saved.string() + ". Provoje me këtë kopje në organo; origjinali nuk u prek.");
    EXPECT_FALSE(page.state->resultFolder());
    EXPECT_FALSE(fs::exists(work / "Live_Brovane.KST"));
    const formats::KstDocument kst = formats::readKstDocument(saved);
    ASSERT_FALSE(kst.styles.empty());
    for (const formats::KstStyle& style : kst.styles)
        EXPECT_FALSE(style.error) << style.fileName;
    EXPECT_TRUE(fs::exists(page.context.folder / "Sets" / "Live.SET" / "STYLE" / "USER01.STY")); // source untouched
}

TEST(ConverterRun, AFailedRunRemovesItsWorkFolderAndACancelledSaveKeepsTheResult)
{
    ConverterReaders readers;
    Page page(readers);
    readers.workPlace = page.context.folder / "tmp";
    fs::create_directories(readers.workPlace);
    int runs = 0;
    readers.writeKst = [&](const formats::SetDocument&, const formats::SharedBytes&, const fs::path& target,
                           const auto&, const fs::path&, const auto&) {
        SetConversionReport report;
        if (++runs == 1) {
            fs::create_directories(target / "STYLE"); // a partial set, then the failure
            throw std::runtime_error("disku u mbush");
        }
        if (runs == 2) {
            report.notConverted = {"USER01/1 \"Jazz\": KorgFormatException: Events out of order"};
            return report; // nothing written
        }
        fs::create_directories(target / "STYLE");
        report.convertedStyles = {"USER01/1 \"Jazz\" → STYLE/User 01/000 Jazz.stg"};
        return report;
    };
    page.state = std::make_shared<ConverterScreenState>(page.workspace, page.context.context, page.reports, readers);
    bt::writeMergeFixtureSet(page.context.folder / "Live.SET", 1, 2);
    bt::writePa5xTemplateSet(page.context.folder / "Template.KST");
    page.context.fileDialogs.answerNext((page.context.folder / "Live.SET").string());
    page.state->open();

    const auto workFolders = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(readers.workPlace))
            n += entry.path().filename().string().starts_with("brovane_conv_") ? 1 : 0;
        return n;
    };
    page.state->start();
    EXPECT_EQ(page.messageText(), "Gabim: disku u mbush");
    EXPECT_EQ(workFolders(), 0);
    page.state->start();
    EXPECT_EQ(page.messageText(), "Gabim: USER01/1 \"Jazz\": Events out of order") << "no exception class names";
    EXPECT_EQ(workFolders(), 0);
    EXPECT_FALSE(page.state->resultFolder());

    page.state->start();
    ASSERT_TRUE(page.state->resultFolder());
    page.state->save(); // the dialog is cancelled
    EXPECT_TRUE(page.state->resultFolder());
    EXPECT_EQ(std::static_pointer_cast<NoReports>(page.reports)->saveDialogs, 1);

    // A report that cannot be shown once the result is stored says so, and the page keeps its result and the folder
    // it points at: SAVE still has what it needs.
    std::static_pointer_cast<NoReports>(page.reports)->reportFails = true;
    page.state->start();
    EXPECT_EQ(page.messageText(), "Gabim: raporti nuk u hap");
    ASSERT_TRUE(page.state->resultFolder());
    EXPECT_TRUE(fs::is_directory(*page.state->resultFolder() / page.state->resultSetNames().at(0) / "STYLE"));
    EXPECT_TRUE(page.state->enabled(k::save));
    EXPECT_FALSE(page.state->busy());
    EXPECT_EQ(workFolders(), 1);

    page.state->switchDirection(false); // a direction change discards the result
    EXPECT_EQ(workFolders(), 0);
}

} // namespace
} // namespace brovane::convert

namespace brovane::convert {
namespace {

TEST(ConverterPa1000, APa4xSetBecomesANewPa1000SetWithProgressAndIsReadBack)
{
    Page page;
    bt::writePa4xConversionSet(page.context.folder / "Live.SET");
    std::vector<std::optional<double>> progress;
    auto subscription = page.state->subscribe([&] {
        if (page.state->progress())
            progress.push_back(page.state->progress());
    });
    page.context.fileDialogs.answerNext((page.context.folder / "Live.SET").string());
    page.context.fileDialogs.answerNext((page.context.folder / "Out").string());
    fs::create_directories(page.context.folder / "Out" / "Live Pa1000.SET"); // taken: " 2" follows
    page.state->convertPa1000();

    const fs::path target = page.context.folder / "Out" / "Live Pa1000 2.SET";
    ASSERT_TRUE(fs::is_directory(target)) << page.messageText();
    EXPECT_TRUE(page.messageText().starts_with("3 stile u konvertuan Pa4X \u2192 Pa1000 dhe u ruajtën te " +
                                               target.string() + ". Seti i ri u rilexua pa gabime."))
        << page.messageText();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_FALSE(page.state->busy());
    EXPECT_FALSE(page.state->progress());
    EXPECT_EQ(page.context.fileDialogs.requests().at(1).title, "Ku të ruhet seti i ri?");
}

TEST(ConverterPa1000, ASetWithoutStylesSaysSoAndACancelledDestinationSavesNothing)
{
    Page page;
    bt::writePa4xConversionSet(page.context.folder / "Empty.SET", {.styleBanks = false});
    page.context.fileDialogs.answerNext((page.context.folder / "Empty.SET").string());
    page.state->convertPa1000();
    EXPECT_EQ(page.messageText(), "Gabim: Ky set s'ka stile.");
    EXPECT_FALSE(page.state->busy());

    bt::writePa4xConversionSet(page.context.folder / "Live.SET");
    page.context.fileDialogs.answerNext((page.context.folder / "Live.SET").string());
    page.context.fileDialogs.answerNext(std::nullopt);
    page.state->convertPa1000();
    EXPECT_EQ(page.messageText(), "3 stile u konvertuan. Zgjidh ku të ruhet seti i ri.");
    EXPECT_FALSE(page.state->busy());
    EXPECT_FALSE(page.state->progress());
}

} // namespace
} // namespace brovane::convert

#include "testing/screens/held_task_runner.h"

namespace brovane::convert {
namespace {

// What the Pa5X to Pa4X writer was given, call by call; it writes an empty set folder and one report line per style.
struct Pa4xWriterCall {
    std::string target; // the folder name
    std::vector<std::string> styles;
    std::vector<std::string> pads;
    bool oneBankOnly = false;
    bool keepFolderNames = false;
};

struct RecordingPa4xWriter {
    std::vector<Pa4xWriterCall> calls;
    std::function<void(std::size_t call, const fs::path& target)> before; // may write a part and throw

    Pa4xSetWriter writer()
    {
        return [this](const formats::KstDocument& kst, const formats::KorfItem&, const fs::path& target,
                      bool oneBankOnly, const formats::SetDocument&, bool keepFolderNames) {
            Pa4xWriterCall call{target.filename().string(), {}, {}, oneBankOnly, keepFolderNames};
            for (const formats::KstStyle& style : kst.styles)
                call.styles.push_back(style.name);
            for (const formats::KstFileRef& pad : kst.padFiles)
                call.pads.push_back(pad.relativePath);
            calls.push_back(call);
            if (before)
                before(calls.size() - 1, target);
            SetConversionReport report;
            fs::create_directories(target / "STYLE");
            for (const std::string& name : call.styles)
                report.convertedStyles.push_back("\"" + name + "\" → STYLE/USER01.STY");
            return report;
        };
    }
};

// The page over a Pa5X set read by `readers`, beside a Pa4X template set, with work folders in the scratch folder.
void usePa4xRun(Page& page, ConverterReaders readers, RecordingPa4xWriter& writer)
{
    readers.workPlace = page.context.folder / "tmp";
    fs::create_directories(readers.workPlace);
    readers.writePa4x = writer.writer();
    page.state = std::make_shared<ConverterScreenState>(page.workspace, page.context.context, page.reports, readers);
    bt::writeMergeFixtureSet(page.context.folder / "Template.SET", 1, 2);
    openKst(page);
}

int workFoldersIn(const fs::path& place)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(place))
        n += entry.path().filename().string().starts_with("brovane_conv_") ? 1 : 0;
    return n;
}

TEST(ConverterFolderTable, EachSetCountsTheSamplesItsFoldersPlayOnceWhenTheSetDoesNotFitWhole)
{
    ConverterReaders readers = tableReaders({{"A", 2}, {"B", 1}}, true);
    readers.analyseUsage = [](const formats::KstDocument& kst) {
        KstResourceUsage usage;
        usage.rows = kstUsageRowsOf(kst); // STYLE/A, STYLE/B, PAD/Hits
        const std::vector<std::vector<std::string>> samples{{"s1", "s2"}, {"s2", "s3"}, {"s2", "s4"}};
        for (std::size_t r = 0; r < usage.rows.size(); ++r) {
            usage.rows[r].samples.insert(samples[r].begin(), samples[r].end());
            usage.rows[r].sounds.insert(r == 2 ? "120/64/0" : "121/64/" + std::to_string(r));
        }
        usage.sampleSizes = {{"s1", 700LL << 20}, {"s2", 600LL << 20}, {"s3", 500LL << 20}, {"s4", 100LL << 20}};
        usage.totalSampleBytes = 1900LL << 20; // more than a Pa4X holds: each set counts its own
        usage.usedSampleCount = 5;             // s5 is played but not held
        usage.drumKitAddresses = {"120/64/0"};
        usage.soundCount = 3;
        usage.drumKitCount = 1;
        return usage;
    };
    Page page(readers);
    openKst(page);
    page.state->setOutputSetCount(2);
    ASSERT_EQ(choicesOf(*page.state), (std::map<std::string, int>{{"STYLE/A", 1}, {"STYLE/B", 2}, {"PAD/Hits", -1}}));
    const FolderTableCard card = folderTableCard(*page.state);
    ASSERT_EQ(card.sections.size(), 2u);
    EXPECT_EQ(card.sections[0].rows[0].sampleMegabytes, "1300");
    EXPECT_EQ(card.sections[0].rows[1].sampleMegabytes, "1100");
    EXPECT_EQ(card.sections[1].rows[0].sampleMegabytes, "700");
    ASSERT_EQ(card.loads.size(), 2u);
    // set 1: A and the pads (s1 s2 s4, s2 once; one Sound, one Drum Kit); set 2: B and the pads (s2 s3 s4)
    EXPECT_TRUE(shown(card.loads[0])
                    .starts_with("Seti 1: 2 stile, 1/13 banka stilesh, Pads 1/10 banka, Keyboard Sets "
                                 "0/12 banka, samples 1400/1536 MB, Sounds 1/768, Drum Kits 1/384"))
        << shown(card.loads[0]);
    EXPECT_TRUE(shown(card.loads[1]).find("samples 1200/1536 MB, Sounds 1/768, Drum Kits 1/384") != std::string::npos)
        << shown(card.loads[1]);
}

TEST(ConverterPa4xRun, EachOutputSetGetsItsPartOfTheFolderTable)
{
    using Calls = std::vector<Pa4xWriterCall>;
    struct Case {
        std::string what;
        std::function<void(ConverterScreenState&)> plan;
        Calls calls;
        std::vector<int> numbers;
    };
    // Styles A0 A1 in A, B0 in B; one pad in Hits and one in Loops.
    const std::vector<Case> cases{
        {"one set, every folder",
         [](ConverterScreenState&) {},
         Calls{{"Big_Brovane.SET", {"A0", "A1", "B0"}, {"PAD/Hits/Hit.pdc", "PAD/Loops/Hit.pdc"}, false, false}},
         {0}},
        {"one set, B and Loops left out",
         [](ConverterScreenState& s) {
             s.tickFolder("STYLE/B", false);
             s.tickFolder("PAD/Loops", false);
         },
         Calls{{"Big_Brovane.SET", {"A0", "A1"}, {"PAD/Hits/Hit.pdc"}, false, false}},
         {0}},
        {"two sets, Loops only in the second, names kept",
         [](ConverterScreenState& s) {
             s.setOutputSetCount(2);
             s.chooseFolderSet("STYLE/A", 1);
             s.chooseFolderSet("STYLE/B", 2);
             s.chooseFolderSet("PAD/Loops", 2);
             s.setKeepBankNames(true);
         },
         Calls{{"Big_Brovane_1.SET", {"A0", "A1"}, {"PAD/Hits/Hit.pdc"}, false, true},
               {"Big_Brovane_2.SET", {"B0"}, {"PAD/Hits/Hit.pdc", "PAD/Loops/Hit.pdc"}, false, true}},
         {1, 2}},
        {"one folder of two sets: its styles and every pad, one bank only",
         [](ConverterScreenState& s) {
             s.setOutputSetCount(2);
             s.tickFolder("PAD/Loops", false);
             s.chooseSingleFolder("B");
         },
         Calls{{"Big_Brovane.SET", {"B0"}, {"PAD/Hits/Hit.pdc", "PAD/Loops/Hit.pdc"}, true, false}},
         {0}},
    };
    for (const Case& c : cases) {
        Page page;
        RecordingPa4xWriter writer;
        usePa4xRun(page, tableReaders({{"A", 2}, {"B", 1}}, true, {"Hits", "Loops"}), writer);
        c.plan(*page.state);
        ASSERT_TRUE(page.state->enabled(k::start)) << c.what;
        page.state->start();
        ASSERT_EQ(writer.calls.size(), c.calls.size()) << c.what << ": " << page.messageText();
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(writer.calls[i].target, c.calls[i].target) << c.what;
            EXPECT_EQ(writer.calls[i].styles, c.calls[i].styles) << c.what;
            EXPECT_EQ(writer.calls[i].pads, c.calls[i].pads) << c.what;
            EXPECT_EQ(writer.calls[i].oneBankOnly, c.calls[i].oneBankOnly) << c.what;
            EXPECT_EQ(writer.calls[i].keepFolderNames, c.calls[i].keepFolderNames) << c.what;
        }
        EXPECT_EQ(page.state->resultSetNumbers(), c.numbers) << c.what;
        EXPECT_FALSE(page.state->busy());
    }
}

TEST(ConverterPa4xRun, ASetWithoutStylesIsNotMadeAndTheOthersSaveUnderTheirNumbers)
{
    Page page;
    RecordingPa4xWriter writer;
    usePa4xRun(page, tableReaders({{"A", 2}, {"B", 1}, {"C", 1}}, true), writer);
    page.state->setOutputSetCount(3);
    page.state->chooseFolderSet("STYLE/A", 1);
    page.state->chooseFolderSet("STYLE/B", 3);
    page.state->chooseFolderSet("STYLE/C", 3);
    page.state->start();

    EXPECT_EQ(page.messageText(), "Konvertimi mbaroi: 2 sete. Shtyp SAVE për t'i ruajtur të gjitha. Setet pa asnjë "
                                  "stil s'u krijuan: 2");
    EXPECT_EQ(page.state->resultSetNames(), (std::vector<std::string>{"Big_Brovane_1.SET", "Big_Brovane_3.SET"}));
    const auto& reports = *std::static_pointer_cast<NoReports>(page.reports);
    EXPECT_EQ(reports.titles, (std::vector<std::string>{"Korg PA5X to Korg PA4X · Seti 1 nga 2 · Big_Brovane_1.SET",
                                                        "Korg PA5X to Korg PA4X · Seti 2 nga 2 · Big_Brovane_3.SET"}));
    ASSERT_FALSE(page.workspace.logLines().empty());
    EXPECT_EQ(page.workspace.logLines().front(), "Konvertimi mbaroi: 4 stile. Shtyp SAVE për ta ruajtur.");
    const fs::path work = *page.state->resultFolder();

    // A file where the third set would go stops the save after the first set; the third waits for another SAVE.
    const fs::path out = page.context.folder / "Out";
    fs::create_directories(out);
    std::ofstream(out / "Live_3.SET") << "x";
    std::static_pointer_cast<NoReports>(page.reports)->saveAnswer = std::pair{std::string("Live"), out};
    page.state->setNewSetName("Live");
    page.context.fileDialogs.answerNext(out.string());
    page.state->chooseSaveFolder();
    ASSERT_EQ(page.state->saveTargetsLine(),
              (ConverterMessage{"Do të ruhet te: {f}",
                                {{"f", (out / "Live_1.SET").string() + ", " + (out / "Live_3.SET").string()}}}));
    page.state->save();
    EXPECT_TRUE(page.messageText().starts_with("Gabim: ")) << page.messageText();
    EXPECT_TRUE(fs::is_directory(out / "Live_1.SET" / "STYLE"));
    EXPECT_EQ(page.state->resultSetNames(), (std::vector<std::string>{"Big_Brovane_3.SET"}));
    EXPECT_TRUE(fs::is_directory(work / "Big_Brovane_3.SET"));
    EXPECT_FALSE(page.state->busy());

    fs::remove(out / "Live_3.SET");
    page.state->save();
    EXPECT_EQ(page.messageText(),
              "U ruajt " + (out / "Live_3.SET").string() + ". Provoje me këtë kopje në organo; origjinali nuk u prek.");
    EXPECT_TRUE(fs::is_directory(out / "Live_3.SET" / "STYLE"));
    EXPECT_FALSE(fs::exists(work));
}

TEST(ConverterPa4xRun, AFailedRunShowsTheErrorAndLeavesNoWorkFolder)
{
    struct Case {
        std::string what;
        std::function<void(std::size_t, const fs::path&)> before;
        bool templateWithoutStyles;
        std::string message;
    };
    const std::vector<Case> cases{
        {"the second set fails after the first was written",
         [](std::size_t call, const fs::path& target) {
             if (call == 1) {
                 fs::create_directories(target / "STYLE");
                 throw std::runtime_error("disku u mbush");
             }
         },
         false, "Gabim: disku u mbush"},
        {"a template without styles", {}, true, "Gabim: Shablloni s'ka asnjë stil Pa4X."},
    };
    for (const Case& c : cases) {
        Page page;
        RecordingPa4xWriter writer;
        writer.before = c.before;
        usePa4xRun(page, tableReaders({{"A", 1}, {"B", 1}}, true), writer);
        if (c.templateWithoutStyles) {
            fs::remove_all(page.context.folder / "Template.SET" / "STYLE");
            fs::create_directories(page.context.folder / "Template.SET" / "STYLE");
            std::ofstream(page.context.folder / "Template.SET" / "STYLE" / "x.sty") << "no style";
        }
        page.state->setOutputSetCount(2);
        page.state->start();
        EXPECT_EQ(page.messageText(), c.message) << c.what;
        EXPECT_EQ(workFoldersIn(page.context.folder / "tmp"), 0) << c.what;
        EXPECT_FALSE(page.state->resultFolder()) << c.what;
        EXPECT_FALSE(page.state->busy()) << c.what;
        EXPECT_EQ(std::static_pointer_cast<NoReports>(page.reports)->shown, 0) << c.what;
    }
}

TEST(ConverterPa4xRun, APageClosedDuringTheRunDropsWhatTheRunMade)
{
    bt::PageContextFixture fx;
    bt::HeldTaskRunner tasks;
    shell::PageContext context{fx.fileDialogs, fx.interaction, tasks, fx.uiThread, fx.settings, fx.translator, {}, {}};
    merge::MergeWorkspace workspace(fx.folder / "sesioni.json", false);
    RecordingPa4xWriter writer;
    ConverterReaders readers = tableReaders({{"A", 1}}, true);
    readers.workPlace = fx.folder / "tmp";
    fs::create_directories(readers.workPlace);
    readers.writePa4x = writer.writer();
    bt::writeMergeFixtureSet(fx.folder / "Template.SET", 1, 2);
    fs::create_directories(fx.folder / "Big.KST");

    for (bool closeBeforeTheEnd : {true, false}) {
        auto state = std::make_shared<ConverterScreenState>(workspace, context, nullptr, readers);
        state->switchDirection(false);
        fx.fileDialogs.answerNext((fx.folder / "Big.KST").string());
        state->open();
        tasks.runAll(); // the read, then the accounting
        tasks.runAll();
        ASSERT_TRUE(state->kstSource());
        state->start();
        ASSERT_TRUE(state->busy());
        ASSERT_EQ(tasks.held(), 1u);
        if (closeBeforeTheEnd) {
            state.reset();
            tasks.runAll();
        }
        else {
            tasks.runAll();
            ASSERT_TRUE(state->resultFolder());
            state.reset(); // a result nobody saved goes with the page
        }
        EXPECT_EQ(workFoldersIn(readers.workPlace), 0) << closeBeforeTheEnd;
    }
    EXPECT_EQ(writer.calls.size(), 2u);
    // The Pa5X set opened here stays with the workspace for the next converter page.
    ASSERT_TRUE(workspace.converterKst());
    EXPECT_EQ(workspace.converterKst()->path, fx.folder / "Big.KST");
}

} // namespace
} // namespace brovane::convert

#include "app/convert/pa4x_set_check.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "testing/pa5x_whole_set_fixture.h"

namespace brovane::convert {
namespace {

TEST(ConverterPa4xRun, AWholePa5xSetSplitOverThreeSetsConvertsSavesAndReadsBackClean)
{
    Page page;
    const fs::path work = page.context.folder / "tmp";
    fs::create_directories(work);
    ConverterReaders readers;
    readers.workPlace = work;
    page.state = std::make_shared<ConverterScreenState>(page.workspace, page.context.context, page.reports, readers);
    auto& reports = *std::static_pointer_cast<NoReports>(page.reports);

    // Styles in Favorite 02 (Ballad, Swing, both with pads inside), Latin (Salsa) and User 01 (Pop).
    const fs::path kst = page.context.folder / "Sets" / "Live.KST";
    bt::writeWholePa5xSet(kst);
    const bt::FileTree source = bt::readTree(kst);
    bt::writePa4xConversionSet(page.context.folder / "Sets" / "Template.SET");

    page.state->switchDirection(false);
    page.context.fileDialogs.answerNext(kst.string());
    page.state->open();
    ASSERT_EQ(page.state->templatePath(), page.context.folder / "Sets" / "Template.SET") << page.messageText();
    ASSERT_TRUE(page.state->stats()) << page.messageText();
    page.state->setOutputSetCount(3);
    page.state->chooseFolderSet("STYLE/Latin", 3);
    page.state->chooseFolderSet("STYLE/User 01", 3);

    page.state->start();
    ASSERT_EQ(page.messageText(), "Konvertimi mbaroi: 2 sete. Shtyp SAVE për t'i ruajtur të gjitha. Setet pa asnjë "
                                  "stil s'u krijuan: 2");
    EXPECT_EQ(reports.shown, 2);
    EXPECT_EQ(page.state->resultSetNames(), (std::vector<std::string>{"Live_Brovane_1.SET", "Live_Brovane_3.SET"}));

    const fs::path out = page.context.folder / "Out";
    reports.saveAnswer = std::pair{std::string("Live Pa4X"), out};
    page.state->save();
    ASSERT_FALSE(page.state->resultFolder()) << page.messageText();
    const std::vector<std::pair<std::string, std::vector<std::string>>> saved{{"Live Pa4X_1.SET", {"Ballad", "Swing"}},
                                                                              {"Live Pa4X_3.SET", {"Pop", "Salsa"}}};
    for (const auto& [name, styles] : saved) {
        const formats::SetDocument set = formats::readSetDocument(out / name);
        std::vector<std::string> names;
        for (const formats::StyleBank& bank : set.banks)
            for (const formats::KorfItem& item : bank.file.items)
                names.push_back(formats::korfRecordName(item.entries.front().record));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, styles) << name;
        EXPECT_EQ(checkWrittenPa4xSet(out / name), std::vector<std::string>{}) << name;
    }
    EXPECT_EQ(workFoldersIn(work), 0);
    EXPECT_EQ(bt::readTree(kst), source); // the source stays as it was
}

TEST(ConverterScreenState, ABankCutShortIsNamedOnOpeningOnceAndLeftBehindInTheReport)
{
    ConverterReaders readers;
    Page page(readers);
    readers.workPlace = page.context.folder / "tmp";
    fs::create_directories(readers.workPlace);
    readers.writeKst = [](const formats::SetDocument&, const formats::SharedBytes&, const fs::path& target, const auto&,
                          const fs::path&, const auto&) {
        fs::create_directories(target / "STYLE");
        SetConversionReport report;
        report.convertedStyles = {"USER01/1 \"B1S1\" → STYLE/User 01/000 B1S1.stg"};
        return report;
    };
    page.state = std::make_shared<ConverterScreenState>(page.workspace, page.context.context, page.reports, readers);
    const fs::path set = page.context.folder / "Cut.SET";
    bt::writeMergeFixtureSet(set, 2, 2);
    const fs::path bank = set / "STYLE" / "USER02.STY";
    fs::resize_file(bank, fs::file_size(bank) / 2);
    bt::writePa5xTemplateSet(page.context.folder / "Template.KST");
    for (int opening = 0; opening < 2; ++opening) {
        page.context.fileDialogs.answerNext(set.string());
        page.state->open();
    }
    EXPECT_EQ(page.messageText().rfind("U hap Cut.SET: 2 stile. 1 skedar nuk u lexua: STYLE/USER02.STY (skedari "
                                       "mbaron para kohe",
                                       0),
              0U)
        << page.messageText();
    ASSERT_EQ(page.context.interaction.told().size(), 1U) << "told the first time only";
    EXPECT_EQ(page.context.interaction.told()[0].key, "unreadFiles");

    page.state->start();
    const auto& reports = std::static_pointer_cast<NoReports>(page.reports)->setReports;
    ASSERT_EQ(reports.size(), 1U) << page.messageText();
    ASSERT_FALSE(reports[0].notConverted.empty());
    EXPECT_EQ(reports[0].notConverted[0].rfind("STYLE/USER02.STY: nuk u lexua, skedari mbaron para kohe", 0), 0U)
        << reports[0].notConverted[0];
}

} // namespace
} // namespace brovane::convert

#include "testing/pa4x_template_sets.h"
#include "testing/scratch_folder.h"

namespace brovane::convert {
namespace {

const fs::path kKeyboardSets = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";

const FolderCardSection* sectionOf(const FolderTableCard& card, std::string_view kind)
{
    for (const FolderCardSection& section : card.sections)
        if (section.kind == kind)
            return &section;
    return nullptr;
}

// The folder table and the report of the run it leads to tell the same about the pads: a keyboard-written Pa4X set
// as the template holds no pad bank, so the table gives the pads none and the report leaves them out for the same
// reason; the same set with a pad bank added shows the bank the pads then get.
TEST(ConverterFolderTable, PadsGetABankInTheTableExactlyWhenTheTemplateGivesTheRunOne)
{
    const std::string noBankTable = "Pads nuk konvertohen: SET-i shabllon s'ka një bank PAD të lexueshëm (format 0501) "
                                    "për ta përdorur si strukturë.";
    const std::string noBankReport = "Pads s'u konvertuan: SET-i shabllon s'ka një bank PAD të lexueshëm (format 0501) "
                                     "për ta përdorur si strukturë.";
    for (const bool padBank : {false, true}) {
        SCOPED_TRACE(padBank ? "a template with a pad bank" : "a keyboard-written template without one");
        ConverterReaders readers;
        Page page(readers);
        readers.workPlace = page.context.folder / "tmp";
        fs::create_directories(readers.workPlace);
        bt::HeldTaskRunner held;
        shell::PageContext context{page.context.fileDialogs, page.context.interaction, held, page.context.uiThread,
                                   page.context.settings,    page.context.translator,  {},   {}};
        page.state = std::make_shared<ConverterScreenState>(page.workspace, context, page.reports, readers);
        auto& reports = *std::static_pointer_cast<NoReports>(page.reports);

        const fs::path sets = page.context.folder / "Sets";
        const fs::path templateSet = sets / "Template.SET";
        fs::create_directories(sets);
        fs::copy(kKeyboardSets / "styles" / "pa1000" / "new.SET", templateSet, fs::copy_options::recursive);
        if (padBank)
            bt::writeTree(templateSet, {{"PAD/USER01.PAD", bt::templatePadBank(bt::TemplatePadForm::longRecords)}});
        bt::KstFolderSpec spec;
        spec.styles = {bt::typicalKstStyle("Ballad")};
        spec.pads = {"Hit", "Loop"};
        spec.soundBanks = false;
        bt::writeKstFolder(sets / "Live.KST", spec);

        page.state->switchDirection(false);
        page.context.fileDialogs.answerNext((sets / "Live.KST").string());
        page.state->open();
        held.runAll(); // the set; then the accounting and the template set
        ASSERT_EQ(page.state->templatePath(), templateSet);
        EXPECT_TRUE(page.state->templateSetReading());
        {
            // Until the template is read, the pads' row promises no bank.
            const FolderTableCard reading = folderTableCard(*page.state);
            const FolderCardSection* pads = sectionOf(reading, "PAD");
            ASSERT_TRUE(pads);
            EXPECT_EQ(pads->rows.at(0).placement.at(0).text, "\u2026");
        }
        held.runAll();
        ASSERT_FALSE(page.state->templateSetReading());
        EXPECT_EQ(page.state->templateHoldsBankOfKind("PAD"), padBank);

        const FolderTableCard card = folderTableCard(*page.state);
        const FolderCardSection* pads = sectionOf(card, "PAD");
        ASSERT_TRUE(pads);
        ASSERT_EQ(pads->rows.size(), 1u);
        const std::string placement = shown(pads->rows[0].placement.at(0));
        ASSERT_EQ(card.loads.size(), 1u);
        if (padBank) {
            EXPECT_FALSE(pads->templateNote);
            EXPECT_EQ(placement, "USER01");
            EXPECT_EQ(shown(pads->occupancy), "1 nga 10 banka të zëna");
            EXPECT_NE(shown(card.loads[0]).find("Pads 1/10 banka"), std::string::npos) << shown(card.loads[0]);
        }
        else {
            ASSERT_TRUE(pads->templateNote);
            EXPECT_EQ(shown(*pads->templateNote), noBankTable);
            EXPECT_EQ(pads->templateNote->colour, CardColour::red);
            EXPECT_EQ(placement, "s'ka bankë te SET-i shabllon");
            EXPECT_EQ(shown(pads->rows[0].placement.at(0), "en"), "no bank in the template SET");
            EXPECT_EQ(shown(pads->occupancy), "0 nga 10 banka të zëna");
            EXPECT_NE(shown(card.loads[0]).find("Pads 0/10 banka"), std::string::npos) << shown(card.loads[0]);
            EXPECT_EQ(shown(*pads->templateNote, "en"),
                      "Pads will not be converted: the template SET has no readable PAD bank (format 0501) to use as "
                      "the structure.");
        }

        page.state->start();
        held.runAll();
        ASSERT_EQ(reports.setReports.size(), 1u) << page.messageText();
        const SetConversionReport& report = reports.setReports[0];
        const auto& notes = report.closingNotes;
        const bool leftOut = std::find(notes.begin(), notes.end(), noBankReport) != notes.end();
        EXPECT_EQ(leftOut, !padBank);
        if (padBank) {
            ASSERT_EQ(report.convertedPads.size(), 2u);
            for (const std::string& line : report.convertedPads)
                EXPECT_NE(line.find("→ " + placement + ".PAD/"), std::string::npos) << line; // the table's bank
        }
        else {
            EXPECT_TRUE(report.convertedPads.empty());
        }
        // The set the run wrote holds a pad bank exactly when the table gave the pads one.
        ASSERT_TRUE(page.state->resultFolder());
        const fs::path written = *page.state->resultFolder() / page.state->resultSetNames().at(0);
        EXPECT_EQ(fs::exists(written / "PAD" / "USER01.PAD"), padBank);
        // After the run the table still says what the run did.
        EXPECT_EQ(sectionOf(folderTableCard(*page.state), "PAD")->templateNote.has_value(), !padBank);
    }
}

} // namespace
} // namespace brovane::convert
