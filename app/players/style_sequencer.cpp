#include "app/players/style_sequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brovane::players {

namespace {

constexpr std::uint8_t byteOf(int value)
{
    return static_cast<std::uint8_t>(value & 0x7F);
}

} // namespace

void StyleSequencer::init(std::shared_ptr<const formats::SetStyle> style)
{
    *this = StyleSequencer();
    style_ = std::move(style);
    if (!style_)
        return;
    // Pattern events are read here once: advance only walks the few that fall into its window.
    patterns_.reserve(style_->patterns.size());
    for (const formats::StylePattern& source : style_->patterns) {
        Pattern pattern;
        pattern.loop = source.data.length;
        for (const formats::PatternEvent& e : source.data.events) {
            if (e.kind != formats::kStyleKindNoteOff && e.kind != formats::kStyleKindNoteOn &&
                e.kind != formats::kStyleKindControl)
                continue;
            pattern.events.push_back(Event{e.tick, static_cast<std::uint8_t>(e.kind),
                                           e.data.empty() ? std::uint8_t{0} : byteOf(e.data[0]),
                                           e.data.size() < 2 ? std::uint8_t{0} : byteOf(e.data[1])});
        }
        std::stable_sort(pattern.events.begin(), pattern.events.end(),
                         [](const Event& a, const Event& b) { return a.tick < b.tick; });
        if (source.tail.size() >= 2) {
            pattern.recorded = true;
            pattern.recordedType = source.tail[0];
            pattern.recordedRoot = source.tail[1];
        }
        patterns_.push_back(std::move(pattern));
    }
    const auto& blocks = style_->trackSettings;
    for (int track = 0; track < kTrackCount; ++track) {
        const auto byId = std::find_if(blocks.begin(), blocks.end(),
                                       [&](const formats::StyleTrackSettings& b) { return b.id == track; });
        if (byId != blocks.end())
            m_settingsBlocks[static_cast<std::size_t>(track)] = &byId->body;
        else if (static_cast<std::size_t>(track) < blocks.size())
            m_settingsBlocks[static_cast<std::size_t>(track)] = &blocks[static_cast<std::size_t>(track)].body;
        const formats::SharedBytes* block = m_settingsBlocks[static_cast<std::size_t>(track)];
        if (block && block->size() >= 20) {
            const int semitones = static_cast<std::int8_t>((*block)[19]);
            m_settingsTranspose[static_cast<std::size_t>(track)] = semitones >= -36 && semitones <= 36 ? semitones : 0;
        }
    }
}

const formats::StyleElement* StyleSequencer::element(int index) const
{
    if (!style_ || index < 0 || static_cast<std::size_t>(index) >= style_->elements.size())
        return nullptr;
    return &style_->elements[static_cast<std::size_t>(index)];
}

bool StyleSequencer::isVariation(int index) const
{
    const formats::StyleElement* e = element(index);
    return e && e->chordVariations.size() == 6;
}

const formats::StyleChordVariation* StyleSequencer::currentChordVariation() const
{
    const formats::StyleElement* e = element(m_elementIndex);
    if (!e || m_chordVariation < 0 || static_cast<std::size_t>(m_chordVariation) >= e->chordVariations.size())
        return nullptr;
    return &e->chordVariations[static_cast<std::size_t>(m_chordVariation)];
}

int StyleSequencer::chordVariationFor(int index, const PlayedChord& chord) const
{
    const formats::StyleElement* e = element(index);
    return e ? formats::chordVariationFor(*style_, *e, chord.type) : 0;
}

void StyleSequencer::selectChordVariation(int chordVariation)
{
    m_chordVariation = chordVariation;
    m_activeRefs.clear();
    m_active.clear();
    m_nextDue = 0;
    element_ = element(m_elementIndex);
    m_variation = isVariation(m_elementIndex);
    const formats::StyleChordVariation* cv = currentChordVariation();
    // An element the style lacks holds no music and lasts a bar of silence.
    length_ = cv && cv->length >= 1 ? cv->length : kBar;
    if (!element_ || !cv)
        return;
    const auto add = [&](const formats::ChordVariationRef& ref) {
        // A reference to a pattern the style does not have, or to a ninth track, plays nothing.
        if (ref.pattern < 1 || static_cast<std::size_t>(ref.pattern) > patterns_.size() || ref.track >= kTrackCount)
            return;
        m_activeRefs.push_back(ref);
        const Pattern& pattern = patterns_[static_cast<std::size_t>(ref.pattern - 1)];
        if (pattern.loop <= 0 || pattern.events.empty() || ref.length <= 0)
            return;
        ActiveRef active;
        active.start = ref.start;
        active.end = ref.start + ref.length;
        active.pattern = &pattern;
        active.track = ref.track;
        active.followsChords = ref.code != 0;
        m_active.push_back(active);
    };
    for (const formats::ChordVariationRef& ref : cv->refs)
        add(ref);
    if (m_chordVariation != 0) {
        for (const formats::ChordVariationRef& ref : element_->chordVariations.front().refs) {
            const bool own = std::any_of(cv->refs.begin(), cv->refs.end(),
                                         [&](const formats::ChordVariationRef& r) { return r.track == ref.track; });
            if (!own)
                add(ref);
        }
    }
}

