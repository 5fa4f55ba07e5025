// The usage graph of a Pa4X set and of a Pa5X KST: labels, notes, Keyboard Set parts, unreadable elements, the
// where-used lines through multisamples and Drum Kit keys, and which samples elements can make sound.
#include "app/merge/set_sound_usage.h"

#include "app/formats/hashing.h"
#include "app/formats/kst_document.h"
#include "app/merge/kst_pad_content.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;
using Lines = std::vector<std::string>;

// Writes a fixture set into a scratch folder, then reads it twice: as the document, which holds
// the elements that call Sounds, and as the resource index, which holds the Sounds and samples.
// Both trees must be on disk before either read, or the extra files would be absent from the
// graph.
struct UsageSet {
    explicit UsageSet(const bt::UsageSetOptions& options = {}, const bt::FileTree& extra = {})
    {
        bt::writeTree(scratch / "A.SET", bt::usageSetFiles(options));
        bt::writeTree(scratch / "A.SET", extra);
        document.emplace(formats::readSetDocument(scratch / "A.SET"));
        index = merge::readResourceIndexOfFolder(scratch / "A.SET");
    }
    merge::SoundUsageGraph graph() const { return setSoundUsage(index, *document); }
    // The reference points into the index, so it is valid while this UsageSet lives. A name that
    // is not found throws, so a mistyped fixture name stops the test.
    const merge::SoundEntry& sound(const std::string& name) const
    {
        for (const merge::SoundEntry& s : index->sounds)
            if (s.name() == name)
                return s;
        throw std::logic_error("no sound " + name);
    }
    // The graph identifies samples by the hex form of their id, so the tests look a sample up by
    // its entry name and compare ids.
    std::string sampleId(const std::string& name) const
    {
        for (const formats::PcmSampleRef& s : index->samples)
            if (formats::korfEntryName(s.entry) == name)
                return s.idHex();
        throw std::logic_error("no sample " + name);
    }

    bt::ScratchFolder scratch;
    std::optional<formats::SetDocument> document;
    merge::ResourceIndexPtr index;
};

TEST(SetSoundUsage, LabelsEachStyleOncePerSoundAndEachPartOfAKeyboardSet)
{
    const UsageSet set;
    const merge::SoundUsageGraph graph = set.graph();
    // Alpha calls Piano on its track table and in its settings: one label.
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsagePiano), (Lines{"Style USER01/1 \"Alpha\"", "Pad USER01/1 \"Hit\""}));
    // Style calls are merged into one label, but Keyboard Set calls are listed per part: Lead sits
    // on two parts of "Live", hence the repeated line.
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsageLead),
              (Lines{"Style USER01/2 \"Beta\"", "Keyboard Set USER01/1 \"Live\"", "Keyboard Set USER01/1 \"Live\""}));
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsagePad), (Lines{"Style USER01/3 \"Gamma\""}));
    // A Sound without callers has no key in the map at all. usesOf answers it with an empty list,
    // where at() would throw.
    EXPECT_FALSE(graph.usersByAddress.contains(bt::kUsageSpare));
    // Factory Sounds are recorded too: three styles and six Keyboard Set parts.
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsageFactory).size(), 9u);
    EXPECT_TRUE(graph.keyboardSetAddresses.contains(bt::kUsageLead));
    EXPECT_FALSE(graph.keyboardSetAddresses.contains(bt::kUsagePiano));
    // The kit also has a sample on key 42. Its absence from these notes is what the Drum Kit tests
    // below depend on.
    EXPECT_EQ(graph.notesByAddress.at(bt::kUsageKit), (std::set<int>{36, 38}));
    EXPECT_TRUE(graph.notesByAddress.at(bt::kUsagePiano).contains(60)); // the Pad's note
    EXPECT_TRUE(graph.unreadableStyles.empty());
    EXPECT_TRUE(graph.unreadableEntries.empty());
    EXPECT_EQ(graph.usesOf(set.sound("Lead")).size(), 3u);
    EXPECT_TRUE(graph.usesOf(set.sound("Spare")).empty());
}

TEST(SetSoundUsage, NamesWhatCannotBeReadAndReadsPerformBanksAsKeyboardSets)
{
    const UsageSet set({.unreadableStyle = true},
                       {{"PAD/USER02.PAD", bt::bytesOf("not a bank")},
                        {"PERFORM/perf01.prf",
                         bt::pa4xKeyboardSetBank(
                             {{"Stage", 4, {bt::kUsageSpare, bt::kUsageFactory, bt::kUsageFactory, bt::kUsageFactory}},
                              {"Short", 5, {bt::kUsageSpare}, bt::KeyboardSetForm::markers}})}});
    const merge::SoundUsageGraph graph = set.graph();
    EXPECT_EQ(graph.unreadableStyles, Lines{"Broken"});
    // A bank that fails as a whole is named by its path, an entry inside a readable bank by its
    // own name.
    EXPECT_EQ(graph.unreadableEntries, (Lines{"PAD/USER02.PAD", "Short"}));
    // Slot 4 is shown as 5, since labels count from one. "Short" names the same Sound but could
    // not be read, so it adds no label here.
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsageSpare), Lines{"Keyboard Set perf01/5 \"Stage\""});
    // The readable styles are all still there.
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsagePad), Lines{"Style USER01/3 \"Gamma\""});
}

