/*
 * Turns the little-endian bytes of a Kontakt preset into programs with groups, zones and sample
 * paths, and decodes sample paths kept as text. readKontaktPreset splits the bytes into chunks,
 * reads the file list first because zones hold only an index into it, then walks nested containers
 * down to the programs. KontaktReader checks each read against the bytes left and throws when they
 * run short, so the parsers mostly leave lengths to it. Where that exception is caught decides the
 * cost: a group chunk, a loop or a side container is dropped, while damage in the file list or a
 * top-level program ends the import.
 */
#include "app/sampler/import/kontakt/kontakt_preset.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/import_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace brovane::sampler {

using formats::ByteVector;
using formats::ByteView;
using formats::KorgFormatException;

namespace {

// Bounds for counts taken from the file, tested before they drive a loop. Most of them refuse the
// data when exceeded; maxParameterSlots only cuts the loop short.
constexpr std::uint32_t maxUtf16Units = 65536;
constexpr std::int64_t maxFileListEntries = 4'000'000;
constexpr std::uint32_t maxPathSegments = 4096;
constexpr std::uint32_t maxGroups = 100'000;
constexpr std::uint32_t maxZones = 4'000'000;
constexpr int maxParameterSlots = 4096;
// Zones of version 156 are still read; one of version 157 refuses the preset.
constexpr int newestZoneVersion = 156;
// Depth starts at 0 for the outermost chunks, so four nested levels of containers are opened and a
// fifth is passed over without an error.
constexpr int maxContainerDepth = 4;
// Exclusive bound on an envelope value after its division by 1000; 600.0 itself is refused.
constexpr double longestEnvelopeStage = 600.0;

[[noreturn]] void damaged()
{
    throw KorgFormatException(kontaktDamagedText);
}

// Does no bounds check of its own, so callers test the size first: the furthest read, at offset
// 54, ends at byte 58, and that branch asks for at least 59.
float f32At(ByteView bytes, std::size_t offset)
{
    return std::bit_cast<float>(formats::readLe32(bytes.data() + offset));
}

// Serves velocities as well as keys. The callers pass unsigned 16-bit values, so in practice only
// the top is cut, as 300 becomes 127.
int clampKey(int value)
{
    return std::clamp(value, 0, 127);
}

// Damage and a too new version arrive as the same exception type, so only the message tells them
// apart; the two texts must stay different.
bool isTooNew(const KorgFormatException& error)
{
    return error.message() == kontaktTooNewText;
}

// The drive of a path entry: "/" for none, "C:" and "C" both become "C:/".
std::string driveText(const std::string& drive)
{
    if (drive.empty()) {
        return "/";
    }
    return drive.back() == ':' ? drive + "/" : drive + ":/";
}

// A body with fewer than four bytes left counts as an empty list, not as damage.
std::vector<KontaktSamplePath> readPathList(KontaktReader& reader)
{
    std::vector<KontaktSamplePath> list;
    if (reader.remaining() < 4) {
        return list;
    }
    const std::int32_t count = reader.readI32();
    if (count < 0 || count > maxFileListEntries) {
        damaged();
    }
    for (std::int32_t i = 0; i < count; ++i) {
        list.push_back(readKontaktPathEntry(reader));
    }
    return list;
}

// Two lists in a row; the first is an older copy and is left out.
std::vector<KontaktSamplePath> readSecondPathList(KontaktReader& reader)
{
    // Entries vary in length, so the first list has to be parsed to find where the second begins.
    readPathList(reader);
    return readPathList(reader);
}

// Each record gets its own reader at a fixed stride of 34 bytes after the count byte, so the third
// starts at 69 whatever was read of the second. Values set before a short record throws stay in
// the group, because readKontaktGroup catches the exception.
void readStartCriteria(KontaktGroup& group, ByteView body)
{
    KontaktReader reader(body);
    const int count = reader.readU8();
    for (int i = 0; i < count; ++i) {
        KontaktReader record(body, 1 + static_cast<std::size_t>(i) * 34);
        record.skip(1);
        // Another value here ends the reading without an error and keeps what earlier records
        // gave.
        if (record.readU16() != 0x70) {
            return;
        }
        const std::int32_t mode = record.readI32();
        record.skip(4);
        const int key = record.readU16();
        record.skip(8);
        const int value = record.readU16();
        // A round-robin position already held is kept, so later records do not replace it; the
        // keyswitch below follows the same rule.
        if ((mode == 3 || mode == 4) && !group.roundRobinPosition) {
            group.roundRobinPosition = value;
        }
        else if (mode == 1 && key <= 127 && !group.keyswitch) {
            group.keyswitch = key;
        }
        else if (mode == 5) {
            group.sequencerOnly = true;
        }
    }
}

// Walks the slots and hands each filled one to readGroupEnvelope, which ignores those it has no
// use for. If two slots hold a usable envelope, the later one wins, since both write the same
// group fields.
void readParameterSlots(KontaktGroup& group, ByteView body)
{
    KontaktReader reader(body);
    reader.skip(1);
    const int version = reader.readU16();
    // The count grew from 16 to 32 bits at version 19. A negative count simply runs no loop.
    const std::int64_t count = version >= 19 ? std::int64_t{reader.readI32()} : std::int64_t{reader.readU16()};
    for (std::int64_t i = 0; i < std::min<std::int64_t>(count, maxParameterSlots) && reader.remaining() > 0; ++i) {
        // An empty slot is this single zero byte, with no number or module after it.
        if (reader.readU8() == 0) {
            continue;
        }
        const int slot = reader.readU16();
        const ByteVector module = reader.bytes(reader.readU32());
        readGroupEnvelope(group, slot, module);
    }
}

// The mask has one bit per stored loop and records exist only for set bits, so a mask of 5 means
// two records. The zone takes the first usable loop and keeps it.
void readZoneLoops(KontaktZone& zone, ByteView body)
{
    KontaktReader reader(body);
    const std::uint16_t mask = reader.readU16();
    bool first = true;
    for (int bit = 0; bit < 8; ++bit) {
        if ((mask & (1u << bit)) == 0) {
            continue;
        }
        // One extra byte separates records. With 2 mask bytes and 27 bytes per record, the first
        // record starts at 2 and the second at 30, not 29.
        if (!first) {
            reader.skip(1);
        }
        first = false;
        if (reader.readU16() != 0x60) {
            return;
        }
        const std::int32_t mode = reader.readI32();
        const std::uint32_t start = reader.readU32();
        const std::uint32_t length = reader.readU32();
        reader.skip(13);
        if ((mode == 1 || mode == 2) && length != 0 && !zone.loop) {
            // The sum is made in 64 bits, so a large start and length cannot wrap. Start 1000 and
            // length 500 give the pair 1000 and 1500.
            zone.loop = std::make_pair(std::int64_t{start}, std::int64_t{start} + length);
        }
    }
}

// The position `count` characters (UTF-8 code points) past `from`, or none past the end.
std::optional<std::size_t> advanceCharacters(std::string_view text, std::size_t from, std::size_t count)
{
    std::size_t position = from;
    for (std::size_t i = 0; i < count; ++i) {
        if (position >= text.size()) {
            return std::nullopt;
        }
        ++position;
        // Bytes of the form 10xxxxxx continue a character: for C3 A9 the step above passes C3 and
        // this loop passes A9, counted as one.
        while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
            ++position;
        }
    }
    return position;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Replaces "%" and exactly four hex digits by the character of that code, so "%0041b" becomes
// "Ab". A percent sign without four hex digits behind it stays as it is, as in "100%".
std::string decodePercentCodes(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 4 < text.size()) {
            int code = 0;
            bool hex = true;
            for (std::size_t k = 1; k <= 4 && hex; ++k) {
                const int digit = hexDigit(text[i + k]);
                hex = digit >= 0;
                code = code * 16 + digit;
            }
            if (hex) {
                appendUtf8(out, static_cast<std::uint32_t>(code));
                // Passes the four digits; the loop's own increment passes the percent sign.
                i += 4;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

// The one place where the position moves on after a bounds check. It returns the start of the
// range just claimed, and a refused count leaves the position unchanged. Comparing with the bytes
// left, rather than adding to the position first, keeps a huge count from wrapping.
std::size_t KontaktReader::take(std::int64_t count)
{
    if (count < 0 || static_cast<std::uint64_t>(count) > remaining()) {
        damaged();
    }
    const std::size_t start = m_position;
    m_position += static_cast<std::size_t>(count);
    return start;
}

std::uint8_t KontaktReader::readU8()
{
    return m_bytes[take(1)];
}

std::uint16_t KontaktReader::readU16()
{
    return formats::readLe16(m_bytes.data() + take(2));
}

std::uint32_t KontaktReader::readU32()
{
    return formats::readLe32(m_bytes.data() + take(4));
}

std::int32_t KontaktReader::readI32()
{
    return static_cast<std::int32_t>(readU32());
}

float KontaktReader::readF32()
{
    return std::bit_cast<float>(readU32());
}

// Joins two 32-bit halves, low half first. A set top bit counts as damage, so the result is never
// negative.
std::int64_t KontaktReader::readI64()
{
    const std::size_t at = take(8);
    const std::uint64_t value =
        formats::readLe32(m_bytes.data() + at) | (std::uint64_t{formats::readLe32(m_bytes.data() + at + 4)} << 32);
    if (value > static_cast<std::uint64_t>(INT64_MAX)) {
        damaged();
    }
    return static_cast<std::int64_t>(value);
}

// Returns a copy, so the chunks and structures built from it own their bytes. The 64-bit parameter
// keeps a 32-bit length above 0x7FFFFFFF positive until it is checked.
ByteVector KontaktReader::bytes(std::int64_t count)
{
    const std::size_t at = take(count);
    return {m_bytes.begin() + static_cast<std::ptrdiff_t>(at),
            m_bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(count))};
}

// The stored length counts 16-bit units, not characters.
std::string KontaktReader::utf16String()
{
    const std::uint32_t count = readU32();
    if (count > maxUtf16Units) {
        damaged();
    }
    // The whole field is claimed before decoding, so stopping at a zero unit still leaves the
    // reader behind the padding.
    const std::size_t at = take(std::int64_t{count} * 2);
    std::string text;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t unit = formats::readLe16(m_bytes.data() + at + 2 * i);
        if (unit == 0) {
            // A name padded with zero units ends at the first of them.
            break;
        }
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = formats::readLe16(m_bytes.data() + at + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner has no valid UTF-8 form, so the replacement character
        // stands in for it.
        if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD;
        }
        appendUtf8(text, unit);
    }
    return text;
}

// Each chunk is a 16-bit id, a 32-bit length and its body. One to five bytes left at the end
// cannot hold a header and are ignored, but a length beyond the remaining bytes throws.
std::vector<KontaktChunk> readKontaktChunks(ByteView bytes)
{
    std::vector<KontaktChunk> chunks;
    KontaktReader reader(bytes);
    while (reader.remaining() > 5) {
        KontaktChunk chunk;
        chunk.id = reader.readU16();
        chunk.body = reader.bytes(reader.readU32());
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// A leading zero byte marks the plain form, which has no version or children and takes everything
// left as private data. It is therefore allowed only where the structure fills its body alone;
// inside a list of groups or zones it would swallow the entries that follow.
KontaktStruct readKontaktStruct(KontaktReader& reader, bool allowPlain)
{
    KontaktStruct structure;
    if (reader.readU8() == 0) {
        if (!allowPlain) {
            damaged();
        }
        structure.privateData = reader.bytes(static_cast<std::int64_t>(reader.remaining()));
        return structure;
    }
    structure.version = reader.readU16();
    // A block with its own length lies between the version and the private data and has to be
    // passed to reach them.
    reader.skip(reader.readU32());
    structure.privateData = reader.bytes(reader.readU32());
    structure.children = reader.bytes(reader.readU32());
    return structure;
}

// Chunk 61 has no version word and holds two lists. Other ids start with a version: 2 means the
// same two lists, 3 a single list with extra bytes per entry, and anything else is refused as
// unknown.
std::vector<KontaktSamplePath> readKontaktFileList(int chunkId, ByteView body)
{
    KontaktReader reader(body);
    if (chunkId == 61) {
        return readSecondPathList(reader);
    }
    const int listVersion = reader.readU16();
    if (listVersion == 2) {
        return readSecondPathList(reader);
    }
    if (listVersion != 3) {
        throw KorgFormatException(kontaktUnknownListText);
    }
    const std::int32_t count = reader.readI32();
    if (count < 0 || count > maxFileListEntries) {
        damaged();
    }
    reader.skip(8);
    std::vector<KontaktSamplePath> list;
    // Reads one entry fewer than the stored count: 5 gives four entries, 0 and 1 give none.
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        list.push_back(readKontaktPathEntry(reader));
        // The last entry may end before its 28 trailing bytes are complete, so the skip is limited
        // to what is left.
        reader.skip(static_cast<std::int64_t>(std::min<std::size_t>(28, reader.remaining())));
    }
    return list;
}

// Builds the path by appending segments in order, each a type byte with its own payload. A drive
// "C", a folder "Samples" and a name "a.wav" give "C:/Samples/a.wav". No segments give an empty
// path.
KontaktSamplePath readKontaktPathEntry(KontaktReader& reader)
{
    const std::uint32_t segments = reader.readU32();
    if (segments > maxPathSegments) {
        damaged();
    }
    KontaktSamplePath result;
    for (std::uint32_t i = 0; i < segments; ++i) {
        switch (reader.readU8()) {
        case 0: {
            std::string drive;
            for (int k = 0; k < 2; ++k) {
                // A drive shorter than two bytes is padded with zeros; two zeros leave it empty
                // and the path starts with "/".
                if (const std::uint8_t byte = reader.readU8(); byte != 0) {
                    drive += static_cast<char>(byte);
                }
            }
            result.path += driveText(drive);
            result.absolute = true;
            break;
        }
        case 1:
            result.path += driveText(reader.utf16String());
            result.absolute = true;
            break;
        case 2:
            result.path += reader.utf16String() + "/";
            break;
        case 3:
            result.path += "../";
            break;
        case 4:
        case 9:
            result.path += reader.utf16String();
            break;
        case 6:
            break;
        case 8:
            // The text is not kept, but it must be read so that the next type byte is found.
            reader.utf16String();
            result.inLibraryArchive = true;
            break;
        default:
            // The payload length of an unknown type cannot be known, so reading on would misplace
            // all that follows.
            damaged();
        }
    }
    return result;
}

// The fields come in fixed order behind a name of variable length, so each skip is needed to keep
// the later ones in place. Damage here throws to the caller, unlike damage inside a child chunk.
KontaktGroup readKontaktGroup(const KontaktStruct& structure)
{
    KontaktGroup group;
    KontaktReader reader(structure.privateData);
    group.name = reader.utf16String();
    group.volume = reader.readF32();
    group.pan = reader.readF32();
    group.tune = reader.readF32();
    reader.skip(2);
    group.releaseTrigger = reader.readU8() != 0;
    reader.skip(15);
    group.muted = reader.readU8() != 0;
    group.soloed = reader.readU8() != 0;
    // The split into chunks happens outside the try, so a wrong chunk length fails the group as a
    // whole.
    for (const KontaktChunk& chunk : readKontaktChunks(structure.children)) {
        try {
            if (chunk.id == 56) {
                readStartCriteria(group, chunk.body);
            }
            else if (chunk.id == 59) {
                readParameterSlots(group, chunk.body);
            }
        }
        catch (const KorgFormatException&) {
            // One damaged chunk costs only what it held.
        }
    }
    return group;
}

// Returns none for a zone that cannot name its sample, which drops just that zone; private data
// that ends within the fixed fields throws instead.
std::optional<KontaktZone> readKontaktZone(const KontaktStruct& structure, const std::vector<KontaktSamplePath>& files)
{
    KontaktZone zone;
    KontaktReader reader(structure.privateData);
    zone.sampleStart = reader.readU32();
    const std::uint32_t cut = reader.readU32();
    // Kept as a negative number: a cut of 100 becomes -100. Zero and values above 0x7FFFFFFE mean
    // no cut.
    zone.sampleEnd = (cut >= 1 && cut <= 0x7FFFFFFEu) ? -std::int64_t{cut} : 0;
    reader.skip(4);
    zone.lowVelocity = clampKey(reader.readU16());
    zone.highVelocity = clampKey(reader.readU16());
    zone.lowKey = clampKey(reader.readU16());
    zone.highKey = clampKey(reader.readU16());
    reader.skip(8);
    zone.rootKey = clampKey(reader.readU16());
    zone.volume = reader.readF32();
    zone.pan = reader.readF32();
    zone.tune = reader.readF32();
    // Versions from 154 on have six more bytes before the 32-bit file index, hence the test for
    // ten.
    if (structure.version > 153) {
        if (reader.remaining() < 10) {
            return std::nullopt;
        }
        reader.skip(6);
    }
    const std::uint32_t fileIndex = reader.readU32();
    // With an empty file list this drops every zone.
    if (fileIndex >= files.size()) {
        return std::nullopt;
    }
    const KontaktSamplePath& file = files[fileIndex];
    zone.samplePath = file.path;
    zone.pathAbsolute = file.absolute;
    zone.inLibraryArchive = file.inLibraryArchive;
    for (const KontaktChunk& chunk : readKontaktChunks(structure.children)) {
        if (chunk.id == 57 && chunk.body.size() >= 2) {
            try {
                readZoneLoops(zone, chunk.body);
            }
            catch (const KorgFormatException&) {
                // A zone keeps playing without a loop it cannot read.
            }
        }
    }
    return zone;
}

// Groups and zones may come in either order, because a zone only stores its group number and never
// looks the group up here.
KontaktProgram readKontaktProgram(ByteView body, const std::vector<KontaktSamplePath>& files)
{
    KontaktReader outer(body);
    const KontaktStruct structure = readKontaktStruct(outer, true);
    KontaktProgram program;
    KontaktReader reader(structure.privateData);
    program.name = reader.utf16String();
    reader.skip(9);
    reader.readF32();
    program.pan = reader.readF32();
    program.tune = reader.readF32();
    reader.skip(22);
    program.soloEnabled = reader.readU8() != 0;
    for (const KontaktChunk& chunk : readKontaktChunks(structure.children)) {
        KontaktReader list(chunk.body);
        if (chunk.id == 51) {
            const std::uint32_t count = list.readU32();
            if (count > maxGroups) {
                damaged();
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                // Groups are keyed by their place in the list, counted from 0.
                program.groups[static_cast<int>(i)] = readKontaktGroup(readKontaktStruct(list));
            }
        }
        else if (chunk.id == 52) {
            const std::uint32_t count = list.readU32();
            if (count > maxZones) {
                damaged();
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t groupTag = list.readU32();
                const KontaktStruct zoneStruct = readKontaktStruct(list);
                // Tested before the fields are read, since a newer layout could be misread as
                // valid values.
                if (zoneStruct.version > newestZoneVersion) {
                    throw KorgFormatException(kontaktTooNewText);
                }
                if (std::optional<KontaktZone> zone = readKontaktZone(zoneStruct, files)) {
                    zone->groupIndex = static_cast<int>(groupTag);
                    program.zones.push_back(std::move(*zone));
                }
            }
        }
    }
    return program;
}

// Appends to the caller's list, so programs found before a container turns out damaged are kept. A
// program chunk is read outside the try: its damage costs the rest of the enclosing container, or
// the whole import at depth 0.
void walkKontaktPrograms(const std::vector<KontaktChunk>& chunks, int depth,
                         const std::vector<KontaktSamplePath>& files, std::vector<KontaktProgram>& programs)
{
    for (const KontaktChunk& chunk : chunks) {
        if (chunk.id == 40) {
            programs.push_back(readKontaktProgram(chunk.body, files));
        }
        else if ((chunk.id == 3 || chunk.id == 41) && depth < maxContainerDepth) {
            try {
                KontaktReader reader(chunk.body);
                const KontaktStruct structure = readKontaktStruct(reader, true);
                walkKontaktPrograms(readKontaktChunks(structure.children), depth + 1, files, programs);
            }
            catch (const KorgFormatException& error) {
                // A damaged side container is passed over; an instrument too new is refused all the same.
                if (isTooNew(error)) {
                    // Each outer level passes it on in the same way, so it reaches the caller of
                    // readKontaktPreset.
                    throw;
                }
            }
        }
    }
}

KontaktPreset readKontaktPreset(ByteView bytes)
{
    const std::vector<KontaktChunk> chunks = readKontaktChunks(bytes);
    // Chunk 61 is preferred wherever it stands; 75 is looked for only when there is none.
    auto list = std::find_if(chunks.begin(), chunks.end(), [](const KontaktChunk& c) { return c.id == 61; });
    if (list == chunks.end()) {
        list = std::find_if(chunks.begin(), chunks.end(), [](const KontaktChunk& c) { return c.id == 75; });
    }
    KontaktPreset preset;
    if (list != chunks.end()) {
        preset.files = readKontaktFileList(list->id, list->body);
    }
    walkKontaktPrograms(chunks, 0, preset.files, preset.programs);
    // Also reached when programs existed only inside containers that were passed over as damaged.
    if (preset.programs.empty()) {
        throw KorgFormatException(kontaktNoInstrumentText);
    }
    return preset;
}

// Takes all five values or none, so a group never holds half an envelope. The range test covers
// sustain too: 1.3 is clamped to 1.0, but -0.1 rejects the whole set.
void setGroupEnvelope(KontaktGroup& group, double attack, double hold, double decay, double sustain, double release)
{
    for (const double value : {attack, hold, decay, sustain, release}) {
        // NaN compares false with both bounds and would pass without the isfinite test.
        if (!std::isfinite(value) || value < 0 || value >= longestEnvelopeStage) {
            return;
        }
    }
    group.attack = attack;
    group.hold = hold;
    group.decay = decay;
    group.sustain = std::clamp(sustain, 0.0, 1.0);
    group.release = release;
}

// Finds a volume envelope in a module and stores it in the group. Anything that does not match the
// expected layout returns early and leaves the group as it was.
void readGroupEnvelope(KontaktGroup& group, int slot, ByteView module)
{
    if (slot != 0 && slot != 13) {
        return;
    }
    ByteVector publicData;
    ByteVector privateData;
    try {
        KontaktReader reader(module);
        // Only slot 0 has four bytes ahead of the module header.
        if (slot == 0) {
            reader.skip(4);
        }
        int kind = reader.readU8();
        if (kind == 0) {
            kind = reader.readU8();
        }
        const int moduleVersion = reader.readU16();
        if (kind != 1 || (moduleVersion != 0x80 && moduleVersion != 0x81)) {
            return;
        }
        publicData = reader.bytes(reader.readU32());
        if (reader.readU32() != 0) {
            return;
        }
        privateData = reader.bytes(reader.readU32());
    }
    catch (const KorgFormatException&) {
        return;
    }
    // The module's name sits near the end of its public data, as a u32 length and that many printable bytes.
    std::optional<std::string> name;
    std::size_t j = 0;
    // Tries name lengths from 0 up until the stored length agrees with the distance to the end: 4
    // bytes of length, the name, 4 bytes of tail. In 100 bytes "ENV_AHD" has length 7, so j is 85,
    // the name runs from 89 to 95 and the tail starts at 96. Requiring k + 16 bytes keeps j at 8
    // or more, which the look back to j - 7 below relies on.
    for (std::size_t k = 0; k <= 40 && !name; ++k) {
        if (publicData.size() < k + 16) {
            break;
        }
        j = publicData.size() - k - 8;
        if (formats::readLe32(publicData.data() + j) != k) {
            continue;
        }
        const auto begin = publicData.begin() + static_cast<std::ptrdiff_t>(j + 4);
        if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(k),
                        [](std::uint8_t c) { return c >= 32 && c <= 126; })) {
            name = std::string(begin, begin + static_cast<std::ptrdiff_t>(k));
        }
    }
    if (!name) {
        return;
    }
    const auto tail = static_cast<std::int32_t>(formats::readLe32(publicData.data() + publicData.size() - 4));
    if ((tail != 0 && tail != 2) || publicData[j - 7] != 0) {
        return;
    }
    // The text "volume" with its 32-bit length in front. Without it before the name, the module is
    // not taken as a volume envelope.
    static constexpr std::uint8_t volumeTag[] = {6, 0, 0, 0, 'v', 'o', 'l', 'u', 'm', 'e'};
    bool hasVolume = false;
    for (std::size_t p = 4; p + 18 <= j && p + sizeof volumeTag <= publicData.size() && !hasVolume; ++p) {
        hasVolume = std::memcmp(publicData.data() + p, volumeTag, sizeof volumeTag) == 0;
    }
    if (!hasVolume) {
        return;
    }
    if (*name == "ENV_DBD" && privateData.size() >= 46) {
        // The second stage counts only when the level between the stages is above zero: 200, 0.5
        // and 300 give 0.2 + 0.3 = 0.5, while a level of 0 gives 0.2.
        const double decay =
            f32At(privateData, 34) / 1000.0 + (f32At(privateData, 38) > 0 ? f32At(privateData, 42) / 1000.0 : 0.0);
        setGroupEnvelope(group, 0, 0, decay, 0, 0.05);
        return;
    }
    if ((*name == "ENV_AHDSR" || *name == "ENV_AHD" || *name == "<none>" || name->empty()) &&
        privateData.size() >= 59) {
        // Without a sustain stage, sustain is 0 and release takes the decay time. The flag at
        // offset 58 is why 59 bytes are required.
        const bool ahdOnly = privateData[58] != 0 || *name == "ENV_AHD";
        const double sustainRaw = f32At(privateData, 54);
        if (!std::isfinite(sustainRaw)) {
            return;
        }
        const double attack = f32At(privateData, 38) / 1000.0;
        // Hold is stored after decay, so the offsets do not follow the order of the stages.
        const double hold = f32At(privateData, 46) / 1000.0;
        const double decay = f32At(privateData, 42) / 1000.0;
        const double release = ahdOnly ? decay : f32At(privateData, 50) / 1000.0;
        setGroupEnvelope(group, attack, hold, decay, ahdOnly ? 0.0 : sustainRaw, release);
    }
}

