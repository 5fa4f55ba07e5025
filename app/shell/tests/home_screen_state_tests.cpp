// The home screen's state without a display: page order and addressing by key, the first page by launch mode, the
// workspace's beforeLeaving, the exit guard and the session restore offer answered through a script, the language
// choice, and the changes the view hears of.
#include "app/shell/home_screen_state.h"
#include "app/shell/session_restore.h"
#include "app/shell/translate.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::shell {
namespace {

using testing::PageContextFixture;

// Drives one home screen through six page calls and checks three things after them: the page on
// show, how often the workspace was left, and the changes the view heard.
TEST(HomeScreenState, PagesAreAddressedByKeyAndAddedByRegistration)
{
    PageContextFixture fx;
    HomeScreenState home(fx.context);
    std::vector<HomeScreenState::Change> changes;
    // The subscription must be held for the whole test, for dropping it ends the listening.
    // `changes` is declared first so that it outlives the listener that writes to it.
    Subscription watch = home.subscribe([&](HomeScreenState::Change c) { changes.push_back(c); });
    int leaving = 0;
    // The three hooks are, in order: run before the workspace is left, tell whether it has unsaved
    // work, and mark its journal clean. Only the first is needed here, and the home screen must
    // manage with the others empty.
    home.setWorkspaceHooks({[&] { ++leaving; }, {}, {}});

    ASSERT_EQ(home.pages().size(), homePages().size());
    EXPECT_EQ(home.currentPage(), kFirstPageKey);
    EXPECT_EQ(home.showPage("mergePa5x"), Outcome::done());
    EXPECT_EQ(home.currentPage(), "mergePa5x");
    EXPECT_EQ(home.showPage("mergePa5x"), Outcome::done()); // already on show: nothing to leave
    EXPECT_EQ(home.showPage("nothing").kind, OutcomeKind::refused);
    EXPECT_EQ(home.currentPage(), "mergePa5x");
    // Three calls to showPage but one leaving: the first changed the page, the second named the
    // page already on show, and the third was refused before anything was left.
    EXPECT_EQ(leaving, 1);

    home.addPage({"synth", "Vex Synth"}); // a page of the bar keeps its place
    home.addPage({"extra", "Shtesë"});    // a new key joins at the end
    // The index counts from 0 and is the synth page's place in the registered bar, so it must
    // follow a page added or removed before it.
    EXPECT_EQ(home.pages()[12].key, "synth");
    EXPECT_EQ(home.pages().back().key, "extra");
    // One more page after two additions: "synth" matched a key already there and took that page's
    // place, and only "extra" made the list longer.
    EXPECT_EQ(home.pages().size(), homePages().size() + 1);
    EXPECT_EQ(home.showPage("extra"), Outcome::done());
    // Six page calls give four changes: the move to "mergePa5x", the two additions and the move to
    // "extra". The repeated and the refused showPage tell the view nothing.
    EXPECT_EQ(changes, (std::vector<HomeScreenState::Change>{
                           HomeScreenState::Change::currentPage, HomeScreenState::Change::pages,
                           HomeScreenState::Change::pages, HomeScreenState::Change::currentPage}));
}

// A search source that answers from a fixed list and writes down what the home screen asks of it, in order.
class StepsSource final : public SearchSource {
  public:
    // The steps go into the test's own vector, which the test's hook for leaving a page also
    // writes to, so one list shows the order between the search source and the home screen.
    explicit StepsSource(std::vector<std::string>& steps) : m_steps(steps) {}
    std::vector<SearchHit> hits;
    SearchResults find(const std::string& query) override
    {
        m_steps.push_back("find " + query);
        // The hits come back whatever the query is, so a test controls the results through `hits`
        // and sees the query only in the steps.
        return {hits, {}, false};
    }
    void newSearch() override { m_steps.push_back("new"); }
    void focus(const SearchHit& hit) override { m_steps.push_back("focus " + hit.name); }
    void announce(const std::string& line) override { m_steps.push_back("announce " + line); }
    Subscription subscribe(std::function<void()> listener) override { return listeners.subscribe(std::move(listener)); }
    // Public so that a test can play a source whose content has changed, by calling notify itself.
    Listeners<> listeners;

