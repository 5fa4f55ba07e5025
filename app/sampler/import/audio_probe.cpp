/*
 * Chooses a decoder for an audio file by its leading bytes, not its extension, and returns a mono
 * sample. The path-based entry points load the file and hand the bytes to the overload that does
 * the sniffing; the confined one vets the path and the read first. The engine route runs through
 * decodedAudioToMono in audio_readers, which calls back into decodeAudioFile here, so an engine
 * failure arrives already converted to KorgFormatException.
 */
#include "app/sampler/import/audio_probe.h"

#include "app/devices/engine_binding.h"
#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/import/import_text.h"
#include "app/sampler/import/ncw_decoder.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <algorithm>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

using DecodeFn = std::int32_t (*)(const char16_t*, float**, std::int64_t*, std::int32_t*, std::int32_t*, char16_t*,
                                  std::int32_t);
using FreeFn = void (*)(float*);

constexpr std::int32_t errorCapacity = 1024;

DecodedSample decodeSampleWithEngine(const std::filesystem::path& path)
{
    // Empty means there is no engine decoder to ask; a decoder that ran and failed has already
    // thrown from decodeAudioFile.
    std::optional<DecodedSample> sample = decodedAudioToMono(path);
    if (!sample) {
        throw KorgFormatException(noDecoderText(path), formats::FormatPlace{{}, std::nullopt, path.string()});
    }
    return std::move(*sample);
}

} // namespace

std::string noDecoderText(const std::filesystem::path& path)
{
    return "Ky lloj audio (" + path.extension().string() + ") nuk u lexua: mungon dekoderi i Windows-it.";
}

DecodedSample readAudioSample(const std::filesystem::path& path)
{
    const formats::SharedBytes bytes = formats::readFileBytes(path);
    return readAudioSample(path, bytes);
}

std::string shownFileName(const std::filesystem::path& path)
{
    return platform::escapedName(path.filename().string());
}

DecodedSample readConfinedAudioSample(const std::filesystem::path& path,
                                      const std::optional<std::filesystem::path>& confinedTo)
{
    const shell::TextParams name{{"n", shownFileName(path)}};
    // Checked before the read, so that a refused path is not opened. The message carries the
    // escaped name, because the raw one may hold the very characters being refused.
    if (hasControlCharacter(path.string())) {
        throw KorgFormatException(shell::translate(controlInSamplePathText, name));
    }
    const platform::RegularFileBytes read = platform::readRegularFileWithin(path, maxSampleFileBytes, confinedTo);
    if (!read.refusal) {
        return readAudioSample(path, read.bytes);
    }
    switch (*read.refusal) {
    case platform::RegularFileRefusal::leavesFolder:
        throw KorgFormatException(shell::translate(sampleLeavesFolderText, name));
    case platform::RegularFileRefusal::tooLarge:
        // The shift by 20 turns bytes into the MB shown: 2 << 30 bytes gives 2048.
        throw KorgFormatException(shell::translate(
            sampleTooLargeText, {{"n", shownFileName(path)}, {"m", std::to_string(maxSampleFileBytes >> 20)}}));
    case platform::RegularFileRefusal::unreadable:
        throw KorgFormatException(shell::translate(sampleUnreadableText, name));
    // Both cases leave the switch for the missing-sample text below, so a folder in place of the
    // file is reported as a missing sample.
    case platform::RegularFileRefusal::missing:
    case platform::RegularFileRefusal::notRegular:
        break;
    }
    throw KorgFormatException(shell::translate(missingSampleFileText, name));
}

DecodedSample readAudioSample(const std::filesystem::path& path, formats::ByteView bytes)
{
    if (isNcwData(bytes)) {
        return decodeNcwMono(bytes);
    }
    if (isWavData(bytes)) {
        try {
            return readWav(bytes);
        }
        catch (const KorgFormatException& error) {
            // When the engine refuses the file as well, its error is the one reported; a header without frames is
            // said as such, naming the sample.
            std::optional<DecodedSample> fromEngine;
            try {
                fromEngine = decodedAudioToMono(path);
            }
            catch (const KorgFormatException&) {
                // The bare throw passes on the engine's error, the innermost one being handled.
                // When readWav found no frames, the engine's error is dropped and fromEngine stays
                // empty.
                if (error.message() != wavWithoutFramesText) {
                    throw;
                }
            }
            if (fromEngine && !fromEngine->samples.empty()) {
                return std::move(*fromEngine);
            }
            if (error.message() == wavWithoutFramesText) {
                throw KorgFormatException(shell::translate(namedWavWithoutFramesText, {{"n", shownFileName(path)}}));
            }
            // The inner handler has ended by now, so this rethrows readWav's own error, for an
            // engine that is absent or gave no frames.
            throw;
        }
    }
    if (isAiffData(bytes)) {
        return readAiff(bytes);
    }
    return decodeSampleWithEngine(path);
}

std::optional<DecodedAudio> decodeAudioFile(const std::filesystem::path& path)
{
    // The engine's decoder through the one binding of the engine library; its refusal becomes this reader's format
    // error, placed at the file.
    try {
        return devices::engineDecodeAudio(path, engineDecodeFailedText);
    }
    catch (const std::runtime_error& e) {
        // readAudioSample's inner handler catches only KorgFormatException; an unconverted
        // runtime_error would escape it and hide the message about a WAV without frames.
        throw KorgFormatException(e.what(), formats::FormatPlace{{}, std::nullopt, path.string()});
    }
}

} // namespace brovane::sampler

namespace brovane::sampler {

const std::vector<std::string>& samplerAudioExtensions()
{
    static const std::vector<std::string> extensions = {".wav",  ".wave", ".bwf", ".rf64", ".w64", ".aif",  ".aiff",
                                                        ".aifc", ".flac", ".mp3", ".ogg",  ".oga", ".opus", ".m4a",
                                                        ".aac",  ".mp4",  ".wma", ".caf",  ".alac"};
    return extensions;
}

bool isSamplerAudioFile(const std::filesystem::path& path)
{
    // The list is lower-case, so Kick.WAV is looked up as .wav. The name alone decides; the file
    // is not opened.
    const std::string extension = shell::lowerAscii(path.extension().string());
    const auto& known = samplerAudioExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

} // namespace brovane::sampler