// Text without a leading "@" is an ordinary path and only has its backslashes turned. Otherwise it
// is a run of letters with counted texts: "@v002C:d007SamplesF", eleven more characters and
// "a.wav" give "C:/Samples/a.wav".
KontaktSamplePath decodeKontaktSamplePath(std::string_view text)
{
    KontaktSamplePath result;
    if (text.empty() || text[0] != '@') {
        std::string path(text);
        std::replace(path.begin(), path.end(), '\\', '/');
        // "C:/x" counts as absolute, "C:x" does not. The test below 0x80 keeps the result free of
        // the locale's idea of a letter.
        const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                           static_cast<unsigned char>(path[0]) < 0x80 && path[1] == ':' && path[2] == '/';
        result.absolute = (!path.empty() && path[0] == '/') || drive;
        result.path = std::move(path);
        return result;
    }
    const auto badPath = [] { throw KorgFormatException(kontaktBadPathText); };
    std::size_t position = 1;
    // Reads three decimal digits and then that many characters, not bytes, so names outside ASCII
    // come out whole. The position never passes the end of the text, so the subtraction cannot
    // wrap.
    const auto token = [&] {
        if (text.size() - position < 3) {
            badPath();
        }
        std::size_t length = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const char c = text[position + i];
            if (c < '0' || c > '9') {
                badPath();
            }
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        position += 3;
        const std::optional<std::size_t> end = advanceCharacters(text, position, length);
        if (!end) {
            badPath();
        }
        const std::string value(text.substr(position, *end - position));
        position = *end;
        return value;
    };
    std::string buffer;
    bool volume = false;
    char letter = 0;
    for (;;) {
        if (position >= text.size()) {
            badPath();
        }
        letter = text[position++];
        if (letter == 'v') {
            const std::string t = token();
            buffer += t.find(':') != std::string::npos ? t + "/" : "/" + t + "/";
            volume = true;
        }
        else if (letter == 'b') {
            buffer += "../";
        }
        else if (letter == 'd') {
            buffer += token() + "/";
        }
        else if (letter == 'm') {
            token();
            // What was gathered so far is dropped, and the path starts again from here.
            buffer.clear();
            result.inLibraryArchive = true;
        }
        else {
            break;
        }
    }
    if (letter != 'F' && letter != 'f') {
        badPath();
    }
    // The name follows a fixed run of characters, 11 after "F" and 6 after "f", and extends to the
    // end of the text.
    const std::optional<std::size_t> nameStart = advanceCharacters(text, position, letter == 'F' ? 11 : 6);
    if (!nameStart) {
        badPath();
    }
    buffer += std::string(text.substr(*nameStart));
    // Decoded last, because the counted lengths refer to the coded text, where "%0041" is five
    // characters.
    result.path = decodePercentCodes(buffer);
    result.absolute = volume || (!result.path.empty() && result.path[0] == '/');
    return result;
}

} // namespace brovane::sampler
