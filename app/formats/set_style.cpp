#include "app/formats/set_style.h"

#include "app/formats/chunk_walk.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/style_content.h"
#include "app/formats/style_data_parts.h"
#include "app/formats/style_layout.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace brovane::formats {
namespace {

constexpr std::array<int, kStyleTrackCount> kTrackChannels = {9, 10, 8, 11, 12, 13, 14, 15};

// The first child whose id is either; the reader's error when the children do not tile the chunk.
std::optional<ChunkRef> firstChildWithEither(const ChunkRef& chunk, std::uint16_t a, std::uint16_t b)
{
    std::optional<ChunkRef> found;
    forEachChild(chunk, [&](const ChunkRef& c) {
        if (!found && (c.id() == a || c.id() == b))
            found = c;
    });
    return found;
}

// What trackChunks gives, appended to `out`.
void appendTrackChunks(const ChunkRef& chunk, std::vector<ChunkRef>& out)
{
    appendDescendantsWithId(chunk, kTrackSettingsChunk, out);
    appendDescendantsWithId(chunk, kOldTrackSettingsChunk, out);
}

SoundAddress soundOfTrackBody(ByteView body)
{
    return {body[12] & 0x7F, body[13] & 0x7F, body[15] & 0x7F};
}

std::optional<SoundAddress> optionalSound(ByteView body)
{
    if (body.size() < 16)
        return std::nullopt;
    return soundOfTrackBody(body);
}

std::string textOf(ByteView bytes)
{
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b == 0)
            break;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// Where each reference of a chord variation starts and ends: the first start (3) and first end (4) sequence command
// naming it in its meta track; without them the reference spans the whole variation. The list's count is one byte,
// so a command can name each reference. Until the walk ends, a reference's start and length hold the ticks of those
// commands, -1 for none (ticks are never negative).
void unplaceReferences(ChordVariationRef* refs, std::size_t count)
{
    for (ChordVariationRef* const last = refs + count; refs != last; ++refs)
        refs->start = refs->length = -1;
}

// One block for the streams of a style's pattern pool and chord variations, shared by their event lists, with room
// for `roomBytes` of chord variations.
std::shared_ptr<detail::StoredEventBlock> storedStreams(const SharedBytes& payload, std::size_t count,
                                                        std::size_t roomBytes)
{
    auto block = std::make_shared<detail::StoredEventBlock>();
    block->payload = payload;
    // The once flags cannot be copied or moved, which a vector would ask for.
    block->streams.reset(new detail::StoredEventStream[count]);
    if (roomBytes > 0) {
        detail::ChordVariationRoom& room = block->variationRoom;
        room.storage.reset(new std::byte[roomBytes]);
        room.next = room.storage.get();
        room.end = room.next + roomBytes;
    }
    return block;
}

// The room a list of `count` chord variations takes, as the allocator rounds it.
std::size_t variationRoomBytes(std::size_t count)
{
    constexpr std::size_t step = alignof(std::max_align_t);
    return (count * sizeof(StyleChordVariation) + step - 1) / step * step;
}

// Into `out`, which holds no stream yet.
void placeStoredPattern(const std::shared_ptr<detail::StoredEventBlock>& block, std::size_t index,
                        const ChunkRef& events, StoredPatternData& out)
{
    detail::StoredEventStream& stream = block->streams[index];
    stream.bytes = events.body();
    stream.parsed.length = styleChunkLength(events);
    out.length = stream.parsed.length;
    out.events = StyleEventList(std::shared_ptr<detail::StoredEventStream>(block, &stream));
}

// The element's info chunk: its chord-variation mask, meter and chord table.
void readElementInfo(StyleElement& element, ByteView info)
{
    const std::size_t base = elementInfoMeterOffset(readBe16(info.data()));
    if (info.size() > kElementInfoMask)
        element.chordVariationMask = info[kElementInfoMask];
    if (info.size() > base && info[base] >= 8)
        element.meterByte = info[base];
    if (info.size() > base + 1) {
        const std::size_t count = std::min<std::size_t>(info[base + 1], info.size() - base - 2);
        element.chordTable.resizeForOverwrite(count);
        int* table = element.chordTable.data();
        for (std::size_t j = 0; j < count; ++j)
            table[j] = info[base + 2 + j];
    }
}

void readTrackTable(StyleElement& element, ByteView table)
{
    // The records that fit whole after the chunk's head, at most one per track.
    constexpr std::size_t kHead = 8;
    const std::size_t count =
        table.size() < kHead ? 0 : std::min(kStyleTrackTableTracks, (table.size() - kHead) / kStyleTrackRecordSize);
    const std::size_t first = element.tracks.size();
    element.tracks.resizeForOverwrite(first + count);
    ElementTrack* track = element.tracks.data() + first;
    const std::uint8_t* r = table.data() + kHead;
    for (std::size_t t = 0; t < count; ++t, ++track, r += kStyleTrackRecordSize)
        *track = {r[0], {r[1] & 0x7F, r[2] & 0x7F, r[3] & 0x7F}, r[4], r[5]};
}

// What the opener found in one element chunk besides the decoded element: the parts an empty element of a masked
// layout is modelled on, and where its chord variations lie in the list of them all.
struct OpenedElement {
    bool tiled = true; // an element whose parts do not tile fails when its turn comes
    bool hasInfo = false;
    bool hasTrackTable = false;
    std::size_t infoSize = 0;
    std::size_t firstVariation = 0;
    std::size_t variationCount = 0;
};

// The first fault of the element decoding: it is reported after every fault of reading the payload, as the reader
// and the decoder ran one after the other.
struct DeferredFault {
    std::optional<KorgFormatException> fault;
    void note(KorgFormatException e)
    {
        if (!fault)
            fault = std::move(e);
    }
};

// Lists an opening reuses from one style to the next on the same thread, so opening many styles does not allocate
// them again and again.
struct OpenScratch {
    StyleDataParts parts;
    std::vector<OpenedElement> opened;
    // The chord-variation chunks of every element whose parts tile, in order; a list whose appends stay inline, one
    // per chord variation.
    InlineVector<ChunkRef, 64> variations;
    std::vector<ChunkRef> tracks;
    std::vector<ChunkRef> oldTracks;
};

// On the heap: a thread-local object this size would not fit the little thread-local room a library loaded at run
// time is given.
OpenScratch& openScratch()
{
    thread_local std::unique_ptr<OpenScratch> scratch;
    if (!scratch)
        scratch = std::make_unique<OpenScratch>();
    return *scratch;
}

// One walk over the element's parts: reads its info and track table and notes its chord variations. Nothing is
// thrown here; an element whose parts do not tile is marked and fails in its turn.
void walkElementParts(const ChunkRef& chunk, OpenedElement& opened, StyleElement& element,
                      InlineVector<ChunkRef, 64>& variations)
{
    const ByteView bytes = chunk.source();
    const std::size_t end = chunk.end();
    opened.firstVariation = variations.size();
    for (std::size_t pos = chunk.bodyOffset(); pos < end;) {
        const std::size_t size = end - pos < 8 ? 0 : readBe32(bytes.data() + pos + 4);
        if (end - pos < 8 || size > end - pos - 8) {
            variations.erase(variations.begin() + static_cast<std::ptrdiff_t>(opened.firstVariation), variations.end());
            opened.tiled = false;
            return;
        }
        const ChunkRef c = ChunkRef::fitting(bytes, pos);
        const std::uint16_t id = c.id();
        if (id == kStyleChordVariationChunk) {
            variations.push_back(c);
        }
        else if (!opened.hasInfo && (id == kStyleHeaderInfoChunk || id == kStyleOldHeaderInfoChunk)) {
            opened.hasInfo = true;
            opened.infoSize = 8 + size;
            readElementInfo(element, c.chunkBytes());
        }
        else if (!opened.hasTrackTable && id == kStyleTrackTableChunk) {
            opened.hasTrackTable = true;
            readTrackTable(element, c.chunkBytes());
        }
        pos += 8 + size;
    }
    opened.variationCount = variations.size() - opened.firstVariation;
}

// Reads the element's chord variations; `streams` holds a stream for each of them from `nextStream` on.
void openChordVariations(const SharedBytes& payload, const ChunkRef& chunk, const OpenedElement& opened,
                         StyleElement& element, const StyleDataParts& parts, std::size_t& consumed,
                         std::size_t poolSize, OpenScratch& scratch, DeferredFault& deferred,
                         const std::shared_ptr<detail::StoredEventBlock>& streams,
                         const detail::StyleRoomAllocator<StyleChordVariation>& room, std::size_t& nextStream)
{
    if (!opened.tiled)
        requireTiledChildren(chunk); // throws the reader's text
    if (opened.variationCount == 0)
        return;
    const ByteView bytes = payload.view();
    // The k-th set bit of the mask numbers the k-th chord-variation chunk, those past the mask's bits their place:
    // the bits are taken from the lowest up, one per chord variation.
    unsigned numberBits = element.chordVariationMask;
    element.chordVariations = StyleChordVariations(room);
    element.chordVariations.reserve(opened.variationCount);
    const std::vector<int>& poolIndexes = parts.poolIndexes;
    for (std::size_t k = 0; k < opened.variationCount; ++k) {
        const ChunkRef& c = scratch.variations[opened.firstVariation + k];
        const ChunkRef meta = leadingStyleChunk(bytes, c);
        // Built in place without clearing its reference storage first (the list's allocator default-initializes).
        StyleChordVariation& cv = element.chordVariations.emplace_back();
        cv.number = numberBits != 0 ? std::countr_zero(numberBits) : static_cast<int>(k);
        numberBits &= numberBits - 1;
        cv.length = styleChunkLength(meta);
        // The list is read first so that the meta track's commands are noted as the walk meets them; a damaged
        // stream still fails before a damaged list, as when the list came after the walk.
        std::exception_ptr listFault;
        ChordVariationRefList list; // no references when it is damaged
        try {
            list = readChordVariationRefs(bytes, c, meta, poolIndexes.size(), consumed);
        }
        catch (...) {
            listFault = std::current_exception();
        }
        // Each reference's ticks are noted in its own start and length until the walk ends, then it is written whole.
        cv.refs.resizeForOverwrite(list.count);
        ChordVariationRef* const refs = cv.refs.data();
        const std::size_t commanded = list.count;
        unplaceReferences(refs, commanded);
        // Kept inline in the walks (it is called once per event): a call each would cost more than its work.
        const auto place = [ commanded, refs ](std::int64_t tick, int kind, int metaType, int, ByteView data)
            __attribute__((always_inline))
        {
            if (kind != kStyleKindMeta || metaType != kStyleMetaSequenceCommand || data.size() < 2 ||
                data[1] >= commanded)
                return;
            ChordVariationRef& ref = refs[data[1]];
            if (data[0] == 3 && ref.start < 0)
                ref.start = tick;
            else if (data[0] == 4 && ref.length < 0)
                ref.length = tick;
        };
        if (!walkStyleEventStreamQuickly<StyleStreamForms::commands>(cv.length, meta.body(), place)) {
            // The full walk names the fault, or reads a form the short one leaves to it: from the start again.
            unplaceReferences(refs, commanded);
            walkStyleEventStream(cv.length, meta.body(), place);
        }
        if (listFault)
            std::rethrow_exception(listFault);
        const std::uint8_t* pair = bytes.data() + list.first;
        const int* pool = poolIndexes.data() + list.firstPool;
        const std::int64_t length = cv.length;
        bool outsidePool = false;
        for (std::size_t r = 0; r < list.count; ++r, pair += 2) {
            const int pattern = pool[r];
            // One unsigned comparison for a pattern below 1 or past the pool.
            outsidePool |= static_cast<std::size_t>(static_cast<unsigned>(pattern) - 1u) >= poolSize;
            // Without branches, which the mix of commanded and plain references would mispredict: a tick below
            // zero (none) masked to 0, a span below zero to 0.
            const std::int64_t start = refs[r].start & ~(refs[r].start >> 63);
            const std::int64_t end = refs[r].length;
            const std::int64_t span = (end > start ? end : length) - start;
            refs[r] = {pair[0], pair[1], pattern, start, span & ~(span >> 63)};
        }
        if (outsidePool)
            deferred.note(
                KorgFormatException("Pattern table inconsistent",
                                    {"chord variation " + std::to_string(cv.number) + " track references", {}, {}}));
        placeStoredPattern(streams, nextStream++, meta, cv.metaTrack);
    }
}

// Reads the payload the way the editable content reads it and fails at the same faults, but keeps each pattern and
// meta track as a place in the payload: their events are checked here and built only when asked for.
void openStyleData(SetStyle& style)
{
    const SharedBytes& payload = style.dataPayload;
    const ByteView bytes = payload.view();
    OpenScratch& scratch = openScratch();
    StyleDataParts& read = scratch.parts;
    readStyleDataParts(bytes, read);
    const ChunkRef& top = read.top;
    const std::vector<ChunkRef>& topChildren = read.topChildren;
    const std::vector<ChunkRef>& sectionChildren = read.sectionChildren;
    const std::vector<int>& poolIndexes = read.poolIndexes;
    const ByteView header = topChildren[0].chunkBytes();

    const std::size_t elementCount = topChildren.size() - kStylePartsBeforeElements;
    std::vector<OpenedElement>& opened = scratch.opened;
    opened.assign(elementCount, {});
    // The elements are read in stored order, then placed where the layout puts them.
    std::vector<StyleElement> elements;
    elements.reserve(std::max<std::size_t>(elementCount, kStyleElementCount));
    // Each moved in from a default-initialized one, which leaves the storage of its short lists untouched; a
    // resize would clear every element's whole storage first.
    for (std::size_t k = 0; k < elementCount; ++k) {
        StyleElement fresh;
        elements.push_back(std::move(fresh));
    }
    scratch.variations.clear();
    for (std::size_t k = 0; k < elementCount; ++k)
        walkElementParts(topChildren[kStylePartsBeforeElements + k], opened[k], elements[k], scratch.variations);

    const std::size_t poolSize = sectionChildren.size() - 1;
    std::size_t roomBytes = 0;
    for (const OpenedElement& o : opened)
        roomBytes += variationRoomBytes(o.variationCount);
    const auto streams = storedStreams(payload, poolSize + scratch.variations.size(), roomBytes);
    if (poolSize > 0) {
        style.patterns.reserve(poolSize);
        for (std::size_t i = 0; i < poolSize; ++i) {
            const ChunkRef& p = sectionChildren[i + 1];
            const ChunkRef events = leadingStyleChunk(bytes, p);
            checkStyleEventStream(styleChunkLength(events), events.body());
            StylePattern& pattern = style.patterns.emplace_back();
            pattern.id = p.id();
            placeStoredPattern(streams, i, events, pattern.data);
            pattern.tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(events.end()),
                                bytes.begin() + static_cast<std::ptrdiff_t>(p.end()));
        }
    }

