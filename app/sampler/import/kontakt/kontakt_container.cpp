/*
 * Walks a tree of items and decides from what it gathered whether there is an instrument to return
 * or which refusal to throw. walkNiContainerItem goes through an item's frames and then its
 * children, and handlePayload picks out the few frame types that matter; a frame with a packed
 * subtree leads back into the walk. The findings collect in one NiContainerWalk, which
 * finishNiContainer judges once the walk has ended. readKontaktMonolith finds the instrument
 * through a file table, hands its bytes to that same path and adds samples that are read from the
 * shared KontaktFile when asked for.
 */
#include "app/sampler/import/kontakt/kontakt_container.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/kontakt/fastlz.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace brovane::sampler {

using formats::ByteVector;
using formats::ByteView;
using formats::KorgFormatException;

namespace {

// Children and unpacked subtrees both go one level deeper, so this one limit stops recursion
// through either: level 64 is still walked, level 65 is the damaged-file error.
constexpr int maxWalkDepth = 64;
constexpr int maxChainFrames = 4096;
constexpr std::uint32_t maxChildItems = 100'000;
constexpr std::uint32_t maxNamesPerFrame = 64;
constexpr std::size_t shortestSubtree = 32;
constexpr std::int64_t monolithTableStart = 904;
constexpr std::int64_t monolithDataStart = 1536;
constexpr std::int64_t monolithEntrySize = 640;
constexpr std::int64_t maxMonolithEntries = 200'000;

[[noreturn]] void damaged()
{
    throw KorgFormatException(kontaktDamagedText);
}

bool hasHsin(ByteView data, std::size_t position)
{
    return data.size() >= position + 16 && std::memcmp(data.data() + position + 12, "hsin", 4) == 0;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string extensionOf(const std::string& lowerName)
{
    const auto dot = lowerName.rfind('.');
    return dot == std::string::npos ? std::string() : lowerName.substr(dot);
}

// The name after the last separator, with "\" read as "/".
std::string baseName(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The names follow a leading number that must be 1; with another value the frame is ignored. Names
// read before a KorgFormatException stay in the walk, because handlePayload catches it without
// undoing them.
void readLibraryNames(NiContainerWalk& walk, ByteView payload)
{
    KontaktReader reader(payload, 4);
    if (reader.readU32() != 1) {
        return;
    }
    reader.skip(4);
    const std::uint32_t count = reader.readU32();
    for (std::uint32_t i = 0; i < std::min(count, maxNamesPerFrame); ++i) {
        std::string name = trimmed(reader.utf16String());
        if (!name.empty()) {
            walk.libraryNames.push_back(std::move(name));
        }
    }
}

// Byte 4 tells how the subtree is stored: zero means a plain item from byte 5 on; otherwise two
// 32-bit sizes follow, expanded then compressed, and the FastLZ data begins at byte 13. The try
// covers the decompression alone, so a damaged item inside a readable subtree does not set the
// protected flag but throws on to handlePayload.
void readSubtree(NiContainerWalk& walk, ByteView payload, int depth)
{
    KontaktReader reader(payload, 4);
    if (reader.readU8() == 0) {
        walkNiContainerItem(walk, payload, 5, depth + 1);
        return;
    }
    const std::uint32_t expanded = reader.readU32();
    const std::uint32_t compressed = reader.readU32();
    // An oversized claim is dropped before decompression and leaves the protected flag as it was.
    if (expanded > maxKontaktInstrumentBytes) {
        return;
    }
    const std::size_t at = reader.take(compressed);
    ByteVector tree;
    try {
        tree = decodeFastLz(payload.subspan(at, compressed), expanded);
    }
    catch (const KorgFormatException&) {
        walk.protectedContent = true;
        return;
    }
    // An encrypted subtree does not decompress to a container of its own.
    if (tree.size() < shortestSubtree || !hasHsin(tree, 0)) {
        walk.protectedContent = true;
        return;
    }
    walkNiContainerItem(walk, tree, 0, depth + 1);
}

// The first type 109 and the first type 101 frame that can be read win. Type 109 stands outside
// the try, so a KorgFormatException from it ends the walk of this container; when that container
// is an unpacked subtree, the enclosing type 115 case catches it and the outer walk goes on.
void handlePayload(NiContainerWalk& walk, std::uint32_t type, ByteView payload, int depth)
{
    if (type == 109) {
        if (!walk.presetData) {
            KontaktReader reader(payload, 12);
            const std::uint32_t length = reader.readU32();
            reader.skip(4);
            walk.presetData = reader.bytes(length);
        }
        return;
    }
    try {
        if (type == 101 && !walk.appId) {
            KontaktReader reader(payload, 5);
            walk.appId = reader.readU32();
        }
        else if (type == 106) {
            readLibraryNames(walk, payload);
        }
        else if (type == 115) {
            readSubtree(walk, payload, depth);
        }
        else if (type == 116) {
            walk.protectedContent = true;
        }
    }
    catch (const KorgFormatException&) {
        // A frame that does not read costs only itself; the preset may still be found in the next.
    }
}

} // namespace

bool isKontaktAudioName(const std::string& lowerName)
{
    const std::string extension = extensionOf(lowerName);
    return extension == ".wav" || extension == ".ncw" || extension == ".aif" || extension == ".aiff";
}

KontaktFile::KontaktFile(const std::filesystem::path& path)
{
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!*stream || error) {
        damaged();
    }
    m_stream = std::move(stream);
    m_length = static_cast<std::int64_t>(size);
}

KontaktFile::KontaktFile(std::unique_ptr<std::istream> stream, std::int64_t length)
    : m_stream(std::move(stream)), m_length(length)
{
}

// The range test subtracts instead of adding, so a huge length cannot overflow past it. clear()
// removes the fail state that a short read leaves, without which the next seek would fail. The
// gcount test catches a stream that yields fewer bytes than its stated length, and bytesRead
// counts completed reads.
ByteVector KontaktFile::readFileRange(std::int64_t offset, std::int64_t length)
{
    if (offset < 0 || length < 0 || offset > m_length || length > m_length - offset) {
        damaged();
    }
    ByteVector bytes(static_cast<std::size_t>(length));
    m_stream->clear();
    m_stream->seekg(offset);
    m_stream->read(reinterpret_cast<char*>(bytes.data()), length);
    if (m_stream->gcount() != length) {
        damaged();
    }
    m_bytesRead += length;
    return bytes;
}

bool KontaktFile::startsWithBytes(const std::uint8_t (&bytes)[4])
{
    return m_length >= 4 && std::memcmp(readFileRange(0, 4).data(), bytes, 4) == 0;
}

// An item is a 40-byte header, a chain of frames and a child list. The frames nest: 20 bytes of
// header, the next frame, then the payload. With a frame at 40 of size 100 and the next at 60 of
// size 50, the payload runs from 110 to 140; the loop then moves to 60, whose own payload ends at
// 110. Payloads are therefore handled from the outermost inwards.
void walkNiContainerItem(NiContainerWalk& walk, ByteView data, std::size_t position, int depth)
{
    if (depth > maxWalkDepth || position > data.size()) {
        damaged();
    }
    KontaktReader header(data, position);
    const std::int64_t itemSize = header.readI64();
    if (itemSize < 40 || static_cast<std::uint64_t>(itemSize) > data.size() - position || !hasHsin(data, position)) {
        damaged();
    }
    const std::size_t itemEnd = position + static_cast<std::size_t>(itemSize);
    const ByteView item = data.first(itemEnd);
    KontaktReader chainHeader(item, position + 40);
    const std::int64_t chainSize = chainHeader.readI64();
    if (chainSize < 24 || static_cast<std::uint64_t>(chainSize) > itemEnd - position - 40) {
        damaged();
    }
    const std::size_t chainEnd = position + 40 + static_cast<std::size_t>(chainSize);
    std::size_t frame = position + 40;
    std::size_t parentEnd = chainEnd;
    // Type 1 ends the chain; 4096 frames without one also just end the loop, and the children are
    // read next.
    for (int count = 0; count < maxChainFrames; ++count) {
        KontaktReader reader(item.first(parentEnd), frame);
        const std::int64_t frameSize = reader.readI64();
        if (frameSize < 20 || static_cast<std::uint64_t>(frameSize) > parentEnd - frame) {
            damaged();
        }
        const std::size_t frameEnd = frame + static_cast<std::size_t>(frameSize);
        reader.skip(4);
        const std::uint32_t type = reader.readU32();
        if (type == 1) {
            break;
        }
        KontaktReader nested(item.first(frameEnd), frame + 20);
        const std::int64_t nestedSize = nested.readI64();
        if (nestedSize < 20 || static_cast<std::uint64_t>(nestedSize) > frameEnd - frame - 20) {
            damaged();
        }
        const std::size_t payloadStart = frame + 20 + static_cast<std::size_t>(nestedSize);
        handlePayload(walk, type, item.subspan(payloadStart, frameEnd - payloadStart), depth);
        frame += 20;
        parentEnd = frameEnd;
    }
    KontaktReader children(item, chainEnd);
    children.skip(4);
    const std::uint32_t childCount = children.readU32();
    if (childCount > maxChildItems) {
        damaged();
    }
    std::size_t child = children.position();
    for (std::uint32_t i = 0; i < childCount; ++i) {
        KontaktReader prefix(data, child);
        prefix.skip(12);
        const std::size_t start = prefix.position();
        walkNiContainerItem(walk, data, start, depth + 1);
        // The call above has checked this size to be at least 40 and within data, so the position
        // moves forward and stays inside.
        child = start + static_cast<std::size_t>(KontaktReader(data, start).readI64());
    }
}

// The names fill the {p} mark, which the text must contain: names A to D give " (A, B, C)", and an
// empty list simply removes the mark.
std::string kontaktProtectedMessage(const std::vector<std::string>& libraryNames)
{
    std::string names;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, libraryNames.size()); ++i) {
        names += (i == 0 ? " (" : ", ") + libraryNames[i];
    }
    if (!names.empty()) {
        names += ")";
    }
    std::string message = kontaktProtectedText;
    message.replace(message.find("{p}"), 3, names);
    return message;
}

