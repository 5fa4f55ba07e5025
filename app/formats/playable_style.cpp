/*
 * Unrolls a style into timed events and settles which chord variation answers each chord type.
 * toPlayableStyle goes element by element: it resolves all the chord types first, then hands the
 * same table to each track it builds. A track gets one pattern per chord variation, in the
 * element's own order, so a variation's position also serves as its pattern index; adding or
 * dropping a pattern on one side only would break patternFor. References become events by
 * repeating their source pattern, and a final stable sort merges them by tick.
 */
#include "app/formats/playable_style.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"

#include <algorithm>
#include <bit>

namespace brovane::formats {
namespace {

// References number patterns from 1, so 0, negative and too large numbers give null. The pointer
// leads into style.patterns and lasts only as long as that vector is unchanged.
const StylePattern* patternOf(const SetStyle& style, const ChordVariationRef& ref)
{
    if (ref.pattern < 1 || static_cast<std::size_t>(ref.pattern) > style.patterns.size())
        return nullptr;
    return &style.patterns[static_cast<std::size_t>(ref.pattern - 1)];
}

bool playsNotes(const StylePattern& pattern)
{
    return std::any_of(pattern.data.events.begin(), pattern.data.events.end(),
                       [](const PatternEvent& e) { return !e.isMeta(); });
}

// The events of one reference: the pattern's notes and controllers repeated every loop inside the reference's span.
void placeReference(const SetStyle& style, const ChordVariationRef& ref, std::vector<PlayableEvent>& out)
{
    const StylePattern* pattern = patternOf(style, ref);
    // A length of 0 would never advance the offset below, and the loop would not end.
    if (!pattern || pattern->data.length <= 0)
        return;
    // The tail holds the recorded chord's type, then its root; a root above 11 is no pitch class,
    // so the pattern then counts as not following chords.
    const bool followsChords = ref.code != 0 && pattern->tail.size() >= 2 && pattern->tail[1] <= 11;
    const int root = followsChords ? pattern->tail[1] : -1;
    const int type = followsChords ? pattern->tail[0] : 0;
    // The last pass is cut at the span's end: with a span of 3000 and a pattern of 1536, passes
    // start at 0 and 1536, and the second keeps only ticks below 1464.
    for (std::int64_t offset = 0; offset < ref.length; offset += pattern->data.length) {
        for (const PatternEvent& e : pattern->data.events) {
            if (offset + e.tick >= ref.length)
                break; // events are in tick order
            int status = 0;
            if (e.kind == kStyleKindNoteOn)
                status = 144;
            else if (e.kind == kStyleKindNoteOff)
                status = 128;
            else if (e.kind == kStyleKindControl)
                status = 176;
            else
                continue;
            PlayableEvent event;
            event.tick = ref.start + offset + e.tick;
            event.status = status;
            event.data1 = e.data.empty() ? 0 : e.data[0] & 0x7F;
            event.data2 = e.data.size() < 2 ? 0 : e.data[1] & 0x7F;
            // MIDI reads a note-on with velocity 0 as a note-off, so a zero or missing velocity is
            // raised.
            if (status == 144 && event.data2 == 0)
                event.data2 = 1; // a note-on always sounds
            // Control changes keep the default root of -1 even in a pattern that follows chords.
            if (status != 176) {
                event.chordRoot = root;
                event.chordType = type;
            }
            out.push_back(event);
        }
    }
}

std::vector<ChordVariationRef> trackRefs(const StyleChordVariation& cv, int track)
{
    std::vector<ChordVariationRef> out;
    for (const ChordVariationRef& ref : cv.refs)
        if (ref.track == track)
            out.push_back(ref);
    return out;
}

PlayableTrack playableTrack(const SetStyle& style, const StyleElement& element, int index, std::int64_t bar,
                            const std::array<int, kChordTypeCount>& variations)
{
    PlayableTrack track;
    track.index = index;
    const auto at = static_cast<std::size_t>(index);
    if (at < element.tracks.size()) {
        const ElementTrack& source = element.tracks[at];
        track.sound = source.sound;
        track.expression = source.expression;
        track.lowKey = source.lowKey;
        track.highKey = source.highKey;
    }
    if (at < style.trackSettings.size() && style.trackSettings[at].body.size() > 16)
        track.volume = style.trackSettings[at].body[16] & 0x7F;
    for (const StyleChordVariation& cv : element.chordVariations) {
        std::vector<ChordVariationRef> refs = trackRefs(cv, index);
        // A variation without references for this track borrows those of the first variation,
        // while the pattern's length still comes from cv.
        if (refs.empty())
            refs = trackRefs(element.chordVariations.front(), index);
        // The order of references decides the order of events that share a tick, since the later
        // sort by tick is stable.
        std::stable_sort(refs.begin(), refs.end(),
                         [](const ChordVariationRef& a, const ChordVariationRef& b) { return a.start < b.start; });
        PlayablePattern pattern;
        for (const ChordVariationRef& ref : refs)
            placeReference(style, ref, pattern.events);
        // Each reference is appended whole, so overlapping ones leave ticks out of order until
        // here.
        sortEventsByTickStable(pattern.events);
        pattern.length = cv.length > 0 ? cv.length : bar;
        track.patterns.push_back(std::move(pattern));
    }
    track.variationForChordType = variations;
    return track;
}

} // namespace

std::optional<int> chordVariationIndex(const StyleElement& element, int type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= element.chordTable.size())
        return std::nullopt;
    const int number = element.chordTable[static_cast<std::size_t>(type)];
    if (number < 0 || number >= 8 || !(element.chordVariationMask & (1u << number)))
        return std::nullopt;
    // The list holds just the variations present in the mask, so the position is the number of set
    // bits below this one. With mask 37 (bits 0, 2 and 5) and number 5, 37 & 31 leaves two bits,
    // giving position 2; number 1 was already turned away above.
    const int position = std::popcount(static_cast<unsigned>(element.chordVariationMask & ((1u << number) - 1)));
    if (static_cast<std::size_t>(position) >= element.chordVariations.size())
        return std::nullopt;
    return position;
}

