#include "app/formats/kmp_file.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

namespace brovane::formats {

namespace {

constexpr std::size_t kKmpIdSize = 8;
// A zone row begins with the index of the T1 row it plays.
constexpr std::size_t kZoneSampleIndexOffset = 0;

// The row without the given [offset, offset + length) ranges (ranges past the row's end are cut).
ByteVector withoutRanges(ByteView row, std::initializer_list<std::pair<std::size_t, std::size_t>> ranges)
{
    std::vector<std::pair<std::size_t, std::size_t>> cuts(ranges);
    std::sort(cuts.begin(), cuts.end());
    ByteVector out;
    out.reserve(row.size());
    std::size_t at = 0;
    for (const auto& [offset, length] : cuts) {
        const std::size_t from = std::min(std::max(at, offset), row.size());
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(std::min(at, row.size())),
                   row.begin() + static_cast<std::ptrdiff_t>(from));
        at = std::max(at, std::min(offset + length, row.size()));
    }
    if (at < row.size())
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(at), row.end());
    return out;
}

constexpr KmpLayout kPa4x{
    .name = "Pa4X",
    .headerSize = 10,
    .countWidth = 2,
    .sampleRowSize = 111,
    .drumSampleRowSize = 48,
    .zoneRowSize = 20,
    .multisampleRowSize = 166,
    .indexWidth = 2,
    .sampleFormatOffset = 5,
    .sampleCoefficientsOffset = 60,
    .sampleNameOffset = 80,
    .sampleIdOffset = 96,
    .samplePcmBankOffset = 104,
    .samplePcmSlotOffset = 105,
    .sampleRateOffset = 108,
    .sampleRootKeyOffset = 110,
    .zoneTopKeyOffset = 3,
    .zoneRootKeyOffset = 4,
    .drumSampleNameOffset = 12,
    .drumSampleFirstIndexOffset = 0,
    .drumSampleSecondIndexOffset = 2,
    .drumSampleIdOffset = 40,
    .multisampleNameOffset = 2,
    .firstZoneOffset = 26,
    .firstZoneWidth = 2,
    .keyMapOffset = 28,
    .zoneCountOffset = 156,
    .multisampleIdOffset = 158,
    .pcmFileLimit = 99,
};

// The Pa600 writes the older sample row of 99 bytes: the 12 bytes the 111-byte row holds between its header part and
// its name are absent, and with them the predictor coefficients, so everything from the name on sits 12 bytes
// earlier. Its other tables are the Pa4X ones. Made at start rather than at compile time: a copy of the Pa4X layout's
// empty optional is no constant expression for every compiler the project builds with.
const KmpLayout kPa600 = [] {
    KmpLayout layout = kPa4x;
    layout.name = "Pa600";
    layout.sampleRowSize = kPa4x.sampleRowSize - 12;
    layout.sampleCoefficientsOffset = std::nullopt;
    layout.sampleNameOffset = 68;
    layout.sampleIdOffset = 84;
    layout.samplePcmBankOffset = 92;
    layout.samplePcmSlotOffset = 93;
    layout.sampleRateOffset = 96;
    layout.sampleRootKeyOffset = 98;
    return layout;
}();

constexpr KmpLayout kPa5x{
    .name = "Pa5X",
    .headerSize = 18,
    .countWidth = 4,
    .sampleRowSize = 122,
    .drumSampleRowSize = 126,
    .zoneRowSize = 16,
    .multisampleRowSize = 176,
    .indexWidth = 4,
    .sampleFormatOffset = 5,
    .sampleCoefficientsOffset = std::nullopt,
    .sampleNameOffset = 75,
    .sampleIdOffset = 107,
    .samplePcmBankOffset = 115,
    .samplePcmSlotOffset = 116,
    .sampleRateOffset = 119,
    .sampleRootKeyOffset = 121,
    .zoneTopKeyOffset = 10,
    .zoneRootKeyOffset = 11,
    .drumSampleNameOffset = 0,
    .drumSampleFirstIndexOffset = 32,
    .drumSampleSecondIndexOffset = 36,
    .drumSampleIdOffset = 118,
    .multisampleNameOffset = 0,
    .firstZoneOffset = 32,
    .firstZoneWidth = 4,
    .keyMapOffset = 36,
    .zoneCountOffset = 166,
    .multisampleIdOffset = 168,
    .pcmFileLimit = 255,
};

