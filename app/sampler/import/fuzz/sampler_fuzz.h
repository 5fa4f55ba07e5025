// Fuzz cases of the sampler's audio readers, shared by the libFuzzer entries and the test that replays the seeds.
// Each case is true when the bytes either decode to a sample that keeps its own promises (a loop inside the frames,
// a root key on the keyboard, one array of the stated length per NCW channel) or are refused with the reader's
// own error.
#pragma once

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/import/decent_sampler_reader.h"
#include "app/sampler/import/dls_reader.h"
#include "app/sampler/import/kontakt/fastlz.h"
#include "app/sampler/import/kontakt/kontakt_instrument.h"
#include "app/sampler/import/ncw_decoder.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/sampler/import/xml_parser.h"
#include "app/sampler/import/zip_reader.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// Every element a parse keeps has a name without blanks, "/" or ">", and the tree stays within the nesting limit.
inline bool xmlTreeHolds(const XmlElement& element, std::size_t depth)
{
    if (depth > xmlMaximumDepth || element.name.empty() ||
        element.name.find_first_of(" \t\n\v\f\r/>") != std::string::npos) {
        return false;
    }
    return std::all_of(element.children.begin(), element.children.end(),
                       [&](const XmlElement& child) { return xmlTreeHolds(child, depth + 1); });
}

inline bool xmlFuzzCase(const std::uint8_t* data, std::size_t size)
{
    try {
        return xmlTreeHolds(parseXml(std::string_view(reinterpret_cast<const char*>(data), size)), 1);
    }
    catch (const formats::KorgFormatException&) {
        return true;
    }
}

// An instrument's loops lie inside their entries' frames and its zones sit on the keyboard over entries of its
// pool.
inline bool poolAndZonesHold(const ImportedInstrument& instrument)
{
    const SamplePool& pool = instrument.pool;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const auto& loop = pool.loops[i];
        if (loop && (loop->first < 0 || loop->first >= loop->second || loop->second > pool.lengths[i])) {
            return false;
        }
    }
    const auto inKeys = [](int v) { return v >= 0 && v <= 127; };
    for (const SoundFontPresetSpec& preset : instrument.presets) {
        for (const SoundFontZoneSpec& zone : preset.zones) {
            if (!inKeys(zone.keyLow) || !inKeys(zone.keyHigh) || !inKeys(zone.velocityLow) ||
                !inKeys(zone.velocityHigh) || !inKeys(zone.rootKey) || zone.sampleIndex < 0 ||
                static_cast<std::size_t>(zone.sampleIndex) >= pool.size()) {
                return false;
            }
        }
    }
    return true;
}

// A bank that reads gives zones on the keyboard over samples of the pool, loops inside their samples, and never
// more frames in all than the file has bytes: no wave is decoded twice.
inline bool dlsFuzzCase(const std::uint8_t* data, std::size_t size)
{
    try {
        const ImportedInstrument bank = readDls(formats::ByteView(data, size), "fuzz");
        std::size_t frames = 0;
        for (const auto& held : bank.pool.frames) {
            frames += held.size();
        }
        return poolAndZonesHold(bank) && !bank.presets.empty() && frames <= size;
    }
    catch (const formats::KorgFormatException&) {
        return true;
    }
}

// The bytes as an archive in a folder of their own, extracted beside it: whatever they hold, the folder then holds
// the archive and the extraction folder only, below it nothing but plain files and folders, and no more bytes than
// the limit.
inline bool zipFuzzCase(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    constexpr std::uint64_t limit = 16u << 20;
    const platform::OwnTemporaryFolder folder("brovane-zipfuzz-", platform::temporaryFolder());
    const fs::path archive = folder.path() / "a.zip";
    const fs::path out = folder.path() / "out";
    fs::create_directory(out);
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        extractZipArchive(archive, out, ZipLimits{limit});
    }
    catch (const formats::KorgFormatException&) {
    }
    catch (const fs::filesystem_error&) {
    }
    std::size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        ++entries;
        if (entry.path() != archive && entry.path() != out) {
            return false;
        }
    }
    std::uint64_t written = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory())) {
            return false;
        }
        written += entry.is_regular_file() ? entry.file_size() : 0;
    }
    return entries == 2 && written <= limit;
}

// A Kontakt instrument of any generation: read, with every embedded sample read too, or refused with the format
// error; the file is never read outside its length (the reader refuses that as damage before it happens).
inline bool kontaktFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const auto file = std::make_shared<KontaktFile>(
        std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size)),
        static_cast<std::int64_t>(size));
    try {
        const KontaktInstrument instrument = readKontaktInstrument(file);
        std::size_t sampleBytes = 0;
        for (const auto& [name, read] : instrument.embeddedSamples) {
            sampleBytes += read().size();
        }
        return sampleBytes <= size;
    }
    catch (const formats::KorgFormatException&) {
        return true;
    }
}

// FastLZ output stays within the expected size and 255 bytes per input byte.
inline bool fastLzFuzzCase(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t expected = 1 << 20;
    try {
        const formats::ByteVector output = decodeFastLz(formats::ByteView(data, size), expected);
        return output.size() <= std::min<std::uint64_t>(expected, std::uint64_t{255} * size);
    }
    catch (const formats::KorgFormatException&) {
        return true;
    }
}

