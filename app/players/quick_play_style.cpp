/*
 * Turns a KST style into the quick play model, copying names, meters, channels and volumes at once
 * but leaving each element's MIDI to a function called later, and picks the element to start with.
 */
#include "app/players/quick_play_style.h"

#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace brovane::players {

int firstVariationIndex(const QuickPlayStyle& style)
{
    // A result of 0 also stands for a style without elements, so a caller must check the list
    // before indexing with it.
    for (std::size_t i = 0; i < style.elements.size(); ++i) {
        const std::string name = shell::lowerAscii(style.elements[i].name);
        if (name.find("var") != std::string::npos)
            return static_cast<int>(i);
    }
    return 0;
}

namespace {

constexpr int kDefaultVolume = 100;

std::string withoutPdc(std::string name)
{
    constexpr std::string_view pdc = ".pdc";
    for (auto at = name.find(pdc); at != std::string::npos; at = name.find(pdc))
        name.erase(at, pdc.size());
    return name;
}

} // namespace

int kstClipVolume(const formats::KstElement& element, const std::string& part)
{
    // The first matching clip decides: without a CC 7 it gives the default, and later clips of the
    // same name are not asked.
    for (const formats::KstClip& clip : element.clips)
        if (withoutPdc(clip.name()) == part)
            return clip.controllerValue(7).value_or(kDefaultVolume);
    return kDefaultVolume;
}

QuickPlayStyle quickPlayStyleOfKstStyle(std::shared_ptr<const formats::KstStyle> style)
{
    QuickPlayStyle model;
    model.title = style->name;
    model.tempo = style->tempo.value_or(120);
    for (std::size_t e = 0; e < style->elements.size(); ++e) {
        const formats::KstElement& element = style->elements[e];
        QuickPlayElement out;
        out.name = element.name;
        out.meterNumerator = element.meterNumerator;
        out.meterDenominator = element.meterDenominator;
        // The lambda shares ownership of the style and keeps an index, so the element stays
        // reachable after this function returns.
        out.midi = [style, e] { return style->elements[e].toMidiFile(); };
        for (const auto& [part, channel] : element.trackChannels())
            out.tracks.push_back({part, channel, kstClipVolume(element, part)});
        model.elements.push_back(std::move(out));
    }
    return model;
}

} // namespace brovane::players