    std::size_t consumed = 0;
    DeferredFault deferred;
    std::size_t nextStream = poolSize;
    // Every element's list lies in the one room of the style, kept by the list's allocator.
    const detail::StyleRoomAllocator<StyleChordVariation> room(
        std::shared_ptr<detail::ChordVariationRoom>(streams, &streams->variationRoom));
    for (std::size_t k = 0; k < elementCount; ++k)
        openChordVariations(payload, topChildren[kStylePartsBeforeElements + k], opened[k], elements[k], read, consumed,
                            poolSize, scratch, deferred, streams, room, nextStream);
    // The style is open: what grows a list from here on takes heap storage, so the room is never written again.
    streams->variationRoom.next = streams->variationRoom.end;

    // A masked layout holds only the elements its mask names; the others are empty copies of the first one.
    const std::optional<std::uint16_t> mask = styleHeaderElementMask(header);
    const bool masked = isStyleMaskLayout(top.id(), topChildren.size(), mask);
    std::optional<StyleElement> empty;
    if (masked) {
        if (elements.empty() || !opened[0].hasInfo || !opened[0].hasTrackTable || opened[0].infoSize < 9)
            throw std::logic_error(!elements.empty() ? "First element lacks its info or track settings chunk"
                                                     : "Style has no element to model an empty one on");
        empty.emplace();
        empty->meterByte = elements[0].meterByte;
        empty->chordTable = elements[0].chordTable;
        empty->tracks = elements[0].tracks;
        for (ElementTrack& t : empty->tracks)
            t.expression = 0;
    }
    else if (elementCount > kStyleElementCount) {
        throw KorgFormatException("Unexpected style layout (" + std::to_string(topChildren.size()) + " parts)",
                                  {"style data top chunk", 0, {}});
    }
    if (deferred.fault)
        throw *deferred.fault;

