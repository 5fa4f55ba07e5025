/*
 * Builds a blank style in memory as two entries, style data and style settings, from constant
 * tables. makeTemplate picks the track table of the wanted kind and hands both payloads to entry,
 * which compresses them and makes their directory records. In dataPayload the elements come first:
 * elementChunk draws pattern numbers from one Pool and appends them to one reference list, and the
 * reference table and pattern chunks are then written from what those two collected. The order in
 * which references are drawn therefore shapes the output, since the chord variations hold types
 * and tracks but no pattern numbers.
 */
#include "app/style_ops/style_templates.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/oc31.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace brovane::style_ops {

using formats::appendBe16;
using formats::appendBytes;
using formats::ByteVector;
using formats::makeStyleChunk;

namespace {

constexpr std::uint8_t kStyleKind = 2;
constexpr std::uint8_t kStyleSettingsKind = 7;
constexpr std::uint8_t kUserStyleBank = 17;
// Its size must fit the length byte of the data header, and its characters must end before byte 18
// of the provisional record, where the kind is written.
const std::string kTemplateName = "TEMPLATE";

// The field order matters twice: the tables below are filled by position, and elementChunk writes
// the six values in this order as one byte apiece, so they must stay within 0..255. The msb, lsb
// and program also go into the settings entry; expression, low and high go into the style data
// alone.
struct TrackDefaults {
    int expression, msb, lsb, program, low, high;
};

// The Var1 track settings each kind's own empty style starts from, given to every element. Only factory Sounds: a new
// style goes into sets that hold no USER bank at all, so the Drum and Perc tracks call the General MIDI Standard Kit
// and the compact kind's other tracks General MIDI Sounds of the long kind's programs.
constexpr std::array<TrackDefaults, 8> kLongTracks{{{127, 120, 0, 0, 21, 108},
                                                    {90, 120, 0, 0, 21, 108},
                                                    {85, 121, 4, 33, 21, 43},
                                                    {60, 121, 24, 25, 21, 60},
                                                    {60, 121, 18, 25, 19, 67},
                                                    {55, 121, 4, 25, 21, 55},
                                                    {85, 121, 3, 48, 21, 108},
                                                    {60, 121, 1, 52, 21, 108}}};
constexpr std::array<TrackDefaults, 8> kCompactTracks{{{127, 120, 0, 0, 21, 108},
                                                       {100, 120, 0, 0, 21, 108},
                                                       {124, 121, 0, 33, 21, 108},
                                                       {127, 121, 0, 25, 21, 108},
                                                       {127, 121, 0, 25, 21, 108},
                                                       {127, 121, 0, 21, 21, 108},
                                                       {100, 121, 0, 48, 21, 108},
                                                       {127, 121, 0, 52, 21, 108}}};

// One element of a template: its meter, the length of each chord variation present (CV k at position k) and the
// tracks each variation references.
struct TemplateElement {
    int meter;
    // Position k becomes bit k of a one-byte mask, so at most eight lengths fit, and each has to
    // fit 16 bits because eventChunk splits it into two bytes.
    std::vector<std::int64_t> lengths;
    std::vector<std::vector<int>> tracks; // per chord variation; missing: no reference
};

constexpr int kMeter4_4 = 34;
constexpr int kMeter8_4 = 66;
constexpr int kMeter6_8 = 51;
constexpr std::size_t kChordTypes = 24;
constexpr std::uint8_t kChunkAttrStored = 8;
constexpr std::uint8_t kSequenceStartCommand = 3;

// Pattern chunk ids and reference types by track: Drum and Perc, Bass, the accompaniments.
std::uint8_t referenceType(int track)
{
    return track < 2 ? 0 : track == 2 ? 1 : 2;
}
// Must split the tracks exactly as referenceType does, or a reference of one type would point at a
// pattern chunk of another. Pool::take keeps to this when it shares, because it looks for a
// pattern of the same track.
std::uint16_t patternChunkId(int track)
{
    return track < 2    ? formats::kStyleDrumPatternChunk
           : track == 2 ? formats::kStyleBassPatternChunk
                        : formats::kStyleAccompanimentPatternChunk;
}

const std::vector<int> kAll{0, 1, 2, 3, 4, 5, 6, 7};

std::vector<int> tracksUpTo(int last)
{
    std::vector<int> out;
    for (int t = 0; t <= last; ++t)
        out.push_back(t);
    return out;
}

// Four Variations with six chord variations and eleven elements with two make the 15. Only the
// first chord variation of the four Variations has references, 4 x 8 = 32 in total.
std::vector<TemplateElement> longElements()
{
    // Lengths are in ticks, 384 to a quarter: an 8/4 bar is 3072, so the first variation lasts one
    // bar and the others two. The 2304 of the 6/8 element is two bars of 1152.
    const std::vector<std::int64_t> var13{3072, 6144, 6144, 6144, 6144, 6144};
    std::vector<TemplateElement> out{{kMeter8_4, var13, {kAll}},
                                     {kMeter8_4, std::vector<std::int64_t>(6, 6144), {kAll}},
                                     {kMeter8_4, var13, {kAll}},
                                     {kMeter6_8, std::vector<std::int64_t>(6, 2304), {kAll}}};
    // The empty track list leaves these elements with lengths but no references, so elementChunk
    // writes a reference count of 0 for them.
    for (std::int64_t length : {3072, 3072, 1536, 1536, 3072, 3072, 1536, 1536, 3072, 1536, 1536})
        out.push_back({kMeter4_4, {length, length}, {}});
    return out;
}

// The track lists add up to exactly 204 references, the pool size dataPayload sets for this kind,
// so no pattern is shared. Adding a track here without enlarging the pool makes the last
// references share.
std::vector<TemplateElement> compactElements()
{
    // Variations 0 and 1 get the first length, 2 to 5 the second. The latter have no track list
    // below and so no references.
    const auto lengths = [](std::int64_t first, std::int64_t rest) {
        return std::vector<std::int64_t>{first, first, rest, rest, rest, rest};
    };
    const std::vector<int> upTo3and56{0, 1, 2, 3, 5, 6};
    return {
        {kMeter4_4, lengths(3072, 12288), {kAll, tracksUpTo(3)}},
        {kMeter4_4, lengths(3072, 12288), {kAll, upTo3and56}},
        {kMeter4_4, lengths(3072, 12288), {kAll, tracksUpTo(6)}},
        {kMeter4_4, lengths(3072, 6144), {kAll, tracksUpTo(6)}},
        {kMeter4_4, {6144, 6144}, {kAll, kAll}},
        {kMeter4_4, {3072, 3072}, {kAll, upTo3and56}},
        {kMeter4_4, {1536, 1536}, {tracksUpTo(5), tracksUpTo(3)}},
        {kMeter4_4, {1536, 1536}, {kAll, tracksUpTo(6)}},
        {kMeter4_4, {6144, 6144}, {kAll, kAll}},
        {kMeter4_4, {3072, 3072}, {kAll, {0, 1, 2, 3, 5, 6, 7}}},
        {kMeter4_4, {1536, 1536}, {tracksUpTo(5), {0, 1, 2, 3, 5}}},
        {kMeter4_4, {1536, 1536}, {kAll, upTo3and56}},
        {kMeter4_4, {1536, 1536}, {{0, 2, 4, 5, 6, 7}, {0}}},
        {kMeter4_4, {1536, 1536}, {kAll, kAll}},
        {kMeter4_4, {1536, 1536}, {tracksUpTo(6), tracksUpTo(6)}},
    };
}

// The chord variation of each minor and diminished chord type in the compact kind's tables.
bool usesSecondVariation(std::size_t chordType)
{
    return (chordType >= 7 && chordType <= 11) || chordType == 15 || chordType == 16 || chordType == 23;
}

// Closes the events with an end-of-track event at the given length before encoding them. The chunk
// header carries the length again, high byte first: 3072 (0x0C00) becomes 12 and 0. Above 65535
// the upper bits would be lost there.
ByteVector eventChunk(std::int64_t length, std::vector<formats::PatternEvent> events)
{
    formats::PatternEvent end;
    end.tick = length;
    end.kind = formats::kStyleKindMeta;
    end.metaType = formats::kStyleMetaEndOfTrack;
    events.push_back(end);
    return makeStyleChunk(formats::kStyleEventChunk, static_cast<std::uint8_t>(length >> 8),
                          static_cast<std::uint8_t>(length),
                          formats::encodePatternEvents(formats::PatternData{length, std::move(events)}));
}

// Hands out pattern numbers that count from 1. The two lists grow together, so entry i of both
// describes pattern i + 1, and dataPayload reads them to give each pattern chunk its type and
// length.
struct Pool {
    std::size_t size;                 // patterns the pool holds
    std::vector<int> firstTrack;      // the track of the first reference of each pattern
    std::vector<std::int64_t> length; // and its variation's length

