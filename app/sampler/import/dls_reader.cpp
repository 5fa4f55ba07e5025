/*
 * Reads DLS sound banks, which are nested RIFF chunks, into presets over one sample pool.
 * walkRiffChunks drives everything: it hands a visitor only chunks that fit their parent, and the
 * readers rely on that when they index the bytes. readDls first notes where the wave pool, its cue
 * table and the instruments lie, then DlsBuilder turns instruments into presets and regions into
 * zones. A region names a cue, the cue leads to a wave, and the wave is decoded once and shared.
 * Damaged regions are dropped one by one, and only a bank left with no preset is refused.
 */
#include "app/sampler/import/dls_reader.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_readers.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace brovane::sampler {

using formats::ByteView;
using formats::KorgFormatException;
using formats::readLe16;
using formats::readLe32;

namespace {

// What a wsmp chunk says: pitch, level and the first loop.
struct WaveSample {
    int unityNote = 60;
    // In cents; it goes into the zone's tuneCents as it is.
    int fineTune = 0;
    // Negative is quieter: -3932160 stands for 6 dB of attenuation.
    std::int32_t attenuation = 0;
    std::optional<std::pair<long long, long long>> loop; // start, length
    bool loopUntilRelease = false;                       // a release loop (type 1): the tail plays after the key
};

// A wsmp chunk's body; none when it is damaged (too short, or its loop record outside it).
std::optional<WaveSample> readWaveSample(ByteView bytes, std::size_t at, std::size_t length)
{
    // The fixed part takes 20 bytes: header size, note, fine tune, attenuation, options and loop
    // count. The caller must ensure that `at` + `length` lies within `bytes`.
    if (length < 20) {
        return std::nullopt;
    }
    const std::uint8_t* p = bytes.data() + at;
    WaveSample sample;
    const std::uint32_t header = readLe32(p);
    sample.unityNote = readLe16(p + 4);
    // Stored as a signed 16-bit number, so 0xFFCE is -50 cents and not 65486.
    sample.fineTune = static_cast<std::int16_t>(readLe16(p + 6));
    sample.attenuation = static_cast<std::int32_t>(readLe32(p + 8));
    if (readLe32(p + 16) > 0) {
        // The first loop record must lie inside the chunk its header size points into.
        if (std::uint64_t{header} + 16 > length) {
            return std::nullopt;
        }
        // Type 0 loops on through the release; type 1 leaves the loop at the release. Reserved types loop on.
        sample.loopUntilRelease = readLe32(p + header + 4) == 1;
        sample.loop = std::pair{static_cast<long long>(readLe32(p + header + 8)),
                                static_cast<long long>(readLe32(p + header + 12))};
    }
    return sample;
}

// The defaults cover the full key and velocity range, for a region whose rgnh is missing or too
// short.
struct Region {
    int keyLow = 0;
    int keyHigh = 127;
    int velocityLow = 0;
    int velocityHigh = 127;
    // The cue index, or -1 without a usable wlnk. The wide type holds -1 beside the full unsigned
    // 32-bit range.
    long long wave = -1;
    std::optional<WaveSample> sample; // the region's own wsmp; the wave's is the default
    // Set by an unreadable wsmp. It drops the region, which would otherwise fall back to the
    // wave's settings and play at the wrong pitch or level.
    bool damaged = false;
};

// Positions count from the start of the file's bytes. Cue offsets are relative to `childStart`,
// the first byte after the pool's list type.
struct WavePool {
    std::size_t childStart = 0;
    std::size_t end = 0;
    std::size_t tableData = 0;
    std::size_t tableSize = 0;
    std::uint32_t cueCount = 0;
};

Region readRegion(ByteView bytes, std::size_t data, std::size_t size)
{
    Region region;
    // The first four bytes of a LIST chunk's data are its type; its child chunks start after them.
    walkRiffChunks(bytes, data + 4, data + size,
                   [&](const std::string& id, std::size_t at, std::size_t length, const std::string&) {
                       const std::uint8_t* p = bytes.data() + at;
                       if (id == "rgnh" && length >= 8) {
                           region.keyLow = readLe16(p);
                           region.keyHigh = readLe16(p + 2);
                           region.velocityLow = readLe16(p + 4);
                           region.velocityHigh = readLe16(p + 6);
                       }
                       else if (id == "wsmp") {
                           region.sample = readWaveSample(bytes, at, length);
                           // Once set, the flag stays: a later good wsmp replaces the sample but
                           // doesn't clear the damage.
                           region.damaged = region.damaged || !region.sample;
                       }
                       else if (id == "wlnk" && length >= 12) {
                           region.wave = readLe32(p + 8);
                       }
                   });
    return region;
}

// The data of the wave a cue points at: its chunk list's start and end, or none when the cue or the wave's chunk
// lies outside the pool table or the wave pool.
std::optional<std::pair<std::size_t, std::size_t>> waveChunks(ByteView bytes, const WavePool& waves, std::uint32_t cue)
{
    // The table's first word is its header size, and 4-byte cues follow it. With a header of 8,
    // cue 3 lies at 8 + 12 = 20, so the table needs at least 24 bytes. The 64-bit sum can't wrap,
    // whatever the header says.
    const std::uint64_t entry = std::uint64_t{readLe32(bytes.data() + waves.tableData)} + 4ull * cue;
    if (entry + 4 > waves.tableSize) {
        return std::nullopt;
    }
    const std::uint64_t start = waves.childStart + std::uint64_t{readLe32(bytes.data() + waves.tableData + entry)};
    // Twelve bytes are the least a list needs: id, size and list type. The check comes before the
    // size is read from start + 4.
    if (start + 12 > waves.end) {
        return std::nullopt;
    }
    const std::uint64_t end = start + 8 + std::uint64_t{readLe32(bytes.data() + start + 4)};
    if (end > waves.end) {
        return std::nullopt;
    }
    // The returned start skips those 12 bytes and points at the wave's first child chunk.
    return std::pair{static_cast<std::size_t>(start + 12), static_cast<std::size_t>(end)};
}

int clampKey(int value)
{
    return std::clamp(value, 0, 127);
}

// One import's presets and pool, filled instrument by instrument.
class DlsBuilder {
  public:
    // `bytes` is a view, so the data behind it must outlive the builder.
    DlsBuilder(ByteView bytes, const WavePool& waves, const std::string& name)
        : m_bytes(bytes), m_waves(waves), m_contents{name, {}, {}}
    {
    }

