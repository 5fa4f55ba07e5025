// The one way an audio file on disk becomes a sample: NCW, WAV and AIFF by the program's own readers, everything
// else by the engine library's decoder.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/decoded_sample.h"

#include <cstdint>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::sampler {

// What a refusal of the engine says when the engine gives no text of its own.
inline constexpr const char* engineDecodeFailedText = "Skedari audio nuk u deshifrua.";

// One channel of the file. File-system errors of reading it pass unchanged; content that does not decode is a
// formats::KorgFormatException. A WAV its reader refuses is tried again through the engine; an AIFF is not.
DecodedSample readAudioSample(const std::filesystem::path& path);

// The same from bytes already read from `path` (the engine, when it is needed, reads the path itself).
DecodedSample readAudioSample(const std::filesystem::path& path, formats::ByteView bytes);

inline constexpr const char* missingSampleFileText = "Mungon sample-i: {n}";
inline constexpr const char* sampleLeavesFolderText = "Sample-i {n} të çon jashtë dosjes së instrumentit: nuk lexohet";
inline constexpr const char* sampleTooLargeText = "Sample-i {n} është më i madh se {m} MB: nuk lexohet";
inline constexpr const char* sampleUnreadableText = "Sample-i {n} nuk u lexua nga disku";
inline constexpr const char* controlInSamplePathText = "Rruga e sample-it {n} ka shenja kontrolli: nuk lexohet";
// An audio file an instrument names, up to this size.
inline constexpr std::uint64_t maxSampleFileBytes = std::uint64_t{2} << 30;

// A sample file named by an instrument: a regular file (never a pipe, a device or a folder) of at most
// maxSampleFileBytes whose resolved path, links followed, lies inside `confinedTo`; a path with a control character
// is refused before anything is opened. Every refusal is a formats::KorgFormatException in the user's language that
// names the file with its control and direction characters escaped.
DecodedSample readConfinedAudioSample(const std::filesystem::path& path,
                                      const std::optional<std::filesystem::path>& confinedTo);

// The file name of a path from outside as one safe line of a message.
std::string shownFileName(const std::filesystem::path& path);

// Every channel of the file as the engine decodes it; none without the engine library or its bv_decode. A failure of
// the decoder is a formats::KorgFormatException naming the path.
std::optional<DecodedAudio> decodeAudioFile(const std::filesystem::path& path);

// "Ky lloj audio (.ext) nuk u lexua: ...", the path's own extension in its own letter case.
std::string noDecoderText(const std::filesystem::path& path);

} // namespace brovane::sampler

namespace brovane::sampler {

// The extensions the sampler takes as audio, lower-case with the dot.
const std::vector<std::string>& samplerAudioExtensions();
bool isSamplerAudioFile(const std::filesystem::path& path);

} // namespace brovane::sampler
