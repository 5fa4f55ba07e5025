// Copies between styles: Pa5X tracks from another element and from a pad keep the target's sound and take the
// source's notes and length; whole elements copy track by track; Pa4X track settings go to the chosen group.
#include "app/formats/format_refusal.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/style_copy.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_editor {
namespace {

using formats::MidiEvent;
using formats::SharedBytes;

// 0xB0 is a control change on the first MIDI channel, with the controller number and its value as
// data.
MidiEvent controlAt(std::int64_t tick, int controller, int value)
{
    MidiEvent e;
    e.tick = tick;
    e.status = 0xB0;
    e.data = {controller, value};
    return e;
}

// 0xC0 is a program change on the first MIDI channel; unlike a control change it carries a single
// data byte.
MidiEvent programAt(std::int64_t tick, int program)
{
    MidiEvent e;
    e.tick = tick;
    e.status = 0xC0;
    e.data = {program};
    return e;
}

// Source: Var1 (4/4) with Drum (four notes over four bars) and Bass; Var2 in 3/4.
SharedBytes sourceStyle()
{
    testing::KstStyleSpec spec;
    testing::KstElementSpec var1;
    // A 4/4 bar is 1536 ticks, so notes at 0, 1536, 3072 and 4608 open bars 1 to 4. The clip is
    // thus longer than the target's Drum, and a copy that kept the target's length would be
    // noticed.
    var1.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 36}, {1536, 38}, {3072, 36}, {4608, 38, 90, 192}}}), ""},
                  {"Bass.pdc", testing::kstClipMidi({{{0, 40}}}), ""}};
    testing::KstElementSpec var2;
    var2.name = "Var2";
    // The different numerator is what the refusal test needs: Var2 cannot be copied into a 4/4
    // element.
    var2.numerator = 3;
    var2.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 42}}}), ""}};
    spec.elements = {var1, var2};
    return SharedBytes(testing::kstStyleArchive(spec));
}

// Target: Var1 with a one-bar Drum whose MIDI changes program and sends CC 7 after tick 0, and a Perc; Fill1 empty.
SharedBytes targetStyle()
{
    formats::MidiFile drum = testing::kstClipMidi({{{0, 49, 80, 96}}}, 384, {121, 64, 9});
    // The two events are appended behind whatever the clip already holds, so the track must be
    // sorted by tick again; the stable sort keeps the order of events that share a tick.
    auto& events = drum.tracks.back().events;
    events.push_back(programAt(200, 17));
    events.push_back(controlAt(300, 7, 50));
    drum.tracks.back().sortStable();
    testing::KstStyleSpec spec;
    testing::KstElementSpec var1;
    var1.clips = {{"Drum.pdc", drum, ""}, {"Perc.pdc", testing::kstClipMidi({{{0, 60}}}), ""}};
    testing::KstElementSpec fill;
    fill.name = "Fill1";
    spec.elements = {var1, fill};
    return SharedBytes(testing::kstStyleArchive(spec));
}

// The clip is returned by value because callers pass elements that live only for the one
// expression. A missing clip throws, which fails the test with its name instead of reading past
// the list.
formats::KstClip clipOf(const formats::KstElement& element, const std::string& name)
{
    for (const formats::KstClip& clip : element.clips)
        if (clip.name() == name)
            return clip;
    throw std::runtime_error("no clip " + name);
}

std::vector<std::pair<std::int64_t, int>> programChanges(const formats::KstClip& clip)
{
    std::vector<std::pair<std::int64_t, int>> found;
    // The mask drops the channel in the low four bits, so program changes on any channel are
    // found.
    for (const MidiEvent& e : clip.events())
        if ((e.status & 0xF0) == 0xC0)
            found.emplace_back(e.tick, e.data.at(0));
    return found;
}

