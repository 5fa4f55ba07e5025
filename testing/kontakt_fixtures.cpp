/*
 * Builds instrument files in memory for tests, from small pieces that nest. A caller works from
 * the inside out: private data goes into a structure, structures into a program chunk, that and a
 * file list into a preset, and the preset can then go into a frame, an item and a monolith. Length
 * fields are taken from the finished inner bytes, so an inner piece must be complete before it is
 * wrapped. No state is kept between calls, and field values are written without range checks.
 */
#include "testing/kontakt_fixtures.h"

#include <algorithm>
#include <bit>
#include <map>

namespace brovane::testing::kontakt {

namespace {

// Splits [from, to) into runs of at most 32 bytes, each led by count - 1. That control byte stays
// within 0 to 31, so its top three bits are zero, which tells a literal run from a match. 40 bytes
// become 31 and 32 bytes, then 7 and 8 bytes; an empty range writes nothing.
void appendLiterals(ByteVector& out, formats::ByteView input, std::size_t from, std::size_t to)
{
    while (from < to) {
        const std::size_t count = std::min<std::size_t>(32, to - from);
        out.push_back(static_cast<std::uint8_t>(count - 1));
        out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(from),
                   input.begin() + static_cast<std::ptrdiff_t>(from + count));
        from += count;
    }
}

// Needs count >= 3 and a distance one less than the real gap, so 0 means the previous byte. The
// top three bits hold 1 to 6 for counts 3 to 8; 7 says that length bytes follow, ahead of the
// distance bytes. A count of 20 gives length 17, top 7 and a length byte of 11.
void appendMatch(ByteVector& out, int level, std::size_t count, std::size_t distance)
{
    const std::size_t length = count - 3;
    const std::size_t top = std::min<std::size_t>(length, 6) + 1;
    // In level 2, low bits of 31 followed by 255 announce a far distance. 8191 would encode to
    // just that pair, so it must already take the long form; level 1 has no such escape.
    const bool longDistance = level == 2 && distance >= 8191;
    const std::size_t low = longDistance ? 31 : distance >> 8;
    out.push_back(static_cast<std::uint8_t>((top << 5) | low));
    if (top == 7) {
        std::size_t rest = length - 6;
        // Level 2 reads length bytes until one is below 255, so a rest of exactly 255 needs 255
        // and then 0. Level 1 has a single byte, which the 264 limit in encodeFastLz keeps in
        // range: 264 - 3 - 6 = 255.
        if (level == 2) {
            for (; rest >= 255; rest -= 255) {
                out.push_back(255);
            }
        }
        out.push_back(static_cast<std::uint8_t>(rest));
    }
    if (longDistance) {
        // Stored high byte first, unlike the little-endian fields below. A distance of 9000 leaves
        // 809, written as 3 and 41.
        const std::size_t far = distance - 8191;
        out.push_back(255);
        out.push_back(static_cast<std::uint8_t>(far >> 8));
        out.push_back(static_cast<std::uint8_t>(far & 255));
    }
    else {
        out.push_back(static_cast<std::uint8_t>(distance & 255));
    }
}

} // namespace

