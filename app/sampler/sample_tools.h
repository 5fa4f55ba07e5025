#pragma once
// The operations behind the sampler page's buttons: audio files into zones, root keys from file names or from the
// pitch heard, a common correction for folders that number their notes in another scheme, level, leading silence,
// click-free loops and the layout of zones over keys and velocities. Nothing here keeps state; "nothing found" is
// always an empty optional, never an error.
#include "app/formats/source_text.h"
#include "app/sampler/sampler_multisample.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brovane::sampler {

using SampleLoop = std::pair<int, int>; // loopStart, loopEnd in frames

// Errors of reading and decoding the file pass through; a rate outside formats::minSampleRate..maxSampleRate or
// fewer than formats::minPlayableFrames frames is a shell::UserError naming the file.
SamplerZone zoneFromAudioFile(const std::filesystem::path& path);
// A file left out, by its name, with the reason as a source text to translate where it is shown (it may name the
// file itself).
struct RefusedAudioFile {
    std::string name;
    formats::SourceText reason;
};
// The zones of the files that could be read, in path order; a file that fails is left out, and told in `refused`.
std::vector<SamplerZone> readZonesFromFiles(const std::vector<std::filesystem::path>& paths,
                                            std::vector<RefusedAudioFile>* refused = nullptr);

std::optional<int> noteFromFileName(const std::filesystem::path& path);
// Fractional MIDI note of one window of the sound; none under 2048 frames or without a clear period.
std::optional<double> detectPitch(std::span<const std::int16_t> samples, int sampleRate);

std::optional<int> findNoteShift(const std::vector<SamplerZone>& zones);
void applyNoteShift(std::vector<SamplerZone>& zones, int shift);

struct ReadAudioFilesResult {
    std::vector<SamplerZone> zones;
    std::optional<int> shift;
    std::vector<RefusedAudioFile> refused;
};
// The whole work of reading a folder's files, meant for a worker thread: paths in, fresh zones out.
ReadAudioFilesResult readAudioFilesInBackground(const std::vector<std::filesystem::path>& paths);

int zonePeak(const SamplerZone& zone);
// True when every sample is 0 (or there are none): the same as a peak of 0, found at the first sound.
bool zoneIsSilent(const SamplerZone& zone);
void normalizeZone(SamplerZone& zone);
// Frames cut from the start; 0 when the zone is left as it was.
int trimLeadingSilence(SamplerZone& zone);
// The zone plays `rest`, its frames from `cut` on, with its loop moved along.
void cutFront(SamplerZone& zone, int cut, SharedFrames rest);

std::optional<SampleLoop> findSampleLoop(std::span<const std::int16_t> samples, int sampleRate,
                                         std::optional<int> rootKey);
std::vector<int> risingZeroCrossings(std::span<const std::int16_t> samples, int from, int to, int count);

struct LoopSearchInput {
    SharedFrames samples;
    int sampleRate = 44100;
    std::optional<int> rootKey;
};
// One result per input, in order; meant for a worker thread.
std::vector<std::optional<SampleLoop>> findLoopsInBackground(const std::vector<LoopSearchInput>& inputs);

void autoLayoutZones(std::vector<SamplerZone>& zones);
double zoneRms(const SamplerZone& zone);

} // namespace brovane::sampler
