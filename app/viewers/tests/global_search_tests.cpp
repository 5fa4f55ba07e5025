#include "app/viewers/global_search.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_folder.h"
#include "app/shell/home_screen_state.h"
#include "app/shell/text_helpers.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using shell::SearchHitKind;

bt::Bytes padBankOf(const std::string& name)
{
    bt::FixturePad pad;
    pad.name = name;
    pad.sound = bt::kUsagePiano;
    return bt::pa4xPadBank({pad});
}

// SET A from the usage fixture with its index, a library of one set, and the home screen's state over the search.
struct SearchFixture {
    explicit SearchFixture(bt::FileTree files = bt::usageSetFiles(), shell::TaskRunner* runner = nullptr)
        : context{fx.fileDialogs,
                  fx.interaction,
                  runner ? *runner : fx.tasks,
                  fx.uiThread,
                  fx.settings,
                  fx.translator,
                  {},
                  {}}
    {
        bt::writeTree(fx.folder / "A.SET", files);
        bt::writeTree(fx.folder / "B.SET", bt::usageSetFiles());
        bt::writeTree(fx.folder / "library" / "Lib.SET", bt::usageSetFiles());
        fx.settings.set("library", shell::Json::array({(fx.folder / "library").string()}));
        const auto ticket = workspace->openSetA(formats::readSetDocument(fx.folder / "A.SET"));
        workspace->finishIndexA(ticket, workspace->loadResourceIndex(*workspace->setA().document));
        const auto ticketB = workspace->openSetB(formats::readSetDocument(fx.folder / "B.SET"));
        workspace->finishIndexB(ticketB, workspace->loadResourceIndex(*workspace->setB().document));
        // The Pa5X pair: KST A with a style that reads and one that does not.
        auto kst = std::make_shared<formats::KstDocument>();
        kst->path = fx.folder / "K.KST";
        formats::KstStyle style;
        style.name = "Çifteli";
        style.fileName = "STYLE/BANK01/001.stg";
        kst->styles.push_back(style);
        style.name = "Çift i prishur";
        style.fileName = "STYLE/BANK01/002.stg";
        style.error = "KorgFormatException: e cunguar";
        kst->styles.push_back(style);
        workspace->setKstPair(kst, nullptr, nullptr, nullptr);
        search = std::make_shared<GlobalSearch>(workspace, context);
        home = std::make_unique<shell::HomeScreenState>(context);
        home->setSearchSource(search);
    }

    formats::SetDocument& setA() { return *workspace->setA().document; }
    // The first hit of the kind and name, and of the place when one is given.
    const shell::SearchHit* hit(const std::string& query, SearchHitKind kind, const std::string& name,
                                const std::string& where = {})
    {
        home->setSearchText(query);
        const auto& hits = home->searchResults().hits;
        const auto found = std::find_if(hits.begin(), hits.end(), [&](const shell::SearchHit& h) {
            return h.kind == kind && h.name == name && (where.empty() || h.where == where);
        });
        return found == hits.end() ? nullptr : &*found;
    }
    bool finds(const std::string& query, SearchHitKind kind, const std::string& name)
    {
        return hit(query, kind, name) != nullptr;
    }

    bt::PageContextFixture fx;
    shell::PageContext context;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    std::shared_ptr<GlobalSearch> search;
    std::unique_ptr<shell::HomeScreenState> home;
};

