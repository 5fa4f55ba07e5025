/*
 * Plays two styles, side A and side B, as one stream of timed MIDI messages and compares their
 * elements track by track. `init` loads both styles, `start` returns the sound setup, and each
 * `advance` renders the next ticks window by window. Requests made during playback are only noted,
 * and `advance` carries them out between windows. `m_position` is the place inside the element and
 * jumps back on loops and changes, while `m_absolute` runs on and stamps the messages.
 * `m_sounding` holds the notes sent and not yet released, which every stop, switch or solo relies
 * on for its note-offs.
 */
#include "app/players/ab_style_player.h"

#include "app/formats/style_content.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace brovane::players {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::uint8_t byte(int value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Limits the value where a mask would wrap it: a volume of 130 becomes 127, while `& 0x7F` would
// make it 2.
std::uint8_t data7(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

// A chord-following note moved into the track's key range: by octaves when the range holds one, else clamped; a
// range whose high key is below its low key is no range at all.
int intoKeyRange(int note, int low, int high)
{
    if (high >= low) {
        // Twelve keys or more contain every note name, so octave steps always find a place: in 40
        // to 51, 55 becomes 43 and 30 becomes 42. In a narrower range the steps could jump over
        // it, so the note is clamped instead.
        if (high - low >= 11) {
            while (note < low)
                note += 12;
            while (note > high)
                note -= 12;
        }
        else
            note = std::clamp(note, low, high);
    }
    return std::clamp(note, 0, 127);
}

// The result points into the style's own map, or is null for an unknown name. It holds only as
// long as that style isn't replaced.
const formats::PlayableElement* elementIn(const formats::PlayableStyle& style, const std::string& name)
{
    const auto at = style.elements.find(name);
    return at == style.elements.end() ? nullptr : &at->second;
}

// Only note-ons are taken, so a comparison built on this doesn't see note lengths, controllers or
// bends. Sorting by tick, key and velocity makes the stored order of a chord's notes irrelevant.
std::vector<formats::PlayableEvent> noteOnsSorted(const formats::PlayablePattern& p)
{
    std::vector<formats::PlayableEvent> ons;
    for (const formats::PlayableEvent& e : p.events)
        if (e.status == 144)
            ons.push_back(e);
    std::sort(ons.begin(), ons.end(), [](const formats::PlayableEvent& x, const formats::PlayableEvent& y) {
        return std::tie(x.tick, x.data1, x.data2) < std::tie(y.tick, y.data1, y.data2);
    });
    return ons;
}

} // namespace

int elementOrderIndex(std::string_view name)
{
    // The Pa4X elements in their own order, then a Pa5X count-in; any other name after them.
    const auto& names = formats::kStyleElementNames;
    const auto at = std::find(names.begin(), names.end(), name);
    if (at != names.end())
        return static_cast<int>(at - names.begin());
    return name == "CountIn" ? formats::kStyleElementCount : formats::kStyleElementCount + 1;
}

std::vector<std::string> elementNamesOf(const formats::PlayableStyle& a, const formats::PlayableStyle* b)
{
    std::vector<std::string> names;
    for (const auto& entry : a.elements)
        names.push_back(entry.first);
    if (b)
        for (const auto& entry : b->elements)
            if (!a.elements.contains(entry.first))
                names.push_back(entry.first);
    // Names outside the known order all share one index, so the name itself decides among them and
    // the list comes out the same each time.
    std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
        return std::pair(elementOrderIndex(x), std::string_view(x)) <
               std::pair(elementOrderIndex(y), std::string_view(y));
    });
    return names;
}

std::string firstPlayableVariation(const formats::PlayableStyle& style)
{
    const std::vector<std::string> names = elementNamesOf(style, nullptr);
    for (const std::string& name : names) {
        if (!startsWith(name, "Var"))
            continue;
        const formats::PlayableElement& element = style.elements.at(name);
        if (std::any_of(element.tracks.begin(), element.tracks.end(),
                        [](const std::optional<formats::PlayableTrack>& t) { return t && t->hasNotes(); }))
            return name;
    }
    // When no Variation has notes, the first element in order is taken, even if it is silent or
    // not a Variation. "Var1" is returned only for a style without elements.
    return names.empty() ? "Var1" : names.front();
}

