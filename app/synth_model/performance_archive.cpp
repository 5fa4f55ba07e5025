#include "app/synth_model/performance_archive.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace brovane::synth_model {

namespace {

class BigEndianReader {
  public:
    explicit BigEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint32_t> u32()
    {
        if (bytes_.size() - at_ < 4) {
            return std::nullopt;
        }
        const std::uint32_t v = (std::uint32_t{bytes_[at_]} << 24) | (std::uint32_t{bytes_[at_ + 1]} << 16) |
                                (std::uint32_t{bytes_[at_ + 2]} << 8) | bytes_[at_ + 3];
        at_ += 4;
        return v;
    }
    std::optional<std::span<const std::uint8_t>> take(std::uint64_t n)
    {
        if (n > bytes_.size() - at_) {
            return std::nullopt;
        }
        const auto part = bytes_.subspan(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return part;
    }
    bool skip(std::size_t n) { return take(n).has_value(); }
    std::size_t at() const { return at_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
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
        archive.set = nlohmann::ordered_json::parse(jsonBytes->begin(), jsonBytes->end());
    }
    catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!archive.set.is_object()) {
        return std::nullopt;
    }
    const auto count = in.u32();
    if (!count) {
        return std::nullopt;
    }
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
        const auto same = std::find_if(archive.entries.begin(), archive.entries.end(),
                                       [&name](const auto& entry) { return entry.first == name; });
        if (same != archive.entries.end()) {
            same->second = *data;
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

void checkLength(std::size_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("4 GiB or more cannot be stored in a .vexsynth archive");
}

void appendLength(std::vector<std::uint8_t>& out, std::size_t length)
{
    checkLength(length);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
}

void appendBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t at = out.size();
    out.resize(at + count);
    std::memcpy(out.data() + at, data, count);
}

} // namespace

std::vector<std::uint8_t>
encodeVexSynthArchive(const nlohmann::ordered_json& set,
                      const std::vector<std::pair<std::string, std::span<const std::uint8_t>>>& entries)
{
    const std::string header = set.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::size_t total = 8 + 1 + 4 + header.size() + 4;
    checkLength(header.size());
    for (const auto& [name, data] : entries) {
        checkLength(name.size());
        checkLength(data.size());
        total += 4 + name.size() + 1 + 4 + data.size();
    }
    std::vector<std::uint8_t> out;
    out.reserve(total);
    constexpr std::string_view magic = "VEXSYNTH";
    appendBytes(out, magic.data(), magic.size());
    out.push_back(2);
    appendLength(out, header.size());
    appendBytes(out, header.data(), header.size());
    appendLength(out, entries.size());
    for (const auto& [name, data] : entries) {
        appendLength(out, name.size());
        appendBytes(out, name.data(), name.size());
        if (out.size() % 2 == 1)
            out.push_back(0);
        appendLength(out, data.size());
        appendBytes(out, data.data(), data.size());
    }
    return out;
}

} // namespace brovane::synth_model
