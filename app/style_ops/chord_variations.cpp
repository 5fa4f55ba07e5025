#include "app/style_ops/chord_variations.h"

#include "app/formats/korf_container.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace brovane::style_ops {

using formats::ChordVariation;
using formats::ContentElement;
using formats::PatternData;
using formats::PatternEvent;
using formats::StyleContent;
using formats::TrackPattern;
using formats::TrackPatternRef;

namespace {

constexpr int kRootCount = 12;
constexpr int kOriginalChordTail = 2;
constexpr std::int64_t kWholeNoteTicks = 4 * kStyleTicksPerQuarter;

ContentElement& elementAt(StyleContent& content, int element)
{
    if (element < 0 || element >= formats::kStyleElementCount)
        throw shell::UserError("Element i panjohur");
    // A style with fewer elements gives a range error, on which the verified edit pads it and runs once more.
    return content.elements.at(static_cast<std::size_t>(element));
}

const ContentElement& elementAt(const StyleContent& content, int element)
{
    return elementAt(const_cast<StyleContent&>(content), element);
}

TrackPattern* poolPattern(StyleContent& content, const TrackPatternRef& ref)
{
    if (ref.poolIndex < 1 || static_cast<std::size_t>(ref.poolIndex) > content.patternPool.size())
        return nullptr;
    return &content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)];
}

bool isSequenceCommand(const PatternEvent& e)
{
    return e.isMeta() && e.metaType == formats::kStyleMetaSequenceCommand;
}

bool isEndOfTrack(const PatternEvent& e)
{
    return e.isMeta() && e.metaType == formats::kStyleMetaEndOfTrack;
}

// The meta track's events below `length` (end of track and, when asked, sequence commands left out), closed at
// `length`.
PatternData metaTrackCut(const PatternData& meta, std::int64_t length, bool keepSequence)
{
    PatternData out{length, {}};
    for (const PatternEvent& e : meta.events)
        if (!isEndOfTrack(e) && e.tick < length && (keepSequence || !isSequenceCommand(e)))
            out.events.push_back(e);
    out.events.push_back(emptyPatternData(length).events.front());
    return out;
}

} // namespace

int chordVariationCapacity(int element)
{
    return element < kVariationElementCount ? 6 : 2;
}

std::uint8_t chordVariationMask(const ContentElement& element)
{
    const formats::RawChunk* info = element.infoChunk();
    return info != nullptr && info->bytes.size() > formats::kElementInfoMask ? info->bytes[formats::kElementInfoMask]
                                                                             : 0;
}

int elementMeter(const ContentElement& element)
{
    const formats::RawChunk* info = element.infoChunk();
    const auto base = element.chordTableBase();
    if (info == nullptr || !base || info->bytes.size() <= static_cast<std::size_t>(*base))
        return kDefaultMeterByte;
    const int meter = info->bytes[static_cast<std::size_t>(*base)];
    return meter < 8 ? kDefaultMeterByte : meter;
}

std::int64_t barTicks(const ContentElement& element)
{
    const int meter = elementMeter(element);
    return static_cast<std::int64_t>(meter >> 3) * kWholeNoteTicks / (std::int64_t{1} << (meter & 7));
}

std::vector<std::pair<int, std::size_t>> numberedChordVariations(const ContentElement& element)
{
    std::vector<std::pair<int, std::size_t>> out;
    const std::uint8_t mask = chordVariationMask(element);
    int bit = 0;
    for (std::size_t i = 0; i < element.parts.size(); ++i) {
        if (!std::holds_alternative<ChordVariation>(element.parts[i]))
            continue;
        while (bit < kChordVariationBits && !(mask & (1u << bit)))
            ++bit;
        if (bit >= kChordVariationBits)
            break;
        out.emplace_back(bit++, i);
    }
    return out;
}

bool hasChordVariation(const StyleContent& content, int element, int cv)
{
    if (cv < 0 || cv >= kChordVariationBits)
        return false;
    const ContentElement& e = elementAt(content, element);
    return (chordVariationMask(e) & (1u << cv)) != 0 && !e.chordVariations().empty();
}

ChordVariation& chordVariationAt(StyleContent& content, int element, int cv)
{
    elementAt(content, element); // "Element i panjohur" first
    if (const ChordVariation* v = chordVariationIfPresent(content, element, cv))
        return const_cast<ChordVariation&>(*v);
    throw shell::UserError("Ky Chord Variation është bosh te ky element.");
}

