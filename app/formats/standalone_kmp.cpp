#include "app/formats/standalone_kmp.h"

#include "app/formats/bytes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

namespace brovane::formats {

namespace {

struct Chunk {
    std::string id;
    ByteView body;
};

// The chunks from the start to the end of the bytes; none when one runs past the end.
std::optional<std::vector<Chunk>> chunksOf(ByteView bytes)
{
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) {
            return std::nullopt;
        }
        const std::uint32_t size = readBe32(bytes.data() + at + 4);
        if (size > bytes.size() - at - 8) {
            return std::nullopt;
        }
        chunks.push_back(
            {std::string(reinterpret_cast<const char*>(bytes.data() + at), 4), bytes.subspan(at + 8, size)});
        at += 8 + size;
    }
    return chunks;
}

const Chunk* findChunk(const std::vector<Chunk>& chunks, const char* id)
{
    const auto hit = std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.id == id; });
    return hit == chunks.end() ? nullptr : &*hit;
}

// Fixed-width text up to its first NUL, trailing blanks dropped.
std::string fixedText(ByteView body, std::size_t offset, std::size_t width)
{
    std::string text;
    for (std::size_t i = offset; i < offset + width && i < body.size() && body[i] != 0; ++i) {
        text.push_back(static_cast<char>(body[i]));
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

std::optional<SharedBytes> readAll(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    try {
        return readFileBytes(path);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The entry of the folder whose name matches without regard to case; none when there is none.
std::optional<std::filesystem::path> entryIn(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    const std::string wanted = lower(name);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) && lower(entry.path().filename().string()) == wanted) {
            return entry.path();
        }
    }
    return std::nullopt;
}

constexpr std::size_t msp1Size = 18;
constexpr std::size_t rlp1RowSize = 18;
constexpr std::size_t smp1Size = 32;
constexpr std::size_t smd1HeaderSize = 12;

} // namespace

std::optional<KsfSample> readKsfSample(const std::filesystem::path& path, std::optional<SampleRefusal>* refusal)
{
    const std::optional<SharedBytes> bytes = readAll(path);
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<std::vector<Chunk>> chunks = chunksOf(bytes->view());
    if (!chunks || chunks->empty() || chunks->front().id != "SMP1") {
        return std::nullopt;
    }
    const Chunk* smp1 = findChunk(*chunks, "SMP1");
    const Chunk* smd1 = findChunk(*chunks, "SMD1");
    if (smp1->body.size() < smp1Size || smd1 == nullptr || smd1->body.size() < smd1HeaderSize) {
        return std::nullopt;
    }
    const ByteView head = smp1->body;
    const std::uint32_t start = (std::uint32_t{head[17]} << 16) | (std::uint32_t{head[18]} << 8) | head[19];
    const std::uint32_t loopStart = readBe32(head.data() + 24);
    const std::uint32_t end = readBe32(head.data() + 28);
    const ByteView info = smd1->body;
    const std::uint32_t rate = readBe32(info.data());
    const std::uint8_t attributes = info[4];
    const int channels = info[6];
    const int bits = info[7];
    const std::uint32_t declaredFrames = readBe32(info.data() + 8);
    const bool compressed = (attributes & 0x01) != 0;
    if (channels != 1 || bits != 16 || compressed) {
        return std::nullopt;
    }
    const auto refuse = [&](SampleRefusal::Kind kind, long long value) -> std::optional<KsfSample> {
        if (refusal != nullptr) {
            *refusal = SampleRefusal{kind, value};
        }
        return std::nullopt;
    };
    if (!playableSampleRate(rate)) {
        return refuse(SampleRefusal::Kind::rate, rate);
    }
    const std::size_t available = (info.size() - smd1HeaderSize) / 2;
    const std::size_t frames = std::min<std::size_t>(declaredFrames, available);
    const std::size_t first = std::min<std::size_t>(start, frames);
    const std::size_t last = end == 0 ? frames : std::clamp<std::size_t>(std::size_t{end} + 1, first, frames);
    if (last - first < static_cast<std::size_t>(minPlayableFrames)) {
        return refuse(SampleRefusal::Kind::tooShort, static_cast<long long>(last - first));
    }
    auto samples = std::make_shared<std::vector<std::int16_t>>();
    samples->reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        samples->push_back(static_cast<std::int16_t>(readBe16(info.data() + smd1HeaderSize + 2 * i)));
    }
    KsfSample sample;
    sample.path = path;
    sample.name = fixedText(head, 0, 16);
    if (sample.name.empty()) {
        sample.name = path.stem().string();
    }
    sample.sampleRate = static_cast<int>(rate);
    const int count = static_cast<int>(samples->size());
    sample.loopEnd = count;
    sample.loopStart = std::clamp(
        static_cast<int>(std::min<std::uint32_t>(loopStart, 0x7FFFFFFF)) - static_cast<int>(first), 0, count);
    sample.loop = (attributes & 0x80) == 0 && sample.loopEnd - sample.loopStart >= 8;
    sample.samples = std::move(samples);
    return sample;
}

