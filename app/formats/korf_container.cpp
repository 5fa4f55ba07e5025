#include "app/formats/korf_container.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/large_buffer.h"
#include "app/formats/oc31.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace brovane::formats {

namespace {

constexpr std::size_t kChunkHeadSize = 8;
constexpr std::size_t kRootHeadSize = 8;
constexpr std::size_t kHeaderOffset = 8;
constexpr std::size_t kMagicOffset = 23; // header body bytes 7..10
constexpr std::size_t kMinHeaderBody = 11;
constexpr std::uint16_t kIndexChunkId = 0xFE00;
constexpr std::size_t kMaxRecordSize = 0xFFFF;
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;

const ByteVector kDefaultRootTag{0x01, 0x00, 0x01, 0x14};
const ByteVector kDefaultHeader{0x02, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x0C, 0x0B, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x4F, 0x52, 0x46, 0x00};
const ByteVector kLongDirectoryHead{0x05, 0x01, 0x00, 0x18};
const ByteVector kCompactDirectoryHead{0x05, 0x00, 0x00, 0x18};
const ByteVector kDefaultIndexHead{0xFE, 0x00, 0x00, 0x18};

[[noreturn]] void fail(const std::string& message, const char* structure, std::size_t offset)
{
    throw KorgFormatException(message, {structure, offset, {}});
}

struct Range {
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct ParsedEntry {
    Range record;
    Range chunk;
};

// Stage one of reading: where everything lies in the file, every size checked against the file.
struct ParsedKorf {
    std::uint16_t directoryKind = 0;
    std::size_t headerEnd = 0;
    std::size_t directoryOffset = 0;
    std::vector<ParsedEntry> entries;
    std::optional<Range> index;
    bool indexMatches = false;
};

bool isValidLongRecord(ByteView record)
{
    return isPlacedLongKorfRecord(record);
}

void parseCompactDirectory(std::size_t begin, std::size_t end, ParsedKorf& parsed)
{
    if ((end - begin) % kCompactRecordSize != 0) {
        fail("Compact directory size invalid", "compact directory", begin);
    }
    parsed.entries.reserve((end - begin) / kCompactRecordSize);
    for (std::size_t pos = begin; pos < end; pos += kCompactRecordSize) {
        parsed.entries.push_back({{pos, kCompactRecordSize}, {}});
    }
}

void parseLongDirectory(ByteView file, std::size_t begin, std::size_t end, ParsedKorf& parsed)
{
    std::size_t pos = begin;
    while (pos < end) {
        if (end - pos < 2) {
            fail("Directory overrun", "long directory record length", pos);
        }
        const std::size_t length = readBe16(file.data() + pos);
        if (end - pos - 2 < length) {
            fail("Directory overrun", "long directory record", pos);
        }
        if (!isValidLongRecord(file.subspan(pos + 2, length))) {
            fail("Directory entry invalid at " + std::to_string(pos), "long directory record", pos);
        }
        parsed.entries.push_back({{pos + 2, length}, {}});
        pos += 2 + length;
    }
}

bool indexMatches(ByteView file, const ParsedKorf& parsed, Range index)
{
    const std::size_t count = parsed.entries.size() + 1;
    const ByteView body = file.subspan(index.offset + kChunkHeadSize, index.size - kChunkHeadSize);
    if (body.size() != 12 + 4 * count) {
        return false;
    }
    if (std::memcmp(body.data(), "KBEG", 4) != 0 || std::memcmp(body.data() + 4 + 4 * count, "KEND", 4) != 0 ||
        readBe32(body.data() + 8 + 4 * count) != count) {
        return false;
    }
    if (readBe32(body.data() + 4) != parsed.directoryOffset) {
        return false;
    }
    for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
        if (readBe32(body.data() + 8 + 4 * i) != parsed.entries[i].chunk.offset) {
            return false;
        }
    }
    return true;
}

ParsedKorf parseKorf(ByteView file)
{
    const std::size_t size = file.size();
    if (size < kMagicOffset + 4 || std::memcmp(file.data() + kMagicOffset, "KORF", 4) != 0) {
        fail("Not a KORF bank", "KORF header", kMagicOffset);
    }
    const std::uint64_t rootEnd = std::uint64_t{readBe32(file.data() + 4)} + kRootHeadSize;
    if (rootEnd > size) {
        fail("Chunk overrun at 0", "root chunk", 0);
    }
    if (rootEnd < size) {
        fail("Not a KORF bank", "root chunk", 0);
    }

    ParsedKorf parsed;
    const std::uint64_t headerBody = readBe32(file.data() + kHeaderOffset + 4);
    const std::uint64_t headerEnd = kHeaderOffset + kChunkHeadSize + headerBody;
    if (headerBody < kMinHeaderBody || headerEnd + kChunkHeadSize > size) {
        fail("Header size out of range", "header chunk", kHeaderOffset);
    }
    parsed.headerEnd = static_cast<std::size_t>(headerEnd);
    parsed.directoryOffset = parsed.headerEnd;

    const std::uint8_t* dir = file.data() + parsed.directoryOffset;
    parsed.directoryKind = readBe16(dir);
    if (parsed.directoryKind != kCompactDirectory && parsed.directoryKind != kLongDirectory) {
        fail("Not a KORF bank", "directory chunk", parsed.directoryOffset);
    }
    const std::uint64_t dirBegin = parsed.directoryOffset + kChunkHeadSize;
    const std::uint64_t dirEnd = dirBegin + readBe32(dir + 4);
    if (dirEnd > size) {
        fail("Directory size out of range", "directory chunk", parsed.directoryOffset);
    }
    if (parsed.directoryKind == kCompactDirectory) {
        parseCompactDirectory(dirBegin, dirEnd, parsed);
    }
    else {
        parseLongDirectory(file, dirBegin, dirEnd, parsed);
    }

    // Data chunks follow the directory to the end of the file; a last chunk of type FE 00 is the index.
    std::vector<Range> chunks;
    chunks.reserve(parsed.entries.size() + 1);
    std::size_t pos = static_cast<std::size_t>(dirEnd);
    while (pos < size) {
        if (size - pos < kChunkHeadSize) {
            fail("Chunk overrun at " + std::to_string(pos), "data chunk head", pos);
        }
        const std::uint64_t body = readBe32(file.data() + pos + 4);
        if (body > size - pos - kChunkHeadSize) {
            fail("Chunk overrun at " + std::to_string(pos), "data chunk", pos);
        }
        chunks.push_back({pos, static_cast<std::size_t>(kChunkHeadSize + body)});
        pos += kChunkHeadSize + static_cast<std::size_t>(body);
    }
    if (!chunks.empty() && readBe16(file.data() + chunks.back().offset) == kIndexChunkId) {
        parsed.index = chunks.back();
        chunks.pop_back();
    }
    if (chunks.size() != parsed.entries.size()) {
        fail("Directory has " + std::to_string(parsed.entries.size()) + " entries but " +
                 std::to_string(chunks.size()) + " chunks",
             "directory chunk", parsed.directoryOffset);
    }
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        parsed.entries[i].chunk = chunks[i];
    }
    parsed.indexMatches = parsed.index && indexMatches(file, parsed, *parsed.index);
    return parsed;
}