// The folder the instrument cases read their samples from, made once per process: "a.wav" (256 frames at 48 kHz)
// and "b.wav" (100 frames at 44.1 kHz with a smpl loop over frames 10..89), the names the seeds use, and nothing
// else. A case passes when the folder still holds exactly these afterwards.
inline const std::filesystem::path& instrumentFuzzFolder()
{
    static const platform::OwnTemporaryFolder folder("brovane-instrumentfuzz-", platform::temporaryFolder());
    static const bool written = [] {
        const auto wav = [](int rate, int frames, bool loop) {
            formats::ByteVector body{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
            const auto put = [&body](std::uint32_t v, int bytes) {
                for (int i = 0; i < bytes; ++i) {
                    body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
                }
            };
            const auto chunk = [&](const char* id, std::uint32_t size) {
                for (int i = 0; i < 4; ++i) {
                    body.push_back(static_cast<std::uint8_t>(id[i]));
                }
                put(size, 4);
            };
            chunk("fmt ", 16);
            put(1, 2);
            put(1, 2);
            put(static_cast<std::uint32_t>(rate), 4);
            put(static_cast<std::uint32_t>(rate) * 2, 4);
            put(2, 2);
            put(16, 2);
            if (loop) {
                chunk("smpl", 60);
                for (const std::uint32_t v : {0u, 0u, 0u, 62u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 10u, 89u, 0u, 0u}) {
                    put(v, 4);
                }
            }
            chunk("data", static_cast<std::uint32_t>(frames) * 2);
            for (int i = 0; i < frames; ++i) {
                put(static_cast<std::uint32_t>((i * 997) & 0x7FFF), 2);
            }
            const auto riffSize = static_cast<std::uint32_t>(body.size() - 8);
            for (int i = 0; i < 4; ++i) {
                body[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
            }
            return body;
        };
        const auto write = [](const std::filesystem::path& file, const formats::ByteVector& bytes) {
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        write(folder.path() / "a.wav", wav(48000, 256, false));
        write(folder.path() / "b.wav", wav(44100, 100, true));
        return true;
    }();
    (void)written;
    return folder.path();
}

inline bool instrumentFuzzFolderUnchanged()
{
    std::size_t entries = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(instrumentFuzzFolder())) {
        const std::string name = entry.path().filename().string();
        if ((name != "a.wav" && name != "b.wav") || !entry.is_regular_file() || entry.is_symlink()) {
            return false;
        }
        ++entries;
    }
    return entries == 2;
}

// An instrument built from fuzzed text keeps its zones on the keyboard over entries of its pool, its loops inside
// their frames, and its SF2 no larger than its entries can fill: each entry is a window of one of the two samples
// (at most 279 frames at 48 kHz), so the bytes are bounded by the counts of entries and zones, never by a number the
// text states.
inline bool importedInstrumentHolds(const ImportedInstrument& instrument)
{
    const SamplePool& pool = instrument.pool;
    if (!poolAndZonesHold(instrument)) {
        return false;
    }
    std::size_t zones = 0;
    for (const SoundFontPresetSpec& preset : instrument.presets) {
        zones += preset.zones.size();
    }
    for (const int length : pool.lengths) {
        if (length <= 0 || length > 256) {
            return false;
        }
    }
    try {
        const ImportResult result = finishImportedInstrument(instrument, 48000);
        return result.first.size() <= 4096 + 700 * pool.size() + 200 * zones + 64 * instrument.presets.size();
    }
    catch (const formats::KorgFormatException&) {
        return true;
    }
    catch (const synth_model::SoundFontWriteError&) {
        return true;
    }
}

template <typename Read> bool instrumentFuzzCase(Read read)
{
    bool holds = true;
    try {
        holds = importedInstrumentHolds(read());
    }
    catch (const formats::KorgFormatException&) {
    }
    return holds && instrumentFuzzFolderUnchanged();
}

// SFZ text as an instrument beside the two samples.
inline bool sfzZonesFuzzCase(const std::uint8_t* data, std::size_t size)
{
    return instrumentFuzzCase(
        [&] { return readSfzInstrument(formats::ByteView(data, size), instrumentFuzzFolder() / "fuzz.sfz"); });
}

// A .dspreset document as an instrument whose samples must stay in the folder.
inline bool decentSamplerZonesFuzzCase(const std::uint8_t* data, std::size_t size)
{
    return instrumentFuzzCase([&] {
        SamplePool pool;
        std::vector<SoundFontZoneSpec> zones =
            readDecentSamplerZones(formats::ByteView(data, size), instrumentFuzzFolder(), pool, instrumentFuzzFolder());
        return ImportedInstrument{"fuzz", std::move(pool), {{"fuzz", 0, 0, std::move(zones)}}};
    });
}

// A multisample.xml description over the folder as an unpacked archive.
inline bool multisampleFuzzCase(const std::uint8_t* data, std::size_t size)
{
    return instrumentFuzzCase(
        [&] { return readMultisampleDescription(formats::ByteView(data, size), instrumentFuzzFolder(), "fuzz"); });
}

} // namespace brovane::sampler