    // References take the patterns in turn; once the pool is used up a reference shares the first pattern of its
    // own track.
    int take(int track, std::int64_t cvLength)
    {
        if (firstTrack.size() < size) {
            firstTrack.push_back(track);
            length.push_back(cvLength);
            return static_cast<int>(firstTrack.size());
        }
        // In a long style Var1 to Var3 take patterns 1 to 24 and tracks 0 to 2 of Var4 take 25 to
        // 27; its tracks 3 to 7 then get 4 to 8, Var1's patterns of those tracks. A shared pattern
        // keeps the length it was first taken with.
        const auto same = std::find(firstTrack.begin(), firstTrack.end(), track);
        // A track with no pattern of its own falls back to number 1. The long style does not get
        // here that way, as its first eight references cover the eight tracks.
        return static_cast<int>(same == firstTrack.end() ? 0 : same - firstTrack.begin()) + 1;
    }
};

// Besides returning the element, this advances the pool and appends to references, so the calls
// must follow the order in which the elements are stored.
ByteVector elementChunk(const TemplateElement& element, std::size_t infoSize, bool compact,
                        const std::array<TrackDefaults, 8>& tracks, Pool& pool, std::vector<int>& references)
{
    ByteVector info(infoSize, 0);
    // One bit per chord variation from bit 0 up: six lengths give 63, two give 3.
    info[0] = static_cast<std::uint8_t>((1u << element.lengths.size()) - 1);
    info[1] = static_cast<std::uint8_t>(element.meter);
    info[2] = static_cast<std::uint8_t>(kChordTypes);
    // Entry k lies at byte 3 + k and the last one at byte 26, so infoSize must be at least 27. In
    // a compact style chord type 7 puts a 1 into byte 10; in a long style the whole table stays 0.
    for (std::size_t k = 0; k < kChordTypes; ++k)
        info[3 + k] = compact && usesSecondVariation(k) ? 1 : 0;
    ByteVector table;
    for (const TrackDefaults& t : tracks)
        for (int v : {t.expression, t.msb, t.lsb, t.program, t.low, t.high})
            table.push_back(static_cast<std::uint8_t>(v));
    ByteVector body = makeStyleChunk(formats::kStyleHeaderInfoChunk, 1, kChunkAttrStored, info);
    appendBytes(body, makeStyleChunk(formats::kStyleTrackTableChunk, 0, kChunkAttrStored, table));
    for (std::size_t k = 0; k < element.lengths.size(); ++k) {
        const std::vector<int> refs = k < element.tracks.size() ? element.tracks[k] : std::vector<int>{};
        std::vector<formats::PatternEvent> starts;
        for (std::size_t j = 0; j < refs.size(); ++j) {
            formats::PatternEvent start;
            start.kind = formats::kStyleKindMeta;
            start.metaType = formats::kStyleMetaSequenceCommand;
            // The second byte is the position in this variation's reference list, not the track:
            // with tracks 0, 1, 2, 3, 5, 6 the command for track 5 carries 4.
            start.data = {kSequenceStartCommand, static_cast<std::uint8_t>(j), 0, 0};
            starts.push_back(start);
        }
        ByteVector cv = eventChunk(element.lengths[k], starts);
        // A count byte follows the events, then a type and track pair per reference. The pattern
        // number goes to the style-wide list instead, so pairs and list must be filled in the same
        // order to stay matched.
        cv.push_back(static_cast<std::uint8_t>(refs.size()));
        for (int track : refs) {
            cv.push_back(referenceType(track));
            cv.push_back(static_cast<std::uint8_t>(track));
            references.push_back(pool.take(track, element.lengths[k]));
        }
        appendBytes(body, makeStyleChunk(formats::kStyleChordVariationChunk, 0, kChunkAttrStored, cv));
    }
    return makeStyleChunk(formats::kStyleChordVariationChunk, 0, 0, body);
}

ByteVector dataPayload(bool compact, const std::array<TrackDefaults, 8>& tracks)
{
    const std::size_t infoSize = compact ? 28 : 43;
    Pool pool{compact ? std::size_t{204} : std::size_t{27}, {}, {}};
    std::vector<int> references;
    std::vector<ByteVector> elements;
    for (const TemplateElement& element : compact ? compactElements() : longElements())
        elements.push_back(elementChunk(element, infoSize, compact, tracks, pool, references));

    ByteVector header;
    header.push_back(static_cast<std::uint8_t>(kTemplateName.size()));
    header.insert(header.end(), kTemplateName.begin(), kTemplateName.end());
    header.insert(header.end(), {0xAA, 0xA0, 0xF8});
    appendBe16(header, 0);
    // Two counts, then one pattern number per reference: a long style writes 27, 32 and 32
    // numbers, a compact one 204, 204 and 204 numbers.
    ByteVector table;
    appendBe16(table, static_cast<std::uint16_t>(pool.size));
    appendBe16(table, static_cast<std::uint16_t>(references.size()));
    for (int index : references)
        appendBe16(table, static_cast<std::uint16_t>(index));
    ByteVector section = makeStyleChunk(formats::kStyleReferenceTableChunk, 0, kChunkAttrStored, table);
    for (std::size_t i = 0; i < pool.size; ++i) {
        // Both kinds use up their pool, so track 0 and 1536 ticks apply only if the track lists
        // are shortened or the pool is enlarged.
        const int track = i < pool.firstTrack.size() ? pool.firstTrack[i] : 0;
        const std::int64_t length = i < pool.length.size() ? pool.length[i] : 1536;
        ByteVector pattern = eventChunk(length, {});
        if (track >= 2)
            appendBytes(pattern, ByteVector{0, 0}); // Original Chord and Key: major, C
        appendBytes(section, makeStyleChunk(patternChunkId(track), 0, kChunkAttrStored, pattern));
    }
    ByteVector top = makeStyleChunk(formats::kStyleHeaderChunk, 3, kChunkAttrStored, header);
    appendBytes(top, makeStyleChunk(formats::kStylePatternSectionChunk, 0, 0, section));
    for (const ByteVector& e : elements)
        appendBytes(top, e);
    return makeStyleChunk(formats::kStyleFullTopChunk, 0, 0, top);
}

ByteVector settingsPayload(const std::array<TrackDefaults, 8>& tracks)
{
    ByteVector general(8, 0);
    // The tempo sits in the last two of the eight bytes, high byte first.
    formats::writeBe16(general.data() + 6, 120);
    ByteVector list;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // The body starts with the track number; whatever is not set below stays 0. The Sound
        // comes from the same table as the element track settings, so the two entries agree.
        ByteVector body(66, 0);
        formats::writeBe32(body.data(), static_cast<std::uint32_t>(t));
        formats::writeSoundField(body, formats::kTrackSettingsSoundInBody, formats::SoundFieldForm::settings,
                                 {tracks[t].msb, tracks[t].lsb, tracks[t].program});
        body[formats::kTrackSettingsVolumeInBody] = 100;
        body[formats::kTrackSettingsPanInBody] = 64;
        appendBytes(list, makeStyleChunk(formats::kTrackSettingsChunk, 1, 8, body));
    }
    ByteVector root = makeStyleChunk(formats::kSettingsGeneralChunk, 1, 8, general);
    appendBytes(root, makeStyleChunk(formats::kSettingsAccompanimentChunk, 0, 0,
                                     makeStyleChunk(formats::kSettingsTrackListChunk, 0, 0, list)));
    return makeStyleChunk(formats::kSettingsTopChunk, 0, 0, makeStyleChunk(formats::kSettingsRootChunk, 0, 0, root));
}

