#include "app/formats/pcm_bank.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "platform/file_io.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>

namespace brovane::formats {

namespace {

constexpr std::uint8_t kPcmPrefix[8] = {0, 0, 0, 8, 0, 0, 0, 0x42};

[[noreturn]] void throwShortData(std::size_t dataOffset)
{
    throw KorgFormatException("PCM sample data shorter than its frame count", {"PCM sample data", dataOffset, {}});
}

constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kLongestSampleHead = 82;

constexpr std::size_t kWindow = 64 * 1024;

// Reads of one file at given offsets, served from the last region read when they lie there. A miss reads a whole
// window when the chunks around are small enough for the next heads to fall in it, and only what was asked for when
// they are not, so that large samples cost one short read each and small ones one read per window.
class FileReader {
  public:
    explicit FileReader(const std::filesystem::path& path)
        : m_path(path), m_fd(platform::openRegularFileFollowingLinks(path, kAnySize, m_size))
    {
        fill(0, static_cast<std::size_t>(std::min<std::uint64_t>(m_size, kFirstRead)));
    }

    std::uint64_t size() const { return m_size; }

    // Exactly out.size() bytes at the offset, past the window; safe from several threads at once.
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const
    {
        platform::readExactlyAt(m_fd.get(), offset, out, m_path);
    }

    // Reads out.size() bytes at the offset only when they are in memory already: none when the read would wait on
    // the disk, or the file system cannot tell.
    bool readAtIfCached(std::uint64_t offset, std::span<std::uint8_t> out) const
    {
        return platform::readAtIfCached(m_fd.get(), offset, out);
    }

    // Whether a miss may read a whole window: true while the chunks being walked are shorter than one.
    void expectNearbyReads(bool nearby) { m_nearby = nearby; }

    // The n bytes at the offset, valid until the next read; the caller keeps offset + n within the size.
    ByteView read(std::uint64_t offset, std::size_t n)
    {
        if (!covers(offset, n)) {
            const std::size_t ahead = m_nearby ? std::max(n, kWindow) : n;
            fill(offset, static_cast<std::size_t>(std::min<std::uint64_t>(m_size - offset, ahead)));
        }
        return ByteView(m_window.get() + (offset - m_windowOffset), n);
    }

  private:
    bool covers(std::uint64_t offset, std::size_t n) const
    {
        return offset >= m_windowOffset && offset + n <= m_windowOffset + m_windowSize;
    }

    // The window is read over at once, so it is never cleared first; a read that fails leaves it empty.
    void fill(std::uint64_t offset, std::size_t n)
    {
        if (m_windowCapacity < n) {
            m_window = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            m_windowCapacity = n;
        }
        m_windowSize = 0;
        m_windowOffset = offset;
        readAt(offset, std::span(m_window.get(), n));
        m_windowSize = n;
    }

    static constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

    std::filesystem::path m_path;
    std::uint64_t m_size = 0; // set by the open, before the descriptor below
    platform::Fd m_fd;
    std::unique_ptr<std::uint8_t[]> m_window;
    std::size_t m_windowCapacity = 0;
    std::size_t m_windowSize = 0;
    std::uint64_t m_windowOffset = 0;
    bool m_nearby = true;
};

[[noreturn]] void fail(const std::string& message, const char* structure, std::uint64_t offset, const std::string& file)
{
    throw KorgFormatException(message, {structure, static_cast<std::size_t>(offset), file});
}

// One data chunk as the listing keeps it: its head as stored and the start of its body lie at `kept` in one buffer
// of the file's chunk starts.
struct ChunkStart {
    std::uint64_t bodyLength = 0;
    std::uint64_t offset = 0; // of the head in the file
    std::size_t kept = 0;
    std::size_t keptSize = 0; // the head and the start of the body
};

// `file` is the whole file the listing was read from, or null when `starts` and `kept` give the chunks.
std::vector<PcmSampleRef> samplesOfListing(const KorfListing& listing, const std::string& path, const SharedBytes* file,
                                           const std::vector<ChunkStart>* starts, const SharedBytes* kept)
{
    std::vector<PcmSampleRef> samples;
    samples.reserve(listing.entries.size());
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        KorfEntry entry = listing.entries[i];
        if (korfRecordKind(entry.record) != kPcmRecordKind) {
            continue;
        }
        std::size_t size = 0;
        std::uint64_t offset = 0;
        if (starts) {
            // The chunk with its own head (the whole body's length) before the start of the body.
            const ChunkStart& start = (*starts)[i];
            entry.chunk = kept->slice(start.kept, start.keptSize);
            size = static_cast<std::size_t>(start.bodyLength);
            offset = start.offset;
        }
        else {
            offset = static_cast<std::uint64_t>(entry.chunk.data() - file->data());
        }
        const SharedBytes body = storedChunkBody(entry);
        const std::size_t p = pcmBodyPrefixLength(body);
        if (body.size() < p + 8) {
            continue;
        }
        PcmSampleRef& ref = samples.emplace_back();
        ref.path = path;
        ref.entry = std::move(entry);
        ref.size = starts ? size : body.size();
        ref.chunkOffset = offset;
        ref.name = korfEntryName(ref.entry);
        if (!starts) {
            ref.contentKey = contentKey(body.view().subspan(p + 8));
        }
    }
    return samples;
}

} // namespace

