/*
 * Turns a decoded Pa4X style into the quick play panel's model: names, meters, lengths and volumes
 * are read at once, while each element gets a callback that builds its MIDI on demand. The
 * callbacks share ownership of the style, so it lives as long as the model does.
 */
#include "app/merge_screens/quick_play_model.h"
#include "app/formats/style_content.h"

#include <array>
#include <string_view>
#include <utility>

namespace brovane::merge_screens {

namespace {

constexpr int kVolumeByte = 16;
constexpr int kDefaultVolume = 100;

} // namespace

QuickPlayStyle quickPlayStyleOfSetStyle(const std::string& title, std::shared_ptr<const formats::SetStyle> style)
{
    QuickPlayStyle model;
    model.title = title;
    model.tempo = style->tempo().value_or(120);
    // The loop ends at the shorter of the name table and the style's element list, so neither is
    // indexed past its end.
    for (int e = 0;
         e < static_cast<int>(formats::kStyleElementNames.size()) && e < static_cast<int>(style->elements.size());
         ++e) {
        const formats::StyleElement& element = style->elements[static_cast<std::size_t>(e)];
        if (element.chordVariations.empty())
            continue;
        QuickPlayElement out;
        out.name = std::string(formats::kStyleElementNames[static_cast<std::size_t>(e)]);
        const int meter = element.meterByte;
        // The low three bits are the denominator's power of two, the bits above them the
        // numerator: 0x1B gives 3 and 1 << 3, which is 3/8.
        out.meterNumerator = meter >> 3;
        out.meterDenominator = 1 << (meter & 7);
        out.length = element.chordVariations.front().length;
        // e is the element's index in the style, which differs from its place in model.elements
        // once an empty element was skipped.
        out.midi = [style, e] { return style->elementMidiFile(e, 0).file; };
        for (int j = 0; j < formats::kStyleTrackCount; ++j) {
            int volume = kDefaultVolume;
            if (j < static_cast<int>(style->trackSettings.size())) {
                const formats::SharedBytes& body = style->trackSettings[static_cast<std::size_t>(j)].body;
                // A record of 16 bytes or fewer keeps the default. The mask drops the top bit, so
                // 0xE4 gives 100.
                if (body.size() > kVolumeByte)
                    volume = body[kVolumeByte] & 0x7F;
            }
            out.tracks.push_back({std::string(formats::kStyleTrackNames[static_cast<std::size_t>(j)]),
                                  formats::styleTrackChannel(j), volume});
        }
        model.elements.push_back(std::move(out));
    }
    return model;
}

} // namespace brovane::merge_screens
