// The synth set document: what items need, copies that bring it along, renames and deletes that keep or drop the
// references, undo over whole-set snapshots, and the set's three ways in.
#include "app/synth_panels/synth_set_document.h"

#include "app/synth_model/performance_archive.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_library.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::synth_panels {
namespace {

namespace fs = std::filesystem;
using S = SynthSetSection;
using synth_model::patchKeyNumber;
using synth_model::patchSoundKey;

// Two tone names of one patchKeyNumber, found by search.
std::pair<std::string, std::string> collidingToneNames()
{
    // Maps each number to the first name that gave it. The loop has no upper bound and ends only
    // on a repeat, so it relies on patchKeyNumber giving one number for two of the names tried.
    std::map<int, std::string> seen;
    for (int i = 0;; ++i) {
        const std::string n = "Ton " + std::to_string(i);
        // emplace leaves the entry alone when its key is taken, so on a repeat hit still holds the
        // earlier name. The pair is therefore two different names, the earlier one first.
        const auto [hit, fresh] = seen.emplace(patchKeyNumber(n), n);
        if (!fresh)
            return {hit->second, n};
    }
}

// The document with one more item, built as a set would be read.
void putItem(SynthSetDocument& doc, S section, const std::string& name, Json item)
{
    // The item goes in through the set's JSON and the document is replaced by one read anew. The
    // replacement starts with no steps, so this prepares a state without filling pendingSteps or
    // the undo history, and it also drops whatever was recorded before. The library records and
    // the name are handed over beside the JSON so that they survive the rebuild.
    Json set = doc.toSetJson();
    set[sectionJsonKey(section)][name] = std::move(item);
    doc = SynthSetDocument::fromSetJson(set, doc.libraries, doc.name);
}

LibraryFilePtr heldFile(std::vector<std::uint8_t> bytes)
{
    // The record has bytes and no path, as opposed to one made by libraryFileAt, which refers to a
    // file on disk.
    auto file = std::make_shared<SynthSetLibraryFile>();
    // The size has to be taken before the next line moves the vector away.
    file->size = bytes.size();
    file->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return file;
}

// A set with one performance playing a designed tone and a library sound, in a LIVE folder with a colour, and the
// favourites of both.
SynthSetDocument dasmaSet(const std::string& toneName = "Zurna")
{
    // KEY and TONE are placeholders filled in below. The bare 7 among the parts is no object and
    // names no sound, and Gone.sf2 has no library record, so the set also covers a part to pass
    // over and a library that is missing.
    std::string text = R"({
        "performances": {
            "Dasma": {"parts": [{"id": "KEY", "name": "TONE"}, {"id": "Pads.sf2|0|3"}, 7]},
            "Vals": {"parts": [{"id": "korg|1|2"}]}},
        "patches": {"TONE": {"name": "TONE", "cat": "Fryme", "osc": [{"type": "sample", "sample": "Pads.sf2|0|1"}]}},
        "tracks": {"Organo": {"id": "Gone.sf2|0|0", "name": "Organo"}},
        "live": {"folders": [{"name": "Dasma", "items": ["p:Dasma", "s:KEY"]}], "colour": {"p:Dasma": 3, "s:KEY": 5}},
        "favorites": ["p:Dasma", "KEY"]
    })";
    // Each search starts again at the beginning of the text, so a value must not contain its own
    // placeholder: a tone name with "TONE" in it would be replaced for ever. The match is
    // case-sensitive, so names such as "Ton 5" are fine.
    for (const auto& [placeholder, value] :
         {std::pair{std::string("KEY"), patchSoundKey(toneName)}, std::pair{std::string("TONE"), toneName}})
        for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
            text.replace(at, placeholder.size(), value);
    const Json set = Json::parse(text);
    return SynthSetDocument::fromSetJson(set, {{"Pads.sf2", heldFile({1, 2, 3, 4})}}, "Dasma");
}