std::uint64_t readCount(ByteView bytes, std::size_t offset, std::size_t width)
{
    return width == 2 ? readBe16(bytes.data() + offset) : readBe32(bytes.data() + offset);
}

void writeCount(ByteVector& out, std::size_t offset, std::size_t width, std::size_t value)
{
    const std::size_t limit = width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (value > limit) {
        throw std::length_error("KMP table count does not fit the layout");
    }
    if (width == 2) {
        writeBe16(out.data() + offset, static_cast<std::uint16_t>(value));
    }
    else {
        writeBe32(out.data() + offset, static_cast<std::uint32_t>(value));
    }
}

ByteVector rowAt(ByteView bytes, std::size_t offset, std::size_t size)
{
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

std::uint64_t coveredSize(const KmpLayout& layout, ByteView bytes)
{
    const std::size_t w = layout.countWidth;
    return layout.headerSize + readCount(bytes, 2, w) * layout.sampleRowSize +
           readCount(bytes, 2 + w, w) * layout.drumSampleRowSize + readCount(bytes, 2 + 2 * w, w) * layout.zoneRowSize +
           readCount(bytes, 2 + 3 * w, w) * layout.multisampleRowSize;
}

std::string hex4(std::uint16_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4)
        text.push_back(kDigits[(value >> shift) & 0xF]);
    return text.substr(0, 2) + " " + text.substr(2);
}