std::optional<StandaloneKmp> readStandaloneKmp(const std::filesystem::path& path)
{
    const std::optional<SharedBytes> bytes = readAll(path);
    if (!bytes) {
        return std::nullopt;
    }
    const std::optional<std::vector<Chunk>> chunks = chunksOf(bytes->view());
    if (!chunks || chunks->empty() || chunks->front().id != "MSP1" || chunks->front().body.size() < msp1Size) {
        return std::nullopt;
    }
    const ByteView msp1 = chunks->front().body;
    const std::size_t zoneCount = msp1[16];
    const Chunk* rlp1 = findChunk(*chunks, "RLP1");
    const std::size_t tableSize = rlp1 ? rlp1->body.size() : 0;
    if (tableSize != zoneCount * rlp1RowSize) {
        return std::nullopt;
    }
    StandaloneKmp kmp;
    if (const Chunk* name = findChunk(*chunks, "NAME")) {
        kmp.name = fixedText(name->body, 0, name->body.size());
    }
    if (kmp.name.empty()) {
        kmp.name = fixedText(msp1, 0, 16);
    }
    if (kmp.name.empty()) {
        kmp.name = path.stem().string();
    }
    const std::filesystem::path sameNameFolder = path.parent_path() / path.stem();
    std::map<std::string, std::pair<std::optional<KsfSample>, std::optional<SampleRefusal>>> read;
    for (std::size_t z = 0; z < zoneCount; ++z) {
        const ByteView row = rlp1->body.subspan(z * rlp1RowSize, rlp1RowSize);
        StandaloneKmpZone zone;
        zone.originalKey = row[0] & 0x7F;
        zone.fixedPitch = (row[0] & 0x80) != 0;
        zone.topKey = row[1];
        zone.tune = static_cast<std::int8_t>(row[2]);
        zone.sampleFile = fixedText(row, 6, 12);
        if (!zone.sampleFile.empty() && zone.sampleFile != "SKIPPEDSAMPL") {
            const std::string key = lower(zone.sampleFile);
            auto hit = read.find(key);
            if (hit == read.end()) {
                std::optional<std::filesystem::path> file = entryIn(sameNameFolder, zone.sampleFile);
                if (!file) {
                    file = entryIn(path.parent_path(), zone.sampleFile);
                }
                std::optional<SampleRefusal> refusal;
                std::optional<KsfSample> sample = file ? readKsfSample(*file, &refusal) : std::nullopt;
                hit = read.emplace(key, std::pair{std::move(sample), refusal}).first;
            }
            zone.sample = hit->second.first;
            zone.refusal = hit->second.second;
        }
        kmp.zones.push_back(std::move(zone));
    }
    return kmp;
}

} // namespace brovane::formats
