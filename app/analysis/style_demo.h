// A short demo of one style: its Intro 1, Variations 1 to 4 and Ending 1 chained within a time budget into one MIDI
// sequence, the set's own USER sounds kept and every other sound mapped to its General MIDI equivalent, rendered
// offline with the set's samples first and the SoundFont libraries after them.
#pragma once

#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/merge/resource_index.h"
#include "app/shell/app_settings.h"
#include "app/synth_engine/sound_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::analysis {

struct DemoElement {
    std::string name;
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::optional<std::int64_t> lengthTicks; // Pa4X: at 384 ticks per quarter, from its first chord variation
    std::function<formats::MidiFile()> buildMidi;
};

struct DemoSource {
    int tempo = 120;
    std::vector<DemoElement> elements; // the style's own element order
};

inline constexpr int kDemoSampleRate = 32000;
inline constexpr double kDemoMasterVolume = 0.42;

DemoSource pa4xDemoSource(std::shared_ptr<const formats::SetStyle> style);
DemoSource pa5xDemoSource(const formats::KstStyle& style);

// Lower case, blanks removed: "Intro 1" and "Intro1" are one element.
std::string demoElementKey(const std::string& name);
// The largest tick of any event, meta events included; 0 without events.
std::int64_t midiLastTick(const formats::MidiFile& midi);

// The chained sequence (format 0, one track, 16 All Notes Off after each element); none when the style gives nothing
// to play. An element whose MIDI cannot be built is left out; a division, tempo or bar of 0 is an error.
std::optional<formats::MidiFile> buildDemoMidi(const DemoSource& source);

// Program changes of the set's own USER sounds pass unchanged; every other sound and drum key goes out as the
// settings map it to General MIDI.
formats::MidiFile mapDemoSounds(const formats::MidiFile& midi, const merge::ResourceIndexPtr& index,
                                const shell::AppSettings& settings);

// The bytes of a 16-bit stereo WAV at 32,000 Hz; none when the style gives nothing to play.
std::optional<formats::ByteVector> renderStyleDemo(const DemoSource& source, const merge::ResourceIndexPtr& index,
                                                   const synth_engine::SoundSourceList& banks,
                                                   const shell::AppSettings& settings);

} // namespace brovane::analysis
