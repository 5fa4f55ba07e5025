/*
 * Decodes WAV and AIFF bytes into 16-bit mono samples with their rate, root key, tuning and loop,
 * and mixes engine-decoded audio down the same way. Both readers walk the chunk list once,
 * collecting fields and a view of the sound data, and decode only after the walk, because the
 * format chunk may follow the data. 16-bit PCM goes through mixPcm16 in integers; other encodings
 * become doubles around -1 to 1 and go through mixFrames and fullScaleToInt16. The sound views
 * point into the caller's bytes, which must stay alive until the reader returns.
 */
#include "app/sampler/import/audio_readers.h"

#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/ncw_decoder.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace brovane::sampler {

using formats::ByteView;
using formats::KorgFormatException;

namespace {

std::uint32_t le32(const std::uint8_t* p)
{
    return formats::readLe32(p);
}
std::int32_t le24Signed(const std::uint8_t* p)
{
    // The 24 bits are moved to the top of the word and shifted back down, which copies the sign
    // bit into the upper byte: FF FF FF becomes 0xFFFFFF00 and then -1.
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return static_cast<std::int32_t>(v << 8) >> 8;
}
std::int32_t be24Signed(const std::uint8_t* p)
{
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
    return static_cast<std::int32_t>(v << 8) >> 8;
}

// ITU-T G.711 expansion to 16-bit linear values.
int alawToLinear(std::uint8_t code)
{
    // A-law codes travel with their even bits inverted, and the XOR undoes that. Code 0xD5 gives
    // 0x80, segment 0, and so +8; code 0xAA gives 0xFF, segment 7, and so (240 + 264) << 6 =
    // 32256.
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    }
    else {
        t = (t + 0x108) << (segment - 1);
    }
    return (a & 0x80) != 0 ? t : -t;
}
int ulawToLinear(std::uint8_t code)
{
    // Mu-law codes are stored inverted. The bias 0x84 is added before the segment shift and taken
    // off afterwards, so 0xFF expands to 0, while 0x00 gives 252 << 7 = 32256 and then 132 - 32256
    // = -32124.
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) != 0 ? 0x84 - t : t - 0x84;
}

template <typename SampleAt> std::vector<std::int16_t> mixFrames(std::size_t frames, int channels, SampleAt sampleAt)
{
    // sampleAt takes an index into the interleaved samples, not a frame number: with two channels,
    // frame 3 reads indexes 6 and 7. The channel count must be at least 1, since the sum is
    // divided by it.
    std::vector<std::int16_t> out(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        double sum = 0.0;
        for (int k = 0; k < channels; ++k) {
            sum += sampleAt(j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(k));
        }
        out[j] = fullScaleToInt16(sum / channels);
    }
    return out;
}

// 16-bit PCM is the SF2's own sample form, so its frames go in as they are: scaling them to full scale and back
// (v / 32768 x 32767) would move every frame but zero and make no written sample equal its source. Several channels
// are their integer mean, rounded half away from zero.
template <typename ValueAt> std::vector<std::int16_t> mixPcm16(std::size_t frames, int channels, ValueAt valueAt)
{
    std::vector<std::int16_t> out(frames);
    if (channels == 1) {
        for (std::size_t j = 0; j < frames; ++j) {
            out[j] = valueAt(j);
        }
        return out;
    }
    for (std::size_t j = 0; j < frames; ++j) {
        std::int64_t sum = 0;
        for (int k = 0; k < channels; ++k) {
            sum += valueAt(j * static_cast<std::size_t>(channels) + static_cast<std::size_t>(k));
        }
        // Adding half the divisor to the magnitude rounds halves away from zero, and the sign
        // returns afterwards: channels 1 and 2 sum to 3, (6 + 2) / 4 = 2, and a sum of -3 gives
        // -2. The sum is 64-bit because doubling it for thousands of channels could overflow 32
        // bits.
        const std::int64_t magnitude = (std::abs(sum) * 2 + channels) / (2 * channels);
        out[j] = static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
    }
    return out;
}

double clampUnit(double v)
{
    // Applied to float samples one by one before the mix, so that an overshoot in one channel
    // cannot outweigh the others: 3.0 and -1.0 average to 0, not to 1.
    return std::clamp(v, -1.0, 1.0);
}

double floatAt(const std::uint8_t* p, bool bigEndian, std::size_t width)
{
    // Bytes are put in little-endian order and then copied, which yields the value on a
    // little-endian host and needs no alignment of p. The width must be 4 or 8; anything but 4 is
    // read as a double.
    std::uint8_t raw[8];
    for (std::size_t i = 0; i < width; ++i) {
        raw[i] = bigEndian ? p[width - 1 - i] : p[i];
    }
    if (width == 4) {
        float f;
        std::memcpy(&f, raw, 4);
        return f;
    }
    double d;
    std::memcpy(&d, raw, 8);
    return d;
}