std::size_t pcmBodyPrefixLength(ByteView body)
{
    return body.size() >= 16 && std::memcmp(body.data(), kPcmPrefix, 8) == 0 ? 8 : 0;
}

std::optional<ByteView> pcmBodyIdBytes(ByteView body)
{
    const std::size_t p = pcmBodyPrefixLength(body);
    if (body.size() < p + kPcmIdSize)
        return std::nullopt;
    return body.subspan(p, kPcmIdSize);
}

std::size_t pcmBodyAfterId(ByteView body)
{
    return pcmBodyPrefixLength(body) + kPcmIdSize;
}

PcmSampleRef pcmSampleHeadOnly(PcmSampleRef sample)
{
    sample.entry.record = SharedBytes::copyOf(sample.entry.record);
    if (!isCompressedKorfEntry(sample.entry)) {
        const std::size_t kept = std::min(sample.entry.chunk.size(), kChunkHead + kLongestSampleHead);
        sample.entry.chunk = SharedBytes::copyOf(sample.entry.chunk.view().first(kept));
    }
    else {
        sample.entry.chunk = SharedBytes::copyOf(sample.entry.chunk);
    }
    return sample;
}

std::size_t pcmHeaderLength(ByteView body)
{
    return pcmBodyPrefixLength(body) == 8 ? 82 : 66;
}

std::string PcmSampleHeader::idHex() const
{
    return hexOfBytes(id);
}

ByteVector swapPa4xCodePairs(ByteView bytes)
{
    ByteVector out(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        std::swap(out[i], out[i + 1]);
    }
    return out;
}

PcmSampleHeader readPcmSampleHeader(ByteView body)
{
    PcmSampleHeader h;
    h.prefixLength = pcmBodyPrefixLength(body);
    h.dataOffset = pcmHeaderLength(body);
    if (body.size() < h.dataOffset) {
        throw KorgFormatException("PCM sample header truncated", {"PCM sample header", h.prefixLength, {}});
    }
    const std::uint8_t* p = body.data() + h.prefixLength;
    std::copy(p, p + 8, h.id.begin());
    h.channelByte = p[8];
    h.formatByte = p[9];
    h.sampleRate = readBe32(p + 10);
    h.frameCount = readBe32(p + 14);
    h.loopStart = readBe32(p + 50);
    h.loopEnd = readBe32(p + 54);
    h.dataLength = body.size() - h.dataOffset;
    return h;
}

