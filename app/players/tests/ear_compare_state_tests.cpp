// The ear comparison's state: style lists of Pa4X and Pa5X folders, styles paired by content and then by a lenient
// name, a one-style list A completed by opening set B, playback on the hand clock with sides switched on the bar,
// the keys, the tempo bounds, the track table's verdicts, and what each failure leaves.
#include "app/players/ear_compare_state.h"

#include "app/players/tests/ear_compare_test_styles.h"
#include "app/shell/translator.h"
#include "testing/kst_test_set.h"
#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/inline_task_runner.h"
#include "testing/screens/scripted_file_dialogs.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::players {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using formats::KorfItem;
using formats::PlayableElement;
using formats::PlayableEvent;
using formats::PlayablePattern;
using formats::PlayableStyle;
using formats::PlayableTrack;
using test::element;
using test::off;
using test::on;
using test::track;
using test::versions;

// A decodable style whose content the tempo tells apart, named in its records only.
KorfItem styleOf(int content, const std::string& name, int slot)
{
    bt::StyleFixture fixture;
    fixture.tempo = 60 + content;
    return fixture.itemNamed(name, slot);
}

std::shared_ptr<const formats::SetDocument> setOf(const std::string& name, std::vector<KorfItem> user01,
                                                  std::vector<KorfItem> user02 = {})
{
    return std::make_shared<const formats::SetDocument>(
        bt::memoryStyleSet(name, {{"USER01.STY", std::move(user01)}, {"USER02.STY", std::move(user02)}}));
}

// A list made by another screen: entries whose playable styles are given.
StyleList madeList(const std::string& setName, std::vector<PlayableStyle> styles)
{
    StyleList list{setName, "Pa4X", {}, nullptr};
    for (PlayableStyle& style : styles) {
        StyleListEntry entry;
        entry.name = style.name;
        *entry.playable = std::move(style);
        list.entries.push_back(std::move(entry));
    }
    return list;
}

struct Screen {
    explicit Screen(EarCompareScreen screen)
    {
        screen.fileDialogs = &dialogs;
        EarCompareDevices d;
        d.acquireOutput = [this]() -> std::unique_ptr<devices::MidiOutPort> {
            if (outputError)
                throw std::runtime_error(*outputError);
            return std::make_unique<bt::LeaseListMidiPort>(sent, held);
        };
        d.listInputs = [] { return std::vector<std::string>{"Pa4X MIDI IN"}; };
        d.listen = [this](int, devices::MidiListener listener) {
            if (inputError)
                throw std::runtime_error(*inputError);
            keyboard = std::move(listener);
            return std::function<void()>([this] { keyboard = nullptr; });
        };
        state = std::make_unique<EarCompareScreenState>(ui, tasks, translate, std::move(screen), std::move(d));
        state->onOpen();
    }
    static Screen ofPair()
    {
        auto [a, b] = versions();
        return Screen({madeList("SET A", {std::move(a)}), madeList("SET B", {std::move(b)}), std::nullopt, nullptr});
    }
    // Runs the hand clock in 4 ms steps.
    void play(std::chrono::milliseconds span)
    {
        for (auto at = 0ms; at < span; at += 4ms)
            ui.advance(4ms);
    }

    bt::ManualUiThread ui;
    bt::InlineTaskRunner tasks;
    shell::Translator translate;
    bt::ScriptedFileDialogs dialogs;
    std::vector<devices::MidiMessage> sent;
    std::vector<bool> held;
    std::optional<std::string> outputError;
    std::optional<std::string> inputError;
    devices::MidiListener keyboard;
    std::unique_ptr<EarCompareScreenState> state;
};