int clampKey(long long key)
{
    // The wide parameter keeps an unsigned 32-bit note positive, so 0xFFFFFFFF becomes 127 and not
    // 0.
    return static_cast<int>(std::clamp<long long>(key, 0, 127));
}

} // namespace

std::int16_t fullScaleToInt16(double mean)
{
    // NaN would pass through the clamp below, and converting it to an integer is undefined, so it
    // becomes silence.
    if (std::isnan(mean)) {
        return 0;
    }
    // The scale is 32767 on both sides: 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16384.
    // The clamp is needed because engine samples arrive here without being limited first.
    return static_cast<std::int16_t>(std::clamp(std::round(mean * 32767.0), -32768.0, 32767.0));
}

std::string fourCharacters(ByteView bytes, std::size_t offset)
{
    // The empty text matches no identifier, so the format tests can ask for offset 8 of a very
    // short input without a length check of their own.
    if (bytes.size() < offset + 4) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset), 4);
}

bool isNcwData(ByteView bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0x01 && bytes[1] == 0xA8 && bytes[2] == 0x9E && bytes[3] == 0xD6;
}

bool isWavData(ByteView bytes)
{
    const std::string magic = fourCharacters(bytes, 0);
    return (magic == "RIFF" || magic == "RF64" || magic == "BW64") && fourCharacters(bytes, 8) == "WAVE";
}

bool isAiffData(ByteView bytes)
{
    const std::string form = fourCharacters(bytes, 8);
    return fourCharacters(bytes, 0) == "FORM" && (form == "AIFF" || form == "AIFC");
}

DecodedSample decodeSampleBytes(ByteView bytes)
{
    // There is no path here, so unlike readAudioSample this cannot fall back on the engine.
    if (isNcwData(bytes)) {
        return decodeNcwMono(bytes);
    }
    if (isWavData(bytes)) {
        return readWav(bytes);
    }
    if (isAiffData(bytes)) {
        return readAiff(bytes);
    }
    throw KorgFormatException(unknownSampleText);
}

DecodedSample readWav(ByteView bytes)
{
    if (!isWavData(bytes)) {
        throw KorgFormatException(notWavText);
    }
    // The chunks start after the 12 bytes of outer id, size and form type. The outer size is not
    // consulted; the walk runs to the end of the bytes.
    return readWavChunks(bytes, 12, bytes.size());
}

