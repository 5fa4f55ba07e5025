// The note edits on the keyboard's own styles.
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/marked_midi.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/style_structure.h"

#include "app/formats/korf_container.h"
#include "app/formats/set_style.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::style_ops {
namespace {

using formats::ClipNote;
using formats::KorfItem;
using formats::SetStyle;

const std::filesystem::path kStyles = std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";

std::vector<std::pair<std::string, KorfItem>> corpusStyles()
{
    std::vector<std::pair<std::string, KorfItem>> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kStyles))
        if (entry.path().extension() == ".STY")
            for (const KorfItem& item : formats::readKorfContainer(formats::readFileBytes(entry.path())).items)
                out.emplace_back(std::filesystem::relative(entry.path(), kStyles).generic_string(), item);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// The notes of one track of a MIDI file at 384 per quarter.
std::vector<ClipNote> midiNotes(const formats::MidiFile& file, int trackIndex, std::optional<int> channel,
                                std::int64_t limit)
{
    std::vector<ClipNote> out;
    for (const SmfTrackSummary& source : listSmfTracks(file))
        if ((trackIndex < 0 || source.trackIndex == trackIndex) && (!channel || source.channel == *channel)) {
            const auto notes = smfTrackNotes(file, source, limit);
            out.insert(out.end(), notes.begin(), notes.end());
        }
    return out;
}

// Equal notes, but a note that reached the end may come back one tick shorter: a style note ends before the end of
// its track.
bool sameNotes(const std::vector<ClipNote>& got, const std::vector<ClipNote>& want, std::int64_t end)
{
    if (got.size() != want.size())
        return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ClipNote g = got[i];
        const ClipNote& w = want[i];
        if (g.start + g.length == end - 1 && w.start + w.length == end)
            g.length += 1;
        if (g.start != w.start || g.length != w.length || g.pitch != w.pitch || g.velocity != w.velocity)
            return false;
    }
    return true;
}

TEST(StyleOpsCorpus, NotesWrittenBackReadTheSame)
{
    if (!std::filesystem::exists(kStyles))
        FAIL() << "corpus not present at " << kStyles;
    const auto styles = corpusStyles();
    ASSERT_FALSE(styles.empty());
    for (const auto& [name, item] : styles) {
        SCOPED_TRACE(name);
        const SetStyle before = formats::decodeSetStyle(item);
        for (const formats::StyleElement& element : before.elements)
            for (std::size_t k = 0; k < element.chordVariations.size(); ++k) {
                const formats::StyleChordVariation& cv = element.chordVariations[k];
                const formats::MidiFile midi = before.elementMidiFile(element.index, static_cast<int>(k)).file;
                EXPECT_TRUE(offsetVelocities(item, element.index, cv.number, std::nullopt, 0)
                                .entries[0]
                                .chunk.isSameSliceAs(item.entries[0].chunk));
                for (int track = 0; track < formats::kStyleTrackCount; ++track) {
                    SCOPED_TRACE(testing::Message() << element.name << " CV" << cv.number + 1 << " track " << track);
                    const formats::NoteClip clip = chordVariationEditorTrack(item, element.index, cv.number, track);
                    const KorfItem written = writeTrackNotes(item, element.index, cv.number, track, clip);
                    const SetStyle after = formats::decodeSetStyle(written);
                    const formats::MidiFile rewritten = after.elementMidiFile(element.index, static_cast<int>(k)).file;
                    for (int t = 0; t < formats::kStyleTrackCount; ++t)
                        EXPECT_TRUE(sameNotes(midiNotes(rewritten, t + 1, std::nullopt, cv.length),
                                              midiNotes(midi, t + 1, std::nullopt, cv.length), cv.length))
                            << "MIDI track " << t + 1;
                }
            }

        const KorfItem cleared = clearMusic(item);
        const SetStyle after = formats::decodeSetStyle(cleared);
        for (const formats::StylePattern& pattern : after.patterns)
            for (const formats::PatternEvent& e : pattern.data.events)
                EXPECT_NE(e.kind, formats::kStyleKindNoteOn);
        for (std::size_t e = 0; e < before.elements.size(); ++e) {
            EXPECT_EQ(after.elements[e].chordVariationMask, before.elements[e].chordVariationMask);
            ASSERT_EQ(after.elements[e].chordVariations.size(), before.elements[e].chordVariations.size());
            for (std::size_t k = 0; k < before.elements[e].chordVariations.size(); ++k) {
                const auto& a = after.elements[e].chordVariations[k];
                const auto& b = before.elements[e].chordVariations[k];
                EXPECT_EQ(a.length, b.length);
                ASSERT_EQ(a.refs.size(), b.refs.size());
                for (std::size_t j = 0; j < a.refs.size(); ++j)
                    EXPECT_EQ(std::tie(a.refs[j].track, a.refs[j].start), std::tie(b.refs[j].track, b.refs[j].start));
            }
        }
    }
}