TEST(StyleLists, PairsByContentThenByLenientNameSortedByAsName)
{
    // "Old Name"/"New Name" are one content in other slots; "Rock" has other content under one name; "Këngë Rock"
    // pairs by its normalised name; of two B styles with the key "keng", only the first finds A's "Këng".
    const auto a = setOf("A", {styleOf(1, "Old Name", 0), styleOf(2, "Rock", 1), styleOf(3, "Këngë Rock", 2)},
                         {styleOf(4, "Këng", 0)});
    const auto b = setOf("B", {styleOf(9, "Rock", 0), styleOf(7, "KENGE ROCK", 1), styleOf(8, "KENG", 2),
                               styleOf(10, "keng", 3), styleOf(1, "New Name", 4)});
    const StyleList la = styleListOfSet(a);
    const StyleList lb = styleListOfSet(b);
    EXPECT_EQ(la.model, "Pa4X");
    ASSERT_EQ(la.entries.size(), 4u);
    EXPECT_EQ(la.entries[2].place, "USER01/3");
    EXPECT_EQ(la.entries[3].place, "USER02/1");
    EXPECT_EQ(la.entryAtPlace("USER02.STY", 0), &la.entries[3]);
    EXPECT_EQ(la.entryAtPlace("user01", 1), &la.entries[1]);

    const std::vector<StylePair> pairs = StyleList::commonStyles(la, lb);
    std::vector<std::tuple<std::string, std::string, AbMatchKind>> got;
    for (const StylePair& p : pairs)
        got.emplace_back(p.entryA.name, p.entryB.name, p.matchKind);
    const std::vector<std::tuple<std::string, std::string, AbMatchKind>> expected{
        {"Këng", "KENG", AbMatchKind::byName},
        {"Këngë Rock", "KENGE ROCK", AbMatchKind::byName},
        {"Old Name", "New Name", AbMatchKind::identical},
        {"Rock", "Rock", AbMatchKind::different}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(pairs[2].name(), "Old Name ↔ New Name");
    EXPECT_EQ(pairs[3].name(), "Rock");

    EXPECT_EQ(findPairByName(pairs, "New Name"), &pairs[2]);
    EXPECT_EQ(findPairByName(pairs, "kenge rock"), &pairs[1]);
    EXPECT_EQ(findPairByName(pairs, "Jazz"), nullptr);
}

TEST(StyleLists, FolderKindsAndReadingFolders)
{
    bt::ScratchFolder folder;
    const auto touch = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    };
    touch(folder / "plain" / "a.txt");
    touch(folder / "pa5x" / "Song.STG");
    touch(folder / "pa4x" / "USER01.sty");
    fs::create_directories(folder / "Named.KST");
    fs::create_directories(folder / "Other.set");
    const std::vector<std::pair<fs::path, bool>> cases{{folder / "Named.KST", true}, {folder / "Other.set", false},
                                                       {folder / "pa5x", true},      {folder / "pa4x", false},
                                                       {folder / "plain", false},    {folder / "missing", false}};
    for (const auto& [path, kst] : cases)
        EXPECT_EQ(isKstFolder(path), kst) << path;

    bt::writeCopyPair(folder / "A.SET", folder / "B.SET");
    bt::InlineTaskRunner tasks;
    std::optional<StyleList> read;
    loadStyleList(tasks, folder / "B.SET", [&](shell::TaskResult<StyleList> r) { read = std::move(r.get()); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->model, "Pa4X");
    ASSERT_EQ(read->entries.size(), 3u);
    EXPECT_EQ(read->entries[1].name, "Copy 2");
    EXPECT_EQ(read->entries[1].place, "USER01/2");
    EXPECT_FALSE(read->entries[1].playableStyle().elements.empty());

    // A Pa5X folder: its styles that read, in the folder's order; a broken archive is left out.
    const fs::path kst = bt::KstTestSet().typicalStyles(2).write(folder / "Live.KST");
    std::ofstream(kst / "STYLE" / "Broken.STG") << "no archive";
    ASSERT_TRUE(fs::exists(kst / "STYLE" / "Broken.STG"));
    const StyleList live = readStyleList(kst);
    EXPECT_EQ(live.model, "Pa5X");
    EXPECT_EQ(live.name, "Live.KST");
    std::vector<std::string> names;
    for (const StyleListEntry& entry : live.entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Style 0", "Style 1"}));
    EXPECT_FALSE(live.entries[0].playableStyle().elements.empty());

    bool failed = false;
    loadStyleList(tasks, folder / "missing", [&](shell::TaskResult<StyleList> r) { failed = r.failed(); });
    EXPECT_TRUE(failed);
}

TEST(EarCompareScreen, OneStyleFromTheStylePlayerPairsOnceSetBIsOpenedAndKeepsThePairOnReopening)
{
    bt::ScratchFolder folder;
    bt::writeCopyPair(folder / "A.SET", folder / "B.SET");
    auto [a, unused] = versions("COPY 2");
    Screen s({madeList("SET A", {std::move(a)}), std::nullopt, "COPY 2", nullptr});
    EXPECT_EQ(s.state->pairHint(), "Hap të dy setet");
    EXPECT_EQ(s.state->player(), nullptr);
    EXPECT_EQ(s.state->sideSetText(AbSide::b), "Asnjë set");
    EXPECT_EQ(s.state->sideStyleName(AbSide::a), "Pa stil");
    s.state->onKey('\r', false, false); // no pair: nothing
    s.state->onKey('2', false, false);
    EXPECT_FALSE(s.state->playing());
    EXPECT_TRUE(s.sent.empty());

    s.dialogs.answerNext((folder / "B.SET").string());
    s.state->openSet(AbSide::b);
    ASSERT_EQ(s.dialogs.requests().back().title, "Hap setin B (Pa4X .SET ose Pa5X .KST)");
    EXPECT_FALSE(s.state->loading());
    ASSERT_TRUE(s.state->selectedPair());
    EXPECT_EQ(s.state->selectedPair()->name(), "COPY 2 ↔ Copy 2");
    EXPECT_EQ(s.state->pairItemText(*s.state->selectedPair()), "COPY 2 ↔ Copy 2   ·   sipas emrit");
    ASSERT_NE(s.state->player(), nullptr);
    const std::string setB = s.state->list(AbSide::b)->name;
    EXPECT_EQ(s.state->sideSetText(AbSide::b), "Pa4X · " + setB);
    EXPECT_EQ(s.state->tempo(), 100);

    // Opening B again keeps the pair of the same A name; a folder that is no set keeps the list.
    s.dialogs.answerNext((folder / "B.SET").string());
    s.state->openSet(AbSide::b);
    EXPECT_EQ(s.state->selectedPair()->entryA.name, "COPY 2");
    s.dialogs.answerNext((folder / "nowhere").string());
    s.state->openSet(AbSide::b);
    ASSERT_TRUE(s.state->message());
    EXPECT_EQ(s.state->message()->rfind("Seti s'u hap: ", 0), 0u) << *s.state->message();
    EXPECT_EQ(s.state->sideSetText(AbSide::b), "Pa4X · " + setB);
    EXPECT_EQ(s.state->pairs().size(), 1u);
}

TEST(EarCompareScreen, FromTheSetComparisonTheRowsStyleIsSelectedAndAMissingSetGivesNoList)
{
    const auto a = setOf("A", {styleOf(1, "Old Name", 0), styleOf(2, "Rock", 1)});
    const auto b = setOf("B", {styleOf(9, "Rock", 0), styleOf(1, "New Name", 1)});
    Screen both(earCompareOfSets(a, b, "New Name", nullptr));
    ASSERT_TRUE(both.state->selectedPair());
    EXPECT_EQ(both.state->selectedPair()->name(), "Old Name ↔ New Name");
    EXPECT_EQ(both.state->pairItemText(*both.state->selectedPair()), "Old Name ↔ New Name   ·   identik");
    EXPECT_EQ(both.state->selectedPairIndex(), 0);

    Screen onlyB(earCompareOfSets(nullptr, b, std::nullopt, nullptr));
    EXPECT_EQ(onlyB.state->sideSetText(AbSide::a), "Asnjë set");
    EXPECT_EQ(onlyB.state->sideSetText(AbSide::b), "Pa4X · B");
    EXPECT_EQ(onlyB.state->pairHint(), "Hap të dy setet");
    EXPECT_FALSE(onlyB.state->selectedPair());
}

TEST(EarCompareScreen, TwoFoldersOpenedOnTheScreenPairTheirStylesByContent)
{
    bt::ScratchFolder folder;
    bt::writeCopyPair(folder / "A1.SET", folder / "First.SET");
    bt::writeCopyPair(folder / "A2.SET", folder / "Second.SET");
    Screen s({std::nullopt, std::nullopt, std::nullopt, nullptr});
    s.dialogs.answerNext((folder / "First.SET").string());
    s.state->openSet(AbSide::a);
    EXPECT_EQ(s.state->pairHint(), "Hap të dy setet");
    s.dialogs.answerNext((folder / "Second.SET").string());
    s.state->openSet(AbSide::b);
    std::vector<std::string> items;
    for (const StylePair& pair : s.state->pairs())
        items.push_back(s.state->pairItemText(pair));
    EXPECT_EQ(items,
              (std::vector<std::string>{"Copy 1   ·   identik", "Copy 2   ·   identik", "Copy 3   ·   identik"}));
    EXPECT_EQ(s.state->selectedPairIndex(), 0);
    EXPECT_NE(s.state->player(), nullptr);
}

TEST(EarCompareScreen, TabSwitchesOnTheNextBarWhilePlayingAndStopReleasesTheOutput)
{
    Screen s = Screen::ofPair();
    ASSERT_NE(s.state->player(), nullptr);
    s.state->changeTempo(20); // 120 BPM: a 4/4 bar is 2,000 ms
    s.state->onKey('\r', false, false);
    ASSERT_TRUE(s.state->playing());
    EXPECT_FALSE(s.state->canOpenSet());
    EXPECT_EQ(s.held, std::vector<bool>{true});
    s.play(1000ms);
    const std::int64_t heard = s.state->player()->position();
    EXPECT_EQ(heard, 768); // ticks follow whole 4 ms periods: 1,000 ms at 120 BPM
    s.state->onKey('\t', false, false);
    EXPECT_EQ(s.state->sidePendingText(AbSide::b), "Kalon te takti tjetër");
    EXPECT_EQ(s.state->sidePendingText(AbSide::a), std::nullopt);
    const std::size_t before = s.sent.size();
    s.play(996ms);
    EXPECT_EQ(s.state->player()->side(), AbSide::a);
    s.play(8ms);
    EXPECT_EQ(s.state->player()->side(), AbSide::b);
    EXPECT_FALSE(s.state->sidePendingText(AbSide::b));
    const std::vector<devices::MidiMessage> after(s.sent.begin() + static_cast<std::ptrdiff_t>(before), s.sent.end());
    const auto bank = std::find(after.begin(), after.end(), devices::MidiMessage{0xB8, 0, 121});
    const auto noteOff = std::find(after.begin(), after.end(), devices::MidiMessage{0x88, 48, 0});
    ASSERT_NE(bank, after.end());
    ASSERT_NE(noteOff, after.end());
    EXPECT_LT(noteOff, bank); // the bass A left sounding ends before B's sound is chosen

    s.state->onKey('\r', false, false);
    EXPECT_FALSE(s.state->playing());
    EXPECT_EQ(s.held, std::vector<bool>{false});
    EXPECT_TRUE(s.state->canOpenSet());
    EXPECT_EQ(s.state->positionFraction(), 0);
}

TEST(EarCompareScreen, ChordKeysTempoBoundsAndElementChips)
{
    Screen s = Screen::ofPair();
    // The keys A W S E D F T G Y H U J are the roots C..B, as in the Style Player.
    struct Key {
        char key;
        bool shift, ctrl;
        int root, type;
    };
    for (const Key& k : {Key{'A', true, false, 0, 7}, Key{'G', false, true, 7, 12}, Key{'G', true, true, 7, 7},
                         Key{'J', false, false, 11, 0}}) {
        EXPECT_TRUE(s.state->onKey(k.key, k.shift, k.ctrl));
        EXPECT_EQ(std::pair(s.state->chordRoot(), s.state->chordType()), std::pair(k.root, k.type)) << k.key;
        EXPECT_EQ(s.state->player()->chord, (PlayedChord{k.root, k.type}));
    }
    EXPECT_FALSE(s.state->onKey('Z', false, false));

    s.state->changeTempo(400);
    s.state->changeTempo(1);
    EXPECT_EQ(s.state->tempo(), 300);
    s.state->changeTempo(-400);
    s.state->changeTempo(-1);
    EXPECT_EQ(s.state->tempo(), 30);

    const std::vector<EarElementChip> chips = s.state->elementChips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].label, "Var1");
    EXPECT_EQ(chips[0].differing, 1); // the bass's sound and volume
    EXPECT_TRUE(chips[0].current);
    EXPECT_EQ(chips[1].label, "Fill1 (vetëm B)");

    // Fill1 on side A is silence: nothing but the set-up goes out while it plays.
    s.state->chooseElement("Fill1");
    ASSERT_TRUE(s.state->playing());
    s.play(200ms);
    for (const devices::MidiMessage& m : s.sent)
        EXPECT_NE(m[0] & 0xF0, 0x90) << "a note-on";
    EXPECT_EQ(s.state->elementLine(), "Fill1 · 4/4 · takti 1 nga 1");
}

