// A drum loop held in memory as 16-bit channels, read from and written back to WAV bytes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::style_ops {

// A WAV that cannot be taken as a loop; what() is the text shown to the user.
class LoopFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Frames a loop may have after resampling: ten minutes at 44100 Hz. A tiny rate in a small file would otherwise ask
// for gigabytes.
inline constexpr std::int64_t kLoopMaxResampledFrames = 10LL * 60 * 44100;

struct LoopAudio {
    // One or two channels (left or mono first), all as long as channel 0.
    std::vector<std::vector<std::int16_t>> channels;
    int sampleRate = 44100;

    bool isStereo() const { return channels.size() == 2; }
    std::size_t frameCount() const { return channels.empty() ? 0 : channels[0].size(); }
    // Channel 0 unless the loop is stereo; then (left + right) / 2 truncated toward zero.
    std::vector<std::int16_t> monoSamples() const;
    // Linear interpolation to 44100 Hz; LoopFormatError when the result would pass kLoopMaxResampledFrames.
    LoopAudio resampledTo44100() const;
};

// Integer PCM of 8, 16, 24 or 32 bits and 32-bit float, plain or EXTENSIBLE; at most two channels kept; rates other
// than 22050, 32000, 44100 and 48000 resampled to 44100. LoopFormatError with the user's text otherwise.
LoopAudio readTimeSliceWav(std::span<const std::uint8_t> bytes);

// A plain 16-bit PCM WAV of the loop: 44 header bytes, then the frames.
std::vector<std::uint8_t> writeLoopWav(const LoopAudio& loop);

} // namespace brovane::style_ops
