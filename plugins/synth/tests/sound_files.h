#pragma once
// Small SF2 and WAV files built byte by byte, a scratch folder to put them in, and a measure of what plays them.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::plugins::synth::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void putText(Bytes& out, std::string_view text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

inline Bytes chunk(std::string_view id, const Bytes& data)
{
    Bytes out;
    putText(out, id, 4);
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 == 1)
        out.push_back(0);
    return out;
}

inline Bytes listChunk(std::string_view type, const std::vector<Bytes>& chunks)
{
    Bytes data;
    putText(data, type, 4);
    for (const Bytes& c : chunks)
        data.insert(data.end(), c.begin(), c.end());
    return chunk("LIST", data);
}

inline Bytes riff(std::string_view form, const std::vector<Bytes>& chunks)
{
    Bytes data;
    putText(data, form, 4);
    for (const Bytes& c : chunks)
        data.insert(data.end(), c.begin(), c.end());
    return chunk("RIFF", data);
}

struct Generator {
    std::uint16_t op;
    std::uint16_t amount;
};

inline std::uint16_t range(int lo, int hi)
{
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

// One zone: its generators (the instrument or sample generator last, as files have them).
using Zone = std::vector<Generator>;

struct SampleHeader {
    std::string name = "s";
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 44100;
    std::uint8_t pitch = 60;
    std::int8_t correction = 0;
};

struct Preset {
    std::string name;
    std::uint16_t program = 0, bank = 0;
    std::vector<Zone> zones;
};

struct Instrument {
    std::string name = "i";
    std::vector<Zone> zones;
};

// A SoundFont 2 file of the given samples, headers, instruments and presets, with the terminal records.
struct SoundFontSpec {
    std::vector<std::int16_t> samples;
    std::vector<SampleHeader> headers;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;
    Bytes info = listChunk("INFO", {chunk("ifil", Bytes{2, 0, 1, 0})});
};

inline void putZones(const std::vector<Zone>& zones, Bytes& bags, Bytes& gens, std::size_t& bagCount,
                     std::size_t& genCount)
{
    for (const Zone& zone : zones) {
        put16(bags, static_cast<std::uint32_t>(genCount));
        put16(bags, 0);
        ++bagCount;
        for (const Generator& g : zone) {
            put16(gens, g.op);
            put16(gens, g.amount);
            ++genCount;
        }
    }
}

inline Bytes soundFontBytes(const SoundFontSpec& spec)
{
    Bytes smpl;
    for (std::int16_t s : spec.samples)
        put16(smpl, static_cast<std::uint16_t>(s));
    Bytes phdr, pbag, pgen, inst, ibag, igen, shdr;
    std::size_t bagCount = 0, genCount = 0;
    for (const Preset& p : spec.presets) {
        putText(phdr, p.name, 20);
        put16(phdr, p.program);
        put16(phdr, p.bank);
        put16(phdr, static_cast<std::uint32_t>(bagCount));
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
        putZones(p.zones, pbag, pgen, bagCount, genCount);
    }
    putText(phdr, "EOP", 20);
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, static_cast<std::uint32_t>(bagCount));
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    put16(pbag, static_cast<std::uint32_t>(genCount));
    put16(pbag, 0);
    put32(pgen, 0);

    bagCount = 0;
    genCount = 0;
    for (const Instrument& i : spec.instruments) {
        putText(inst, i.name, 20);
        put16(inst, static_cast<std::uint32_t>(bagCount));
        putZones(i.zones, ibag, igen, bagCount, genCount);
    }
    putText(inst, "EOI", 20);
    put16(inst, static_cast<std::uint32_t>(bagCount));
    put16(ibag, static_cast<std::uint32_t>(genCount));
    put16(ibag, 0);
    put32(igen, 0);

    for (const SampleHeader& h : spec.headers) {
        putText(shdr, h.name, 20);
        put32(shdr, h.start);
        put32(shdr, h.end);
        put32(shdr, h.loopStart);
        put32(shdr, h.loopEnd);
        put32(shdr, h.rate);
        shdr.push_back(h.pitch);
        shdr.push_back(static_cast<std::uint8_t>(h.correction));
        put16(shdr, 0);
        put16(shdr, 1);
    }
    putText(shdr, "EOS", 46);

    return riff("sfbk", {spec.info, listChunk("sdta", {chunk("smpl", smpl)}),
                         listChunk("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", Bytes(10, 0)),
                                            chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                                            chunk("imod", Bytes(10, 0)), chunk("igen", igen), chunk("shdr", shdr)})});
}

