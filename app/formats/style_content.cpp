#include "app/formats/style_content.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_data_parts.h"
#include "app/formats/style_layout.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace brovane::formats {

const std::array<const char*, kStyleElementCount> kStyleElementNames = {
    "Var1",    "Var2",    "Var3",  "Var4",    "Intro1", "Intro2", "Fill1", "Fill2",
    "Ending1", "Ending2", "Break", "Ending3", "Intro3", "Fill3",  "Fill4"};
const std::array<const char*, 8> kStyleTrackNames = {"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3", "ACC4", "ACC5"};
static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(kStyleTrackNames)>> == kStyleTrackCount);

namespace {

std::array<std::uint8_t, 2> attrOf(const ChunkRef& c)
{
    return {c.version(), c.flags()};
}

ByteVector bytesOf(ByteView bytes, std::size_t from, std::size_t to)
{
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

std::uint8_t lengthByte(std::int64_t length, int shift)
{
    if (length < 0 || length > 0xFFFF)
        throw std::length_error("Pattern length " + std::to_string(length) + " does not fit 16 bits");
    return static_cast<std::uint8_t>(length >> shift);
}

struct TopView {
    std::uint16_t id = 0;
    std::vector<ChunkRef> children;
};

std::optional<TopView> topView(ByteView payload)
{
    if (payload.size() < 8)
        return std::nullopt;
    const std::size_t end = 8 + std::size_t{readBe32(payload.data() + 4)};
    if (end > payload.size())
        return std::nullopt;
    auto children = tryReadChunkSequence(payload, 8, end);
    if (!children)
        return std::nullopt;
    return TopView{readBe16(payload.data()), std::move(*children)};
}

bool isStartCommand(const PatternEvent& e, std::size_t index)
{
    return e.kind == kStyleKindMeta && e.metaType == kStyleMetaSequenceCommand && e.data.size() >= 2 &&
           e.data[0] == 3 && e.data[1] == index;
}

} // namespace

struct StyleEventsMemo::Entries {
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    struct Kept {
        PatternData first;              // as read, for a copy when no spare is left
        std::vector<PatternData> spare; // handed back by contents done with them, to move into the next
    };
    std::unordered_map<std::string, Kept, Hash, std::equal_to<>> events;
    std::size_t bytes = 0;
};

namespace {

thread_local StyleEventsMemo::Entries* memoEntries = nullptr;

// Enough for the streams of a large style several times over; past it the memo starts afresh. Each converting
// thread holds one, so it stays small.
constexpr std::size_t kMemoBytes = std::size_t{16} << 20;

std::string_view memoKey(ByteView chunk)
{
    return {reinterpret_cast<const char*>(chunk.data()), chunk.size()};
}

std::size_t memoCost(const PatternData& data)
{
    return sizeof(PatternData) + data.events.size() * sizeof(PatternEvent);
}

// The events of a pattern's event chunk or a chord variation's meta chunk, whole chunk given.
PatternData chunkEvents(const ChunkRef& chunk)
{
    if (memoEntries == nullptr)
        return parseStyleEventStream(styleChunkLength(chunk), chunk.body());
    const std::string_view key = memoKey(chunk.chunkBytes());
    if (const auto found = memoEntries->events.find(key); found != memoEntries->events.end()) {
        std::vector<PatternData>& spare = found->second.spare;
        if (spare.empty())
            return found->second.first;
        PatternData out = std::move(spare.back());
        spare.pop_back();
        memoEntries->bytes -= memoCost(out);
        return out;
    }
    PatternData parsed = parseStyleEventStream(styleChunkLength(chunk), chunk.body());
    const std::size_t cost = key.size() + memoCost(parsed);
    if (memoEntries->bytes + cost > kMemoBytes) {
        memoEntries->events.clear();
        memoEntries->bytes = 0;
    }
    memoEntries->bytes += cost;
    memoEntries->events.emplace(std::string(key), StyleEventsMemo::Entries::Kept{parsed, {}});
    return parsed;
}

// Keeps events a content is done with under the chunk they were read from, for the next content to move in.
void giveBack(ByteView chunk, PatternData& data)
{
    const auto found = memoEntries->events.find(memoKey(chunk));
    if (found == memoEntries->events.end() || memoEntries->bytes + memoCost(data) > kMemoBytes)
        return;
    memoEntries->bytes += memoCost(data);
    found->second.spare.push_back(std::move(data));
}

} // namespace

void returnStyleEvents(StyleContent& content)
{
    if (memoEntries == nullptr)
        return;
    // Only what still encodes as it was read: a stream whose chunk is kept was never given other events.
    for (TrackPattern& p : content.patternPool) {
        if (!p.cache || p.cache->size() < 16)
            continue;
        const std::size_t events = 8 + std::size_t{readBe32(p.cache->data() + 12)}; // the leading chunk, whole
        if (events <= p.cache->size() - 8)
            giveBack(ByteView(*p.cache).subspan(8, events), p.data);
    }
    for (ContentElement& e : content.elements)
        for (ChordVariation* cv : e.chordVariations())
            if (cv->metaChunkCache)
                giveBack(*cv->metaChunkCache, cv->metaTrack);
}

StyleEventsMemo::StyleEventsMemo() : m_entries(std::make_unique<Entries>()), m_outer(memoEntries)
{
    memoEntries = m_entries.get();
}

StyleEventsMemo::~StyleEventsMemo()
{
    memoEntries = m_outer;
}

void throwStyleChunksNotTiled(std::size_t start, std::size_t end)
{
    throw KorgFormatException("Invalid chunk sequence at " + std::to_string(start) + ".." + std::to_string(end),
                              {"chunk sequence", start, {}});
}

StyleDataParts readStyleDataParts(ByteView payload)
{
    StyleDataParts parts;
    readStyleDataParts(payload, parts);
    return parts;
}

void readStyleDataParts(ByteView payload, StyleDataParts& parts)
{
    const ChunkRef top(payload, 0);
    if (top.end() != payload.size())
        throwStyleChunksNotTiled(0, payload.size()); // bytes after the top chunk would be lost on encode
    parts.top = top;
    readChunkSequence(payload, top.bodyOffset(), top.end(), parts.topChildren);
    if (parts.topChildren.size() < 2)
        throw std::out_of_range("Style payload has " + std::to_string(parts.topChildren.size()) + " parts");
    const ChunkRef section = parts.topChildren[1];
    readChunkSequence(payload, section.bodyOffset(), section.end(), parts.sectionChildren);
    if (parts.sectionChildren.empty())
        throw std::logic_error("Pattern section without a reference table");
    const ChunkRef& table = parts.sectionChildren[0];
    const ByteView tableBody = table.body();
    if (tableBody.size() < 4)
        throw KorgFormatException("Pattern table inconsistent", {"pattern reference table", table.offset(), {}});
    const std::size_t refCount = readBe16(tableBody.data() + 2);
    if (tableBody.size() < 4 + 2 * refCount)
        throw KorgFormatException("Pattern table inconsistent", {"pattern reference table", table.offset(), {}});
    parts.poolIndexes.resize(refCount);
    for (std::size_t i = 0; i < refCount; ++i)
        parts.poolIndexes[i] = readBe16(tableBody.data() + 4 + 2 * i);
    parts.tableTail = tableBody.subspan(4 + 2 * refCount);
}

void throwReferenceTableTooShort()
{
    throw std::out_of_range("Reference table shorter than the track references");
}

std::optional<std::uint16_t> styleHeaderElementMask(ByteView header)
{
    if (header.size() < 9)
        return std::nullopt;
    const std::size_t n = header[8];
    if (header.size() < n + 14)
        return std::nullopt;
    return readBe16(header.data() + n + 12);
}

bool isStyleMaskLayout(std::uint16_t rootId, std::size_t childCount, std::optional<std::uint16_t> mask)
{
    return rootId != kStyleFullTopChunk && childCount < 17 && mask &&
           childCount == static_cast<std::size_t>(std::popcount(static_cast<unsigned>(*mask & 0x7FFF))) + 2;
}

ByteVector makeStyleChunk(std::uint16_t id, std::uint8_t attr0, std::uint8_t attr1, ByteView body)
{
    ByteVector out;
    out.reserve(8 + body.size());
    appendBe16(out, id);
    out.push_back(attr0);
    out.push_back(attr1);
    appendBe32(out, static_cast<std::uint32_t>(body.size()));
    appendBytes(out, body);
    return out;
}

ByteVector concatBytes(const std::vector<ByteVector>& parts)
{
    ByteVector out;
    for (const ByteVector& p : parts)
        appendBytes(out, p);
    return out;
}

// ---- patterns and chord variations

void TrackPattern::setEvents(PatternData newData)
{
    data = std::move(newData);
    cache.reset();
}

ByteVector TrackPattern::encode() const
{
    if (cache)
        return *cache;
    const ByteVector events =
        makeStyleChunk(0x0000, lengthByte(data.length, 8), lengthByte(data.length, 0), encodePatternEvents(data));
    return makeStyleChunk(id, attr[0], attr[1], concatBytes({events, tail}));
}

void ChordVariation::setMetaTrack(PatternData track)
{
    metaTrack = std::move(track);
    metaChunkCache.reset();
}

void ChordVariation::ensureTrackMarkers()
{
    std::vector<PatternEvent> added;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const bool present = std::any_of(metaTrack.events.begin(), metaTrack.events.end(),
                                         [&](const PatternEvent& e) { return isStartCommand(e, i); });
        if (!present) {
            PatternEvent e;
            e.kind = kStyleKindMeta;
            e.metaType = kStyleMetaSequenceCommand;
            e.data = {3, static_cast<std::uint8_t>(i), 0, 0};
            added.push_back(std::move(e));
        }
    }
    if (added.empty())
        return;
    PatternData track = metaTrack;
    track.events.insert(track.events.begin(), added.begin(), added.end());
    setMetaTrack(std::move(track));
}

