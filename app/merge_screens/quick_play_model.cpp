#include "app/merge_screens/quick_play_model.h"

#include <array>
#include <string_view>
#include <utility>

namespace brovane::merge_screens {

namespace {

constexpr std::array<std::string_view, 15> kElementNames = {"Var1",   "Var2",    "Var3",   "Var4",    "Intro1",
                                                            "Intro2", "Fill1",   "Fill2",  "Ending1", "Ending2",
                                                            "Break",  "Ending3", "Intro3", "Fill3",   "Fill4"};
constexpr std::array<std::string_view, formats::kStyleTrackCount> kTrackNames = {"DRUM", "PERC", "BASS", "ACC1",
                                                                                 "ACC2", "ACC3", "ACC4", "ACC5"};
constexpr int kVolumeByte = 16;
constexpr int kDefaultVolume = 100;

} // namespace

QuickPlayStyle quickPlayStyleOfSetStyle(const std::string& title, std::shared_ptr<const formats::SetStyle> style)
{
    QuickPlayStyle model;
    model.title = title;
    model.tempo = style->tempo().value_or(120);
    for (int e = 0; e < static_cast<int>(kElementNames.size()) && e < static_cast<int>(style->elements.size()); ++e) {
        const formats::StyleElement& element = style->elements[static_cast<std::size_t>(e)];
        if (element.chordVariations.empty())
            continue;
        QuickPlayElement out;
        out.name = std::string(kElementNames[static_cast<std::size_t>(e)]);
        const int meter = element.meterByte;
        out.meterNumerator = meter >> 3;
        out.meterDenominator = 1 << (meter & 7);
        out.length = element.chordVariations.front().length;
        out.midi = [style, e] { return style->elementMidiFile(e, 0).file; };
        for (int j = 0; j < formats::kStyleTrackCount; ++j) {
            int volume = kDefaultVolume;
            if (j < static_cast<int>(style->trackSettings.size())) {
                const formats::SharedBytes& body = style->trackSettings[static_cast<std::size_t>(j)].body;
                if (body.size() > kVolumeByte)
                    volume = body[kVolumeByte] & 0x7F;
            }
            out.tracks.push_back(
                {std::string(kTrackNames[static_cast<std::size_t>(j)]), formats::styleTrackChannel(j), volume});
        }
        model.elements.push_back(std::move(out));
    }
    return model;
}

} // namespace brovane::merge_screens
