// The digest of SET A that the edit journal records after every edit, so that a replay can tell whether it reached
// the same state. 64-bit FNV-1a over, in order:
//   for every style bank in list order, every style in slot order: the bank key in upper case (one byte per UTF-16
//   code unit, its low 8 bits), the directory record of each entry, the decimal text of the style's fingerprint hash;
//   then for every changed file, keys in ascending order: the key in upper case (as above), and the 8 bytes
//   (big-endian) of the file's own 64-bit FNV-1a.
// A changed file enters through its own hash, so that hash can be kept per byte buffer: an edit re-hashes only the
// buffers it made, however many hundreds of megabytes of samples the set has changed before.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/set_document.h"
#include "app/merge/style_marks.h"

#include <cstdint>
#include <unordered_map>

namespace brovane::merge {

// The hashes of changed files by buffer identity. It holds the buffers it hashed, so an address cannot be reused by
// another buffer while its hash is kept; each computation keeps only the buffers it used.
class FileDigestCache {
  public:
    std::int64_t fileHash(const formats::SharedBytes& bytes);
    void keepOnlyUsed();
    // Bytes hashed since the cache was made: what the cache saved shows here.
    std::uint64_t hashedBytes() const { return m_hashedBytes; }

  private:
    struct Entry {
        formats::SharedBytes bytes;
        std::int64_t hash = 0;
        bool used = false;
    };
    std::unordered_multimap<const std::uint8_t*, Entry> m_entries;
    std::uint64_t m_hashedBytes = 0;
};

std::int64_t contentDigest(const formats::SetDocument& document, StyleMarks& marks, FileDigestCache& files);
// From scratch, with nothing cached.
std::int64_t contentDigest(const formats::SetDocument& document);

} // namespace brovane::merge