DecodedSample readWavChunks(ByteView bytes, std::size_t first, std::size_t end)
{
    end = std::min(end, bytes.size());
    std::uint64_t ds64Size = 0;
    std::optional<ByteView> data;
    int formatTag = 0;
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;
    int bits = 0;
    bool smplRead = false;
    bool instRead = false;
    std::uint32_t unityNote = 0;
    std::uint32_t pitchFraction = 0;
    bool smplLoop = false;
    std::uint32_t smplLoopStart = 0;
    std::uint32_t smplLoopEnd = 0;
    int instNote = 0;
    int instFine = 0;

    std::uint64_t pos = first;
    // Positions are 64-bit, so adding a 32-bit chunk size cannot wrap round and send the walk
    // backwards.
    while (pos + 8 <= end) {
        const std::uint8_t* head = bytes.data() + pos;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        std::uint64_t size = le32(head + 4);
        const std::uint64_t start = pos + 8;
        const std::uint8_t* body = bytes.data() + start;
        if (id == "data") {
            // A size of 0 or 0xFFFFFFFF is taken as unknown, and one past the end as wrong. The
            // ds64 size replaces it if it fits, otherwise all remaining bytes do: data starting at
            // 44 of 1044 bytes and claiming 5000 gets 1000. A ds64 chunk must therefore come
            // before the data.
            if (size == 0xFFFFFFFFu || size == 0 || size > end - start) {
                size = (ds64Size > 0 && ds64Size <= end - start) ? ds64Size : end - start;
            }
            data = ByteView(body, static_cast<std::size_t>(size));
        }
        else if (size > end - start) {
            // Any other chunk that overruns the end stops the walk, but what was collected so far
            // is still used.
            break;
        }
        else if (id == "ds64" && size >= 24) {
            ds64Size = std::uint64_t{le32(body + 8)} | (std::uint64_t{le32(body + 12)} << 32);
        }
        else if (id == "fmt ") {
            // A chunk too short for its fields holds no format at all rather than one read from the next chunk.
            if (size < 16) {
                formatTag = channels = rate = blockAlign = bits = 0;
            }
            else {
                formatTag = formats::readLe16(body);
                channels = formats::readLe16(body + 2);
                rate = static_cast<int>(std::min<std::uint32_t>(le32(body + 4), 0x7FFFFFFF));
                blockAlign = formats::readLe16(body + 12);
                bits = formats::readLe16(body + 14);
                // Tag 0xFFFE marks the extensible format, whose real tag is the first two bytes of
                // the subformat at offset 24; hence the 26 bytes required.
                if (formatTag == 0xFFFE && size >= 26) {
                    formatTag = formats::readLe16(body + 24);
                }
            }
        }
        else if (id == "smpl" && size >= 36) {
            smplRead = true;
            unityNote = le32(body + 12);
            pitchFraction = le32(body + 16);
            // The first loop record takes 24 bytes after the 36 of fixed fields, so 60 are needed.
            // Later loops are not read.
            smplLoop = size >= 60 && le32(body + 28) != 0;
            if (smplLoop) {
                smplLoopStart = le32(body + 44);
                smplLoopEnd = le32(body + 48);
            }
        }
        else if (id == "inst" && size >= 7) {
            instRead = true;
            instNote = body[0];
            instFine = static_cast<std::int8_t>(body[1]);
        }
        // Chunks are padded to an even length: a size of 7 advances 8 bytes past the chunk header.
        pos = start + size + (size & 1);
    }

    if (!data || channels == 0 || bits == 0 || rate == 0) {
        throw KorgFormatException(wavWithoutDataText);
    }
    DecodedSample out;
    out.samples = decodeWavFrames(*data, formatTag, channels, bits, blockAlign);
    if (out.samples.empty()) {
        // A header alone would become a sample of no length that nothing can play.
        throw KorgFormatException(wavWithoutFramesText);
    }
    out.sampleRate = rate;
    out.bitDepth = bits;
    if (smplLoop) {
        const std::uint64_t loopStart = smplLoopStart;
        // The smpl end names the last frame played, while out.loop ends one past it: 100 to 199
        // becomes {100, 200}. Adding in 64 bits keeps 0xFFFFFFFF from wrapping to 0. A loop that
        // does not fit the decoded frames is dropped and the sample kept.
        const std::uint64_t loopEnd = std::uint64_t{smplLoopEnd} + 1;
        if (loopEnd <= out.samples.size() && loopStart < loopEnd) {
            out.loop = std::pair{static_cast<int>(loopStart), static_cast<int>(loopEnd)};
        }
    }
    // smpl takes precedence over inst wherever the two stand in the file.
    if (smplRead) {
        out.rootKey = clampKey(unityNote);
        // The fraction is how far the recording lies above its unity note, in 2^32nds of a
        // semitone, so the correction is negative: 0x80000000 gives -50 cents.
        out.tuneCents = -static_cast<int>(std::lround(pitchFraction / 4294967296.0 * 100.0));
    }
    else if (instRead) {
        out.rootKey = clampKey(instNote);
        out.tuneCents = instFine;
    }
    return out;
}

std::vector<std::int16_t> decodeWavFrames(ByteView data, int formatTag, int channels, int bitsPerSample, int blockAlign)
{
    if (formatTag != 1 && formatTag != 3 && formatTag != 6 && formatTag != 7) {
        throw KorgFormatException(
            shell::translate("Ky WAV është i ngjeshur (format {f})", {{"f", std::to_string(formatTag)}}));
    }
    if (channels <= 0) {
        throw KorgFormatException(wavWithoutDataText);
    }
    // The block size decides the bytes per sample when it divides evenly among the channels, so
    // 24-bit samples in 4-byte slots are stepped over correctly: 8 / 2 = 4, not 3. Otherwise the
    // bits are rounded up to bytes, 12 bits to 2.
    const std::size_t width = (blockAlign >= channels && blockAlign % channels == 0)
                                  ? static_cast<std::size_t>(blockAlign / channels)
                                  : static_cast<std::size_t>((bitsPerSample + 7) / 8);
    const bool pcmOk = formatTag == 1 && width >= 1 && width <= 4;
    const bool floatOk = formatTag == 3 && (width == 4 || width == 8);
    if (!pcmOk && !floatOk && formatTag != 6 && formatTag != 7) {
        throw KorgFormatException(
            shell::translate("WAV me {b} bit nuk mbështetet", {{"b", std::to_string(bitsPerSample)}}));
    }
    // A-law and mu-law skip the width checks above, so a width of 0 can get this far and must not
    // become a divisor.
    const std::size_t stride = width == 0 ? 1 : width;
    // The division drops an incomplete frame at the end of the data.
    const std::size_t frames = data.size() / (static_cast<std::size_t>(channels) * stride);
    const std::uint8_t* base = data.data();
    if (formatTag == 1 && width == 2) {
        return mixPcm16(frames, channels, [&](std::size_t index) {
            return static_cast<std::int16_t>(formats::readLe16(base + index * stride));
        });
    }
    return mixFrames(frames, channels, [&](std::size_t index) -> double {
        const std::uint8_t* p = base + index * stride;
        switch (formatTag) {
        case 3:
            return clampUnit(floatAt(p, false, width));
        case 6:
            return alawToLinear(p[0]) / 32768.0;
        case 7:
            return ulawToLinear(p[0]) / 32768.0;
        default:
            break;
        }
        switch (width) {
        case 1:
            // 8-bit WAV samples are unsigned with silence at 128, so 0 maps to -1.0; AIFF's are
            // signed.
            return (p[0] - 128) / 128.0;
        case 2:
            return static_cast<std::int16_t>(formats::readLe16(p)) / 32768.0;
        case 3:
            return le24Signed(p) / 8388608.0;
        default:
            return static_cast<std::int32_t>(le32(p)) / 2147483648.0;
        }
    });
}