TEST(KstTrackCopy, TheTargetTakesTheNotesAndLengthAndKeepsItsSound)
{
    const SharedBytes target = targetStyle();
    const SharedBytes source = sourceStyle();
    // The target comes first with its element and track, then the source with its own; the result
    // is a new archive and the target bytes remain usable for comparison.
    const SharedBytes copied = copyKstTrack(target, "Var1", "Drum.pdc", source, "Var1", "Drum.pdc");
    const formats::KstClip after = clipOf(kstStyleElement(copied, "Var1"), "Drum.pdc");
    // The expectation is read from the source clip by the same notePattern call, so notes and
    // length are compared in the same form.
    const formats::NoteClip expected = clipOf(kstStyleElement(source, "Var1"), "Drum.pdc").notePattern();
    EXPECT_EQ(after.notePattern().notes, expected.notes);
    EXPECT_EQ(after.notePattern().length, expected.length);
    // The sound set-up stays; the later program change moved to tick 0, the later volume change is gone.
    EXPECT_EQ(after.programSelection()->msb, 121);
    for (const auto& [tick, program] : programChanges(after)) {
        EXPECT_EQ(tick, 0) << program;
    }
    // The two are the set-up's program 9 and the later 17, which moved from tick 200 to 0. Neither
    // may be lost, and the source's own program change must not be added.
    EXPECT_EQ(programChanges(after).size(), 2U);
    // A volume change at tick 0 belongs to the set-up and may stay; the one the fixture put at
    // tick 300 must not survive under the new notes.
    for (const MidiEvent& e : after.events()) {
        if ((e.status & 0xF0) == 0xB0 && e.data.at(0) == 7) {
            EXPECT_EQ(e.tick, 0);
        }
    }
    // The other track of the element is untouched.
    EXPECT_EQ(clipOf(kstStyleElement(copied, "Var1"), "Perc.pdc").midiBytes()->view().size(),
              clipOf(kstStyleElement(target, "Var1"), "Perc.pdc").midiBytes()->view().size());
}

// Two outcomes are told apart: a copy that cannot be done is refused with a message, while a
// missing source track is a valid request that empties the target track or changes nothing.
TEST(KstTrackCopy, MissingTracksElementsAndMetersAsTheRulesSay)
{
    const SharedBytes target = targetStyle();
    const SharedBytes source = sourceStyle();
    struct Case {
        const char* what;
        const char* targetTrack;
        const char* sourceElement;
        const char* sourceTrack;
        const char* error; // empty: no refusal
    };
    // In the third case the source has its Bass, but no element of the target style has an Acc1
    // clip from which a new one could be made.
    const Case cases[] = {
        {"4/4 against 3/4", "Drum.pdc", "Var2", "Drum.pdc", "Metri i elementeve është i ndryshëm: s'mund të kopjohet."},
        {"no such source element", "Drum.pdc", "Var9", "Drum.pdc", "Elementi s'u gjet te stili."},
        {"a track without a model", "Acc1.pdc", "Var1", "Bass.pdc", "Ky stil s'ka track model për ta krijuar këtë."},
    };
    for (const Case& c : cases) {
        try {
            copyKstTrack(target, "Var1", c.targetTrack, source, c.sourceElement, c.sourceTrack);
            // This is reached only when the copy returns normally, so a rule that stops refusing
            // fails the test instead of passing silently.
            ADD_FAILURE() << c.what << ": no refusal";
        }
        catch (const shell::UserError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
        // The refusals of the KST reader and of the style operations below the copy.
        catch (const formats::FormatRefusal& e) {
            EXPECT_STREQ(e.what(), c.error) << c.what;
        }
    }
    // A source track that is missing: a target without it stays the same bytes, one with it is emptied at the
    // element's longest clip.
    const SharedBytes unchanged = copyKstTrack(target, "Var1", "Acc2.pdc", source, "Var1", "Acc2.pdc");
    // The check is for the same slice, not just equal content: with nothing to do the archive must
    // not be encoded again.
    EXPECT_TRUE(unchanged.isSameSliceAs(target));
    // Perc exists in the target's Var1 and not in the source's, so the track stays but loses its
    // notes.
    const SharedBytes emptied = copyKstTrack(target, "Var1", "Perc.pdc", source, "Var1", "Perc.pdc");
    const formats::KstElement var1 = kstStyleElement(emptied, "Var1");
    EXPECT_TRUE(clipOf(var1, "Perc.pdc").notePattern().notes.empty());
    // The length comes from the target element before the copy, not from the source's four bars.
    EXPECT_EQ(clipOf(var1, "Perc.pdc").notePattern().length, maxElementTrackLength(kstStyleElement(target, "Var1")));
}

TEST(KstTrackCopy, AWholeElementCopiesItsTracksAndEmptiesTheOnesTheSourceLacks)
{
    // The source's Bass has no model track in the target style to be made from: the whole copy is refused.
    EXPECT_THROW(copyKstElementTracks(targetStyle(), "Var1", sourceStyle(), "Var1"), formats::FormatRefusal);

    // Within one style: Var1 into Fill1 makes Drum and Bass there from Var1's tracks and empties Fill1's Perc.
    testing::KstStyleSpec spec;
    testing::KstElementSpec var1;
    var1.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 36}, {768, 38}}}), ""},
                  {"Bass.pdc", testing::kstClipMidi({{{0, 40}}}), ""}};
    testing::KstElementSpec fill;
    fill.name = "Fill1";
    fill.clips = {{"Perc.pdc", testing::kstClipMidi({{{0, 70}}}), ""}};
    spec.elements = {var1, fill};
    // The same archive serves as source and target, so the tracks missing in Fill1 can be modelled
    // on those of Var1.
    const SharedBytes style(testing::kstStyleArchive(spec));
    const SharedBytes copied = copyKstElementTracks(style, "Fill1", style, "Var1");
    const formats::KstElement after = kstStyleElement(copied, "Fill1");
    const formats::KstElement from = kstStyleElement(style, "Var1");
    // Fill1 had no Drum and no Bass. Both must now exist, since clipOf throws for a missing clip,
    // and hold Var1's notes.
    EXPECT_EQ(clipOf(after, "Drum.pdc").notePattern().notes, clipOf(from, "Drum.pdc").notePattern().notes);
    EXPECT_EQ(clipOf(after, "Bass.pdc").notePattern().notes, clipOf(from, "Bass.pdc").notePattern().notes);
    // Perc is kept as an empty track rather than removed; a removed clip would make clipOf throw.
    EXPECT_TRUE(clipOf(after, "Perc.pdc").notePattern().notes.empty());
}