TEST(GlobalSearch, HitsOfEveryKindOpenTheirPageWithTheirFocus)
{
    using View = merge::MergeWorkspace::PendingSoundView;
    struct Case {
        std::string query;
        SearchHitKind kind;
        std::string name;
        std::string where;
        std::string page;
        std::optional<View> soundView;     // the sounds page's side and tab with searchFocusItem and its search
        std::optional<bool> catalogueSide; // the style catalogue's side with searchFocusStyle and its query
        std::string shownStyle;            // the Pa5X page's pending style file, or the library's "bank/slot"
    };
    const Case cases[] = {
        {"ALPH", SearchHitKind::style, "Alpha", "SET A · USER01/1", "styles", {}, true},
        {"  gámma ", SearchHitKind::style, "Gamma", "SET B · USER01/3", "styles", {}, false},
        {"piàn", SearchHitKind::sound, "Piano", "SET A · USER01/1", "sounds", View{true, 0}, {}},
        {"pi", SearchHitKind::sound, "Piano", "SET B · USER01/1", "sounds", View{false, 0}, {}},
        {"kit", SearchHitKind::drumKit, "Kit", "SET A · USERDK01/1", "sounds", View{true, 1}, {}},
        {"HIT", SearchHitKind::pad, "Hit", "SET B · USER01.PAD/1", "sounds", View{false, 5}, {}},
        {"thër", SearchHitKind::keyboardSet, "Other", "SET A · USER01.PRF/2", "sounds", View{true, 4}, {}},
        {"ÇIFT",
         SearchHitKind::pa5xStyle,
         "Çifteli",
         "KST A · STYLE/BANK01/001.stg",
         "mergePa5x",
         {},
         {},
         "STYLE/BANK01/001.stg"},
        {"bëta", SearchHitKind::libraryStyle, "Beta", "Lib.SET · USER01/2", "library", {}, {}, "USER01/1"},
    };
    for (const Case& c : cases) {
        SearchFixture s;
        const shell::SearchHit* hit = s.hit(c.query, c.kind, c.name, c.where);
        ASSERT_NE(hit, nullptr) << c.query << " " << c.where;
        const auto& hits = s.home->searchResults().hits;
        const auto at = static_cast<std::size_t>(hit - hits.data());
        ASSERT_TRUE(s.home->openSearchHit(at).ok()) << c.query;
        EXPECT_EQ(s.home->currentPage(), c.page) << c.query;
        const std::optional<std::string> item = c.soundView ? std::optional(c.name) : std::nullopt;
        const std::optional<std::string> style = c.catalogueSide ? std::optional(c.name) : std::nullopt;
        EXPECT_EQ(s.workspace->searchFocusItem(), item) << c.query;
        EXPECT_EQ(s.workspace->takePendingSoundSearch(), item) << c.query;
        const auto view = s.workspace->takePendingSoundView();
        ASSERT_EQ(view.has_value(), c.soundView.has_value()) << c.query;
        if (view) {
            EXPECT_EQ(view->setA, c.soundView->setA) << c.query;
            EXPECT_EQ(view->tab, c.soundView->tab) << c.query;
        }
        EXPECT_EQ(s.workspace->searchFocusStyle(), style) << c.query;
        EXPECT_EQ(s.workspace->takePendingCatalogueQuery(), style) << c.query;
        EXPECT_EQ(s.workspace->takePendingCatalogueSide(), c.catalogueSide) << c.query;
        const auto kstStyle = s.workspace->takePendingKstStyle();
        const auto libraryStyle = s.workspace->takePendingLibraryStyle();
        EXPECT_EQ(kstStyle.has_value(), c.kind == SearchHitKind::pa5xStyle) << c.query;
        EXPECT_EQ(libraryStyle.has_value(), c.kind == SearchHitKind::libraryStyle) << c.query;
        if (kstStyle) {
            EXPECT_TRUE(kstStyle->kstA);
            EXPECT_EQ(kstStyle->file, c.shownStyle);
        }
        if (libraryStyle) {
            EXPECT_EQ(fs::path(libraryStyle->setFolder).filename(), "Lib.SET");
            EXPECT_EQ(libraryStyle->bankName + "/" + std::to_string(libraryStyle->slot), c.shownStyle);
            EXPECT_EQ(libraryStyle->name, c.name);
        }
        ASSERT_FALSE(s.workspace->logLines().empty());
        EXPECT_EQ(s.workspace->logLines().front(), "U gjet: " + c.name + " (" + c.where + ")");
        EXPECT_TRUE(s.home->searchText().empty()) << "the field empties once the page is shown";
        EXPECT_TRUE(s.home->searchResults().hits.empty());
    }
}

