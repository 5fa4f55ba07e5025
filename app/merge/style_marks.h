// What the merge keeps beside style items: the cached fingerprint and the "edited" mark. Items are values that are
// never changed in place, so a style is known by the byte buffers of its entries: an edit makes new buffers, a copy or
// a snapshot shares them. The marks hold those buffers, so an address cannot be reused by another style while its
// mark lives; the owner prunes them to the styles still in its sets.
//
// Fingerprints are kept per content: a style read again from disk, or copied into new buffers, finds the
// fingerprint of the same bytes without being decoded again. The cache is bounded; the least recently used
// fingerprints go first and are simply computed again when asked for.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace brovane::merge {

class StyleMarks {
  public:
    struct Limits {
        std::size_t fingerprints = 4096;
        std::size_t bytes = std::size_t{256} << 20; // of the styles' entries the cache holds
    };
    StyleMarks() = default;
    explicit StyleMarks(Limits limits) : m_limits(limits) {}
    // The lookups lead into the marks' own list, so a copy builds its own over its own list; a move takes the list's
    // nodes along, which keeps them valid, and leaves the source empty.
    StyleMarks(const StyleMarks& other);
    StyleMarks& operator=(const StyleMarks& other);
    StyleMarks(StyleMarks&& other) noexcept;
    StyleMarks& operator=(StyleMarks&& other) noexcept;
    ~StyleMarks() = default;

    // Computed on first use (never throws for a style that does not decode).
    std::shared_ptr<const formats::StyleFingerprint> fingerprint(const formats::KorfItem& style);
    std::shared_ptr<const formats::StyleFingerprint> cachedFingerprint(const formats::KorfItem& style);
    // Takes a fingerprint computed elsewhere (StyleFingerprint::compute on a worker) for a style that has none yet.
    void adopt(const formats::KorfItem& style, formats::StyleFingerprint computed);
    // The fingerprints of every style, those not cached yet computed together on the worker pool.
    void fingerprintAll(const std::vector<formats::KorfItem>& styles);

    void setEdited(const formats::KorfItem& style);
    bool isEdited(const formats::KorfItem& style) const;

    // Gives a style's edited copy (moved, renamed, re-slotted) the source's edited mark. Its fingerprint is that of
    // its content, found again by its bytes.
    void carry(const formats::KorfItem& source, const formats::KorfItem& copy);

    // Drops the marks of every style that none of the documents holds.
    void retainOnly(const std::vector<const formats::SetDocument*>& documents);
    // Drops every fingerprint (the edited marks stay).
    void clearFingerprints();

    // Fingerprints held, one per content.
    std::size_t fingerprintCount() const { return m_byContent.size(); }
    // How many fingerprints were computed here since the marks were made (adopted ones not counted).
    std::size_t computedCount() const { return m_computed; }

  private:
    // The buffers a style's parts live in: the same slices are the same bytes.
    struct Key {
        std::vector<formats::SharedBytes> parts;
        bool operator==(const Key& other) const;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    static Key contentKey(const formats::KorfItem& style);
    static Key itemKey(const formats::KorfItem& style);
    static std::uint64_t contentHash(const Key& key);
    static bool sameBytes(const Key& a, const Key& b);

    // One content: its fingerprint, whose weak item points at `owner`, a shared copy of the style, so identity tests
    // of styles that did not parse can compare chunks while the fingerprint is cached; and the buffers that hold
    // this content and lead here without hashing.
    struct Cached {
        std::uint64_t hash = 0;
        std::shared_ptr<const formats::KorfItem> owner;
        std::shared_ptr<const formats::StyleFingerprint> fingerprint;
        std::vector<Key> buffers;
        std::size_t bytes = 0;
    };
    using Order = std::list<Cached>;

    Order::iterator find(const Key& key);
    void insert(Key key, std::uint64_t hash, std::shared_ptr<const formats::StyleFingerprint> fingerprint,
                std::shared_ptr<const formats::KorfItem> owner);
    void addBuffers(Order::iterator cached, Key key);
    void erase(Order::iterator cached);
    void trim();
    // Builds both lookups again from the list.
    void reindex();
    void clearAll() noexcept;

    Limits m_limits;
    Order m_order; // most recently used first
    std::unordered_map<Key, Order::iterator, KeyHash> m_byBuffers;
    std::unordered_multimap<std::uint64_t, Order::iterator> m_byContent;
    std::size_t m_bytes = 0;
    std::size_t m_computed = 0;
    std::unordered_map<Key, bool, KeyHash> m_edited;
};

} // namespace brovane::merge