// Flushes the waiting literals before each match, then whatever is left at the end. For seven 'a'
// bytes at level 1, position 1 enters the table, position 2 finds it with distance 0 and count 5,
// and the result is 01 61 61 60 00. Level 2 changes only the first byte, to 21.
ByteVector encodeFastLz(formats::ByteView input, int level)
{
    ByteVector out;
    // The level is merged into out[0] at the end, and empty input would leave no such byte.
    if (input.empty()) {
        return out;
    }
    const std::size_t maxDistance = level == 1 ? 8191 : 8191 + 65535;
    const std::size_t maxCount = level == 1 ? 264 : 2000;
    std::vector<std::int64_t> table(1 << 16, -1);
    std::size_t literalStart = 0;
    std::size_t i = 0;
    while (i < input.size()) {
        // Position 0 is neither hashed nor matched, so the stream opens with a literal run whose
        // control byte can carry the level. The second test keeps the three-byte key inside the
        // input.
        if (i > 0 && i + 3 <= input.size()) {
            const std::uint32_t key = input[i] | (input[i + 1] << 8) | (input[i + 2] << 16);
            const std::size_t slot = ((key * 2654435761u) >> 16) & 0xFFFF;
            const std::int64_t candidate = table[slot];
            table[slot] = static_cast<std::int64_t>(i);
            if (candidate >= 0) {
                const auto from = static_cast<std::size_t>(candidate);
                const std::size_t distance = i - from - 1;
                std::size_t count = 0;
                // Different keys can share a slot, so the bytes themselves decide. from + count
                // may pass i: such an overlapping match works because a decoder copying byte by
                // byte has already produced what it reads.
                while (i + count < input.size() && count < maxCount && input[from + count] == input[i + count]) {
                    ++count;
                }
                if (count >= 3 && distance <= maxDistance) {
                    appendLiterals(out, input, literalStart, i);
                    appendMatch(out, level, count, distance);
                    // Positions inside the match never enter the table, which can cost a later
                    // match but not correctness.
                    i += count;
                    literalStart = i;
                    continue;
                }
            }
        }
        ++i;
    }
    appendLiterals(out, input, literalStart, input.size());
    // The first control byte is a literal count of at most 31, so bits 5 to 7 are free: level 1
    // adds nothing, level 2 adds 0x20.
    out[0] = static_cast<std::uint8_t>(out[0] | ((level - 1) << 5));
    return out;
}

void appendU8(ByteVector& out, std::uint8_t value)
{
    out.push_back(value);
}

void appendU16(ByteVector& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 255));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, so 0x11223344 comes out as 44 33 22 11.
void appendU32(ByteVector& out, std::uint32_t value)
{
    appendU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    appendU16(out, static_cast<std::uint16_t>(value >> 16));
}

void appendF32(ByteVector& out, float value)
{
    appendU32(out, std::bit_cast<std::uint32_t>(value));
}

void appendUtf16(ByteVector& out, std::string_view text)
{
    appendU32(out, static_cast<std::uint32_t>(text.size()));
    for (const char c : text) {
        // The cast to an unsigned byte stops a negative char from being widened to 0xFFxx.
        appendU16(out, static_cast<std::uint8_t>(c));
    }
}