// Follows the references of one set in both directions: from an item to what it needs, and from a
// library back to its users.
TEST(SynthSetDocument, NamesCountsAndWhatAnItemNeeds)
{
    SynthSetDocument doc = dasmaSet();
    // LIVE folders keep their list order. Sorted names would put "Dasma" before "zeta", so
    // inserting "zeta" at the front tells the two apart.
    doc.live.folders.insert(doc.live.folders.begin(), {"zeta", {}});
    EXPECT_EQ(doc.names(S::live), (std::vector<std::string>{"zeta", "Dasma"}));
    EXPECT_EQ(doc.names(S::performances), (std::vector<std::string>{"Dasma", "Vals"}));
    EXPECT_EQ(doc.countOf(S::libraries), 1U);
    EXPECT_EQ(doc.librarySize(), 4U);
    // The raw sound ids in part order. The part that is only a 7 adds nothing.
    EXPECT_EQ(doc.referencedNames(S::performances, "Dasma"),
              (std::vector<std::string>{patchSoundKey("Zurna"), "Pads.sf2|0|3"}));
    // The same ids resolved to items: the tone's key leads to "Zurna", and "Pads.sf2|0|3" to the
    // library file named before the first bar.
    EXPECT_EQ(doc.dependenciesOf(S::performances, "Dasma"),
              (std::vector<SynthSetItem>{{S::patches, "Zurna"}, {S::libraries, "Pads.sf2"}}));
    // Only one step deep: the folder's performance plays Pads.sf2, yet the library is not listed
    // for the folder. withDependencies below follows the chain to its end.
    EXPECT_EQ(doc.dependenciesOf(S::live, "Dasma"),
              (std::vector<SynthSetItem>{{S::performances, "Dasma"}, {S::patches, "Zurna"}}));
    // The Upper preset in tracks asks for Gone.sf2. The "korg" ids name no library file and are
    // not reported as missing.
    EXPECT_EQ(doc.missingLibraries(), (std::set<std::string>{"Gone.sf2"}));
    EXPECT_EQ(doc.dependantsOf(S::libraries, "Pads.sf2"),
              (std::vector<SynthSetItem>{{S::performances, "Dasma"}, {S::patches, "Zurna"}}));
    // Starting from the folder alone, the closure adds its performance and tone and then their
    // library. "nowhere" is not in the set and drops out without an error.
    const auto closed = doc.withDependencies({{S::live, {"Dasma", "nowhere"}}});
    EXPECT_EQ(closed.closed, (std::map<S, std::set<std::string>>{{S::performances, {"Dasma"}},
                                                                 {S::patches, {"Zurna"}},
                                                                 {S::libraries, {"Pads.sf2"}},
                                                                 {S::live, {"Dasma"}}}));
    EXPECT_EQ(doc.patchForKey(patchSoundKey("Zurna")), "Zurna");
    // A key whose last field is no number, or is empty, gives no tone and does not throw.
    EXPECT_EQ(doc.patchForKey("Vex Patches|0|x1"), std::nullopt);
    EXPECT_EQ(doc.patchForKey("Vex Patches|0|"), std::nullopt);
    // Performances, tones, Upper presets and LIVE folders in that order, then the favourites that are no
    // performances.
    const std::string zurna = patchSoundKey("Zurna");
    // Repeats are kept: the tone's key stands here three times, from the performance's part, the
    // folder's tile and the favourites.
    EXPECT_EQ(doc.referencedSoundIds(), (std::vector<std::string>{zurna, "Pads.sf2|0|3", "korg|1|2", "Pads.sf2|0|1",
                                                                  "Gone.sf2|0|0", zurna, zurna}));
}