std::optional<DecodedSample> decodePcmSampleBody(ByteView body, std::optional<PredictorCoefficients> coefficients)
{
    const PcmSampleHeader h = readPcmSampleHeader(body);
    if (!h.canDecode()) {
        return std::nullopt;
    }
    DecodedSample out;
    out.sampleRate = h.sampleRate;
    out.channels = h.channelCount();
    out.loopStart = h.loopStart;
    out.loopEnd = h.loopEnd;
    const auto channels = static_cast<std::uint64_t>(out.channels);
    const ByteView data = body.subspan(h.dataOffset);
    if (h.is16Bit()) {
        if (std::uint64_t{h.frameCount} * channels * 2 > data.size()) {
            throwShortData(h.dataOffset);
        }
        const std::size_t count = static_cast<std::size_t>(h.frameCount * channels);
        out.samples.resize(count);
        // One loop per byte order, so that each is a plain copy or byte swap the compiler can widen.
        const std::uint8_t* p = data.data();
        std::int16_t* q = out.samples.data();
        if (h.littleEndian()) {
            for (std::size_t i = 0; i < count; ++i) {
                q[i] = static_cast<std::int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            }
        }
        else {
            for (std::size_t i = 0; i < count; ++i) {
                q[i] = static_cast<std::int16_t>((p[2 * i] << 8) | p[2 * i + 1]);
            }
        }
        return out;
    }
    if (std::uint64_t{h.frameCount} * channels > data.size()) {
        throwShortData(h.dataOffset);
    }
    const PredictorCoefficients pair = coefficients.value_or(kDefaultPredictor);
    if (out.channels == 1) {
        if (h.prefixLength == 0) {
            // Whole pairs as far as the data hold them: a frame count without its padding byte leaves the last
            // code alone.
            const std::size_t paired =
                std::min<std::size_t>(data.size(), std::size_t{h.frameCount} + (h.frameCount & 1));
            out.samples = decodePredictive8(swapPa4xCodePairs(data.first(paired)), h.frameCount, pair);
        }
        else {
            out.samples = decodePredictive8(data, h.frameCount, pair);
        }
        return out;
    }
    ByteVector left(h.frameCount);
    ByteVector right(h.frameCount);
    for (std::size_t j = 0; j < h.frameCount; ++j) {
        left[j] = data[2 * j];
        right[j] = data[2 * j + 1];
    }
    const auto l = decodePredictive8(left, h.frameCount, pair);
    const auto r = decodePredictive8(right, h.frameCount, pair);
    out.samples.resize(std::size_t{h.frameCount} * 2);
    for (std::size_t j = 0; j < h.frameCount; ++j) {
        out.samples[2 * j] = l[j];
        out.samples[2 * j + 1] = r[j];
    }
    return out;
}

std::vector<std::int16_t> mixToMono(const DecodedSample& sample)
{
    if (sample.channels <= 1) {
        return sample.samples;
    }
    const auto channels = static_cast<std::size_t>(sample.channels);
    std::vector<std::int16_t> mono(sample.samples.size() / channels);
    for (std::size_t j = 0; j < mono.size(); ++j) {
        int sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += sample.samples[j * channels + c];
        }
        mono[j] = static_cast<std::int16_t>(sum / sample.channels);
    }
    return mono;
}

std::size_t PcmSampleRef::prefixLength() const
{
    return pcmBodyPrefixLength(storedChunkBody(entry));
}

namespace {

std::uint8_t storedHeaderByte(const SharedBytes& body, std::size_t offset)
{
    if (offset >= body.size())
        throw std::out_of_range("PCM sample header truncated");
    return body.data()[offset];
}

} // namespace

std::uint32_t PcmSampleRef::frameCount() const
{
    const SharedBytes body = storedChunkBody(entry);
    const std::size_t p = pcmBodyPrefixLength(body);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | storedHeaderByte(body, p + 14 + i);
    return value;
}

int PcmSampleRef::channelCount() const
{
    const SharedBytes body = storedChunkBody(entry);
    const std::size_t p = pcmBodyPrefixLength(body);
    return p == 8 && storedHeaderByte(body, p + 8) == 2 ? 2 : 1;
}

bool PcmSampleRef::is16Bit() const
{
    const SharedBytes body = storedChunkBody(entry);
    return storedHeaderByte(body, pcmBodyPrefixLength(body) + 9) == 16;
}

ByteView PcmSampleRef::idBytes() const
{
    const SharedBytes body = storedChunkBody(entry);
    const std::size_t p = pcmBodyPrefixLength(body);
    // The bytes live in the entry's shared storage, which outlives this call.
    return ByteView(body.data() + p, 8);
}

std::string PcmSampleRef::idHex() const
{
    return hexOfBytes(idBytes());
}

PcmSampleHeader PcmSampleRef::header() const
{
    return readPcmSampleHeader(storedChunkPayload(entry));
}

std::vector<PcmSampleRef> listPcmSamples(const SharedBytes& file, const std::string& path)
{
    try {
        return samplesOfListing(readKorfListing(file), path, &file, nullptr, nullptr);
    }
    catch (const KorgFormatException& e) {
        throw e.inFile(path);
    }
}