TEST(SetSoundUsage, DescribesWhereMultisamplesAndSamplesAreUsed)
{
    const UsageSet set;
    const merge::SoundUsageGraph graph = set.graph();
    const formats::Multisample& piano = set.index->kmpFile->multisamples[0];
    // The answer is a flat list in which three spaces of indent mark a level: first a Sound that
    // plays the multisample, then the elements that call that Sound.
    EXPECT_EQ(graph.describeUses(piano),
              (Lines{"Sound \"Piano\"", "   Style USER01/1 \"Alpha\"", "   Pad USER01/1 \"Hit\"", "Sound \"Lead\"",
                     "   Style USER01/2 \"Beta\"", "   Keyboard Set USER01/1 \"Live\"",
                     "   Keyboard Set USER01/1 \"Live\""}));
    EXPECT_EQ(merge::describeDrumKitSamples(graph, set.sampleId("Kick")),
              (Lines{"Drum Kit \"Kit\", tasti 36", "   Style USER01/1 \"Alpha\""}));
    // A sample played by two multisamples and a Drum Kit key: the multisamples' blocks first.
    const Lines shared = merge::describeDrumKitSamples(graph, set.sampleId("Shared A3"));
    // Stops the test here if the list is shorter, because the checks below index up to shared[2]
    // and back from the end.
    ASSERT_GE(shared.size(), 3u);
    EXPECT_EQ(shared.front(), "Multisample \"Piano\"");
    EXPECT_EQ(shared[1], "   Sound \"Piano\"");
    EXPECT_EQ(shared[2], "      Style USER01/1 \"Alpha\"");
    // The kit has one caller, Alpha, whose line comes last, so the kit's heading is the second
    // line from the end.
    EXPECT_EQ(shared[shared.size() - 2], "Drum Kit \"Kit\", tasti 38");
}

// A style plays fixed notes, so a kit called by styles counts the samples on those notes alone.
// Once a Keyboard Set calls the kit, its whole key range counts, and "Unused" on key 42 becomes
// used.
TEST(SetSoundUsage, ADrumKitCountsOnlyThePlayedKeysUnlessAKeyboardSetPlaysIt)
{
    for (const bool onKeyboardSet : {false, true}) {
        SCOPED_TRACE(onKeyboardSet);
        const UsageSet set({.kitOnKeyboardSet = onKeyboardSet});
        const merge::SoundUsageGraph graph = set.graph();
        // Despite the name, the result also covers what Keyboard Sets play: the expectation for
        // "Unused" below changes with onKeyboardSet alone.
        const std::set<std::string> used = graph.samplesUsedByStyles();
        EXPECT_TRUE(used.contains(set.sampleId("Kick")));      // key 36
        EXPECT_TRUE(used.contains(set.sampleId("Shared A3"))); // key 38, and the Piano multisample
        EXPECT_TRUE(used.contains(set.sampleId("Piano C4")));
        EXPECT_EQ(used.contains(set.sampleId("Unused")), onKeyboardSet); // key 42
        // This counts what the Sounds can reach, whoever calls them, so it is 4 in both runs. With
        // 3 samples used, one orphan row is left; with 4 used, none.
        EXPECT_EQ(graph.samplesOfSounds().size(), 4u);
        const auto rows = graph.orphanSamples(merge::SampleScanKind::noStyle);
        EXPECT_EQ(rows.size(), onKeyboardSet ? 0u : 1u);
        if (!onKeyboardSet) {
            EXPECT_EQ(rows[0].sample->idHex(), set.sampleId("Unused"));
            // The row still names the kit and its style: Alpha calls the kit, but its notes 36 and
            // 38 do not reach key 42.
            EXPECT_EQ(rows[0].uses, (Lines{"Drum Kit \"Kit\", tasti 42", "   Style USER01/1 \"Alpha\""}));
        }
    }
}

TEST(SetSoundUsage, ADrumKitWhoseCallersNotesAreUnknownMayPlayEveryKey)
{
    const UsageSet set;
    merge::SoundUsageGraph graph = set.graph();
    // A missing entry means that the notes are unknown, which is not the same as a known set
    // without 42. The assertion makes sure there was an entry to remove; otherwise the test would
    // show nothing.
    ASSERT_TRUE(graph.notesByAddress.erase(bt::kUsageKit));
    EXPECT_TRUE(graph.samplesUsedByStyles().contains(set.sampleId("Unused"))); // key 42
    EXPECT_TRUE(graph.orphanSamples(merge::SampleScanKind::noStyle).empty());
}