DecodedSample readAiff(ByteView bytes)
{
    if (!isAiffData(bytes)) {
        throw KorgFormatException(aiffWithoutDataText);
    }
    const bool aifc = fourCharacters(bytes, 8) == "AIFC";
    const std::uint64_t fileEnd = bytes.size();
    std::string compression = "NONE";
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
    std::optional<ByteView> sound;
    bool instRead = false;
    int baseNote = 0;
    int detune = 0;
    int playMode = 0;
    int beginId = 0;
    int endId = 0;
    std::map<int, std::uint32_t> markers;

    std::uint64_t pos = 12;
    while (pos + 8 <= fileEnd) {
        const std::uint8_t* head = bytes.data() + pos;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const std::uint64_t size = formats::readBe32(head + 4);
        const std::uint64_t start = pos + 8;
        const std::uint64_t chunkEnd = start + size;
        // A chunk cut short by the end of the file is still read as far as its bytes go. Only
        // reads use this limit; the step to the next chunk uses the declared end.
        const std::uint64_t readEnd = std::min(chunkEnd, fileEnd);
        const std::uint64_t available = readEnd - start;
        const std::uint8_t* body = bytes.data() + start;
        if (id == "COMM" && available >= 18) {
            channels = formats::readBe16(body);
            bits = formats::readBe16(body + 6);
            const int exponent = formats::readBe16(body + 8) & 0x7FFF;
            const std::uint64_t mantissa =
                (std::uint64_t{formats::readBe32(body + 10)} << 32) | formats::readBe32(body + 14);
            // The rate is an 80-bit extended float: exponent bias 16383, and 63 fraction bits in
            // the mantissa. For exponent 0x400E and a mantissa starting AC44 with zeros after it,
            // the value is 0xAC44 = 44100. The sign bit was masked off above.
            rate = std::round(std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63));
            if (aifc && available >= 22) {
                compression = std::string(reinterpret_cast<const char*>(body + 18), 4);
            }
        }
        else if (id == "SSND" && available >= 8) {
            // Sound begins after the 8 bytes of offset and block size, plus the offset itself. An
            // offset beyond the available bytes yields an empty view, not a read outside the
            // chunk.
            const std::uint64_t soundStart = std::min(start + 8 + formats::readBe32(body), chunkEnd);
            sound = soundStart < readEnd ? ByteView(bytes.data() + soundStart, readEnd - soundStart) : ByteView();
        }
        else if (id == "INST" && size >= 20 && start + 20 <= fileEnd) {
            instRead = true;
            baseNote = static_cast<std::int8_t>(body[0]);
            detune = static_cast<std::int8_t>(body[1]);
            playMode = static_cast<std::int16_t>(formats::readBe16(body + 8));
            beginId = static_cast<std::int16_t>(formats::readBe16(body + 10));
            endId = static_cast<std::int16_t>(formats::readBe16(body + 12));
        }
        else if (id == "MARK" && available >= 2) {
            const int count = formats::readBe16(body);
            std::uint64_t p = start + 2;
            for (int i = 0; i < count && p + 7 <= readEnd; ++i) {
                const std::uint8_t* m = bytes.data() + p;
                // A repeated marker id keeps its last position. Ids are signed here as in INST, so
                // that the lookups match.
                markers[static_cast<std::int16_t>(formats::readBe16(m))] = formats::readBe32(m + 2);
                // The name is a length byte plus text, padded to an even total: "ab" takes 3
                // bytes, padded to 4, so the next marker lies 10 bytes on.
                const std::uint64_t nameBytes = 1 + std::uint64_t{m[6]};
                p += 6 + nameBytes + (nameBytes & 1);
            }
        }
        pos = chunkEnd + (size & 1);
    }

    // A rate beyond any audio (an infinite, undefined or absurd exponent) means the header is damaged.
    if (!sound || channels == 0 || bits == 0 || !(rate >= 1.0 && rate <= 1000000.0)) {
        throw KorgFormatException(aiffWithoutDataText);
    }
    bool bigEndian = true;
    bool isFloat = false;
    // Bits are rounded up to whole bytes, so 20-bit samples take 3. AIFF left-justifies them,
    // which is why the full 24-bit scale fits them too.
    std::size_t width = static_cast<std::size_t>((bits + 7) / 8);
    const std::string lower = shell::lowerAscii(compression);
    // sowt is PCM with its bytes in little-endian order; the other accepted types are read
    // big-endian.
    if (compression == "sowt") {
        bigEndian = false;
    }
    else if (lower == "fl32" || lower == "fl64") {
        isFloat = true;
        // For float data the compression type sets the width, whatever COMM gives as bits.
        width = lower == "fl32" ? 4 : 8;
    }
    else if (compression != "NONE" && compression != "twos") {
        throw KorgFormatException(
            shell::translate("AIFF i ngjeshur ({c}) nuk mbështetet", {{"c", platform::escapedName(compression)}}));
    }
    const std::size_t frames = sound->size() / (width * static_cast<std::size_t>(channels));
    const std::uint8_t* base = sound->data();
    DecodedSample out;
    if (!isFloat && width == 2) {
        out.samples = mixPcm16(frames, channels, [&](std::size_t index) {
            const std::uint8_t* p = base + index * width;
            return static_cast<std::int16_t>(bigEndian ? formats::readBe16(p) : formats::readLe16(p));
        });
    }
    else {
        out.samples = mixFrames(frames, channels, [&](std::size_t index) -> double {
            const std::uint8_t* p = base + index * width;
            if (isFloat) {
                return clampUnit(floatAt(p, true, width));
            }
            switch (width) {
            case 1:
                return static_cast<std::int8_t>(p[0]) / 128.0;
            case 2:
                return static_cast<std::int16_t>(bigEndian ? formats::readBe16(p) : formats::readLe16(p)) / 32768.0;
            case 3:
                return (bigEndian ? be24Signed(p) : le24Signed(p)) / 8388608.0;
            default:
                return static_cast<std::int32_t>(bigEndian ? formats::readBe32(p) : le32(p)) / 2147483648.0;
            }
        });
    }
    // The range check on the rate above keeps this conversion within int.
    out.sampleRate = static_cast<int>(rate);
    out.bitDepth = isFloat ? static_cast<int>(width * 8) : bits;
    if (instRead) {
        out.rootKey = clampKey(baseNote);
        out.tuneCents = detune;
        const auto begin = markers.find(beginId);
        const auto finish = markers.find(endId);
        // AIFF markers lie between frames, so the end marker is already exclusive and gets no +1,
        // unlike the smpl end: markers at 100 and 200 give {100, 200}. A missing marker, reversed
        // order or an end past the frames leaves the sample without a loop.
        if (playMode != 0 && begin != markers.end() && finish != markers.end() && begin->second < finish->second &&
            finish->second <= out.samples.size()) {
            out.loop = std::pair{static_cast<int>(begin->second), static_cast<int>(finish->second)};
        }
    }
    return out;
}

DecodedSample monoOfDecodedAudio(const DecodedAudio& audio)
{
    // A channel count below 1 is treated as mono, which also keeps the division below valid.
    const int channels = std::max(audio.channels, 1);
    const std::size_t frames = audio.samples.size() / static_cast<std::size_t>(channels);
    DecodedSample out;
    out.samples = mixFrames(frames, channels, [&](std::size_t index) -> double { return audio.samples[index]; });
    out.sampleRate = audio.sampleRate;
    return out;
}

std::optional<DecodedSample> decodedAudioToMono(const std::filesystem::path& path)
{
    const std::optional<DecodedAudio> audio = decodeAudioFile(path);
    // No decoder is passed on as an empty result, leaving the caller to word the refusal; decoding
    // errors go through as exceptions.
    if (!audio) {
        return std::nullopt;
    }
    return monoOfDecodedAudio(*audio);
}

} // namespace brovane::sampler
