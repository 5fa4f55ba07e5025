// The merge page's actions over real set folders and archives: opening, the discard question, copy, rename and
// delete with their messages, saving as a folder and sending an archive to the synth.
#include "app/synth_panels/synth_set_merge_state.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_set_folder.h"

#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brovane::synth_panels {
namespace {

namespace fs = std::filesystem;
using S = SynthSetSection;
using Side = SynthSetPaneSide;

// A real SoundFont installed on the machine. The fixture writes it into its set folder, and the
// expected sizes are read from it.
const fs::path timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// One performance with a library sound and a designed tone, and one with neither. The tone's
// number is computed from its name and set into the id, so that the part really leads to "Zurna".
Json dasmaSetMap()
{
    return Json::parse(R"({
        "performances": {"Dasma": {"parts": [{"id": "TimGM6mb.sf2|0|1"}, {"id": "Vex Patches|0|)" +
                       std::to_string(synth_model::patchKeyNumber("Zurna")) + R"("}]},
                         "Vals": {"parts": [{"id": "korg|0|1"}]}},
        "patches": {"Zurna": {"name": "Zurna", "cat": "Fryme"}},
        "live": {"folders": [{"name": "Dasma", "items": ["p:Dasma"]}]},
        "favorites": ["p:Dasma"]
    })");
}

// The system's temporary folder moved into the test's own for as long as it lives.
struct TemporaryFolderHere {
    fs::path path;
    // Empty when the variable was not set at all, which is different from being set to an empty
    // text; the destructor has to restore either state.
    std::optional<std::string> before;
    explicit TemporaryFolderHere(fs::path at) : path(std::move(at))
    {
        fs::create_directories(path);
        // The value is copied before setenv, because changing the environment can invalidate the
        // pointer getenv returned.
        if (const char* was = std::getenv("TMPDIR"))
            before = was;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    // Being a destructor, this also runs when an ASSERT leaves the test early, so later tests get
    // their own temporary folder back.
    ~TemporaryFolderHere()
    {
        if (before)
            ::setenv("TMPDIR", before->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order; sorting lets two listings be compared
        // directly.
        std::sort(names.begin(), names.end());
        return names;
    }
};

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Stands in for the page's dialogs: the callbacks note what they were shown and return the
// prepared answers, so a test can check both the question and what follows from the reply.
struct MergeStateTest : ::testing::Test {
    testing::PageContextFixture fx;
    std::vector<SynthSetCopyPreview> copyAsked;
    // No value means that the copy dialog was cancelled.
    std::optional<SynthSetClashPolicy> copyAnswer = SynthSetClashPolicy::rename;
    std::optional<std::string> renameAnswer;
    std::vector<SynthSetDeletePreview> deleteAsked;
    std::vector<std::string> opened;
    // Declared after the context and the answers, because its callbacks refer to them; it is also
    // destroyed before them. The delete question is always accepted.
    SynthSetMergeState state{fx.context,
                             {[this](const SynthSetCopyPreview& p) {
                                  copyAsked.push_back(p);
                                  return copyAnswer;
                              },
                              [this](const std::string&) { return renameAnswer; },
                              [this](const SynthSetDeletePreview& p) {
                                  deleteAsked.push_back(p);
                                  return true;
                              }},
                             [this](const std::string& path) { opened.push_back(path); }};
    fs::path setFolder = fx.folder.path() / "Dasma.VEXSYNTH";

    MergeStateTest() { synth_model::writeSynthSetFolder(setFolder, dasmaSetMap(), {{"TimGM6mb.sf2", timGm}}); }
    std::string shown() const { return state.message() ? renderMessage(fx.context, *state.message()) : ""; }
    // The set's archive as a file of that name, opened into the destination: its libraries held in memory.
    void openArchiveOf(const SynthSetDocument& set, const std::string& fileName)
    {
        const fs::path archive = fx.folder.path() / fileName;
        const auto bytes = set.toArchiveBytes();
        // The stream is a temporary and closes with this statement, so the archive is complete
        // before it is opened below.
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The last argument tells an archive file (true) from a set folder (false).
        state.openPicked(Side::destination, archive.string(), true);
    }
    void openHeldDasma()
    {
        SynthSetDocument held = SynthSetDocument::fromSetJson(dasmaSetMap(), {});
        // Four bytes and no path: there is no file to copy from, so saving has to write the
        // library out of memory first.
        held.libraries["TimGM6mb.sf2"] = std::make_shared<SynthSetLibraryFile>(SynthSetLibraryFile{
            4, std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4}), std::nullopt});
        openArchiveOf(held, "Held.vexsynth");
    }
    // Source from the folder, destination new, the one performance copied.
    void copyDasma()
    {
        state.openPicked(Side::source, setFolder.string(), false);
        state.newSet();
        state.toggleSelected(Side::source, "Dasma");
        state.copySelected();
    }
};