std::vector<formats::ChordVariationRef> StyleSequencer::activeRefs() const
{
    return m_activeRefs;
}

std::vector<TimedMidiMessage> StyleSequencer::start()
{
    playing_ = true;
    position_ = 0;
    selectChordVariation(chordVariationFor(m_elementIndex, chord_));
    return elementStartMessages(m_absoluteTick);
}

void StyleSequencer::setChord(const PlayedChord& chord)
{
    chord_ = chord;
    const int chosen = chordVariationFor(m_elementIndex, chord_);
    if (chosen != m_chordVariation)
        selectChordVariation(chosen);
}

void StyleSequencer::requestElement(int index, bool stopAtEnd)
{
    const formats::StyleElement* e = element(index);
    if (!e || e->chordVariations.empty())
        return;
    pendingElement_ = index;
    m_stopAtEnd = stopAtEnd;
    if (!isVariation(index) && isVariation(m_elementIndex))
        returnElement_ = m_elementIndex;
}

std::vector<TimedMidiMessage> StyleSequencer::advance(std::int64_t ticks)
{
    std::vector<TimedMidiMessage> out;
    while (playing_ && ticks > 0) {
        std::int64_t end = length_;
        if (m_variation && pendingElement_)
            end = std::min(end, (position_ / kBar) * kBar + kBar);
        // A chord change can pick a shorter chord variation than the one that was playing: its end has then
        // passed already, and time must not run back.
        if (position_ >= end) {
            onElementEnd(out);
            continue;
        }
        const std::int64_t window = std::min(end - position_, ticks);
        render(position_, position_ + window, out);
        position_ += window;
        m_absoluteTick += window;
        if (position_ >= end)
            onElementEnd(out);
        ticks -= window;
    }
    sortByTickStable(out);
    return out;
}

void sortByTickStable(std::vector<TimedMidiMessage>& messages)
{
    // A few messages, nearly in order: an insertion sort keeps equal ticks in the order they were made without the
    // buffer a general stable sort would allocate on every clock step.
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (messages[i - 1].tick <= messages[i].tick)
            continue;
        const TimedMidiMessage moving = messages[i];
        std::size_t j = i;
        for (; j > 0 && messages[j - 1].tick > moving.tick; --j)
            messages[j] = messages[j - 1];
        messages[j] = moving;
    }
}

void StyleSequencer::enterElement(int index, std::vector<TimedMidiMessage>& out)
{
    m_elementIndex = index;
    position_ = 0;
    selectChordVariation(chordVariationFor(m_elementIndex, chord_));
    const std::vector<TimedMidiMessage> startMessages = elementStartMessages(m_absoluteTick);
    out.insert(out.end(), startMessages.begin(), startMessages.end());
}

void StyleSequencer::onElementEnd(std::vector<TimedMidiMessage>& out)
{
    if (pendingElement_) {
        const std::vector<TimedMidiMessage> offs = releaseAll();
        out.insert(out.end(), offs.begin(), offs.end());
        const int next = *pendingElement_;
        pendingElement_.reset();
        enterElement(next, out);
        return;
    }
    if (m_variation) {
        position_ = 0; // loops; sounding notes go on
        restartCursors();
        return;
    }
    const std::vector<TimedMidiMessage> offs = releaseAll();
    out.insert(out.end(), offs.begin(), offs.end());
    if (m_stopAtEnd) {
        playing_ = false;
        return;
    }
    const int next = returnElement_.value_or(0);
    returnElement_.reset();
    enterElement(next, out);
}

void StyleSequencer::restartCursors()
{
    for (ActiveRef& active : m_active)
        active.placed = false;
    m_nextDue = 0;
}