const ChordVariation* chordVariationIfPresent(const StyleContent& content, int element, int cv)
{
    if (element < 0 || element >= formats::kStyleElementCount)
        return nullptr;
    const ContentElement& e = elementAt(content, element);
    if (cv < 0 || cv >= kChordVariationBits)
        return nullptr;
    const std::uint8_t mask = chordVariationMask(e);
    if ((mask & (1u << cv)) == 0)
        return nullptr;
    const auto below = static_cast<std::size_t>(__builtin_popcount(mask & ((1u << cv) - 1)));
    const auto parts = e.chordVariations();
    return below < parts.size() ? parts[below] : nullptr;
}

const ChordVariation& chordVariationAt(const StyleContent& content, int element, int cv)
{
    return chordVariationAt(const_cast<StyleContent&>(content), element, cv);
}

ChordVariation& ensureChordVariation(StyleContent& content, int element, int cv, std::optional<std::int64_t> length,
                                     const ChordVariation* fallback)
{
    if (hasChordVariation(content, element, cv))
        return chordVariationAt(content, element, cv);
    ContentElement& target = elementAt(content, element);
    if (cv < 0 || cv >= chordVariationCapacity(element))
        throw shell::UserError("Chord Variation i palejuar për këtë element.");
    const ChordVariation* model = nullptr;
    if (auto own = target.chordVariations(); !own.empty())
        model = own.front();
    const int meter = elementMeter(target);
    for (int pass = 0; pass < 2 && model == nullptr; ++pass)
        for (const ContentElement& other : content.elements) {
            const auto parts = other.chordVariations();
            if (!parts.empty() && (pass == 1 || elementMeter(other) == meter)) {
                model = parts.front();
                break;
            }
        }
    if (model == nullptr)
        model = fallback;
    if (model == nullptr)
        throw shell::UserError("Ky stil s'ka asnjë Chord Variation për model.");

    const std::int64_t ticks = length.value_or(barTicks(target));
    ChordVariation made;
    made.id = model->id;
    made.attr = model->attr;
    made.metaChunkId = model->metaChunkId;
    made.tail = model->tail;
    made.setMetaTrack(metaTrackCut(model->metaTrack, ticks, false));

    const auto numbered = numberedChordVariations(target);
    const std::uint8_t mask = chordVariationMask(target);
    const auto below = static_cast<std::size_t>(__builtin_popcount(mask & ((1u << cv) - 1)));
    std::size_t at = target.parts.size();
    if (below < numbered.size())
        at = numbered[below].second;
    else if (!numbered.empty())
        at = numbered.back().second + 1;
    // The info chunk exists: the mask byte was read from it above, or an element without one holds no variation
    // and the write below refuses it.
    formats::RawChunk* info = target.infoChunk();
    if (info == nullptr || info->bytes.size() <= formats::kElementInfoMask)
        throw shell::UserError("Chord Variation i palejuar për këtë element.");
    info->bytes[formats::kElementInfoMask] = static_cast<std::uint8_t>(mask | (1u << cv));
    target.parts.insert(target.parts.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
    content.dirty = true;
    return std::get<ChordVariation>(target.parts[at]);
}

int patternReferenceCount(const StyleContent& content, int poolIndex)
{
    int count = 0;
    for (const ContentElement& e : content.elements)
        for (const ChordVariation* cv : e.chordVariations())
            count += static_cast<int>(std::count_if(
                cv->refs.begin(), cv->refs.end(), [&](const TrackPatternRef& r) { return r.poolIndex == poolIndex; }));
    return count;
}

TrackPattern& unsharedPattern(StyleContent& content, TrackPatternRef& ref)
{
    if (poolPattern(content, ref) == nullptr)
        throw shell::UserError("Ky stil s'ka asnjë pattern për model.");
    if (patternReferenceCount(content, ref.poolIndex) > 1) {
        TrackPattern clone = content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)];
        content.patternPool.push_back(std::move(clone));
        ref.poolIndex = static_cast<int>(content.patternPool.size());
    }
    content.dirty = true;
    return content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)];
}