    void readInstrument(std::size_t data, std::size_t size)
    {
        SoundFontPresetSpec preset;
        // Stays when the instrument has no INAM text.
        preset.name = "Instrument";
        walkRiffChunks(m_bytes, data + 4, data + size,
                       [&](const std::string& id, std::size_t at, std::size_t length, const std::string& listType) {
                           const std::uint8_t* p = m_bytes.data() + at;
                           if (id == "insh" && length >= 12) {
                               const auto bankWord = static_cast<std::int32_t>(readLe32(p + 4));
                               // The top bit marks a drum kit, which SF2 keeps in bank 128.
                               // Otherwise the bank is bits 8 to 14: 0x0200 gives bank 2.
                               preset.bank = bankWord < 0 ? 128 : (bankWord >> 8) & 0x7F;
                               preset.program = static_cast<int>(readLe32(p + 8) & 0x7F);
                           }
                           else if (listType == "INFO") {
                               readName(at, length, preset.name);
                           }
                           else if (listType == "lrgn") {
                               walkRiffChunks(m_bytes, at + 4, at + length,
                                              [&](const std::string&, std::size_t region, std::size_t regionSize,
                                                  const std::string& type) {
                                                  // Both region list types are read alike; other
                                                  // children of the list are passed over.
                                                  if (type == "rgn " || type == "rgn2") {
                                                      readRegionInto(region, regionSize, preset.zones);
                                                  }
                                              });
                           }
                       });
        // An instrument whose regions were all dropped leaves no empty preset behind.
        if (!preset.zones.empty()) {
            m_contents.presets.push_back(std::move(preset));
        }
    }

    // Moves the contents out, so it must be the last call on the builder.
    ImportedInstrument take() { return std::move(m_contents); }

  private:
    ByteView m_bytes;
    WavePool m_waves;
    ImportedInstrument m_contents;
    // Start of a wave's chunk list -> its pool index.
    std::map<std::size_t, int> m_indexOfChunk;
    // Start -> end of the decoded chunk lists. sampleOf keeps these ranges disjoint.
    std::map<std::size_t, std::size_t> m_decodedRanges;
    std::map<int, WaveSample> m_waveSamples; // pool entry -> its wave's wsmp