// The bytes of a container in one directory form.
// `writers`, when given, write the chunks in place of the entries' own (one per entry, in item order). With `sink`,
// the bytes go to it in pieces as they are made, a chunk at a time once a mebibyte has gathered, and nothing is
// returned.
ByteVector buildContainer(const KorfContainer& c, bool compact, const std::vector<KorfChunkWriter>* writers = nullptr,
                          const std::function<void(ByteView)>* sink = nullptr)
{
    ByteVector directory;
    std::size_t chunkBytes = 0;
    std::size_t entryCount = 0;
    for (const auto& item : c.items) {
        for (const auto& entry : item.entries) {
            if (writers && entryCount >= writers->size()) {
                throw std::invalid_argument("Korg container: fewer chunk writers than entries");
            }
            chunkBytes += writers ? (*writers)[entryCount].size : entry.chunk.size();
            ++entryCount;
            const ByteView record = entry.record.view();
            if (compact) {
                if (isCompactKorfRecord(record)) {
                    appendBytes(directory, record);
                }
                else {
                    const int bank = korfRecordBank(record);
                    const int slot = korfRecordSlot(record);
                    appendBytes(directory, makeCompactKorfRecord(entry, static_cast<std::uint8_t>(bank < 0 ? 0 : bank),
                                                                 static_cast<std::uint8_t>(slot < 0 ? 0 : slot)));
                }
            }
            else {
                const ByteVector converted = isCompactKorfRecord(record) ? makeLongKorfRecord(entry) : ByteVector();
                const ByteView longRecord = converted.empty() ? record : ByteView(converted);
                if (longRecord.size() > kMaxRecordSize) {
                    throw std::length_error("Korg container: directory record longer than 65535 bytes");
                }
                appendBe16(directory, static_cast<std::uint16_t>(longRecord.size()));
                appendBytes(directory, longRecord);
            }
        }
    }

    const ByteVector& ownHead = c.directoryHead;
    const bool headFits =
        ownHead.size() == 4 && readBe16(ownHead.data()) == (compact ? kCompactDirectory : kLongDirectory);
    const ByteVector& dirHead = headFits ? ownHead : (compact ? kCompactDirectoryHead : kLongDirectoryHead);
    const ByteVector& rootTag = c.rootTag.size() == 4 ? c.rootTag : kDefaultRootTag;
    const ByteVector& indexHead = c.indexHead.size() == 4 ? c.indexHead : kDefaultIndexHead;

    const std::size_t indexBody = 12 + 4 * (entryCount + 1);
    const std::uint64_t total = std::uint64_t{kRootHeadSize} + c.header.size() + kChunkHeadSize + directory.size() +
                                chunkBytes + kChunkHeadSize + indexBody;
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("Korg container: 4 GiB or more");
    }

    if (writers && writers->size() != entryCount) {
        throw std::invalid_argument("Korg container: more chunk writers than entries");
    }

    ByteVector out;
    std::size_t handedOn = 0; // bytes already given to the sink
    const auto handOn = [&](std::size_t atLeast) {
        if (sink && out.size() >= atLeast) {
            (*sink)(out);
            handedOn += out.size();
            out.clear();
        }
    };
    if (sink)
        out.reserve(kStreamPiece);
    else
        reserveLargeBuffer(out, static_cast<std::size_t>(total));
    appendBytes(out, ByteView(rootTag).first(4));
    appendBe32(out, static_cast<std::uint32_t>(total - kRootHeadSize));
    appendBytes(out, c.header);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(entryCount + 1);
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    appendBytes(out, ByteView(dirHead).first(4));
    appendBe32(out, static_cast<std::uint32_t>(directory.size()));
    appendBytes(out, directory);
    for (const auto& item : c.items) {
        for (const auto& entry : item.entries) {
            const std::size_t at = out.size();
            offsets.push_back(static_cast<std::uint32_t>(handedOn + at));
            if (!writers) {
                appendBytes(out, entry.chunk);
            }
            else {
                const KorfChunkWriter& writer = (*writers)[offsets.size() - 2];
                writer.append(out);
                if (out.size() - at != writer.size) {
                    throw std::logic_error("Korg container: a chunk writer wrote another size than it declared");
                }
            }
            handOn(kStreamPiece);
        }
    }
    appendBytes(out, ByteView(indexHead).first(4));
    appendBe32(out, static_cast<std::uint32_t>(indexBody));
    appendText(out, "KBEG");
    for (const std::uint32_t offset : offsets) {
        appendBe32(out, offset);
    }
    appendText(out, "KEND");
    appendBe32(out, static_cast<std::uint32_t>(offsets.size()));
    handOn(0);
    return out;
}

