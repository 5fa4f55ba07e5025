#include "app/style_ops/style_templates.h"

#include "app/formats/korf_record.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"

#include <array>
#include <string>

namespace brovane::style_ops {

using formats::appendBe16;
using formats::appendBytes;
using formats::ByteVector;
using formats::makeStyleChunk;

namespace {

constexpr std::uint8_t kStyleKind = 2;
constexpr std::uint8_t kStyleSettingsKind = 7;
constexpr std::uint8_t kUserStyleBank = 17;
const std::string kTemplateName = "TEMPLATE";

struct TrackDefaults {
    int expression, msb, lsb, program, low, high;
};

// The Var1 track settings each kind's own empty style starts from, given to every element.
constexpr std::array<TrackDefaults, 8> kLongTracks{{{127, 120, 64, 118, 21, 108},
                                                    {90, 120, 64, 118, 21, 108},
                                                    {85, 121, 4, 33, 21, 43},
                                                    {60, 121, 24, 25, 21, 60},
                                                    {60, 121, 18, 25, 19, 67},
                                                    {55, 121, 4, 25, 21, 55},
                                                    {85, 121, 3, 48, 21, 108},
                                                    {60, 121, 1, 52, 21, 108}}};
constexpr std::array<TrackDefaults, 8> kCompactTracks{{{127, 120, 64, 95, 21, 108},
                                                       {100, 120, 64, 108, 21, 108},
                                                       {124, 121, 66, 3, 21, 108},
                                                       {127, 121, 65, 93, 21, 108},
                                                       {127, 121, 64, 50, 21, 108},
                                                       {127, 121, 0, 21, 21, 108},
                                                       {100, 121, 64, 40, 21, 108},
                                                       {127, 121, 64, 18, 21, 108}}};

ByteVector elementChunk(std::size_t infoSize, const std::array<TrackDefaults, 8>& tracks)
{
    // Mask 0 (no chord variation), meter 4/4, a table of 24 chord types all on variation 0, then zeros.
    ByteVector info(infoSize, 0);
    info[1] = 34;
    info[2] = 24;
    ByteVector table;
    for (const TrackDefaults& t : tracks)
        for (int v : {t.expression, t.msb, t.lsb, t.program, t.low, t.high})
            table.push_back(static_cast<std::uint8_t>(v));
    ByteVector body = makeStyleChunk(formats::kStyleHeaderInfoChunk, 1, 8, info);
    appendBytes(body, makeStyleChunk(formats::kStyleTrackTableChunk, 0, 8, table));
    return makeStyleChunk(formats::kStyleChordVariationChunk, 0, 0, body);
}

ByteVector dataPayload(std::size_t infoSize, const std::array<TrackDefaults, 8>& tracks)
{
    ByteVector header;
    header.push_back(static_cast<std::uint8_t>(kTemplateName.size()));
    header.insert(header.end(), kTemplateName.begin(), kTemplateName.end());
    header.insert(header.end(), {0xAA, 0xA0, 0xF8});
    appendBe16(header, 0);
    ByteVector table;
    appendBe16(table, 0); // patterns
    appendBe16(table, 0); // references
    ByteVector top = makeStyleChunk(formats::kStyleHeaderChunk, 3, 8, header);
    appendBytes(top, makeStyleChunk(formats::kStylePatternSectionChunk, 0, 0,
                                    makeStyleChunk(formats::kStyleReferenceTableChunk, 0, 8, table)));
    for (int e = 0; e < formats::kStyleElementCount; ++e)
        appendBytes(top, elementChunk(infoSize, tracks));
    return makeStyleChunk(formats::kStyleFullTopChunk, 0, 0, top);
}

ByteVector settingsPayload(const std::array<TrackDefaults, 8>& tracks)
{
    ByteVector general(8, 0);
    formats::writeBe16(general.data() + 6, 120);
    ByteVector list;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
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
    return makeStyleChunk(0x0000, 0, 0, makeStyleChunk(formats::kSettingsRootChunk, 0, 0, root));
}

formats::KorfEntry entry(std::uint8_t kind, std::array<std::uint8_t, 4> head, const ByteVector& payload, bool longRecord)
{
    ByteVector record(formats::kCompactRecordSize, 0);
    std::copy(kTemplateName.begin(), kTemplateName.end(), record.begin());
    record[18] = kind;
    record[19] = kUserStyleBank;
    formats::KorfEntry made{formats::SharedBytes(std::move(record)),
                            formats::SharedBytes(formats::makeKorfChunk(head, payload))};
    made.record = formats::SharedBytes(longRecord ? formats::makeLongKorfRecord(made)
                                                  : formats::makeCompactKorfRecord(made, kUserStyleBank, 0));
    return made;
}

formats::KorfItem makeTemplate(bool longKind)
{
    const auto& tracks = longKind ? kLongTracks : kCompactTracks;
    formats::KorfItem style;
    style.entries.push_back(entry(kStyleKind, {0x06, 0x00, 0x00, 0x10}, dataPayload(longKind ? 43 : 28, tracks),
                                  longKind));
    style.entries.push_back(entry(kStyleSettingsKind,
                                  longKind ? std::array<std::uint8_t, 4>{0x09, 0x02, 0x01, 0x10}
                                           : std::array<std::uint8_t, 4>{0x09, 0x01, 0x00, 0x10},
                                  settingsPayload(tracks), longKind));
    return style;
}

} // namespace

formats::KorfItem newStyleTemplateV4() { return makeTemplate(true); }
formats::KorfItem newStyleTemplateV5() { return makeTemplate(false); }

} // namespace brovane::style_ops
