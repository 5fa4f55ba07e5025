#include "app/style_editor/style_properties.h"

#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/style_settings.h"

#include <stdexcept>

namespace brovane::style_editor {

formats::KorfItem setStyleKey(const formats::KorfItem& style, int key, int chordType)
{
    if (key < 0 || key > 11)
        throw shell::UserError("Tonalitet i panjohur.");
    formats::KorfItem keyed =
        formats::editStyleVerified(style, [&](formats::StyleContent& content) {
            const int elements = static_cast<int>(content.elements.size());
            for (int e = 0; e < elements; ++e) {
                const auto numbered = style_ops::numberedChordVariations(content.elements[static_cast<std::size_t>(e)]);
                for (const auto& [cv, part] : numbered) {
                    (void)part;
                    if (!style_ops::hasChordVariation(content, e, cv))
                        continue;
                    // A pattern record without the field: the others still take the key.
                    for (int track = 2; track < 8; ++track)
                        if (style_ops::takesOriginalChord(content, e, cv, track))
                            style_ops::setOriginalChord(content, e, cv, track, key, chordType);
                }
            }
        }).item;
    // Writing a key the patterns already hold still marks them written: the same bytes are no change.
    if (!keyed.sharesEntriesWith(style) && style_ops::dataBytes(keyed) == style_ops::dataBytes(style))
        return style;
    return keyed;
}

int maxChordVariationMeasures(std::int64_t barTicks)
{
    return barTicks <= 0 ? 0 : static_cast<int>(65535 / barTicks);
}

formats::KorfItem setCvLengthInMeasures(const formats::KorfItem& style, int element, int chordVariation, int measures)
{
    if (measures < 1 || measures > 32)
        throw shell::UserError("CV Length duhet të jetë nga 1 deri në 32 masa.");
    return formats::editStyleVerified(
               style,
               [&](formats::StyleContent& content) {
                   const formats::ContentElement& at = content.elements.at(static_cast<std::size_t>(element));
                   const std::int64_t bar = style_ops::barTicks(at);
                   const std::int64_t ticks = bar * measures;
                   if (ticks > 65535) {
                       throw shell::UserError(kCvLengthLimit, {{"n", std::to_string(maxChordVariationMeasures(bar))}});
                   }
                   formats::ChordVariation& cv = style_ops::chordVariationAt(content, element, chordVariation);
                   if (cv.metaTrack.length != ticks)
                       style_ops::setChordVariationLength(content, cv, ticks);
               })
        .item;
}

} // namespace brovane::style_editor