namespace {

// The data chunks one after the other from the directory's end, every length checked against the file.
void walkChunkStarts(FileReader& reader, std::uint64_t directoryEnd, std::uint64_t size, const std::string& path,
                     std::vector<ChunkStart>& starts, ByteVector& kept)
{
    std::uint64_t pos = directoryEnd;
    while (pos < size) {
        if (size - pos < kChunkHead) {
            fail("Chunk overrun at " + std::to_string(pos), "data chunk head", pos, path);
        }
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - pos, kChunkHead + kLongestSampleHead));
        ByteView bytes = reader.read(pos, wanted);
        ChunkStart start;
        start.offset = pos;
        start.bodyLength = readBe32(bytes.data() + 4);
        if (start.bodyLength > size - pos - kChunkHead) {
            fail("Chunk overrun at " + std::to_string(pos), "data chunk", pos, path);
        }
        std::size_t keptBody = static_cast<std::size_t>(std::min<std::uint64_t>(start.bodyLength, kLongestSampleHead));
        if (isCompressedKorfChunk(bytes.first(kChunkHead + keptBody)) && keptBody < start.bodyLength) {
            keptBody = static_cast<std::size_t>(start.bodyLength);
            bytes = reader.read(pos, kChunkHead + keptBody);
        }
        start.kept = kept.size();
        start.keptSize = kChunkHead + keptBody;
        appendBytes(kept, bytes.first(start.keptSize));
        reader.expectNearbyReads(start.bodyLength < kWindow);
        starts.push_back(start);
        pos += kChunkHead + start.bodyLength;
    }
    if (!starts.empty() && readBe16(kept.data() + starts.back().kept) == 0xFE00) {
        kept.resize(starts.back().kept);
        starts.pop_back(); // the index
    }
}

// Reads issued together. Heads in memory already are copied at once, one after the other, as a thread could not
// start sooner; the others wait on the disk on the worker pool, all at the same time.
template <class Read, class ReadIfCached>
void readHeadsTogether(std::size_t count, Read&& read, ReadIfCached&& readIfCached)
{
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < count; ++i)
        if (!readIfCached(i))
            waiting.push_back(i);
    if (waiting.size() == 1) {
        read(waiting.front());
        return;
    }
    const auto errors = platform::runOnWorkerPool(waiting.size(), [&](std::size_t k) { read(waiting[k]); });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