TEST(SynthSetDocument, TheSetMapHasNoBendWithoutItAndListsWhatItLacks)
{
    // No tone in this set has the number 12, so the first part refers to a tone from elsewhere,
    // while the second is a "korg" sound.
    SynthSetDocument doc = SynthSetDocument::fromSetJson(
        Json{{"performances", {{"P", {{"parts", Json::array({{{"id", "Vex Patches|0|12"}}, {{"id", "korg|0|1"}}})}}}}}},
        {});
    const Json set = doc.toSetJson();
    EXPECT_FALSE(set.contains("bend"));
    // Only the tone key without its tone leads to an entry; the "korg" part adds none.
    EXPECT_EQ(set.at("needsSets"), Json::array({"Vex Patches"}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : set.items())
        keys.push_back(key);
    // Order is compared as well as presence. The expected order is not alphabetical, so this holds
    // only while Json keeps its keys as they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "kind", "performances", "patches", "osc", "fxp", "tracks", "bus",
                                              "glides", "harmony", "live", "favorites", "libraries", "needsSets"}));
    // An empty bend is left out of the map, and one with content is written as it is.
    doc.bend = {{"range", 2}};
    EXPECT_EQ(doc.toSetJson().at("bend"), doc.bend);
}

TEST(SynthSetDocument, ASetOfTheWrongShapeIsRefusedWhole)
{
    // Each of these has a container of the wrong kind: an array where named items belong, a string
    // for the favourites, a string for the folder list, and a number for a folder's items.
    const std::vector<Json> broken{
        {{"performances", Json::array()}},
        {{"favorites", "p:x"}},
        {{"live", {{"folders", "not a list"}}}},
        {{"live", {{"folders", Json::array({{{"name", "A"}, {"items", 3}}})}}}},
    };
    for (const Json& set : broken)
        EXPECT_THROW(SynthSetDocument::fromSetJson(set, {}), nlohmann::json::type_error) << set.dump();
    // Single wrong values are passed over instead: tone "A" is no object, live is a number, bend
    // is a string and one favourite is a 1. The initializer {1, "k"} becomes a JSON array because
    // its first element is no string; a list of pairs that each start with a string becomes an
    // object.
    const auto doc = SynthSetDocument::fromSetJson(
        Json{{"patches", {{"A", 1}, {"B", Json::object()}}}, {"live", 5}, {"bend", "x"}, {"favorites", {1, "k"}}}, {});
    EXPECT_EQ(doc.names(S::patches), (std::vector<std::string>{"B"}));
    EXPECT_EQ(doc.favorites, (std::vector<std::string>{"k"}));
    EXPECT_TRUE(doc.bend.empty());
}

// Tiles and favourites hold a key built from the tone's number, not its name. With two tones of
// one number the key still finds a tone after the first is deleted, so the references may go only
// with the second.
TEST(SynthSetDocument, DeletingATonePullsItsTilesOnlyWhenNoOtherToneSharesItsNumber)
{
    const auto [first, second] = collidingToneNames();
    SynthSetDocument doc = dasmaSet(first);
    doc.rename(S::patches, first, first); // refused: same name, records nothing
    ASSERT_EQ(doc.pendingSteps.size(), 0U);
    // From here both tones answer to the same key, which the folder, the colours and the
    // favourites already hold.
    putItem(doc, S::patches, second, Json::object());
    const std::string key = patchSoundKey(first);

    EXPECT_EQ(doc.deleteItems(S::patches, {first}), 1U);
    EXPECT_EQ(doc.live.folders[0].items, (std::vector<std::string>{"p:Dasma", "s:" + key}));
    EXPECT_EQ(doc.favorites, (std::vector<std::string>{"p:Dasma", key}));

    // The result counts what was really deleted, so the unknown "none" does not raise it.
    EXPECT_EQ(doc.deleteItems(S::patches, {second, "none"}), 1U);
    EXPECT_EQ(doc.live.folders[0].items, (std::vector<std::string>{"p:Dasma"}));
    // The tone's colour goes with its tile, and the performance's colour 3 stays.
    EXPECT_EQ(doc.live.colour, (std::map<std::string, int>{{"p:Dasma", 3}}));
    EXPECT_EQ(doc.favorites, (std::vector<std::string>{"p:Dasma"}));
    // Performances keep pointing to the tone; it is missing now.
    EXPECT_EQ(doc.referencedNames(S::performances, "Dasma")[0], key);
    // With neither tone left, the part's key finds nothing, so the set now lacks "Vex Patches" as
    // it would a library file.
    EXPECT_EQ(doc.missingLibraries().count("Vex Patches"), 1U);

    EXPECT_EQ(doc.deleteItems(S::performances, {"Dasma"}), 1U);
    // The folder itself stays, with no items in it.
    EXPECT_TRUE(doc.live.folders[0].items.empty());
    EXPECT_TRUE(doc.favorites.empty());
    EXPECT_EQ(doc.deleteItems(S::osc, {"none"}), 0U);
    // One entry for each call that deleted something; the call that found nothing recorded none.
    EXPECT_EQ(doc.pendingSteps, (std::vector<std::string>{"Delete", "Delete", "Delete"}));
}

