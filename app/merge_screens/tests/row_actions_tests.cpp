// The Merge page's row actions: where-used lines and dialog, the Drum Kit save from the Sound viewer, the readers of
// Keyboard Sets and Pads wherever the row's bytes are, which set's USER Sounds the synth plays before, while and
// after a player is open, sending a Sound to the synth library, and the row menu's entries.
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/element_menu.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/row_actions.h"
#include "app/merge_screens/tests/scripted_name_prompt.h"

#include "app/formats/korf_container.h"
#include "app/formats/pcg_sounds.h"

#include "testing/kst_placement_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;
using merge::ElementListItem;
using merge::SetElementKind;
using Lines = std::vector<std::string>;

// The kind is selected first because elementsOfKind takes only a side and lists whatever kind the
// panes show, so each call also leaves the page on that kind. The first row with the name wins. It
// comes back as a copy, which lets a test change its slot or file without touching the page. A
// missing name throws, and the delete test uses that as its proof that a row is gone.
ElementListItem rowNamed(MergeScreenState& page, SetElementKind kind, bool leftSide, const std::string& name)
{
    page.panes().selectKind(kind);
    for (const auto& group : page.elementsOfKind(leftSide))
        for (const ElementListItem& row : group.items)
            if (row.name == name)
                return row;
    throw std::logic_error("no row " + name);
}

// Counts the synth output updates of the test and puts the program's back afterwards.
struct SynthUpdates {
    // setSynthOutputUpdater returns the updater it replaces, and that is kept for the destructor.
    // The lambda holds this object's address, so it must not stay installed after the object is
    // gone. Because count is declared before previous, it is already zero when the updater goes
    // in.
    SynthUpdates() : previous(merge::setSynthOutputUpdater([this] { ++count; })) {}
    ~SynthUpdates() { merge::setSynthOutputUpdater(previous); }
    int count = 0;
    std::function<void()> previous;
};

// The Merge Pa4X page with the usage set as SET A and as SET B, and hooks that record what they were shown.
struct Pa4xRows {
    explicit Pa4xRows(const bt::FileTree& extraOfA = {}) : workspace(fixture.folder / "data" / "sesioni.json")
    {
        for (const char* name : {"A.SET", "B.SET"}) {
            bt::writeTree(fixture.folder / name, bt::usageSetFiles());
            // Despite the parameter's name, the extra files go into both sets. The reader test
            // depends on this: it plays "Short" from the left set and "Silent" from the right one.
            bt::writeTree(fixture.folder / name, extraOfA);
        }
        // Opening a set returns a value that the matching finishIndex call takes back together
        // with the index loaded from the opened document. Both sets are opened and indexed before
        // the page is made, and the tests then read rows and indexes straight away.
        const auto b = workspace.openSetB(formats::readSetDocument(fixture.folder / "B.SET"));
        workspace.finishIndexB(b, workspace.loadResourceIndex(*workspace.setB().document));
        const auto a = workspace.openSetA(formats::readSetDocument(fixture.folder / "A.SET"));
        workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
        page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, fixture.context);
        // The page and the rig hold the same hooks object, so a test can fill in a player or a
        // builder later and the page will call it. The lambdas below capture this rig's address,
        // so a rig has to stay where it was built and must not be copied or moved.
        page->services().rowHooks = hooks;
        hooks->usageDialog = [this](const std::string& title, const Lines& lines) { usage.emplace_back(title, lines); };
        hooks->soundViewer = [this](const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound,
                                    const Lines& lines, RowActionHooks::SaveDrumKit save) {
            // The save callback is stored as it arrives, empty or not. Whether it is set is how
            // the tests tell an editable Drum Kit from a Sound that is only shown.
            viewed.push_back({index, sound.name(), lines, std::move(save)});
        };
    }
    struct Viewed {
        merge::ResourceIndexPtr index;
        std::string name;
        Lines lines;
        RowActionHooks::SaveDrumKit save;
    };
    // The reference points into the index SET A holds at that moment. A save or an undo leads to a
    // rebuilt index, so call this again after each change instead of keeping the reference, and
    // take a copy of anything that has to outlast one.
    const formats::SoundEntry& kitOfA() const
    {
        for (const formats::SoundEntry& sound : workspace.setA().index->sounds)
            if (sound.name() == "Kit")
                return sound;
        throw std::logic_error("no kit");
    }

    // The order of these members matters. The workspace path is built from the fixture's folder,
    // and the page is made from the workspace and the fixture's context. Destruction runs the
    // other way, so the page member is released while both still exist.
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace;
    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    std::shared_ptr<MergeScreenState> page;
    std::vector<std::pair<std::string, Lines>> usage;
    std::vector<Viewed> viewed;
};

