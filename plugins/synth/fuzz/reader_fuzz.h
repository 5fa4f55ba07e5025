#pragma once
// One fuzz case of the SF2 and WAV readers, shared by the libFuzzer entries and the seed replay of the tests: the
// bytes are read as a file, every zone must lie inside its samples, and every sound is played for a while so that
// any read outside a buffer shows under the sanitizers.

#include "plugins/synth/readers.h"
#include "plugins/synth/voice_engine.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brovane::plugins::synth::fuzz {

enum class Reader { soundFont, wave };

inline const std::filesystem::path& fuzzInputFile()
{
    static const std::filesystem::path file = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-synth-fuzz-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        return std::filesystem::path(pattern);
    }();
    return file;
}

// False when the reader produced a zone that could be played outside its samples.
inline bool readerFuzzCase(Reader reader, const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path& file = fuzzInputFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto library = std::make_shared<Library>();
    const bool read = reader == Reader::soundFont ? loadSoundFontFile(file, library->sounds, library->sampleData)
                                                  : loadWaveFile(file, library->sounds, library->sampleData, 0);
    if (!read)
        return library->sounds.empty() && library->sampleData.empty();
    if (library->sampleData.size() != 1)
        return false;
    const SampleBuffer& buffer = *library->sampleData[0];
    for (const LibrarySound& sound : library->sounds) {
        for (const SoundZone& zone : sound.zones) {
            if (zone.samples != buffer.data() || zone.start < 0 || zone.start + 1 >= zone.end ||
                static_cast<std::size_t>(zone.end) > buffer.size() || zone.sampleRate < 1)
                return false;
            if (zone.loop && zone.loopEnd >= zone.end)
                return false;
        }
    }
    // One synth for every case: building one sizes the effect lines, which would cost more than the case itself.
    static Synth synth;
    synth.stopVoices();
    synth.library = library;
    std::vector<float> left(1024), right(1024);
    for (std::size_t s = 0; s < library->sounds.size() && s < 16; ++s) {
        synth.channels[0].soundKey = makeSoundKey(library->sounds[s]);
        for (int note : {0, 60, 127})
            synth.noteOn(0, note, 1.0f);
        synth.renderSlice(left.data(), right.data(), 1024);
        synth.stopVoices();
    }
    synth.library.reset();
    return true;
}

} // namespace brovane::plugins::synth::fuzz
