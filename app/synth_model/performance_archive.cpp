#include "app/synth_model/performance_archive.h"

#include "app/shell/own_files.h"
#include "platform/safe_file.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace brovane::synth_model {

namespace {

class BigEndianReader {
  public:
    explicit BigEndianReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> u32()
    {
        if (m_bytes.size() - m_at < 4) {
            return std::nullopt;
        }
        const std::uint32_t v = (std::uint32_t{m_bytes[m_at]} << 24) | (std::uint32_t{m_bytes[m_at + 1]} << 16) |
                                (std::uint32_t{m_bytes[m_at + 2]} << 8) | m_bytes[m_at + 3];
        m_at += 4;
        return v;
    }
    std::optional<std::span<const std::uint8_t>> take(std::uint64_t n)
    {
        if (n > m_bytes.size() - m_at) {
            return std::nullopt;
        }
        const auto part = m_bytes.subspan(m_at, static_cast<std::size_t>(n));
        m_at += static_cast<std::size_t>(n);
        return part;
    }
    bool skip(std::size_t n) { return take(n).has_value(); }
    std::size_t at() const { return m_at; }
    std::size_t size() const { return m_bytes.size(); }

  private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

std::string entryName(std::span<const std::uint8_t> raw)
{
    std::string text(raw.begin(), raw.end());
    constexpr std::string_view unsafe = "\\/:*?\"<>|";
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || unsafe.find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return platform::utf16ToUtf8(platform::utf8ToUtf16(text.c_str()));
}

} // namespace

std::optional<PerformanceArchive> decodeVexSynthArchive(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view magic = "VEXSYNTH";
    if (bytes.size() < 17 || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
        return std::nullopt;
    }
    PerformanceArchive archive;
    archive.version = bytes[8];
    if (archive.version != 1 && archive.version != 2) {
        return std::nullopt;
    }
    BigEndianReader in(bytes);
    in.skip(9);
    const auto jsonLength = in.u32();
    const auto jsonBytes = jsonLength ? in.take(*jsonLength) : std::nullopt;
    if (!jsonBytes) {
        return std::nullopt;
    }
    try {
        archive.set = shell::parseBoundedJson(
            std::string_view(reinterpret_cast<const char*>(jsonBytes->data()), jsonBytes->size()));
    }
    catch (const std::exception&) { // not JSON, or nested too deep for anything after the parse to walk
        return std::nullopt;
    }
    if (!archive.set.is_object()) {
        return std::nullopt;
    }
    const auto count = in.u32();
    if (!count) {
        return std::nullopt;
    }
    std::unordered_map<std::string, std::size_t> places;
    for (std::uint32_t e = 0; e < *count; ++e) {
        const auto nameLength = in.u32();
        const auto rawName = nameLength ? in.take(*nameLength) : std::nullopt;
        if (!rawName) {
            return std::nullopt;
        }
        if (archive.version == 2 && in.at() % 2 == 1 && !in.skip(1)) {
            return std::nullopt;
        }
        const auto dataLength = in.u32();
        const auto data = dataLength ? in.take(*dataLength) : std::nullopt;
        if (!data) {
            return std::nullopt;
        }
        std::string name = entryName(*rawName);
        if (name.empty() || name.front() == '.') {
            return std::nullopt;
        }
        // By a hash of the names: an archive of many entries must not cost the square of their count.
        const auto [same, fresh] = places.try_emplace(name, archive.entries.size());
        if (!fresh) {
            archive.entries[same->second].second = *data;
        }
        else {
            archive.entries.emplace_back(std::move(name), *data);
        }
    }
    if (in.at() != in.size()) {
        return std::nullopt;
    }
    return archive;
}

namespace {

void checkLength(std::uint64_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("4 GiB or more cannot be stored in a .vexsynth archive");
}

// The archive's bytes in order, handed to `put` piece by piece; `data(i)` writes entry i's bytes through `put`.
// Every length is checked before the first byte goes out.
template <class Put, class Data>
void frameArchive(const std::string& header, const std::vector<std::pair<std::string, std::uint64_t>>& entries,
                  Put&& put, Data&& data)
{
    checkLength(header.size());
    for (const auto& [name, size] : entries) {
        checkLength(name.size());
        checkLength(size);
    }
    std::uint64_t written = 0;
    const auto bytes = [&](const void* at, std::size_t count) {
        if (count == 0)
            return;
        put(std::span(static_cast<const std::uint8_t*>(at), count));
        written += count;
    };
    const auto length = [&](std::uint64_t value) {
        const std::uint8_t be[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                    static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        bytes(be, 4);
    };
    constexpr std::string_view magic = "VEXSYNTH";
    bytes(magic.data(), magic.size());
    const std::uint8_t version = 2;
    bytes(&version, 1);
    length(header.size());
    bytes(header.data(), header.size());
    length(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        length(entries[i].first.size());
        bytes(entries[i].first.data(), entries[i].first.size());
        if (written % 2 == 1) {
            const std::uint8_t pad = 0;
            bytes(&pad, 1);
        }
        length(entries[i].second);
        data(i);
        written += entries[i].second;
    }
}

// Exactly `length` bytes of `in` appended to `out`: by the kernel where it can, else through the buffer. A file that
// ends early (it shrank since it was measured) would leave its length wrong in the archive: an error.
//
// The archive must be on the disk before it takes its name, and a library is hundreds of megabytes: each piece starts
// its way to the disk as soon as it is copied, so the disk writes while the next piece is copied and the final flush
// waits for little more than the last piece. Nothing here waits for the disk, so every write-back error is still
// reported by that flush.
void copyLength(int in, int out, std::uint64_t length, std::vector<std::uint8_t>& buffer,
                const std::filesystem::path& file, const std::filesystem::path& archive)
{
    const auto failed = [](const char* what, const std::filesystem::path& path) {
        return std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
    };
    constexpr std::uint64_t piece = std::uint64_t{8} << 20;
    off_t pieceStart = ::lseek(out, 0, SEEK_CUR);
    // Without a position there is no range to hand to the disk early; the final flush then does it all.
    bool writeBack = pieceStart >= 0;
    bool kernelCopy = true;
    while (length > 0) {
        const std::uint64_t inPiece = std::min(length, piece);
        for (std::uint64_t left = inPiece; left > 0;) {
            const auto want = static_cast<std::size_t>(left);
            ssize_t n = -1;
            if (kernelCopy) {
                n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            }
            else {
                buffer.resize(std::size_t{1} << 20);
                n = ::read(in, buffer.data(), std::min(want, buffer.size()));
                for (ssize_t done = 0; n > 0 && done < n;) {
                    const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
                    if (w < 0 && errno != EINTR)
                        throw failed("cannot write", archive);
                    done += w < 0 ? 0 : w;
                }
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw failed("cannot read", file);
            if (n == 0) {
                errno = EIO;
                throw failed("changed while it was read", file);
            }
            left -= static_cast<std::uint64_t>(n);
        }
        length -= inPiece;
        // A file system that cannot start a range early leaves it all to the final flush.
        if (writeBack && ::sync_file_range(out, pieceStart, static_cast<off_t>(inPiece), SYNC_FILE_RANGE_WRITE) != 0)
            writeBack = false;
        pieceStart += static_cast<off_t>(inPiece);
    }
}

std::string headerText(const nlohmann::ordered_json& set)
{
    return set.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::vector<std::uint8_t>
encodeVexSynthArchive(const nlohmann::ordered_json& set,
                      const std::vector<std::pair<std::string, std::span<const std::uint8_t>>>& entries)
{
    const std::string header = headerText(set);
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    std::uint64_t total = 8 + 1 + 4 + header.size() + 4;
    for (const auto& [name, data] : entries) {
        sizes.emplace_back(name, data.size());
        total += 4 + name.size() + 1 + 4 + data.size();
    }
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); };
    // The lengths are checked before the reserve, so a refused archive never asks for its memory.
    frameArchive(
        header, sizes,
        [&](std::span<const std::uint8_t> piece) {
            if (out.capacity() == 0)
                out.reserve(static_cast<std::size_t>(total));
            put(piece);
        },
        [&](std::size_t i) { put(entries[i].second); });
    return out;
}

void writeVexSynthArchive(const std::filesystem::path& target, const nlohmann::ordered_json& set,
                          const std::vector<VexSynthArchiveEntry>& entries,
                          const std::function<void(std::size_t entry)>& beforeEntry)
{
    namespace fs = std::filesystem;
    const std::string header = headerText(set);
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    for (const VexSynthArchiveEntry& entry : entries)
        sizes.emplace_back(entry.name, entry.file ? fs::file_size(*entry.file) : entry.bytes.size());
    std::optional<platform::SafeFileWriter> writer;
    std::vector<std::uint8_t> buffer;
    frameArchive(
        header, sizes,
        [&](std::span<const std::uint8_t> piece) {
            if (!writer)
                writer.emplace(target);
            writer->write(piece);
        },
        [&](std::size_t i) {
            if (beforeEntry)
                beforeEntry(i);
            const VexSynthArchiveEntry& entry = entries[i];
            if (!entry.file) {
                writer->write(entry.bytes);
                return;
            }
            const int in = ::open(entry.file->c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0)
                throw fs::filesystem_error("cannot read", *entry.file, std::error_code(errno, std::generic_category()));
            try {
                copyLength(in, writer->descriptor(), sizes[i].second, buffer, *entry.file, target);
            }
            catch (...) {
                ::close(in);
                throw;
            }
            ::close(in);
        });
    writer->commit();
}

} // namespace brovane::synth_model