SharedBytes chunkBody(const SharedBytes& chunk)
{
    return chunk.size() < kChunkHeadSize ? SharedBytes() : chunk.slice(kChunkHeadSize);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

std::uint16_t KorfEntry::chunkId() const
{
    return chunk.size() < 2 ? 0 : readBe16(chunk.data());
}

KorfEntry KorfEntry::withName(std::string_view name) const
{
    return KorfEntry{renameKorfRecord(record.view(), name), chunk};
}

KorfEntry KorfEntry::withSlot(std::uint8_t slot) const
{
    if (korfRecordSlot(record.view()) == slot) {
        return *this;
    }
    return KorfEntry{patchKorfRecord(record.view(), std::nullopt, slot), chunk};
}

KorfEntry KorfEntry::withPayload(ByteView payload) const
{
    return KorfEntry{record, packKorfChunk(*this, payload)};
}

int KorfItem::slot() const
{
    return entries.empty() ? -1 : korfRecordSlot(entries.front().record.view());
}

KorfListing readKorfListing(const SharedBytes& file)
{
    const ParsedKorf parsed = parseKorf(file.view());
    KorfListing listing;
    listing.directoryKind = parsed.directoryKind;
    listing.hasIndex = parsed.index.has_value();
    listing.indexMatches = parsed.indexMatches;
    listing.entries.reserve(parsed.entries.size());
    for (const auto& e : parsed.entries) {
        listing.entries.push_back(
            {file.slice(e.record.offset, e.record.size), file.slice(e.chunk.offset, e.chunk.size)});
    }
    return listing;
}

// What a container held when it was read: the bytes, and the identity of every piece taken from them. A file need not
// be one that rebuilding gives back (its entries out of slot order, an index that does not list its chunks, no
// index), so while nothing has changed encode gives back the bytes themselves.
struct KorfContainer::Snapshot {
    SharedBytes source;
    ByteVector rootTag;
    ByteVector header;
    ByteVector directoryHead;
    ByteVector indexHead;
    bool fromCompactDirectory = false;
    std::vector<std::size_t> itemSizes;
    std::vector<KorfEntry> entries; // in item order
};

SharedBytes readKorfFileBytes(const std::filesystem::path& path)
{
    return readKorfFileOrRefusal(path).bytes;
}

KorfFileRead readKorfFileOrRefusal(const std::filesystem::path& path)
{
    platform::Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
        platform::throwErrno("cannot open file", path);
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::filesystem::filesystem_error("not a regular file", path,
                                                std::make_error_code(std::errc::invalid_argument));
    }
    ByteVector head(kMagicOffset + 4);
    head.resize(platform::readUpTo(in.get(), head.data(), head.size(), path));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto limit = setFileLimit(path.filename().string());
    if (limit && size > limit->mostBytes)
        return {SharedBytes(std::move(head)), limit->tooLargeText};
    if (head.size() < kMagicOffset + 4 || std::memcmp(head.data() + kMagicOffset, "KORF", 4) != 0 ||
        std::uint64_t{readBe32(head.data() + 4)} + kRootHeadSize != size) {
        return {SharedBytes(std::move(head))};
    }
    // The rest straight after the head through the same descriptor: a bank is opened once, not twice.
    const std::shared_ptr<ByteVector> bytes = fileBuffer(static_cast<std::size_t>(size));
    std::memcpy(bytes->data(), head.data(), head.size());
    const std::size_t rest = static_cast<std::size_t>(size) - head.size();
    if (platform::readUpTo(in.get(), bytes->data() + head.size(), rest, path) != rest)
        return {readFileBytes(path)}; // changed while read: as a fresh read of the whole file finds it
    return {SharedBytes::ofBuffer(bytes, static_cast<std::size_t>(size))};
}