int chordVariationScore(const SetStyle& style, const StyleChordVariation& chordVariation, int type)
{
    bool plays = false;
    std::vector<int> recorded;
    for (const ChordVariationRef& ref : chordVariation.refs) {
        const StylePattern* pattern = patternOf(style, ref);
        if (ref.code == 0 || !pattern)
            continue;
        plays = plays || playsNotes(*pattern);
        // The bound keeps the recorded types valid as indexes for the interval checks below.
        if (pattern->tail.size() >= 2 && pattern->tail[0] < kChordTypeCount)
            recorded.push_back(pattern->tail[0]);
    }
    if (!plays)
        return -1;
    if (recorded.empty())
        return 0;
    if (std::find(recorded.begin(), recorded.end(), type) != recorded.end())
        return 3;
    const int first = recorded.front();
    if (type < 0 || type >= kChordTypeCount)
        return 1; // no third to compare with
    // Against a recorded Maj (0), type 12 (7) shares the major third and scores 2, while 7 (m) and
    // 4 (sus) score 1. Two types without any third also score 2.
    if (chordTypeIsMinor(first) != chordTypeIsMinor(type))
        return 1;
    return chordTypeHasMajorThird(first) == chordTypeHasMajorThird(type) ? 2 : 1;
}

int chordVariationFor(const SetStyle& style, const StyleElement& element, int type)
{
    if (const std::optional<int> position = chordVariationIndex(element, type))
        return *position;
    int best = 0;
    int bestScore = 0;
    for (std::size_t j = 0; j < element.chordVariations.size(); ++j) {
        const int score = chordVariationScore(style, element.chordVariations[j], type);
        // The strict comparison from 0 lets the earliest of equal scores win and never picks a
        // score of 0 or -1.
        if (score > bestScore) {
            best = static_cast<int>(j);
            bestScore = score;
        }
    }
    return best;
}

int PlayablePattern::noteOnCount() const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [](const PlayableEvent& e) { return e.status == 144; }));
}

const PlayablePattern& PlayableTrack::patternFor(int chordType) const
{
    // Static, because the caller receives a reference that must outlive this call.
    static const PlayablePattern empty;
    if (patterns.empty())
        return empty;
    const int chosen = chordType >= 0 && chordType < static_cast<int>(variationForChordType.size())
                           ? variationForChordType[static_cast<std::size_t>(chordType)]
                           : 0;
    return patterns[static_cast<std::size_t>(std::clamp(chosen, 0, static_cast<int>(patterns.size()) - 1))];
}

bool PlayableTrack::hasNotes() const
{
    return std::any_of(patterns.begin(), patterns.end(), [](const PlayablePattern& p) { return p.noteOnCount() > 0; });
}

std::int64_t PlayableElement::playLength(int chordType) const
{
    // Stays unset until a track with notes is found, so silent tracks cannot stretch the result:
    // lengths 1536 and 3072 with notes and 6144 without give 3072.
    std::optional<std::int64_t> longest;
    for (const std::optional<PlayableTrack>& track : tracks)
        if (track) {
            const PlayablePattern& pattern = track->patternFor(chordType);
            if (pattern.noteOnCount() > 0)
                longest = std::max(longest.value_or(pattern.length), pattern.length);
        }
    return longest.value_or(length);
}

void sortEventsByTickStable(std::vector<PlayableEvent>& events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const PlayableEvent& a, const PlayableEvent& b) { return a.tick < b.tick; });
}

PlayableStyle SetStyle::toPlayableStyle(const std::optional<std::string>& givenName) const
{
    PlayableStyle out;
    out.name = givenName.value_or(name);
    // A tempo that cannot be read leaves the field unset instead of failing the whole style.
    try {
        out.tempo = tempo();
    }
    catch (const KorgFormatException&) {
    }
    for (const StyleElement& element : elements) {
        // Skipping these elements keeps front() below valid and gives the fallback position 0 a
        // variation to name.
        if (element.chordVariations.empty())
            continue;
        PlayableElement playable;
        playable.name = kStyleElementNames.at(static_cast<std::size_t>(element.index));
        playable.meterNumerator = element.meterNumerator();
        playable.meterDenominator = element.meterDenominator();
        // A whole note is 4 * 384 = 1536 ticks, so 3/4 gives 3 * 1536 / 4 = 1152.
        const std::int64_t bar = std::int64_t{playable.meterNumerator} * 1536 / playable.meterDenominator;
        const std::int64_t first = element.chordVariations.front().length;
        playable.length = first >= 1 ? first : bar;
        std::array<int, kChordTypeCount> variations{};
        for (int type = 0; type < kChordTypeCount; ++type)
            variations[static_cast<std::size_t>(type)] = formats::chordVariationFor(*this, element, type);
        for (int t = 0; t < kStyleTrackCount; ++t)
            playable.tracks[static_cast<std::size_t>(t)] = playableTrack(*this, element, t, bar, variations);
        // With emplace, the first element of a name stays and a later one of the same name is
        // dropped.
        out.elements.emplace(playable.name, std::move(playable));
    }
    return out;
}

} // namespace brovane::formats
