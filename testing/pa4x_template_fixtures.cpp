#include "testing/pa4x_template_fixtures.h"

#include "app/formats/style_events.h"

namespace brovane::testing {

namespace {

std::uint8_t hi(std::int64_t v)
{
    return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
std::uint8_t lo(std::int64_t v)
{
    return static_cast<std::uint8_t>(v & 0xFF);
}

formats::PatternEvent endOfTrack(std::int64_t tick)
{
    return {tick, formats::kStyleKindMeta, {}, formats::kStyleMetaEndOfTrack, std::nullopt};
}

formats::PatternEvent command(std::int64_t tick, std::uint8_t kind)
{
    return {tick, formats::kStyleKindMeta, {kind, 0, 0, 0}, formats::kStyleMetaSequenceCommand, std::nullopt};
}

Bytes variation(const TemplatePadSpec& spec, bool withReferences)
{
    formats::PatternData meta{spec.variationLength, {command(0, 3)}};
    for (const std::int64_t tick : spec.commandTicks)
        meta.events.push_back(command(tick, 4));
    meta.events.push_back(endOfTrack(spec.variationLength));
    Bytes body = chunk(0x0000, hi(spec.variationLength), lo(spec.variationLength), formats::encodePatternEvents(meta));
    const Bytes rest = withReferences ? kTemplateVariationRest : Bytes{0x00, 0x07};
    body.insert(body.end(), rest.begin(), rest.end());
    return chunk(0x0300, 0, 0, body);
}

} // namespace

Bytes pa4xTemplatePad(const TemplatePadSpec& spec)
{
    Bytes section = chunk(0x0100, 0, 0, {0, 1, 2, 3});
    if (spec.withPattern) {
        formats::PatternData pattern{spec.patternLength,
                                     {{0, formats::kStyleKindNoteOn, {64, 0x80 | 90}, -1, std::nullopt},
                                      {96, formats::kStyleKindNoteOff, {64, 0x80 | 64}, -1, std::nullopt},
                                      endOfTrack(spec.patternLength)}};
        Bytes pool =
            chunk(0x0000, hi(spec.patternLength), lo(spec.patternLength), formats::encodePatternEvents(pattern));
        pool.insert(pool.end(), kTemplatePadTail.begin(), kTemplatePadTail.end());
        const Bytes poolChunk = chunk(0x0400, 0, 0, pool);
        section.insert(section.end(), poolChunk.begin(), poolChunk.end());
    }
    const Bytes settings =
        chunk(0x0200, 0, 0,
              {100, static_cast<std::uint8_t>(spec.sound.msb), static_cast<std::uint8_t>(spec.sound.lsb),
               static_cast<std::uint8_t>(spec.sound.program), 0, 0});
    const Bytes element = chunk(0x0300, 0, 0, concat({settings, variation(spec, true), variation(spec, false)}));
    return chunk(spec.rootId, 0, 0,
                 concat({chunk(0x0200, 0, 0, section), element, chunk(0x0600, 0, 0, kTemplatePadExtra)}));
}

Bytes pa4xTemplateKeyboardSet(int count0901, int count0900)
{
    const auto part = [](std::uint16_t id, std::uint8_t bank, int n) {
        Bytes body(24, 0);
        body[0] = 0x5A;
        body[12] = bank;
        body[13] = bank;
        body[15] = static_cast<std::uint8_t>(n);
        return chunk(id, 1, 8, body);
    };
    Bytes parts;
    for (int n = 0; n < count0901; ++n)
        parts = concat({parts, part(0x0901, 1, n)});
    Bytes older;
    for (int n = 0; n < count0900; ++n)
        older = concat({older, part(0x0900, 2, n)});
    const Bytes body = concat({parts, chunk(0x0200, 0, 0, older)});
    return chunk(0x0000, 0, 0, chunk(0x0100, 0, 0, chunk(0x0300, 0, 0, chunk(0x0A01, 0, 0, body))));
}

} // namespace brovane::testing
