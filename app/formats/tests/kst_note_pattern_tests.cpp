#include "app/formats/format_refusal.h"
#include "app/formats/kst_style.h"
#include "app/formats/note_clip.h"

#include "testing/pa5x_kst_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace brovane::formats {
namespace {

using testing::kstClipDescription;
using testing::kstClipMidi;
using testing::KstElementSpec;
using testing::KstStyleSpec;

SharedBytes archive(const KstStyleSpec& spec)
{
    return SharedBytes(testing::kstStyleArchive(spec));
}

template <typename Call> std::string argumentError(Call call)
{
    try {
        call();
    }
    catch (const FormatRefusal& e) {
        return e.what();
    }
    return "(no argument error)";
}

// The channel is or-ed into the low four bits of the status, so it must lie in 0 to 15. The final
// -1 marks an event that is no meta event; metas carry their type there, as 0x2F does for end of
// track.
MidiEvent cc(std::int64_t tick, int channel, int controller, int value)
{
    return MidiEvent{tick, 0xB0 | channel, {controller, value}, -1};
}
MidiEvent program(std::int64_t tick, int channel, int number)
{
    return MidiEvent{tick, 0xC0 | channel, {number}, -1};
}
MidiEvent noteOn(std::int64_t tick, int channel, int key, int velocity)
{
    return MidiEvent{tick, 0x90 | channel, {key, velocity}, -1};
}
// The velocity matters here too: a pattern keeps it as the fifth number of a ClipNote, the release
// velocity.
MidiEvent noteOff(std::int64_t tick, int channel, int key, int velocity)
{
    return MidiEvent{tick, 0x80 | channel, {key, velocity}, -1};
}

// Works on its own copy, so the caller's events keep their end marker and its tick can be checked
// separately.
std::vector<MidiEvent> withoutEnd(std::vector<MidiEvent> events)
{
    std::erase_if(events, [](const MidiEvent& e) { return e.isEndOfTrack(); });
    return events;
}

// A style with Var1 (Drum from the fixture, Bass with set-up controllers spread over the bar) and Fill1 (Acc1
// without MIDI, Acc2 with a MIDI file of no track).
MidiFile bassMidi()
{
    // At 96 ticks per quarter each tick here is 4 ticks of a pattern: the controller at 24 sits at
    // 96 there, and the one at 250 at 1000. Two bank and program selections, at 0 and 48, let the
    // tests see which survive a time map.
    MidiFile midi;
    midi.division = 96;
    midi.tracks.push_back(MidiTrack{{cc(0, 2, 0, 121), program(0, 2, 7), cc(24, 2, 7, 90), cc(48, 2, 0, 120),
                                     program(48, 2, 9), cc(60, 2, 10, 40), cc(90, 2, 11, 100), cc(250, 2, 1, 5)}});
    midi.tracks.push_back(
        MidiTrack{{noteOn(0, 2, 40, 80), noteOff(96, 2, 40, 0), noteOn(200, 2, 43, 70), noteOff(300, 2, 43, 0)}});
    return midi;
}

KstStyleSpec patternStyle()
{
    KstStyleSpec spec;
    spec.name = "Pattern";
    // The second number is the power of two of the meter's lower figure, so 4, 2 means 4/4.
    KstElementSpec var1{"Var1", 4, 2, {}};
    // A fixture note is start, key, velocity and duration in the clip's own division, here 480 per
    // quarter.
    var1.clips.push_back(
        {"Drum.pdc", kstClipMidi({{{0, 36, 100, 240}, {480, 38, 90, 120}}}, 480), kstClipDescription({{"Maj", 1}})});
    var1.clips.push_back({"Bass.pdc", bassMidi(), kstClipDescription({{"Maj", 1}})});
    KstElementSpec fill1{"Fill1", 4, 2, {}};
    // The two clips of this element lead to different refusals: one has no MIDI to rewrite, the
    // other has MIDI but no track to hold notes.
    fill1.clips.push_back({"Acc1.pdc", std::nullopt, ""});
    MidiFile noTracks;
    noTracks.division = 96;
    fill1.clips.push_back({"Acc2.pdc", noTracks, ""});
    spec.elements = {var1, fill1};
    return spec;
}

// The archive `after` with the clip's Main.mid put back as it was in `before`: equal to `before` byte for byte when
// the edit touched nothing else.
ByteVector withOldClip(const SharedBytes& before, const ByteVector& after, const std::string& element,
                       const std::string& clip)
{
    const KstNode oldScene = findKstElement(before, element);
    // Both lookups are dereferenced unchecked, so the clip must exist in the old archive and have
    // a Main.mid. The copied leaf outlives the lookup and supplies the old bytes below.
    const KstNode oldLeaf = *oldScene.child(clip)->child("Main.mid");
    // The callback ignores the edited bytes it is given and returns the old ones. This rewrite
    // must itself keep the rest of the archive as it is, or the comparison would fail for a reason
    // other than the edit under test.
    return rewriteKstElementClip(SharedBytes(after), element, clip,
                                 [&](const ByteVector&) { return oldLeaf.data.toVector(); });
}

MidiFile clipMidi(const ByteVector& style, const std::string& element, const std::string& clip)
{
    // Reads the leaf straight from the archive instead of through notePattern(), so the division,
    // the split into tracks and the end markers can be checked as stored.
    const KstNode scene = findKstElement(SharedBytes(style), element);
    return readMidiFile(scene.child(clip)->child("Main.mid")->data.view());
}

TEST(KstNotePattern, FixtureClipNotesAt384TicksPerQuarter)
{
    const KstStyle style = readKstStyle("p.stg", archive(patternStyle()));
    const NoteClip drum = style.elements[0].clips[0].notePattern();
    // Notes at 480 per quarter: 0..240 and 480..600, the file ending at 600.
    EXPECT_EQ(drum.length, 480);
    // Scaling is by 384/480: the duration 240 becomes 192, the start 480 becomes 384 and the end
    // at 600 becomes the length 480. The 64 is the release velocity of the fixture's note-offs.
    ASSERT_EQ(drum.notes.size(), 2u);
    EXPECT_EQ(drum.notes[0], (ClipNote{0, 192, 36, 100, 64}));
    EXPECT_EQ(drum.notes[1], (ClipNote{384, 96, 38, 90, 64}));

    // No MIDI, and a file that does not parse: an empty pattern of one 4/4 bar.
    EXPECT_EQ(style.elements[1].clips[0].notePattern(), (NoteClip{1536, {}}));
    // This clip is built outside any element, so there is no meter to take the default length
    // from; 4 quarters of 384 give 1536.
    const KstClip broken("Acc3.pdc", std::nullopt, SharedBytes(ByteVector{'M', 'T', 'h', 'd'}));
    EXPECT_EQ(broken.notePattern(), (NoteClip{1536, {}}));
}

TEST(KstNotePattern, PairsNotesPerPitchFirstOpenedFirstClosed)
{
    MidiFile midi;
    midi.division = 96;
    midi.tracks.push_back(MidiTrack{{cc(0, 0, 7, 100), noteOn(72, 0, 67, 80)}});
    // Key 60 is opened twice before it is closed. The note-off at 24 ends the note from 0, giving
    // 24 * 4 = 96 ticks; the zero-velocity note-on at 48 ends the one from 12, giving 36 * 4 =
    // 144. That closing has no release velocity of its own and yields 64.
    midi.tracks.push_back(MidiTrack{{noteOn(0, 0, 60, 100), noteOn(12, 0, 60, 90), noteOff(24, 0, 60, 40),
                                     noteOn(48, 0, 60, 0), MidiEvent{120, 0xFF, {}, 0x2F}}});
    const NoteClip clip = KstClip("Acc1.pdc", midi).notePattern();
    // The end marker at tick 120 sets the length, 120 * 4 = 480. Notes of both tracks come out in
    // order of start, so key 67 is last although its track is first.
    EXPECT_EQ(clip.length, 480);
    ASSERT_EQ(clip.notes.size(), 3u);
    EXPECT_EQ(clip.notes[0], (ClipNote{0, 96, 60, 100, 40}));   // closed by the first note-off
    EXPECT_EQ(clip.notes[1], (ClipNote{48, 144, 60, 90, 64}));  // closed by a note-on of velocity 0
    EXPECT_EQ(clip.notes[2], (ClipNote{288, 192, 67, 80, 64})); // never closed: lasts to the clip length

    // At one tick a note-off comes before a note-on, whatever order the tracks hold them in.
    MidiFile retrigger;
    // With 384 ticks per quarter nothing is scaled, and the expected numbers are the ticks of the
    // file.
    retrigger.division = 384;
    retrigger.tracks.push_back(
        MidiTrack{{noteOn(0, 0, 50, 70), noteOn(100, 0, 50, 71), noteOff(100, 0, 50, 10), noteOff(200, 0, 50, 11)}});
    const NoteClip again = KstClip("Acc1.pdc", retrigger).notePattern();
    ASSERT_EQ(again.notes.size(), 2u);
    EXPECT_EQ(again.notes[0], (ClipNote{0, 100, 50, 70, 10}));
    EXPECT_EQ(again.notes[1], (ClipNote{100, 100, 50, 71, 11}));

    // An end marker at tick 0 gives no usable length, so the pattern falls back to one 4/4 bar as
    // it does without MIDI.
    MidiFile silent;
    silent.tracks.push_back(MidiTrack{{MidiEvent{0, 0xFF, {}, 0x2F}}});
    EXPECT_EQ(KstClip("Acc1.pdc", silent).notePattern().length, 1536);
}

TEST(ReplaceClipNotes, ScalesNotesIntoTheFirstNoteTrack)
{
    MidiFile midi;
    midi.division = 480;
    midi.tracks.push_back(MidiTrack{{cc(0, 5, 7, 100), MidiEvent{10, 0xFF, {1, 2}, 0x01}}});
    midi.tracks.push_back(MidiTrack{{cc(0, 5, 10, 64)}});
    midi.tracks.push_back(MidiTrack{{noteOn(0, 9, 30, 1), cc(100, 5, 1, 3), noteOff(900, 9, 30, 0)}});
    // Pattern ticks are multiplied by 480/384, so the length 768 becomes 960. The note at 768
    // starts at the end and is dropped, the zero-length note at 400 gets one tick (500 to 501),
    // and the note from 700 to 900 is cut at 960.
    NoteClip clip{768, {{192, 96, 60, 100, 33}, {768, 10, 61, 100, 64}, {400, 0, 62, 90, 20}, {700, 200, 63, 80, 1}}};
    const MidiFile out = readMidiFile(replaceClipNotes(writeMidiFile(midi), clip));
    EXPECT_EQ(out.division, 480);
    EXPECT_EQ(out.format, midi.format);
    ASSERT_EQ(out.tracks.size(), 3u);
    // Every track must end at the new length, including the two that receive no notes.
    const MidiEvent end{960, 0xFF, {}, 0x2F};
    EXPECT_EQ(out.tracks[0].events, (std::vector<MidiEvent>{cc(0, 5, 7, 100), MidiEvent{10, 0xFF, {1, 2}, 0x01}, end}));
    EXPECT_EQ(out.tracks[1].events, (std::vector<MidiEvent>{cc(0, 5, 10, 64), end}));
    // The channel is the file's first channel message's (5), not the old notes' (9).
    EXPECT_EQ(out.tracks[2].events,
              (std::vector<MidiEvent>{cc(100, 5, 1, 3), noteOn(240, 5, 60, 100), noteOff(360, 5, 60, 33),
                                      noteOn(500, 5, 62, 90), noteOff(501, 5, 62, 20), noteOn(875, 5, 63, 80),
                                      noteOff(960, 5, 63, 1), end}));

    // Without notes the last track takes them; without channel messages channel 0.
    MidiFile bare;
    bare.division = 384;
    bare.tracks.push_back(MidiTrack{{MidiEvent{0, 0xFF, {65}, 0x03}}});
    bare.tracks.push_back(MidiTrack{});
    const MidiFile filled = readMidiFile(replaceClipNotes(writeMidiFile(bare), NoteClip{384, {{0, 384, 48, 70, 64}}}));
    EXPECT_EQ(filled.tracks[0].events,
              (std::vector<MidiEvent>{MidiEvent{0, 0xFF, {65}, 0x03}, MidiEvent{384, 0xFF, {}, 0x2F}}));
    EXPECT_EQ(filled.tracks[1].events,
              (std::vector<MidiEvent>{noteOn(0, 0, 48, 70), noteOff(384, 0, 48, 64), MidiEvent{384, 0xFF, {}, 0x2F}}));

    // A file without tracks has nowhere to put notes and is refused; no track is made for it.
    MidiFile empty;
    EXPECT_EQ(argumentError([&] { replaceClipNotes(writeMidiFile(empty), clip); }), "Ky clip s'ka track MIDI.");
}

TEST(KstTrackPattern, RewritesOnlyThatTracksMidi)
{
    const SharedBytes before = archive(patternStyle());
    const NoteClip pattern{768, {{0, 192, 45, 100, 50}, {384, 384, 47, 90, 60}}};
    const ByteVector after = writeKstTrackPattern(before, "Var1", "Bass.pdc", pattern);
    // Guards the next check: a write that returned its input unchanged would pass the byte
    // comparison.
    EXPECT_NE(after, before.toVector());
    EXPECT_EQ(withOldClip(before, after, "Var1", "Bass.pdc"), before.toVector());

    const MidiFile midi = clipMidi(after, "Var1", "Bass.pdc");
    EXPECT_EQ(midi.division, 96);
    ASSERT_EQ(midi.tracks.size(), 2u);
    // Length 768 is 192 at 96 per quarter: the events up to it stay where they were, CC 1 at 250 is dropped.
    EXPECT_EQ(withoutEnd(midi.tracks[0].events),
              (std::vector<MidiEvent>{cc(0, 2, 0, 121), program(0, 2, 7), cc(24, 2, 7, 90), cc(48, 2, 0, 120),
                                      program(48, 2, 9), cc(60, 2, 10, 40), cc(90, 2, 11, 100)}));
    EXPECT_EQ(withoutEnd(midi.tracks[1].events),
              (std::vector<MidiEvent>{noteOn(0, 2, 45, 100), noteOff(48, 2, 45, 50), noteOn(96, 2, 47, 90),
                                      noteOff(192, 2, 47, 60)}));
    // The set-up track is closed at the new length as well; its last controller is at 90, so its
    // end would otherwise lie elsewhere.
    for (const MidiTrack& track : midi.tracks) {
        ASSERT_FALSE(track.events.empty());
        EXPECT_EQ(track.events.back(), (MidiEvent{192, 0xFF, {}, 0x2F}));
    }

    const KstStyle style = readKstStyle("p.stg", SharedBytes(after));
    // The round trip is exact because each tick of this pattern divides by 4, the step between 384
    // and 96 ticks per quarter.
    EXPECT_EQ(style.elements[0].clips[1].notePattern(), pattern);
    const KstStyle old = readKstStyle("p.stg", before);
    EXPECT_EQ(style.elements[0].clips[0].notePattern(), old.elements[0].clips[0].notePattern());
}

TEST(KstTrackPattern, TimeMapMovesSelectionsAndDropsTheRest)
{
    const SharedBytes before = archive(patternStyle());
    const NoteClip pattern{384, {{10, 20, 50, 100, 64}}};
    // The map works on pattern ticks at 384 per quarter, not on the ticks of the file. It applies
    // to the events kept from the old clip; the new note at 10 is not moved by it.
    const ByteVector after =
        writeKstTrackPattern(before, "Var1", "Bass.pdc", pattern, [](std::int64_t t) { return t - 200; });
    EXPECT_EQ(withOldClip(before, after, "Var1", "Bass.pdc"), before.toVector());
    // The moved selections follow those already at tick 0. That order matters: bank 120 and
    // program 9 come later and are the ones left in force.
    const MidiFile midi = clipMidi(after, "Var1", "Bass.pdc");
    // At 384 per quarter: CC 7 at 96 and CC 0 / program at 192 fall before 0 (the selections move to 0, the volume
    // goes); CC 10 at 240 lands at 40 (10 at 96 per quarter), CC 11 at 360 at 160 (40); CC 1 at 1000 lands past the
    // length. Events at tick 0 do not move.
    EXPECT_EQ(withoutEnd(midi.tracks[0].events),
              (std::vector<MidiEvent>{cc(0, 2, 0, 121), program(0, 2, 7), cc(0, 2, 0, 120), program(0, 2, 9),
                                      cc(10, 2, 10, 40), cc(40, 2, 11, 100)}));
    EXPECT_EQ(midi.tracks[0].events.back(), (MidiEvent{96, 0xFF, {}, 0x2F}));
    // Halves round up: the start 10 / 4 = 2.5 becomes 3 and the end 30 / 4 = 7.5 becomes 8.
    EXPECT_EQ(withoutEnd(midi.tracks[1].events),
              (std::vector<MidiEvent>{noteOn(3, 2, 50, 100), noteOff(8, 2, 50, 64)}));
    EXPECT_EQ(midi.tracks[1].events.back(), (MidiEvent{96, 0xFF, {}, 0x2F}));
}

TEST(KstTrackPattern, Errors)
{
    const SharedBytes before = archive(patternStyle());
    const NoteClip pattern{1536, {{0, 96, 60, 100, 64}}};
    EXPECT_EQ(argumentError([&] { writeKstTrackPattern(before, "Var3", "Bass.pdc", pattern); }),
              "Elementi s'u gjet te stili.");
    EXPECT_EQ(argumentError([&] { writeKstTrackPattern(before, "Var1", "Acc5.pdc", pattern); }),
              "Ky track s'ka clip MIDI te ky element.");
    // A clip that is listed but has no MIDI is refused with the same message as a clip that is not
    // there.
    EXPECT_EQ(argumentError([&] { writeKstTrackPattern(before, "Fill1", "Acc1.pdc", pattern); }),
              "Ky track s'ka clip MIDI te ky element.");
    EXPECT_EQ(argumentError([&] { writeKstTrackPattern(before, "Fill1", "Acc2.pdc", pattern); }),
              "Ky clip s'ka track MIDI.");
}

TEST(KstElementNotes, OnlyTheClipChanges)
{
    const SharedBytes before = archive(patternStyle());
    // The second note would run to 1700, past the length of 1536, and the third starts exactly on
    // it.
    const NoteClip clip{1536, {{0, 96, 40, 110, 64}, {1500, 200, 41, 90, 10}, {1536, 10, 42, 90, 64}}};
    const ByteVector after = writeKstElementNotes(before, "Var1", "Bass.pdc", clip);
    EXPECT_EQ(withOldClip(before, after, "Var1", "Bass.pdc"), before.toVector());
    const KstStyle reread = readKstStyle("p.stg", SharedBytes(after));
    // Stops here with the reader's own message, since a style with an error may have no elements
    // to index below.
    ASSERT_FALSE(reread.error) << *reread.error;
    const NoteClip bass = reread.elements[0].clips[1].notePattern();
    // The note reaching past the end stops there; the one starting at the end is left out.
    EXPECT_EQ(bass.notes, (std::vector<ClipNote>{{0, 96, 40, 110, 64}, {1500, 36, 41, 90, 10}}));
}

TEST(KstElementNotes, MissingPartsAreRefusedAndDamageIsNamed)
{
    const SharedBytes before = archive(patternStyle());
    const NoteClip clip{1536, {}};
    EXPECT_EQ(argumentError([&] { writeKstElementNotes(before, "Var3", "Bass.pdc", clip); }),
              "Elementi s'u gjet te stili.");
    EXPECT_EQ(argumentError([&] { writeKstElementNotes(before, "Var1", "Acc5.pdc", clip); }),
              "Ky track s'ka clip MIDI te ky element.");
    EXPECT_EQ(argumentError([&] { writeKstElementNotes(before, "Fill1", "Acc1.pdc", clip); }),
              "Ky track s'ka clip MIDI te ky element.");
    EXPECT_EQ(argumentError([&] { writeKstElementNotes(before, "Fill1", "Acc2.pdc", clip); }),
              "Ky clip s'ka track MIDI.");

    // Each level of the scene path taken away in turn: a damaged archive, not a missing element.
    const KstNode root = testing::kstStyleTree(patternStyle());
    const auto without = [](const KstNode& node, std::size_t depth, const auto& self) -> KstNode {
        if (depth == 0)
            return node.withChildren({});
        std::vector<KstNode> children = node.children;
        children[0] = self(children[0], depth - 1, self);
        return node.withChildren(std::move(children));
    };
    for (std::size_t depth = 0; depth < 4; ++depth) {
        const SharedBytes damaged(without(root, depth, without).encode());
        try {
            writeKstElementNotes(damaged, "Var1", "Bass.pdc", clip);
            ADD_FAILURE() << depth;
        }
        catch (const FormatRefusal&) {
            ADD_FAILURE() << depth;
        }
        catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find("dëmtuar"), std::string::npos) << depth;
        }
    }
}

} // namespace
} // namespace brovane::formats