// Each chord variation exported as MIDI with its marker, imported into the style emptied of music, plays the same notes
// on every track.
TEST(StyleOpsCorpus, MarkedExportsImportBackToTheSameNotes)
{
    if (!std::filesystem::exists(kStyles))
        FAIL() << "corpus not present at " << kStyles;
    int imported = 0;
    for (const auto& [name, item] : corpusStyles()) {
        SCOPED_TRACE(name);
        const SetStyle before = formats::decodeSetStyle(item);
        const KorfItem cleared = clearMusic(item);
        for (const formats::StyleElement& element : before.elements)
            for (std::size_t k = 0; k < element.chordVariations.size(); ++k) {
                const formats::StyleChordVariation& cv = element.chordVariations[k];
                const std::int64_t bar = element.meterNumerator() * 1536 / element.meterDenominator();
                if (cv.length % bar != 0 || cv.length > 32 * bar)
                    continue; // the import gives whole bars, at most 32
                formats::MidiFile midi = before.elementMidiFile(element.index, static_cast<int>(k)).file;
                const std::string text = std::string(elementMarkerNames()[static_cast<std::size_t>(element.index)]) +
                                         "cv" + std::to_string(cv.number + 1);
                midi.tracks[0].events.insert(midi.tracks[0].events.begin(),
                                             {0, 0xFF, std::vector<int>(text.begin(), text.end()), 0x06});
                const MarkedMidiImport result = styleFromMarkedMidi(cleared, midi);
                SCOPED_TRACE(text);
                ASSERT_EQ(result.report.imported.size(), 1u);
                EXPECT_EQ(result.report.skippedEvents, 0);
                for (int track = 0; track < formats::kStyleTrackCount; ++track) {
                    const auto want = chordVariationEditorTrack(item, element.index, cv.number, track).notes;
                    const auto got = chordVariationEditorTrack(result.style, element.index, cv.number, track).notes;
                    EXPECT_TRUE(sameNotes(got, want, cv.length)) << "track " << track;
                    imported += !want.empty();
                }
            }
    }
    EXPECT_GT(imported, 0);
}

// Var1 CV1 of the maqsum as the keyboard exported it: each track's clip holds the notes of that track's channel.
TEST(StyleOpsCorpus, EditorTracksMatchTheKeyboardExport)
{
    const auto folder = kStyles / "pa600" / "simple_maqsum.SET";
    if (!std::filesystem::exists(folder))
        FAIL() << "corpus not present at " << folder;
    const KorfItem item =
        formats::readKorfContainer(formats::readFileBytes(folder / "STYLE" / "FAVORITE01.STY")).items.at(0);
    const formats::MidiFile theirs = formats::readMidiFile(formats::readFileBytes(folder / "V1-CV1.MID").view());
    const std::int64_t length = formats::decodeSetStyle(item).elements[0].chordVariations[0].length;
    int withNotes = 0;
    for (int track = 0; track < formats::kStyleTrackCount; ++track) {
        const formats::NoteClip clip = chordVariationEditorTrack(item, 0, 0, track);
        const auto expected = midiNotes(theirs, -1, formats::styleTrackChannel(track), length);
        EXPECT_TRUE(sameNotes(clip.notes, expected, length)) << track;
        withNotes += !clip.notes.empty();
    }
    EXPECT_GT(withNotes, 0);
}

} // namespace
} // namespace brovane::style_ops