void StyleSequencer::placeCursor(ActiveRef& active, std::int64_t at)
{
    const std::vector<Event>& events = active.pattern->events;
    const std::int64_t loop = active.pattern->loop;
    const auto firstFrom = [&](std::int64_t tick) {
        return static_cast<std::size_t>(std::lower_bound(events.begin(), events.end(), tick,
                                                         [](const Event& e, std::int64_t t) { return e.tick < t; }) -
                                        events.begin());
    };
    const std::int64_t pass = ((at - active.start) / loop) * loop;
    active.placed = true;
    // An event at the very end of a loop falls on the next loop's first tick: it belongs to the earlier loop.
    if (pass > 0) {
        const std::int64_t previous = active.start + pass - loop;
        const std::size_t next = firstFrom(at - previous);
        if (next < events.size()) {
            active.base = previous;
            active.next = next;
            active.nextAt = previous + events[next].tick;
            return;
        }
    }
    active.base = active.start + pass;
    active.next = firstFrom(at - active.base);
    if (active.next == events.size()) {
        active.base += loop;
        active.next = 0;
    }
    active.nextAt = active.base + events[active.next].tick;
}

void StyleSequencer::stepCursor(ActiveRef& active)
{
    const std::vector<Event>& events = active.pattern->events;
    if (++active.next == events.size()) {
        active.base += active.pattern->loop;
        active.next = 0;
    }
    active.nextAt = active.base + events[active.next].tick;
}

void StyleSequencer::render(std::int64_t from, std::int64_t to, std::vector<TimedMidiMessage>& out)
{
    // Most clock steps fall between events: they cost one comparison.
    if (to <= m_nextDue)
        return;
    std::int64_t due = std::numeric_limits<std::int64_t>::max();
    for (ActiveRef& active : m_active) {
        if (active.end <= from)
            continue;
        if (active.start >= to) {
            due = std::min(due, active.start);
            continue;
        }
        if (!active.placed)
            placeCursor(active, std::max(active.start, from));
        const std::int64_t hi = std::min(active.end, to);
        while (active.nextAt < hi) {
            if (out.capacity() == 0)
                out.reserve(16); // once for a clock step's few messages, rather than growing one by one
            const Event& event = active.pattern->events[active.next];
            const std::int64_t tick = m_absoluteTick + (active.nextAt - from);
            stepCursor(active);
            switch (event.kind) {
            case formats::kStyleKindControl:
                // Controllers go out for muted tracks too.
                out.emplace_back(
                    tick, std::initializer_list<std::uint8_t>{static_cast<std::uint8_t>(0xB0 | channelOf(active.track)),
                                                              event.data0, event.data1});
                break;
            case formats::kStyleKindNoteOn:
                noteOn(active, event, tick, out);
                break;
            default:
                noteOff(active.track, event, tick, out);
                break;
            }
        }
        if (active.nextAt < active.end)
            due = std::min(due, active.nextAt);
    }
    m_nextDue = due;
}

void StyleSequencer::noteOn(const ActiveRef& active, const Event& event, std::int64_t tick,
                            std::vector<TimedMidiMessage>& out)
{
    const int track = active.track;
    const int recorded = event.data0;
    int note = recorded;
    const Pattern& pattern = *active.pattern;
    if (active.followsChords && pattern.recorded && pattern.recordedRoot < 12) {
        note = transposeForChord(recorded, pattern.recordedRoot, pattern.recordedType, chord_);
        int low = 0;
        int high = 127;
        if (element_ && static_cast<std::size_t>(track) < element_->tracks.size()) {
            low = element_->tracks[static_cast<std::size_t>(track)].lowKey;
            high = element_->tracks[static_cast<std::size_t>(track)].highKey;
        }
        // A range upside down is no range at all: the note keeps its pitch.
        if (high >= low) {
            if (high - low < 11) {
                note = std::clamp(note, low, high);
            }
            else {
                while (note < low)
                    note += 12;
                while (note > high)
                    note -= 12;
            }
        }
    }
    note = std::clamp(note + trackTranspose(track), 0, 127);
    const std::uint8_t channel = channelOf(track);
    if (const auto it = findSounding(track, recorded); it != sounding_.end()) {
        out.emplace_back(tick, std::initializer_list<std::uint8_t>{static_cast<std::uint8_t>(0x80 | channel),
                                                                   static_cast<std::uint8_t>(it->note), 0});
        sounding_.erase(it);
    }
    if (mutedTracks.contains(track))
        return;
    const int velocity = event.data1 == 0 ? 1 : event.data1;
    const double scaled = velocity * trackGains[static_cast<std::size_t>(track)] * masterLevel;
    // Below a half the note rounds to 0 and is not played (a gain that is not a number plays nothing either).
    if (!(scaled >= 0.5))
        return;
    const auto level = static_cast<int>(std::round(std::min(scaled, 127.0)));
    sounding_.push_back(SoundingNote{track, recorded, note});
    out.emplace_back(tick, std::initializer_list<std::uint8_t>{static_cast<std::uint8_t>(0x90 | channel),
                                                               static_cast<std::uint8_t>(note),
                                                               static_cast<std::uint8_t>(std::clamp(level, 1, 127))});
}