bool samePatternNotes(const formats::PlayablePattern& p, const formats::PlayablePattern& q, bool compareChords)
{
    const std::vector<formats::PlayableEvent> a = noteOnsSorted(p);
    const std::vector<formats::PlayableEvent> b = noteOnsSorted(q);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Keys must match exactly, while ticks and velocities may be up to 2 apart: ticks 96 and
        // 98 count as the same note, 96 and 99 don't.
        if (a[i].data1 != b[i].data1 || std::abs(a[i].tick - b[i].tick) > 2 || std::abs(a[i].data2 - b[i].data2) > 2)
            return false;
        // A negative root marks a note that doesn't follow chords. The source chords are compared
        // only when both notes have one.
        if (compareChords && a[i].chordRoot >= 0 && b[i].chordRoot >= 0 &&
            (a[i].chordRoot != b[i].chordRoot || a[i].chordType != b[i].chordType))
            return false;
    }
    return true;
}

std::array<AbTrackDiff, 8> compareElementTracks(const formats::PlayableElement* a, const formats::PlayableElement* b,
                                                int chordType)
{
    std::array<AbTrackDiff, 8> rows;
    for (int i = 0; i < 8; ++i) {
        AbTrackDiff& row = rows[static_cast<std::size_t>(i)];
        row.index = i;
        if (a)
            row.trackA = a->tracks[static_cast<std::size_t>(i)];
        if (b)
            row.trackB = b->tracks[static_cast<std::size_t>(i)];
        const bool hasA = row.trackA && row.trackA->hasNotes();
        const bool hasB = row.trackB && row.trackB->hasNotes();
        // A track without notes on either side keeps the row's defaults, so a different sound or
        // volume there isn't looked at.
        if (!hasA && !hasB)
            continue;
        const auto soundOf = [](const std::optional<formats::PlayableTrack>& t) {
            return t ? t->sound : std::optional<formats::SoundAddress>();
        };
        const auto volumeOf = [](const std::optional<formats::PlayableTrack>& t) {
            return t ? std::optional<int>(t->volume) : std::nullopt;
        };
        // Notes on one side only already count as a difference. That test comes first, so the
        // patterns are read only when both tracks exist. The first two tracks are compared without
        // their source chords.
        row.notesDiffer = !(hasA && hasB) || !samePatternNotes(row.trackA->patternFor(chordType),
                                                               row.trackB->patternFor(chordType), i > 1);
        row.soundDiffers = soundOf(row.trackA) != soundOf(row.trackB);
        row.volumeDiffers = volumeOf(row.trackA) != volumeOf(row.trackB);
    }
    return rows;
}

int countDifferingTracks(const formats::PlayableElement* a, const formats::PlayableElement* b, int chordType)
{
    const std::array<AbTrackDiff, 8> rows = compareElementTracks(a, b, chordType);
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const AbTrackDiff& r) { return r.differs(); }));
}

// Replaces both styles and resets all playing state. Sounding notes are forgotten without
// note-offs, so when something is playing, the messages from `stop` have to be sent before this
// call.
void AbStylePlayer::init(formats::PlayableStyle a, formats::PlayableStyle b)
{
    m_a = std::move(a);
    m_b = std::move(b);
    m_side = AbSide::a;
    quant = AbQuant::bar;
    setElement(firstPlayableVariation(m_a));
    chord = {};
    m_solo.clear();
    m_playing = false;
    m_position = 0;
    m_absolute = 0;
    clearPending();
    m_returnElement.reset();
    m_sounding.clear();
    // The caches hold addresses inside the old styles, and a new element could even lie at an old
    // address, so none of them may survive the load.
    m_lookup = {};
    m_length = {};
    m_patterns = {};
    m_cursors = {};
}

