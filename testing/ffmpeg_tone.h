// Audio files made by the ffmpeg tool at test time: the same stereo tone in the formats only FFmpeg writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace brovane::testing {

// The left channel carries 0.8 sin at `frequency`, the right 0.3 cos at 1.5 times it, like the libsndfile tones
// of the sampler's tests. Its mean of the two has an RMS of sqrt(0.4^2 / 2 + 0.15^2 / 2).
inline constexpr double kFfmpegToneMonoRms = 0.30207615;

// True when the ffmpeg tool on the PATH has the named encoder ("aac", "wmav2", "alac", "libopus", "flac").
inline bool ffmpegHasEncoder(const std::string& encoder)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> list(::popen("ffmpeg -hide_banner -encoders 2>/dev/null", "r"),
                                                     &::pclose);
    if (!list)
        return false;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, list.get())) > 0;)
        text.append(buffer, n);
    return text.find(" " + encoder + " ") != std::string::npos;
}

// Writes `seconds` of the tone at `rate` with the encoder; `options` go before the output name (e.g. "-movflags
// +faststart"). True when ffmpeg succeeded.
inline bool writeFfmpegTone(const std::filesystem::path& path, const std::string& encoder, int rate,
                            double seconds = 1.0, double frequency = 440.0, const std::string& options = {})
{
    const std::string source = "aevalsrc=0.8*sin(2*PI*" + std::to_string(frequency) + "*t)|0.3*cos(2*PI*" +
                               std::to_string(1.5 * frequency) + "*t):s=" + std::to_string(rate) +
                               ":d=" + std::to_string(seconds);
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i '" + source + "' -c:a " +
                                encoder + " " + options + " '" + path.string() + "'";
    return std::system(command.c_str()) == 0;
}

} // namespace brovane::testing
