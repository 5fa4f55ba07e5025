// Copying elements of a source KST into a new KST folder: slot numbers in the target bank folders, the Sounds that
// travel with their new addresses in the copied styles, keyboard sets and Pads, and the refusals that write nothing.
#include "app/merge_screens/kst_element_copy.h"

#include "app/formats/kst_archive.h"
#include "app/formats/kst_document.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_folder.h"
#include "app/merge/resource_index.h"
#include "app/shell/user_error.h"

#include "testing/kst_test_set.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using formats::SoundAddress;

constexpr SoundAddress kPiano{121, 64, 0};

bt::KstStyleSpec styleOn(const std::string& name, SoundAddress sound)
{
    bt::KstStyleSpec spec;
    spec.name = name;
    spec.elements.push_back({"Var1", 4, 2, {{"Bass.pdc", bt::kstClipMidi({{{0, 40}}}, 384, sound), ""}}});
    return spec;
}

// The Sounds every "Main.mid" of an archive selects.
std::set<SoundAddress> selects(const fs::path& file)
{
    std::set<SoundAddress> addresses;
    std::function<void(const formats::KstNode&)> walk = [&](const formats::KstNode& node) {
        if (node.name == "Main.mid" && node.isLeaf()) {
            const auto found = formats::readMidiFile(node.data).soundAddresses();
            addresses.insert(found.begin(), found.end());
        }
        for (const formats::KstNode& child : node.children)
            walk(child);
    };
    walk(formats::parseKstArchive(formats::readFileBytes(file)));
    return addresses;
}

struct Kst {
    bt::ScratchFolder scratch;
    fs::path a = scratch.path() / "A.KST";
    fs::path b = scratch.path() / "B.KST";
    fs::path t = scratch.path() / "A_Brovane.KST";

    Kst()
    {
        const bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
        // B: a style on the Piano, another numbered 005, a Pad on the Piano, a keyboard set.
        bt::KstTestSet()
            .style(styleOn("Song", kPiano))
            .style(styleOn("Plain", {0, 0, 3}))
            .pads({"Hit"})
            .keyboardSets({"Stage"})
            .resources(r, {{"Piano", 9, 0, {r.multisamples[0].id}}})
            .write(b);
        fs::rename(b / "STYLE/User 01/001 Plain.stg", b / "STYLE/User 01/005 Plain.stg");
        formats::writeFileBytes(b / "PAD/User 01/Hit.pdc",
                                bt::kstPadArchive(bt::kstClipMidi({{{0, 60, 100, 96}}}, 96, kPiano)));
        // A: one style, its own Sound at the Piano's place, a keyboard set of the same name as B's.
        bt::KstTestSet()
            .style(styleOn("Home", {0, 0, 1}))
            .keyboardSets({"Stage"})
            .resources(r, {{"Organ", 9, 0, {r.multisamples[1].id}}})
            .write(a);
    }

    KstCopyRequest request() const
    {
        KstCopyRequest request;
        request.kstA = a;
        request.source = b;
        request.target = t;
        return request;
    }
};

TEST(KstElementCopy, StylesTakeFreeSlotsAndFollowTheirSoundsToTheirNewPlaces)
{
    Kst k;
    const bt::FileTree sourceBefore = bt::readTree(k.b);
    const bt::FileTree kstABefore = bt::readTree(k.a);

    KstCopyRequest request = k.request();
    request.stylePaths = {"STYLE/User 01/000 Song.stg", "STYLE/User 01/005 Plain.stg"};
    request.targetFolders = {{"STYLE/User 01/000 Song.stg", "User 01"},
                             {"STYLE/User 01/005 Plain.stg", "User 02"},
                             {"PAD/User 01/Hit.pdc", "User 03"}};
    request.preferredSlots = {{"STYLE/User 01/000 Song.stg", 0}};
    request.otherPaths = {"PAD/User 01/Hit.pdc", "KEYBOARDSET/User 01/1 Stage.ksc"};
    request.removedPaths = {"STYLE/User 01/000 Home.stg"};
    const merge::KstCopyReport report = copyElementsIntoKst(request);

    ASSERT_TRUE(report.problems.empty());
    EXPECT_EQ(report.written, (std::vector<std::string>{"STYLE/User 01/000 Song.stg", "STYLE/User 02/000 Plain.stg",
                                                        "PAD/User 03/Hit.pdc"}));
    // A's keyboard set of the same name stays; the note says so.
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(),
                        "KEYBOARDSET/User 01/1 Stage.ksc ekziston te A dhe s'u mbishkrua."),
              report.notes.end());
    EXPECT_EQ(bt::readTree(k.t).at("KEYBOARDSET/User 01/1 Stage.ksc"),
              kstABefore.at("KEYBOARDSET/User 01/1 Stage.ksc"));
    // The removed style of A is not in the new folder, so its slot 000 was free for the copy.
    EXPECT_FALSE(fs::exists(k.t / "STYLE/User 01/000 Home.stg"));

    // The Piano could not keep USER01/0 (A's Organ is there): the style and the Pad call it where it went.
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(k.t);
    const auto& byAddress = index->userSoundsByAddress();
    ASSERT_EQ(byAddress.at(kPiano)->name(), "Organ");
    const std::set<SoundAddress> styleSounds = selects(k.t / "STYLE/User 01/000 Song.stg");
    ASSERT_EQ(styleSounds.size(), 1u);
    const SoundAddress moved = *styleSounds.begin();
    EXPECT_NE(moved, kPiano);
    EXPECT_EQ(byAddress.at(moved)->name(), "Piano");
    EXPECT_EQ(selects(k.t / "PAD/User 03/Hit.pdc"), std::set<SoundAddress>{moved});
    // A style that calls no USER Sound is copied as it was.
    EXPECT_EQ(bt::readTree(k.t).at("STYLE/User 02/000 Plain.stg"), sourceBefore.at("STYLE/User 01/005 Plain.stg"));

    // Every read folder is as it was.
    EXPECT_EQ(bt::readTree(k.b), sourceBefore);
    EXPECT_EQ(bt::readTree(k.a), kstABefore);
    // The new folder reads as a KST.
    EXPECT_EQ(formats::readKstDocument(k.t).styles.size(), 2u);
}