TEST(SetSoundUsage, EmptySetGivesEmptyAnswersAndARebuiltIndexAGraphOfItsOwn)
{
    const UsageSet set;
    // Built straight over the index, without setSoundUsage, so no element is recorded as a caller.
    const merge::SoundUsageGraph empty(set.index);
    EXPECT_TRUE(empty.samplesUsedByStyles().empty());
    // Without users the Sounds still play all four samples, and no element makes any of them sound.
    EXPECT_EQ(empty.orphanSamples(merge::SampleScanKind::noSound).size(), 0u);
    EXPECT_EQ(empty.orphanSamples(merge::SampleScanKind::noStyle).size(), 4u);
    EXPECT_TRUE(empty.usesOf(set.sound("Piano")).empty());
    // The reverse maps belong to the index the graph was built over.
    const merge::ResourceIndexPtr rebuilt = merge::readResourceIndexOfFolder(set.scratch / "A.SET");
    const merge::SoundUsageGraph again = setSoundUsage(rebuilt, *set.document);
    EXPECT_EQ(again.soundsByMultisample().begin()->second.front()->name(),
              set.graph().soundsByMultisample().begin()->second.front()->name());
    // Compares pointers, not names. Both indexes are alive at this point, so their entries cannot
    // share an address, and equal pointers would mean that a graph refers to the other index.
    EXPECT_NE(again.soundsByMultisample().begin()->second.front(),
              set.graph().soundsByMultisample().begin()->second.front());
}

TEST(KstPadContent, ReadsTheChannelEventsAndTheFirstSoundSelection)
{
    // Wraps the events as the single track of a MIDI file with 480 ticks per quarter note and
    // packs it into a pad archive.
    const auto midi = [](std::vector<formats::MidiEvent> events) {
        formats::MidiFile file;
        file.format = 1;
        file.division = 480;
        file.tracks.push_back({std::move(events)});
        return bt::kstPadArchive(file);
    };
    // Status 0xB3 is a control change on channel 4. Controllers 0 and 32 carry the high and low
    // bytes of the bank.
    const auto cc = [](std::int64_t tick, int controller, int value) {
        return formats::MidiEvent{tick, 0xB3, {controller, value}, -1};
    };
    const formats::MidiEvent noteOn{10, 0x93, {36, 100}, -1};
    // A note-on with velocity 0 is a note-off in MIDI, so note 38 must not appear among the pad's
    // notes.
    const formats::MidiEvent silent{20, 0x93, {38, 0}, -1};
    const formats::MidiEvent program{0, 0xC3, {7}, -1};
    const formats::MidiEvent endMeta{900, 0xFF, {}, 0x2F};

    const auto kit = merge::padContentOfKstPad(midi({cc(0, 0, 120), cc(0, 32, 64), program, noteOn, silent, endMeta}));
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->sound, (SoundAddress{120, 64, 7}));
    // The length comes from the end-of-track event at tick 900, not from the last note event at
    // tick 20.
    EXPECT_EQ(kit->length, 900);
    EXPECT_EQ(kit->midi.division, 480);
    EXPECT_EQ(kit->midi.tracks.at(0).events.at(3).status, 0x99); // channel 10
    EXPECT_EQ(merge::padNotes(*kit), std::set<int>{36});

    // Without controller 32 the bank is incomplete, so no Sound address is given, yet the pad's
    // events are still returned.
    const auto noLsb = merge::padContentOfKstPad(midi({cc(0, 0, 121), program, noteOn}));
    ASSERT_TRUE(noLsb);
    EXPECT_FALSE(noLsb->sound);
    EXPECT_EQ(noLsb->midi.tracks.at(0).events.at(0).status, 0xB0); // channel 1

    // End of track is a meta event. With no channel event beside it there is nothing to play, and
    // the pad has no content.
    EXPECT_FALSE(merge::padContentOfKstPad(midi({endMeta})));
    const formats::KstNode withoutMain = formats::KstNode::root({formats::KstNode::leaf("Other.mid", {1, 2})});
    EXPECT_FALSE(merge::padContentOfKstPad(withoutMain.encode()));
}

TEST(KstSoundUsage, ReadsStylesPadsAndKeyboardSetsFromDisk)
{
    bt::ScratchFolder scratch;
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Disco")};
    spec.pads = {"Clap"};
    spec.keyboardSets = {"Grand"};
    bt::writeKstFolder(scratch / "X.KST", spec);
    formats::KstDocument kst = formats::readKstDocument(scratch / "X.KST");
    // Added to the document in memory after the folder was written, so the list names a pad that
    // has no file to read.
    kst.padFiles.push_back({"Gone", "PAD/User 01/Gone.pdc", std::nullopt});
    // No resource index is passed: the callers and the unreadable entries come from the KST
    // document alone.
    const merge::SoundUsageGraph graph = kstSoundUsage(nullptr, kst);
    bool styleLabel = false;
    // Searches all addresses, because the test does not fix which Sounds the fixture style calls.
    // A KST style label carries just the name, without bank and slot.
    for (const auto& [address, users] : graph.usersByAddress)
        for (const std::string& user : users)
            styleLabel = styleLabel || user == "Style \"Disco\"";
    EXPECT_TRUE(styleLabel);
    // Checks the last label, since other elements may call the same address before the pad is
    // added.
    EXPECT_EQ(graph.usersByAddress.at(SoundAddress{121, 64, 5}).back(), "Pad \"Clap\"");
    EXPECT_EQ(graph.unreadableEntries, Lines{"Gone"});
}

} // namespace
} // namespace brovane::merge