// One preset of one instrument of one zone over the whole sample data, generators given per level.
inline SoundFontSpec simpleSoundFont(const std::string& name, std::uint16_t bank, std::uint16_t program,
                                     int frames = 100)
{
    SoundFontSpec spec;
    for (int i = 0; i < frames; ++i)
        spec.samples.push_back(static_cast<std::int16_t>(i * 100));
    SampleHeader h;
    h.end = static_cast<std::uint32_t>(frames);
    h.loopStart = 10;
    h.loopEnd = static_cast<std::uint32_t>(frames - 10);
    spec.headers.push_back(h);
    spec.instruments.push_back(Instrument{"i", {{{53, 0}}}});
    spec.presets.push_back(Preset{name, program, bank, {{{41, 0}}}});
    return spec;
}

// A bank of one 48 kHz sample, root key 60, one instrument of the given zones (each gets the sample) played by one
// preset zone (bank 0, program 0) with its own generators.
struct OneSampleBank {
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(48000, 10000);
    std::uint32_t loopStart = 100, loopEnd = 900;
    std::vector<Zone> instrumentZones;
    Zone presetZone;
};

// White noise from a fixed seed, at about a third of full scale.
inline std::vector<std::int16_t> noiseSamples(std::size_t count)
{
    std::vector<std::int16_t> out(count);
    std::uint32_t state = 12345;
    for (std::int16_t& s : out) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768) / 3;
    }
    return out;
}

// A sine of 480 Hz at 48 kHz (100 frames a period), at about a third of full scale: a loop over whole periods of
// it plays a steady tone whose zero crossings give the pitch.
inline std::vector<std::int16_t> sineSamples(std::size_t count)
{
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * 3.14159265358979323846 * i / 100.0)));
    return out;
}

// High frequencies' share: the mean square of the first difference over that of the signal (2 for white noise,
// falling as a low-pass closes).
inline double brightness(const std::vector<float>& v, std::size_t from)
{
    double difference = 0, level = 0;
    for (std::size_t i = from + 1; i < v.size(); ++i) {
        difference += static_cast<double>(v[i] - v[i - 1]) * (v[i] - v[i - 1]);
        level += static_cast<double>(v[i]) * v[i];
    }
    return level > 0 ? difference / level : 0;
}

inline SoundFontSpec oneSampleSoundFont(const OneSampleBank& bank)
{
    SoundFontSpec spec;
    spec.samples = bank.samples;
    SampleHeader header;
    header.end = static_cast<std::uint32_t>(bank.samples.size());
    header.loopStart = bank.loopStart;
    header.loopEnd = bank.loopEnd;
    header.rate = 48000;
    spec.headers = {header};
    Instrument instrument;
    for (Zone zone : bank.instrumentZones) {
        zone.push_back({53, 0});
        instrument.zones.push_back(zone);
    }
    spec.instruments = {instrument};
    Zone presetZone = bank.presetZone;
    presetZone.push_back({41, 0});
    spec.presets = {Preset{"P", 0, 0, {presetZone}}};
    return spec;
}

// A WAV file: format tag, channel count, rate, bits and the raw data bytes, plus any further chunks.
inline Bytes waveBytes(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                       const Bytes& data, const std::vector<Bytes>& more = {}, bool extensible = false)
{
    Bytes fmt;
    put16(fmt, extensible ? 0xFFFE : tag);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, rate * channels * bits / 8);
    put16(fmt, static_cast<std::uint32_t>(channels * bits / 8));
    put16(fmt, bits);
    if (extensible) {
        put16(fmt, 22);
        put16(fmt, bits);
        put32(fmt, 0);
        put16(fmt, tag);
        const Bytes guidTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), guidTail.begin(), guidTail.end());
    }
    std::vector<Bytes> chunks{chunk("fmt ", fmt)};
    chunks.insert(chunks.end(), more.begin(), more.end());
    chunks.push_back(chunk("data", data));
    return riff("WAVE", chunks);
}

inline Bytes pcm16(const std::vector<std::int16_t>& samples)
{
    Bytes out;
    for (std::int16_t s : samples)
        put16(out, static_cast<std::uint16_t>(s));
    return out;
}

// A "smpl" chunk with the unity note and, when loopEnd is not negative, one loop.
inline Bytes samplerChunk(std::uint32_t unity, std::int64_t loopStart = -1, std::int64_t loopEnd = -1)
{
    Bytes data;
    for (int i = 0; i < 3; ++i)
        put32(data, 0);
    put32(data, unity);
    for (int i = 0; i < 3; ++i)
        put32(data, 0);
    put32(data, loopEnd >= 0 ? 1 : 0);
    put32(data, 0);
    if (loopEnd >= 0) {
        put32(data, 0);
        put32(data, 0);
        put32(data, static_cast<std::uint32_t>(loopStart));
        put32(data, static_cast<std::uint32_t>(loopEnd));
        put32(data, 0);
        put32(data, 0);
    }
    return chunk("smpl", data);
}

inline void writeBytes(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ScratchFolder {
  public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-synth-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace brovane::plugins::synth::testing
