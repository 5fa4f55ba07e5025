/*
 * Keeps a bounded, least recently used cache of style fingerprints and, apart from it, the edited
 * marks. A request turns the style into a key of its chunk slices, and find tries two tables in
 * turn: by slices, which reads no bytes, then by content hash, confirmed byte by byte. On a miss
 * the fingerprint is computed and stored through insert, addBuffers and trim. Both tables hold
 * iterators into m_order, so an entry may leave the list only together with its table rows, and
 * m_bytes must follow each buffer set added or dropped.
 */
#include "app/merge/style_marks.h"

#include "app/formats/hashing.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace brovane::merge {

using formats::KorfItem;
using formats::StyleFingerprint;

namespace {

// Buffers kept per content: a set read again, or a style copied, adds one; more would only hold memory.
constexpr std::size_t kMostBuffers = 4;

std::size_t bytesOf(const std::vector<formats::SharedBytes>& parts)
{
    std::size_t bytes = 0;
    for (const auto& part : parts)
        bytes += part.size();
    return bytes;
}

} // namespace

// Equal bytes in different buffers are unequal here; find turns to sameBytes for those.
bool StyleMarks::Key::operator==(const Key& other) const
{
    if (parts.size() != other.parts.size())
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].isSameSliceAs(other.parts[i]))
            return false;
    return true;
}

// Mixes where each part lies and how long it is, not its bytes, so a look-up costs one step per
// entry however large the style is.
std::size_t StyleMarks::KeyHash::operator()(const Key& key) const
{
    std::size_t h = key.parts.size();
    for (const auto& part : key.parts) {
        h = h * 1000003u ^ std::hash<const void*>{}(part.data());
        h = h * 1000003u ^ part.size();
    }
    return h;
}

StyleMarks::Key StyleMarks::contentKey(const KorfItem& style)
{
    Key key;
    key.parts.reserve(style.entries.size());
    for (const auto& entry : style.entries)
        key.parts.push_back(entry.chunk);
    return key;
}

// Record slices count as well as chunks, so two items that share chunks but not records carry
// separate edited marks, though contentKey gives them one fingerprint.
StyleMarks::Key StyleMarks::itemKey(const KorfItem& style)
{
    Key key;
    key.parts.reserve(style.entries.size() * 2);
    for (const auto& entry : style.entries) {
        key.parts.push_back(entry.record);
        key.parts.push_back(entry.chunk);
    }
    return key;
}

std::uint64_t StyleMarks::contentHash(const Key& key)
{
    std::uint64_t h = key.parts.size();
    for (const auto& part : key.parts)
        h = (h ^ static_cast<std::uint64_t>(formats::fastHash64(part.view()))) * 0x9E3779B97F4A7C15ull + part.size();
    return h;
}

// The split into parts matters too: "ab", "c" differs from "a", "bc", since the first sizes are 2
// and 1.
bool StyleMarks::sameBytes(const Key& a, const Key& b)
{
    if (a.parts.size() != b.parts.size())
        return false;
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        const auto& x = a.parts[i];
        const auto& y = b.parts[i];
        // Sizes come first, so memcmp reads equal lengths; a shared slice is not read at all.
        if (x.size() != y.size() || (!x.isSameSliceAs(y) && std::memcmp(x.data(), y.data(), x.size()) != 0))
            return false;
    }
    return true;
}

StyleMarks::Order::iterator StyleMarks::find(const Key& key)
{
    if (const auto known = m_byBuffers.find(key); known != m_byBuffers.end()) {
        // Splicing within one list keeps iterators valid, so neither table needs an update when
        // the order changes.
        m_order.splice(m_order.begin(), m_order, known->second);
        return known->second;
    }
    const std::uint64_t hash = contentHash(key);
    const auto [first, last] = m_byContent.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        // Reading buffers.front() below relies on a listed entry having at least one buffer set:
        // insert adds the first, and retainOnly erases an entry that loses its last.
        const Order::iterator cached = it->second;
        // A hash is no proof: the bytes are compared, so a fingerprint never answers for other content.
        if (sameBytes(cached->buffers.front(), key)) {
            m_order.splice(m_order.begin(), m_order, cached);
            // The entry is at the front by now, so the trim in addBuffers cannot take it. That
            // trim may erase other rows of m_byContent, so the loop must not go on after this
            // call.
            addBuffers(cached, key);
            return cached;
        }
    }
    return m_order.end();
}

StyleMarks::StyleMarks(const StyleMarks& other)
    : m_limits(other.m_limits), m_order(other.m_order), m_bytes(other.m_bytes), m_computed(other.m_computed),
      m_edited(other.m_edited)
{
    for (auto cached = m_order.begin(); cached != m_order.end(); ++cached) {
        m_byContent.emplace(cached->hash, cached);
        for (const Key& key : cached->buffers)
            m_byBuffers.emplace(key, cached);
    }
}

