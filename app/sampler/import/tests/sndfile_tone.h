// A stereo tone written by libsndfile in any of its formats, and libsndfile's own read of it, for comparing the
// program's readers with a reference.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brovane::sampler::test {

inline void writeTone(const std::filesystem::path& path, int format, int frames = 2000, int rate = 44100,
                      double frequency = 440.0)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    std::vector<double> samples(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * frequency * i / rate;
        samples[2 * static_cast<std::size_t>(i)] = 0.8 * std::sin(phase);
        samples[2 * static_cast<std::size_t>(i) + 1] = 0.3 * std::cos(phase * 1.5);
    }
    sf_writef_double(file, samples.data(), frames);
    sf_close(file);
}

// Interleaved doubles in -1..1 as libsndfile reads them, with the channel count.
inline std::vector<double> readWithSndfile(const std::filesystem::path& path, int& channels)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    std::vector<double> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    channels = info.channels;
    return samples;
}

} // namespace brovane::sampler::test
