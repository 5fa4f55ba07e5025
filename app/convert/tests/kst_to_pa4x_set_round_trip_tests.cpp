// A Pa4X set carried to a Pa5X set and back into a new Pa4X set: the set the keyboard loads must hold what the
// first one held, as far as each form can say it.
#include "app/convert/clip_midi.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/keyboard_set_sounds.h"
#include "app/convert/kst_set_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/convert/pa4x_set_check.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_document.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/predictive8.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/formats/style_events.h"
#include "app/merge/resource_index.h"
#include "app/merge/style_bank_ops.h"
#include "testing/heard_notes.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa4x_template_styles.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
using formats::SharedBytes;

// The Pa4X template a keyboard with OS 3 writes.
const formats::KorfItem& keyboardMadeTemplate()
{
    // Built once, on the first call, and kept for the whole run, so the returned reference stays
    // valid however often it is asked for. Only the track parameters of the dense fixture are
    // replaced before the style is made from it.
    static const formats::KorfItem style = [] {
        bt::StyleFixture fixture = bt::denseStyleFixture();
        fixture.trackParameters = bt::FixtureTrackParameters{0, 0, 0, {}};
        return bt::templateStyleOf(fixture);
    }();
    return style;
}

// One whole trip, done by the constructor: source set, Pa5X set, new Pa4X set, all on disk in one
// scratch folder. Members are initialised in the order they are declared, so scratch must stay
// first: the paths below are built from it, and it is destroyed after them.
struct RoundTrip {
    bt::ScratchFolder scratch;
    fs::path source = scratch / "Source.SET";
    fs::path pa5xTemplate = scratch / "Template.KST";
    fs::path pa5x = scratch / "Source.KST";
    fs::path back = scratch / "Back.SET";
    // The report of the way there, Pa4X to Pa5X; the next one belongs to the way back.
    SetConversionReport there;
    SetConversionReport report;

    RoundTrip()
    {
        // Both fixture sets must be on disk before the first conversion, which reads the source
        // and picks a style archive out of the template. The second conversion in turn reads the
        // folder the first one wrote, so none of these steps can change places.
        bt::writePa4xConversionSet(source);
        bt::writePa5xTemplateSet(pa5xTemplate);
        there = writeKstSetFromPa4x(
            formats::readSetDocument(source), formats::readFileBytes(pickTemplateStg(pa5xTemplate).value()), pa5x,
            SharedBytes(bt::templateKeyboardSetArchive()), pa5xTemplate, SharedBytes(bt::templatePadArchive()));
        // The source set is its own template: its pad, keyboard-set, sample and multisample banks give the layouts.
        report = convertKstToPa4xSet(formats::readKstDocument(pa5x), keyboardMadeTemplate(), back, false,
                                     formats::readSetDocument(source));
    }
};

// The trip is made once for the suite and shared by its tests through s_trip. A test must
// therefore only read the reports and the folders; one that changed a file would alter what the
// tests after it see.
class KstToPa4xRoundTrip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { s_trip = std::make_unique<RoundTrip>(); }
    // Ends the trip, with its scratch folder object, when the suite is done rather than at program
    // exit.
    static void TearDownTestSuite() { s_trip.reset(); }
    static std::unique_ptr<RoundTrip> s_trip;
};
std::unique_ptr<RoundTrip> KstToPa4xRoundTrip::s_trip;

// The map holds plain pointers, so the document must outlive it. emplace keeps the first style of
// a repeated name, and a later one of that name is not compared.
std::map<std::string, const formats::KorfItem*> stylesByName(const formats::SetDocument& set)
{
    std::map<std::string, const formats::KorfItem*> out;
    for (const formats::KorfItem* style : merge::allStyles(set))
        out.emplace(merge::styleName(*style), style);
    return out;
}