    if (header.size() > 8)
        style.name = textOf(header.subspan(9, std::min<std::size_t>(header[8], header.size() - 9)));
    style.referenceTable.assign(poolIndexes.begin(), poolIndexes.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (!masked) {
        // Every element is where it was stored; those the style lacks are left empty.
        style.elements = std::move(elements);
        style.elements.resize(kStyleElementCount);
    }
    else {
        // The k-th stored element goes where the k-th set bit of the mask says (a stored element past the mask's
        // bits lands on the first place, as it always has); the places left are empty copies of the first element.
        style.elements.resize(kStyleElementCount);
        std::array<bool, kStyleElementCount> placed{};
        std::size_t k = 0;
        for (int i = 0; i < kStyleElementCount && k < elementCount; ++i)
            if (*mask & (1u << i)) {
                style.elements[static_cast<std::size_t>(i)] = std::move(elements[k++]);
                placed[static_cast<std::size_t>(i)] = true;
            }
        for (; k < elementCount; ++k) {
            style.elements[0] = std::move(elements[k]);
            placed[0] = true;
        }
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (!placed[i])
                style.elements[i] = *empty;
    }
    // The names as strings once for the process: a copy of a short string costs less than measuring a C string.
    static const std::array<std::string, kStyleElementCount> names = [] {
        std::array<std::string, kStyleElementCount> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = kStyleElementNames[i];
        return out;
    }();
    for (int i = 0; i < kStyleElementCount; ++i) {
        StyleElement& element = style.elements[static_cast<std::size_t>(i)];
        element.index = i;
        element.name = names[static_cast<std::size_t>(i)];
    }
}

// What trackChunks gives, in `scratch.tracks`.
void collectTrackChunks(const ChunkRef& chunk, OpenScratch& scratch)
{
    // One walk for both kinds: the newer chunks come first, then the older ones, each in the order found.
    scratch.tracks.clear();
    scratch.oldTracks.clear();
    forEachDescendant(chunk, [&](const ChunkRef& c) {
        if (c.id() == kTrackSettingsChunk)
            scratch.tracks.push_back(c);
        else if (c.id() == kOldTrackSettingsChunk)
            scratch.oldTracks.push_back(c);
    });
    scratch.tracks.insert(scratch.tracks.end(), scratch.oldTracks.begin(), scratch.oldTracks.end());
}

void decodeSettings(SetStyle& style, const SharedBytes& settingsBytes)
{
    const ByteView settings = settingsBytes;
    const auto root = styleSettingsRoot(settings);
    if (!root) {
        // The old plain form keeps its Sounds as marked references: twelve of them end with the four of STS 1.
        const auto refs = scanSoundRefMarkers(settings);
        if (refs.size() == 12) {
            SingleTouchSetting sts{"STS 1", {}};
            for (std::size_t i = 8; i < 12; ++i)
                sts.tracks.push_back(
                    {settings[refs[i]] & 0x7F, settings[refs[i] + 1] & 0x7F, settings[refs[i] + 2] & 0x7F});
            style.singleTouchSettings.push_back(std::move(sts));
        }
        return;
    }
    OpenScratch& scratch = openScratch();
    const std::vector<ChunkRef>& tracks = scratch.tracks;
    collectTrackChunks(stsListChunk(*root), scratch);
    style.trackSettings.reserve(tracks.size());
    for (const ChunkRef& c : tracks) {
        const ByteView body = c.body();
        // A slice rather than a copy: the style holds the payload anyway.
        style.trackSettings.push_back(
            {c.id(), settingsBytes.slice(static_cast<std::size_t>(body.data() - settings.data()), body.size()),
             optionalSound(body)});
    }
    forEachChild(*root, [&](const ChunkRef& entry) {
        if (entry.id() != kSingleTouchChunk)
            return;
        const ChunkRef body = stsBodyChunk(entry);
        SingleTouchSetting& sts = style.singleTouchSettings.emplace_back();
        if (const auto nameChunk = body.findChild(0x0F00); nameChunk && nameChunk->bodySize() > 4)
            sts.name = textOf(nameChunk->body().subspan(4, std::min<std::size_t>(33, nameChunk->bodySize() - 4)));
        collectTrackChunks(body, scratch);
        sts.tracks.reserve(tracks.size());
        for (const ChunkRef& track : tracks)
            if (const auto sound = optionalSound(track.body()))
                sts.tracks.push_back(*sound);
    });
}

SetStyle decodeUnchecked(SharedBytes dataBytes, SharedBytes settingsBytes)
{
    SetStyle style;
    style.dataPayload = std::move(dataBytes);
    style.settingsPayload = std::move(settingsBytes);
    const ByteView data = style.dataPayload;
    try {
        openStyleData(style);
    }
    catch (const std::out_of_range&) {
        const auto top = tryReadChunkSequence(data, 8, data.size());
        const std::size_t parts = top ? top->size() : 0;
        if (parts < 2)
            throw KorgFormatException("Unexpected style layout (" + std::to_string(parts) + " parts)",
                                      {"style data top chunk", 0, {}});
        throw KorgFormatException("Pattern table inconsistent", {"pattern reference table", {}, {}});
    }
    decodeSettings(style, style.settingsPayload);
    return style;
}

std::atomic<std::uint64_t> decodedStyles{0};

SetStyle decodeChecked(SharedBytes dataPayload, SharedBytes settingsPayload)
{
    decodedStyles.fetch_add(1, std::memory_order_relaxed);
    try {
        return decodeUnchecked(std::move(dataPayload), std::move(settingsPayload));
    }
    catch (const KorgFormatException&) {
        throw;
    }
    catch (const std::exception& e) {
        // A fault the structure checks did not foresee: its kind stays the message, its own text travels beside it.
        throw KorgFormatException("Stil i dëmtuar: std::" + standardFaultName(e), {"style data or settings", {}, {}},
                                  e.what());
    }
}

} // namespace

