#include "app/style_ops/style_settings.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"
#include "app/style_ops/element_meter.h"

#include <map>
#include <stdexcept>

namespace brovane::style_ops {

using formats::ByteVector;
using formats::KorfItem;

namespace {

bool isSettingsEntry(const formats::KorfEntry& entry)
{
    return formats::isStyleSettingsChunkId(entry.chunkId());
}

std::size_t settingsIndex(const KorfItem& style)
{
    for (std::size_t i = 0; i < style.entries.size(); ++i)
        if (isSettingsEntry(style.entries[i]))
            return i;
    throw std::logic_error("Stili s'ka pjesë cilësimesh");
}

// Where the tempo is read from (the same rule as the decoder's), or none.
std::optional<std::string> checkTrackSettings(const formats::SetStyle& before, int element, int track,
                                              const TrackSettings& s)
{
    const auto inMidi = [](int v) { return v >= 0 && v <= 127; };
    if (track < 0 || track > 7)
        return "Track i panjohur";
    if (element < 0 || element > 14)
        return "Element i panjohur";
    if (s.expression && !inMidi(*s.expression))
        return "Expression duhet të jetë 0–127";
    if ((s.lowKey && !inMidi(*s.lowKey)) || (s.highKey && !inMidi(*s.highKey)))
        return "Tastet duhet të jenë 0–127";
    if (s.sound && !(inMidi(s.sound->msb) && inMidi(s.sound->lsb) && inMidi(s.sound->program)))
        return "Tingulli duhet të ketë vlera 0–127";
    if ((s.lowKey || s.highKey) && track < 2)
        return "Track-et Drum dhe Perc s'kanë diapazon tastesh";
    const auto& tracks = before.elements[static_cast<std::size_t>(element)].tracks;
    if (static_cast<std::size_t>(track) < tracks.size()) {
        const auto& now = tracks[static_cast<std::size_t>(track)];
        if (s.highKey.value_or(now.highKey) < s.lowKey.value_or(now.lowKey))
            return "Tasti i ulët është mbi tastin e lartë";
    }
    return std::nullopt;
}

} // namespace

ByteVector styleSettingsPayload(const KorfItem& style)
{
    return formats::chunkPayload(style.entries[settingsIndex(style)]);
}

KorfItem withSettingsPayload(const KorfItem& style, formats::ByteView payload)
{
    const std::size_t index = settingsIndex(style);
    KorfItem result = style;
    result.entries[index] = style.entries[index].withPayload(payload);
    return result;
}

KorfItem withTempo(const KorfItem& style, int bpm)
{
    if (bpm < 30 || bpm > 250)
        throw std::invalid_argument("Tempo duhet të jetë nga 30 deri në 250.");
    ByteVector settings = styleSettingsPayload(style);
    const auto field = formats::styleTempoFieldOffset(settings);
    if (!field || *field + 2 > settings.size())
        throw std::invalid_argument("Ky stil s'ka fushë Tempo të lexueshme.");
    formats::writeBe16(settings.data() + *field, static_cast<std::uint16_t>(bpm));
    return withSettingsPayload(style, settings);
}

TrackSettingsBatchResult setTrackSettingsBatch(const KorfItem& style,
                                               const std::vector<std::tuple<int, int, TrackSettings>>& settings)
{
    TrackSettingsBatchResult result{{}, style};
    const formats::SetStyle before = formats::decodeSetStyle(style);
    ByteVector payload = before.dataPayload;
    std::map<std::pair<int, int>, formats::ElementTrack> expected;
    bool written = false;
    for (const auto& [element, track, wanted] : settings) {
        if (auto problem = checkTrackSettings(before, element, track, wanted)) {
            result.problems.push_back({element, track, *problem});
            continue;
        }
        if (!wanted.expression && !wanted.sound && !wanted.lowKey && !wanted.highKey)
            continue;
        const auto chunk = elementSettingsChunk(payload, element);
        if (!chunk)
            continue; // an element the payload does not hold has no track table to write
        const formats::ChunkRef table = chunk->child(formats::kStyleTrackTableChunk);
        const std::size_t at = table.bodyOffset() + formats::kStyleTrackRecordSize * static_cast<std::size_t>(track);
        if (at + formats::kStyleTrackRecordSize > table.end())
            throw formats::KorgFormatException("Missing chunk 0x0200");
        const auto& now = before.elements[static_cast<std::size_t>(element)].tracks[static_cast<std::size_t>(track)];
        auto& target = expected.try_emplace({element, track}, now).first->second;
        const auto put = [&](std::size_t offset, int value) {
            if (payload[at + offset] != value) {
                payload[at + offset] = static_cast<std::uint8_t>(value);
                written = true;
            }
        };
        if (wanted.expression) {
            put(formats::kTrackRecordExpression, *wanted.expression);
            target.expression = *wanted.expression;
        }
        if (wanted.sound) {
            put(formats::kTrackRecordSound, wanted.sound->msb);
            put(formats::kTrackRecordSound + 1, wanted.sound->lsb);
            put(formats::kTrackRecordSound + 2, wanted.sound->program);
            target.sound = *wanted.sound;
        }
        if (wanted.lowKey) {
            put(formats::kTrackRecordLowKey, *wanted.lowKey);
            target.lowKey = *wanted.lowKey;
        }
        if (wanted.highKey) {
            put(formats::kTrackRecordHighKey, *wanted.highKey);
            target.highKey = *wanted.highKey;
        }
    }
    if (!written)
        return result;
    const formats::SetStyle after = formats::decodeSetStyleChecked(payload, before.settingsPayload);
    for (std::size_t e = 0; e < after.elements.size(); ++e)
        for (std::size_t t = 0; t < after.elements[e].tracks.size(); ++t) {
            const auto found = expected.find({static_cast<int>(e), static_cast<int>(t)});
            const formats::ElementTrack& want =
                found != expected.end() ? found->second : before.elements[e].tracks.at(t);
            const formats::ElementTrack& got = after.elements[e].tracks[t];
            if (got.expression != want.expression || !(got.sound == want.sound) || got.lowKey != want.lowKey ||
                got.highKey != want.highKey)
                throw formats::KorgFormatException("Leximi pas redaktimit nuk përputhet");
        }
    result.style = formats::withDataBytes(style, payload);
    return result;
}

} // namespace brovane::style_ops