KorfContainer readKorfContainer(const SharedBytes& file)
{
    const ParsedKorf parsed = parseKorf(file.view());
    KorfContainer c;
    const ByteView bytes = file.view();
    c.rootTag.assign(bytes.begin(), bytes.begin() + 4);
    c.header.assign(bytes.begin() + kHeaderOffset, bytes.begin() + static_cast<std::ptrdiff_t>(parsed.headerEnd));
    c.directoryHead.assign(bytes.begin() + static_cast<std::ptrdiff_t>(parsed.directoryOffset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(parsed.directoryOffset + 4));
    if (parsed.index) {
        const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(parsed.index->offset);
        c.indexHead.assign(at, at + 4);
    }
    else {
        c.indexHead = kDefaultIndexHead;
    }
    c.fromCompactDirectory = parsed.directoryKind == kCompactDirectory;

    // Group by slot byte: one item per slot, slots ascending, entries in stored order.
    std::vector<KorfEntry> entries;
    entries.reserve(parsed.entries.size());
    std::vector<int> slots;
    slots.reserve(parsed.entries.size());
    for (const auto& e : parsed.entries) {
        entries.push_back({file.slice(e.record.offset, e.record.size), file.slice(e.chunk.offset, e.chunk.size)});
        slots.push_back(korfRecordSlot(entries.back().record.view()));
    }
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&slots](std::size_t a, std::size_t b) { return slots[a] < slots[b]; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (c.items.empty() || c.items.back().slot() != slots[i]) {
            c.items.emplace_back();
        }
        c.items.back().entries.push_back(entries[i]);
    }

    auto snapshot = std::make_shared<KorfContainer::Snapshot>();
    snapshot->source = file;
    snapshot->rootTag = c.rootTag;
    snapshot->header = c.header;
    snapshot->directoryHead = c.directoryHead;
    snapshot->indexHead = c.indexHead;
    snapshot->fromCompactDirectory = c.fromCompactDirectory;
    snapshot->itemSizes.reserve(c.items.size());
    snapshot->entries.reserve(entries.size());
    for (const auto& item : c.items) {
        snapshot->itemSizes.push_back(item.entries.size());
        snapshot->entries.insert(snapshot->entries.end(), item.entries.begin(), item.entries.end());
    }
    c.m_readState = std::move(snapshot);
    return c;
}

