// A set sample as a standard WAV file: played as a preview or saved where the user chooses. Compressed samples are
// decoded to one 16-bit channel; 16-bit samples keep their channels and their values.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/pcm_bank.h"
#include "app/merge/resource_index.h"
#include "app/shell/safe_write.h"
#include "app/viewers/wav_preview.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::viewers {

using formats::ByteVector;
using formats::SharedBytes;

// A 44-byte RIFF header (PCM, 16 bits) and the samples little-endian, channels interleaved.
ByteVector pcm16WavBytes(std::uint32_t sampleRate, int channels, std::span<const std::int16_t> samples);

// The coefficient pair of the multisample row that names the sample; none without a row that holds one.
std::optional<formats::PredictorCoefficients> sampleCoefficients(const formats::PcmSampleRef& sample,
                                                                 const merge::ResourceIndex& index);

// The sample decoded to one channel from its bank file as the index reads it; none when the format does not decode or
// the file is missing. Errors of formats::pcmMonoSamples.
std::optional<std::vector<std::int16_t>> decodeSampleFromSet(const formats::PcmSampleRef& sample,
                                                             const merge::ResourceIndex& index);

// The sample as a WAV: one channel for a compressed sample, its own channels for a 16-bit one; none for another format
// or a missing file. KorgFormatException when the file no longer holds the sample or its data are shorter than its
// header promises.
std::optional<ByteVector> sampleWavBytes(const formats::PcmSampleRef& sample, const merge::ResourceIndex& index);

// The name with \ / : * ? " < > | ~ made "_" and control characters left out, then ".wav".
std::string suggestedWavFileName(std::string_view sampleName);

// What the sample actions need of their page: the workspace log, the save picker, the player and the writer.
struct SampleActionHooks {
    std::function<void(const std::string&)> log;
    std::function<std::optional<std::string>(const std::string& title, const std::string& suggestedName)> saveFile;
    std::function<bool(std::span<const std::uint8_t>)> play = playWavBytes;
    std::function<void(const std::filesystem::path&, std::string_view)> write = shell::writeFileSafely;
};

// Plays the sample in place of any preview sounding; logs "Sample-i \"{n}\" s'u luajt" when it cannot, and
// "Gabim: {e}" on an error.
void previewSample(const SampleActionHooks& hooks, const merge::ResourceIndex& index,
                   const formats::PcmSampleRef& sample);

// Asks where to save the sample (title "Ruaj WAV") and writes it there whole or not at all; logs what was saved or
// why not. Nothing happens when the user chooses no path.
void saveSampleWav(const SampleActionHooks& hooks, const merge::ResourceIndex& index,
                   const formats::PcmSampleRef& sample);

} // namespace brovane::viewers