const PatternData& StyleEventList::parsed() const
{
    static const PatternData none;
    if (!m_stream)
        return none;
    detail::StoredEventStream& stream = *m_stream;
    // The stream was checked when the style was opened, so building its events cannot fail on the bytes.
    std::call_once(stream.once,
                   [&] { stream.parsed.events = parseStyleEventStream(stream.parsed.length, stream.bytes).events; });
    return stream.parsed;
}

const std::vector<PatternEvent>& StyleEventList::get() const
{
    return parsed().events;
}

int StyleElement::meterNumerator() const
{
    return meterByte < 8 ? 4 : meterByte >> 3;
}
int StyleElement::meterDenominator() const
{
    return meterByte < 8 ? 4 : 1 << (meterByte & 7);
}

int styleTrackChannel(int track)
{
    return kTrackChannels.at(static_cast<std::size_t>(track));
}

SetStyle decodeSetStyleChecked(ByteView dataPayload, ByteView settingsPayload)
{
    return decodeChecked(SharedBytes::copyOf(dataPayload), SharedBytes::copyOf(settingsPayload));
}

SetStyle decodeSetStyle(const KorfItem& item)
{
    const KorfEntry* data = styleDataEntry(item);
    if (!data)
        throw KorgFormatException("Style data chunk missing", {"style item entries", {}, {}});
    const KorfEntry* settings = styleSettingsEntry(item);
    if (!settings)
        throw KorgFormatException("Style settings chunk missing", {"style item entries", {}, {}});
    // Styles of one bank are decoded on many threads at once: each keeps the bank's bytes through a count of its own.
    return decodeChecked(storedChunkPayload(*data).withOwnCount(), storedChunkPayload(*settings).withOwnCount());
}