void detachTrackPattern(StyleContent& content, ChordVariation& cv, int track)
{
    std::vector<std::size_t> owned;
    for (std::size_t j = 0; j < cv.refs.size(); ++j)
        if (cv.refs[j].track == track)
            owned.push_back(j);
    if (owned.empty())
        return;
    // Every command must name a reference before anything changes.
    for (const PatternEvent& e : cv.metaTrack.events)
        if (isSequenceCommand(e) && e.data.size() >= 2 && e.data[0] != kSequenceWhole && e.data[1] >= cv.refs.size())
            throw shell::UserError("Një komandë sekuence s'i përket asnjë pattern-i.");

    PatternData data = renderTrackPattern(content, cv, track, cv.metaTrack.length);
    unsharedPattern(content, cv.refs[owned.front()]).setEvents(std::move(data));

    std::map<std::size_t, std::size_t> moved;
    std::vector<TrackPatternRef> kept;
    for (std::size_t j = 0; j < cv.refs.size(); ++j)
        if (j == owned.front() || std::find(owned.begin(), owned.end(), j) == owned.end()) {
            moved[j] = kept.size();
            kept.push_back(cv.refs[j]);
        }
    PatternData meta{cv.metaTrack.length, {}};
    for (const PatternEvent& e : cv.metaTrack.events) {
        if (!isSequenceCommand(e) || e.data.size() < 2 || e.data[0] == kSequenceWhole) {
            meta.events.push_back(e);
            continue;
        }
        if (std::find(owned.begin(), owned.end(), e.data[1]) != owned.end())
            continue;
        PatternEvent renamed = e;
        renamed.data[1] = static_cast<std::uint8_t>(moved.at(e.data[1]));
        meta.events.push_back(std::move(renamed));
    }
    cv.setMetaTrack(std::move(meta));
    cv.refs = std::move(kept);
    content.dirty = true;
}

void setChordVariationLength(StyleContent& content, ChordVariation& cv, std::int64_t length)
{
    std::vector<int> tracks;
    for (const TrackPatternRef& ref : cv.refs)
        if (std::find(tracks.begin(), tracks.end(), ref.track) == tracks.end())
            tracks.push_back(ref.track);
    for (int track : tracks)
        detachTrackPattern(content, cv, track);
    for (TrackPatternRef& ref : cv.refs) {
        if (poolPattern(content, ref) == nullptr)
            continue;
        TrackPattern& p = unsharedPattern(content, ref);
        p.setEvents(loopPatternData(p.data, length));
    }
    cv.setMetaTrack(metaTrackCut(cv.metaTrack, length, true));
    content.dirty = true;
}

void setTrackPattern(StyleContent& content, ChordVariation& cv, int track, PatternData data, const TrackPattern* model,
                     int type)
{
    const auto own =
        std::find_if(cv.refs.begin(), cv.refs.end(), [&](const TrackPatternRef& r) { return r.track == track; });
    if (own != cv.refs.end() && poolPattern(content, *own) != nullptr) {
        detachTrackPattern(content, cv, track);
        TrackPatternRef& ref =
            *std::find_if(cv.refs.begin(), cv.refs.end(), [&](const TrackPatternRef& r) { return r.track == track; });
        // The model may live in the pool that the copy below grows.
        const std::optional<formats::ByteVector> modelTail =
            model != nullptr ? std::optional(model->tail) : std::nullopt;
        TrackPattern& p = unsharedPattern(content, ref);
        p.setEvents(std::move(data));
        if (modelTail && modelTail->size() == p.tail.size())
            p.tail = *modelTail;
        if (type >= 0)
            ref.type = static_cast<std::uint8_t>(type);
        return;
    }
    const TrackPatternRef* modelRef = nullptr;
    for (int pass = 0; pass < 2 && modelRef == nullptr; ++pass)
        for (const ContentElement& e : content.elements) {
            for (const ChordVariation* v : e.chordVariations()) {
                for (const TrackPatternRef& r : v->refs)
                    if ((pass == 1 || r.track == track) && poolPattern(content, r) != nullptr) {
                        modelRef = &r;
                        break;
                    }
                if (modelRef != nullptr)
                    break;
            }
            if (modelRef != nullptr)
                break;
        }
    if (modelRef == nullptr)
        throw shell::UserError("Ky stil s'ka asnjë pattern për model.");
    const TrackPattern& from = *poolPattern(content, *modelRef);
    TrackPattern made;
    made.id = from.id;
    made.attr = from.attr;
    made.tail = from.tail;
    made.data = std::move(data);
    const std::uint8_t refType = type >= 0 ? static_cast<std::uint8_t>(type) : modelRef->type;
    content.patternPool.push_back(std::move(made));
    cv.refs.push_back({refType, static_cast<std::uint8_t>(track), static_cast<int>(content.patternPool.size())});
    content.dirty = true;
}