TEST_F(MergeStateTest, ACopyFromAnOpenedFolderBringsItsToneAndLibrary)
{
    state.openPicked(Side::source, setFolder.string(), false);
    EXPECT_EQ(shown(), "U hap \"Dasma.VEXSYNTH\": 2 performanca, 1 tinguj Tone Generator, 1 biblioteka.");
    EXPECT_EQ(fx.tasks.started(), 1); // the folder is read off the UI thread
    EXPECT_EQ(state.pane(Side::source).model->name, "Dasma");
    EXPECT_FALSE(state.canCopy());
    state.newSet();
    state.toggleSelected(Side::source, "Dasma");
    ASSERT_TRUE(state.canCopy());
    state.copySelected();
    ASSERT_EQ(copyAsked.size(), 1U);
    // The preview lists what comes along beyond the selection. Together with the selected
    // performance that makes the three elements in the message below.
    EXPECT_EQ(copyAsked[0].extras, (std::vector<SynthSetItem>{{S::patches, "Zurna"}, {S::libraries, "TimGM6mb.sf2"}}));
    EXPECT_TRUE(copyAsked[0].clashes.empty());
    EXPECT_EQ(shown(), "U kopjuan 3 elementë.");
    // A finished copy clears the selection, so the next toggle selects the performance again and
    // does not remove it.
    EXPECT_TRUE(state.pane(Side::source).selection.empty());
    EXPECT_EQ(state.pendingCount(), 1U);

    // Again: everything is there already, and the step still counts.
    state.toggleSelected(Side::source, "Dasma");
    state.copySelected();
    EXPECT_EQ(shown(), "Asgjë e re: elementët janë njësoj te destinacioni.");
    EXPECT_EQ(state.pendingCount(), 2U);
    // The clash dialog's rename: a second performance of another content.
    state.toggleSelected(Side::source, "Vals");
    // The preview is shown even when nothing clashes, so a cancelled dialog stops this copy as
    // well.
    copyAnswer = std::nullopt;
    state.copySelected();
    EXPECT_EQ(state.pane(Side::destination).model->countOf(S::performances), 1U); // "Anulo" changed nothing
}

TEST_F(MergeStateTest, OpeningAnotherDestinationAsksWhilePendingChangesWait)
{
    // The copy just made is the unsaved change the question is about.
    copyDasma();
    // Choosing to keep must leave the set as it is, so the copied performance is still there after
    // newSet.
    fx.interaction.answerNext("mergeSynthKeep");
    state.newSet();
    EXPECT_EQ(fx.interaction.askedKeys(), (std::vector<std::string>{"mergeSynthDiscard"}));
    EXPECT_EQ(state.pane(Side::destination).model->countOf(S::performances), 1U);
    // The file dialog is cancelled, so this call shows only that no discard question comes before
    // it.
    fx.fileDialogs.answerNext(std::nullopt);
    state.pickAndOpenSet(Side::source, false); // the source never asks
    EXPECT_EQ(fx.interaction.askedKeys().size(), 1U);
}

