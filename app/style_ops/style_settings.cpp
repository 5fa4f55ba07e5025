#include "app/style_ops/style_settings.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_ops/element_meter.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace brovane::style_ops {

using formats::ByteVector;
using formats::KorfItem;

namespace {

std::size_t settingsIndex(const KorfItem& style)
{
    for (std::size_t i = 0; i < style.entries.size(); ++i)
        if (formats::isStyleSettingsEntry(style.entries[i]))
            return i;
    throw std::logic_error("Stili s'ka pjesë cilësimesh");
}

bool noFields(const TrackSettings& s)
{
    return !s.expression && !s.sound && !s.lowKey && !s.highKey;
}

// One payload copy receiving track records, remembering each byte it wrote and what every written track should
// read back as. Requests for one track add up: a later one changes only the fields it names, as in the payload.
class TrackRecordWriter {
  public:
    explicit TrackRecordWriter(const KorfItem& style)
        : m_style(style), m_before(formats::decodeSetStyle(style)), m_payload(m_before.dataPayload.toVector())
    {
    }

    const formats::SetStyle& before() const { return m_before; }

    void write(int element, int track, const TrackSettings& wanted)
    {
        const auto chunk = elementSettingsChunk(m_payload, element);
        if (!chunk)
            return; // an element the payload does not hold has no track table to write
        const formats::ChunkRef table = chunk->child(formats::kStyleTrackTableChunk);
        const std::size_t at = table.bodyOffset() + formats::kStyleTrackRecordSize * static_cast<std::size_t>(track);
        if (at + formats::kStyleTrackRecordSize > table.end())
            throw formats::KorgFormatException("Missing chunk 0x0200");
        const auto& now = m_before.elements[static_cast<std::size_t>(element)].tracks[static_cast<std::size_t>(track)];
        formats::ElementTrack& target = m_expected.try_emplace({element, track}, now).first->second;
        const auto put = [&](std::size_t offset, int value) {
            if (m_payload[at + offset] != value) {
                m_payload[at + offset] = static_cast<std::uint8_t>(value);
                m_written.insert(at + offset);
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

    bool wroteAny() const { return !m_written.empty(); }

    // The new item, after proving that only the written bytes moved and that every track reads back as asked.
    KorfItem commit() const
    {
        const ByteVector fresh = dataBytes(m_style);
        if (fresh.size() != m_payload.size())
            throw formats::KorgFormatException("Redaktimi preku bajte të tjerë");
        for (std::size_t i = 0; i < fresh.size(); ++i)
            if (fresh[i] != m_payload[i] && !m_written.contains(i))
                throw formats::KorgFormatException("Redaktimi preku bajte të tjerë");
        const formats::SetStyle after = formats::decodeSetStyleChecked(m_payload, m_before.settingsPayload);
        for (int e : formats::presentElementIndices(m_payload))
            for (std::size_t t = 0; t < formats::kStyleTrackTableTracks; ++t) {
                const auto found = m_expected.find({e, static_cast<int>(t)});
                const formats::ElementTrack& want =
                    found != m_expected.end() ? found->second
                                              : m_before.elements.at(static_cast<std::size_t>(e)).tracks.at(t);
                const formats::ElementTrack& got = after.elements.at(static_cast<std::size_t>(e)).tracks.at(t);
                if (got.expression != want.expression || !(got.sound == want.sound) || got.lowKey != want.lowKey ||
                    got.highKey != want.highKey)
                    throw formats::KorgFormatException("Leximi pas redaktimit nuk përputhet");
            }
        return formats::withDataBytes(m_style, m_payload);
    }

  private:
    const KorfItem& m_style;
    formats::SetStyle m_before;
    ByteVector m_payload;
    std::set<std::size_t> m_written;
    std::map<std::pair<int, int>, formats::ElementTrack> m_expected;
};

KorfItem replacePayload(const KorfItem& style, formats::ByteView oldPayload, formats::ByteView newPayload,
                        KorfItem (*with)(const KorfItem&, formats::ByteView))
{
    if (oldPayload.size() == newPayload.size() && std::equal(oldPayload.begin(), oldPayload.end(), newPayload.begin()))
        return style;
    KorfItem result = with(style, newPayload);
    formats::decodeSetStyle(result);
    return result;
}

} // namespace

ByteVector dataBytes(const KorfItem& style)
{
    const formats::KorfEntry* entry = formats::styleDataEntry(style);
    if (entry == nullptr)
        throw std::logic_error("Stili s'ka pjesë të dhënash");
    return formats::chunkPayload(*entry);
}

const formats::KorfEntry& settingsEntry(const KorfItem& style)
{
    const formats::KorfEntry* entry = formats::styleSettingsEntry(style);
    if (entry == nullptr)
        throw formats::KorgFormatException("Style settings chunk missing");
    return *entry;
}

ByteVector settingsBytes(const KorfItem& style)
{
    return formats::chunkPayload(settingsEntry(style));
}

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

KorfItem withSettingsBytes(const KorfItem& style, formats::ByteView payload)
{
    settingsEntry(style);
    return withSettingsPayload(style, payload);
}

KorfItem replaceStyleData(const KorfItem& style, formats::ByteView oldPayload, formats::ByteView newPayload)
{
    return replacePayload(style, oldPayload, newPayload, &formats::withDataBytes);
}

KorfItem replaceStyleSettings(const KorfItem& style, formats::ByteView oldPayload, formats::ByteView newPayload)
{
    return replacePayload(style, oldPayload, newPayload, &withSettingsBytes);
}

std::vector<std::size_t> tempoFieldOffsets(formats::ByteView settings)
{
    std::vector<std::size_t> out;
    const auto root = formats::styleSettingsRoot(settings);
    if (!root)
        return out;
    for (const formats::ChunkRef& c : root->children()) {
        if (c.id() == formats::kSettingsTempoChunk && c.version() == formats::kSettingsNestedTempoForm) {
            const auto nested = c.descendantsWithId(formats::kSettingsNestedTempoChunk);
            if (!nested.empty() && nested.front().bodySize() >= formats::kSettingsNestedTempoInBody + 2)
                out.push_back(nested.front().bodyOffset() + formats::kSettingsNestedTempoInBody);
            continue;
        }
        if (c.id() != formats::kSettingsTempoChunk && c.id() != formats::kSettingsTempoCopyChunk)
            continue;
        const auto located = formats::legacyTempoFieldOffset(c.body());
        if (!located)
            continue;
        const std::size_t shift = c.id() == formats::kSettingsTempoCopyChunk ? formats::kSettingsTempoCopyShift : 0;
        if (*located + shift + 2 <= c.bodySize())
            out.push_back(c.bodyOffset() + *located + shift);
    }
    return out;
}

KorfItem writeTempo(const KorfItem& style, int bpm)
{
    if (bpm < 0 || bpm > 0xFFFF)
        throw shell::UserError("Tempo duhet të jetë nga 30 deri në 250.");
    ByteVector settings = settingsBytes(style);
    const auto field = formats::styleTempoFieldOffset(settings);
    if (!field || *field + 2 > settings.size())
        throw shell::UserError("Ky stil s'ka fushë Tempo të lexueshme.");
    formats::writeBe16(settings.data() + *field, static_cast<std::uint16_t>(bpm));
    for (std::size_t at : tempoFieldOffsets(settings))
        formats::writeBe16(settings.data() + at, static_cast<std::uint16_t>(bpm));
    return withSettingsBytes(style, settings);
}

KorfItem withTempo(const KorfItem& style, int bpm)
{
    if (bpm < 30 || bpm > 250)
        throw shell::UserError("Tempo duhet të jetë nga 30 deri në 250.");
    return writeTempo(style, bpm);
}

std::optional<std::string> validateTrackSettings(const formats::SetStyle& style, std::optional<int> element, int track,
                                                 const TrackSettings& s)
{
    const auto inMidi = [](int v) { return v >= 0 && v <= 127; };
    if (track < 0 || track > 7)
        return "Track i panjohur";
    if (element && (*element < 0 || *element > 14))
        return "Element i panjohur";
    if (s.expression && !inMidi(*s.expression))
        return "Expression duhet të jetë 0–127";
    if ((s.lowKey && !inMidi(*s.lowKey)) || (s.highKey && !inMidi(*s.highKey)))
        return "Tastet duhet të jenë 0–127";
    if (s.sound && !(inMidi(s.sound->msb) && inMidi(s.sound->lsb) && inMidi(s.sound->program)))
        return "Tingulli duhet të ketë vlera 0–127";
    if ((s.lowKey || s.highKey) && track < 2)
        return "Track-et Drum dhe Perc s'kanë diapazon tastesh";
    for (const formats::StyleElement& e : style.elements) {
        if (element && e.index != *element)
            continue;
        if (static_cast<std::size_t>(track) >= e.tracks.size())
            continue;
        const auto& now = e.tracks[static_cast<std::size_t>(track)];
        if (s.highKey.value_or(now.highKey) < s.lowKey.value_or(now.lowKey))
            return "Tasti i ulët është mbi tastin e lartë";
    }
    return std::nullopt;
}

KorfItem setTrackSettings(const KorfItem& style, const TrackSettings& settings, int track, std::optional<int> element)
{
    TrackRecordWriter writer(style);
    if (auto problem = validateTrackSettings(writer.before(), element, track, settings))
        throw shell::UserError(*problem);
    if (noFields(settings))
        return style;
    for (int e : formats::presentElementIndices(writer.before().dataPayload))
        if (!element || e == *element)
            writer.write(e, track, settings);
    return writer.wroteAny() ? writer.commit() : style;
}

TrackSettingsBatchResult setTrackSettingsBatch(const KorfItem& style,
                                               const std::vector<std::tuple<int, int, TrackSettings>>& settings)
{
    TrackSettingsBatchResult result{{}, style};
    TrackRecordWriter writer(style);
    for (const auto& [element, track, wanted] : settings) {
        if (auto problem = validateTrackSettings(writer.before(), element, track, wanted)) {
            result.problems.push_back({element, track, *problem});
            continue;
        }
        if (noFields(wanted))
            continue;
        writer.write(element, track, wanted);
    }
    if (writer.wroteAny())
        result.style = writer.commit();
    return result;
}

} // namespace brovane::style_ops

namespace brovane::style_ops {

KorfItem setTrackVolumePan(const KorfItem& style, int track, std::optional<int> volume, std::optional<int> pan)
{
    if (track < 0 || track >= formats::kStyleTrackCount)
        throw shell::UserError("Track i panjohur");
    for (const std::optional<int>& value : {volume, pan})
        if (value && (*value < 0 || *value > 127))
            throw shell::UserError("Vlera duhet të jetë 0–127");
    const ByteVector old = settingsBytes(style);
    std::size_t volumeAt = 0;
    if (formats::styleSettingsRoot(old)) {
        const std::vector<formats::ChunkRef> chunks = formats::allTrackSubChunks(old);
        const auto block = std::find_if(chunks.begin(), chunks.end(), [&old, track](const formats::ChunkRef& c) {
            return c.bodySize() >= kTrackPanInBody + 1 &&
                   formats::readBe32(old.data() + c.bodyOffset()) == static_cast<std::uint32_t>(track);
        });
        if (block == chunks.end())
            throw formats::KorgFormatException("Mungon track-u " + std::to_string(track));
        volumeAt = block->bodyOffset() + kTrackVolumeInBody;
    }
    else {
        const std::vector<std::size_t> markers = formats::scanSoundRefMarkers(old);
        if (track >= static_cast<int>(markers.size()) ||
            markers[static_cast<std::size_t>(track)] + kOldFormVolumeAfterMarker + 1 >= old.size())
            throw formats::KorgFormatException("Mungon track-u");
        volumeAt = markers[static_cast<std::size_t>(track)] + kOldFormVolumeAfterMarker;
    }
    ByteVector edited = old;
    if (volume)
        edited[volumeAt] = static_cast<std::uint8_t>(*volume);
    if (pan)
        edited[volumeAt + 1] = static_cast<std::uint8_t>(*pan);
    // Through the settings' proof: the same style when no byte changed, in either form.
    return replaceStyleSettings(style, old, edited);
}

} // namespace brovane::style_ops