void AbStylePlayer::clearPending()
{
    m_pendingSide.reset();
    m_switchTick.reset();
    m_pendingElement.reset();
}

void AbStylePlayer::setElement(std::string name)
{
    // The cached lookups are kept per side and not per name, so they must be dropped with each
    // change. `m_element` should therefore be assigned only here.
    m_element = std::move(name);
    m_lookup = {};
}

const formats::PlayableElement* AbStylePlayer::lookUpElement(AbSide side) const
{
    // A name that isn't found is cached as well, with its flag set and a null element, so the map
    // isn't searched again for each window.
    m_lookup[side == AbSide::a ? 0 : 1] = {true, elementIn(style(side), m_element)};
    return m_lookup[side == AbSide::a ? 0 : 1].element;
}

const AbStylePlayer::PatternLookup& AbStylePlayer::patternsOf(const formats::PlayableElement& element) const
{
    // `chord` can change without any call to this class, so its type is checked on each use. The
    // root isn't part of the key, because it affects only the transposition done in `render`.
    if (m_patterns.element != &element || m_patterns.chordType != chord.type) {
        m_patterns = {&element, chord.type, {}, 0};
        for (const std::optional<formats::PlayableTrack>& track : element.tracks) {
            // The track's index later selects a channel and a cursor from fixed arrays, so a value
            // outside 0 to 7 is left out here.
            if (!track || track->index < 0 || track->index > 7)
                continue;
            const formats::PlayablePattern& pattern = track->patternFor(chord.type);
            if (!pattern.events.empty())
                m_patterns.tracks[m_patterns.count++] = {&pattern, track->index, track->lowKey, track->highKey};
        }
    }
    return m_patterns;
}

// When the current side lacks the element, the other side's supplies the meter and the length.
// Time then runs on normally although `render` has nothing to play.
const formats::PlayableElement* AbStylePlayer::currentOrOtherElement() const
{
    const formats::PlayableElement* current = elementOf(m_side);
    return current ? current : elementOf(m_side == AbSide::a ? AbSide::b : AbSide::a);
}

std::int64_t AbStylePlayer::beatLength() const
{
    const formats::PlayableElement* e = currentOrOtherElement();
    // 1536 ticks make a whole note, so a quarter is 384 and an eighth 192; a bar of 6/8 is then 6
    // × 192 = 1152 ticks.
    return e && e->meterDenominator > 0 ? 1536 / e->meterDenominator : 384;
}

std::int64_t AbStylePlayer::barLength() const
{
    const formats::PlayableElement* e = currentOrOtherElement();
    return e ? e->meterNumerator * beatLength() : 1536;
}

std::int64_t AbStylePlayer::playLength() const
{
    const formats::PlayableElement* e = currentOrOtherElement();
    if (!e)
        return 1536;
    if (m_length.element != e || m_length.chordType != chord.type)
        m_length = {e, chord.type, e->playLength(chord.type)};
    return m_length.length;
}

std::int64_t AbStylePlayer::loopEnd() const
{
    const std::int64_t length = playLength();
    if (m_pendingElement && startsWith(m_element, "Var")) {
        const std::int64_t bar = barLength();
        if (bar > 0) {
            const std::int64_t next = (m_position / bar + 1) * bar;
            if (next < length)
                return next;
        }
    }
    return length;
}

// Looks through both styles and doesn't ask for notes, unlike `firstPlayableVariation`, so a
// silent Variation can be the answer.
std::string AbStylePlayer::firstVariationName() const
{
    for (const std::string& name : elementNamesOf(m_a, &m_b))
        if (startsWith(name, "Var"))
            return name;
    return "Var1";
}