std::uint64_t styleDecodeCount()
{
    return decodedStyles.load(std::memory_order_relaxed);
}

std::vector<SetStyle> decodeSetStyles(std::span<const KorfItem> items)
{
    return platform::mapOnWorkerPool<SetStyle>(items.size(), [&](std::size_t i) { return decodeSetStyle(items[i]); });
}

std::set<SoundAddress> SetStyle::soundAddresses() const
{
    std::set<SoundAddress> out;
    for (const StyleElement& e : elements)
        for (const ElementTrack& t : e.tracks)
            out.insert(t.sound);
    for (const StyleTrackSettings& t : trackSettings)
        if (t.sound)
            out.insert(*t.sound);
    for (const SingleTouchSetting& s : singleTouchSettings)
        out.insert(s.tracks.begin(), s.tracks.end());
    return out;
}

std::optional<std::size_t> styleTempoFieldOffset(ByteView settings)
{
    const auto root = styleSettingsRoot(settings);
    if (!root)
        return settings.size() >= kSettingsPlainTempoOffset + 2 ? std::optional<std::size_t>(kSettingsPlainTempoOffset)
                                                                : std::nullopt;
    std::optional<ChunkRef> lastTempo;
    std::optional<ChunkRef> firstGeneral;
    for (const ChunkRef& c : root->children()) {
        if (c.id() == kSettingsTempoChunk)
            lastTempo = c;
        else if (c.id() == kSettingsGeneralChunk && !firstGeneral)
            firstGeneral = c;
    }
    if (lastTempo) {
        if (const auto at = legacyTempoFieldOffset(lastTempo->body()))
            return lastTempo->bodyOffset() + *at;
        return std::nullopt;
    }
    if (firstGeneral && firstGeneral->bodySize() >= kSettingsGeneralTempoMinBody)
        return firstGeneral->bodyOffset() + kSettingsGeneralTempoInBody;
    return std::nullopt;
}

