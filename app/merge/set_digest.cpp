#include "app/merge/set_digest.h"

#include "app/formats/hashing.h"

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace brovane::merge {

using formats::ByteView;

namespace {

// The key upper-cased as a path key, then one byte per UTF-16 code unit of it (the unit's low 8 bits).
formats::ByteVector keyBytes(std::string_view key)
{
    const std::string upper = formats::pathKey(key);
    formats::ByteVector out;
    out.reserve(upper.size());
    for (std::size_t i = 0; i < upper.size();) {
        const auto lead = static_cast<unsigned char>(upper[i]);
        std::uint32_t code = lead;
        std::size_t length = 1;
        if (lead >= 0xF0 && i + 3 < upper.size()) {
            code = ((lead & 0x07u) << 18) | ((upper[i + 1] & 0x3Fu) << 12) | ((upper[i + 2] & 0x3Fu) << 6) |
                   (upper[i + 3] & 0x3Fu);
            length = 4;
        }
        else if (lead >= 0xE0 && i + 2 < upper.size()) {
            code = ((lead & 0x0Fu) << 12) | ((upper[i + 1] & 0x3Fu) << 6) | (upper[i + 2] & 0x3Fu);
            length = 3;
        }
        else if (lead >= 0xC0 && i + 1 < upper.size()) {
            code = ((lead & 0x1Fu) << 6) | (upper[i + 1] & 0x3Fu);
            length = 2;
        }
        i += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<std::uint8_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<std::uint8_t>(0xDC00 + (code & 0x3FF)));
        }
        else {
            out.push_back(static_cast<std::uint8_t>(code));
        }
    }
    return out;
}

} // namespace

std::int64_t FileDigestCache::fileHash(const formats::SharedBytes& bytes)
{
    const auto [first, last] = m_entries.equal_range(bytes.data());
    for (auto it = first; it != last; ++it) {
        if (it->second.bytes.isSameSliceAs(bytes)) {
            it->second.used = true;
            return it->second.hash;
        }
    }
    const std::int64_t hash = formats::fnv1a64(bytes.view());
    m_hashedBytes += bytes.size();
    m_entries.emplace(bytes.data(), Entry{bytes, hash, true});
    return hash;
}

void FileDigestCache::keepOnlyUsed()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
        }
        else {
            it = m_entries.erase(it);
        }
    }
}

std::int64_t contentDigest(const formats::SetDocument& document, StyleMarks& marks, FileDigestCache& files)
{
    std::vector<ByteView> parts;
    std::deque<formats::ByteVector> held; // the storage of the parts made here
    for (const formats::StyleBank& bank : document.banks) {
        const ByteView bankKey = held.emplace_back(keyBytes(bank.key));
        for (const formats::KorfItem& style : bank.file.items) {
            parts.push_back(bankKey);
            for (const formats::KorfEntry& entry : style.entries)
                parts.push_back(entry.record.view());
            const std::string hash = std::to_string(marks.fingerprint(style)->hash);
            parts.push_back(held.emplace_back(hash.begin(), hash.end()));
        }
    }
    // std::map keeps its keys in ascending byte order.
    for (const auto& [key, bytes] : document.fileBytes) {
        parts.push_back(held.emplace_back(keyBytes(key)));
        const auto hash = static_cast<std::uint64_t>(files.fileHash(bytes));
        formats::ByteVector be(8);
        for (int i = 0; i < 8; ++i)
            be[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hash >> (56 - 8 * i));
        parts.push_back(held.emplace_back(std::move(be)));
    }
    files.keepOnlyUsed();
    return formats::fnv1a64(std::span<const ByteView>(parts));
}

std::int64_t contentDigest(const formats::SetDocument& document)
{
    StyleMarks marks;
    FileDigestCache files;
    return contentDigest(document, marks, files);
}

} // namespace brovane::merge