// Returns only the setup messages; the notes come from `advance`. The element starts from its
// beginning, but `m_absolute` isn't reset, so time stamps continue from the previous run.
std::vector<TimedMidiMessage> AbStylePlayer::start(const std::optional<std::string>& element)
{
    if (element)
        setElement(*element);
    m_playing = true;
    m_position = 0;
    clearPending();
    m_returnElement.reset();
    std::vector<TimedMidiMessage> out;
    setupMessages(out);
    return out;
}

void AbStylePlayer::setupMessages(std::vector<TimedMidiMessage>& out) const
{
    const formats::PlayableElement* e = elementOf(m_side);
    if (!e)
        return;
    for (const std::optional<formats::PlayableTrack>& track : e->tracks) {
        if (!track || track->index < 0 || track->index > 7)
            continue;
        const int c = abChannels[static_cast<std::size_t>(track->index)];
        // The two bank select messages have to come before the program change, because a receiver
        // applies the bank when the program arrives. A track without a sound leaves the channel's
        // program alone and sends only volume and expression.
        if (track->sound) {
            out.emplace_back(m_absolute,
                             std::initializer_list<std::uint8_t>{byte(0xB0 + c), 0, byte(track->sound->msb & 0x7F)});
            out.emplace_back(m_absolute,
                             std::initializer_list<std::uint8_t>{byte(0xB0 + c), 32, byte(track->sound->lsb & 0x7F)});
            out.emplace_back(m_absolute,
                             std::initializer_list<std::uint8_t>{byte(0xC0 + c), byte(track->sound->program & 0x7F)});
        }
        out.emplace_back(m_absolute, std::initializer_list<std::uint8_t>{byte(0xB0 + c), 7, data7(track->volume)});
        out.emplace_back(m_absolute, std::initializer_list<std::uint8_t>{byte(0xB0 + c), 11, data7(track->expression)});
    }
}

void AbStylePlayer::releaseAll(std::vector<TimedMidiMessage>& out)
{
    // `note` is the key that was actually sent, after transposition, so the release fits even if
    // the chord has changed since.
    for (const auto& [key, note] : m_sounding)
        out.emplace_back(m_absolute, std::initializer_list<std::uint8_t>{
                                         byte(0x80 + abChannels[static_cast<std::size_t>(key.first)]), byte(note), 0});
    m_sounding.clear();
}

std::vector<TimedMidiMessage> AbStylePlayer::stop()
{
    m_playing = false;
    clearPending();
    std::vector<TimedMidiMessage> out;
    releaseAll(out);
    return out;
}

std::vector<TimedMidiMessage> AbStylePlayer::setSolo(std::set<int> tracks)
{
    m_solo = std::move(tracks);
    std::vector<TimedMidiMessage> out;
    // An empty set means that no track is soloed and all are heard, so there is nothing to
    // release.
    if (m_solo.empty())
        return out;
    // Notes already held on tracks outside the solo get their note-off now. Taking them out of
    // `m_sounding` at the same time means the pattern's own note-off later finds nothing and sends
    // no second one.
    std::erase_if(m_sounding, [&](const std::pair<std::pair<int, int>, int>& entry) {
        if (m_solo.contains(entry.first.first))
            return false;
        out.emplace_back(m_absolute, std::initializer_list<std::uint8_t>{
                                         byte(0x80 + abChannels[static_cast<std::size_t>(entry.first.first)]),
                                         byte(entry.second), 0});
        return true;
    });
    return out;
}

void AbStylePlayer::requestSide(AbSide side)
{
    if (!m_playing) {
        m_side = side;
        return;
    }
    // Asking for the side that is already playing withdraws a switch still waiting.
    if (side == m_side) {
        m_pendingSide.reset();
        m_switchTick.reset();
        return;
    }
    m_pendingSide = side;
    std::int64_t at = m_position;
    if (const std::int64_t unit = quantUnit(); unit > 0)
        at = (m_position / unit + 1) * unit;
    m_switchTick = std::clamp<std::int64_t>(at, 0, playLength());
}