std::optional<int> SetStyle::tempo() const
{
    const ByteView settings = settingsPayload;
    const std::optional<std::size_t> field = styleTempoFieldOffset(settings);
    if (!field)
        return std::nullopt;
    const int bpm = readBe16(settings.data() + *field);
    if (bpm < 30 || bpm > 250)
        return std::nullopt;
    return bpm;
}

std::vector<MidiEvent> styleElementMidiEvents(const PatternData& pattern, int channel, std::int64_t startTick,
                                              std::int64_t endTick,
                                              const std::function<void(const PatternEvent&, std::int64_t)>& other)
{
    std::vector<MidiEvent> out;
    if (pattern.length <= 0)
        return out;
    for (std::int64_t loop = 0; loop < endTick; loop += pattern.length) {
        for (const PatternEvent& e : pattern.events) {
            const std::int64_t tick = loop + e.tick + startTick;
            if (tick >= endTick)
                continue;
            int status = -1;
            if (e.kind == kStyleKindNoteOff)
                status = 0x80;
            else if (e.kind == kStyleKindNoteOn)
                status = 0x90;
            else if (e.kind == kStyleKindControl)
                status = 0xB0;
            if (status < 0) {
                if (other)
                    other(e, tick);
                continue;
            }
            // The stored operands carry a 0x80 mark on their last byte, which no MIDI data byte may have.
            std::vector<int> data;
            for (std::uint8_t b : e.data)
                data.push_back(b & 0x7F);
            out.push_back({tick, status | (channel & 0x0F), std::move(data), -1});
        }
    }
    return out;
}

