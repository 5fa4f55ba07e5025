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

const fs::path timGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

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

struct MergeStateTest : ::testing::Test {
    testing::PageContextFixture fx;
    std::vector<SynthSetCopyPreview> copyAsked;
    std::optional<SynthSetClashPolicy> copyAnswer = SynthSetClashPolicy::rename;
    std::optional<std::string> renameAnswer;
    std::vector<SynthSetDeletePreview> deleteAsked;
    std::vector<std::string> opened;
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
    EXPECT_EQ(copyAsked[0].extras, (std::vector<SynthSetItem>{{S::patches, "Zurna"}, {S::libraries, "TimGM6mb.sf2"}}));
    EXPECT_TRUE(copyAsked[0].clashes.empty());
    EXPECT_EQ(shown(), "U kopjuan 3 elementë.");
    EXPECT_TRUE(state.pane(Side::source).selection.empty());
    EXPECT_EQ(state.pendingCount(), 1U);

    // Again: everything is there already, and the step still counts.
    state.toggleSelected(Side::source, "Dasma");
    state.copySelected();
    EXPECT_EQ(shown(), "Asgjë e re: elementët janë njësoj te destinacioni.");
    EXPECT_EQ(state.pendingCount(), 2U);
    // The clash dialog's rename: a second performance of another content.
    state.toggleSelected(Side::source, "Vals");
    copyAnswer = std::nullopt;
    state.copySelected();
    EXPECT_EQ(state.pane(Side::destination).model->countOf(S::performances), 1U); // "Anulo" changed nothing
}

TEST_F(MergeStateTest, OpeningAnotherDestinationAsksWhilePendingChangesWait)
{
    copyDasma();
    fx.interaction.answerNext("mergeSynthKeep");
    state.newSet();
    EXPECT_EQ(fx.interaction.askedKeys(), (std::vector<std::string>{"mergeSynthDiscard"}));
    EXPECT_EQ(state.pane(Side::destination).model->countOf(S::performances), 1U);
    fx.fileDialogs.answerNext(std::nullopt);
    state.pickAndOpenSet(Side::source, false); // the source never asks
    EXPECT_EQ(fx.interaction.askedKeys().size(), 1U);
}

TEST_F(MergeStateTest, WhatIsNoSetOrDoesNotReadGivesItsMessageAndThePaneStays)
{
    copyDasma();
    const fs::path plain = fx.folder.path() / "plain";
    fs::create_directories(plain);
    const fs::path junk = fx.folder.path() / "junk.vexsynth";
    std::ofstream(junk, std::ios::binary) << "VEXSYNTH but no more";
    std::ofstream(setFolder / "LIVE" / "LIVE.json", std::ios::binary) << "{ broken";
    state.openPicked(Side::source, plain.string(), false);
    EXPECT_EQ(shown(),
              "Kjo dosje nuk është set i Vex Synth. Zgjidh dosjen që mbaron me .VEXSYNTH (ka brenda SET.json).");
    state.openPicked(Side::source, junk.string(), true);
    EXPECT_EQ(shown(), "Ky skedar nuk është set Vex Synth.");
    state.openPicked(Side::source, setFolder.string(), false);
    EXPECT_TRUE(shown().starts_with("Gabim: ")) << shown();
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.pane(Side::source).model->countOf(S::performances), 2U);
}

TEST_F(MergeStateTest, RenameAndDeleteShowWhatTheyDid)
{
    copyDasma();
    state.setSection(S::patches);
    state.toggleSelected(Side::destination, "Zurna");
    renameAnswer = "  a|b ";
    state.renameSelected();
    EXPECT_EQ(shown(), "Emri \"a|b\" nuk lejohet ose ekziston.");
    renameAnswer = "Gajde";
    state.renameSelected();
    EXPECT_EQ(shown(), "\"Zurna\" u riemërtua \"Gajde\"; u përditësuan edhe performancat dhe dosjet që e përdorin.");
    EXPECT_EQ(state.pane(Side::destination).selection, (std::set<std::string>{"Gajde"}));

    state.deleteSelected();
    ASSERT_EQ(deleteAsked.size(), 1U);
    EXPECT_EQ(deleteAsked[0].users, (std::vector<SynthSetItem>{{S::performances, "Dasma"}}));
    EXPECT_EQ(shown(), "U fshinë 1 elementë.");
    EXPECT_EQ(state.pendingCount(), 3U);
    state.undo();
    EXPECT_TRUE(state.pane(Side::destination).model->contains(S::patches, "Gajde"));
    state.redo();
    EXPECT_FALSE(state.pane(Side::destination).model->contains(S::patches, "Gajde"));
}

