// Writers of Kontakt instrument pieces for the import tests: a FastLZ encoder (levels 1 and 2, written from the
// published stream format) and the little-endian chunks, structures, path entries, programs, groups, zones and
// envelope modules of the binary preset format.
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::testing::kontakt {

using formats::ByteVector;

// A FastLZ stream of `level` 1 or 2 that decodes back to `input` (greedy matches over a hash of three bytes).
ByteVector encodeFastLz(formats::ByteView input, int level);

void appendU8(ByteVector& out, std::uint8_t value);
void appendU16(ByteVector& out, std::uint16_t value);
void appendU32(ByteVector& out, std::uint32_t value);
void appendF32(ByteVector& out, float value);
// A u32 count of UTF-16 units, then the units (ASCII text only).
void appendUtf16(ByteVector& out, std::string_view text);

ByteVector chunk(std::uint16_t id, const ByteVector& body);
ByteVector joined(const std::vector<ByteVector>& parts);
ByteVector structure(std::uint16_t version, const ByteVector& privateData, const ByteVector& children);

// One path segment: its type, then the data the type reads.
struct PathSegment {
    std::uint8_t type = 0;
    std::string text; // the UTF-16 text of types 1, 2, 4, 8, 9; the two bytes of type 0
};
ByteVector pathEntry(const std::vector<PathSegment>& segments);
// A relative path entry "folder/name".
ByteVector relativePath(std::string_view folder, std::string_view name);
// A file list chunk 61: an empty first list, then the entries.
ByteVector fileList61(const std::vector<ByteVector>& entries);

struct GroupFields {
    std::string name;
    float volume = 1.0F;
    float pan = 0.0F;
    float tune = 1.0F;
    bool releaseTrigger = false;
    bool muted = false;
    bool soloed = false;
};
ByteVector groupPrivateData(const GroupFields& fields);
// A start-criteria chunk 56 from (mode, key, value) records.
struct StartCriterion {
    std::int32_t mode = 0;
    std::uint16_t key = 0;
    std::uint16_t value = 0;
};
ByteVector startCriteria(const std::vector<StartCriterion>& criteria);
// An envelope module named `name` with the given private data floats (milliseconds as stored).
struct EnvelopeFields {
    float attack = 0;
    float decay = 0;
    float hold = 0;
    float release = 0;
    float sustain = 1;
    bool ahdOnly = false;
};
ByteVector envelopeModule(std::string_view name, const EnvelopeFields& fields);
// A parameter-array chunk 59 of version 19 with the module in `slot`.
ByteVector parameterSlots(std::uint16_t slot, const ByteVector& module);

struct ZoneFields {
    std::uint32_t sampleStart = 0;
    std::uint32_t cutFromEnd = 0;
    int lowVelocity = 1;
    int highVelocity = 127;
    int lowKey = 0;
    int highKey = 127;
    int rootKey = 60;
    float volume = 1.0F;
    float pan = 0.0F;
    float tune = 1.0F;
    std::uint32_t fileIndex = 0;
};
ByteVector zonePrivateData(const ZoneFields& fields, int version);
// A loop chunk 57 with one loop of `mode`.
ByteVector loopChunk(std::int32_t mode, std::uint32_t start, std::uint32_t length);

// A program chunk 40 named `name` with a group list chunk 51 and a zone list chunk 52.
struct ZoneEntry {
    std::uint32_t groupTag = 0;
    ByteVector structureBytes;
};
ByteVector programChunk(std::string_view name, const std::vector<ByteVector>& groupStructures,
                        const std::vector<ZoneEntry>& zones);

// A 5-7 container item: its frame chain (each frame nesting the next, a type-1 frame last) and its children.
struct NiFrame {
    std::uint32_t type = 0;
    ByteVector payload;
};
ByteVector niItem(const std::vector<NiFrame>& frames, const std::vector<ByteVector>& children = {});
NiFrame appIdFrame(std::uint32_t appId);
NiFrame presetFrame(const ByteVector& preset);
NiFrame libraryNamesFrame(const std::vector<std::string>& names);
NiFrame subtreeFrame(const ByteVector& item);
// A FastLZ-compressed subtree claiming `expandedSize` bytes.
NiFrame compressedSubtreeFrame(const ByteVector& compressed, std::uint32_t expandedSize);

// A preset holding one program named `name` with one zone playing "Samples/<sample>".
ByteVector onePianoPreset(std::string_view name, std::string_view sample);

// A 5-7 monolith: the table in the order given, each file's data placed by its `order`.
struct MonolithFile {
    std::int64_t order = 0;
    std::string name;
    ByteVector data;
};
ByteVector monolith57(const std::vector<MonolithFile>& files);

} // namespace brovane::testing::kontakt