std::optional<std::uint16_t> korfDirectoryKindOfHead(ByteView fileStart)
{
    const std::size_t size = fileStart.size();
    if (size < kMagicOffset + 4 || std::memcmp(fileStart.data() + kMagicOffset, "KORF", 4) != 0)
        return std::nullopt;
    const std::uint64_t headerBody = readBe32(fileStart.data() + kHeaderOffset + 4);
    const std::uint64_t directoryOffset = kHeaderOffset + kChunkHeadSize + headerBody;
    if (headerBody < kMinHeaderBody || directoryOffset + 2 > size)
        return std::nullopt;
    const std::uint16_t kind = readBe16(fileStart.data() + directoryOffset);
    if (kind != kCompactDirectory && kind != kLongDirectory)
        return std::nullopt;
    return kind;
}

bool KorfContainer::isUnchanged() const
{
    if (!m_readState) {
        return false;
    }
    const Snapshot& s = *m_readState;
    if (fromCompactDirectory != s.fromCompactDirectory || rootTag != s.rootTag || header != s.header ||
        directoryHead != s.directoryHead || indexHead != s.indexHead || items.size() != s.itemSizes.size()) {
        return false;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].entries.size() != s.itemSizes[i]) {
            return false;
        }
        for (const auto& entry : items[i].entries) {
            const KorfEntry& was = s.entries[k++];
            if (!entry.record.isSameSliceAs(was.record) || !entry.chunk.isSameSliceAs(was.chunk)) {
                return false;
            }
        }
    }
    return true;
}

ByteVector KorfContainer::encode() const
{
    if (isUnchanged()) {
        return m_readState->source.toVector();
    }
    return encodeRebuilt();
}

ByteVector KorfContainer::encodeRebuilt() const
{
    return buildContainer(*this, fromCompactDirectory);
}

ByteVector encodeKorfContainerWith(const KorfContainer& container, const std::vector<KorfChunkWriter>& chunks)
{
    return buildContainer(container, container.fromCompactDirectory, &chunks);
}

void streamKorfContainerWith(const KorfContainer& container, const std::vector<KorfChunkWriter>& chunks,
                             const std::function<void(ByteView)>& write)
{
    (void)buildContainer(container, container.fromCompactDirectory, &chunks, &write);
}

ByteVector KorfContainer::encodeCompact() const
{
    return buildContainer(*this, true);
}

const KorfItem* KorfContainer::itemAtSlot(int slot) const
{
    for (const auto& item : items) {
        if (item.slot() == slot) {
            return &item;
        }
    }
    return nullptr;
}

KorfItem* KorfContainer::itemAtSlot(int slot)
{
    return const_cast<KorfItem*>(static_cast<const KorfContainer*>(this)->itemAtSlot(slot));
}