TEST(EarCompareScreen, TheTrackTableTellsWhatDiffersTrackByTrack)
{
    auto [a, b] = versions();
    // Only A: Acc1 with a sound, Acc2 without; Acc3 the same on both sides.
    PlayableElement& ea = a.elements["Var1"];
    PlayableElement& eb = b.elements["Var1"];
    ea.tracks[3] = track(3, {on(0, 60), off(300, 60)}, {{8, 0, 1}});
    ea.tracks[4] = track(4, {on(0, 62), off(300, 62)});
    ea.tracks[5] = track(5, {on(0, 64), off(300, 64)});
    eb.tracks[5] = track(5, {on(1, 64), off(300, 64)});
    Screen s({madeList("A", {std::move(a)}), madeList("B", {std::move(b)}), std::nullopt, nullptr});
    const std::array<EarTrackRow, 8> rows = s.state->trackTable();
    const std::vector<std::pair<std::string, std::string>> verdicts{{"DRUM", "njësoj"},
                                                                    {"PERC", "bosh te të dyja"},
                                                                    {"BASS", "tingulli, volumi"},
                                                                    {"ACC1", "vetëm te A, tingulli, volumi"},
                                                                    {"ACC2", "vetëm te A, volumi"},
                                                                    {"ACC3", "njësoj"},
                                                                    {"ACC4", "bosh te të dyja"},
                                                                    {"ACC5", "bosh te të dyja"}};
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(std::pair(rows[i].name, rows[i].verdict), verdicts[i]);
    EXPECT_EQ(rows[2].sound, (std::array<std::string, 2>{"0.0.33", "121.2.34"}));
    EXPECT_EQ(rows[3].sound[1], "—");
    EXPECT_EQ(rows[3].notes, (std::array<std::string, 2>{"1 nota", "0 nota"}));
    EXPECT_TRUE(rows[1].empty);
    EXPECT_FALSE(rows[1].soloEnabled);
    EXPECT_TRUE(rows[3].soloEnabled);
    EXPECT_EQ(s.state->summaryLine(), "Var1: 3 track ndryshojnë (për akordin C).");

    s.state->toggleSolo(2);
    EXPECT_TRUE(s.state->trackTable()[2].soloActive);
    s.state->toggleSolo(2);
    EXPECT_FALSE(s.state->trackTable()[2].soloActive);
}