void AbStylePlayer::requestElement(const std::string& name)
{
    if (!m_playing) {
        setElement(name);
        return;
    }
    m_pendingElement = name;
    // Only a step from a Variation to something else stores the way back. Asking for a further
    // such element while one is playing keeps the Variation stored earlier.
    if (!startsWith(name, "Var") && startsWith(m_element, "Var"))
        m_returnElement = m_element;
}

// Renders the events from `from` up to but not including `to`, so adjoining windows neither repeat
// nor lose an event. An event's stamp is its distance from `from` added to `m_absolute`.
void AbStylePlayer::render(std::int64_t from, std::int64_t to, std::vector<TimedMidiMessage>& out)
{
    const formats::PlayableElement* e = elementOf(m_side);
    if (!e)
        return;
    const PatternLookup& patterns = patternsOf(*e);
    for (std::size_t n = 0; n < patterns.count; ++n) {
        const PatternLookup::Track& track = patterns.tracks[n];
        const formats::PlayablePattern& p = *track.pattern;
        const int index = track.index;
        const int c = abChannels[static_cast<std::size_t>(index)];
        const bool silenced = !m_solo.empty() && !m_solo.contains(index);
        // Events are by tick: the window's first one is where the last window ended, else found by a binary search.
        Cursor& cursor = m_cursors[static_cast<std::size_t>(index)];
        // The cursor counts only if the pattern is the same and this window begins where the last
        // one ended. A loop, a side switch or another chord type breaks that, and the place is
        // searched anew.
        const bool continues = cursor.pattern == &p && cursor.at == from;
        if (continues && cursor.nextTick >= to) {
            cursor.at = to; // nothing due in this window: the pattern's events are not even read
            continue;
        }
        auto it = continues
                      ? p.events.begin() + static_cast<std::ptrdiff_t>(cursor.next)
                      : std::lower_bound(p.events.begin(), p.events.end(), from,
                                         [](const formats::PlayableEvent& ev, std::int64_t t) { return ev.tick < t; });
        for (; it != p.events.end() && it->tick < to; ++it) {
            const formats::PlayableEvent& ev = *it;
            const std::int64_t at = m_absolute + (ev.tick - from);
            // Sounding notes are looked up by track and by the key written in the pattern, not by
            // the key sent. A note-off thus finds its note even when the chord changed in between.
            const auto sounding =
                ev.status == 144 || ev.status == 128
                    ? std::find_if(m_sounding.begin(), m_sounding.end(),
                                   [&](const auto& entry) { return entry.first == std::pair(index, ev.data1); })
                    : m_sounding.end();
            switch (ev.status) {
            case 224:
                out.emplace_back(at,
                                 std::initializer_list<std::uint8_t>{byte(0xE0 + c), data7(ev.data1), data7(ev.data2)});
                break;
            case 176:
                // Channel volume inside a pattern is dropped, so the track volume sent at setup
                // stays in force.
                if (ev.data1 != 7)
                    out.emplace_back(
                        at, std::initializer_list<std::uint8_t>{byte(0xB0 + c), data7(ev.data1), data7(ev.data2)});
                break;
            case 144: {
                int note = ev.data1;
                if (ev.chordRoot >= 0)
                    note = intoKeyRange(transposeForChord(ev.data1, ev.chordRoot, ev.chordType, chord), track.lowKey,
                                        track.highKey);
                note = std::clamp(note, 0, 127);
                // The same written key struck again while it sounds is released first, since one
                // entry per track and key is all that is kept.
                if (sounding != m_sounding.end()) {
                    out.emplace_back(at,
                                     std::initializer_list<std::uint8_t>{byte(0x80 + c), byte(sounding->second), 0});
                    m_sounding.erase(sounding);
                }
                // This comes after the release above, so a note held from before is still ended.
                // The silenced note isn't recorded, and its later note-off sends nothing.
                if (silenced)
                    break;
                m_sounding.push_back({{index, ev.data1}, note});
                // The velocity is at least 1, because MIDI reads a note-on with velocity 0 as a
                // note-off.
                out.emplace_back(at, std::initializer_list<std::uint8_t>{byte(0x90 + c), byte(note),
                                                                         byte(std::clamp(ev.data2, 1, 127))});
                break;
            }
            case 128:
                if (sounding != m_sounding.end()) {
                    out.emplace_back(at,
                                     std::initializer_list<std::uint8_t>{byte(0x80 + c), byte(sounding->second), 0});
                    m_sounding.erase(sounding);
                }
                break;
            default:
                break;
            }
        }
        // At the end of the pattern the next tick becomes the largest possible value, so following
        // windows skip the track until the cursor no longer fits.
        cursor = {&p, to, static_cast<std::size_t>(it - p.events.begin()),
                  it == p.events.end() ? std::numeric_limits<std::int64_t>::max() : it->tick};
    }
}

