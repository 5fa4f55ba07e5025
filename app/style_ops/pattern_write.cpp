#include "app/style_ops/pattern_write.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_data_parts.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"

#include <stdexcept>
#include <string>

namespace brovane::style_ops {

formats::KorfItem writePattern(const formats::KorfItem& style, int element, int cv, int track, int number,
                               int occurrence, const formats::PatternData& data)
{
    return formats::editStyleVerified(style,
                                      [&](formats::StyleContent& content) {
                                          formats::ChordVariation& variation = chordVariationAt(content, element, cv);
                                          formats::TrackPatternRef* target = nullptr;
                                          int seen = 0;
                                          for (formats::TrackPatternRef& ref : variation.refs) {
                                              if (ref.track != track || ref.poolIndex != number)
                                                  continue;
                                              if (seen++ == occurrence || !target)
                                                  target = &ref;
                                              if (seen > occurrence)
                                                  break;
                                          }
                                          if (!target || target->poolIndex < 1 ||
                                              target->poolIndex > static_cast<int>(content.patternPool.size()))
                                              throw shell::UserError("Pattern-i {n} s'përdoret më te ky track.",
                                                                     {{"n", std::to_string(number)}});
                                          const formats::TrackPattern& old =
                                              content.patternPool[static_cast<std::size_t>(target->poolIndex - 1)];
                                          if (old.data.length != data.length)
                                              throw shell::UserError("Gjatësia e pattern-it nuk ndryshohet");
                                          unsharedPattern(content, *target).setEvents(data);
                                      })
        .item;
}

namespace {

// Where pattern n (0-based) lies in a style data payload: its chunk, its event chunk, and the pattern container.
struct PatternPlace {
    std::size_t container = 0;
    std::size_t pattern = 0;
    std::size_t eventHead = 0;
    std::size_t eventEnd = 0;
    std::size_t patternEnd = 0;
};

// The pattern section's first child is the reference table; pool pattern n is its child n.
std::vector<PatternPlace> patternPlaces(formats::ByteView payload)
{
    const formats::StyleDataParts parts = formats::readStyleDataParts(payload);
    const std::size_t container = parts.topChildren.at(1).offset();
    std::vector<PatternPlace> places;
    for (std::size_t i = 1; i < parts.sectionChildren.size(); ++i) {
        const formats::ChunkRef& pattern = parts.sectionChildren[i];
        const formats::ChunkRef events = formats::leadingStyleChunk(payload, pattern);
        places.push_back({container, pattern.offset(), events.offset(), events.end(), pattern.end()});
    }
    return places;
}

void growSize(formats::ByteVector& payload, std::size_t chunk, std::int64_t delta)
{
    const std::int64_t size = static_cast<std::int64_t>(formats::readBe32(payload.data() + chunk + 4)) + delta;
    if (size < 0 || size > UINT32_MAX)
        throw formats::KorgFormatException("Madhësia e pattern-it del jashtë kufijve");
    const auto value = static_cast<std::uint32_t>(size);
    payload[chunk + 4] = static_cast<std::uint8_t>(value >> 24);
    payload[chunk + 5] = static_cast<std::uint8_t>(value >> 16);
    payload[chunk + 6] = static_cast<std::uint8_t>(value >> 8);
    payload[chunk + 7] = static_cast<std::uint8_t>(value);
}

} // namespace

formats::KorfItem replacePatternChunk(const formats::KorfItem& style, int number, const formats::PatternData& data)
{
    const formats::KorfEntry* dataEntry = formats::styleDataEntry(style);
    const formats::KorfEntry* settingsEntry = formats::styleSettingsEntry(style);
    if (!dataEntry || !settingsEntry)
        throw formats::KorgFormatException("Style data chunk missing");
    const formats::ByteVector payload = formats::chunkPayload(*dataEntry);
    const formats::ByteVector settings = formats::chunkPayload(*settingsEntry);
    const formats::SetStyle old = formats::decodeSetStyleChecked(payload, settings);
    if (number < 1 || number > static_cast<int>(old.patterns.size()))
        throw shell::UserError("Pattern i panjohur");
    const auto n = static_cast<std::size_t>(number - 1);
    if (data.length != old.patterns[n].data.length)
        throw shell::UserError("Gjatësia e pattern-it nuk ndryshohet");
    if (data.events.empty() || data.events.back().kind != 9 || data.events.back().metaType != 0x2F ||
        data.events.back().tick != data.length)
        throw shell::UserError("Pattern-i duhet të mbarojë me shenjën e fundit te gjatësia e tij");

    const formats::ByteVector encoded = formats::encodePatternEvents(data);
    const std::vector<PatternPlace> places = patternPlaces(payload);
    if (places.size() != old.patterns.size())
        throw formats::KorgFormatException("Numri i pattern-eve ndryshoi");
    const PatternPlace& place = places[n];
    if (place.eventEnd - place.eventHead < 8)
        throw formats::KorgFormatException("Pattern-i s'ka event-e brenda tij");
    formats::ByteVector edited(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(place.eventHead));
    edited.insert(edited.end(), payload.begin() + static_cast<std::ptrdiff_t>(place.eventHead),
                  payload.begin() + static_cast<std::ptrdiff_t>(place.eventHead + 4));
    const auto size = static_cast<std::uint32_t>(encoded.size());
    for (int shift : {24, 16, 8, 0})
        edited.push_back(static_cast<std::uint8_t>(size >> shift));
    edited.insert(edited.end(), encoded.begin(), encoded.end());
    edited.insert(edited.end(), payload.begin() + static_cast<std::ptrdiff_t>(place.eventEnd), payload.end());
    const std::int64_t delta =
        static_cast<std::int64_t>(encoded.size() + 8) - static_cast<std::int64_t>(place.eventEnd - place.eventHead);
    for (const std::size_t chunk : {std::size_t{0}, place.container, place.pattern})
        growSize(edited, chunk, delta);

    // Read the result back as the keyboard would: every pattern as written, the others untouched.
    const formats::SetStyle reread = formats::decodeSetStyleChecked(edited, settings);
    const std::vector<PatternPlace> newPlaces = patternPlaces(edited);
    if (reread.patterns.size() != old.patterns.size() || newPlaces.size() != places.size())
        throw formats::KorgFormatException("Numri i pattern-eve ndryshoi");
    for (std::size_t j = 0; j < old.patterns.size(); ++j) {
        const formats::ByteVector now = formats::encodePatternEvents(reread.patterns[j].data.parsed());
        const formats::ByteVector wanted =
            j == n ? encoded : formats::encodePatternEvents(old.patterns[j].data.parsed());
        if (now != wanted)
            throw formats::KorgFormatException("Leximi pas redaktimit të pattern-it nuk përputhet");
        if (j == n)
            continue;
        const auto tail = [](const formats::ByteVector& bytes, const PatternPlace& at) {
            return formats::ByteView(bytes).subspan(at.eventEnd, at.patternEnd - at.eventEnd);
        };
        const formats::ByteView before = tail(payload, places[j]);
        const formats::ByteView after = tail(edited, newPlaces[j]);
        if (!std::equal(before.begin(), before.end(), after.begin(), after.end()))
            throw formats::KorgFormatException("Pattern-i " + std::to_string(j + 1) + " ndryshoi pa u prekur");
    }
    return formats::withDataBytes(style, edited);
}

} // namespace brovane::style_ops
