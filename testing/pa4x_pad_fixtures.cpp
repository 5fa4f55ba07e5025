#include "testing/pa4x_pad_fixtures.h"

#include "app/formats/style_events.h"

#include <algorithm>

namespace brovane::testing {

namespace {

Bytes patternStream(const std::vector<FixturePadNote>& notes, std::int64_t length)
{
    formats::PatternData pattern;
    pattern.length = length;
    for (const FixturePadNote& note : notes) {
        const auto key = static_cast<std::uint8_t>(note.key);
        if (note.velocity > 0)
            pattern.events.push_back({note.tick,
                                      formats::kStyleKindNoteOn,
                                      {key, static_cast<std::uint8_t>(note.velocity | 0x80)},
                                      -1,
                                      std::nullopt});
        pattern.events.push_back(
            {note.tick + note.length, formats::kStyleKindNoteOff, {key, 0x80 | 64}, -1, std::nullopt});
    }
    std::stable_sort(pattern.events.begin(), pattern.events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    pattern.events.push_back({length, formats::kStyleKindMeta, {}, formats::kStyleMetaEndOfTrack, std::nullopt});
    return formats::encodePatternEvents(pattern);
}

} // namespace

Bytes pa4xPadPayload(const FixturePad& pad)
{
    Bytes rootBody;
    if (pad.sound) {
        const Bytes body = {0,
                            static_cast<std::uint8_t>(pad.sound->msb),
                            static_cast<std::uint8_t>(pad.sound->lsb),
                            static_cast<std::uint8_t>(pad.sound->program),
                            0,
                            0};
        const Bytes soundChunk = chunk(0x0300, 0, 0, chunk(0x0200, 0, 0, body));
        rootBody.insert(rootBody.end(), soundChunk.begin(), soundChunk.end());
    }
    Bytes trackBody = chunk(0x0100, 0, 0, {0, 1, 2, 3});
    const auto high = static_cast<std::uint8_t>((pad.patternLength >> 8) & 0xFF);
    const auto low = static_cast<std::uint8_t>(pad.patternLength & 0xFF);
    for (const auto& notes : pad.patterns) {
        const Bytes child = chunk(0x0400, 0, 0, chunk(0x0000, high, low, patternStream(notes, pad.patternLength)));
        trackBody.insert(trackBody.end(), child.begin(), child.end());
    }
    const Bytes track = chunk(0x0200, 0, 0, trackBody);
    rootBody.insert(rootBody.end(), track.begin(), track.end());
    return chunk(0x0105, 0, 0, rootBody);
}

Bytes pa4xPadBank(const std::vector<FixturePad>& pads, std::uint8_t bank)
{
    KorfBankBuilder builder(KorfBankBuilder::Form::Long);
    for (const FixturePad& pad : pads)
        builder.add({pad.name, 9, bank, pad.slot}, 0x0C00, pa4xPadPayload(pad), pad.compressed);
    return builder.build();
}

} // namespace brovane::testing