TEST_F(MergeStateTest, ASavedSetReadsBackAsItWasAndAFailedSaveLeavesTheOldFolder)
{
    copyDasma();
    const std::string chosen = (fx.folder.path() / "Gala.vexsynth").string();
    fx.fileDialogs.answerNext(chosen);
    state.saveSetAs();
    EXPECT_EQ(fx.fileDialogs.requests().back().suggestedName, "Set i ri Vex Synth.VEXSYNTH");
    const fs::path folder = fx.folder.path() / "Gala.VEXSYNTH";
    EXPECT_EQ(shown(), "U ruajt Gala.VEXSYNTH: 1 performanca, 1 tinguj Tone Generator, 1 biblioteka (" +
                           shell::formatMemorySize(fs::file_size(timGm)) + ").");
    const auto& dest = *state.pane(Side::destination).model;
    EXPECT_EQ(dest.name, "Gala");
    EXPECT_EQ(state.pendingCount(), 0U);
    const auto read = synth_model::readSynthSetFolder(folder);
    SynthSetLibraries libraries;
    for (const auto& [name, path] : read.libraries)
        libraries[name] = libraryFileAt(path);
    const auto back = SynthSetDocument::fromSetJson(read.set, libraries, "Gala");
    EXPECT_EQ(back.toSetJson(), dest.toSetJson());
    EXPECT_TRUE(back.isSameItem(S::libraries, dest, "TimGM6mb.sf2"));

    // A library whose file went, with no bytes held: the save fails and the folder stays as it was.
    const std::string before = synth_model::readSynthSetFolder(folder).set.dump();
    state.openPicked(Side::destination, setFolder.string(), false); // nothing pending since the save: no question
    fs::remove(setFolder / "LIBRARY" / "TimGM6mb.sf2");
    fx.fileDialogs.answerNext(folder.string());
    state.saveSetAs();
    EXPECT_TRUE(shown().starts_with("Gabim: ")) << shown();
    EXPECT_EQ(synth_model::readSynthSetFolder(folder).set.dump(), before);
    EXPECT_EQ(state.pane(Side::destination).model->name, "Dasma");
}

TEST_F(MergeStateTest, SendingWritesAnArchiveOfTheSetAndOpensItInTheSynth)
{
    copyDasma();
    fs::create_directories(fx.folder.path() / "a");
    state.saveTo((fx.folder.path() / "a/b").string()); // named "b" by its folder
    ASSERT_EQ(state.pane(Side::destination).model->name, "b") << shown();
    state.setSection(S::performances);
    ASSERT_TRUE(state.canSave());
    state.sendToSynth();
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(fs::path(opened[0]).filename(), "b.vexsynth");
    EXPECT_EQ(fs::status(fs::path(opened[0]).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(opened[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto back = SynthSetDocument::fromArchiveBytes(bytes, "b");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toSetJson(), state.pane(Side::destination).model->toSetJson());
    EXPECT_EQ(shown(), "Seti \"b\" u dërgua te Vex Synth: u shtua pa fshirë asgjë nga ato që ke.");
    EXPECT_EQ(SynthSetMergeState::archiveFileName("a/b:c"), "a_b_c.vexsynth");
    EXPECT_EQ(SynthSetMergeState::archiveFileName(""), "Vex Synth Set.vexsynth");
    EXPECT_EQ(SynthSetMergeState::saveFolderFor("/x/Gala.VexSynth"), fs::path("/x/Gala.VEXSYNTH"));
    EXPECT_EQ(SynthSetMergeState::saveFolderFor("/x/Gala"), fs::path("/x/Gala.VEXSYNTH"));
}

TEST_F(MergeStateTest, LibrariesHeldInMemoryAreSavedThroughAPrivateFolderThatGoesAfterwards)
{
    const fs::path temporary = fx.folder.path() / "tmp";
    fs::create_directories(temporary);
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const SynthSetDocument held = SynthSetDocument::fromSetJson(dasmaSetMap(), {});
    auto bytes = std::make_shared<SynthSetLibraryFile>();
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
    EXPECT_TRUE(fs::is_empty(temporary));
    if (before)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(MergeStateTest, TheSynthsOwnSetOpensAsAReadOnlySource)
{
    fx.settings.set("synthPresets", Json::parse(R"({"Vals": {"parts": [{"id": "korg|0|1"}]}})"));
    fx.settings.set("toneDesigns", Json::parse(R"({"Zurna": {"osc": [1]}, "Gajde": {}})"));
    fx.settings.set("synthFavorites", Json::parse(R"(["p:Vals"])"));
    state.openLocalSynth();
    EXPECT_EQ(shown(),
              "U lexua Vex Synth i këtij kompjuteri (vetëm për lexim): 1 performanca, 2 tinguj, 0 biblioteka.");
    const auto& source = *state.pane(Side::source).model;
    EXPECT_EQ(source.name, "Vex Synth i këtij kompjuteri");
    EXPECT_EQ(source.favorites, (std::vector<std::string>{"p:Vals"}));
    EXPECT_FALSE(state.pane(Side::destination).model);
}

TEST_F(MergeStateTest, SectionsSearchesAndSelections)
{
    state.openPicked(Side::source, setFolder.string(), false);
    state.setSearch(Side::source, "  ");
    EXPECT_EQ(state.visibleNames(Side::source), (std::vector<std::string>{"Dasma", "Vals"}));
    state.setSearch(Side::source, " VAL");
    EXPECT_EQ(state.visibleNames(Side::source), (std::vector<std::string>{"Vals"}));
    state.selectAll(Side::source);
    EXPECT_EQ(state.pane(Side::source).selection, (std::set<std::string>{"Vals"}));
    state.setSection(S::libraries);
    EXPECT_TRUE(state.pane(Side::source).search.empty());
    EXPECT_TRUE(state.pane(Side::source).selection.empty());
    EXPECT_EQ(state.visibleNames(Side::source), (std::vector<std::string>{"TimGM6mb.sf2"}));
    EXPECT_TRUE(state.visibleNames(Side::destination).empty());
}

} // namespace
} // namespace brovane::synth_panels
