/*
 * Turns WAV bytes into 16-bit channels and back again. Reading first walks the RIFF chunks to find
 * the format and the data, then picks a decoder by tag and depth, and sends each kept sample
 * through a double scaled to ±1.0 into toSample. Rates outside the four accepted ones go through
 * resampledTo44100 before the loop is returned. Input that is refused leaves as a LoopFormatError
 * whose text is already worded for the user. Writing takes its length from channel 0 and
 * interleaves the channels frame by frame.
 */
#include "app/style_ops/time_slice/loop_audio.h"

#include "app/formats/wav_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace brovane::style_ops {

namespace {

constexpr const char* kNotWav = "Skedari nuk është WAV";
// Also thrown when the format chunk is absent or holds a zero channel count, depth or rate.
constexpr const char* kNoData = "WAV pa të dhëna";

// Little-endian and unchecked: the caller must know that both bytes lie inside the span.
std::uint16_t u16At(std::span<const std::uint8_t> b, std::uint64_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened before its shift, since a byte of 0x80 or more moved up 24 places would not
// fit a signed int.
std::uint32_t u32At(std::span<const std::uint8_t> b, std::uint64_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool idIs(std::span<const std::uint8_t> b, std::uint64_t at, const char* id)
{
    return std::memcmp(b.data() + at, id, 4) == 0;
}

// x × 32768, halves away from zero, clamped; a NaN float sample becomes silence rather than undefined behaviour.
std::int16_t toSample(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    // Clamping comes before rounding so the result fits 16 bits: 1.0 scales to 32768 and is held
    // at 32767, while -1.0 gives exactly -32768.
    const double scaled = std::clamp(x * 32768.0, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::lround(scaled));
}

struct Format {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
};

Format readFormat(std::span<const std::uint8_t> bytes, std::uint64_t body, std::uint32_t size)
{
    // The fields sit at fixed offsets whatever size the chunk declares, so each is checked against the file.
    if (body + 16 > bytes.size()) {
        throw LoopFormatError("WAV i dëmtuar: formati del jashtë skedarit");
    }
    Format f;
    f.tag = u16At(bytes, body);
    f.channels = u16At(bytes, body + 2);
    f.sampleRate = u32At(bytes, body + 4);
    f.bits = u16At(bytes, body + 14);
    // In the EXTENSIBLE form the real tag is the first two bytes of the sub-format at offset 24. A
    // size of at least 26 puts them inside the chunk, and the caller has already checked that the
    // chunk fits the file.
    if (f.tag == 0xFFFE && size >= 26) {
        f.tag = u16At(bytes, body + 24);
    }
    return f;
}

void append16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

} // namespace

std::vector<std::int16_t> LoopAudio::monoSamples() const
{
    if (channels.size() != 2) {
        return channels.empty() ? std::vector<std::int16_t>{} : channels[0];
    }
    const auto& left = channels[0];
    const auto& right = channels[1];
    std::vector<std::int16_t> mono(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        // A right channel shorter than the left counts as silence past its end.
        const int r = i < right.size() ? right[i] : 0;
        // The sum is made in int, so two samples of -32768 give -65536 and halve back to -32768
        // without overflow.
        mono[i] = static_cast<std::int16_t>((left[i] + r) / 2);
    }
    return mono;
}

LoopAudio LoopAudio::resampledTo44100() const
{
    const double frames = static_cast<double>(frameCount());
    const double rate = static_cast<double>(sampleRate);
    const double newLength = std::floor(frames * 44100.0 / rate);
    // Written as a negated test so that NaN is refused too: no frames at rate 0 gives 0 / 0, which
    // would pass a plain "greater than" check and then be cast to a size.
    if (!(newLength <= static_cast<double>(kLoopMaxResampledFrames))) {
        throw LoopFormatError("WAV-i del më i gjatë se dhjetë minuta në 44100 Hz");
    }
    const auto n = static_cast<std::size_t>(newLength);
    // Source frames per output frame: 0.5 from 22050 Hz, 2.0 from 88200 Hz.
    const double step = rate / 44100.0;
    LoopAudio out;
    out.sampleRate = 44100;
    out.channels.reserve(channels.size());
    for (const auto& c : channels) {
        std::vector<std::int16_t> resampled(n);
        // An empty channel stays as n zeros, so the channels of the result are equally long.
        if (!c.empty()) {
            const auto last = static_cast<std::int64_t>(c.size()) - 1;
            for (std::size_t i = 0; i < n; ++i) {
                const double x = static_cast<double>(i) * step;
                const double floorX = std::floor(x);
                const auto i0 = static_cast<std::int64_t>(floorX);
                const double s0 = c[static_cast<std::size_t>(std::clamp<std::int64_t>(i0, 0, last))];
                // The right neighbour is held at the last sample. Four frames at 22050 Hz become
                // eight; output 7 reads position 3.5, whose neighbour 4 is clamped to 3.
                const double s1 = c[static_cast<std::size_t>(std::clamp<std::int64_t>(i0 + 1, 0, last))];
                // The value lies between two 16-bit samples, so it needs no clamp.
                resampled[i] = static_cast<std::int16_t>(std::lround(s0 + (s1 - s0) * (x - floorX)));
            }
        }
        out.channels.push_back(std::move(resampled));
    }
    return out;
}

LoopAudio readTimeSliceWav(std::span<const std::uint8_t> bytes)
{
    const std::uint64_t length = bytes.size();
    if (length < 12 || !idIs(bytes, 0, "RIFF") || !idIs(bytes, 8, "WAVE")) {
        throw LoopFormatError(kNotWav);
    }
    std::optional<Format> format;
    std::optional<std::span<const std::uint8_t>> data;
    std::uint64_t p = 12;
    // Offsets are 64-bit, so adding a 32-bit chunk size to them cannot wrap round.
    while (p + 8 <= length) {
        const std::uint32_t size = u32At(bytes, p + 4);
        const std::uint64_t body = p + 8;
        if (body + size > length) {
            // A data chunk that claims more than the file holds is taken up to the end of the
            // file; with another chunk the walk just stops, keeping what was found so far.
            if (idIs(bytes, p, "data")) {
                data = bytes.subspan(body);
            }
            break;
        }
        if (idIs(bytes, p, "fmt ")) {
            format = readFormat(bytes, body, size);
        }
        else if (idIs(bytes, p, "data")) {
            data = bytes.subspan(body, size);
        }
        // Chunks are padded to an even length and the pad byte is not in the size: a body of 5
        // bytes is followed by the next chunk 6 bytes on.
        p = body + size + (size % 2);
    }
    // Judged after the walk, so the format may come after the data. The zero checks also protect
    // the divisions by frame size and by rate further down.
    if (!data || !format || format->channels == 0 || format->bits == 0 || format->sampleRate == 0) {
        throw LoopFormatError(kNoData);
    }
    const Format f = *format;
    if (f.tag != 1 && f.tag != 3) {
        throw LoopFormatError("Ky WAV është i ngjeshur (format " + std::to_string(f.tag) + ")");
    }
    const std::string depthRefused = "WAV me " + std::to_string(f.bits) + " bit nuk mbështetet";
    const std::uint64_t bytesPerSample = f.bits / 8;
    // Depths of 1 to 7 bits give 0 bytes per sample, which would make the frame size zero.
    if (bytesPerSample == 0) {
        throw LoopFormatError(depthRefused);
    }
    const std::uint64_t bytesPerFrame = bytesPerSample * f.channels;
    // Bytes of an incomplete last frame are dropped by the division.
    const std::uint64_t frames = data->size() / bytesPerFrame;
    const std::size_t kept = f.channels == 1 ? 1 : 2;

    using Decode = double (*)(const std::uint8_t*);
    Decode decode = nullptr;
    if (f.tag == 1 && f.bits == 8) {
        // 8-bit WAV is unsigned with its middle at 128: 0 becomes -1.0 and 255 becomes 127 / 128.
        decode = [](const std::uint8_t* s) { return (static_cast<int>(s[0]) - 128) / 128.0; };
    }
    else if (f.tag == 1 && f.bits == 16) {
        decode = [](const std::uint8_t* s) {
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(s[0] | (s[1] << 8))) / 32768.0;
        };
    }
    else if (f.tag == 1 && f.bits == 24) {
        decode = [](const std::uint8_t* s) {
            std::int32_t v = s[0] | (s[1] << 8) | (s[2] << 16);
            // Bit 23 is the sign, so 0xFFFFFF becomes 16777215 - 16777216 = -1.
            if (v & 0x800000) {
                v -= 0x1000000;
            }
            return v / 8388608.0;
        };
    }
    else if (f.tag == 1 && f.bits == 32) {
        decode = [](const std::uint8_t* s) {
            const std::uint32_t u = s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
            return static_cast<std::int32_t>(u) / 2147483648.0;
        };
    }
    else if (f.tag == 3 && f.bits == 32) {
        decode = [](const std::uint8_t* s) {
            const std::uint32_t u = s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
            float v = 0;
            std::memcpy(&v, &u, sizeof v);
            return static_cast<double>(v);
        };
    }
    // The depth is judged at the first sample: a file with no whole frame is an empty loop whatever its depth.
    if (decode == nullptr && frames > 0) {
        throw LoopFormatError(depthRefused);
    }

    LoopAudio loop;
    loop.sampleRate = static_cast<int>(std::min<std::uint32_t>(f.sampleRate, 0x7FFFFFFF));
    loop.channels.assign(kept, std::vector<std::int16_t>(frames));
    for (std::uint64_t j = 0; j < frames; ++j) {
        for (std::size_t k = 0; k < kept; ++k) {
            // The stride is the file's channel count, not the kept one, so extra channels are
            // skipped. In 16-bit stereo, frame 3 of the right channel starts at byte 2 × (1 + 2 ×
            // 3) = 14.
            loop.channels[k][j] = toSample(decode(data->data() + bytesPerSample * (k + f.channels * j)));
        }
    }
    switch (f.sampleRate) {
    case 22050:
    case 32000:
    case 44100:
    case 48000:
        return loop;
    default:
        return loop.resampledTo44100();
    }
}

std::vector<std::uint8_t> writeLoopWav(const LoopAudio& loop)
{
    const auto c = static_cast<std::uint32_t>(loop.channels.size());
    const auto frames = loop.frameCount();
    const auto n = static_cast<std::uint32_t>(frames * c * 2);
    const auto rate = static_cast<std::uint32_t>(loop.sampleRate);
    std::vector<std::uint8_t> out = formats::wavHeader({rate, static_cast<std::uint16_t>(c), 16}, n);
    out.reserve(formats::kWavHeaderBytes + static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < frames; ++j) {
        for (const auto& channel : loop.channels) {
            // A channel shorter than channel 0 is filled with zeros. The cast keeps the two's
            // complement bits, so -2 is written as FE FF.
            append16(out, static_cast<std::uint16_t>(j < channel.size() ? channel[j] : 0));
        }
    }
    return out;
}

} // namespace brovane::style_ops