void ChordVariation::sortRefsByTrack()
{
    std::vector<std::size_t> order(refs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return refs[a].track < refs[b].track; });
    if (std::is_sorted(order.begin(), order.end()))
        return;
    std::vector<std::size_t> newPosition(refs.size());
    std::vector<TrackPatternRef> sorted;
    for (std::size_t p = 0; p < order.size(); ++p) {
        newPosition[order[p]] = p;
        sorted.push_back(refs[order[p]]);
    }
    refs = std::move(sorted);
    PatternData track = metaTrack;
    for (PatternEvent& e : track.events) {
        if (e.kind != kStyleKindMeta || e.metaType != kStyleMetaSequenceCommand || e.data.size() < 2 || e.data[0] == 2)
            continue;
        if (e.data[1] < newPosition.size())
            e.data[1] = static_cast<std::uint8_t>(newPosition[e.data[1]]);
    }
    setMetaTrack(std::move(track));
}

ByteVector ChordVariation::encode()
{
    ensureTrackMarkers();
    if (refs.size() > 0xFF)
        throw std::length_error("Too many track references in a chord variation");
    ByteVector body = metaChunkCache ? *metaChunkCache
                                     : makeStyleChunk(metaChunkId, lengthByte(metaTrack.length, 8),
                                                      lengthByte(metaTrack.length, 0), encodePatternEvents(metaTrack));
    body.push_back(static_cast<std::uint8_t>(refs.size()));
    for (const TrackPatternRef& r : refs) {
        body.push_back(r.type);
        body.push_back(r.track);
    }
    appendBytes(body, tail);
    return makeStyleChunk(id, attr[0], attr[1], body);
}