// An application number other than 2 or 9 refuses first; a missing one is accepted. A preset then
// wins even if protected content was also seen. Without a preset, a library name alone is enough
// for the protected message.
KontaktInstrument finishNiContainer(ByteView bytes, std::map<std::string, KontaktSampleBytes> embeddedSamples,
                                    bool fromMonolith)
{
    NiContainerWalk walk;
    walkNiContainerItem(walk, bytes, 0, 0);
    if (walk.appId && *walk.appId != 2 && *walk.appId != 9) {
        throw KorgFormatException(kontaktOtherApplicationText);
    }
    if (!walk.presetData) {
        if (!walk.protectedContent && walk.libraryNames.empty()) {
            throw KorgFormatException(kontaktNoReadableInstrumentText);
        }
        throw KorgFormatException(kontaktProtectedMessage(walk.libraryNames));
    }
    KontaktInstrument instrument;
    instrument.version = fromMonolith ? "5-7 monolith" : "5-7";
    instrument.programs = readKontaktPreset(*walk.presetData).programs;
    instrument.embeddedSamples = std::move(embeddedSamples);
    return instrument;
}

KontaktInstrument readKontaktMonolith(const std::shared_ptr<KontaktFile>& file)
{
    if (file->length() < monolithTableStart) {
        damaged();
    }
    const ByteVector countBytes = file->readFileRange(272, 8);
    const std::int64_t entryCount = KontaktReader(countBytes).readI64();
    if (entryCount < 1 || entryCount > maxMonolithEntries ||
        file->length() < monolithDataStart + monolithEntrySize * entryCount) {
        damaged();
    }
    const ByteVector table = file->readFileRange(monolithTableStart, monolithEntrySize * entryCount);
    struct Entry {
        std::int64_t order = 0;
        std::string name;
        std::int64_t endOffset = 0;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(entryCount));
    for (std::int64_t i = 0; i < entryCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(i * monolithEntrySize);
        Entry entry;
        entry.order = KontaktReader(table, at).readI64();
        entry.endOffset = KontaktReader(table, at + 632).readI64();
        // The name field holds up to 300 UTF-16 units and ends at the first zero unit.
        std::uint32_t units = 0;
        while (units < 300 && formats::readLe16(table.data() + at + 24 + 2 * units) != 0) {
            ++units;
        }
        // utf16String expects a 32-bit unit count in front, so one is built here: 300 units give
        // the bytes 44, 1, 0, 0.
        ByteVector counted{static_cast<std::uint8_t>(units & 255), static_cast<std::uint8_t>(units >> 8), 0, 0};
        counted.insert(counted.end(), table.begin() + static_cast<std::ptrdiff_t>(at + 24),
                       table.begin() + static_cast<std::ptrdiff_t>(at + 24 + 2 * units));
        entry.name = trimmed(KontaktReader(counted).utf16String());
        entries.push_back(std::move(entry));
    }
    // Entries store where their data ends, not where it starts, so the order must be settled
    // before lengths are taken: ends of 1000 and 1500 make the second entry 500 bytes long,
    // starting 1000 bytes after dataStart.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    const std::int64_t dataStart = monolithDataStart + monolithEntrySize * entryCount;
    std::int64_t previousEnd = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> instrumentRange;
    std::map<std::string, KontaktSampleBytes> samples;
    for (const Entry& entry : entries) {
        const std::int64_t length = entry.endOffset - previousEnd;
        const std::int64_t start = dataStart + previousEnd;
        if (length < 0 || start > file->length() || length > file->length() - start) {
            damaged();
        }
        // Moved on for entries of other kinds too, since their bytes lie between the files that
        // are used.
        previousEnd = entry.endOffset;
        const std::string lower = shell::lowerAscii(entry.name);
        const std::string extension = extensionOf(lower);
        if (extension == ".nki" && !instrumentRange) {
            instrumentRange = std::make_pair(start, length);
        }
        else if (isKontaktAudioName(lower)) {
            // The lambda shares ownership of the file and reads nothing until it is called. Keys
            // are lower-case names without folders, the form embeddedSample looks up; a later
            // entry with the same key replaces the earlier.
            samples[baseName(lower)] = [file, start, length] { return file->readFileRange(start, length); };
        }
    }
    if (!instrumentRange) {
        throw KorgFormatException(kontaktMonolithWithoutInstrumentText);
    }
    if (instrumentRange->second > maxKontaktInstrumentBytes) {
        damaged();
    }
    const ByteVector instrument = file->readFileRange(instrumentRange->first, instrumentRange->second);
    return finishNiContainer(instrument, std::move(samples), true);
}

} // namespace brovane::sampler