TEST(KstPadCopy, APadReplacesTheTrackAtItsOwnLengthOrIsRefusedWithoutMidi)
{
    // The second note at tick 2000 lies beyond the first bar of 1536 ticks, so a pad cut to one
    // bar would lose it.
    const formats::MidiFile padMidi = testing::kstClipMidi({{{0, 60}, {2000, 62}}});
    const SharedBytes pad(testing::kstPadArchive(padMidi));
    const SharedBytes target = targetStyle();
    const SharedBytes copied = copyPadToKstTrack(target, "Var1", "Perc.pdc", pad);
    // The pad's MIDI is wrapped in a clip of the target's name to get its notes and length by the
    // same route as the copied track.
    const formats::NoteClip expected = formats::KstClip("Perc.pdc", padMidi).notePattern();
    const formats::NoteClip after = clipOf(kstStyleElement(copied, "Var1"), "Perc.pdc").notePattern();
    EXPECT_EQ(after.notes, expected.notes);
    EXPECT_EQ(after.length, expected.length);

    // The archive itself is well formed and has its Main.mid leaf, but the leaf holds no bytes, so
    // the refusal concerns the content and not the container.
    const SharedBytes noMidi(
        formats::KstNode::root({formats::KstNode::leaf("Main.mid", SharedBytes(formats::ByteVector{}))}).encode());
    try {
        copyPadToKstTrack(target, "Var1", "Perc.pdc", noMidi);
        ADD_FAILURE() << "a pad without MIDI was copied";
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky Pad s'ka MIDI.");
    }
}