// ---- elements

std::vector<ChordVariation*> ContentElement::chordVariations()
{
    std::vector<ChordVariation*> out;
    for (auto& part : parts)
        if (auto* cv = std::get_if<ChordVariation>(&part))
            out.push_back(cv);
    return out;
}

std::vector<const ChordVariation*> ContentElement::chordVariations() const
{
    std::vector<const ChordVariation*> out;
    for (const auto& part : parts)
        if (const auto* cv = std::get_if<ChordVariation>(&part))
            out.push_back(cv);
    return out;
}

RawChunk* ContentElement::infoChunk()
{
    for (auto& part : parts)
        if (auto* raw = std::get_if<RawChunk>(&part);
            raw && (raw->id() == kStyleHeaderInfoChunk || raw->id() == kStyleOldHeaderInfoChunk))
            return raw;
    return nullptr;
}

const RawChunk* ContentElement::infoChunk() const
{
    return const_cast<ContentElement*>(this)->infoChunk();
}

std::optional<int> ContentElement::chordTableBase() const
{
    const RawChunk* info = infoChunk();
    if (!info)
        return std::nullopt;
    return static_cast<int>(elementInfoMeterOffset(info->id()));
}

// ---- the content

std::optional<std::uint16_t> StyleContent::elementMask() const
{
    return styleHeaderElementMask(headerChunk);
}