KorfContainer emptyKorfContainer()
{
    KorfContainer c;
    c.rootTag = kDefaultRootTag;
    c.header = kDefaultHeader;
    c.directoryHead = kLongDirectoryHead;
    c.indexHead = kDefaultIndexHead;
    c.fromCompactDirectory = false;
    return c;
}

void setKorfDirectoryForm(KorfContainer& container, bool compact)
{
    container.fromCompactDirectory = compact;
    container.directoryHead = compact ? kCompactDirectoryHead : kLongDirectoryHead;
}

ByteVector replaceKorfEntryChunk(const SharedBytes& file, const KorfEntry& entry, ByteView chunk)
{
    const std::uint8_t* begin = file.data();
    if (entry.chunk.data() < begin || entry.chunk.data() + entry.chunk.size() > begin + file.size() ||
        file.size() < kRootHeadSize)
        throw std::invalid_argument("replaceKorfEntryChunk: the chunk is not inside the file");
    const std::size_t at = static_cast<std::size_t>(entry.chunk.data() - begin);
    ByteVector out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at + entry.chunk.size()), file.end());
    writeBe32(out.data() + 4, static_cast<std::uint32_t>(out.size() - kRootHeadSize));
    return out;
}

ByteVector newKorfBank(const std::vector<std::pair<SharedBytes, SharedBytes>>& entries)
{
    KorfContainer c = emptyKorfContainer();
    c.directoryHead = kCompactDirectoryHead;
    c.fromCompactDirectory = true;
    c.items.reserve(entries.size());
    for (const auto& [record, chunk] : entries) {
        c.items.push_back(KorfItem{{KorfEntry{record, chunk}}});
    }
    return c.encode();
}

void writeKorfContainerFile(const KorfContainer& container, const std::filesystem::path& path)
{
    writeFileBytes(path, container.encode());
}

ByteVector makeKorfChunk(ByteView templateChunk, ByteView body, bool bodyIsOc31)
{
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("makeKorfChunk: payload of 4 GiB or more");
    }
    ByteVector out;
    out.reserve(kChunkHeadSize + body.size());
    appendKorfChunkHead(out, templateChunk, body.size(), bodyIsOc31);
    appendBytes(out, body);
    return out;
}

void appendKorfChunkHead(ByteVector& out, ByteView templateChunk, std::size_t bodySize, bool bodyIsOc31)
{
    if (bodySize > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("makeKorfChunk: payload of 4 GiB or more");
    }
    const std::size_t at = out.size();
    for (std::size_t i = 0; i < 4; ++i) {
        out.push_back(i < templateChunk.size() ? templateChunk[i] : std::uint8_t{0});
    }
    // The flag says what the caller says the body is: a plain body may well begin with the OC31 magic.
    out[at + 3] = static_cast<std::uint8_t>(bodyIsOc31 ? (out[at + 3] | kChunkFlagCompressed)
                                                       : (out[at + 3] & ~kChunkFlagCompressed));
    appendBe32(out, static_cast<std::uint32_t>(bodySize));
}

ByteVector packKorfChunk(const KorfEntry& entry, ByteView payload)
{
    if (isCompressedKorfEntry(entry)) {
        return makeKorfChunk(entry.chunk.view(), encodeOc31(payload), true);
    }
    return makeKorfChunk(entry.chunk.view(), payload, false);
}

SharedBytes storedChunkBody(const KorfEntry& entry)
{
    return chunkBody(entry.chunk);
}

ByteVector chunkPayload(const KorfEntry& entry)
{
    const SharedBytes body = chunkBody(entry.chunk);
    return isCompressedKorfEntry(entry) ? decodeOc31(body.view()) : body.toVector();
}

SharedBytes storedChunkPayload(const KorfEntry& entry)
{
    if (isCompressedKorfEntry(entry))
        return SharedBytes(decodeOc31(chunkBody(entry.chunk).view()));
    return chunkBody(entry.chunk);
}

bool isCompressedKorfChunk(ByteView chunk)
{
    return chunk.size() > kChunkHeadSize && (chunk[3] & kChunkFlagCompressed) != 0 &&
           isOc31Block(chunk.subspan(kChunkHeadSize));
}

bool isCompressedKorfEntry(const KorfEntry& entry)
{
    return isCompressedKorfChunk(entry.chunk.view());
}

} // namespace brovane::formats