TEST(GlobalSearch, OnlyNamesThatHoldTheQueryAndNothingForAnEmptyOne)
{
    SearchFixture s;
    s.home->setSearchText("a");
    for (const shell::SearchHit& hit : s.home->searchResults().hits)
        EXPECT_NE(shell::searchKey(hit.name).find('a'), std::string::npos) << hit.name;
    EXPECT_TRUE(s.finds("a", SearchHitKind::style, "Alpha"));
    EXPECT_FALSE(s.finds("a", SearchHitKind::keyboardSet, "Other"));
    EXPECT_FALSE(s.finds("alpha", SearchHitKind::style, "Beta"));
    EXPECT_TRUE(s.finds("cift", SearchHitKind::pa5xStyle, "Çifteli")) << "marks aside on the names' side too";
    EXPECT_FALSE(s.finds("prishur", SearchHitKind::pa5xStyle, "Çift i prishur")) << "a style that did not read";
    s.home->setSearchText("   ");
    EXPECT_TRUE(s.home->searchResults().hits.empty());
    EXPECT_FALSE(s.home->openSearchHit(0).ok()) << "no hit to open";
    EXPECT_EQ(s.home->currentPage(), shell::kFirstPageKey);
}

TEST(GlobalSearch, ASetsListingIsReadOnceAndAgainWhenItsStagedFilesChange)
{
    SearchFixture s;
    ASSERT_TRUE(s.finds("hit", SearchHitKind::pad, "Hit"));
    const int reads = s.fx.tasks.started();

    // The files on disk change under the open set: the kept listing still answers, nothing is read.
    bt::writeTree(s.fx.folder / "A.SET", {{"PAD/USER01.PAD", padBankOf("Fresh")}});
    EXPECT_TRUE(s.finds("hit", SearchHitKind::pad, "Hit"));
    EXPECT_FALSE(s.finds("fresh", SearchHitKind::pad, "Fresh"));
    EXPECT_EQ(s.fx.tasks.started(), reads);

    // A file staged: another key, read anew (the disk's Pad too).
    s.setA().fileBytes["PAD/USER02.PAD"] = formats::SharedBytes(padBankOf("Staged"));
    EXPECT_TRUE(s.finds("staged", SearchHitKind::pad, "Staged"));
    EXPECT_TRUE(s.finds("fresh", SearchHitKind::pad, "Fresh"));
    EXPECT_GT(s.fx.tasks.started(), reads);

    // The staged file replaced by another under the same name: the count stays, the listing is read again.
    s.setA().fileBytes["PAD/USER02.PAD"] = formats::SharedBytes(padBankOf("Later"));
    EXPECT_TRUE(s.finds("later", SearchHitKind::pad, "Later"));
    EXPECT_FALSE(s.finds("staged", SearchHitKind::pad, "Staged"));
}

TEST(GlobalSearch, TheLibraryIsScannedAgainForOtherFoldersAndForANewSearch)
{
    SearchFixture s;
    const auto libraryHit = [&s](const std::string& query, const std::string& where) {
        return s.hit(query, SearchHitKind::libraryStyle, "Alpha", where) != nullptr;
    };
    EXPECT_TRUE(libraryHit("alpha", "Lib.SET · USER01/1"));

    // A set that joins the library folder shows once a search begins anew, not while this one goes on.
    bt::writeTree(s.fx.folder / "library" / "Tjeter.SET", bt::usageSetFiles());
    EXPECT_FALSE(libraryHit("alph", "Tjeter.SET · USER01/1"));
    s.home->setSearchText("");
    EXPECT_TRUE(libraryHit("alpha", "Tjeter.SET · USER01/1"));

    // Other folders in the settings: scanned for the very next query.
    bt::writeTree(s.fx.folder / "more" / "More.SET", bt::usageSetFiles());
    s.fx.settings.set("library", shell::Json::array({(s.fx.folder / "more").string()}));
    EXPECT_TRUE(libraryHit("alph", "More.SET · USER01/1"));
    EXPECT_FALSE(libraryHit("alpha", "Lib.SET · USER01/1"));
    const int reads = s.fx.tasks.started();
    s.fx.settings.set("library", shell::Json::array());
    EXPECT_FALSE(libraryHit("alp", "More.SET · USER01/1"));
    EXPECT_EQ(s.fx.tasks.started(), reads) << "no folders, nothing to scan";
}

