/*
 * Turns interleaved stereo floats into a complete WAV file in memory and, on request, puts it on
 * disk. writeWav checks its arguments first, then sizes one buffer for header and data and fills
 * it sample by sample. saveWav hands those bytes to the safe writer, so a rejected argument throws
 * before the target is touched.
 */
#include "app/stems/wav_writer.h"

#include "app/formats/wav_header.h"
#include "app/shell/safe_write.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace brovane::stems_app {
namespace {

// Lowest byte first. For a 24-bit sample only three bytes are kept: -8388607 is 0xFF800001 and is
// written as 01 00 80.
void putLittle(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::vector<std::uint8_t> writeWav(std::span<const float> samples, int sampleRate, int bits)
{
    if (bits != 16 && bits != 24 && bits != 32)
        throw std::invalid_argument("WAV bits must be 16, 24 or 32");
    if (sampleRate < 1)
        throw std::invalid_argument("WAV sample rate must be positive");
    const std::uint64_t frames = samples.size() / 2;
    const std::uint32_t width = static_cast<std::uint32_t>(bits / 8);
    const std::uint64_t dataBytes = frames * 2 * width;
    if (dataBytes > formats::kWavDataLimit)
        throw std::invalid_argument("WAV data above 4 GB");
    std::vector<std::uint8_t> out =
        formats::wavHeader({static_cast<std::uint32_t>(sampleRate), 2, static_cast<std::uint16_t>(bits),
                            bits == 32 ? formats::WavSampleKind::ieeeFloat : formats::WavSampleKind::integer},
                           dataBytes);
    out.resize(static_cast<std::size_t>(formats::kWavHeaderBytes + dataBytes));

    std::uint8_t* at = out.data() + formats::kWavHeaderBytes;
    const double scale = bits == 24 ? 8388607.0 : 32767.0;
    // The write position advances in the loop header, so the branches that continue still move on
    // by one sample.
    for (std::uint64_t i = 0; i < frames * 2; ++i, at += width) {
        const float x = samples[static_cast<std::size_t>(i)];
        if (std::isnan(x))
            continue; // the buffer is zero already
        if (bits == 32) {
            putLittle(at, std::bit_cast<std::uint32_t>(x), 4);
            continue;
        }
        // Clamping comes before scaling, which keeps the result in the integer range. At 16 bits,
        // -0.5 gives -16383.5 and is stored as -16384.
        const double c = std::clamp(static_cast<double>(x), -1.0, 1.0);
        const auto value = static_cast<std::int32_t>(std::round(c * scale)); // halves away from zero
        putLittle(at, static_cast<std::uint32_t>(value), static_cast<int>(width));
    }
    return out;
}

void saveWav(const std::filesystem::path& target, std::span<const float> samples, int sampleRate, int bits)
{
    const std::vector<std::uint8_t> bytes = writeWav(samples, sampleRate, bits);
    shell::writeFileSafely(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace brovane::stems_app