// Key-map faults refuse the file unless the caller keeps them to leave out only the multisamples that have them.
KmpFile parseKmpFile(ByteView bytes, const KmpLayout& layout, bool refuseKeyMapFaults = true)
{
    if (bytes.size() < layout.headerSize) {
        throw KorgFormatException("KMP shumë i shkurtër", {"KMP header", 0, {}});
    }
    const std::uint64_t n1 = readCount(bytes, 2, layout.countWidth);
    const std::uint64_t n2 = readCount(bytes, 2 + layout.countWidth, layout.countWidth);
    const std::uint64_t n3 = readCount(bytes, 2 + 2 * layout.countWidth, layout.countWidth);
    const std::uint64_t n4 = readCount(bytes, 2 + 3 * layout.countWidth, layout.countWidth);
    // Counts are at most 32 bits and rows under 256 bytes, so the sum cannot overflow 64 bits. Requiring an exact
    // cover bounds every count by the input's size before anything is allocated.
    const std::uint64_t total = layout.headerSize + n1 * layout.sampleRowSize + n2 * layout.drumSampleRowSize +
                                n3 * layout.zoneRowSize + n4 * layout.multisampleRowSize;
    if (total != bytes.size()) {
        throw KorgFormatException(std::string(kKmpCoverText), {"KMP table counts", 2, {}});
    }

    KmpFile file;
    file.layout = &layout;
    file.header = rowAt(bytes, 0, layout.headerSize);
    std::size_t pos = layout.headerSize;
    auto readTable = [&](std::vector<ByteVector>& rows, std::uint64_t count, std::size_t size) {
        rows.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            rows.push_back(rowAt(bytes, pos, size));
            pos += size;
        }
    };
    readTable(file.sampleRows, n1, layout.sampleRowSize);
    readTable(file.drumSampleRows, n2, layout.drumSampleRowSize);
    readTable(file.zoneRows, n3, layout.zoneRowSize);
    std::vector<ByteVector> multisampleRows;
    readTable(multisampleRows, n4, layout.multisampleRowSize);

    for (const auto& row : file.sampleRows) {
        file.sampleIdSet.insert(kmpSampleRowIdHex(layout, row));
    }
    const std::size_t zoneTable =
        layout.headerSize + static_cast<std::size_t>(n1 * layout.sampleRowSize + n2 * layout.drumSampleRowSize);
    const std::size_t multisampleTable = zoneTable + static_cast<std::size_t>(n3 * layout.zoneRowSize);
    for (std::size_t z = 0; z < file.zoneRows.size(); ++z) {
        const auto index = layout.readIndex(file.zoneRows[z], 0);
        if (index && *index >= n1) {
            throw KorgFormatException::fromSource(
                "KMP: indeksi i zonës {z}", {{"z", std::to_string(z)}},
                {"KMP T3 zone row " + std::to_string(z), zoneTable + z * layout.zoneRowSize, {}});
        }
    }

    std::uint64_t running = 0;
    file.multisamples.reserve(multisampleRows.size());
    for (std::size_t m = 0; m < multisampleRows.size(); ++m) {
        Multisample multisample;
        multisample.layout = &layout;
        multisample.record = std::move(multisampleRows[m]);
        const std::uint64_t first = readCount(multisample.record, layout.firstZoneOffset, layout.firstZoneWidth);
        const std::uint64_t count = multisample.record[layout.zoneCountOffset];
        if (first != running || first + count > n3) {
            throw KorgFormatException::fromSource(
                "KMP: multisample {m} nuk është i njëpasnjëshëm", {{"m", std::to_string(m)}},
                {"KMP T4 multisample row " + std::to_string(m),
                 multisampleTable + m * layout.multisampleRowSize + layout.firstZoneOffset,
                 {}});
        }
        for (std::uint64_t z = first; z < first + count; ++z) {
            KmpZone zone;
            zone.layout = &layout;
            zone.record = file.zoneRows[static_cast<std::size_t>(z)];
            zone.sampleIndex = layout.readIndex(zone.record, 0);
            zone.sample = zone.sampleIndex ? file.sampleRows[*zone.sampleIndex] : ByteVector(layout.sampleRowSize, 0);
            multisample.zones.push_back(std::move(zone));
        }
        running += count;
        file.multisamples.push_back(std::move(multisample));
    }

    for (const auto& row : file.drumSampleRows) {
        const auto left = layout.readIndex(row, layout.drumSampleFirstIndexOffset);
        const auto right = layout.readIndex(row, layout.drumSampleSecondIndexOffset);
        if ((!left && !right) || (left && *left >= n1) || (right && *right >= n1)) {
            continue;
        }
        KmpDrumSample drum;
        drum.layout = &layout;
        drum.record = row;
        for (const auto& index : {left, right}) {
            if (index) {
                drum.samples.push_back(file.sampleRows[*index]);
            }
        }
        file.drumSampleIndexById[drum.idHex()] = file.drumSamples.size();
        file.drumSamples.push_back(std::move(drum));
    }

    const auto faults = refuseKeyMapFaults ? file.keyMapFaults() : std::vector<SourceText>{};
    if (!faults.empty()) {
        // Each fault is a whole text of its own, read in the screen's language where "{@i}" stands; the log keeps
        // them filled, joined as the source joins them.
        std::string message = "KMP: ";
        std::string source = "KMP: ";
        platform::SourceTextError::Params params;
        for (std::size_t i = 0; i < faults.size(); ++i) {
            const std::string name = "@" + std::to_string(i);
            message += (i ? "; " : "") + filledSourceText(faults[i]);
            source += (i ? "; {" : "{") + name + "}";
            params.emplace_back(name, faults[i].text);
            for (const auto& [key, value] : faults[i].params)
                params.emplace_back(name + "." + key, value);
        }
        throw KorgFormatException::withMessage(std::move(message), std::move(source), std::move(params),
                                               {"KMP T4 key maps", multisampleTable, {}});
    }
    return file;
}

} // namespace