TEST(GlobalSearch, ListingKeysFollowTheFolderCaseAsideAndTheStagedCount)
{
    formats::SetDocument document(std::nullopt, "Ri", "", {}, {}, {});
    EXPECT_EQ(searchListingKey(document), std::nullopt);
    document.path = "/Sets/My.SET/./";
    EXPECT_EQ(searchListingKey(document), "/sets/my.set#0");
    document.fileBytes["PAD/USER01.PAD"] = formats::SharedBytes(padBankOf("One"));
    EXPECT_EQ(searchListingKey(document), "/sets/my.set#1");
}

TEST(GlobalSearch, UnreadableBanksAreNamedAndTheRestIsListed)
{
    bt::FileTree files = bt::usageSetFiles();
    files["PAD/USER02.PAD"] = bt::Bytes(40, 0x5A);
    files["KEYBOARDSET/USER02.PRF"] = {'n', 'o'};
    SearchFixture s(files);
    EXPECT_TRUE(s.finds("hit", SearchHitKind::pad, "Hit"));
    EXPECT_TRUE(s.finds("live", SearchHitKind::keyboardSet, "Live"));
    EXPECT_EQ(s.home->searchResults().unread,
              (std::vector<std::string>{"SET A: KEYBOARDSET/USER02.PRF", "SET A: PAD/USER02.PAD"}));
}

TEST(GlobalSearch, FilesAreReadOnAWorkerAndTheHitsGrowWhenTheyArrive)
{
    bt::HeldTaskRunner held;
    SearchFixture s(bt::usageSetFiles(), &held);
    s.home->setSearchText("i");
    EXPECT_TRUE(s.home->searchResults().reading);
    EXPECT_TRUE(s.finds("pi", SearchHitKind::sound, "Piano")) << "what is in memory shows at once";
    EXPECT_FALSE(s.finds("hi", SearchHitKind::pad, "Hit"));
    EXPECT_FALSE(s.finds("al", SearchHitKind::libraryStyle, "Alpha"));
    EXPECT_EQ(held.held(), 3u) << "each set's listing and the library, once however often the text changes";
    held.runAll();
    EXPECT_FALSE(s.home->searchResults().reading);
    EXPECT_EQ(s.home->searchText(), "al");
    const auto& hits = s.home->searchResults().hits;
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](const shell::SearchHit& h) {
        return h.kind == SearchHitKind::libraryStyle;
    })) << "the state asks again once the listings are in";
    EXPECT_TRUE(s.finds("hi", SearchHitKind::pad, "Hit"));

    // The search goes before its listing arrives: the late result is dropped.
    s.home->setSearchText("");
    s.setA().fileBytes["PAD/USER02.PAD"] = formats::SharedBytes(padBankOf("Late"));
    s.home->setSearchText("late");
    ASSERT_EQ(held.held(), 2u) << "SET A's listing under its new key, and the library read again for a new search";
    EXPECT_TRUE(s.home->searchResults().reading);
    EXPECT_TRUE(s.finds("al", SearchHitKind::libraryStyle, "Alpha")) << "the last scan answers meanwhile";
    s.home->setSearchSource(nullptr);
    s.search.reset();
    held.runAll();
    EXPECT_TRUE(s.home->searchResults().hits.empty());
}

} // namespace
} // namespace brovane::viewers
