// Trimming a multisample file: rows kept by id, every sample index renumbered, drum-sample rows nobody chose kept;
// and the Sounds a Pa5X keyboard set calls.
#include "app/convert/kst_sound_addresses.h"
#include "app/convert/multisample_prune.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/kst_archive.h"
#include "app/formats/midi_file.h"

#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;

std::string hex(const bt::Id8& id)
{
    return formats::hexOfBytes(id);
}

TEST(PruneMultisampleFile, KeepsTheChosenRowsAndRenumbersWhatPointsAtThem)
{
    for (const auto layout : {bt::ResourceLayout::Pa4X, bt::ResourceLayout::Pa5X}) {
        SCOPED_TRACE(layout == bt::ResourceLayout::Pa4X ? "Pa4X" : "Pa5X");
        const bt::FixtureResources r = bt::sampleFixtureResources(layout);
        const bt::Bytes payload = bt::kmpPayload(r);
        // Keep the Pad multisample and the Kick drum sample; drop the first sample (Piano C4).
        const formats::ByteVector pruned = pruneMultisampleFile(
            payload, std::set<std::string>{hex(r.multisamples[1].id)}, std::set<std::string>{hex(r.drumSamples[0].id)},
            {hex(r.samples[1].id), hex(r.samples[2].id)});
        const formats::KmpFile file = formats::parseKmpFileChecked(pruned);
        ASSERT_EQ(file.sampleRows.size(), 2u);
        ASSERT_EQ(file.multisamples.size(), 1u);
        EXPECT_EQ(file.multisamples[0].idHex(), hex(r.multisamples[1].id));
        // Its zone played sample 1, now sample 0; its empty zone stays empty.
        EXPECT_EQ(file.multisamples[0].zones[0].sampleIndex, 0u);
        EXPECT_EQ(file.multisamples[0].sampleIds(), std::set<std::string>{hex(r.samples[1].id)});
        EXPECT_FALSE(file.multisamples[0].zones[1].sampleIndex);
        // Kick (sample 2, now 1) stays; the row that names no sample is nobody's choice and stays too.
        ASSERT_EQ(file.drumSampleRows.size(), 2u);
        EXPECT_EQ(file.drumSamples.size(), 1u);
        EXPECT_EQ(file.drumSamples[0].sampleIds(), std::vector<std::string>{hex(r.samples[2].id)});

        // Without choices every multisample and drum sample stays; a dropped sample leaves their indexes empty.
        const formats::KmpFile all = formats::parseKmpFileChecked(
            pruneMultisampleFile(payload, std::nullopt, std::nullopt, {hex(r.samples[0].id)}));
        EXPECT_EQ(all.multisamples.size(), 2u);
        EXPECT_EQ(all.drumSampleRows.size(), 2u);
        EXPECT_TRUE(all.drumSamples.empty());
        EXPECT_EQ(all.multisamples[1].sampleIds().size(), 0u);
    }
    EXPECT_ANY_THROW(pruneMultisampleFile(formats::ByteVector{1, 2, 3}, std::nullopt, std::nullopt, {}));
}

formats::KstNode part(const std::string& name, std::vector<formats::MidiEvent> events)
{
    formats::MidiFile midi;
    midi.format = 0;
    midi.tracks.push_back({std::move(events)});
    return formats::KstNode::branch(name, {formats::KstNode::leaf("Main.mid", formats::writeMidiFile(midi))});
}

TEST(KstKeyboardSetSounds, ReadsEachPartsFirstSelectionAndLeavesTheIncompleteOnesOut)
{
    const formats::MidiEvent msb{0, 0xB0, {0, 121}, -1};
    const formats::MidiEvent lsb{0, 0xB0, {32, 64}, -1};
    const formats::MidiEvent program{0, 0xC0, {9}, -1};
    const formats::MidiEvent later{5, 0xC0, {20}, -1};
    const formats::KstNode root = formats::KstNode::root({formats::KstNode::branch(
        "Main.ssn", {formats::KstNode::branch("RTTracks.scn", {part("Upper1.plc", {msb, lsb, program, later}),
                                                               part("Upper2.plc", {msb, program}),
                                                               formats::KstNode::branch("Lower.plc", {})})})});
    const KeyboardSetPartSounds sounds = kstKeyboardSetSoundsOfBytes(root.encode());
    EXPECT_EQ(sounds[0], (formats::SoundAddress{121, 64, 9}));
    EXPECT_FALSE(sounds[1]); // no LSB
    EXPECT_FALSE(sounds[2]); // no part
    EXPECT_FALSE(sounds[3]); // no MIDI
    EXPECT_EQ(kstKeyboardSetSounds(formats::KstNode::root({})), KeyboardSetPartSounds{});
}

} // namespace
} // namespace brovane::convert