TEST(KstCopyChoices, StoredChoicesFallBackToWhatTheSourcesHold)
{
    const formats::KstStyle alpha = formats::readKstStyle("STYLE/User 01/000 A.stg", sourceStyle());
    const formats::KstStyle beta = formats::readKstStyle("STYLE/User 01/001 B.stg", targetStyle());
    const formats::KstFileRef pad1{"One", "PAD/User 01/One.pdc", std::nullopt, false};
    const formats::KstFileRef pad2{"Two", "PAD/User 01/Two.pdc", std::nullopt, false};
    // The order here gives the indices expected below: 0 is A and 1 is B for the styles, and
    // likewise One and Two for the pads. The vectors hold pointers, so the styles and pads must
    // outlive the calls.
    const std::vector<const formats::KstStyle*> styles = {&alpha, &beta};
    const std::vector<const formats::KstFileRef*> pads = {&pad1, &pad2};

    // Nothing stored: the style on screen, its first element and clip; the target the element's first clip.
    KstCopyChoices c = resolveKstCopyChoices({}, styles, pads, beta, beta.elements.at(1));
    EXPECT_EQ(c.sourceStyle, 1);
    // The source starts at the style's first element even though the element on screen is Fill1.
    EXPECT_EQ(c.sourceElement, "Var1");
    EXPECT_EQ(c.sourceTrack, "Drum.pdc");
    // The fallback is a fixed name, not a search through the style: Beta itself has only Drum and
    // Perc.
    EXPECT_EQ(c.targetTrack, "Bass.pdc"); // Fill1 has no clip
    EXPECT_EQ(c.pad, 0);

    KstCopyStored stored;
    // The source style is stored by index and by file name, and here the two agree.
    stored.sourceStyleIndex = 0;
    stored.sourceStyle = alpha.fileName;
    stored.sourceElement = "Var2";
    stored.sourceTrack = "Bass.pdc"; // Var2 has none: its first clip
    // No element of Beta has an Acc3, yet the choice is kept: a target only has to be the name of
    // a part file, since a copy may create the track.
    stored.targetTrack = "Acc3.pdc";
    stored.padPath = "PAD/User 01/Two.pdc";
    c = resolveKstCopyChoices(stored, styles, pads, beta, beta.elements.at(0));
    EXPECT_EQ(c.sourceStyle, 0);
    EXPECT_EQ(c.sourceElement, "Var2");
    EXPECT_EQ(c.sourceTrack, "Drum.pdc");
    EXPECT_EQ(c.targetTrack, "Acc3.pdc");
    // The pad is stored by its path and comes back as its position in the list.
    EXPECT_EQ(c.pad, 1);

    // Stale choices: an element the style lacks, a name that is not a part file, no pads.
    stored.sourceElement = "Ending9";
    stored.targetTrack = "Main.mid";
    c = resolveKstCopyChoices(stored, styles, {}, beta, beta.elements.at(0));
    // The source style is still A; only the element falls back, to the first one the style has.
    EXPECT_EQ(c.sourceElement, "Var1");
    EXPECT_EQ(c.targetTrack, "Drum.pdc");
    // -1 stands for no pad. The stored path is still set, so it must not yield an index into an
    // empty list.
    EXPECT_EQ(c.pad, -1);
}

// Elements are numbered 0 to 14. The three named groups do not overlap and together cover all of
// them: 4 + 5 + 6 = 15.
TEST(TrackSettingsCopy, ScopesNameTheirElementGroups)
{
    EXPECT_EQ(settingsScopeElements("all").size(), 15U);
    EXPECT_EQ(settingsScopeElements("var"), (std::vector<int>{0, 1, 2, 3}));
    // The comparison includes the order, so 13 and 14 must come before 10.
    EXPECT_EQ(settingsScopeElements("fill"), (std::vector<int>{6, 7, 13, 14, 10}));
    EXPECT_EQ(settingsScopeElements("intro"), (std::vector<int>{4, 5, 12, 8, 9, 11}));
    EXPECT_EQ(settingsScopeElements("12"), (std::vector<int>{12}));
    // The number must be the whole text and within 0 to 14, so "15" is one too many and "3x" is
    // refused despite its leading digit. Group names are matched in lower case.
    for (const char* bad : {"", "15", "-1", "3x", "VAR"})
        EXPECT_THROW(settingsScopeElements(bad), shell::UserError) << bad;
}