  private:
    std::vector<std::string>& m_steps;
};

TEST(HomeScreenState, ASearchHitKeepsItsFocusBeforeItsPageAndIsAnnouncedAfter)
{
    PageContextFixture fx;
    HomeScreenState home(fx.context);
    std::vector<std::string> steps;
    home.setWorkspaceHooks({[&] { steps.push_back("leave " + home.currentPage()); }, {}, {}});
    auto source = std::make_shared<StepsSource>(steps);
    source->hits = {{SearchHitKind::pad, "Hit", "SET A · USER01.PAD/1", "sounds"},
                    {SearchHitKind::style, "Lost", "SET A · USER01/2", "noSuchPage"}};
    // Setting the source while the search text is empty must not start a search, so the first step
    // recorded below belongs to the first typed letter.
    home.setSearchSource(source);
    EXPECT_TRUE(steps.empty()) << "an empty field asks for nothing";

    home.setSearchText("h");
    home.setSearchText("hi");
    source->listeners.notify(); // a listing came in: the same text is asked again
    // "new" comes once, when the text goes from empty to "h". Typing on to "hi" continues the same
    // search, and the notification repeats find with the text as it stands, without another "new".
    EXPECT_EQ(steps, (std::vector<std::string>{"new", "find h", "find hi", "find hi"}));
    EXPECT_EQ(home.searchResults().hits.size(), 2u);

    steps.clear();
    // Both refusals must come before the source is touched. Hit 1 exists but names a page the bar
    // does not have; index 2 equals the number of hits, the first one out of range.
    EXPECT_EQ(home.openSearchHit(1).kind, OutcomeKind::refused) << "a page the bar lacks";
    EXPECT_EQ(home.openSearchHit(2).kind, OutcomeKind::refused) << "past the hits";
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(home.openSearchHit(0), Outcome::done());
    // The focus is handed over while the old page is still current, so the new page can find it
    // when it is shown. The announcement comes last, once the page has changed.
    EXPECT_EQ(steps, (std::vector<std::string>{"focus Hit", "leave mergePa4x",
                                               "announce U gjet: Hit (SET A · USER01.PAD/1)"}));
    EXPECT_EQ(home.currentPage(), "sounds");
    // Opening a hit ends the search: text and results are both emptied, while the refused hits
    // above left them in place for the next call.
    EXPECT_TRUE(home.searchText().empty());
    EXPECT_TRUE(home.searchResults().hits.empty());

    fx.translator.setLanguage("en");
    home.setSearchText("hit");
    steps.clear();
    // The first hit left the home screen on "sounds", so it goes back to have a page to change
    // from. The results of "hit" outlast this page change, for hit 0 is still there to open.
    home.showPage(kFirstPageKey);
    steps.clear();
    EXPECT_EQ(home.openSearchHit(0), Outcome::done());
    EXPECT_EQ(steps.back(), "announce Found: Hit (SET A · USER01.PAD/1)");
}

TEST(HomeScreenState, APerformanceOpensOnTheSynthPageOnceItIsShown)
{
    PageContextFixture fx;
    HomeScreenState home(fx.context);
    // With no opener set the call is refused, and the page must stay as it was rather than change
    // to a synth page with nothing opened on it.
    EXPECT_EQ(home.openPerformanceInSynth("/tmp/a.vexsynth").kind, OutcomeKind::refused);
    EXPECT_EQ(home.currentPage(), kFirstPageKey);
    std::vector<std::string> steps;
    home.setWorkspaceHooks({[&] { steps.push_back("leave " + home.currentPage()); }, {}, {}});
    home.setPerformanceOpener(
        [&](const std::string& path) { steps.push_back("open on " + home.currentPage() + " " + path); });
    EXPECT_EQ(home.openPerformanceInSynth("/tmp/a.vexsynth"), Outcome::done());
    // Each step records the current page at its moment: the leaving hook still sees the old page,
    // and the opener already sees "synth". An opener run before the page change would record "open
    // on mergePa4x".
    EXPECT_EQ(steps, (std::vector<std::string>{"leave mergePa4x", "open on synth /tmp/a.vexsynth"}));
}

TEST(HomeScreenState, LaunchModesChooseTheFirstPageAndTheBar)
{
    struct Case {
        LaunchModes modes;
        std::string_view first;
        bool bar;
    } cases[] = {
        {{false, false}, kFirstPageKey, true},
        {{true, false}, kSynthPageKey, true},
        {{true, true}, kSynthPageKey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.bar ? " with bar" : " without bar"));
        // The first page and the bar are settled when the home screen is built from the context,
        // so each case needs a fixture of its own with its modes.
        PageContextFixture fx(c.modes);
        HomeScreenState home(fx.context);
        EXPECT_EQ(home.currentPage(), c.first);
        EXPECT_EQ(home.pageBarVisible(), c.bar);
    }
}