TEST(SynthSetDocument, RenamesAreRefusedOrStoredAsTheRulesSay)
{
    const auto [first, second] = collidingToneNames();
    // A case without a stored name expects the rename to be refused.
    struct Case {
        S section;
        std::string from, typed;
        std::optional<std::string> stored;
    };
    // The typed name is trimmed before it is judged: " Dasma " is then the present name and "   "
    // is empty, and both are refused. A library name without the extension gets ".sf2", so "
    // Strings " is stored as "Strings.sf2", while "Big.SF2" keeps its own spelling. A name that is
    // taken, or an item that does not exist, is refused too.
    const std::vector<Case> cases{
        {S::patches, "Zurna", second, std::nullopt}, // its number is another tone's
        {S::libraries, "Pads.sf2", "a/b", std::nullopt},     {S::libraries, "Pads.sf2", "a?b", std::nullopt},
        {S::performances, "Dasma", "a|b", std::nullopt},     {S::performances, "Dasma", "Vals", std::nullopt},
        {S::performances, "Dasma", " Dasma ", std::nullopt}, {S::performances, "Dasma", "   ", std::nullopt},
        {S::performances, "none", "Any", std::nullopt},      {S::libraries, "Pads.sf2", " Strings ", "Strings.sf2"},
        {S::libraries, "Pads.sf2", "Big.SF2", "Big.SF2"},    {S::performances, "Dasma", " Gëzim ", "Gëzim"},
    };
    // Every case gets a fresh document, so no rename affects the next. The added tone is what
    // makes the first case clash: it has the same number as the name typed there.
    for (const Case& c : cases) {
        SynthSetDocument doc = dasmaSet();
        putItem(doc, S::patches, first, Json::object());
        const Json before = doc.toSetJson();
        const auto stored = doc.rename(c.section, c.from, c.typed);
        EXPECT_EQ(stored, c.stored) << c.typed;
        if (!stored) {
            EXPECT_EQ(doc.toSetJson(), before) << c.typed;
            EXPECT_FALSE(doc.canUndo()) << c.typed;
        }
    }
}

