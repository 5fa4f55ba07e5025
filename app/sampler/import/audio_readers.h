// The program's own readers of the WAV family (RIFF, RF64, BW64) and AIFF/AIFC, over bytes already in memory, and
// the sniffing that sends NCW, WAV and AIFF bytes to the right one. Every refusal is a formats::KorgFormatException
// with a text users see.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/decoded_sample.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* unknownSampleText = "Sample-i nuk është WAV, AIFF ose NCW";
inline constexpr const char* notWavText = "Skedari nuk është WAV";
inline constexpr const char* wavWithoutDataText = "WAV pa të dhëna";
inline constexpr const char* wavWithoutFramesText = "Ky WAV ka vetëm kokën, asnjë kampion audio: nuk merret si sample";
inline constexpr const char* namedWavWithoutFramesText =
    "Sample-i {n} ka vetëm kokën e WAV-it, asnjë kampion audio: nuk merret si sample";
inline constexpr const char* aiffWithoutDataText = "AIFF pa të dhëna";

// The four bytes at `offset` as characters, or the empty text when the bytes end before them.
std::string fourCharacters(formats::ByteView bytes, std::size_t offset);

bool isNcwData(formats::ByteView bytes);
bool isWavData(formats::ByteView bytes);
bool isAiffData(formats::ByteView bytes);

// NCW, then WAV, then AIFF; anything else is refused.
DecodedSample decodeSampleBytes(formats::ByteView bytes);

DecodedSample readWav(formats::ByteView bytes);
// The chunk list from `first` to `end` (a WAV file's, or a wave inside another container).
DecodedSample readWavChunks(formats::ByteView bytes, std::size_t first, std::size_t end);
// Mono frames of a data chunk: format tag 1 (PCM), 3 (float), 6 (A-law) or 7 (mu-law).
std::vector<std::int16_t> decodeWavFrames(formats::ByteView data, int formatTag, int channels, int bitsPerSample,
                                          int blockAlign);

DecodedSample readAiff(formats::ByteView bytes);

// One channel of what the engine library decodes; none without the engine or its decoder.
std::optional<DecodedSample> decodedAudioToMono(const std::filesystem::path& path);
// The same mix-down of audio already decoded.
DecodedSample monoOfDecodedAudio(const DecodedAudio& audio);

} // namespace brovane::sampler