    void readName(std::size_t data, std::size_t size, std::string& name)
    {
        walkRiffChunks(m_bytes, data + 4, data + size,
                       [&](const std::string& id, std::size_t text, std::size_t textSize, const std::string&) {
                           if (id != "INAM") {
                               return;
                           }
                           name.clear();
                           for (std::size_t i = 0; i < textSize; ++i) {
                               // Zero bytes are left out, which removes the terminator and padding
                               // of the stored text.
                               if (const char c = static_cast<char>(m_bytes[text + i]); c != '\0') {
                                   name += c;
                               }
                           }
                       });
    }

    // The pool sample of the wave whose chunk list is `chunks`. Cues that name one chunk share its sample; a chunk
    // that overlaps another decoded one is no wave of an intact pool and gives none, so the frames kept never add up
    // to more than the file holds, however many cues point into it.
    std::optional<int> sampleOf(std::pair<std::size_t, std::size_t> chunks)
    {
        const auto [first, end] = chunks;
        if (const auto known = m_indexOfChunk.find(first); known != m_indexOfChunk.end()) {
            return known->second;
        }
        // As the stored ranges don't overlap, looking at the two neighbours is enough. With 100 to
        // 200 stored, 150 to 300 is refused because the earlier range ends at 200, while 200 to
        // 300 is accepted. Equal starts were already answered by the lookup above.
        const auto after = m_decodedRanges.upper_bound(first);
        if ((after != m_decodedRanges.end() && after->first < end) ||
            (after != m_decodedRanges.begin() && std::prev(after)->second > first)) {
            return std::nullopt;
        }
        DecodedSample decoded = readWavChunks(m_bytes, first, end);
        // Pitch and loop come from the wsmp chunks here, so what the wave reader found is cleared
        // and can't compete with them.
        decoded.loop.reset();
        decoded.rootKey.reset();
        decoded.tuneCents = 0;
        const int index = m_contents.pool.add(std::move(decoded));
        m_indexOfChunk[first] = index;
        m_decodedRanges[first] = end;
        // The wave's own wsmp, for the regions that bring none.
        walkRiffChunks(m_bytes, first, end,
                       [&](const std::string& id, std::size_t at, std::size_t length, const std::string&) {
                           if (id == "wsmp") {
                               if (std::optional<WaveSample> sample = readWaveSample(m_bytes, at, length)) {
                                   m_waveSamples[index] = *sample;
                               }
                           }
                       });
        return index;
    }

    // Adds one zone, or none when the region is damaged, has no wave link, or its wave can't be
    // reached or overlaps another.
    void readRegionInto(std::size_t data, std::size_t size, std::vector<SoundFontZoneSpec>& zones)
    {
        const Region region = readRegion(m_bytes, data, size);
        // The cue index must be checked before the cast below narrows it to 32 bits; -1 would turn
        // into a huge cue.
        if (region.damaged || region.wave < 0 || region.wave >= m_waves.cueCount) {
            return;
        }
        const auto chunks = waveChunks(m_bytes, m_waves, static_cast<std::uint32_t>(region.wave));
        std::optional<int> index = chunks ? sampleOf(*chunks) : std::nullopt;
        if (!index) {
            return;
        }
        // The map is keyed by the index sampleOf returned, so the lookup must come before withLoop
        // puts another index in its place.
        const auto waveSample = m_waveSamples.find(*index);
        // The region's wsmp replaces the wave's as a whole, not field by field: one without a loop
        // makes the zone play unlooped even if the wave has loop points. With neither, the
        // defaults give key 60 and no loop.
        const WaveSample sample = region.sample                       ? *region.sample
                                  : waveSample != m_waveSamples.end() ? waveSample->second
                                                                      : WaveSample{};
        const int wave = *index;
        if (sample.loop) {
            const long long start = std::min<long long>(sample.loop->first, INT32_MAX);
            // The file stores a length and the pool takes an end: start 1000 and length 500 give
            // 1000 to 1500. Two unsigned 32-bit values can exceed an int, hence long long and the
            // cap before the cast.
            const long long end = std::min<long long>(sample.loop->first + sample.loop->second, INT32_MAX);
            index = m_contents.pool.withLoop(wave, static_cast<int>(start), static_cast<int>(end));
        }
        SoundFontZoneSpec zone;
        zone.keyLow = clampKey(region.keyLow);
        zone.keyHigh = clampKey(region.keyHigh);
        zone.velocityLow = clampKey(region.velocityLow);
        // An upper velocity of 0 is taken as no limit, since the zone would otherwise answer to no
        // note-on.
        zone.velocityHigh = clampKey(region.velocityHigh == 0 ? 127 : region.velocityHigh);
        zone.rootKey = clampKey(sample.unityNote);
        zone.sampleIndex = *index;
        zone.tuneCents = sample.fineTune;
        // The wsmp attenuation counts in 1/65536 centibel.
        zone.attenuationCb = synth_model::attenuationGeneratorCb(-static_cast<double>(sample.attenuation) / 655360.0);
        // A fixed value, since no articulation chunks are read here.
        zone.release = 0.2;
        zone.loopOn = sample.loop.has_value();
        zone.loopUntilRelease = sample.loopUntilRelease;
        zones.push_back(zone);
    }
};

} // namespace