// The data chunks' heads and body starts at the offsets the file's closing index names, the reads of all heads
// issued together. False when the index is missing or disagrees in any way with the chunks it names: the caller then
// walks the chunks one after the other, which finds the same chunks in a sound file and the fault in a damaged one.
bool readIndexedChunkStarts(FileReader& reader, std::uint64_t directoryOffset, std::uint64_t directoryEnd,
                            std::uint64_t size, std::vector<ChunkStart>& starts, ByteVector& kept)
{
    // The index: "KBEG", the directory's offset and each data chunk's, "KEND", their count.
    constexpr std::uint64_t kIndexFixed = kChunkHead + 12;
    if (size - directoryEnd < kIndexFixed + 4) {
        return false;
    }
    // One read of the file's end holds the index of any bank of up to a thousand chunks.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size - directoryEnd, kFirstRead));
    const ByteVector tail = [&] {
        const ByteView bytes = reader.read(size - tailSize, tailSize);
        return ByteVector(bytes.begin(), bytes.end());
    }();
    if (std::memcmp(tail.data() + tailSize - 8, "KEND", 4) != 0) {
        return false;
    }
    const std::uint64_t count = readBe32(tail.data() + tailSize - 4);
    const std::uint64_t indexSize = kIndexFixed + 4 * count;
    if (count == 0 || indexSize > size - directoryEnd) {
        return false;
    }
    const std::uint64_t indexStart = size - indexSize;
    std::vector<std::uint64_t> offsets(count);
    {
        const ByteView index = indexSize <= tailSize ? ByteView(tail).last(static_cast<std::size_t>(indexSize))
                                                     : reader.read(indexStart, static_cast<std::size_t>(indexSize));
        if (readBe16(index.data()) != 0xFE00 || readBe32(index.data() + 4) != indexSize - kChunkHead ||
            std::memcmp(index.data() + kChunkHead, "KBEG", 4) != 0) {
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            offsets[i] = readBe32(index.data() + kChunkHead + 4 + 4 * i);
        }
    }
    if (offsets[0] != directoryOffset || (count > 1 ? offsets[1] : indexStart) != directoryEnd) {
        return false;
    }
    const std::size_t chunks = static_cast<std::size_t>(count - 1);
    std::vector<std::uint64_t> ends(chunks);
    std::vector<std::size_t> at(chunks + 1, 0);
    for (std::size_t i = 0; i < chunks; ++i) {
        ends[i] = i + 1 < chunks ? offsets[i + 2] : indexStart;
        if (ends[i] < offsets[i + 1] + kChunkHead) {
            return false;
        }
        at[i + 1] = at[i] + static_cast<std::size_t>(
                                std::min<std::uint64_t>(ends[i] - offsets[i + 1], kChunkHead + kLongestSampleHead));
    }
    // Every byte is read over before it is looked at.
    const auto headBytes = std::make_unique_for_overwrite<std::uint8_t[]>(at[chunks]);
    const std::span<std::uint8_t> heads(headBytes.get(), at[chunks]);
    const auto head = [&](std::size_t i) { return heads.subspan(at[i], at[i + 1] - at[i]); };
    readHeadsTogether(
        chunks, [&](std::size_t i) { reader.readAt(offsets[i + 1], head(i)); },
        [&](std::size_t i) { return reader.readAtIfCached(offsets[i + 1], head(i)); });

    starts.reserve(chunks);
    kept.reserve(heads.size());
    for (std::size_t i = 0; i < chunks; ++i) {
        ChunkStart start;
        start.offset = offsets[i + 1];
        ByteView bytes = ByteView(heads).subspan(at[i], at[i + 1] - at[i]);
        start.bodyLength = readBe32(bytes.data() + 4);
        if (start.offset + kChunkHead + start.bodyLength != ends[i]) {
            return false;
        }
        std::size_t keptBody = static_cast<std::size_t>(std::min<std::uint64_t>(start.bodyLength, kLongestSampleHead));
        if (isCompressedKorfChunk(bytes.first(kChunkHead + keptBody)) && keptBody < start.bodyLength) {
            keptBody = static_cast<std::size_t>(start.bodyLength);
            bytes = reader.read(start.offset, kChunkHead + keptBody);
        }
        start.kept = kept.size();
        start.keptSize = kChunkHead + keptBody;
        appendBytes(kept, bytes.first(start.keptSize));
        starts.push_back(start);
    }
    return true;
}

} // namespace

std::vector<PcmSampleRef> listPcmSampleHeaders(const std::filesystem::path& file, const std::string& path)
{
    FileReader reader(file);
    const std::uint64_t size = reader.size();
    // The same checks, in the same order, as the reader of whole containers, as far as the header and directory go.
    constexpr std::size_t kMagicOffset = 23;
    constexpr std::size_t kHeaderOffset = 8;
    if (size < kMagicOffset + 4 || std::memcmp(reader.read(kMagicOffset, 4).data(), "KORF", 4) != 0) {
        fail("Not a KORF bank", "KORF header", kMagicOffset, path);
    }
    const std::uint64_t rootEnd = std::uint64_t{readBe32(reader.read(4, 4).data())} + kChunkHead;
    if (rootEnd > size) {
        fail("Chunk overrun at 0", "root chunk", 0, path);
    }
    if (rootEnd < size) {
        fail("Not a KORF bank", "root chunk", 0, path);
    }
    const std::uint64_t headerBody = readBe32(reader.read(kHeaderOffset + 4, 4).data());
    const std::uint64_t headerEnd = kHeaderOffset + kChunkHead + headerBody;
    if (headerBody < 11 || headerEnd + kChunkHead > size) {
        fail("Header size out of range", "header chunk", kHeaderOffset, path);
    }
    const std::uint64_t directoryEnd = headerEnd + kChunkHead + readBe32(reader.read(headerEnd + 4, 4).data());
    if (directoryEnd > size) {
        fail("Directory size out of range", "directory chunk", headerEnd, path);
    }

    // A container of the header, the directory and the shortened chunks, for the container reader to read the
    // directory itself, at its own offsets; and beside it the chunks' heads as stored with the start of their bodies.
    ByteVector skeleton;
    {
        // Just the front: a window past it would read sample data the index makes needless.
        reader.expectNearbyReads(false);
        const ByteView front = reader.read(0, static_cast<std::size_t>(directoryEnd));
        skeleton.assign(front.begin(), front.end());
        reader.expectNearbyReads(true);
    }
    ByteVector kept;

    // The data chunks: a head and the start of the body each, every length checked against the file.
    std::vector<ChunkStart> starts;
    if (!readIndexedChunkStarts(reader, headerEnd, directoryEnd, size, starts, kept)) {
        starts.clear();
        kept.clear();
        walkChunkStarts(reader, directoryEnd, size, path, starts, kept);
    }

    for (const ChunkStart& start : starts) {
        const std::size_t at = skeleton.size();
        appendBytes(skeleton, ByteView(kept).subspan(start.kept, start.keptSize));
        writeBe32(skeleton.data() + at + 4, static_cast<std::uint32_t>(start.keptSize - kChunkHead));
    }
    writeBe32(skeleton.data() + 4, static_cast<std::uint32_t>(skeleton.size() - kChunkHead));
    try {
        const SharedBytes keptBytes(std::move(kept));
        return samplesOfListing(readKorfListing(SharedBytes(std::move(skeleton))), path, nullptr, &starts, &keptBytes);
    }
    catch (const KorgFormatException& e) {
        throw e.inFile(path);
    }
}