// The renames run one after another on the same document, so each also has to cope with the
// references the previous one rewrote.
TEST(SynthSetDocument, ARenameCarriesEveryReferenceAlong)
{
    SynthSetDocument doc = dasmaSet();
    ASSERT_EQ(doc.rename(S::libraries, "Pads.sf2", "Strings"), "Strings.sf2");
    // Only the file part of the id changes; the two fields behind it stay as they were.
    EXPECT_EQ(doc.referencedNames(S::performances, "Dasma")[1], "Strings.sf2|0|3");
    EXPECT_EQ(doc.referencedNames(S::patches, "Zurna"), (std::vector<std::string>{"Strings.sf2|0|1"}));

    ASSERT_EQ(doc.rename(S::patches, "Zurna", "Gajde"), "Gajde");
    // The key follows from the name, so renaming a tone changes its key as well. Parts, tiles,
    // colours and favourites all have to move to the new key, or they would no longer find the
    // tone.
    const std::string key = patchSoundKey("Gajde");
    EXPECT_EQ(doc.items(S::patches).at("Gajde").at("name"), "Gajde");
    // The part repeats the tone's name beside the id, and both are updated.
    EXPECT_EQ(doc.items(S::performances).at("Dasma").at("parts")[0], (Json{{"id", key}, {"name", "Gajde"}}));
    EXPECT_EQ(doc.live.folders[0].items[1], "s:" + key);
    EXPECT_EQ(doc.live.colour.at("s:" + key), 5);
    EXPECT_EQ(doc.favorites[1], key);

    ASSERT_EQ(doc.rename(S::performances, "Dasma", "Nuse"), "Nuse");
    EXPECT_EQ(doc.live.folders[0].items[0], "p:Nuse");
    EXPECT_EQ(doc.live.colour.at("p:Nuse"), 3);
    EXPECT_EQ(doc.favorites[0], "p:Nuse");
    EXPECT_EQ(doc.names(S::performances), (std::vector<std::string>{"Nuse", "Vals"}));

    ASSERT_EQ(doc.rename(S::live, "Dasma", "Festa"), "Festa");
    EXPECT_EQ(doc.names(S::live), (std::vector<std::string>{"Festa"}));
}

TEST(SynthSetDocument, ACopyBringsWhatItNeedsAndSkipsWhatIsAlreadyThere)
{
    const SynthSetDocument source = dasmaSet();
    SynthSetDocument dest = SynthSetDocument::empty("Dest");
    // The destination already has an identical tone, so the copy should bring only the performance
    // and the library.
    putItem(dest, S::patches, "Zurna", source.items(S::patches).at("Zurna"));

    // Selecting the performance brings in the tone and the library it needs. Three items are
    // looked at: two are copied, and the identical tone is skipped.
    const auto report = dest.copyFrom(source, {{S::performances, {"Dasma"}}}, SynthSetClashPolicy::rename);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.copied, (std::map<S, int>{{S::performances, 1}, {S::libraries, 1}}));
    EXPECT_EQ(report.total(), 2);
    EXPECT_EQ(dest.items(S::performances).at("Dasma"), source.items(S::performances).at("Dasma"));
    EXPECT_EQ(dest.libraries.at("Pads.sf2"), source.libraries.at("Pads.sf2")); // the same record, bytes shared
    // The tone's favourite comes over even though the tone itself was skipped, and so does its
    // colour.
    EXPECT_EQ(dest.favorites, (std::vector<std::string>{"p:Dasma", patchSoundKey("Zurna")}));
    EXPECT_EQ(dest.live.colour, source.live.colour);
    EXPECT_EQ(dest.pendingSteps, (std::vector<std::string>{"Copy"}));

    // A selection that matches nothing in the source leaves no step behind.
    const auto nothing = dest.copyFrom(source, {{S::performances, {"none"}}}, SynthSetClashPolicy::rename);
    EXPECT_EQ(nothing.total(), 0);
    EXPECT_EQ(dest.pendingSteps.size(), 1U);
}

