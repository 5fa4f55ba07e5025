#include "app/analysis/style_demo.h"

#include "app/devices/midi_out_port.h"
#include "app/devices/virtual_outputs.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/style_content.h"
#include "app/shell/user_error.h"
#include "app/synth_engine/song_render.h"
#include "app/synth_model/set_sound_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

namespace brovane::analysis {

namespace {

constexpr std::array<const char*, 6> kPicked = {"intro1", "var1", "var2", "var3", "var4", "ending1"};
constexpr double kBudgetSeconds = 20;
constexpr double kLastBudgetSeconds = 34;
constexpr double kFirstLimitSeconds = 26;
constexpr double kFirstCutSeconds = 13;
constexpr std::int64_t kMaxCutBars = 1048576;
constexpr int kAllNotesOff = 123;

} // namespace

DemoSource pa4xDemoSource(std::shared_ptr<const formats::SetStyle> style)
{
    DemoSource source;
    try {
        source.tempo = style->tempo().value_or(120);
    }
    catch (const formats::KorgFormatException&) {
        source.tempo = 120;
    }
    for (std::size_t slot = 0; slot < style->elements.size() && slot < formats::kStyleElementNames.size(); ++slot) {
        const formats::StyleElement& element = style->elements[slot];
        if (element.chordVariations.empty())
            continue;
        DemoElement demo;
        demo.name = formats::kStyleElementNames[slot];
        demo.meterNumerator = element.meterByte >> 3;
        demo.meterDenominator = 1 << (element.meterByte & 7);
        demo.lengthTicks = element.chordVariations.front().length;
        demo.buildMidi = [style, slot] { return style->elementMidiFile(static_cast<int>(slot), 0).file; };
        source.elements.push_back(std::move(demo));
    }
    return source;
}

DemoSource pa5xDemoSource(const formats::KstStyle& style)
{
    DemoSource source;
    source.tempo = style.tempo.value_or(120);
    for (const formats::KstElement& element : style.elements)
        source.elements.push_back(DemoElement{element.name, element.meterNumerator, element.meterDenominator,
                                              std::nullopt, [element] { return element.toMidiFile(); }});
    return source;
}

std::string demoElementKey(const std::string& name)
{
    std::string key;
    for (const char c : name)
        if (c != ' ')
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

std::int64_t midiLastTick(const formats::MidiFile& midi)
{
    std::int64_t last = 0;
    for (const formats::MidiTrack& track : midi.tracks)
        for (const formats::MidiEvent& event : track.events)
            last = std::max(last, event.tick);
    return last;
}

std::optional<formats::MidiFile> buildDemoMidi(const DemoSource& source)
{
    if (source.tempo <= 0)
        throw shell::UserError("Tempo {t} nuk luhet", {{"t", std::to_string(source.tempo)}});
    std::map<std::string, const DemoElement*> byKey;
    for (const DemoElement& element : source.elements)
        byKey[demoElementKey(element.name)] = &element;
    std::vector<std::pair<std::string, const DemoElement*>> picked;
    for (const char* key : kPicked)
        if (const auto found = byKey.find(key); found != byKey.end())
            picked.emplace_back(key, found->second);
    if (picked.empty())
        return std::nullopt;

    std::int64_t d = 0;
    std::int64_t e = 0;
    std::vector<formats::MidiEvent> events;
    for (std::size_t at = 0; at < picked.size(); ++at) {
        const auto& [key, element] = picked[at];
        formats::MidiFile midi;
        try {
            midi = element->buildMidi();
        }
        catch (const std::exception&) {
            continue;
        }
        if (midi.division <= 0)
            throw shell::UserError("Elementi {e} ka një ndarje MIDI të pavlefshme ({d})",
                                   {{"e", element->name}, {"d", std::to_string(midi.division)}});
        if (d == 0)
            d = midi.division;
        // An element of another division is taken at the demo's, so that it plays at the style's speed.
        const auto atDemoDivision = [&](std::int64_t tick) {
            return midi.division == d ? tick : std::llround(static_cast<double>(tick) * d / midi.division);
        };
        if (element->meterDenominator <= 0)
            throw shell::UserError(
                "Elementi {e} ka një metër të pavlefshëm ({m})",
                {{"e", element->name},
                 {"m", std::to_string(element->meterNumerator) + "/" + std::to_string(element->meterDenominator)}});
        const std::int64_t bar = d * 4 * element->meterNumerator / element->meterDenominator;
        if (bar <= 0)
            throw shell::UserError("Elementi {e} ka një masë pa gjatësi", {{"e", element->name}});
        std::int64_t length = element->lengthTicks && *element->lengthTicks >= 1
                                  ? d * *element->lengthTicks / formats::kStyleTicksPerQuarter
                                  : atDemoDivision(midiLastTick(midi));
        if (length < 1)
            length = bar;
        std::int64_t w = (length + bar - 1) / bar * bar;
        const int repeats = key.starts_with("var") && w < 2 * bar ? 2 : 1;
        const double secondsPerTick = 60.0 / (static_cast<double>(d) * source.tempo);
        const double duration = static_cast<double>(w) * repeats * secondsPerTick;
        const double budget = at + 1 == picked.size() ? kLastBudgetSeconds : kBudgetSeconds;
        if (e > 0 && static_cast<double>(e) * secondsPerTick + duration > budget)
            continue;
        if (e == 0 && duration > kFirstLimitSeconds) {
            const auto bars = static_cast<std::int64_t>(std::floor(kFirstCutSeconds / secondsPerTick / bar));
            w = std::clamp<std::int64_t>(bars, 1, kMaxCutBars) * bar;
        }
        for (int r = 0; r < repeats; ++r) {
            for (const formats::MidiTrack& track : midi.tracks)
                for (const formats::MidiEvent& event : track.events) {
                    if (event.status == 0xFF)
                        continue;
                    const std::int64_t tick = atDemoDivision(event.tick);
                    if (tick > w)
                        continue;
                    events.push_back({e + tick, event.status, event.data, -1});
                }
            e += w;
            for (int channel = 0; channel < 16; ++channel)
                events.push_back({e, 0xB0 | channel, {kAllNotesOff, 0}, -1});
        }
    }
    if (events.empty() || d == 0)
        return std::nullopt;
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    formats::MidiFile demo;
    demo.format = 0;
    demo.division = static_cast<int>(d);
    demo.tracks.emplace_back();
    demo.tracks.front().events = std::move(events);
    demo.tracks.front().events.push_back({e, 0xFF, {}, 0x2F});
    return demo;
}

formats::MidiFile mapDemoSounds(const formats::MidiFile& midi, const merge::ResourceIndexPtr& index,
                                const shell::AppSettings& settings)
{
    const auto& userSounds = index->userSoundsByAddress();
    auto collector = std::make_unique<devices::CollectingMidiPort>();
    devices::CollectingMidiPort& collected = *collector;
    devices::GmMappedMidiPort port(
        std::move(collector),
        [&userSounds](int msb, int lsb, int program) {
            return userSounds.contains(formats::SoundAddress{msb, lsb, program});
        },
        settings);
    formats::MidiFile mapped;
    mapped.format = 0;
    mapped.division = midi.division;
    mapped.tracks.emplace_back();
    auto& out = mapped.tracks.front().events;
    for (const formats::MidiTrack& track : midi.tracks)
        for (const formats::MidiEvent& event : track.events) {
            if (event.status == 0xFF) {
                out.push_back(event);
                continue;
            }
            devices::MidiMessage message{static_cast<std::uint8_t>(event.status)};
            for (const int byte : event.data)
                message.push_back(static_cast<std::uint8_t>(byte));
            collected.messages.clear();
            port.send(message);
            for (const devices::MidiMessage& sent : collected.messages) {
                if (sent.empty())
                    continue;
                out.push_back({event.tick, sent.front(), std::vector<int>(sent.begin() + 1, sent.end()), -1});
            }
        }
    return mapped;
}

std::optional<formats::ByteVector> renderStyleDemo(const DemoSource& source, const merge::ResourceIndexPtr& index,
                                                   const synth_engine::SoundSourceList& banks,
                                                   const shell::AppSettings& settings)
{
    const auto midi = buildDemoMidi(source);
    if (!midi)
        return std::nullopt;
    const formats::MidiFile mapped = mapDemoSounds(*midi, index, settings);
    synth_engine::SoundSourceList sources{std::make_shared<synth_engine::SetSoundSource>(index)};
    sources.insert(sources.end(), banks.begin(), banks.end());
    synth_engine::SongRenderOptions options;
    options.masterVolume = kDemoMasterVolume;
    options.sampleRate = kDemoSampleRate;
    return synth_engine::renderSongToWav(mapped, sources, source.tempo, options);
}

} // namespace brovane::analysis