TEST_F(KstToPa4xRoundTrip, TheSetReadsBackWithoutAProblem)
{
    const RoundTrip& t = *s_trip;
    // front() is evaluated only when the expectation fails, which is when the list has a line to
    // show; on an empty list it would be undefined.
    EXPECT_TRUE(t.report.problems.empty()) << t.report.problems.front();
    EXPECT_EQ(checkWrittenPa4xSet(t.back), std::vector<std::string>{});
    EXPECT_TRUE(t.report.notConverted.empty()) << t.report.notConverted.front();
}

TEST_F(KstToPa4xRoundTrip, StylesKeepNameMetersNotesTempoSoundsAndExpression)
{
    const RoundTrip& t = *s_trip;
    const formats::SetDocument before = formats::readSetDocument(t.source);
    const formats::SetDocument after = formats::readSetDocument(t.back);
    const auto original = stylesByName(before);
    const auto converted = stylesByName(after);
    // Equal counts, together with the lookup of each original name below, mean that the way back
    // added no style and dropped none.
    ASSERT_EQ(converted.size(), original.size());
    for (const auto& [originalName, style] : original) {
        SCOPED_TRACE(originalName);
        // A Pa5X style is named by its file: what a file name cannot hold does not come back.
        const std::string name = cleanFileName(originalName);
        // Ends the test here if the style is missing, before at() would throw with no hint of
        // which one it was.
        ASSERT_TRUE(converted.contains(name));
        const formats::SetStyle a = formats::decodeSetStyle(*style);
        const formats::SetStyle b = formats::decodeSetStyle(*converted.at(name));
        EXPECT_EQ(b.tempo(), a.tempo());
        for (const formats::StyleElement& element : a.elements) {
            if (element.chordVariations.empty())
                continue;
            SCOPED_TRACE(element.name);
            // The counterpart is found by the element's own index, not by its place in this loop;
            // at() throws if the converted style has fewer elements.
            const formats::StyleElement& out = b.elements.at(static_cast<std::size_t>(element.index));
            EXPECT_EQ(out.meterByte, element.meterByte);
            // At most eight tracks, fewer if the original has fewer. The converted side goes
            // through at(), so a track lost on the way fails the test instead of being read out of
            // range.
            for (std::size_t track = 0; track < 8 && track < element.tracks.size(); ++track) {
                EXPECT_EQ(out.tracks.at(track).sound, element.tracks[track].sound) << "track " << track;
                EXPECT_EQ(out.tracks.at(track).expression, element.tracks[track].expression) << "track " << track;
            }
            // Variations are compared through the chord tables, because their numbering may change
            // on the way. If a chord type uses variation 0 before and variation 2 after, those two
            // are compared, and the test passes as long as the same notes are heard.
            for (std::size_t type = 0; type < element.chordTable.size() && type < 24; ++type) {
                const std::size_t from = bt::chordVariationPosition(element, element.chordTable[type]);
                const std::size_t to = bt::chordVariationPosition(out, out.chordTable.at(type));
                ASSERT_LT(to, out.chordVariations.size()) << "chord type " << type;
                // The original's length limits both sides, so notes are gathered over the same
                // span even if the converted variation has another length.
                const std::int64_t end = element.chordVariations.at(from).length;
                for (int track = 0; track < 8; ++track)
                    EXPECT_EQ(
                        bt::heardNotes(elementTrackNoteEvents(b, element.index, track, 384, static_cast<int>(to)), end),
                        bt::heardNotes(elementTrackNoteEvents(a, element.index, track, 384, static_cast<int>(from)),
                                       end))
                        << "chord type " << type << " track " << track;
            }
        }
    }
}