void StyleContent::updateElementMask()
{
    const auto old = elementMask();
    if (!old || elements.size() != kStyleElementCount || !(rootId == kStyleFullTopChunk || expandedFromMask))
        return;
    std::uint16_t mask = *old & 0x8001;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        for (const ChordVariation* cv : elements[i].chordVariations()) {
            const bool plays = std::any_of(cv->refs.begin(), cv->refs.end(), [&](const TrackPatternRef& r) {
                if (r.poolIndex < 1 || static_cast<std::size_t>(r.poolIndex) > patternPool.size())
                    return false;
                const auto& events = patternPool[static_cast<std::size_t>(r.poolIndex - 1)].data.events;
                return std::any_of(events.begin(), events.end(), [](const PatternEvent& e) { return !e.isMeta(); });
            });
            if (plays)
                mask = static_cast<std::uint16_t>(mask | (1u << i));
        }
    }
    writeBe16(headerChunk.data() + headerChunk[8] + 12, mask);
}

ContentElement StyleContent::emptyElement() const
{
    if (elements.empty())
        throw std::logic_error("Style has no element to model an empty one on");
    const ContentElement& first = elements.front();
    const RawChunk* info = first.infoChunk();
    const RawChunk* tracks = nullptr;
    for (const auto& part : first.parts)
        if (const auto* raw = std::get_if<RawChunk>(&part); raw && raw->id() == kStyleTrackTableChunk) {
            tracks = raw;
            break;
        }
    if (!info || !tracks || info->bytes.size() < 9)
        throw std::logic_error("First element lacks its info or track settings chunk");
    RawChunk emptyInfo = *info;
    emptyInfo.bytes[8] = 0;
    RawChunk emptyTracks = *tracks;
    for (std::size_t k = 0; k < 8 && 8 + 6 * k < emptyTracks.bytes.size(); ++k)
        emptyTracks.bytes[8 + 6 * k] = 0;
    ContentElement out;
    out.id = first.id;
    out.attr = first.attr;
    out.parts = {emptyInfo, emptyTracks};
    return out;
}

void StyleContent::padElements()
{
    while (elements.size() < kStyleElementCount)
        elements.push_back(emptyElement());
}

void StyleContent::expandToFifteen(const std::vector<int>& presentIndexes)
{
    const ContentElement empty = emptyElement();
    std::vector<ContentElement> full(kStyleElementCount, empty);
    for (std::size_t k = 0; k < presentIndexes.size() && k < elements.size(); ++k)
        full[static_cast<std::size_t>(presentIndexes[k])] = std::move(elements[k]);
    elements = std::move(full);
    expandedFromMask = true;
}

std::vector<ContentElement*> StyleContent::elementsToWrite()
{
    std::vector<ContentElement*> out;
    const auto mask = elementMask();
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (!(expandedFromMask && mask) || (i < 16 && (*mask & (1u << i))))
            out.push_back(&elements[i]);
    return out;
}

void StyleContent::normalizePatterns(const std::vector<ContentElement*>& written)
{
    std::vector<TrackPatternRef*> refs;
    for (ContentElement* element : written)
        for (ChordVariation* cv : element->chordVariations()) {
            cv->sortRefsByTrack();
            for (TrackPatternRef& r : cv->refs)
                refs.push_back(&r);
        }
    // Old index -> new index, 0 while unreferenced; the pool is only rebuilt when the order or the size changes.
    std::vector<int> newIndex(patternPool.size() + 1, 0);
    int next = 0;
    bool unchanged = true;
    for (const TrackPatternRef* r : refs) {
        if (r->poolIndex < 1 || static_cast<std::size_t>(r->poolIndex) > patternPool.size())
            return; // a reference to nothing keeps the pool as it is
        int& to = newIndex[static_cast<std::size_t>(r->poolIndex)];
        if (to == 0) {
            to = ++next;
            unchanged = unchanged && to == r->poolIndex;
        }
    }
    if (unchanged && static_cast<std::size_t>(next) == patternPool.size())
        return;
    std::vector<TrackPattern> pool(static_cast<std::size_t>(next));
    for (std::size_t old = 1; old < newIndex.size(); ++old)
        if (newIndex[old] != 0)
            pool[static_cast<std::size_t>(newIndex[old] - 1)] = std::move(patternPool[old - 1]);
    for (TrackPatternRef* r : refs)
        r->poolIndex = newIndex[static_cast<std::size_t>(r->poolIndex)];
    patternPool = std::move(pool);
}