TEST(SynthSetDocument, ClashesTakeTheNextFreeNumberOrAreReplaced)
{
    // Both sides hold items of the same name and other content. The differing libraries have equal
    // sizes, so only their bytes tell them apart. "Dasma (2)" is taken in the destination, which
    // pushes the copied performance on to the next number.
    SynthSetDocument source = dasmaSet();
    source.libraries["x (2).sf2"] = heldFile({9});
    SynthSetDocument dest = dasmaSet();
    Json changed = dest.items(S::performances).at("Dasma");
    changed["pv"] = 1;
    putItem(dest, S::performances, "Dasma", changed);
    putItem(dest, S::performances, "Dasma (2)", Json::object());
    dest.libraries["Pads.sf2"] = heldFile({4, 3, 2, 1});
    dest.libraries["x (2).sf2"] = heldFile({8});

    // Names in the third argument count as taken too. The number at the end is removed before
    // counting, so the result is "Emri (4)" and not "Emri (2) (2)".
    EXPECT_EQ(dest.freeName(S::performances, "Emri (2)", {"Emri (2)", "Emri (3)"}), "Emri (4)");
    // The number goes in front of the extension, and it is added even though "y.sf2" itself is
    // free.
    EXPECT_EQ(dest.freeName(S::libraries, "y.sf2", {}), "y (2).sf2");
    EXPECT_EQ(dest.freeName(S::libraries, "x.sf2", {}), "x (3).sf2"); // "x (2).sf2" is there

    // Each policy works on its own copy of the destination, so both start from the same clashes.
    SynthSetDocument renamed = dest;
    const auto report = renamed.copyFrom(source, {{S::performances, {"Dasma"}}, {S::libraries, {"x (2).sf2"}}},
                                         SynthSetClashPolicy::rename);
    using Renamed = std::tuple<S, std::string, std::string>;
    EXPECT_EQ(report.renamed, (std::vector<Renamed>{{S::performances, "Dasma", "Dasma (3)"},
                                                    {S::libraries, "Pads.sf2", "Pads (2).sf2"},
                                                    {S::libraries, "x (2).sf2", "x (3).sf2"}}));
    EXPECT_EQ(report.skipped, 1); // the identical tone
    // The copy plays the renamed library; its LIVE id and favourite follow the new performance name.
    EXPECT_EQ(renamed.referencedNames(S::performances, "Dasma (3)")[1], "Pads (2).sf2|0|3");
    EXPECT_EQ(renamed.items(S::patches).at("Zurna"), source.items(S::patches).at("Zurna"));
    EXPECT_EQ(std::count(renamed.favorites.begin(), renamed.favorites.end(), "p:Dasma (3)"), 1);

    // With replace, the source's performance and library take the place of those with the same
    // name, and the references need no rewriting.
    SynthSetDocument replaced = dest;
    const auto over = replaced.copyFrom(source, {{S::performances, {"Dasma"}}}, SynthSetClashPolicy::replace);
    EXPECT_EQ(over.replaced, (std::vector<SynthSetItem>{{S::performances, "Dasma"}, {S::libraries, "Pads.sf2"}}));
    EXPECT_EQ(replaced.items(S::performances).at("Dasma"), source.items(S::performances).at("Dasma"));
    EXPECT_EQ(replaced.libraries.at("Pads.sf2"), source.libraries.at("Pads.sf2"));
}

TEST(SynthSetDocument, ACopiedLiveFolderGoesLastAndAToneWhoseNumberIsTakenIsRenamed)
{
    // The source tone has another name than the destination's but the same number. Replacing works
    // by name and cannot settle that, so even under the replace policy the incoming tone needs a
    // new name.
    const auto [first, second] = collidingToneNames();
    SynthSetDocument source = dasmaSet(second);
    source.live.folders[0].items.push_back("s:korg|0|1");
    SynthSetDocument dest = SynthSetDocument::fromSetJson(
        Json{{"patches", {{first, Json::object()}}},
             {"live", {{"folders", Json::array({{{"name", "Dasma"}, {"items", Json::array()}}, {{"name", "B"}}})}}}},
        {});
    const auto report = dest.copyFrom(source, {{S::live, {"Dasma"}}}, SynthSetClashPolicy::replace);
    ASSERT_EQ(report.renamed.size(), 1U);
    const auto& [section, from, to] = report.renamed[0];
    EXPECT_EQ(section, S::patches);
    EXPECT_EQ(from, second);
    // A free name is not enough: its number must also differ, or the copied key would find the
    // tone that was there before.
    EXPECT_NE(patchKeyNumber(to), patchKeyNumber(first));
    EXPECT_EQ(dest.names(S::live), (std::vector<std::string>{"B", "Dasma"}));
    // The tile follows the renamed tone, while "s:korg|0|1" refers to no tone and comes over
    // unchanged.
    EXPECT_EQ(dest.live.folders[1].items,
              (std::vector<std::string>{"p:Dasma", "s:" + patchSoundKey(to), "s:korg|0|1"}));
    EXPECT_EQ(dest.items(S::performances).at("Dasma").at("parts")[0], (Json{{"id", patchSoundKey(to)}, {"name", to}}));
}