TEST_F(KstToPa4xRoundTrip, SoundsMultisamplesAndSamplesComeBack)
{
    const RoundTrip& t = *s_trip;
    const merge::ResourceIndexPtr before = merge::readResourceIndexOfFolder(t.source);
    const merge::ResourceIndexPtr after = merge::readResourceIndexOfFolder(t.back);

    // USER Sounds keep their address, their data and their chunk id, the two of kinds only a Pa4X reads (0x1008,
    // 0x1009), which travel to the Pa5X set unchanged, included; none is reported as lost.
    for (const std::string& line : t.report.details)
        EXPECT_EQ(line.find("Sounds që s'kaluan"), std::string::npos) << line;
    const auto& soundsBefore = before->userSoundsByAddress();
    const auto& soundsAfter = after->userSoundsByAddress();
    // With equal counts, finding each old address in the new set also proves that no Sound was
    // added or moved.
    ASSERT_EQ(soundsAfter.size(), soundsBefore.size());
    for (const auto& [address, sound] : soundsBefore) {
        SCOPED_TRACE(sound->name());
        ASSERT_TRUE(soundsAfter.contains(address));
        EXPECT_EQ(soundsAfter.at(address)->name(), sound->name());
        EXPECT_EQ(soundsAfter.at(address)->data, sound->data);
        EXPECT_EQ(soundsAfter.at(address)->entry.chunkId(), sound->entry.chunkId());
    }

    // Multisamples keep ids, names and zones.
    ASSERT_TRUE(after->kmpFile);
    // Compares addresses: the reader must have settled on the very layout object that
    // pa4xKmpLayout() returns, not one that merely resembles it.
    EXPECT_EQ(after->kmpFile->layout, &formats::pa4xKmpLayout());
    ASSERT_EQ(after->kmpFile->multisamples.size(), before->kmpFile->multisamples.size());
    // Matched by position, so the order must survive too. Of the zones only the number is
    // compared.
    for (std::size_t m = 0; m < before->kmpFile->multisamples.size(); ++m) {
        const formats::Multisample& a = before->kmpFile->multisamples[m];
        const formats::Multisample& b = after->kmpFile->multisamples[m];
        EXPECT_EQ(b.idHex(), a.idHex());
        EXPECT_EQ(b.name(), a.name());
        EXPECT_EQ(b.zones.size(), a.zones.size()) << a.name();
    }

    // Samples keep their audio: 16-bit ones byte for byte, the predictive one as its decoding with its own pair.
    // Those no Sound plays come back too ("Kick", a drum sample no Drum Kit calls, and "Unused"): the set has room.
    const bt::FixtureResources resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    // Keyed by sample name over all banks. A repeated name would overwrite the earlier body and
    // leave the map short, which the size check below catches.
    std::map<std::string, formats::ByteVector> bodies;
    for (const fs::directory_entry& bank : fs::directory_iterator(t.back / "PCM"))
        for (const formats::KorfEntry& entry : formats::readKorfListing(formats::readFileBytes(bank.path())).entries)
            bodies[formats::korfEntryName(entry)] = formats::storedChunkBody(entry).toVector();
    ASSERT_EQ(bodies.size(), resources.samples.size());
    for (const bt::FixtureSample& sample : resources.samples) {
        SCOPED_TRACE(sample.name);
        ASSERT_TRUE(bodies.contains(sample.name));
        const formats::ByteVector& body = bodies.at(sample.name);
        if (!sample.compressed) {
            // The expected body is built afresh from the fixture in the Pa4X layout, not read from
            // the source set.
            EXPECT_EQ(body, bt::pcmSampleBody(bt::ResourceLayout::Pa4X, sample));
            continue;
        }
        const std::vector<std::int16_t> audio =
            formats::decodePredictive8(sample.codes, sample.frames(), formats::predictorForRow(sample.c1, sample.c2));
        // The audio starts at byte 66 and takes two bytes a frame, so 100 frames give 266 bytes.
        // The loop below indexes without a check and relies on this assertion.
        ASSERT_EQ(body.size(), 66 + 2 * audio.size());
        // High byte first: frame 3 lies in bytes 72 and 73, and 0x12 0x34 reads as 0x1234. The
        // cast restores the sign, so 0xFF 0xFE is -2.
        for (std::size_t f = 0; f < audio.size(); ++f)
            EXPECT_EQ(static_cast<std::int16_t>(body[66 + 2 * f] << 8 | body[67 + 2 * f]), audio[f]) << "frame " << f;
    }
}