// Direct places stand on their own lines, while the places of a Sound that contains the
// multisample or sample are indented by three spaces beneath it. Repeated places are kept: "Live"
// is listed twice for "Lead". "Spare" has no places and still gets a dialog, with an empty list.
TEST(WhereUsed, ListsThePlacesOfSoundsMultisamplesAndSamples)
{
    Pa4xRows p;
    struct Case {
        SetElementKind kind;
        const char* row;
        Lines lines;
    };
    // clang-format off
    const std::vector<Case> cases{
        {SetElementKind::sound, "Lead", {"Style USER01/2 \"Beta\"", "Keyboard Set USER01/1 \"Live\"",
                                         "Keyboard Set USER01/1 \"Live\""}},
        {SetElementKind::sound, "Spare", {}},
        {SetElementKind::multisample, "Pad", {"Sound \"Pad\"", "   Style USER01/3 \"Gamma\""}},
        {SetElementKind::pcm, "Kick", {"Drum Kit \"Kit\", tasti 36", "   Style USER01/1 \"Alpha\""}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const ElementListItem row = rowNamed(*p.page, c.kind, false, c.row);
        EXPECT_EQ(p.page->rowActions().whereUsedLines(false, row), c.lines);
        p.page->rowActions().showWhereUsed(false, row);
        // Checked with ASSERT because calling back() on an empty vector is undefined.
        ASSERT_FALSE(p.usage.empty());
        EXPECT_EQ(p.usage.back(),
                  (std::pair<std::string, Lines>{"Ku përdoret \"" + std::string(c.row) + "\"", c.lines}));
    }
    // A sample row whose sample is not in the index has no lines.
    ElementListItem stray = rowNamed(*p.page, SetElementKind::pcm, false, "Kick");
    stray.slot = 40;
    // The result is optional, and its two kinds of nothing differ. Here the side has an index but
    // slot 40 matches no sample, so the list is present and empty. Further down, where the side
    // has no index, the optional itself is empty and the dialog is held back.
    EXPECT_EQ(p.page->rowActions().whereUsedLines(false, stray), Lines{});

    // Without the side's index there is no dialog.
    merge::MergeWorkspace empty(p.fixture.folder / "data2" / "sesioni.json");
    auto bare = std::make_shared<MergeScreenState>(MergePageKind::pa4x, empty, p.fixture.context);
    // The second page shares the first rig's hooks, so a dialog opened by it would be recorded in
    // p.usage. The unchanged count therefore proves that none was shown.
    bare->services().rowHooks = p.hooks;
    const std::size_t shown = p.usage.size();
    bare->rowActions().showWhereUsed(false, stray);
    EXPECT_FALSE(bare->rowActions().whereUsedLines(false, stray));
    EXPECT_EQ(p.usage.size(), shown);
}

TEST(DrumKitSave, StagesTheRebuiltBankAsOneUndoStepOfSetA)
{
    Pa4xRows p;
    const ElementListItem kit = rowNamed(*p.page, SetElementKind::sound, false, "Kit");
    p.page->rowActions().openSoundEditor(false, kit);
    ASSERT_EQ(p.viewed.size(), 1u);
    EXPECT_EQ(p.viewed[0].index, p.workspace.setA().index);
    EXPECT_EQ(p.viewed[0].lines, Lines{"Style USER01/1 \"Alpha\""});
    ASSERT_TRUE(p.viewed[0].save);

    formats::ByteVector data = p.kitOfA().data;
    // XOR with a non-zero value always changes the byte, whatever it was, and keeps the length.
    // The comparison after the undo needs that: the old data has to differ from the edited data.
    data[20] ^= 0x5A;
    const int revision = p.workspace.revision();
    p.viewed[0].save(data);
    EXPECT_EQ(p.page->status(), "Drum Kit \"Kit\" u ndryshua. Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(p.workspace.revision(), revision + 1);
    EXPECT_EQ(p.kitOfA().data, data); // index A was rebuilt over the staged bank
    // A single undo has to bring the old bytes back. It also rebuilds index A, which is why kitOfA
    // is asked again instead of reusing an earlier result.
    ASSERT_TRUE(p.workspace.undo());
    EXPECT_NE(p.kitOfA().data, data);

    // A Sound of the left set is only shown.
    p.page->rowActions().openSoundEditor(true, rowNamed(*p.page, SetElementKind::sound, true, "Kit"));
    // The left set's viewer gets index B and an empty save callback, so nothing opened from that
    // side can stage a write.
    ASSERT_EQ(p.viewed.size(), 2u);
    EXPECT_EQ(p.viewed[1].index, p.workspace.setB().index);
    EXPECT_FALSE(p.viewed[1].save);
}

TEST(DrumKitSave, RefusesWhatCannotBeWrittenAndStagesNothing)
{
    struct Case {
        const char* what;
        // Each case gets a fresh rig and its own copy of the kit, and spoils one of the two. The
        // index is already loaded by then, so the kit is still known when its bank disappears or
        // turns unreadable, and the refusal has to come from reading the bank during the save.
        std::function<void(Pa4xRows&, formats::SoundEntry&)> spoil;
        const char* status;
    };
    const std::vector<Case> cases{
        {"missing bank",
         [](Pa4xRows& p, formats::SoundEntry&) {
             std::filesystem::remove(p.fixture.folder / "A.SET" / "SOUND" / "USERDK01.PCG");
         },
         "Gabim: Skedari SOUND/USERDK01.PCG mungon"},
        {"no Korg container",
         [](Pa4xRows& p, formats::SoundEntry&) {
             bt::writeTree(p.fixture.folder / "A.SET", {{"SOUND/USERDK01.PCG", bt::bytesOf("not a bank")}});
         },
         "Gabim: Nuk është bankë KORF"},
        {"empty slot",
         [](Pa4xRows&, formats::SoundEntry& kit) {
             kit.entry = kit.entry.withSlot(9); // the bank holds nothing there
         },
         "Gabim: Drum Kit \"Kit\" nuk gjendet te banka SOUND/USERDK01.PCG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pa4xRows p;
        formats::SoundEntry kit = p.kitOfA();
        c.spoil(p, kit);
        // The save is called directly, not through the viewer, so that the altered entry of the
        // last case reaches it. The new data has the length of the old, which keeps a size
        // difference out of the picture.
        p.page->rowActions().saveDrumKitEdit(p.workspace.setA().index, kit, formats::ByteVector(kit.data.size(), 7));
        EXPECT_EQ(p.page->status(), c.status);
        // A fresh rig starts at revision 0 with no staged bytes, so these two checks show that a
        // refused save leaves neither an undo step nor a half-written bank behind.
        EXPECT_EQ(p.workspace.revision(), 0);
        EXPECT_TRUE(p.workspace.setA().document->fileBytes.empty());
    }
}

TEST(RowReaders, ReadPa4xKeyboardSetsAndPadsAndSayWhyOneDoesNotPlay)
{
    bt::FixturePad silent;
    silent.name = "Silent";
    silent.patterns = {{}};
    // "Short" lists a single Sound, and its bank is expected to be refused by the reader below.
    // "Silent" is readable but has no notes, so it gets past the reader and is stopped just before
    // the player.
    Pa4xRows p({{"KEYBOARDSET/USER02.PRF",
                 bt::pa4xKeyboardSetBank({{"Short", 0, {bt::kUsageSpare}, bt::KeyboardSetForm::markers}}, 12)},
                {"PAD/USER02.PAD", bt::pa4xPadBank({silent}, 21)}});
    std::vector<std::string> played;
    convert::KeyboardSetPartSounds parts;
    p.hooks->keyboardSetPlayer = [&](const std::string& name, const convert::KeyboardSetPartSounds& sounds,
                                     const merge::ResourceIndexPtr& index, const std::string& model,
                                     const RowActionHooks::UsageOf&) {
        played.push_back(name);
        parts = sounds;
        EXPECT_EQ(index, p.workspace.setB().index); // a left row plays the left set's Sounds
        EXPECT_EQ(model, "Pa4X");
    };
    p.hooks->padPlayer = [&](const std::string& name, const merge::PadContent&) { played.push_back(name); };

    const ElementListItem live = rowNamed(*p.page, SetElementKind::keyboardSet, true, "Live");
    p.page->rowActions().playKeyboardSetWithMidiIn(true, live);
    EXPECT_EQ(played, Lines{"Live"});
    // Parts are looked up by position, so checking 0 and 2 also shows that the Sounds keep their
    // places in the array.
    EXPECT_EQ(parts[0], bt::kUsageLead);
    EXPECT_EQ(parts[2], bt::kUsageFactory);

    ElementListItem gone = live;
    // Slot 30 of the bank holds no Keyboard Set. The reader then returns an empty optional, and
    // playing reports the row's name. For "Short" below, the status goes on with a reason instead.
    gone.slot = 30;
    EXPECT_FALSE(p.page->rowActions().readKeyboardSetSounds(true, gone));
    p.page->rowActions().playKeyboardSetWithMidiIn(true, gone);
    EXPECT_EQ(p.page->status(), "Keyboard Set-i nuk u lexua: Live");
    p.page->rowActions().playKeyboardSetWithMidiIn(true, rowNamed(*p.page, SetElementKind::keyboardSet, true, "Short"));
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the reason stays free to change. value_or turns a missing status into a plain
    // mismatch instead of an exception.
    EXPECT_EQ(p.page->status().value_or("").rfind("Keyboard Set-i nuk u lexua: Keyboard Set-i s", 0), 0u)
        << p.page->status().value_or("");

    EXPECT_TRUE(p.page->rowActions().readPadContent(false, rowNamed(*p.page, SetElementKind::pad, false, "Hit")));
    p.page->rowActions().playPad(false, rowNamed(*p.page, SetElementKind::pad, false, "Silent"));
    EXPECT_EQ(p.page->status(), "Ky Pad s'ka nota për t'u dëgjuar.");
    // The bank is deleted only after "Hit" has been read once. The page still lists the row
    // afterwards, so the failure appears when the Pad is played, as a status and not as an
    // exception.
    std::filesystem::remove(p.fixture.folder / "A.SET" / "PAD" / "USER01.PAD");
    p.page->rowActions().playPad(false, rowNamed(*p.page, SetElementKind::pad, false, "Hit"));
    EXPECT_EQ(p.page->status().value_or("").rfind("Pad-i nuk u lexua: ", 0), 0u);
    // "Live" is still the only entry: the empty slot, the refused bank, the silent Pad and the
    // missing file each set a status without reaching a player.
    EXPECT_EQ(played, Lines{"Live"});

    // A bank staged in SET A is read from memory, not from the disk.
    const auto staged = formats::SharedBytes::copyOf(
        bt::pa4xKeyboardSetBank({{"Live", 0, {bt::kUsagePad, bt::kUsagePad, bt::kUsagePad, bt::kUsagePad}}}));
    p.workspace.commitFiles("test", {{"KEYBOARDSET/USER01.PRF", staged}});
    // The row was taken from the left side but is read here as a right-hand one. The side argument
    // decides which set is read, and the row supplies the file and slot. All four staged parts
    // play the same Sound, so part 3 can only match if the staged bank was used.
    const auto fromMemory = p.page->rowActions().readKeyboardSetSounds(false, live);
    ASSERT_TRUE(fromMemory);
    EXPECT_EQ((*fromMemory)[3], bt::kUsagePad);
}

TEST(RowPlayers, TheSynthPlaysThePlayedSetWhileAPlayerIsOpenAndSetAAfterwards)
{
    Pa4xRows p;
    SynthUpdates updates;
    merge::publishSetSoundIndex(p.workspace.setA().index);
    merge::ResourceIndexPtr during;
    p.hooks->padPlayer = [&](const std::string&, const merge::PadContent&) { during = merge::currentSetSoundIndex(); };
    p.hooks->stylePlayer = [&](const StyleAudition& audition) {
        during = merge::currentSetSoundIndex();
        EXPECT_EQ(audition.title, "Alpha");
        EXPECT_TRUE(audition.style);
    };
    // Read after SET A is published, because that call may itself run the updater and must not be
    // counted with the player's changes.
    const int before = updates.count;
    p.page->rowActions().playPad(true, rowNamed(*p.page, SetElementKind::pad, true, "Hit"));
    EXPECT_EQ(during, p.workspace.setB().index);
    EXPECT_EQ(merge::currentSetSoundIndex(), p.workspace.setA().index);
    EXPECT_EQ(updates.count, before + 2); // to B and back: each change re-registers the synth's output

    // Cleared so that the value left by the Pad player cannot satisfy the check if the Style
    // player is never called.
    during = nullptr;
    p.page->rowActions().playStyle(true, rowNamed(*p.page, SetElementKind::style, true, "Alpha"));
    EXPECT_EQ(during, p.workspace.setB().index);
    EXPECT_EQ(merge::currentSetSoundIndex(), p.workspace.setA().index);

    // A right-hand row plays SET A throughout: nothing changes, nothing is re-registered.
    const int steady = updates.count;
    p.page->rowActions().playPad(false, rowNamed(*p.page, SetElementKind::pad, false, "Hit"));
    // The Style player left index B in this variable, so finding index A here also proves that the
    // Pad player ran.
    EXPECT_EQ(during, p.workspace.setA().index);
    EXPECT_EQ(updates.count, steady);
}

TEST(SendToSynth, NamesTheFileAfterTheSoundAndItsAddressAndCountsWhatWasMade)
{
    Pa4xRows p;
    std::vector<std::string> files;
    // Steers the builder's outcome: a positive number is reported as presets made, 0 as nothing to
    // send, and a negative one makes the builder throw. The three sends below run with 1, 0 and
    // -1.
    int presets = 1;
    p.hooks->soundFontBuilder = [&](const merge::ResourceIndexPtr& index, const std::string& file,
                                    const std::vector<formats::SoundEntry>& sounds) {
        EXPECT_EQ(index, p.workspace.setB().index);
        EXPECT_EQ(sounds.size(), 1u);
        files.push_back(file);
        if (presets < 0)
            throw std::runtime_error("Dosja s'u krijua");
        return SoundFontCounts{presets, 0, 3};
    };
    const ElementListItem lead = rowNamed(*p.page, SetElementKind::sound, true, "Lead");
    p.page->rowActions().sendSoundToSynth(true, lead);
    EXPECT_EQ(p.page->status(), "1 tingull kaloi te Brovane Synth me emrin dhe numrin e organos.");
    presets = 0;
    p.page->rowActions().sendSoundToSynth(true, rowNamed(*p.page, SetElementKind::sound, true, "Kit"));
    EXPECT_EQ(p.page->status(), "Ky Sound s'ka samples USER për t'u dërguar.");
    presets = -1;
    p.page->rowActions().sendSoundToSynth(true, lead);
    // The text of the builder's exception becomes the status as it stands, so a failing builder
    // does not take the page down.
    EXPECT_EQ(p.page->status(), "Dosja s'u krijua");
    // The name is built from the Sound's name and its three address numbers, for example "Lead" at
    // 121-64-2. Sending "Lead" again gives the same file name, and the list also shows that the
    // builder was called in all three cases, including the two that made nothing.
    EXPECT_EQ(files, (Lines{"Lead 121-64-2.sf2", "Kit 120-64-0.sf2", "Lead 121-64-2.sf2"}));
}

// The right side's queued row of the current kind (an empty row without one).
ElementListItem queuedRow(MergeScreenState& page)
{
    // The kind is not selected here. The tests rely on their latest rowNamed call having left the
    // page on the kind they queued. They then assert that the row is pending, because the empty
    // row returned at the end would otherwise be used as a real one.
    for (const auto& group : page.elementsOfKind(false))
        for (const ElementListItem& row : group.items)
            if (row.pending)
                return row;
    return {};
}

// The menu of a row as the page's screen asks for it.
std::vector<ElementMenuEntry> menuOf(MergeScreenState& page, bool leftPane, const ElementListItem& row)
{
    // The entries are worked out from the state passed in on each call, so a hook filled in
    // between two calls shows up in the second.
    return elementMenuEntries(page.isPa4xPage(), page.busy(), page.panes(), page.pendingEdits(),
                              page.services().rowHooks, leftPane, row);
}

std::vector<std::string> valuesOf(const std::vector<ElementMenuEntry>& entries)
{
    std::vector<std::string> values;
    for (const ElementMenuEntry& entry : entries)
        values.push_back(entry.value);
    return values;
}

TEST(ElementMenu, OffersTheEntriesOfEachRowInOrderWithEmptyHooksDisabled)
{
    Pa4xRows p;
    struct Case {
        SetElementKind kind;
        bool left;
        const char* row;
        Lines values;
    };
    // clang-format off
    const std::vector<Case> cases{
        {SetElementKind::style, true, "Alpha", {"play", "copy"}},
        {SetElementKind::sound, true, "Lead", {"info", "edit", "copy"}},
        {SetElementKind::style, false, "Alpha", {"play", "rename", "delete", "purge", "move"}},
        {SetElementKind::sound, false, "Lead", {"info", "edit", "renameSound", "replaceSound", "purge"}},
        {SetElementKind::keyboardSet, false, "Live", {"kbdPlay", "purge", "move"}},
        {SetElementKind::pad, false, "Hit", {"padPlay"}},
        {SetElementKind::multisample, false, "Pad", {"info", "purge"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto entries = menuOf(*p.page, c.left, rowNamed(*p.page, c.kind, c.left, c.row));
        EXPECT_EQ(valuesOf(entries), c.values);
        for (const ElementMenuEntry& entry : entries) {
            // The fixture's hooks: the where-used dialog and the Sound viewer; the players and the library are not.
            const bool hooked = entry.value == "info" || entry.value == "edit";
            // Entries that need a player are listed even while their hook is empty, but disabled.
            // The enabled flag is checked only for entries tied to a hook; for "copy", "purge" and
            // the like just the presence and order are tested. "synth" behaves differently:
            // without its builder it is left out altogether, as the cases above show.
            const bool later =
                entry.value == "play" || entry.value == "padPlay" || entry.value == "kbdPlay" || entry.value == "synth";
            if (hooked || later) {
                EXPECT_EQ(entry.enabled, hooked) << entry.value;
            }
        }
    }
    // "synth" only with the synth library's SF2 builder, after the Sound viewer.
    p.hooks->soundFontBuilder = [](const merge::ResourceIndexPtr&, const std::string&,
                                   const std::vector<formats::SoundEntry>&) { return SoundFontCounts{}; };
    EXPECT_EQ(valuesOf(menuOf(*p.page, false, rowNamed(*p.page, SetElementKind::sound, false, "Lead"))),
              (Lines{"info", "edit", "synth", "renameSound", "replaceSound", "purge"}));
}

TEST(ElementMenu, RenamesAndDeletesRowsOfSetA)
{
    Pa4xRows p;
    auto prompt = std::make_shared<test::ScriptedNamePrompt>();
    p.page->services().namePrompt = prompt;
    // The answers are used up in order, one for each rename, so the sequence of the menu calls
    // below matters.
    prompt->answers = {"Lead 2", "Beta 2"};
    p.page->menu().run(false, rowNamed(*p.page, SetElementKind::sound, false, "Lead"), "renameSound");
    EXPECT_EQ(p.page->status(), "Tingulli u riemërtua \"Lead 2\". Kalon te seti kur shtyp Save Set As.");
    p.page->menu().run(false, rowNamed(*p.page, SetElementKind::style, false, "Beta"), "rename");
    EXPECT_EQ(prompt->asked, (Lines{"Riemërto tingullin|Lead", "Riemërto stilin|Beta"}));
    // Each rename is one revision, and the delete that follows makes the third.
    EXPECT_EQ(p.workspace.revision(), 2);

    p.page->menu().run(false, rowNamed(*p.page, SetElementKind::style, false, "Beta 2"), "delete");
    EXPECT_EQ(p.workspace.revision(), 3);
    EXPECT_THROW(rowNamed(*p.page, SetElementKind::style, false, "Beta 2"), std::logic_error);
}

// The Merge Pa5X page: the left KST "Source" and the right KST "Show", both with the Keyboard Sets "1 Live" and
// "2 Solo", whose Upper 1 plays a Sound of each set's own, and a Pad "Clap".
struct Pa5xRows {
    Pa5xRows() : workspace(fixture.folder / "data" / "sesioni.json")
    {
        // The address's last number differs by set, 7 in Source and 1 in Show, so a test can tell
        // from the Sound read which folder it came from. The Keyboard Sets have the same names in
        // both.
        for (const auto& [name, sound] :
             {std::pair{"Source.KST", SoundAddress{121, 64, 7}}, std::pair{"Show.KST", SoundAddress{121, 64, 1}}}) {
            bt::KstFolderSpec spec;
            spec.styles = {bt::typicalKstStyle("Disco")};
            spec.pads = {"Clap"};
            bt::writeKstFolder(fixture.folder / name, spec);
            bt::writeTree(fixture.folder / name, {{"KEYBOARDSET/User 01/1 Live.ksc", keyboardSetCalling(sound)},
                                                  {"KEYBOARDSET/User 01/2 Solo.ksc", keyboardSetCalling(sound)}});
        }
        page = std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, fixture.context);
        page->services().rowHooks = hooks;
        // The file dialog's answer has to be set before the openSide call that uses it. Swapping
        // the pairs would put Source on the right and turn the expected Sounds around.
        fixture.fileDialogs.answerNext((fixture.folder / "Show.KST").string());
        page->openSide(false);
        fixture.fileDialogs.answerNext((fixture.folder / "Source.KST").string());
        page->openSide(true);
    }
    static bt::Bytes keyboardSetCalling(SoundAddress sound)
    {
        bt::KeyboardSetPartMidis parts;
        // Only the first part is given a clip, so the tests look for the Sound in parts[0].
        parts[0] = bt::kstClipMidi({{{0, 60, 100, 96}}}, 384, sound);
        const formats::ByteVector bytes = bt::kstKeyboardSetWithParts(parts);
        return bt::Bytes(bytes.begin(), bytes.end());
    }

    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace;
    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    std::shared_ptr<MergeScreenState> page;
};

TEST(RowReaders, ReadKstRowsFromTheirSourceFolderAndTheStagedWrites)
{
    Pa5xRows p;
    // Both sides have to be open before anything below dereferences them. If one failed to load,
    // the page's status is printed with the failure.
    ASSERT_TRUE(p.page->ksts().a() && p.page->ksts().b()) << p.page->status().value_or("");
    // A queued Keyboard Set is read from the folder it was queued from, and plays that set's Sounds.
    const ElementListItem solo = rowNamed(*p.page, SetElementKind::keyboardSet, true, "2 Solo");
    p.page->queue().queueElementsForCopy(p.page->ksts().b()->path, SetElementKind::keyboardSet, {solo},
                                         std::string("User 02"), std::nullopt);
    const ElementListItem queued = queuedRow(*p.page);
    ASSERT_TRUE(queued.pending) << p.page->status().value_or("");
    merge::ResourceIndexPtr playedWith;
    std::string playedModel;
    p.hooks->keyboardSetPlayer = [&](const std::string&, const convert::KeyboardSetPartSounds& parts,
                                     const merge::ResourceIndexPtr& index, const std::string& model,
                                     const RowActionHooks::UsageOf&) {
        // The queued row is listed on the right but must yield 7, the number used by Source.
        // Reading it from Show would give 1.
        EXPECT_EQ(parts[0], (SoundAddress{121, 64, 7}));
        playedWith = index;
        playedModel = model;
    };
    p.page->rowActions().playKeyboardSetWithMidiIn(false, queued);
    EXPECT_EQ(playedWith, p.page->resourceIndexFor(true));
    EXPECT_EQ(playedModel, "Pa5X"); // factory Sounds are named from the page's own catalogue

    // A write staged for the right KST under a path with other separators is what a Keyboard Set reads; a Pad reads
    // its file on disk.
    const ElementListItem live = rowNamed(*p.page, SetElementKind::keyboardSet, false, "1 Live");
    EXPECT_EQ((*p.page->rowActions().readKeyboardSetSounds(false, live))[0], (SoundAddress{121, 64, 1}));
    std::string backslashed = *live.file;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // The staged path differs from the row's only in its separators, with every '/' turned into
    // '\\'. The Sound number moving from 1 on disk to 9 shows that the lookup treats both
    // spellings as the same file.
    p.workspace.applyPendingKstFiles(
        {{backslashed, formats::SharedBytes::copyOf(Pa5xRows::keyboardSetCalling({121, 64, 9}))}});
    EXPECT_EQ((*p.page->rowActions().readKeyboardSetSounds(false, live))[0], (SoundAddress{121, 64, 9}));
    const ElementListItem clap = rowNamed(*p.page, SetElementKind::pad, false, "Clap");
    std::string padPath = *clap.file;
    std::replace(padPath.begin(), padPath.end(), '/', '\\');
    p.workspace.applyPendingKstFiles({{padPath, formats::SharedBytes::copyOf(bt::bytesOf("not a pad"))}});
    // The staged bytes are not a Pad, so a successful read can only come from the file on disk.
    EXPECT_TRUE(p.page->rowActions().readPadContent(false, clap));

    // A Pad of the right KST plays the right KST's USER Sounds, and they stay the synth's source afterwards.
    SynthUpdates updates;
    merge::ResourceIndexPtr during;
    p.hooks->padPlayer = [&](const std::string&, const merge::PadContent&) { during = merge::currentKstSoundIndex(); };
    // The left index is published first so that the Pad has something to switch away from. The
    // expected count is one update and not two: unlike the Pa4X page, nothing is switched back
    // when the player returns.
    merge::publishKstSoundIndex(p.page->resourceIndexFor(true));
    const int before = updates.count;
    p.page->rowActions().playPad(false, clap);
    EXPECT_EQ(during, p.page->resourceIndexFor(false));
    EXPECT_EQ(merge::currentKstSoundIndex(), p.page->resourceIndexFor(false));
    EXPECT_EQ(updates.count, before + 1);
}

TEST(DrumKitSave, OnThePa5xPageIsAPendingWriteAndAQueuedSoundIsOnlyShown)
{
    Pa5xRows p;
    std::vector<std::pair<merge::ResourceIndexPtr, RowActionHooks::SaveDrumKit>> viewed;
    p.hooks->soundViewer = [&](const merge::ResourceIndexPtr& index, const formats::SoundEntry&, const Lines&,
                               RowActionHooks::SaveDrumKit save) { viewed.emplace_back(index, std::move(save)); };
    const ElementListItem own = rowNamed(*p.page, SetElementKind::sound, false, "Fixture Sound");
    p.page->rowActions().openSoundEditor(false, own);
    ASSERT_EQ(viewed.size(), 1u);
    ASSERT_TRUE(viewed[0].second);
    const formats::ByteVector data(own.sound->data.size(), 0x33);
    viewed[0].second(data);
    EXPECT_EQ(p.page->status(), "Drum Kit \"Fixture Sound\" u ndryshua. Kalon te seti kur shtyp Save Set As.");
    // A staged write of the right KST, which its index reads.
    EXPECT_TRUE(p.workspace.kstEdits().contains(own.sound->path));
    // The row is looked up again because the one in own still carries the Sound from before the
    // save.
    EXPECT_EQ(rowNamed(*p.page, SetElementKind::sound, false, "Fixture Sound").sound->data, data);

    p.page->queue().queueElementsForCopy(p.page->ksts().b()->path, SetElementKind::sound,
                                         {rowNamed(*p.page, SetElementKind::sound, true, "Fixture Sound")},
                                         std::nullopt, std::nullopt);
    const ElementListItem queued = queuedRow(*p.page);
    ASSERT_TRUE(queued.pending) << p.page->status().value_or("");
    p.page->rowActions().openSoundEditor(false, queued);
    ASSERT_EQ(viewed.size(), 2u);
    EXPECT_EQ(viewed[1].first, p.page->resourceIndexFor(true));
    // The queued Sound belongs to the left KST, so it is shown over that side's index and gets no
    // save callback, although its row stands on the right.
    EXPECT_FALSE(viewed[1].second);
}

TEST(ElementMenu, OffersUnqueueOnlyForQueuedRowsAndRemoveForTheRightKstsOwn)
{
    Pa5xRows p;
    const ElementListItem solo = rowNamed(*p.page, SetElementKind::keyboardSet, true, "2 Solo");
    p.page->queue().queueElementsForCopy(p.page->ksts().b()->path, SetElementKind::keyboardSet, {solo},
                                         std::string("User 02"), std::nullopt);
    const ElementListItem queued = queuedRow(*p.page);
    EXPECT_EQ(valuesOf(menuOf(*p.page, false, queued)), (Lines{"kbdPlay", "unpend"}));
    // This copy keeps the pending mark but names a file that was not queued itself. Such a row
    // cannot be taken out of the queue on its own, so "unpend" is missing from its menu.
    ElementListItem comesAlong = queued;
    comesAlong.file = "KEYBOARDSET/User 01/9 Other.ksc";
    EXPECT_EQ(valuesOf(menuOf(*p.page, false, comesAlong)), Lines{"kbdPlay"});
    const ElementListItem live = rowNamed(*p.page, SetElementKind::keyboardSet, false, "1 Live");
    EXPECT_EQ(valuesOf(menuOf(*p.page, false, live)), (Lines{"kbdPlay", "rename", "remove", "purge", "move"}));

    p.page->menu().run(false, queued, "unpend");
    EXPECT_TRUE(p.page->pendingEdits().pending().pendingCopies.empty());
    p.page->menu().run(false, live, "remove");
    EXPECT_EQ(p.page->status(), "\"1 Live\" hiqet nga kopja kur shtyp Save Set As. Origjinali nuk preket.");
    // Removed elements are recorded by file path, even though the set is called removedNames and
    // the status shows the display name.
    EXPECT_TRUE(p.page->pendingEdits().pending().removedNames.contains(*live.file));
    // The first undo takes back the removal and the second the unqueueing, so the queued copy is
    // there again. Each menu action is therefore one undo step of its own.
    p.page->undo();
    p.page->undo();
    EXPECT_EQ(p.page->pendingEdits().pending().pendingCopies.size(), 1u);
}

TEST(MoveDialogAnswer, AcceptsASlotInRangeAndNamesTheRangeOtherwise)
{
    MoveDialogRequest pa4x;
    pa4x.groups = {"USER01.STY", "USER02.STY"};
    pa4x.slotCount = 48;
    // The values sit around the range 1 to 48: 0 and 49 lie just outside it, "5x" starts with a
    // valid number but has a trailing letter, and the last does not fit a 32-bit integer, so it
    // has to be refused and not wrapped into range.
    for (const char* bad : {"0", "-3", "49", "", "  ", "abc", "5x", "99999999999"}) {
        const auto result = moveDialogAnswer(pa4x, "USER02.STY", "", bad);
        ASSERT_TRUE(std::holds_alternative<MoveDialogError>(result)) << bad;
        // The text keeps its {n} placeholder and the limit travels separately in count, so whoever
        // shows the error has to put the two together.
        EXPECT_EQ(std::get<MoveDialogError>(result).text, "Vendi duhet nga 1 deri {n}.");
        EXPECT_EQ(std::get<MoveDialogError>(result).count, "48");
    }
    const auto ok = std::get<MoveDialogAnswer>(moveDialogAnswer(pa4x, "USER02.STY", "New", " 17 "));
    EXPECT_EQ(ok.target, "USER02.STY"); // no new banks on the Merge Pa4X page
    // The user counts slots from 1 and the answer counts from 0: " 17 " is trimmed, read as 17 and
    // returned as 16.
    EXPECT_EQ(ok.slot, 16);

    MoveDialogRequest pa5x = pa4x;
    pa5x.pa4x = false;
    pa5x.asksSlot = false;
    pa5x.slotCount = 300;
    // With asksSlot off the slot text is not checked: "0", refused above, passes here and the slot
    // is simply 0. A typed folder name is trimmed and wins over the chosen group.
    const auto folder = std::get<MoveDialogAnswer>(moveDialogAnswer(pa5x, "User 01", "  Live  ", "0"));
    EXPECT_EQ(folder.target, "Live");
    EXPECT_EQ(folder.slot, 0);
    // A name of blanks alone counts as no name, so the chosen group stays the target.
    EXPECT_EQ(std::get<MoveDialogAnswer>(moveDialogAnswer(pa5x, "User 01", "   ", "")).target, "User 01");
}

} // namespace
} // namespace brovane::merge_screens