TEST_F(MergeStateTest, WhatIsNoSetOrDoesNotReadGivesItsMessageAndThePaneStays)
{
    // Runs first, so the source pane already holds a set that the failures below must not
    // displace.
    copyDasma();
    const fs::path plain = fx.folder.path() / "plain";
    fs::create_directories(plain);
    const fs::path junk = fx.folder.path() / "junk.vexsynth";
    // Begins like an archive but has nothing usable after it.
    std::ofstream(junk, std::ios::binary) << "VEXSYNTH but no more";
    // The file is damaged after the folder was read. The open pane is unaffected, and only opening
    // it again meets the broken JSON.
    std::ofstream(setFolder / "LIVE" / "LIVE.json", std::ios::binary) << "{ broken";
    state.openPicked(Side::source, plain.string(), false);
    EXPECT_EQ(shown(),
              "Kjo dosje nuk është set i Vex Synth. Zgjidh dosjen që mbaron me .VEXSYNTH (ka brenda SET.json).");
    state.openPicked(Side::source, junk.string(), true);
    EXPECT_EQ(shown(), "Ky skedar nuk është set Vex Synth.");
    state.openPicked(Side::source, setFolder.string(), false);
    EXPECT_TRUE(shown().starts_with("Gabim: ")) << shown();
    // A failed read must end the busy state too, or the page would stay blocked.
    EXPECT_FALSE(state.busy());
    // Still the set from the first opening, with both its performances.
    EXPECT_EQ(state.pane(Side::source).model->countOf(S::performances), 2U);
}

TEST_F(MergeStateTest, RenameAndDeleteShowWhatTheyDid)
{
    copyDasma();
    state.setSection(S::patches);
    state.toggleSelected(Side::destination, "Zurna");
    // The message shows the name trimmed. The refusal leaves the selection alone, so the second
    // attempt works on the same tone.
    renameAnswer = "  a|b ";
    state.renameSelected();
    EXPECT_EQ(shown(), "Emri \"a|b\" nuk lejohet ose ekziston.");
    renameAnswer = "Gajde";
    state.renameSelected();
    EXPECT_EQ(shown(), "\"Zurna\" u riemërtua \"Gajde\"; u përditësuan edhe performancat dhe dosjet që e përdorin.");
    // The selection moves to the new name, which is what lets deleteSelected below act on the
    // renamed tone.
    EXPECT_EQ(state.pane(Side::destination).selection, (std::set<std::string>{"Gajde"}));

    state.deleteSelected();
    ASSERT_EQ(deleteAsked.size(), 1U);
    // The performance still refers to the tone and stays in the set, so the user is warned of it.
    EXPECT_EQ(deleteAsked[0].users, (std::vector<SynthSetItem>{{S::performances, "Dasma"}}));
    EXPECT_EQ(shown(), "U fshinë 1 elementë.");
    // Copy, rename and delete make three; the refused rename is not counted.
    EXPECT_EQ(state.pendingCount(), 3U);
    state.undo();
    EXPECT_TRUE(state.pane(Side::destination).model->contains(S::patches, "Gajde"));
    state.redo();
    EXPECT_FALSE(state.pane(Side::destination).model->contains(S::patches, "Gajde"));
}

TEST_F(MergeStateTest, ASavedSetReadsBackAsItWasAndAFailedSaveLeavesTheOldFolder)
{
    copyDasma();
    // Chosen with the extension in small letters; the folder gets it in capitals.
    const std::string chosen = (fx.folder.path() / "Gala.vexsynth").string();
    fx.fileDialogs.answerNext(chosen);
    state.saveSetAs();
    EXPECT_EQ(fx.fileDialogs.requests().back().suggestedName, "Set i ri Vex Synth.VEXSYNTH");
    const fs::path folder = fx.folder.path() / "Gala.VEXSYNTH";
    EXPECT_EQ(shown(), "U ruajt Gala.VEXSYNTH: 1 performanca, 1 tinguj Tone Generator, 1 biblioteka (" +
                           shell::formatMemorySize(fs::file_size(timGm)) + ").");
    // This reference is used only while the same set is in the pane. After another one is opened
    // below, the pane is asked again.
    const auto& dest = *state.pane(Side::destination).model;
    EXPECT_EQ(dest.name, "Gala");
    EXPECT_EQ(state.pendingCount(), 0U);
    // The folder is read back without the page, so the comparison rests on what was written and
    // not on what the state remembers.
    const auto read = synth_model::readSynthSetFolder(folder);
    SynthSetLibraries libraries;
    for (const auto& [name, path] : read.libraries)
        libraries[name] = libraryFileAt(path);
    const auto back = SynthSetDocument::fromSetJson(read.set, libraries, "Gala");
    EXPECT_EQ(back.toSetJson(), dest.toSetJson());
    // The set's JSON cannot show whether the library's bytes arrived, so the file is compared as
    // well.
    EXPECT_TRUE(back.isSameItem(S::libraries, dest, "TimGM6mb.sf2"));

    // A library whose file went, with no bytes held: the save fails and the folder stays as it was.
    const std::string before = synth_model::readSynthSetFolder(folder).set.dump();
    state.openPicked(Side::destination, setFolder.string(), false); // nothing pending since the save: no question
    // This set's library is known only by its path, so removing the file leaves the save with
    // nothing to copy.
    fs::remove(setFolder / "LIBRARY" / "TimGM6mb.sf2");
    fx.fileDialogs.answerNext(folder.string());
    state.saveSetAs();
    EXPECT_TRUE(shown().starts_with("Gabim: ")) << shown();
    // The good set saved earlier must survive a failed save over the same folder.
    EXPECT_EQ(synth_model::readSynthSetFolder(folder).set.dump(), before);
    EXPECT_EQ(state.pane(Side::destination).model->name, "Dasma");
}

