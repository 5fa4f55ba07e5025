// The model of a Kontakt instrument and the readers of its binary preset format (Kontakt 4.2 on): a bounded byte
// cursor, chunk lists and structures, the sample file list with its path entries, programs with their groups and
// zones, the groups' volume envelopes, and the encoded sample paths of the older XML presets.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* kontaktDamagedText = "Skedari .nki është i dëmtuar ose i një varianti që nuk njihet";
inline constexpr const char* kontaktNoInstrumentText =
    "Skedari nuk përmban instrument Kontakt që lexohet (ndoshta multi .nkm)";
inline constexpr const char* kontaktUnknownListText = "Lista e samples te ky .nki është e një varianti që nuk njihet";
inline constexpr const char* kontaktTooNewText = "Ky instrument është i një Kontakt-i më të ri se ata që njeh programi";
inline constexpr const char* kontaktBadPathText = "Rruga e sample-it te .nki nuk kuptohet";

// A little-endian cursor whose every read is checked against the end; a fault is the damaged-file error.
class KontaktReader {
  public:
    explicit KontaktReader(formats::ByteView bytes, std::size_t position = 0) : m_bytes(bytes), m_position(position) {}

    std::size_t take(std::int64_t count);
    void skip(std::int64_t count) { take(count); }
    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::int32_t readI32();
    float readF32();
    std::int64_t readI64();
    formats::ByteVector bytes(std::int64_t count);
    // A u32 count of UTF-16 code units, as UTF-8.
    std::string utf16String();

    std::size_t position() const { return m_position; }
    // A cursor placed past the end (a start taken from the file) has nothing left, so every read refuses.
    std::size_t remaining() const { return m_position < m_bytes.size() ? m_bytes.size() - m_position : 0; }

  private:
    formats::ByteView m_bytes;
    std::size_t m_position;
};

struct KontaktChunk {
    int id = 0;
    formats::ByteVector body;
};

struct KontaktStruct {
    formats::ByteVector children;
    formats::ByteVector privateData;
    int version = 0;
};

struct KontaktSamplePath {
    bool absolute = false;
    bool inLibraryArchive = false;
    std::string path;
};

struct KontaktGroup {
    std::string name;
    double volume = 1.0;
    double pan = 0.0;
    double tune = 1.0;
    bool releaseTrigger = false;
    bool muted = false;
    bool soloed = false;
    bool sequencerOnly = false;
    std::optional<int> roundRobinPosition;
    std::optional<int> keyswitch;
    std::optional<double> attack;
    std::optional<double> hold;
    std::optional<double> decay;
    std::optional<double> sustain;
    std::optional<double> release;
};

struct KontaktZone {
    int groupIndex = 0;
    int lowKey = 0;
    int highKey = 127;
    int lowVelocity = 0;
    int highVelocity = 127;
    int rootKey = 60;
    double volume = 1.0;
    double pan = 0.0;
    double tune = 1.0;
    std::int64_t sampleStart = 0;
    // Positive: the end frame, exclusive; 0: the end of the sample; negative: that many frames before the end.
    std::int64_t sampleEnd = 0;
    std::optional<std::string> samplePath;
    bool pathAbsolute = false;
    bool inLibraryArchive = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> loop;
};

struct KontaktProgram {
    std::string name;
    double volume = 1.0;
    double pan = 0.0;
    double tune = 1.0;
    bool soloEnabled = false;
    std::map<int, KontaktGroup> groups;
    std::vector<KontaktZone> zones;
};

// A file a monolith carries, read from the open instrument file only when asked for.
using KontaktSampleBytes = std::function<formats::ByteVector()>;

struct KontaktInstrument {
    std::string version;
    std::vector<KontaktProgram> programs;
    std::map<std::string, KontaktSampleBytes> embeddedSamples;
};

// Chunks while more than 5 bytes remain; a shorter tail is ignored.
std::vector<KontaktChunk> readKontaktChunks(formats::ByteView bytes);
KontaktStruct readKontaktStruct(KontaktReader& reader, bool allowPlain = false);

std::vector<KontaktSamplePath> readKontaktFileList(int chunkId, formats::ByteView body);
KontaktSamplePath readKontaktPathEntry(KontaktReader& reader);

KontaktGroup readKontaktGroup(const KontaktStruct& structure);
std::optional<KontaktZone> readKontaktZone(const KontaktStruct& structure, const std::vector<KontaktSamplePath>& files);
KontaktProgram readKontaktProgram(formats::ByteView body, const std::vector<KontaktSamplePath>& files);
void walkKontaktPrograms(const std::vector<KontaktChunk>& chunks, int depth,
                         const std::vector<KontaktSamplePath>& files, std::vector<KontaktProgram>& programs);

struct KontaktPreset {
    std::vector<KontaktSamplePath> files;
    std::vector<KontaktProgram> programs;
};
// A decompressed preset: its sample file list and its programs (at least one).
KontaktPreset readKontaktPreset(formats::ByteView bytes);

void readGroupEnvelope(KontaktGroup& group, int slot, formats::ByteView module);
// Stored only when all five are finite, at least 0 and below 600 s; sustain clamped to 0..1.
void setGroupEnvelope(KontaktGroup& group, double attack, double hold, double decay, double sustain, double release);

// The "@"-encoded paths of the XML presets, and plain paths with either separator.
KontaktSamplePath decodeKontaktSamplePath(std::string_view text);

} // namespace brovane::sampler