TEST(EarCompareScreen, FailuresSayWhatHappenedAndLeaveNothingOpen)
{
    {
        // A pair whose B does not decode: no player, the pair stays chosen.
        const auto a = setOf("A", {styleOf(1, "Rock", 0)});
        const auto b = std::make_shared<const formats::SetDocument>(bt::memoryStyleSet(
            "B", {{"USER01.STY", {bt::styleItem("Rock", formats::ByteVector(40, 7), formats::ByteVector(12, 7), 0)}}}));
        Screen s({styleListOfSet(a), styleListOfSet(b), std::nullopt, nullptr});
        ASSERT_TRUE(s.state->selectedPair());
        EXPECT_EQ(s.state->player(), nullptr);
        ASSERT_TRUE(s.state->message());
        EXPECT_EQ(s.state->message()->rfind("Stili s'u lexua: ", 0), 0u) << *s.state->message();
    }
    {
        Screen s = Screen::ofPair();
        s.outputError = "no port";
        s.state->startPlayback(std::nullopt);
        EXPECT_EQ(s.state->message(), "S'ka dalje MIDI: no port");
        EXPECT_FALSE(s.state->outputOpen());
        EXPECT_FALSE(s.state->playing());
    }
    {
        // A send that fails stops the playback and gives the output back.
        struct Failing final : devices::MidiOutPort {
            explicit Failing(bool& closed) : closed(closed) {}
            void send(const devices::MidiMessage&) override { throw std::runtime_error("cable out"); }
            void close() override { closed = true; }
            bool& closed;
        };
        Screen s = Screen::ofPair();
        bool closed = false;
        EarCompareDevices d;
        d.acquireOutput = [&closed] { return std::make_unique<Failing>(closed); };
        auto [a, b] = versions();
        EarCompareScreenState state(s.ui, s.tasks, s.translate,
                                    {madeList("A", {std::move(a)}), madeList("B", {std::move(b)}), {}, nullptr}, d);
        state.onOpen();
        state.startPlayback(std::nullopt);
        EXPECT_EQ(state.message(), "Dalja MIDI dështoi: cable out");
        EXPECT_FALSE(state.playing());
        EXPECT_FALSE(state.outputOpen());
        EXPECT_TRUE(closed);
        EXPECT_EQ(s.ui.activeTimers(), 0u);
    }
    {
        // An input that does not open falls back to none; "Pa hyrje MIDI" closes the one that did.
        Screen s = Screen::ofPair();
        EXPECT_EQ(s.state->inputNames(), std::vector<std::string>{"Pa4X MIDI IN"});
        s.inputError = "busy";
        s.state->selectMidiInput(0);
        EXPECT_EQ(s.state->inputIndex(), std::nullopt);
        EXPECT_EQ(s.state->message(), "busy");
        s.inputError.reset();
        s.state->selectMidiInput(0);
        ASSERT_TRUE(s.keyboard);
        for (const int note : {45, 48, 52}) // A minor below the split
            s.keyboard({0x90, static_cast<std::uint8_t>(note), 90});
        EXPECT_EQ(std::pair(s.state->chordRoot(), s.state->chordType()), std::pair(9, 7));
        s.state->selectMidiInput(std::nullopt);
        EXPECT_FALSE(s.keyboard);
    }
}

TEST(EarCompareScreen, AnEndingPlayedToItsEndStopsAndClosingReleasesEverything)
{
    auto [a, b] = versions();
    a.elements["Ending1"] = element("Ending1", {track(0, {on(0, 36), off(96, 36)})});
    b.elements["Ending1"] = element("Ending1", {track(0, {on(0, 36), off(96, 36)})});
    Screen s({madeList("A", {std::move(a)}), madeList("B", {std::move(b)}), std::nullopt, nullptr});
    s.state->chooseElement("Ending1");
    ASSERT_TRUE(s.state->playing());
    s.play(4000ms);
    EXPECT_FALSE(s.state->playing());
    EXPECT_EQ(s.held, std::vector<bool>{false});
    EXPECT_EQ(s.ui.activeTimers(), 0u);

    s.state->selectMidiInput(0);
    s.state->startPlayback(std::nullopt);
    s.state->onClose();
    EXPECT_EQ(s.held, (std::vector<bool>{false, false}));
    EXPECT_FALSE(s.keyboard);
    EXPECT_EQ(s.ui.activeTimers(), 0u);
}

} // namespace
} // namespace brovane::players