ElementMidi SetStyle::elementMidiFile(int elementIndex, int chordVariation) const
{
    const StyleElement& element = elements.at(static_cast<std::size_t>(elementIndex));
    const StyleChordVariation& cv = element.chordVariations.at(static_cast<std::size_t>(chordVariation));
    ElementMidi result;
    result.file.format = 1;
    result.file.division = kStyleTicksPerQuarter;

    MidiTrack nameTrack;
    nameTrack.events.push_back({0, 0xFF, std::vector<int>(name.begin(), name.end()), 0x03});
    int log2Denominator = element.meterByte < 8 ? 2 : element.meterByte & 7;
    nameTrack.events.push_back({0, 0xFF, {element.meterNumerator(), log2Denominator, 24, 8}, 0x58});
    std::optional<int> bpm;
    try {
        bpm = tempo();
    }
    catch (const KorgFormatException&) {
    }
    if (bpm) {
        const int micros = 60000000 / *bpm;
        nameTrack.events.push_back({0, 0xFF, {(micros >> 16) & 0xFF, (micros >> 8) & 0xFF, micros & 0xFF}, 0x51});
    }
    nameTrack.events.push_back({cv.length, 0xFF, {}, 0x2F});
    result.file.tracks.push_back(std::move(nameTrack));

    const auto countOther = [&](const PatternEvent& e, std::int64_t) {
        if (!(e.isMeta() && e.metaType == kStyleMetaEndOfTrack))
            ++result.leftOut;
    };
    for (int t = 0; t < kStyleTrackCount; ++t) {
        const int channel = styleTrackChannel(t);
        const std::string trackName = "Track " + std::to_string(t + 1);
        std::vector<MidiEvent> head{{0, 0xFF, std::vector<int>(trackName.begin(), trackName.end()), 0x03}};
        if (static_cast<std::size_t>(t) < element.tracks.size()) {
            const SoundAddress& s = element.tracks[static_cast<std::size_t>(t)].sound;
            head.push_back({0, 0xB0 | channel, {0, s.msb}, -1});
            head.push_back({0, 0xB0 | channel, {32, s.lsb}, -1});
            head.push_back({0, 0xC0 | channel, {s.program}, -1});
        }
        std::vector<MidiEvent> body;
        for (const ChordVariationRef& ref : cv.refs) {
            if (ref.track != t)
                continue;
            const PatternData& pattern = patterns[static_cast<std::size_t>(ref.pattern - 1)].data;
            auto events = styleElementMidiEvents(pattern, channel, ref.start,
                                                 std::min(ref.start + ref.length, cv.length), countOther);
            body.insert(body.end(), events.begin(), events.end());
        }
        MidiTrack track;
        track.events = std::move(head);
        for (MidiEvent& e : stableSortEvents(std::move(body)))
            track.events.push_back(std::move(e));
        track.events.push_back({cv.length, 0xFF, {}, 0x2F});
        result.file.tracks.push_back(std::move(track));
    }
    return result;
}