TEST(HomeScreenState, ExitGuardAsksOnlyWithUnsavedWorkAndOnlyLeavingMarksTheJournalClean)
{
    struct Case {
        const char* name;
        bool unsaved;
        // The inner optional is the user's answer, with none for a dismissed dialog. The
        // "dismissed" row therefore holds a value that is itself empty, unlike the std::nullopt of
        // the first row.
        std::optional<std::optional<std::string>> answer; // none: no dialog may come
        OutcomeKind outcome;
        int cleaned;
    } cases[] = {
        {"nothing unsaved", false, std::nullopt, OutcomeKind::done, 0},
        {"stay", true, std::optional<std::string>("exitStay"), OutcomeKind::cancelled, 0},
        {"leave", true, std::optional<std::string>("exitLeave"), OutcomeKind::done, 1},
        {"dismissed", true, std::optional<std::string>(), OutcomeKind::cancelled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageContextFixture fx;
        HomeScreenState home(fx.context);
        int leaving = 0;
        int cleaned = 0;
        home.setWorkspaceHooks({[&] { ++leaving; }, [&] { return c.unsaved; }, [&] { ++cleaned; }});
        if (c.answer)
            fx.interaction.answerNext(*c.answer);
        EXPECT_EQ(home.confirmExit().kind, c.outcome);
        // The leaving hook runs exactly once in every case, also when nothing is unsaved and when
        // the user then stays, so it must not assume that the window really goes.
        EXPECT_EQ(leaving, 1);
        EXPECT_EQ(cleaned, c.cleaned);
        // An assertion that ends the test, because front() below needs at least one question.
        ASSERT_EQ(fx.interaction.asked().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const Question& asked = fx.interaction.asked().front();
            EXPECT_EQ(asked.key, "exitGuard");
            EXPECT_EQ(asked.title, "Ke punë të paruajtur");
            EXPECT_EQ(asked.text, "Nëse del tani, ndryshimet që s'i ke ruajtur me Save humbasin.");
            EXPECT_EQ(asked.escapeChoice, "exitStay");
        }
    }
}

// The other owners of unsaved work (the synth's set, the sampler's instrument) guard the exit too: the first that
// refuses keeps the window, and then SET A's journal is not marked clean either; a guard whose page went asks nothing.
TEST(HomeScreenState, ExitGuardsOfOtherOwnersAskInTurnAndTheFirstRefusalKeepsEverything)
{
    struct Case {
        const char* name;
        bool workspaceUnsaved;
        std::vector<bool> guards; // what each guard answers
        OutcomeKind outcome;
        std::size_t guardsAsked;
        int cleaned;
    } cases[] = {
        {"all go on", true, {true, true}, OutcomeKind::done, 2, 1},
        {"the first refuses", true, {false, true}, OutcomeKind::cancelled, 1, 0},
        {"the second refuses", false, {true, false}, OutcomeKind::cancelled, 2, 0},
        {"nothing of the workspace", false, {true}, OutcomeKind::done, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageContextFixture fx;
        HomeScreenState home(fx.context);
        int cleaned = 0;
        home.setWorkspaceHooks({{}, [&] { return c.workspaceUnsaved; }, [&] { ++cleaned; }});
        // A guard counts only as long as its token lives. The vector keeps these alive past
        // confirmExit; a discarded token would take its guard away at once.
        std::vector<std::shared_ptr<const HomeScreenState::ExitGuard>> tokens;
        std::size_t asked = 0;
        // `answer` is captured by value since the guard runs after the loop has ended; `asked` is
        // shared by reference so that all guards count together.
        for (const bool answer : c.guards)
            tokens.push_back(home.addExitGuard([&asked, answer] {
                ++asked;
                return answer;
            }));
        // A page that went: its guard is not asked.
        {
            // The token dies at the end of this block, before confirmExit. Were the guard still
            // asked, its false would also refuse the exit in the rows that expect it to go
            // through.
            auto gone = home.addExitGuard([] {
                ADD_FAILURE() << "the guard of a page that went was asked";
                return false;
            });
        }
        // The workspace's own question is answered with leave wherever it can come up, so a
        // cancelled outcome can only be the work of a guard.
        if (c.workspaceUnsaved)
            fx.interaction.answerNext(std::string("exitLeave"));
        EXPECT_EQ(home.confirmExit().kind, c.outcome);
        EXPECT_EQ(asked, c.guardsAsked);
        // Marking clean needs both unsaved work in the workspace and the consent of every guard,
        // which only the first row has. The last row exits too, but its workspace had nothing to
        // clean.
        EXPECT_EQ(cleaned, c.cleaned);
    }
}

TEST(HomeScreenState, LanguageComesFromTheSettingsAndAChoiceIsStoredAndLogged)
{
    const std::string programWide = currentLanguage();
    PageContextFixture fx;
    // Must be set before the home screen is built, which is when the stored language is put into
    // the translator.
    fx.settings.set("language", "en");
    HomeScreenState home(fx.context);
    EXPECT_EQ(fx.translator.language(), "en");
    EXPECT_EQ(fx.context.translate("Tingujt"), "Sounds");

    int heard = 0;
    Subscription watch = fx.translator.onLanguageChanged([&] { ++heard; });
    home.chooseLanguage("en"); // the language in use: nothing to store
    home.chooseLanguage("el");
    // Two choices, one change heard: choosing the language in use is no change and, as the single
    // log line below shows, is not logged either.
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(fx.context.translate("Tingujt"), "Sounds"); // other languages read the English table
    // Read back from the file rather than from `fx.settings`, which shows that the choice was
    // saved and not just held in memory.
    EXPECT_EQ(AppSettings::load(fx.folder / "cilesimet.json").language(), "el");
    EXPECT_EQ(fx.log, std::vector<std::string>{"Language changed to el"}); // the journal line in the language chosen
    EXPECT_EQ(currentLanguage(), programWide);                             // left alone
}

TEST(HomeScreenState, DataFolderProblemIsShownUntilCleared)
{
    PageContextFixture fx;
    HomeScreenState home(fx.context);
    int heard = 0;
    // The comparison adds 1 for this kind of change and 0 for others, so changes of another kind
    // cannot disturb the count.
    Subscription watch =
        home.subscribe([&](HomeScreenState::Change c) { heard += c == HomeScreenState::Change::dataFolderProblem; });
    home.setDataFolderProblem("/nowhere/Brovane");
    home.setDataFolderProblem("/nowhere/Brovane");
    EXPECT_EQ(home.dataFolderProblem(), std::optional<std::string>("/nowhere/Brovane"));
    home.setDataFolderProblem(std::string());
    EXPECT_EQ(home.dataFolderProblem(), std::nullopt);
    // One for the problem appearing and one for it being cleared; setting the same path a second
    // time is not announced.
    EXPECT_EQ(heard, 2);
}

TEST(SessionRestore, EachAnswerAndDismissal)
{
    struct Case {
        std::optional<std::string> answer;
        // Dismissing the dialog gives none, which a caller must keep apart from false: the user
        // has not chosen to give up the work.
        std::optional<bool> restore;
    } cases[] = {
        {"restoreYes", true}, {"restoreNo", false}, {std::nullopt, std::nullopt}, // Escape or the close button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("dismissed"));
        testing::ScriptedInteraction interaction;
        interaction.answerNext(c.answer);
        EXPECT_EQ(askSessionRestore(interaction, 7), c.restore);
        ASSERT_EQ(interaction.asked().size(), 1u);
        const Question& asked = interaction.asked().front();
        EXPECT_EQ(asked.key, "sessionRestore");
        EXPECT_EQ(asked.title, "Rikthe punën e fundit?");
        // The question carries its text and parameters separately, so they are translated here to
        // see the count 7 given above placed in the sentence.
        EXPECT_EQ(translateTo("sq", asked.text, asked.params),
                  "Brovane u mbyll pa ruajtur 7 ndryshime. Mund t'i rikthesh nga skedarët origjinalë; asgjë s'është "
                  "shkruar në to.");
        EXPECT_EQ(asked.escapeChoice, "");
        EXPECT_EQ(asked.defaultChoice, "restoreYes");
    }
}

} // namespace
} // namespace brovane::shell