TEST(KstElementCopy, SlotsInOneFolderAreTakenInTurnAndNamesWithoutNumbersBlockNone)
{
    Kst k;
    // A file without a number in the target folder counts as -1.
    formats::writeFileBytes(k.a / "STYLE/User 01/Notes.txt", bt::bytesOf("x"));
    KstCopyRequest request = k.request();
    request.stylePaths = {"STYLE/User 01/000 Song.stg", "STYLE/User 01/005 Plain.stg"};
    request.preferredSlots = {{"STYLE/User 01/000 Song.stg", 7}, {"STYLE/User 01/005 Plain.stg", 7}};
    const merge::KstCopyReport report = copyElementsIntoKst(request);
    // The second wanted slot is taken by the first: its search starts at 0, where A's own style holds 000.
    EXPECT_EQ(report.written, (std::vector<std::string>{"STYLE/User 01/007 Song.stg", "STYLE/User 01/001 Plain.stg"}));
    EXPECT_TRUE(fs::exists(k.t / "STYLE/User 01/000 Home.stg"));

    // A second pass appends to the same folder and keeps counting from what is there; a wanted slot that A's own
    // style holds is not used and the search starts at 0.
    KstCopyRequest again = k.request();
    again.kstA.reset();
    again.append = true;
    again.stylePaths = {"STYLE/User 01/005 Plain.stg"};
    again.preferredSlots = {{"STYLE/User 01/005 Plain.stg", 0}};
    EXPECT_EQ(copyElementsIntoKst(again).written, std::vector<std::string>{"STYLE/User 01/002 Plain.stg"});
}

TEST(KstElementCopy, RefusalsLeaveNoFolder)
{
    Kst k;
    // A sample of A under the id of one the Piano plays, with other audio: the plan has a problem and nothing is
    // written, not even the folder.
    bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    r.samples[1].audio.assign(r.samples[1].audio.size(), 7);
    bt::writeTree(k.a, bt::resourceSetFiles({r, {{"Organ", 9, 0, {r.multisamples[1].id}}}}));
    KstCopyRequest request = k.request();
    request.stylePaths = {"STYLE/User 01/000 Song.stg"};
    const merge::KstCopyReport report = copyElementsIntoKst(request);
    EXPECT_FALSE(report.problems.empty());
    EXPECT_TRUE(report.written.empty());
    EXPECT_FALSE(fs::exists(k.t));

    // A target that exists in another letter case.
    fs::create_directory(k.scratch.path() / "a_brovane.kst");
    try {
        copyElementsIntoKst(k.request());
        FAIL() << "an existing target was accepted";
    }
    catch (const formats::SetFileError& error) {
        EXPECT_STREQ(error.what(), "Dosja ekziston tashmë");
    }
    fs::remove(k.scratch.path() / "a_brovane.kst");

    // Paths that would leave their folder.
    for (const auto& [style, folder] : std::vector<std::pair<std::string, std::string>>{
             {"../A.KST/STYLE/User 01/000 Home.stg", "User 01"}, {"STYLE/User 01/000 Song.stg", "../../Out"}}) {
        KstCopyRequest bad = k.request();
        bad.kstA.reset();
        bad.stylePaths = {style};
        bad.targetFolders = {{style, folder}};
        EXPECT_THROW(copyElementsIntoKst(bad), shell::UserError) << style << " " << folder;
        fs::remove_all(k.t);
    }
    EXPECT_FALSE(fs::exists(k.scratch.path() / "Out"));
}

TEST(KstElementCopy, PadsNameTheUserSoundsTheyCall)
{
    Kst k;
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(k.b);
    EXPECT_EQ(soundsCalledByPads(k.b, {"PAD/User 01/Hit.pdc", "PAD/User 01/Missing.pdc"}, *index),
              (std::vector<std::pair<int, int>>{{9, 0}}));
}

} // namespace
} // namespace brovane::merge_screens