TEST_F(MergeStateTest, SendingWritesAnArchiveOfTheSetAndOpensItInTheSynth)
{
    copyDasma();
    fs::create_directories(fx.folder.path() / "a");
    // The set had its default name until now; saving gives it the last part of the chosen path.
    state.saveTo((fx.folder.path() / "a/b").string()); // named "b" by its folder
    ASSERT_EQ(state.pane(Side::destination).model->name, "b") << shown();
    state.setSection(S::performances);
    ASSERT_TRUE(state.canSave());
    state.sendToSynth();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(fs::path(opened[0]).filename(), "b.vexsynth");
    // Only the owner may enter the folder that holds the sent archive. The mask keeps the nine
    // permission bits and drops the others.
    EXPECT_EQ(fs::status(fs::path(opened[0]).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(opened[0], std::ios::binary);
    // The extra parentheses round the first iterator keep this line from being read as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto back = SynthSetDocument::fromArchiveBytes(bytes, "b");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toSetJson(), state.pane(Side::destination).model->toSetJson());
    EXPECT_EQ(shown(), "Seti \"b\" u dërgua te Vex Synth: u shtua pa fshirë asgjë nga ato që ke.");
    // Characters that are refused in a file name become underscores, and an empty name gives way
    // to the default.
    EXPECT_EQ(SynthSetMergeState::archiveFileName("a/b:c"), "a_b_c.vexsynth");
    EXPECT_EQ(SynthSetMergeState::archiveFileName(""), "Vex Synth Set.vexsynth");
    // The extension is recognised in any mix of capitals and replaced, not added a second time.
    EXPECT_EQ(SynthSetMergeState::saveFolderFor("/x/Gala.VexSynth"), fs::path("/x/Gala.VEXSYNTH"));
    EXPECT_EQ(SynthSetMergeState::saveFolderFor("/x/Gala"), fs::path("/x/Gala.VEXSYNTH"));
}

TEST_F(MergeStateTest, LibrariesHeldInMemoryAreSavedThroughAPrivateFolderThatGoesAfterwards)
{
    const fs::path temporary = fx.folder.path() / "tmp";
    fs::create_directories(temporary);
    const char* before = std::getenv("TMPDIR");
    // The text is copied because the setenv below can invalidate the pointer; after that, before
    // only tells whether the variable was set.
    const std::string kept = before ? before : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const SynthSetDocument held = SynthSetDocument::fromSetJson(dasmaSetMap(), {});
    auto bytes = std::make_shared<SynthSetLibraryFile>();
    // Four bytes are enough, since the save copies a library without looking into it as a
    // SoundFont.
    bytes->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'R', 'I', 'F', 'F'});
    bytes->size = 4;
    const fs::path archive = fx.folder.path() / "held.vexsynth";
    {
        SynthSetDocument withFile = held;
        withFile.libraries["TimGM6mb.sf2"] = bytes;
        const auto encoded = withFile.toArchiveBytes();
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    }
    state.openPicked(Side::destination, archive.string(), true);
    state.saveTo((fx.folder.path() / "Held").string());
    EXPECT_TRUE(shown().starts_with("U ruajt Held.VEXSYNTH")) << shown();
    std::ifstream in(fx.folder.path() / "Held.VEXSYNTH" / "LIBRARY" / "TimGM6mb.sf2", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "RIFF");
    // The folder used for staging the bytes is removed once the save is done.
    EXPECT_TRUE(fs::is_empty(temporary));
    // Only EXPECT checks stand above, so a failed one still reaches these lines and the variable
    // is put back.
    if (before)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(MergeStateTest, TheSynthsOwnSetOpensAsAReadOnlySource)
{
    // The synth's own set is put together from settings: performances, tones and favourites each
    // have their own key. The only sound used is a "korg" one, so the message counts no library.
    fx.settings.set("synthPresets", Json::parse(R"({"Vals": {"parts": [{"id": "korg|0|1"}]}})"));
    fx.settings.set("toneDesigns", Json::parse(R"({"Zurna": {"osc": [1]}, "Gajde": {}})"));
    fx.settings.set("synthFavorites", Json::parse(R"(["p:Vals"])"));
    state.openLocalSynth();
    EXPECT_EQ(shown(),
              "U lexua Vex Synth i këtij kompjuteri (vetëm për lexim): 1 performanca, 2 tinguj, 0 biblioteka.");
    const auto& source = *state.pane(Side::source).model;
    EXPECT_EQ(source.name, "Vex Synth i këtij kompjuteri");
    EXPECT_EQ(source.favorites, (std::vector<std::string>{"p:Vals"}));
    // Opening the synth's own set fills the source pane and leaves the destination without a set.
    EXPECT_FALSE(state.pane(Side::destination).model);
}

TEST_F(MergeStateTest, SectionsSearchesAndSelections)
{
    state.openPicked(Side::source, setFolder.string(), false);
    // A search of spaces alone is trimmed to nothing and hides no names.
    state.setSearch(Side::source, "  ");
    EXPECT_EQ(state.visibleNames(Side::source), (std::vector<std::string>{"Dasma", "Vals"}));
    // Trimmed and compared without regard to capitals, so " VAL" finds "Vals".
    state.setSearch(Side::source, " VAL");
    EXPECT_EQ(state.visibleNames(Side::source), (std::vector<std::string>{"Vals"}));
    // Selecting all takes only the names the search lets through; "Dasma" is hidden and stays out.
    state.selectAll(Side::source);
    EXPECT_EQ(state.pane(Side::source).selection, (std::set<std::string>{"Vals"}));
    // Changing the section clears search and selection, as both refer to names of the section just
    // left.
    state.setSection(S::libraries);
    EXPECT_TRUE(state.pane(Side::source).search.empty());
    EXPECT_TRUE(state.pane(Side::source).selection.empty());
    EXPECT_EQ(state.visibleNames(Side::source), (std::vector<std::string>{"TimGM6mb.sf2"}));
    // A pane with no set open lists nothing and raises no error.
    EXPECT_TRUE(state.visibleNames(Side::destination).empty());
}

TEST_F(MergeStateTest, EveryWayOfNamingTheSetGivesOneFolderAndTheSentFileItsSafeName)
{
    // A doubled extension is removed completely and a trailing slash is ignored, so all five
    // spellings lead to the same folder.
    const std::pair<const char*, const char*> folders[] = {{"/x/Gala.vexsynth", "/x/Gala.VEXSYNTH"},
                                                           {"/x/Gala.VEXSYNTH", "/x/Gala.VEXSYNTH"},
                                                           {"/x/Gala", "/x/Gala.VEXSYNTH"},
                                                           {"/x/Gala.VEXSYNTH.vexsynth", "/x/Gala.VEXSYNTH"},
                                                           {"/x/Gala.VEXSYNTH/", "/x/Gala.VEXSYNTH"}};
    for (const auto& [chosen, folder] : folders)
        EXPECT_EQ(SynthSetMergeState::saveFolderFor(chosen), fs::path(folder)) << chosen;
    // A name made only of refused characters would become nothing but underscores, so it gets the
    // default name. In "a/b:c" the letters remain, and just the two characters between them are
    // replaced.
    const std::pair<const char*, const char*> files[] = {{"", "Vex Synth Set.vexsynth"},
                                                         {"/:*?\"<>|\\", "Vex Synth Set.vexsynth"},
                                                         {"a/b:c", "a_b_c.vexsynth"},
                                                         {"Gala", "Gala.vexsynth"}};
    for (const auto& [name, file] : files)
        EXPECT_EQ(SynthSetMergeState::archiveFileName(name), file) << name;

    copyDasma();
    // Three saves under three spellings have to land in one folder, each over the one before.
    for (const char* chosen : {"Gala.vexsynth", "Gala.VEXSYNTH", "Gala"})
        state.saveTo((fx.folder.path() / chosen).string());
    std::vector<std::string> sets;
    for (const auto& entry : fs::directory_iterator(fx.folder.path()))
        if (entry.path().filename().string().starts_with("Gala"))
            sets.push_back(entry.path().filename().string());
    EXPECT_EQ(sets, (std::vector<std::string>{"Gala.VEXSYNTH"}));
}

TEST_F(MergeStateTest, TheDeleteWarningListsEveryUserThatStays)
{
    Json set = dasmaSetMap();
    // Both performances now play "Zurna", so the warning has to name two users and not stop at the
    // first.
    set["performances"]["Vals"] = set["performances"]["Dasma"];
    const fs::path twoUsers = fx.folder.path() / "Two.VEXSYNTH";
    synth_model::writeSynthSetFolder(twoUsers, set, {{"TimGM6mb.sf2", timGm}});
    state.openPicked(Side::destination, twoUsers.string(), false);
    state.setSection(S::patches);
    state.toggleSelected(Side::destination, "Zurna");
    state.deleteSelected();
    ASSERT_EQ(deleteAsked.size(), 1U);
    EXPECT_EQ(deleteAsked[0].selected, (std::vector<SynthSetItem>{{S::patches, "Zurna"}}));
    EXPECT_EQ(deleteAsked[0].users, (std::vector<SynthSetItem>{{S::performances, "Dasma"}, {S::performances, "Vals"}}));
    // The LIVE folder that holds the performance stays too: deleting the performances warns of it alone.
    state.setSection(S::performances);
    // Both performances are selected and go together, so neither is a user that stays.
    state.selectAll(Side::destination);
    state.deleteSelected();
    ASSERT_EQ(deleteAsked.size(), 2U);
    EXPECT_EQ(deleteAsked[1].users, (std::vector<SynthSetItem>{{S::live, "Dasma"}}));
}

TEST_F(MergeStateTest, TheCopyDialogShowsALibraryThatComesAlongWithItsSize)
{
    copyDasma();
    ASSERT_EQ(copyAsked.size(), 1U);
    const auto& preview = copyAsked[0];
    const auto library =
        std::find(preview.extras.begin(), preview.extras.end(), SynthSetItem{S::libraries, "TimGM6mb.sf2"});
    // Stops the test here if the library is not among the extras, since the iterator is
    // dereferenced next.
    ASSERT_NE(library, preview.extras.end());
    EXPECT_EQ(synthSetItemLine(fx.context, *library, preview.source),
              fx.context.translate(sectionLabel(S::libraries)) + ": TimGM6mb.sf2 (" +
                  shell::formatMemorySize(fs::file_size(timGm)) + ")");
    // A name from someone else's set cannot turn itself round or start a line of its own in the dialog.
    EXPECT_EQ(synthSetItemLine(fx.context, {S::performances, "Dasma\u202E\nKolo"}, nullptr),
              fx.context.translate(sectionLabel(S::performances)) + ": Dasma\\u{202E}\\x0AKolo");
}

TEST_F(MergeStateTest, ASetNamedOnlyWithRefusedCharactersIsSentUnderTheDefaultName)
{
    TemporaryFolderHere temporary(fx.folder.path() / "tmp");
    // An archive's set takes its name from the file, here "::", which contains nothing that may
    // stay in the name of a sent file.
    openArchiveOf(SynthSetDocument::fromSetJson(dasmaSetMap(), {}), "::.vexsynth");
    ASSERT_EQ(state.pane(Side::destination).model->name, "::");
    state.sendToSynth();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(fs::path(opened[0]).filename(), "Vex Synth Set.vexsynth");
    // The archive lies in a folder of its own directly below the temporary one.
    EXPECT_EQ(fs::path(opened[0]).parent_path().parent_path(), temporary.path);
    // The message keeps the set's real name; only the file is named differently.
    EXPECT_EQ(shown(), "Seti \"::\" u dërgua te Vex Synth: u shtua pa fshirë asgjë nga ato që ke.");
}

// Another user of the machine can make the names the page once used in the shared temporary folder; whatever lies
// there is neither written into nor followed.
TEST_F(MergeStateTest, FoldersAndLinksPlantedInTheTemporaryFolderAreLeftAlone)
{
    TemporaryFolderHere temporary(fx.folder.path() / "tmp");
    // Both links lead here, so anything written through one of them would turn up in this folder.
    const fs::path victim = fx.folder.path() / "victim";
    fs::create_directories(victim);
    fs::create_directories(temporary.path / "brovane_merge_synth");
    fs::create_directory_symlink(victim, temporary.path / "brovane_merge_libs_");
    fs::create_directory_symlink(victim, temporary.path / "brovane_merge_synth_");
    // Listed before the page does anything, to tell its own entries from those that were already
    // there.
    const auto planted = temporary.entries();

    // A library held only in memory goes through the save's staging folder.
    openHeldDasma();
    state.saveTo((fx.folder.path() / "Held").string());
    EXPECT_TRUE(shown().starts_with("U ruajt Held.VEXSYNTH")) << shown();
    state.sendToSynth();
    ASSERT_EQ(opened.size(), 1U);
    const fs::path sentFolder = fs::path(opened[0]).parent_path();
    EXPECT_EQ(sentFolder.parent_path(), temporary.path);
    EXPECT_FALSE(fs::is_symlink(sentFolder));
    // The archive's folder must be newly made, not one of the planted names taken over.
    EXPECT_FALSE(planted.end() != std::find(planted.begin(), planted.end(), sentFolder.filename().string()));
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_TRUE(fs::is_empty(temporary.path / "brovane_merge_synth"));
    // The sent archive's folder is the page's only leftover while it is shown.
    auto now = temporary.entries();
    std::erase(now, sentFolder.filename().string());
    EXPECT_EQ(now, planted);
}

TEST_F(MergeStateTest, AFailedSaveTakesItsStagingFolderWithIt)
{
    TemporaryFolderHere temporary(fx.folder.path() / "tmp");
    openHeldDasma();
    // A plain file stands where the parent folder should be, so the set folder cannot be created
    // and the save fails.
    const fs::path notAFolder = fx.folder.path() / "file";
    writeText(notAFolder, "x");
    state.saveTo((notAFolder / "Held").string());
    EXPECT_TRUE(shown().starts_with("Gabim: ")) << shown();
    // The library was held in memory, so the save needs a staging folder; none may be left after
    // the failure.
    EXPECT_TRUE(temporary.entries().empty());
    EXPECT_EQ(state.pane(Side::destination).model->name, "Held");
}

TEST_F(MergeStateTest, ASetWithALibraryPastTheArchiveLimitIsRefusedBeforeAnythingIsWritten)
{
    TemporaryFolderHere temporary(fx.folder.path() / "tmp");
    Json set = dasmaSetMap();
    set["performances"]["Dasma"]["parts"][0]["id"] = "Huge.sf2|0|1";
    const fs::path folder = fx.folder.path() / "Huge.VEXSYNTH";
    // Written without libraries; the large file is put in place by hand below, so its content
    // never has to be produced.
    synth_model::writeSynthSetFolder(folder, set, {});
    fs::create_directories(folder / "LIBRARY");
    // Sparse: the size is there, the blocks are not.
    const fs::path huge = folder / "LIBRARY" / "Huge.sf2";
    std::ofstream(huge, std::ios::binary).close();
    // Two bytes more than 4 GiB, which is 4294967298. The one is widened to 64 bits first, since
    // shifting a 32-bit value by 32 is undefined.
    fs::resize_file(huge, (std::uint64_t{1} << 32) + 2);
    state.openPicked(Side::destination, folder.string(), false);
    ASSERT_EQ(state.pane(Side::destination).model->countOf(S::libraries), 1U) << shown();
    state.sendToSynth();
    EXPECT_TRUE(shown().starts_with("Gabim: ")) << shown();
    EXPECT_TRUE(opened.empty());
    // A folder may have been made before the refusal, but no file may have been started in it.
    for (const auto& entry : fs::recursive_directory_iterator(temporary.path))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    // The refusal comes from building the archive itself, so other callers of toArchiveBytes meet
    // it too.
    EXPECT_THROW(state.pane(Side::destination).model->toArchiveBytes(), std::length_error);
}

} // namespace
} // namespace brovane::synth_panels