// Visits the chunks directly inside `start` to `end`; visitors go deeper by calling it again.
// Positions are 64-bit so that a 32-bit size from the file can't wrap them, and `limit` is held to
// the real data even if a caller's `end` is larger.
void walkRiffChunks(ByteView bytes, std::size_t start, std::size_t end, const RiffChunkVisitor& visitor)
{
    const std::uint64_t limit = std::min<std::uint64_t>(end, bytes.size());
    std::uint64_t position = start;
    while (position + 8 <= limit) {
        const std::uint8_t* head = bytes.data() + position;
        const std::string id(reinterpret_cast<const char*>(head), 4);
        const std::uint64_t size = readLe32(head + 4);
        const std::uint64_t data = position + 8;
        // An overlong chunk ends the walk without an error, so visitors may read `size` bytes from
        // `data` unchecked. What came before it has already been delivered.
        if (data + size > limit) {
            return;
        }
        // Empty for chunks that aren't lists. A match on the list type therefore proves at least
        // four bytes of data, which makes the callers' `data + 4` valid.
        const std::string listType =
            id == "LIST" && size >= 4 ? std::string(reinterpret_cast<const char*>(bytes.data() + data), 4) : "";
        visitor(id, static_cast<std::size_t>(data), static_cast<std::size_t>(size), listType);
        // Chunks are padded to even length: one of 5 bytes at position 0 has its data at 8 and the
        // next chunk at 14.
        position = data + size + (size & 1);
    }
}

ImportedInstrument readDls(ByteView bytes, const std::string& name)
{
    if (bytes.size() < 12 || fourCharacters(bytes, 0) != "RIFF" || fourCharacters(bytes, 8) != "DLS ") {
        throw KorgFormatException(notDlsText);
    }
    bool table = false;
    WavePool waves;
    bool pool = false;
    // Collected first and read later, because the wave pool and cue table may follow the
    // instrument list in the file.
    std::vector<std::pair<std::size_t, std::size_t>> instruments;
    walkRiffChunks(bytes, 12, bytes.size(),
                   [&](const std::string& id, std::size_t data, std::size_t size, const std::string& listType) {
                       // The first wave pool wins, as does the first cue table below, so offsets
                       // and base don't get mixed from several.
                       if (listType == "wvpl" && !pool) {
                           pool = true;
                           waves.childStart = data + 4;
                           waves.end = data + size;
                       }
                       else if (id == "ptbl" && !table && size >= 8) {
                           // The 8 bytes hold the header size and the cue count; waveChunks reads
                           // the first of them without a check of its own.
                           table = true;
                           waves.tableData = data;
                           waves.tableSize = size;
                           waves.cueCount = readLe32(bytes.data() + data + 4);
                       }
                       else if (listType == "lins") {
                           walkRiffChunks(bytes, data + 4, data + size,
                                          [&](const std::string&, std::size_t child, std::size_t childSize,
                                              const std::string& type) {
                                              if (type == "ins ") {
                                                  instruments.emplace_back(child, childSize);
                                              }
                                          });
                       }
                   });
    if (!pool || !table || instruments.empty()) {
        throw KorgFormatException(dlsWithoutSoundsText);
    }

    DlsBuilder builder(bytes, waves, name);
    for (const auto& [data, size] : instruments) {
        builder.readInstrument(data, size);
    }
    ImportedInstrument contents = builder.take();
    // Instruments were present, but not one of their regions led to a usable wave.
    if (contents.presets.empty()) {
        throw KorgFormatException(dlsWithoutSoundsText);
    }
    return contents;
}

ImportResult importDls(ByteView bytes, const std::string& name, std::optional<int> targetRate)
{
    return finishImportedInstrument(readDls(bytes, name), targetRate);
}

} // namespace brovane::sampler