std::vector<std::size_t> scanSoundRefMarkers(ByteView payload)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 8 <= payload.size(); ++i) {
        const bool korg = payload[i] == 0x7F && payload[i + 1] == 0x15 && payload[i + 2] == 0x6C;
        const bool user = payload[i] == 0x7F && payload[i + 1] == 0x00 && payload[i + 2] == 0x7F &&
                          (payload[i + 3] == 120 || payload[i + 3] == 121);
        if (korg || user)
            out.push_back(i + 3);
    }
    return out;
}

std::optional<ChunkRef> styleSettingsRoot(ByteView settingsPayload)
{
    if (settingsPayload.size() >= 4 && settingsPayload[3] == 8)
        return std::nullopt;
    return ChunkRef(settingsPayload, 0).child(kSettingsRootChunk);
}

ChunkRef stsListChunk(const ChunkRef& settingsRoot)
{
    const ChunkRef accompaniment = settingsRoot.child(kSettingsAccompanimentChunk);
    if (const auto list = firstChildWithEither(accompaniment, kSettingsTrackListChunk, kSettingsOldTrackListChunk))
        return *list;
    throw KorgFormatException("Missing chunk 0x0501", {"children of chunk 0x0200", accompaniment.offset(), {}});
}

ChunkRef stsBodyChunk(const ChunkRef& entry)
{
    if (const auto body = firstChildWithEither(entry, kSingleTouchBodyChunk, kSingleTouchOldBodyChunk))
        return *body;
    throw std::logic_error("Single touch setting without its body");
}

std::vector<ChunkRef> trackChunks(const ChunkRef& chunk)
{
    std::vector<ChunkRef> out;
    appendTrackChunks(chunk, out);
    return out;
}

std::optional<std::size_t> legacyTempoFieldOffset(ByteView body)
{
    std::size_t first = 8;
    while (first < body.size() && body[first] != 0)
        ++first;
    if (first + 1 >= body.size())
        return std::nullopt;
    if (body[first + 1] == 0)
        return body.size() >= 20 ? std::optional<std::size_t>(18) : std::nullopt;
    std::size_t z = first + 1;
    while (z < body.size() && body[z] != 0)
        ++z;
    if (z >= body.size() || body.size() - z < 5)
        return std::nullopt;
    const std::uint64_t offset = z + 5 + std::uint64_t{readBe32(body.data() + z + 1)};
    if (offset + 2 > body.size())
        return std::nullopt;
    return static_cast<std::size_t>(offset);
}

// ---- fingerprints

StyleFingerprint StyleFingerprint::compute(const KorfItem& item)
{
    StyleFingerprint fp;
    try {
        auto style = std::make_shared<const SetStyle>(decodeSetStyle(item));
        fp.hash = fnv1a64({ByteView(style->dataPayload), ByteView(style->settingsPayload)});
        fp.m_soundAddresses = style->soundAddresses();
        fp.style = std::move(style);
    }
    catch (const KorgFormatException& e) {
        fp.error = e.message();
        fp.errorText = {e.source(), e.params()};
        std::vector<ByteView> parts;
        for (const KorfEntry& entry : item.entries)
            parts.push_back(entry.chunk.view());
        fp.hash = fnv1a64(std::span<const ByteView>(parts));
    }
    return fp;
}

std::vector<StyleFingerprint> StyleFingerprint::computeAll(std::span<const KorfItem> items)
{
    return platform::mapOnWorkerPool<StyleFingerprint>(items.size(), [&](std::size_t i) { return compute(items[i]); });
}

std::shared_ptr<const StyleFingerprint> StyleFingerprint::forItem(const std::shared_ptr<const KorfItem>& item)
{
    struct Slot {
        std::weak_ptr<const KorfItem> item;
        std::shared_ptr<const StyleFingerprint> fingerprint;
    };
    static std::mutex mutex;
    static std::unordered_map<const KorfItem*, Slot> cache;
    static std::size_t pruneAt = 64;

    {
        std::lock_guard lock(mutex);
        const auto found = cache.find(item.get());
        // A dead item's address may be reused by a new one: only a live, identical owner counts.
        if (found != cache.end() && !found->second.item.owner_before(item) && !item.owner_before(found->second.item) &&
            !found->second.item.expired())
            return found->second.fingerprint;
    }
    auto computed = std::make_shared<StyleFingerprint>(compute(*item));
    computed->item = item;
    std::lock_guard lock(mutex);
    cache[item.get()] = {item, computed};
    if (cache.size() >= pruneAt) {
        std::erase_if(cache, [](const auto& entry) { return entry.second.item.expired(); });
        pruneAt = std::max<std::size_t>(64, cache.size() * 2);
    }
    return computed;
}

} // namespace brovane::formats
