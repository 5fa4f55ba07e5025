#pragma once
// A whole MIDI song played offline through a fresh engine into a 16-bit stereo WAV file: between events the engine
// renders exactly the frames the song's timing asks for, so the output is sample-exact whatever the machine's speed.
#include "app/formats/bytes.h"
#include "app/formats/midi_file.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_engine/synth_effects.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace brovane::synth_engine {

class SynthEngine;

struct SongRenderOptions {
    std::optional<double> masterVolume;
    // Its settings are copied into the engine's effects, the master bus included.
    std::optional<SynthEffects> effects;
    int sampleRate = 48000;
    // Receives the new engine before any event: parts, strips, voice and bend settings as in the live synth.
    std::function<void(SynthEngine&)> configure;
    // Up to 12 cent offsets, from the first pitch class on.
    std::vector<double> scale;
    // Called on the rendering thread after each block with the frames made and the frames in all; what it throws
    // stops the render (a file's target then stays as it was).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// Frames of a block handed to the engine.
inline constexpr std::size_t songRenderBlockFrames = 512;

// The least frames the render makes: the last playable event's frame plus two seconds of tail. While the song still
// sounds after them the render goes on, up to 30 s past the last event. std::invalid_argument for a tempo, division
// or sample rate that is not above 0, and a rate too high for a WAV header.
std::uint64_t songRenderFrames(const formats::MidiFile& song, double tempo, int sampleRate);

// The song at one tempo (quarter notes per minute; its tempo events are meta events and not read) as the bytes of
// a WAV file. std::invalid_argument for a tempo, division or rate not above 0; std::out_of_range for a scale of more
// than 12 values or a song longer than a WAV file can hold; both before anything renders.
formats::ByteVector renderSongToWav(const formats::MidiFile& song, const SoundSourceList& sources, double tempo,
                                    const SongRenderOptions& options = {});

// The same written block by block to a file that replaces the target only when complete; errors of renderSongToWav
// and std::filesystem::filesystem_error.
void renderSongToWavFile(const std::filesystem::path& target, const formats::MidiFile& song,
                         const SoundSourceList& sources, double tempo, const SongRenderOptions& options = {});

} // namespace brovane::synth_engine