const KmpLayout& pa4xKmpLayout()
{
    return kPa4x;
}
const KmpLayout& pa5xKmpLayout()
{
    return kPa5x;
}
const KmpLayout& pa600KmpLayout()
{
    return kPa600;
}

bool isKmpChunkId(std::uint16_t chunkId)
{
    return (chunkId >> 8) == kKmpChunkType;
}

const KmpLayout* kmpLayoutOfChunk(std::uint16_t chunkId, ByteView bytes)
{
    if (chunkId == kKmpChunkIdShortSampleRows)
        return &kPa600;
    if (chunkId == kKmpChunkIdPa4x || chunkId == kKmpChunkIdPa5x)
        return &detectKmpLayout(bytes);
    return nullptr;
}

std::uint16_t kmpChunkIdOf(const KmpLayout& layout)
{
    if (&layout == &kPa600)
        return kKmpChunkIdShortSampleRows;
    return &layout == &kPa5x ? kKmpChunkIdPa5x : kKmpChunkIdPa4x;
}

std::string kmpChunkVersionText(std::uint16_t chunkId)
{
    return hex4(chunkId);
}

std::optional<std::uint32_t> KmpLayout::readIndex(ByteView row, std::size_t offset) const
{
    if (offset > row.size() || row.size() - offset < indexWidth) {
        throw std::out_of_range("KMP index beyond its row");
    }
    const std::uint32_t value = static_cast<std::uint32_t>(readCount(row, offset, indexWidth));
    if (value == emptyIndex()) {
        return std::nullopt;
    }
    return value;
}

void KmpLayout::writeIndex(ByteVector& row, std::size_t offset, std::uint32_t value) const
{
    if (offset > row.size() || row.size() - offset < indexWidth)
        throw std::out_of_range("KMP index beyond its row");
    for (std::size_t i = 0; i < indexWidth; ++i)
        row[offset + i] = static_cast<std::uint8_t>(value >> (8 * (indexWidth - 1 - i)));
}

void placeKmpSampleRow(const KmpLayout& layout, ByteVector& row, int pcmBank, int pcmSlot)
{
    if (row.size() <= std::max(layout.samplePcmBankOffset, layout.samplePcmSlotOffset))
        throw std::out_of_range("KMP sample row shorter than its layout");
    row[layout.samplePcmBankOffset] = static_cast<std::uint8_t>(pcmBank);
    row[layout.samplePcmSlotOffset] = static_cast<std::uint8_t>(pcmSlot);
}

void setKmpSampleRowId(const KmpLayout& layout, ByteVector& row, ByteView id)
{
    if (id.size() != kKmpIdSize || row.size() < layout.sampleIdOffset + kKmpIdSize)
        throw std::out_of_range("KMP sample row shorter than its layout");
    std::copy(id.begin(), id.end(), row.begin() + static_cast<std::ptrdiff_t>(layout.sampleIdOffset));
}

void setKmpZoneSample(KmpZone& zone, std::uint32_t index, const ByteVector& sampleRow)
{
    zone.layout->writeIndex(zone.record, kZoneSampleIndexOffset, index);
    zone.sampleIndex = index;
    zone.sample = sampleRow;
}

std::vector<std::uint32_t> kmpDrumSampleRowIndexes(const KmpLayout& layout, ByteView row)
{
    std::vector<std::uint32_t> indexes;
    for (const std::size_t offset : {layout.drumSampleFirstIndexOffset, layout.drumSampleSecondIndexOffset})
        if (offset + layout.indexWidth <= row.size())
            if (const auto index = layout.readIndex(row, offset))
                indexes.push_back(*index);
    return indexes;
}

void renumberKmpDrumSampleRow(const KmpLayout& layout, ByteVector& row,
                              const std::function<std::uint32_t(std::uint32_t)>& renumber)
{
    for (const std::size_t offset : {layout.drumSampleFirstIndexOffset, layout.drumSampleSecondIndexOffset})
        if (const auto index = layout.readIndex(row, offset))
            layout.writeIndex(row, offset, renumber(*index));
}