ByteVector StyleContent::encode()
{
    const std::vector<ContentElement*> written = elementsToWrite();
    normalizePatterns(written);
    if (patternPool.size() > 0xFFFF)
        throw std::length_error("Too many patterns");

    ByteVector tableBody;
    appendBe16(tableBody, static_cast<std::uint16_t>(patternPool.size()));
    std::vector<int> indexes;
    for (ContentElement* element : written)
        for (const ChordVariation* cv : element->chordVariations())
            for (const TrackPatternRef& r : cv->refs)
                indexes.push_back(r.poolIndex);
    if (indexes.size() > 0xFFFF)
        throw std::length_error("Too many track references");
    appendBe16(tableBody, static_cast<std::uint16_t>(indexes.size()));
    for (int index : indexes)
        appendBe16(tableBody, static_cast<std::uint16_t>(index));
    appendBytes(tableBody, tableTail);

    ByteVector sectionBody = makeStyleChunk(tableId, tableAttr[0], tableAttr[1], tableBody);
    for (const TrackPattern& p : patternPool)
        appendBytes(sectionBody, p.encode());

    ByteVector topBody = headerChunk;
    appendBytes(topBody, makeStyleChunk(sectionId, sectionAttr[0], sectionAttr[1], sectionBody));
    for (ContentElement* element : written) {
        ByteVector body;
        for (auto& part : element->parts) {
            if (auto* cv = std::get_if<ChordVariation>(&part))
                appendBytes(body, cv->encode());
            else
                appendBytes(body, std::get<RawChunk>(part).bytes);
        }
        appendBytes(topBody, makeStyleChunk(element->id, element->attr[0], element->attr[1], body));
    }
    return makeStyleChunk(rootId, rootAttr[0], rootAttr[1], topBody);
}

namespace {

// keepChunks: each pattern and chord-variation meta chunk keeps its bytes, so an unchanged one encodes as read.
StyleContent parseContent(ByteView payload, bool keepChunks)
{
    const StyleDataParts read = readStyleDataParts(payload);
    const ChunkRef& top = read.top;
    const std::vector<ChunkRef>& topChildren = read.topChildren;
    const std::vector<ChunkRef>& sectionChildren = read.sectionChildren;
    const std::vector<int>& poolIndexes = read.poolIndexes;

    StyleContent content;
    content.rootId = top.id();
    content.rootAttr = attrOf(top);
    const ByteView header = topChildren[0].chunkBytes();
    content.headerChunk.assign(header.begin(), header.end());
    const ChunkRef& section = topChildren[1];
    content.sectionId = section.id();
    content.sectionAttr = attrOf(section);
    const ChunkRef& table = sectionChildren[0];
    content.tableId = table.id();
    content.tableAttr = attrOf(table);
    content.tableTail.assign(read.tableTail.begin(), read.tableTail.end());

    content.patternPool.reserve(sectionChildren.size() - 1);
    for (std::size_t i = 1; i < sectionChildren.size(); ++i) {
        const ChunkRef& p = sectionChildren[i];
        const ChunkRef events = leadingStyleChunk(payload, p);
        TrackPattern pattern;
        pattern.id = p.id();
        pattern.attr = attrOf(p);
        pattern.data = chunkEvents(events);
        pattern.tail = bytesOf(payload, events.end(), p.end());
        if (keepChunks) {
            const ByteView whole = p.chunkBytes();
            pattern.cache = ByteVector(whole.begin(), whole.end());
        }
        content.patternPool.push_back(std::move(pattern));
    }

    std::size_t consumed = 0;
    content.elements.reserve(topChildren.size() - 2);
    for (std::size_t i = 2; i < topChildren.size(); ++i) {
        const ChunkRef& e = topChildren[i];
        ContentElement element;
        element.id = e.id();
        element.attr = attrOf(e);
        const std::vector<ChunkRef> parts = e.children();
        element.parts.reserve(parts.size());
        for (const ChunkRef& c : parts) {
            if (c.id() != kStyleChordVariationChunk) {
                const ByteView whole = c.chunkBytes();
                element.parts.emplace_back(RawChunk{ByteVector(whole.begin(), whole.end())});
                continue;
            }
            const ChunkRef meta = leadingStyleChunk(payload, c);
            ChordVariation cv;
            cv.id = c.id();
            cv.attr = attrOf(c);
            cv.metaChunkId = meta.id();
            cv.metaTrack = chunkEvents(meta);
            if (keepChunks) {
                const ByteView metaBytes = meta.chunkBytes();
                cv.metaChunkCache = ByteVector(metaBytes.begin(), metaBytes.end());
            }
            const ChordVariationRefList list = readChordVariationRefs(payload, c, meta, poolIndexes.size(), consumed);
            cv.refs.reserve(list.count);
            for (std::size_t k = 0; k < list.count; ++k)
                cv.refs.push_back(
                    {payload[list.first + 2 * k], payload[list.first + 2 * k + 1], poolIndexes[list.firstPool + k]});
            cv.tail = bytesOf(payload, list.end(), c.end());
            element.parts.emplace_back(std::move(cv));
        }
        content.elements.push_back(std::move(element));
    }

    const auto mask = content.elementMask();
    if (isStyleMaskLayout(content.rootId, topChildren.size(), mask)) {
        std::vector<int> present;
        for (int i = 0; i < kStyleElementCount; ++i)
            if (*mask & (1u << i))
                present.push_back(i);
        content.expandToFifteen(present);
    }
    return content;
}

} // namespace