void setOriginalChord(StyleContent& content, int element, int cv, int track, int root, int chord)
{
    if (root < 0 || root >= kRootCount)
        throw shell::UserError("Tonalitet i panjohur.");
    ChordVariation& v = chordVariationAt(content, element, cv);
    for (TrackPatternRef& ref : v.refs) {
        if (ref.track != track)
            continue;
        const TrackPattern* p = poolPattern(content, ref);
        if (p == nullptr || p->tail.size() < kOriginalChordTail)
            throw shell::UserError(track < 2 ? "Drum dhe Perc s'kanë Original Key/Chord."
                                             : "Ky pattern s'ka fushë për Original Key/Chord.");
        TrackPattern& own = unsharedPattern(content, ref);
        own.tail[0] = static_cast<std::uint8_t>(chord);
        own.tail[1] = static_cast<std::uint8_t>(root);
        own.cache.reset();
    }
}

bool takesOriginalChord(const StyleContent& content, int element, int cv, int track)
{
    const ChordVariation* v = chordVariationIfPresent(content, element, cv);
    if (v == nullptr)
        return false;
    return std::all_of(v->refs.begin(), v->refs.end(), [&](const TrackPatternRef& ref) {
        if (ref.track != track)
            return true;
        const TrackPattern* p = poolPattern(const_cast<StyleContent&>(content), ref);
        return p != nullptr && p->tail.size() >= kOriginalChordTail;
    });
}

namespace {

// The byte of entry `chordType` in the element's info chunk, when the table has it.
std::optional<std::size_t> chordTableEntryOffset(const ContentElement& e, int chordType)
{
    const formats::RawChunk* info = e.infoChunk();
    const auto base = e.chordTableBase();
    if (info == nullptr || !base || static_cast<std::size_t>(*base) + 1 >= info->bytes.size())
        return std::nullopt;
    const std::size_t b = static_cast<std::size_t>(*base);
    const int count = info->bytes[b + 1];
    if (chordType < 0 || chordType >= count || b + 2 + static_cast<std::size_t>(chordType) >= info->bytes.size())
        return std::nullopt;
    return b + 2 + static_cast<std::size_t>(chordType);
}

} // namespace

bool holdsChordTableEntry(const StyleContent& content, int element, int chordType)
{
    return chordTableEntryOffset(elementAt(content, element), chordType).has_value();
}

void setChordTableEntry(StyleContent& content, int element, int chordType, int cv)
{
    ContentElement& e = elementAt(content, element);
    const std::optional<std::size_t> at = chordTableEntryOffset(e, chordType);
    if (!at)
        throw shell::UserError("Akord i panjohur te tabela.");
    if (cv < 0 || cv >= chordVariationCapacity(element))
        throw shell::UserError("Chord Variation i palejuar për këtë element.");
    std::uint8_t& entry = e.infoChunk()->bytes[*at];
    if (entry != cv) {
        entry = static_cast<std::uint8_t>(cv);
        content.dirty = true;
    }
}

formats::NoteClip chordVariationEditorTrack(const formats::KorfItem& style, int element, int cv, int track)
{
    const formats::KorfEntry* data = formats::styleDataEntry(style);
    if (data == nullptr)
        throw std::logic_error("Stili s'ka pjesë të dhënash");
    const StyleContent content = formats::parseStyleContentForReading(formats::chunkPayload(*data));
    const ChordVariation& v = chordVariationAt(content, element, cv);
    return editorTrackFromPattern(renderTrackPattern(content, v, track, v.metaTrack.length));
}

std::optional<formats::NoteClip> chordVariationEditorTrackIfPresent(const formats::KorfItem& style, int element, int cv,
                                                                    int track)
{
    const formats::KorfEntry* data = formats::styleDataEntry(style);
    if (data == nullptr)
        throw std::logic_error("Stili s'ka pjesë të dhënash");
    const StyleContent content = formats::parseStyleContentForReading(formats::chunkPayload(*data));
    const ChordVariation* v = chordVariationIfPresent(content, element, cv);
    if (v == nullptr)
        return std::nullopt;
    return editorTrackFromPattern(renderTrackPattern(content, *v, track, v->metaTrack.length));
}

} // namespace brovane::style_ops