void AbStylePlayer::onElementEnd(std::vector<TimedMidiMessage>& out)
{
    // A waiting element takes precedence over looping. Held notes are released first, and the
    // setup follows only after the name has changed, because it reads the new element's tracks.
    if (m_pendingElement) {
        releaseAll(out);
        setElement(*std::exchange(m_pendingElement, std::nullopt));
        m_position = 0;
        setupMessages(out);
        return;
    }
    if (m_position < playLength())
        return;
    if (startsWith(m_element, "Var")) {
        m_position = 0; // the Variation loops; its notes go on
        return;
    }
    releaseAll(out);
    if (startsWith(m_element, "End")) {
        m_playing = false;
        return;
    }
    // Any other element plays once and hands over to the Variation stored on the way in, or to the
    // first one known when nothing was stored.
    setElement(m_returnElement ? *m_returnElement : firstVariationName());
    m_returnElement.reset();
    setupMessages(out);
    m_position = 0;
}

void AbStylePlayer::applySideSwitch(std::vector<TimedMidiMessage>& out)
{
    const std::optional<AbSide> side = std::exchange(m_pendingSide, std::nullopt);
    m_switchTick.reset();
    if (!side || *side == m_side)
        return;
    releaseAll(out);
    m_side = *side;
    // The two sides may differ in length. At position 5000, a new side of 3072 ticks continues at
    // 1928, so the place stays inside the element.
    if (const std::int64_t length = playLength(); length > 0 && m_position >= length)
        m_position %= length;
    // An End element may have stopped playback in the same window. The side still changes then,
    // but no setup is sent.
    if (m_playing)
        setupMessages(out);
}

std::vector<TimedMidiMessage> AbStylePlayer::advance(std::int64_t ticks)
{
    std::vector<TimedMidiMessage> out;
    for (int windows = 0; m_playing && ticks > 0 && windows < kMaxWindows; ++windows) {
        std::int64_t end = loopEnd();
        if (m_switchTick && *m_switchTick < end)
            end = *m_switchTick;
        // A window is at least one tick long, even when its end is already reached, so each pass
        // makes progress and an element of length 0 can't stall the loop.
        std::int64_t length = m_position < end ? end - m_position : 1;
        length = std::min(length, ticks);
        render(m_position, m_position + length, out);
        m_position += length;
        m_absolute += length;
        // This has to be read before `onElementEnd`, which may set the position back to 0. A
        // switch placed exactly on the element's end would otherwise be missed.
        const bool switchDue = m_switchTick && m_position >= *m_switchTick;
        if (m_position >= loopEnd())
            onElementEnd(out);
        if (switchDue)
            applySideSwitch(out);
        ticks -= length;
    }
    // Tracks are rendered one after another, so their messages have to be merged by time. The sort
    // must be stable: at one tick, note-offs stay ahead of the setup, bank selects ahead of the
    // program change, and both ahead of the next window's notes.
    sortByTickStable(out);
    return out;
}

} // namespace brovane::players