TEST(TrackSettingsCopy, TheShownElementsSettingsGoToTheScopeAndDrumsKeepTheirRange)
{
    testing::StyleFixture fixture;
    fixture.patterns = {testing::FixturePattern{}};
    // All elements start from one plain baseline: Expression 100, program 0, keys 0 to 127.
    // Anything else found later was written by the copy.
    for (int e = 0; e < 15; ++e) {
        testing::FixtureElement element;
        element.chordVariations = {testing::FixtureChordVariation{1536, {{1, 0, 1}}}};
        for (int t = 0; t < 8; ++t)
            element.tracks[static_cast<std::size_t>(t)] = {100, formats::SoundAddress{121, 0, 0}, 0, 127};
        fixture.elements[e] = element;
    }
    // Element 0 gets values that differ by track, 70 + t and program t, so settings that land on
    // the wrong track are noticed.
    for (int t = 0; t < 8; ++t)
        fixture.elements[0].tracks[static_cast<std::size_t>(t)] = {70 + t, formats::SoundAddress{121, 1, t}, 20, 90};
    const formats::KorfItem style = fixture.item();

    // The empty track argument means all eight tracks, and the three flags tick all the settings.
    const formats::KorfItem copied =
        copyTrackSettingsToElements(style, 0, std::nullopt, settingsScopeElements("var"), true, true, true);
    const formats::SetStyle after = formats::decodeSetStyle(copied);
    for (int e = 0; e < 15; ++e)
        for (int t = 0; t < 8; ++t) {
            const formats::ElementTrack& track =
                after.elements[static_cast<std::size_t>(e)].tracks[static_cast<std::size_t>(t)];
            // The scope "var" is 0 to 3, but element 0 is the source, so 1 to 3 are the ones that
            // change.
            const bool written = e >= 1 && e <= 3;
            const int expression = written || e == 0 ? 70 + t : 100;
            EXPECT_EQ(track.expression, expression) << e << "/" << t;
            EXPECT_EQ(track.sound.program, written || e == 0 ? t : 0) << e << "/" << t;
            // Tracks 0 and 1 take Expression and Sound but keep their own key range. In element 2,
            // track 1 ends with 71, program 1 and keys 0 to 127, while track 2 ends with 72,
            // program 2 and keys 20 to 90.
            const bool ranged = (written && t >= 2) || e == 0;
            EXPECT_EQ(track.lowKey, ranged ? 20 : 0) << e << "/" << t;
            EXPECT_EQ(track.highKey, ranged ? 90 : 127) << e << "/" << t;
        }

    // One track, Expression only, into one element.
    const formats::SetStyle single = formats::decodeSetStyle(
        copyTrackSettingsToElements(style, 0, 3, settingsScopeElements("6"), true, false, false));
    // 73 is 70 + 3 from the source's track 3. The program stays 0 and track 4 stays at 100, so
    // neither the other settings nor the other tracks were touched.
    EXPECT_EQ(single.elements[6].tracks[3].expression, 73);
    EXPECT_EQ(single.elements[6].tracks[3].sound.program, 0);
    EXPECT_EQ(single.elements[6].tracks[4].expression, 100);

    // Nothing ticked: the very same style.
    EXPECT_TRUE(copyTrackSettingsToElements(style, 0, std::nullopt, settingsScopeElements("all"), false, false, false)
                    .sharesEntriesWith(style));
}

TEST(TrackSettingsCopy, CopyAllOffersOnlyElementsOfTheSameKind)
{
    // The element itself is left out, so from 1 the remaining variations are 0, 2 and 3.
    EXPECT_EQ(copyAllTargets(1), (std::vector<int>{0, 2, 3}));
    const std::vector<int> others = copyAllTargets(4);
    // Elements 4 to 14 are eleven; without element 4 itself ten remain, starting at 5, and no
    // variation is among them.
    EXPECT_EQ(others.size(), 10U);
    EXPECT_EQ(others.front(), 5);
    for (const int e : others)
        EXPECT_GE(e, 4);
}

} // namespace
} // namespace brovane::style_editor