TEST(SynthSetDocument, UndoKeepsSixtyStepsAndOutlivesASave)
{
    SynthSetDocument doc = SynthSetDocument::empty("Set");
    // These insertions record no steps, so the history below consists of the 61 deletions alone.
    for (int i = 0; i < 61; ++i)
        putItem(doc, S::osc, "o" + std::to_string(i), Json::object());
    for (int i = 0; i < 61; ++i)
        doc.deleteItems(S::osc, {"o" + std::to_string(i)});
    // The history stops at 60 snapshots, while the list of pending steps is not cut.
    EXPECT_EQ(doc.history.undoCount(), 60U);
    EXPECT_EQ(doc.pendingSteps.size(), 61U);
    EXPECT_TRUE(doc.hasPendingChanges());
    // Saving clears the pending steps but leaves the undo history in place, so the last deletion
    // can still be taken back.
    doc.markSaved();
    EXPECT_FALSE(doc.hasPendingChanges());
    doc.undo();
    EXPECT_TRUE(doc.contains(S::osc, "o60"));
    EXPECT_TRUE(doc.unsaved);
    EXPECT_FALSE(doc.hasPendingChanges()); // an undo after a save is no pending change
    doc.redo();
    EXPECT_FALSE(doc.contains(S::osc, "o60"));
    for (int i = 0; i < 60; ++i)
        doc.undo();
    EXPECT_EQ(doc.countOf(S::osc), 60U); // the oldest step is gone: o0 stays deleted
    EXPECT_FALSE(doc.contains(S::osc, "o0"));
    EXPECT_EQ(doc.history.redoCount(), 60U);
}

TEST(SynthSetDocument, SnapshotsShareTheLibraryBytes)
{
    SynthSetDocument doc = dasmaSet();
    // The address of the buffer is kept, since equal content would not show whether a snapshot had
    // made a copy.
    const auto* bytes = doc.libraries.at("Pads.sf2")->bytes.get();
    doc.rename(S::libraries, "Pads.sf2", "Other");
    ASSERT_EQ(doc.history.undoCount(), 1U);
    // The step holds the state before the rename, so the library is still found there under its
    // old name.
    EXPECT_EQ(doc.history.undoSteps()[0].libraries.at("Pads.sf2")->bytes.get(), bytes);
    doc.undo();
    EXPECT_EQ(doc.libraries.at("Pads.sf2")->bytes.get(), bytes);
    EXPECT_EQ(doc.referencedNames(S::performances, "Dasma")[1], "Pads.sf2|0|3");
}

TEST(SynthSetDocument, LibraryFilesAreTheSameOnlyWithTheSameBytes)
{
    testing::ScratchFolder scratch;
    const auto fileWith = [&scratch](const std::string& fileName, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before libraryFileAt looks at the file.
        std::ofstream(scratch.path() / fileName, std::ios::binary) << text;
        return libraryFileAt(scratch.path() / fileName);
    };
    // The two files have the same length and differ only in their last byte, so comparing sizes
    // could not tell them apart.
    const LibraryFilePtr onDisk = fileWith("a.sf2", "RIFFabcd");
    const LibraryFilePtr otherBytes = fileWith("b.sf2", "RIFFabce");
    const LibraryFilePtr held = heldFile({'R', 'I', 'F', 'F', 'a', 'b', 'c', 'd'});
    EXPECT_TRUE(onDisk->sameContent(*held));
    EXPECT_TRUE(held->sameContent(*onDisk));
    EXPECT_FALSE(otherBytes->sameContent(*held));
    EXPECT_FALSE(otherBytes->sameContent(*onDisk));
    EXPECT_FALSE(heldFile({1})->sameContent(*held));
    // A side that cannot be read leaves the size to decide.
    auto gone = std::make_shared<SynthSetLibraryFile>();
    gone->size = 8;
    gone->path = scratch.path() / "gone.sf2";
    EXPECT_TRUE(gone->sameContent(*held));
    // Comparing copes with a file that is gone, but reading its bytes throws.
    EXPECT_THROW(gone->readBytes(), fs::filesystem_error);
}