formats::KorfEntry entry(std::uint8_t kind, std::array<std::uint8_t, 4> head, const ByteVector& payload,
                         bool longRecord)
{
    // A provisional record: the record makers below take the whole entry, so name, kind and bank
    // have to be in place before they run. Their result then replaces it.
    ByteVector record(formats::kCompactRecordSize, 0);
    std::copy(kTemplateName.begin(), kTemplateName.end(), record.begin());
    record[18] = kind;
    record[19] = kUserStyleBank;
    formats::KorfEntry made{formats::SharedBytes(std::move(record)),
                            formats::SharedBytes(formats::makeKorfChunk(head, formats::encodeOc31(payload), true))};
    made.record = formats::SharedBytes(longRecord ? formats::makeLongKorfRecord(made)
                                                  : formats::makeCompactKorfRecord(made, kUserStyleBank, 0));
    return made;
}

constexpr std::uint8_t kEntryFlags = 0x10;

// The id goes in high byte first: 0x0902 gives 9 and 2, followed by the version and the flags.
std::array<std::uint8_t, 4> entryHead(std::uint16_t id, std::uint8_t version)
{
    return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), version, kEntryFlags};
}

formats::KorfItem makeTemplate(bool longKind)
{
    const auto& tracks = longKind ? kLongTracks : kCompactTracks;
    // The long kind's settings entry is the newest form (0x0902, version 1), the compact kind's the one before it.
    const std::uint16_t settingsId = longKind ? formats::kStyleSettingsChunkLast : formats::kStyleSettingsChunkLast - 1;
    formats::KorfItem style;
    // dataPayload asks whether the kind is compact while entry asks whether it is long, hence the
    // negated flag in just one of the two places.
    style.entries.push_back(
        entry(kStyleKind, entryHead(formats::kStyleDataChunk, 0), dataPayload(!longKind, tracks), longKind));
    style.entries.push_back(
        entry(kStyleSettingsKind, entryHead(settingsId, longKind ? 1 : 0), settingsPayload(tracks), longKind));
    return style;
}

} // namespace

formats::KorfItem newStyleTemplateV4()
{
    return makeTemplate(true);
}
formats::KorfItem newStyleTemplateV5()
{
    return makeTemplate(false);
}

} // namespace brovane::style_ops