ByteVector drumSampleContent(const KmpLayout& layout, ByteView row)
{
    // The two sample indexes lie side by side.
    return withoutRanges(
        row, {{layout.drumSampleFirstIndexOffset, 2 * layout.indexWidth}, {layout.drumSampleIdOffset, kKmpIdSize}});
}

ByteVector multisampleContent(const KmpLayout& layout, ByteView row)
{
    return withoutRanges(row,
                         {{layout.firstZoneOffset, layout.firstZoneWidth}, {layout.multisampleIdOffset, kKmpIdSize}});
}

ByteVector zoneSampleContent(const KmpLayout& layout, ByteView row)
{
    // The PCM bank and slot bytes follow the id.
    return withoutRanges(row, {{layout.sampleIdOffset, kKmpIdSize + 2}});
}

namespace {

// Where the stretch that the two row lengths hold differently begins (kmpSampleRowInLayout).
constexpr std::size_t kRowMiddleFrom = 60;
// In the 111-byte row the keyboard writes four bytes of all ones after the pair and the memory place.
constexpr std::size_t kRowMiddleOnesFrom = 12;
constexpr std::size_t kRowMiddleOnesSize = 4;

bool inPa4xFamily(const KmpLayout& layout)
{
    return &layout == &kPa4x || &layout == &kPa600;
}

ByteVector plainRowMiddle(const KmpLayout& layout)
{
    ByteVector middle(layout.sampleNameOffset - kRowMiddleFrom, 0);
    if (&layout == &kPa4x)
        std::fill_n(middle.begin() + kRowMiddleOnesFrom, kRowMiddleOnesSize, 0xFF);
    return middle;
}

} // namespace

bool kmpLayoutsShareTables(const KmpLayout& a, const KmpLayout& b)
{
    return &a == &b || (inPa4xFamily(a) && inPa4xFamily(b));
}

ByteVector kmpSampleRowInLayout(const KmpLayout& from, const KmpLayout& to, ByteView row)
{
    if (!kmpLayoutsShareTables(from, to))
        throw std::invalid_argument("KMP: sample rows convert only between layouts of the same tables");
    if (row.size() != from.sampleRowSize)
        throw std::out_of_range("KMP sample row of another length than its layout");
    if (&from == &to)
        return ByteVector(row.begin(), row.end());
    ByteVector out(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(kRowMiddleFrom));
    appendBytes(out, plainRowMiddle(to));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(from.sampleNameOffset), row.end());
    return out;
}

bool kmpSampleRowMiddleIsPlain(const KmpLayout& layout, ByteView row)
{
    if (!inPa4xFamily(layout))
        return true;
    const ByteVector plain = plainRowMiddle(layout);
    return row.size() >= layout.sampleNameOffset &&
           std::equal(plain.begin(), plain.end(), row.begin() + static_cast<std::ptrdiff_t>(kRowMiddleFrom));
}

bool kmpSampleRowIsCompressed(const KmpLayout& layout, ByteView row)
{
    if (row.size() <= layout.sampleFormatOffset)
        throw std::out_of_range("KMP sample row shorter than its layout");
    return (row[layout.sampleFormatOffset] & 0x02) != 0;
}

PredictorCoefficients kmpSampleRowDecodingPair(const KmpLayout& layout, ByteView row)
{
    const auto pair = kmpSampleRowCoefficients(layout, row);
    return pair ? predictorForRow(pair->c1, pair->c2) : kDefaultPredictor;
}

ByteVector sampleRowSharedContent(const KmpLayout& layout, ByteView row)
{
    if (!inPa4xFamily(layout))
        return zoneSampleContent(layout, row);
    return withoutRanges(
        row, {{kRowMiddleFrom, layout.sampleNameOffset - kRowMiddleFrom}, {layout.sampleIdOffset, kKmpIdSize + 2}});
}