void StyleSequencer::noteOff(int track, const Event& event, std::int64_t tick, std::vector<TimedMidiMessage>& out)
{
    const auto it = findSounding(track, event.data0);
    if (it == sounding_.end())
        return;
    // Keyed by the recorded note, so a note started under one chord ends right after a chord change.
    out.emplace_back(tick, std::initializer_list<std::uint8_t>{static_cast<std::uint8_t>(0x80 | channelOf(track)),
                                                               static_cast<std::uint8_t>(it->note), event.data1});
    sounding_.erase(it);
}

std::vector<StyleSequencer::SoundingNote>::iterator StyleSequencer::findSounding(int track, int recordedNote)
{
    return std::find_if(sounding_.begin(), sounding_.end(),
                        [&](const SoundingNote& s) { return s.track == track && s.recordedNote == recordedNote; });
}

std::vector<TimedMidiMessage> StyleSequencer::stop()
{
    playing_ = false;
    return releaseAll();
}

std::vector<TimedMidiMessage> StyleSequencer::releaseAll()
{
    std::vector<TimedMidiMessage> out;
    out.reserve(sounding_.size());
    for (const SoundingNote& s : sounding_)
        out.emplace_back(m_absoluteTick,
                         std::initializer_list<std::uint8_t>{static_cast<std::uint8_t>(0x80 | channelOf(s.track)),
                                                             static_cast<std::uint8_t>(s.note), 0});
    sounding_.clear();
    return out;
}

std::uint8_t StyleSequencer::channelOf(int track) const
{
    return static_cast<std::uint8_t>(trackChannels[static_cast<std::size_t>(track & 7)] & 0x0F);
}

const formats::SharedBytes* StyleSequencer::settingsBlock(int track) const
{
    return track >= 0 && track < kTrackCount ? m_settingsBlocks[static_cast<std::size_t>(track)] : nullptr;
}

std::vector<TimedMidiMessage> StyleSequencer::elementStartMessages(std::int64_t tick) const
{
    std::vector<TimedMidiMessage> out;
    const formats::StyleElement* e = element(m_elementIndex);
    for (int track = 0; track < kTrackCount; ++track) {
        const std::uint8_t control = static_cast<std::uint8_t>(0xB0 | channelOf(track));
        if (e && static_cast<std::size_t>(track) < e->tracks.size()) {
            const formats::ElementTrack& t = e->tracks[static_cast<std::size_t>(track)];
            out.emplace_back(tick, std::initializer_list<std::uint8_t>{control, 0, byteOf(t.sound.msb)});
            out.emplace_back(tick, std::initializer_list<std::uint8_t>{control, 32, byteOf(t.sound.lsb)});
            out.emplace_back(tick, std::initializer_list<std::uint8_t>{
                                       static_cast<std::uint8_t>(0xC0 | channelOf(track)), byteOf(t.sound.program)});
            out.emplace_back(tick, std::initializer_list<std::uint8_t>{control, 11, byteOf(t.expression)});
        }
        if (const formats::SharedBytes* block = settingsBlock(track)) {
            for (const auto& [controller, at] :
                 {std::pair{7, 16}, std::pair{10, 17}, std::pair{91, 31}, std::pair{93, 32}}) {
                if (static_cast<std::size_t>(at) < block->size() && (*block)[static_cast<std::size_t>(at)] < 128)
                    out.emplace_back(tick,
                                     std::initializer_list<std::uint8_t>{control, static_cast<std::uint8_t>(controller),
                                                                         (*block)[static_cast<std::size_t>(at)]});
            }
        }
    }
    return out;
}

int StyleSequencer::trackTranspose(int track) const
{
    if (track < 2 || track >= kTrackCount || channelOf(track) == 9)
        return 0;
    return m_settingsTranspose[static_cast<std::size_t>(track)];
}

} // namespace brovane::players
