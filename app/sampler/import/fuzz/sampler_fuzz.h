// Fuzz cases of the sampler's audio readers, shared by the libFuzzer entries and the test that replays the seeds.
// Each case is true when the bytes either decode to a sample that keeps its own promises (a loop inside the frames,
// a root key on the keyboard, one array of the stated length per NCW channel) or are refused with the reader's
// own error.
#pragma once

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/import/ncw_decoder.h"
#include "app/sampler/import/sfz_reader.h"

#include <string_view>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace brovane::sampler {

inline bool decodedSampleHolds(const DecodedSample& sample)
{
    if (sample.loop && (sample.loop->first < 0 || sample.loop->first >= sample.loop->second ||
                        static_cast<std::size_t>(sample.loop->second) > sample.samples.size())) {
        return false;
    }
    return !sample.rootKey || (*sample.rootKey >= 0 && *sample.rootKey <= 127);
}

template <typename Reader> bool sampleReaderFuzzCase(Reader read, const std::uint8_t* data, std::size_t size)
{
    try {
        return decodedSampleHolds(read(formats::ByteView(data, size)));
    }
    catch (const formats::KorgFormatException&) {
        return true;
    }
}

inline bool wavFuzzCase(const std::uint8_t* data, std::size_t size)
{
    return sampleReaderFuzzCase([](formats::ByteView bytes) { return readWav(bytes); }, data, size);
}

inline bool aiffFuzzCase(const std::uint8_t* data, std::size_t size)
{
    return sampleReaderFuzzCase([](formats::ByteView bytes) { return readAiff(bytes); }, data, size);
}

inline bool ncwFuzzCase(const std::uint8_t* data, std::size_t size)
{
    try {
        const NcwAudio audio = decodeNcw(formats::ByteView(data, size));
        // Every frame costs the file at least 80 bytes per 512 frames and channel: memory stays bounded by the file.
        if (static_cast<std::uint64_t>(audio.frameCount) > std::uint64_t{size} * 512 / 80) {
            return false;
        }
        for (const auto& channel : audio.channels) {
            if (channel.size() != static_cast<std::size_t>(audio.frameCount)) {
                return false;
            }
        }
        return audio.channels.size() == 1 || audio.channels.size() == 2;
    }
    catch (const NcwException&) {
        return true;
    }
}

// The SFZ scan takes any text: every region carries only lower-case opcode names made of word characters, and
// the note names of its key opcodes are read or refused with the note message.
inline bool sfzFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const SfzScan scan = scanSfz(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const SfzOpcodes& region : scan.regions) {
        for (const auto& [name, value] : region) {
            if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                })) {
                return false;
            }
            if (name == "key" || name == "lokey" || name == "hikey") {
                try {
                    const int note = parseNoteName(value);
                    if (note < 0 || note > 127) {
                        return false;
                    }
                }
                catch (const formats::KorgFormatException&) {
                }
            }
        }
    }
    return true;
}

} // namespace brovane::sampler