std::optional<SharedBytes> pcmSampleChunkAt(const SharedBytes& file, const PcmSampleRef& sample)
{
    if (sample.chunkOffset > file.size())
        return std::nullopt;
    return pcmSampleChunkAtStart(file.slice(static_cast<std::size_t>(sample.chunkOffset)), sample);
}

std::optional<SharedBytes> pcmSampleChunkAtStart(const SharedBytes& fromChunk, const PcmSampleRef& sample)
{
    const ByteView head = sample.entry.chunk.view().first(std::min(sample.entry.chunk.size(), kChunkHead));
    if (head.size() < kChunkHead || fromChunk.size() < pcmSampleChunkLength(sample))
        return std::nullopt;
    const SharedBytes chunk = fromChunk.slice(0, kChunkHead + sample.size);
    if (!bytesEqual(chunk.view().first(kChunkHead), head) || readBe32(chunk.data() + 4) != sample.size)
        return std::nullopt;
    const std::optional<ByteView> id = pcmBodyIdBytes(chunk.view().subspan(kChunkHead));
    if (!id || !bytesEqual(*id, sample.idBytes()))
        return std::nullopt;
    return chunk;
}

std::uint64_t pcmSampleChunkLength(const PcmSampleRef& sample)
{
    return kChunkHead + std::uint64_t{sample.size};
}

std::optional<DecodedSample> decodePcmSample(const PcmSampleRef& sample,
                                             std::optional<PredictorCoefficients> coefficients)
{
    return decodePcmSampleBody(storedChunkPayload(sample.entry), coefficients);
}

void checkSampleConsistency(const KmpFile& kmp, const std::vector<PcmSampleRef>& samples)
{
    const std::size_t wantedPrefix = kmp.layout == &pa5xKmpLayout() ? 8 : 0;
    std::map<std::string, const PcmSampleRef*> seen;
    for (const auto& sample : samples) {
        const std::string id = sample.idHex();
        if (!seen.emplace(id, &sample).second) {
            throw KorgFormatException("Sample id " + id + " appears twice", {"PCM sample id", {}, sample.path});
        }
        if (sample.prefixLength() != wantedPrefix) {
            throw KorgFormatException("PCM bank " + sample.path + " is not in the " + kmp.layout->name +
                                          " form of RAM.KMP",
                                      {"PCM sample body prefix", 0, sample.path});
        }
    }
}

SampleMemoryUsage SampleMemoryUsage::of(const std::vector<PcmSampleRef>* samples,
                                        std::optional<std::int64_t> capacityBytes)
{
    SampleMemoryUsage usage;
    usage.capacityBytes = capacityBytes;
    if (samples) {
        for (const auto& sample : *samples) {
            usage.usedBytes += static_cast<std::int64_t>(sample.size);
        }
    }
    return usage;
}

} // namespace brovane::formats