ByteView zoneRowAfterIndex(const KmpZone& zone)
{
    const ByteView row = zone.record;
    return row.subspan(std::min(row.size(), kZoneSampleIndexOffset + zone.layout->indexWidth));
}

std::uint32_t KmpLayout::sampleRate(ByteView sampleRow) const
{
    const std::uint8_t* p = sampleRow.data() + sampleRateOffset - 1;
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

const KmpLayout& detectKmpLayout(ByteView bytes)
{
    if (bytes.size() >= kPa5x.headerSize && bytes[0] == 1 && bytes[1] == 3 && coveredSize(kPa5x, bytes) == bytes.size())
        return kPa5x;
    return kPa4x;
}

const KmpLayout& detectKmpPayloadLayout(ByteView bytes)
{
    const KmpLayout& detected = detectKmpLayout(bytes);
    if (&detected == &kPa4x && bytes.size() >= kPa4x.headerSize && coveredSize(kPa4x, bytes) != bytes.size() &&
        coveredSize(kPa600, bytes) == bytes.size())
        return kPa600;
    return detected;
}

std::string readName16(ByteView bytes, std::size_t offset)
{
    if (offset >= bytes.size()) {
        return {};
    }
    const auto field = bytes.subspan(offset, std::min<std::size_t>(16, bytes.size() - offset));
    std::string text;
    for (const std::uint8_t c : field) {
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    const auto notBlank = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
    const auto first = std::find_if(text.begin(), text.end(), notBlank);
    const auto last = std::find_if(text.rbegin(), text.rend(), notBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string kmpSampleRowIdHex(const KmpLayout& layout, ByteView row)
{
    return hexOfBytes(row.subspan(layout.sampleIdOffset, 8));
}

std::optional<PredictorCoefficients> kmpSampleRowCoefficients(const KmpLayout& layout, ByteView row)
{
    if (!layout.sampleCoefficientsOffset) {
        return std::nullopt;
    }
    const std::uint8_t* p = row.data() + *layout.sampleCoefficientsOffset;
    return PredictorCoefficients{static_cast<std::int16_t>(readBe16(p)), static_cast<std::int16_t>(readBe16(p + 2))};
}

std::string Multisample::idHex() const
{
    return hexOfBytes(idBytes());
}

std::set<std::string> Multisample::sampleIds() const
{
    std::set<std::string> ids;
    for (const auto& zone : zones) {
        if (zone.sampleIndex) {
            ids.insert(kmpSampleRowIdHex(*layout, zone.sample));
        }
    }
    return ids;
}

std::string KmpDrumSample::idHex() const
{
    return hexOfBytes(ByteView(record).subspan(layout->drumSampleIdOffset, 8));
}

std::vector<std::string> KmpDrumSample::sampleIds() const
{
    std::vector<std::string> ids;
    for (const auto& row : samples) {
        ids.push_back(kmpSampleRowIdHex(*layout, row));
    }
    return ids;
}

const KmpDrumSample* KmpFile::drumSampleById(const std::string& idHex) const
{
    const auto it = drumSampleIndexById.find(idHex);
    return it == drumSampleIndexById.end() ? nullptr : &drumSamples[it->second];
}

std::vector<const KmpZone*> KmpFile::sampleEntries() const
{
    std::vector<const KmpZone*> zones;
    for (const auto& multisample : multisamples) {
        for (const auto& zone : multisample.zones) {
            zones.push_back(&zone);
        }
    }
    return zones;
}

ByteVector KmpFile::toBytes() const
{
    const auto zones = sampleEntries();
    ByteVector out = header;
    out.resize(layout->headerSize, 0);
    const std::size_t w = layout->countWidth;
    writeCount(out, 2, w, sampleRows.size());
    writeCount(out, 2 + w, w, drumSampleRows.size());
    writeCount(out, 2 + 2 * w, w, zones.size());
    writeCount(out, 2 + 3 * w, w, multisamples.size());
    for (const auto& row : sampleRows) {
        appendBytes(out, row);
    }
    for (const auto& row : drumSampleRows) {
        appendBytes(out, row);
    }
    for (const KmpZone* zone : zones) {
        appendBytes(out, zone->record);
    }
    std::size_t running = 0;
    for (const auto& multisample : multisamples) {
        const std::size_t at = out.size();
        appendBytes(out, multisample.record);
        writeCount(out, at + layout->firstZoneOffset, layout->firstZoneWidth, running);
        running += multisample.zones.size();
    }
    return out;
}

std::vector<SourceText> multisampleKeyMapFaults(const Multisample& multisample)
{
    std::vector<SourceText> faults;
    // The older 99-byte rows belong to the same family and keep the same key-map rules.
    const bool pa4x = multisample.layout == &kPa4x || multisample.layout == &kPa600;
    const std::string name = multisample.name();
    const int zoneCount = static_cast<int>(multisample.zones.size());
    for (int key = 0; key < 128; ++key) {
        const int zone = multisample.zoneOfKey(key);
        if (zone == 255) {
            continue;
        }
        if (zone >= zoneCount) {
            faults.push_back({"{m}: tasti {k} thërret zonën {z} nga {n}",
                              {{"m", name},
                               {"k", std::to_string(key)},
                               {"z", std::to_string(zone)},
                               {"n", std::to_string(zoneCount)}}});
            continue;
        }
        if (pa4x) {
            const int bottom = zone == 0 ? 0 : multisample.zones[static_cast<std::size_t>(zone) - 1].topKey() + 1;
            const int top = multisample.zones[static_cast<std::size_t>(zone)].topKey();
            if (key < bottom || key > top) {
                faults.push_back({"{m}: tasti {k} është jashtë zonës {z}",
                                  {{"m", name}, {"k", std::to_string(key)}, {"z", std::to_string(zone)}}});
            }
        }
    }
    if (pa4x) {
        for (int z = 0; z < zoneCount; ++z) {
            const KmpZone& zone = multisample.zones[static_cast<std::size_t>(z)];
            const int sampleRoot = zone.sample[multisample.layout->sampleRootKeyOffset];
            if (zone.sampleIndex && zone.rootKey() != sampleRoot) {
                faults.push_back({"{m}: zona {z} ka notën bazë {r}, sampleri {s}",
                                  {{"m", name},
                                   {"z", std::to_string(z)},
                                   {"r", std::to_string(zone.rootKey())},
                                   {"s", std::to_string(sampleRoot)}}});
            }
        }
    }
    return faults;
}

std::vector<std::string> multisampleKeyMapProblems(const Multisample& multisample)
{
    std::vector<std::string> problems;
    for (const SourceText& fault : multisampleKeyMapFaults(multisample))
        problems.push_back(filledSourceText(fault));
    return problems;
}

std::vector<std::string> KmpFile::keyMapProblems() const
{
    std::vector<std::string> problems;
    for (const SourceText& fault : keyMapFaults())
        problems.push_back(filledSourceText(fault));
    return problems;
}

std::vector<SourceText> KmpFile::keyMapFaults() const
{
    std::vector<SourceText> faults;
    for (const auto& multisample : multisamples) {
        std::vector<SourceText> own = multisampleKeyMapFaults(multisample);
        faults.insert(faults.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return faults;
}

std::map<std::string, PredictorCoefficients> KmpFile::sampleCoefficientsById() const
{
    std::map<std::string, PredictorCoefficients> result;
    for (const auto& row : sampleRows) {
        if (const auto pair = kmpSampleRowCoefficients(*layout, row)) {
            result[kmpSampleRowIdHex(*layout, row)] = *pair;
        }
    }
    return result;
}

namespace {

KmpFile parseWithLayoutChecked(ByteView bytes, const KmpLayout& layout, bool refuseKeyMapFaults = true)
{
    try {
        return parseKmpFile(bytes, layout, refuseKeyMapFaults);
    }
    catch (const KorgFormatException&) {
        throw;
    }
    catch (const std::exception& e) {
        // A fault the checks above did not foresee: its kind stays the message, its own text travels beside it.
        throw KorgFormatException::fromSource("KMP i dëmtuar: {k}", {{"k", standardFaultName(e)}}, {"KMP", {}, {}},
                                              e.what());
    }
}

} // namespace

KmpFile parseKmpFileChecked(ByteView bytes)
{
    return parseWithLayoutChecked(bytes, detectKmpPayloadLayout(bytes));
}

namespace {

// "1/1/0/0": the four u16 table counts, when the bytes hold a header.
std::optional<std::string> tableCountsText(ByteView bytes)
{
    if (bytes.size() < kPa4x.headerSize)
        return std::nullopt;
    return std::to_string(readBe16(bytes.data() + 2)) + "/" + std::to_string(readBe16(bytes.data() + 4)) + "/" +
           std::to_string(readBe16(bytes.data() + 6)) + "/" + std::to_string(readBe16(bytes.data() + 8));
}

// The exact-cover refusal naming the chunk's version, its size and, when it holds a header, the four table counts.
SourceText coverRefusalOfChunk(std::uint16_t chunkId, ByteView bytes)
{
    SourceText text{"KMP: tabelat nuk mbulojnë saktë chunk-un (versioni {v}, {b} bajt)",
                    {{"v", kmpChunkVersionText(chunkId)}, {"b", std::to_string(bytes.size())}}};
    if (std::optional<std::string> counts = tableCountsText(bytes)) {
        text.text = "KMP: tabelat nuk mbulojnë saktë chunk-un (versioni {v}, {b} bajt, tabelat {t})";
        text.params.emplace_back("t", std::move(*counts));
    }
    return text;
}

KmpFile parseChunkPayloadChecked(ByteView bytes, std::uint16_t chunkId, bool refuseKeyMapFaults)
{
    const KmpLayout* layout = kmpLayoutOfChunk(chunkId, bytes);
    if (!layout)
        throw KorgFormatException::fromSource("KMP: versioni i chunk-ut {v} nuk njihet",
                                              {{"v", kmpChunkVersionText(chunkId)}}, {"KMP chunk head", 0, {}});
    try {
        return parseWithLayoutChecked(bytes, *layout, refuseKeyMapFaults);
    }
    catch (const KorgFormatException& e) {
        if (e.message() != kKmpCoverText)
            throw;
        const SourceText refusal = coverRefusalOfChunk(chunkId, bytes);
        throw KorgFormatException::fromSource(refusal.text, refusal.params, e.place());
    }
}

} // namespace

KmpFile parseKmpFileChecked(ByteView bytes, std::uint16_t chunkId)
{
    return parseChunkPayloadChecked(bytes, chunkId, true);
}

KmpFile parseKmpFileKeepingKeyMapFaults(ByteView bytes, std::uint16_t chunkId)
{
    return parseChunkPayloadChecked(bytes, chunkId, false);
}

KmpFile parseKmpEntryChecked(const KorfEntry& entry)
{
    return parseKmpFileChecked(chunkPayload(entry), entry.chunkId());
}

KmpFile kmpFileInPa4xRows(const KmpFile& file)
{
    if (file.layout == &kPa4x)
        return file;
    if (file.layout != &kPa600)
        throw std::invalid_argument("KMP: only the Pa600 rows widen to the Pa4X ones");
    const ByteVector bytes = file.toBytes();
    ByteVector widened(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kPa600.headerSize));
    for (const ByteVector& row : file.sampleRows)
        appendBytes(widened, kmpSampleRowInLayout(kPa600, kPa4x, row));
    const std::size_t rest = kPa600.headerSize + file.sampleRows.size() * kPa600.sampleRowSize;
    widened.insert(widened.end(), bytes.begin() + static_cast<std::ptrdiff_t>(rest), bytes.end());
    return parseWithLayoutChecked(widened, kPa4x);
}

} // namespace brovane::formats
