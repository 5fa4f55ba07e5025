// The one way an audio file on disk becomes a sample: NCW, WAV and AIFF by the program's own readers, everything
// else by the engine library's decoder.
#pragma once

#include "app/sampler/import/decoded_sample.h"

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