TEST(SynthSetDocument, AnArchiveComesBackAsTheSameSet)
{
    const SynthSetDocument doc = dasmaSet();
    // The name is not taken from the archive; the caller gives it.
    const auto back = SynthSetDocument::fromArchiveBytes(doc.toArchiveBytes(), "Back");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Back");
    EXPECT_EQ(back->toSetJson(), doc.toSetJson());
    // The contents are compared through the pointers, because the unpacked library has a buffer of
    // its own.
    EXPECT_EQ(*back->libraries.at("Pads.sf2")->bytes, *doc.libraries.at("Pads.sf2")->bytes);
    const std::vector<std::uint8_t> notAnArchive{'V', 'E', 'X'};
    EXPECT_FALSE(SynthSetDocument::fromArchiveBytes(notAnArchive, "x"));
}

TEST(SynthSetDocument, TheSynthsOwnSetFindsItsLibrariesButNeverOutsideItsFolders)
{
    testing::ScratchFolder scratch;
    const fs::path designs = scratch.path() / "designs";
    const fs::path added = scratch.path() / "added";
    fs::create_directories(designs);
    fs::create_directories(added);
    // Extra.SF2 is named by no sound and has its extension in capitals, yet it is found because it
    // lies in the folder. "Brovane Sounds.sf2" lies there too and is left out.
    std::ofstream(designs / "Pads.sf2") << "pads";
    std::ofstream(designs / "Extra.SF2") << "extra";
    std::ofstream(designs / "Brovane Sounds.sf2") << "own";
    std::ofstream(added / "Strings.sf2") << "strings";
    std::ofstream(scratch.path() / "secret.sf2") << "secret";
    // Seen from the designs folder, "../secret.sf2" leads to a file that does exist. It must be
    // reported as missing all the same, since it lies outside the folders given.
    const Json set = Json::parse(R"({"performances": {"P": {"parts": [
        {"id": "Pads.sf2|0|1"}, {"id": "Strings.sf2|0|1"}, {"id": "../secret.sf2|0|1"}]}}})");
    const auto doc = SynthSetDocument::fromSynthMap(set, {designs}, {(added / "Strings.sf2").string()});
    EXPECT_EQ(doc.name, "Vex Synth");
    EXPECT_EQ(doc.names(S::libraries), (std::vector<std::string>{"Extra.SF2", "Pads.sf2", "Strings.sf2"}));
    EXPECT_EQ(doc.libraries.at("Strings.sf2")->size, 7U);
    EXPECT_EQ(doc.missingLibraries(), (std::set<std::string>{"../secret.sf2"}));

    // Files the last load listed as broken are not offered, whether a sound names them or not.
    synth_model::recordLibraryLoadError((designs / "Extra.SF2").string(), {"SoundFont i dëmtuar", {}});
    synth_model::recordLibraryLoadError((added / "Strings.sf2").string(), {"SoundFont i dëmtuar", {}});
    // The arguments are the same as before, so the difference comes from the recorded errors
    // alone. Extra.SF2 just disappears, while Strings.sf2 becomes a missing library because a part
    // names it.
    const auto withoutBroken = SynthSetDocument::fromSynthMap(set, {designs}, {(added / "Strings.sf2").string()});
    EXPECT_EQ(withoutBroken.names(S::libraries), (std::vector<std::string>{"Pads.sf2"}));
    EXPECT_EQ(withoutBroken.missingLibraries(), (std::set<std::string>{"../secret.sf2", "Strings.sf2"}));
}

} // namespace
} // namespace brovane::synth_panels