StyleContent parseStyleContent(ByteView payload)
{
    return parseContent(payload, true);
}

StyleContent parseStyleContentForReading(ByteView payload)
{
    return parseContent(payload, false);
}

StyleReferences readStyleReferences(ByteView payload)
{
    const StyleDataParts read = readStyleDataParts(payload);
    StyleReferences out;
    out.poolIds.reserve(read.sectionChildren.size() - 1);
    for (std::size_t i = 1; i < read.sectionChildren.size(); ++i)
        out.poolIds.push_back(read.sectionChildren[i].id());
    std::size_t consumed = 0;
    for (std::size_t i = 2; i < read.topChildren.size(); ++i)
        for (const ChunkRef& c : read.topChildren[i].children()) {
            if (c.id() != kStyleChordVariationChunk)
                continue;
            const ChunkRef meta = leadingStyleChunk(payload, c);
            const ChordVariationRefList list =
                readChordVariationRefs(payload, c, meta, read.poolIndexes.size(), consumed);
            for (std::size_t k = 0; k < list.count; ++k)
                out.refs.push_back({payload[list.first + 2 * k], payload[list.first + 2 * k + 1],
                                    read.poolIndexes[list.firstPool + k]});
        }
    return out;
}

std::optional<std::size_t> elementMaskOffset(ByteView payload)
{
    const auto top = topView(payload);
    if (!top || top->children.empty())
        return std::nullopt;
    const ByteView header = top->children[0].chunkBytes();
    if (!styleHeaderElementMask(header))
        return std::nullopt;
    return top->children[0].offset() + header[8] + 12;
}

bool hasElementMask(ByteView payload)
{
    const auto top = topView(payload);
    if (!top || top->children.empty())
        return false;
    return isStyleMaskLayout(top->id, top->children.size(), styleHeaderElementMask(top->children[0].chunkBytes()));
}

std::vector<int> presentElementIndices(ByteView payload)
{
    std::vector<int> out;
    const auto top = topView(payload);
    if (!top)
        return out;
    if (hasElementMask(payload)) {
        const auto mask = styleHeaderElementMask(top->children[0].chunkBytes());
        for (int i = 0; i < kStyleElementCount; ++i)
            if (*mask & (1u << i))
                out.push_back(i);
        return out;
    }
    for (int i = 0; i + 2 < static_cast<int>(top->children.size()) && i < kStyleElementCount; ++i)
        out.push_back(i);
    return out;
}

} // namespace brovane::formats
