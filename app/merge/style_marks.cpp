#include "app/merge/style_marks.h"

#include <functional>

namespace brovane::merge {

using formats::KorfItem;
using formats::StyleFingerprint;

bool StyleMarks::Key::operator==(const Key& other) const
{
    if (parts.size() != other.parts.size())
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].isSameSliceAs(other.parts[i]))
            return false;
    return true;
}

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

std::shared_ptr<const StyleFingerprint> StyleMarks::fingerprint(const KorfItem& style)
{
    Key key = contentKey(style);
    if (const auto found = m_fingerprints.find(key); found != m_fingerprints.end())
        return found->second.fingerprint;
    auto owner = std::make_shared<const KorfItem>(style);
    auto computed = std::make_shared<StyleFingerprint>(StyleFingerprint::compute(style));
    computed->item = owner;
    std::shared_ptr<const StyleFingerprint> result = std::move(computed);
    m_fingerprints.emplace(std::move(key), Cached{std::move(owner), result});
    return result;
}

void StyleMarks::adopt(const KorfItem& style, StyleFingerprint computed)
{
    Key key = contentKey(style);
    if (m_fingerprints.contains(key))
        return;
    auto owner = std::make_shared<const KorfItem>(style);
    computed.item = owner;
    m_fingerprints.emplace(std::move(key),
                           Cached{std::move(owner), std::make_shared<const StyleFingerprint>(std::move(computed))});
}

std::shared_ptr<const StyleFingerprint> StyleMarks::cachedFingerprint(const KorfItem& style) const
{
    const auto found = m_fingerprints.find(contentKey(style));
    return found == m_fingerprints.end() ? nullptr : found->second.fingerprint;
}

void StyleMarks::setEdited(const KorfItem& style)
{
    m_edited[itemKey(style)] = true;
}

bool StyleMarks::isEdited(const KorfItem& style) const
{
    return m_edited.contains(itemKey(style));
}

void StyleMarks::carry(const KorfItem& source, const KorfItem& copy)
{
    if (!cachedFingerprint(copy)) {
        if (const auto found = m_fingerprints.find(contentKey(source)); found != m_fingerprints.end()) {
            Cached cached = found->second;
            m_fingerprints.emplace(contentKey(copy), std::move(cached));
        }
    }
    if (isEdited(source))
        setEdited(copy);
}

void StyleMarks::retainOnly(const std::vector<const formats::SetDocument*>& documents)
{
    std::unordered_map<Key, Cached, KeyHash> fingerprints;
    std::unordered_map<Key, bool, KeyHash> edited;
    for (const formats::SetDocument* document : documents) {
        if (document == nullptr)
            continue;
        for (const auto& bank : document->banks) {
            for (const KorfItem& style : bank.file.items) {
                if (auto found = m_fingerprints.find(contentKey(style)); found != m_fingerprints.end())
                    fingerprints.emplace(found->first, found->second);
                if (auto found = m_edited.find(itemKey(style)); found != m_edited.end())
                    edited.emplace(found->first, true);
            }
        }
    }
    m_fingerprints = std::move(fingerprints);
    m_edited = std::move(edited);
}

} // namespace brovane::merge