// The stored size covers the body alone, not the six bytes of id and size before it.
ByteVector chunk(std::uint16_t id, const ByteVector& body)
{
    ByteVector out;
    appendU16(out, id);
    appendU32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

ByteVector joined(const std::vector<ByteVector>& parts)
{
    ByteVector out;
    for (const ByteVector& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Three length-prefixed blocks follow the version: a fixed one of three bytes, the private data
// and the children. An empty structure is therefore 18 bytes long. The children are expected as
// finished chunks, already joined.
ByteVector structure(std::uint16_t version, const ByteVector& privateData, const ByteVector& children)
{
    ByteVector out{1};
    appendU16(out, version);
    appendU32(out, 3);
    out.insert(out.end(), {9, 9, 9});
    appendU32(out, static_cast<std::uint32_t>(privateData.size()));
    out.insert(out.end(), privateData.begin(), privateData.end());
    appendU32(out, static_cast<std::uint32_t>(children.size()));
    out.insert(out.end(), children.begin(), children.end());
    return out;
}

ByteVector pathEntry(const std::vector<PathSegment>& segments)
{
    ByteVector out;
    appendU32(out, static_cast<std::uint32_t>(segments.size()));
    for (const PathSegment& segment : segments) {
        out.push_back(segment.type);
        // Type 0 has two raw bytes and no count, with zero for a missing character. Types 3 and 6
        // end after the type byte; the rest carry counted UTF-16 text.
        if (segment.type == 0) {
            out.push_back(segment.text.size() > 0 ? static_cast<std::uint8_t>(segment.text[0]) : 0);
            out.push_back(segment.text.size() > 1 ? static_cast<std::uint8_t>(segment.text[1]) : 0);
        }
        else if (segment.type != 3 && segment.type != 6) {
            appendUtf16(out, segment.text);
        }
    }
    return out;
}

ByteVector relativePath(std::string_view folder, std::string_view name)
{
    return pathEntry({{2, std::string(folder)}, {4, std::string(name)}});
}

ByteVector fileList61(const std::vector<ByteVector>& entries)
{
    ByteVector out;
    appendU32(out, 0);
    appendU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const ByteVector& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return chunk(61, out);
}

// Fields are found by position, so the zero runs must keep their lengths. Counted from the end of
// the three floats, the release flag is at 2, muted at 18 and soloed at 19.
ByteVector groupPrivateData(const GroupFields& fields)
{
    ByteVector out;
    appendUtf16(out, fields.name);
    appendF32(out, fields.volume);
    appendF32(out, fields.pan);
    appendF32(out, fields.tune);
    out.insert(out.end(), 2, 0);
    out.push_back(fields.releaseTrigger ? 1 : 0);
    out.insert(out.end(), 15, 0);
    out.push_back(fields.muted ? 1 : 0);
    out.push_back(fields.soloed ? 1 : 0);
    return out;
}

// The count is one byte, so at most 255 criteria can be represented. Each record has mode at
// offset 3, key at 11 and value at 21, 23 bytes in all, and is then padded to the fixed 34.
ByteVector startCriteria(const std::vector<StartCriterion>& criteria)
{
    ByteVector out{static_cast<std::uint8_t>(criteria.size())};
    for (const StartCriterion& criterion : criteria) {
        ByteVector record{0};
        appendU16(record, 0x70);
        appendU32(record, static_cast<std::uint32_t>(criterion.mode));
        appendU32(record, 0);
        appendU16(record, criterion.key);
        record.insert(record.end(), 8, 0);
        appendU16(record, criterion.value);
        record.resize(34, 0);
        out.insert(out.end(), record.begin(), record.end());
    }
    return chunk(56, out);
}

ByteVector envelopeModule(std::string_view name, const EnvelopeFields& fields)
{
    // Public data: a tag, the "volume" target, padding, then the name's length and bytes and a 4-byte tail.
    ByteVector publicData{0, 0, 0, 0};
    appendU32(publicData, 6);
    publicData.insert(publicData.end(), {'v', 'o', 'l', 'u', 'm', 'e'});
    publicData.insert(publicData.end(), 24, 0);
    // This name is stored as plain bytes after its length, not as the UTF-16 that appendUtf16
    // writes.
    appendU32(publicData, static_cast<std::uint32_t>(name.size()));
    publicData.insert(publicData.end(), name.begin(), name.end());
    appendU32(publicData, 2);
    ByteVector privateData(59, 0);
    // Overwrites four bytes in place, low byte first, so the block keeps its 59 bytes. The last
    // float, at 54, ends at 57 and leaves 58 for the flag.
    const auto put = [&](std::size_t at, float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int k = 0; k < 4; ++k) {
            privateData[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bits >> (8 * k));
        }
    };
    // The decay value is stored twice, here and at 42; change both together.
    put(34, fields.decay);
    put(38, fields.attack);
    put(42, fields.decay);
    put(46, fields.hold);
    put(50, fields.release);
    put(54, fields.sustain);
    privateData[58] = fields.ahdOnly ? 1 : 0;
    ByteVector out{0, 0, 0, 0, 1};
    appendU16(out, 0x80);
    appendU32(out, static_cast<std::uint32_t>(publicData.size()));
    out.insert(out.end(), publicData.begin(), publicData.end());
    appendU32(out, 0);
    appendU32(out, static_cast<std::uint32_t>(privateData.size()));
    out.insert(out.end(), privateData.begin(), privateData.end());
    return out;
}

// The slot number sits at body offset 9, followed by the module's size and bytes.
ByteVector parameterSlots(std::uint16_t slot, const ByteVector& module)
{
    ByteVector out{0};
    appendU16(out, 19);
    appendU32(out, 2);
    out.push_back(0);
    out.push_back(1);
    appendU16(out, slot);
    appendU32(out, static_cast<std::uint32_t>(module.size()));
    out.insert(out.end(), module.begin(), module.end());
    return chunk(59, out);
}

// The version must match the one given to structure() around this data, because it moves
// fileIndex: offset 42 up to version 153, 48 from 154 on.
ByteVector zonePrivateData(const ZoneFields& fields, int version)
{
    ByteVector out;
    appendU32(out, fields.sampleStart);
    appendU32(out, fields.cutFromEnd);
    appendU32(out, 0);
    appendU16(out, static_cast<std::uint16_t>(fields.lowVelocity));
    appendU16(out, static_cast<std::uint16_t>(fields.highVelocity));
    appendU16(out, static_cast<std::uint16_t>(fields.lowKey));
    appendU16(out, static_cast<std::uint16_t>(fields.highKey));
    out.insert(out.end(), 8, 0);
    appendU16(out, static_cast<std::uint16_t>(fields.rootKey));
    appendF32(out, fields.volume);
    appendF32(out, fields.pan);
    appendF32(out, fields.tune);
    if (version > 153) {
        out.insert(out.end(), 6, 0);
    }
    appendU32(out, fields.fileIndex);
    return out;
}

// The body is always 29 bytes; a negative mode is stored as its two's complement.
ByteVector loopChunk(std::int32_t mode, std::uint32_t start, std::uint32_t length)
{
    ByteVector out;
    appendU16(out, 1);
    appendU16(out, 0x60);
    appendU32(out, static_cast<std::uint32_t>(mode));
    appendU32(out, start);
    appendU32(out, length);
    out.insert(out.end(), 13, 0);
    return chunk(57, out);
}

// Groups and zones follow their counts without separators, since each structure carries its own
// sizes. A zone is also preceded by its groupTag, which stays outside the structure.
ByteVector programChunk(std::string_view name, const std::vector<ByteVector>& groupStructures,
                        const std::vector<ZoneEntry>& zones)
{
    ByteVector privateData;
    appendUtf16(privateData, name);
    privateData.insert(privateData.end(), 9, 0);
    // These three values are the same in every program and differ from the 1, 0, 1 defaults of
    // groups and zones.
    appendF32(privateData, 0.5F);
    appendF32(privateData, -0.25F);
    appendF32(privateData, 2.0F);
    privateData.insert(privateData.end(), 22, 0);
    privateData.push_back(1);
    ByteVector groups;
    appendU32(groups, static_cast<std::uint32_t>(groupStructures.size()));
    groups = joined({groups, joined(groupStructures)});
    ByteVector zoneList;
    appendU32(zoneList, static_cast<std::uint32_t>(zones.size()));
    for (const ZoneEntry& zone : zones) {
        appendU32(zoneList, zone.groupTag);
        zoneList.insert(zoneList.end(), zone.structureBytes.begin(), zone.structureBytes.end());
    }
    return chunk(40, structure(160, privateData, joined({chunk(51, groups), chunk(52, zoneList)})));
}

namespace {

void appendU64(ByteVector& out, std::uint64_t value)
{
    appendU32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    appendU32(out, static_cast<std::uint32_t>(value >> 32));
}

// Recursion puts each nested frame between its parent's 20-byte header and payload, so headers run
// outermost first and payloads innermost first. One frame with a 9-byte payload has size 20 + 24 +
// 9 = 53.
ByteVector frameChain(const std::vector<NiFrame>& frames, std::size_t from)
{
    ByteVector out;
    if (from == frames.size()) {
        // The closing frame counts itself: a 20-byte header and one more zero word.
        appendU64(out, 24);
        appendU32(out, 0);
        appendU32(out, 1);
        appendU32(out, 0);
        appendU32(out, 0);
        return out;
    }
    const ByteVector nested = frameChain(frames, from + 1);
    appendU64(out, 20 + nested.size() + frames[from].payload.size());
    appendU32(out, 0);
    appendU32(out, frames[from].type);
    appendU32(out, 0);
    return joined({out, nested, frames[from].payload});
}

} // namespace

// The leading size covers the whole item, including its own eight bytes. With no frames and no
// children that is 40 + 24 + 8 = 72. Each child is a finished item behind 12 zero bytes.
ByteVector niItem(const std::vector<NiFrame>& frames, const std::vector<ByteVector>& children)
{
    const ByteVector chain = frameChain(frames, 0);
    ByteVector tail;
    appendU32(tail, 0);
    appendU32(tail, static_cast<std::uint32_t>(children.size()));
    for (const ByteVector& child : children) {
        tail.insert(tail.end(), 12, 0);
        tail.insert(tail.end(), child.begin(), child.end());
    }
    ByteVector head;
    appendU64(head, 40 + chain.size() + tail.size());
    appendU32(head, 0);
    formats::appendText(head, "hsin");
    head.insert(head.end(), 24, 0);
    return joined({head, chain, tail});
}

NiFrame appIdFrame(std::uint32_t appId)
{
    ByteVector payload(5, 0);
    appendU32(payload, appId);
    return {101, payload};
}

// The preset starts 20 bytes into the payload, after its length and a zero word.
NiFrame presetFrame(const ByteVector& preset)
{
    ByteVector payload(12, 0);
    appendU32(payload, static_cast<std::uint32_t>(preset.size()));
    appendU32(payload, 0);
    return {109, joined({payload, preset})};
}

NiFrame libraryNamesFrame(const std::vector<std::string>& names)
{
    ByteVector payload;
    appendU32(payload, 0);
    appendU32(payload, 1);
    appendU32(payload, 0);
    appendU32(payload, static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) {
        appendUtf16(payload, name);
    }
    return {106, payload};
}

NiFrame subtreeFrame(const ByteVector& item)
{
    ByteVector payload{0, 0, 0, 0, 0};
    return {115, joined({payload, item})};
}

// The fifth byte is 1 here and 0 in subtreeFrame, and says whether the two sizes are present.
// expandedSize is written as given, so it may disagree with the data.
NiFrame compressedSubtreeFrame(const ByteVector& compressed, std::uint32_t expandedSize)
{
    ByteVector payload{0, 0, 0, 0, 1};
    appendU32(payload, expandedSize);
    appendU32(payload, static_cast<std::uint32_t>(compressed.size()));
    return {115, joined({payload, compressed})};
}

// The zone covers key 60 alone and keeps fileIndex 0, matching the single entry in the file list.
// Version 154 is passed twice so that layout and structure agree.
ByteVector onePianoPreset(std::string_view name, std::string_view sample)
{
    ZoneFields zone;
    zone.lowKey = 60;
    zone.highKey = 60;
    return joined({fileList61({relativePath("Samples", sample)}),
                   programChunk(name, {structure(90, groupPrivateData({"G"}), {})},
                                {{0, structure(154, zonePrivateData(zone, 154), {})}})});
}

// Table order and data order are independent. If the first file has order 2 and 10 bytes and the
// second order 1 and 4 bytes, the second file's data comes first and the table holds ends 14 and
// 4.
ByteVector monolith57(const std::vector<MonolithFile>& files)
{
    std::vector<const MonolithFile*> sorted;
    for (const MonolithFile& file : files) {
        sorted.push_back(&file);
    }
    // A stable sort keeps files of equal order in the sequence given.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MonolithFile* a, const MonolithFile* b) { return a->order < b->order; });
    ByteVector data;
    // Keyed by address, so files with equal names or orders stay apart; the pointers refer to
    // elements of files, which does not change here.
    std::map<const MonolithFile*, std::uint64_t> ends;
    for (const MonolithFile* file : sorted) {
        data.insert(data.end(), file->data.begin(), file->data.end());
        ends[file] = data.size();
    }
    ByteVector out{0x2F, 0x5C, 0x20, 0x4E};
    out.resize(272, 0);
    appendU64(out, files.size());
    out.resize(904, 0);
    for (const MonolithFile& file : files) {
        ByteVector entry;
        appendU64(entry, static_cast<std::uint64_t>(file.order));
        entry.resize(24, 0);
        for (const char c : file.name) {
            appendU16(entry, static_cast<std::uint8_t>(c));
        }
        // Fixes the end offset at byte 632 of a 640-byte entry. The name has room for 304 units,
        // and a longer one is cut.
        entry.resize(632, 0);
        appendU64(entry, ends[&file]);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    // Pads so that data starts at 1536 + 640 per file, or 2816 for two files. The stored ends
    // count from there, not from the start of the output.
    out.resize(1536 + 640 * files.size(), 0);
    return joined({out, data});
}

} // namespace brovane::testing::kontakt