StyleMarks& StyleMarks::operator=(const StyleMarks& other)
{
    if (this != &other) {
        // If copying throws, this object is still as it was. Moving the list keeps its nodes, so
        // the iterators in the moved tables stay valid.
        StyleMarks copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void StyleMarks::addBuffers(Order::iterator cached, Key key)
{
    // With four sets recorded, a style in a fifth set of buffers is still found, but by hashing
    // and comparing its bytes on each request.
    if (cached->buffers.size() >= kMostBuffers)
        return;
    const std::size_t bytes = bytesOf(key.parts);
    cached->buffers.push_back(key);
    cached->bytes += bytes;
    m_bytes += bytes;
    m_byBuffers.emplace(std::move(key), cached);
    trim();
}

// Call only after find has missed for this key, or the content would be listed twice.
void StyleMarks::insert(Key key, std::uint64_t hash, std::shared_ptr<const StyleFingerprint> fingerprint,
                        std::shared_ptr<const KorfItem> owner)
{
    m_order.push_front(Cached{hash, std::move(owner), std::move(fingerprint), {}, 0});
    const Order::iterator cached = m_order.begin();
    m_byContent.emplace(hash, cached);
    addBuffers(cached, std::move(key));
    trim();
}

void StyleMarks::erase(Order::iterator cached)
{
    for (const Key& key : cached->buffers)
        m_byBuffers.erase(key);
    // Different contents may share a hash, so only the row leading to this entry goes, not the
    // whole range.
    const auto [first, last] = m_byContent.equal_range(cached->hash);
    for (auto it = first; it != last; ++it)
        if (it->second == cached) {
            m_byContent.erase(it);
            break;
        }
    m_bytes -= cached->bytes;
    // Last, because the keys, the hash and the byte count above are read from this node.
    m_order.erase(cached);
}

// With the default 256 MiB, an older entry of 200 MiB and a newer one of 100 MiB exceed the limit,
// so the older goes. A lone entry of 300 MiB stays.
void StyleMarks::trim()
{
    // The newest fingerprint stays, whatever its size: the caller is about to use it.
    while (m_order.size() > 1 && (m_order.size() > m_limits.fingerprints || m_bytes > m_limits.bytes))
        erase(std::prev(m_order.end()));
}

std::shared_ptr<const StyleFingerprint> StyleMarks::fingerprint(const KorfItem& style)
{
    Key key = contentKey(style);
    if (const auto found = find(key); found != m_order.end())
        return found->fingerprint;
    auto owner = std::make_shared<const KorfItem>(style);
    auto computed = std::make_shared<StyleFingerprint>(StyleFingerprint::compute(style));
    ++m_computed;
    computed->item = owner;
    std::shared_ptr<const StyleFingerprint> result = std::move(computed);
    // Hashed before the call, since the key is moved there and the order in which arguments are
    // evaluated is not fixed.
    const std::uint64_t hash = contentHash(key);
    insert(std::move(key), hash, result, std::move(owner));
    return result;
}

// If the content is already cached, the given fingerprint is dropped, but find has then refreshed
// the entry and may have recorded the new buffers.
void StyleMarks::adopt(const KorfItem& style, StyleFingerprint computed)
{
    Key key = contentKey(style);
    if (find(key) != m_order.end())
        return;
    auto owner = std::make_shared<const KorfItem>(style);
    computed.item = owner;
    const std::uint64_t hash = contentHash(key);
    insert(std::move(key), hash, std::make_shared<const StyleFingerprint>(std::move(computed)), std::move(owner));
}

void StyleMarks::fingerprintAll(const std::vector<KorfItem>& styles)
{
    std::vector<KorfItem> missing;
    for (const KorfItem& style : styles)
        if (!cachedFingerprint(style))
            missing.push_back(style);
    std::vector<StyleFingerprint> computed = StyleFingerprint::computeAll(missing);
    m_computed += computed.size();
    // Results are paired with styles by index. Two missing styles of equal content are both
    // computed and counted; the second adopt finds the first.
    for (std::size_t i = 0; i < missing.size(); ++i)
        adopt(missing[i], std::move(computed[i]));
}

std::shared_ptr<const StyleFingerprint> StyleMarks::cachedFingerprint(const KorfItem& style)
{
    const auto found = find(contentKey(style));
    return found == m_order.end() ? nullptr : found->fingerprint;
}

void StyleMarks::setEdited(const KorfItem& style)
{
    m_edited[itemKey(style)] = true;
}

// Looked up by slices alone: the same bytes read into new buffers do not carry the mark.
bool StyleMarks::isEdited(const KorfItem& style) const
{
    return m_edited.contains(itemKey(style));
}

void StyleMarks::carry(const KorfItem& source, const KorfItem& copy)
{
    if (isEdited(source))
        setEdited(copy);
}

void StyleMarks::retainOnly(const std::vector<const formats::SetDocument*>& documents)
{
    std::unordered_map<Key, bool, KeyHash> held;
    std::unordered_map<Key, bool, KeyHash> edited;
    for (const formats::SetDocument* document : documents) {
        if (document == nullptr)
            continue;
        for (const auto& bank : document->banks) {
            for (const KorfItem& style : bank.file.items) {
                held.emplace(contentKey(style), true);
                if (auto found = m_edited.find(itemKey(style)); found != m_edited.end())
                    edited.emplace(found->first, true);
            }
        }
    }
    // A fingerprint stays while a style of the documents lives in one of its buffers; buffers of styles that went
    // are let go.
    for (auto it = m_order.begin(); it != m_order.end();) {
        // Taken first, because erase below invalidates the current iterator.
        const auto next = std::next(it);
        std::vector<Key> kept;
        for (Key& key : it->buffers) {
            if (held.contains(key)) {
                kept.push_back(std::move(key));
                continue;
            }
            m_byBuffers.erase(key);
            const std::size_t bytes = bytesOf(key.parts);
            // Taken off the entry as well as the total, so when no buffers are left erase
            // subtracts 0 and nothing is counted twice.
            it->bytes -= bytes;
            m_bytes -= bytes;
        }
        it->buffers = std::move(kept);
        if (it->buffers.empty())
            erase(it);
        it = next;
    }
    m_edited = std::move(edited);
}

void StyleMarks::clearFingerprints()
{
    m_byBuffers.clear();
    m_byContent.clear();
    m_order.clear();
    m_bytes = 0;
}

} // namespace brovane::merge