// Every entry of the readable banks of one folder and extension, by name; a repeated name gets " 2", " 3", ... as
// the Pa5X writer names its files.
std::map<std::string, formats::KorfEntry> entriesByName(const fs::path& set, const std::string& folder,
                                                        const std::string& extension)
{
    std::map<std::string, formats::KorfEntry> out;
    for (const fs::path& file : bt::filesBelow(set / folder)) {
        // An exact match, dot and case included: ".pad" would be passed over when ".PAD" is asked
        // for.
        if (file.extension() != extension)
            continue;
        std::vector<formats::KorfEntry> entries;
        // Only a format error skips the file; an exception of another type leaves the function and
        // fails the test.
        try {
            entries = formats::readKorfListing(formats::readFileBytes(file)).entries;
        }
        catch (const formats::KorgFormatException&) {
            continue; // the source's USER03.PAD is no Korg bank
        }
        for (const formats::KorfEntry& entry : entries) {
            std::string name = formats::korfEntryName(entry);
            // Each try starts again from the entry's own name, so a third "Hit" becomes "Hit 3"
            // and not "Hit 2 3". Which entry gets which number depends on the order of files and
            // entries.
            for (int n = 2; out.contains(name); ++n)
                name = formats::korfEntryName(entry) + " " + std::to_string(n);
            out.emplace(name, entry);
        }
    }
    return out;
}

TEST_F(KstToPa4xRoundTrip, PadsKeepNotesAndLengthAndKeyboardSetsTheirNamesAndFourSounds)
{
    const RoundTrip& t = *s_trip;
    const auto padsBefore = entriesByName(t.source, "PAD", ".PAD");
    const auto padsAfter = entriesByName(t.back, "PAD", ".PAD");
    // The fixed count keeps the test from passing on nothing: with two empty maps the loop below
    // would compare no pad at all.
    ASSERT_EQ(padsBefore.size(), 4u);
    ASSERT_EQ(padsAfter.size(), padsBefore.size());
    for (const auto& [name, entry] : padsBefore) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(padsAfter.contains(name));
        const std::vector<formats::PatternData> a = readPa4xPadTracks(formats::chunkPayload(entry));
        const std::vector<formats::PatternData> b = readPa4xPadTracks(formats::chunkPayload(padsAfter.at(name)));
        // Both must hold a track before index 0 is used; the comparison covers that first track
        // only.
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b[0].length, a[0].length);
        // Keeps note-on and note-off events in their order and drops the other kinds, which may
        // therefore differ between the two sets.
        const auto notes = [](const formats::PatternData& track) {
            std::vector<formats::PatternEvent> out;
            for (const formats::PatternEvent& event : track.events)
                if (event.kind == formats::kStyleKindNoteOn || event.kind == formats::kStyleKindNoteOff)
                    out.push_back(event);
            return out;
        };
        EXPECT_EQ(notes(b[0]), notes(a[0]));
        // Two empty lists would also be equal, so the original has to hold notes for the
        // comparison above to mean anything.
        EXPECT_FALSE(notes(a[0]).empty());
    }

    const auto setsBefore = entriesByName(t.source, "KEYBOARDSET", ".PRF");
    const auto setsAfter = entriesByName(t.back, "KEYBOARDSET", ".PRF");
    ASSERT_EQ(setsBefore.size(), 2u);
    ASSERT_EQ(setsAfter.size(), setsBefore.size());
    for (const auto& [name, entry] : setsBefore) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(setsAfter.contains(name));
        // The names were already matched by the map lookup; here the Sounds read from both
        // payloads must be equal.
        EXPECT_EQ(keyboardSetSounds(formats::chunkPayload(setsAfter.at(name))),
                  keyboardSetSounds(formats::chunkPayload(entry)));
    }
}

} // namespace
} // namespace brovane::convert
