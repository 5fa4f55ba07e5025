// What the merge keeps beside style items: the cached fingerprint and the "edited" mark. Items are values that are
// never changed in place, so a style is known by the byte buffers of its entries: an edit makes new buffers, a copy or
// a snapshot shares them. The marks hold those buffers, so an address cannot be reused by another style while its
// mark lives; the owner prunes them to the styles still in its sets.
#pragma once

#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace brovane::merge {

class StyleMarks {
  public:
    // Computed on first use (never throws for a style that does not decode).
    std::shared_ptr<const formats::StyleFingerprint> fingerprint(const formats::KorfItem& style);
    std::shared_ptr<const formats::StyleFingerprint> cachedFingerprint(const formats::KorfItem& style) const;
    // Takes a fingerprint computed elsewhere (StyleFingerprint::compute on a worker) for a style that has none yet.
    void adopt(const formats::KorfItem& style, formats::StyleFingerprint computed);

    void setEdited(const formats::KorfItem& style);
    bool isEdited(const formats::KorfItem& style) const;

    // Gives a style's edited copy (moved, renamed, re-slotted) the source's fingerprint when it has none, and its
    // edited mark. The fingerprint's hash covers only the style's payloads, so it stays valid.
    void carry(const formats::KorfItem& source, const formats::KorfItem& copy);

    // Drops the marks of every style that none of the documents holds.
    void retainOnly(const std::vector<const formats::SetDocument*>& documents);

    std::size_t fingerprintCount() const { return m_fingerprints.size(); }

  private:
    // The style's chunks name its fingerprint (the hash depends on nothing else); records and chunks name the item.
    struct Key {
        std::vector<formats::SharedBytes> parts;
        bool operator==(const Key& other) const;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    static Key contentKey(const formats::KorfItem& style);
    static Key itemKey(const formats::KorfItem& style);

    // The fingerprint's weak item points at `owner`, a shared copy of the style, so identity tests of styles that
    // did not parse can compare chunks while the fingerprint is cached.
    struct Cached {
        std::shared_ptr<const formats::KorfItem> owner;
        std::shared_ptr<const formats::StyleFingerprint> fingerprint;
    };
    std::unordered_map<Key, Cached, KeyHash> m_fingerprints;
    std::unordered_map<Key, bool, KeyHash> m_edited;
};

} // namespace brovane::merge
