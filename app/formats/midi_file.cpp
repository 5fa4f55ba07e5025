/*
 * Turns the bytes of a Standard MIDI File into tracks of events with absolute ticks and back, and
 * works on the notes and sound selections of that model. On reading, the chunks are walked in file
 * order and each track body goes through a bounds-checked cursor that throws on truncated data.
 * Delta times are summed on the way in and taken apart again on the way out, so the writer needs
 * each track's events in tick order. The remaining functions only see the model: they sort events,
 * find or rewrite bank and program selections, and lay out slice notes.
 */
#include "app/formats/midi_file.h"

#include <algorithm>
#include <array>
#include <limits>

namespace brovane::formats {
namespace {

using ByteView = std::span<const std::uint8_t>;
using ByteVector = std::vector<std::uint8_t>;

// Most significant byte first, whatever the host's byte order. Each high byte is widened to 32
// bits unsigned before its shift, because a byte of 0x80 or more shifted by 24 would not fit an
// int. The caller has already checked that four bytes are there.
std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
int be16(const std::uint8_t* p)
{
    return (p[0] << 8) | p[1];
}
// Writes the lowest `bytes` bytes of the value, highest first: the value 6 in 4 bytes gives 00 00
// 00 06.
void putBe(ByteVector& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putText(ByteVector& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(static_cast<std::uint8_t>(*text));
}

[[noreturn]] void fail(const char* source)
{
    throw MidiFormatException(source);
}

[[noreturn]] void failInTrack(const char* source, int track)
{
    throw MidiFormatException(source, {{"n", std::to_string(track)}});
}

// A VLQ of a file has at most four bytes (28 bits).
constexpr int kMaxVlqBytes = 4;

// A cursor over one track's body. The position never passes the end of the bytes, and the
// subtraction in take relies on that; reading past the end throws instead.
class TrackReader {
  public:
    TrackReader(ByteView bytes, int trackNumber) : m_bytes(bytes), m_trackNumber(trackNumber) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    std::uint8_t byte()
    {
        if (m_pos >= m_bytes.size())
            failInTrack(kMidiTrackCutText, m_trackNumber);
        return m_bytes[m_pos++];
    }

    // Seven bits a byte, high group first, with the top bit set on every byte but the last: 81 48
    // gives (1 << 7) | 0x48 = 200. A fourth byte that still has its top bit set is refused.
    std::uint32_t vlq()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < kMaxVlqBytes; ++i) {
            if (m_pos >= m_bytes.size())
                fail(kMidiNumberCutText);
            const std::uint8_t b = m_bytes[m_pos++];
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return value;
        }
        fail(kNotStandardMidiText);
    }

    std::vector<int> take(std::uint32_t count)
    {
        // Compared with what is left rather than as m_pos + count, so a huge count from a damaged
        // file is refused before anything is allocated.
        if (count > m_bytes.size() - m_pos)
            failInTrack(kMidiTrackCutText, m_trackNumber);
        std::vector<int> out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                             m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + count));
        m_pos += count;
        return out;
    }

    // Valid only after a byte has been read, since it steps back without a check.
    void unread() { --m_pos; }

  private:
    ByteView m_bytes;
    std::size_t m_pos = 0;
    int m_trackNumber;
};

// Deltas are unsigned, so the ticks of the events built here never go back. A body that runs out
// right after a complete event is accepted even without an end of track event.
MidiTrack readTrack(ByteView body, int trackNumber)
{
    TrackReader in(body, trackNumber);
    MidiTrack track;
    std::int64_t tick = 0;
    // The channel status that later events may leave out; -1 when there is none to reuse.
    int running = -1;
    while (!in.atEnd()) {
        tick += in.vlq();
        MidiEvent event;
        event.tick = tick;
        const std::uint8_t first = in.byte();
        if (first == 0xFF) {
            event.status = 0xFF;
            event.metaType = in.byte();
            event.data = in.take(in.vlq());
            // Meta and system-exclusive events cancel running status, so a data byte straight
            // after one is an error and not a continuation of the earlier channel message.
            running = -1;
            track.events.push_back(std::move(event));
            if (track.events.back().metaType == 0x2F)
                break; // whatever follows the end of track is not part of it
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            event.status = first;
            event.data = in.take(in.vlq());
            running = -1;
            track.events.push_back(std::move(event));
            continue;
        }
        // F0, F7 and FF were handled above, so this refuses the other system statuses, which have
        // no place in a file.
        if (first >= 0xF1)
            fail(kNotStandardMidiText);
        if (first & 0x80) {
            running = first;
        }
        else {
            if (running < 0)
                fail(kMidiRunningStatusText);
            // The byte was already the first operand. After 90 3C 64, the bytes 00 3E 64 are a
            // delta of 0 and a second note-on: 3E is put back and read again below as its key.
            in.unread();
        }
        event.status = running;
        const int kind = running & 0xF0;
        // Program change and channel pressure have one operand; the other channel messages have
        // two.
        const int operands = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        for (int i = 0; i < operands; ++i)
            event.data.push_back(in.byte());
        track.events.push_back(std::move(event));
    }
    return track;
}

void appendVlq(ByteVector& out, std::uint64_t value)
{
    // Ten groups of seven bits are enough for any 64-bit value.
    std::array<std::uint8_t, 10> groups{};
    int n = 0;
    // The body runs at least once, so zero still gives one byte. Groups are collected low first
    // and written in reverse: 200 gives 48 then 01, written as 81 48.
    do {
        groups[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(groups[static_cast<std::size_t>(i)] | (i > 0 ? 0x80 : 0)));
}

void appendLow8(ByteVector& out, const std::vector<int>& values)
{
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
}

// Rank at equal ticks. Only the status counts, so a note-on with velocity 0 ranks with the
// note-ons.
int sortClass(const MidiEvent& e)
{
    const int kind = e.status & 0xF0;
    if (e.status < 0xF0 && kind == 0x80)
        return 1;
    if (e.status < 0xF0 && kind == 0x90)
        return 2;
    return 0;
}

bool sortsBefore(const MidiEvent& a, const MidiEvent& b)
{
    if (a.tick != b.tick)
        return a.tick < b.tick;
    // Note-offs go before note-ons so that a key ending and starting again at one tick is released
    // first; the other way round, the release would cut the new note.
    return sortClass(a) < sortClass(b);
}

bool isChannelMessage(const MidiEvent& e, int kind)
{
    return e.status < 0xF0 && (e.status & 0xF0) == kind;
}
bool isController(const MidiEvent& e, int controller)
{
    return isChannelMessage(e, 0xB0) && e.data.size() >= 2 && e.data[0] == controller;
}

} // namespace

// Unlike stableSortEvents, this does not move note-offs ahead of note-ons.
void MidiTrack::sortStable()
{
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
}

std::vector<MidiEvent> stableSortEvents(std::vector<MidiEvent> events)
{
    std::stable_sort(events.begin(), events.end(), sortsBefore);
    return events;
}

std::vector<const MidiEvent*> stableSortedEvents(const MidiFile& file)
{
    // Pointers into the file's own vectors: adding or removing events in a track can leave them
    // dangling.
    std::vector<const MidiEvent*> events;
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& e : track.events)
            events.push_back(&e);
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent* a, const MidiEvent* b) { return sortsBefore(*a, *b); });
    return events;
}

std::optional<SoundAddress> MidiSoundSelection::address() const
{
    if (msb && lsb && program)
        return SoundAddress{*msb, *lsb, *program};
    return std::nullopt;
}

// The three parts are searched for independently, so they may come from different channels or
// tracks. Once a part is found, later values do not replace it.
MidiSoundSelection firstSoundSelection(const MidiFile& file)
{
    MidiSoundSelection found;
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& event : track.events) {
            const int kind = event.status & 0xF0;
            if (kind == 0xB0 && event.data.size() >= 2) {
                if (event.data[0] == 0 && !found.msb)
                    found.msb = event.data[1];
                else if (event.data[0] == 32 && !found.lsb)
                    found.lsb = event.data[1];
            }
            else if (kind == 0xC0 && !event.data.empty() && !found.program) {
                found.program = event.data[0];
            }
        }
    return found;
}

MidiFile readMidiFile(std::span<const std::uint8_t> bytes)
{
    // 14 bytes are the 8 of a chunk's head and the 6 header bytes read below.
    if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd"))
        fail(kNotStandardMidiText);
    const std::uint32_t headerLength = be32(bytes.data() + 4);
    // A header longer than 6 is accepted and its extra bytes skipped. The upper limit also keeps
    // the first chunk position within the file.
    if (headerLength < 6 || headerLength > bytes.size() - 8)
        fail(kNotStandardMidiText);
    MidiFile file;
    file.format = be16(bytes.data() + 8);
    const int trackCount = be16(bytes.data() + 10);
    const int division = be16(bytes.data() + 12);
    // The top bit marks a division in SMPTE frames instead of ticks per quarter note.
    if (division & 0x8000)
        fail(kMidiSmpteText);
    if (file.format > 2 || division == 0)
        fail(kNotStandardMidiText);
    file.division = division;

    std::size_t pos = 8 + std::size_t{headerLength};
    // Only track chunks count towards the total, and bytes after the last expected track are not
    // looked at. `pos` stays at or below the file size, so the subtractions here cannot wrap.
    while (static_cast<int>(file.tracks.size()) < trackCount) {
        const int number = static_cast<int>(file.tracks.size()) + 1;
        if (bytes.size() - pos < 8)
            failInTrack(kMidiTrackMissingText, number);
        const std::uint32_t length = be32(bytes.data() + pos + 4);
        const bool isTrack = std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4), "MTrk");
        pos += 8;
        if (length > bytes.size() - pos) {
            if (isTrack)
                failInTrack(kMidiTrackCutText, number);
            failInTrack(kMidiTrackMissingText, number);
        }
        if (isTrack)
            file.tracks.push_back(readTrack(bytes.subspan(pos, length), number));
        pos += length; // chunks of other kinds are skipped, as the file format asks
    }
    return file;
}

ByteVector writeMidiFile(const MidiFile& file)
{
    ByteVector out;
    putText(out, "MThd");
    putBe(out, 6, 4);
    putBe(out, static_cast<std::uint16_t>(file.format), 2);
    putBe(out, static_cast<std::uint16_t>(file.tracks.size()), 2);
    putBe(out, static_cast<std::uint16_t>(file.division), 2);
    for (const MidiTrack& track : file.tracks) {
        // The body is built apart because its length has to be written before it.
        ByteVector body;
        // Starting at 0 means a negative first tick is refused as well.
        std::int64_t previous = 0;
        bool ended = false;
        for (const MidiEvent& e : track.events) {
            if (e.tick < previous)
                throw std::logic_error("MIDI events out of order");
            appendVlq(body, static_cast<std::uint64_t>(e.tick - previous));
            previous = e.tick;
            const auto status = static_cast<std::uint8_t>(e.status);
            body.push_back(status);
            if (status == 0xFF) {
                body.push_back(static_cast<std::uint8_t>(e.metaType));
                appendVlq(body, e.data.size());
                ended = ended || static_cast<std::uint8_t>(e.metaType) == 0x2F;
            }
            else if (status == 0xF0 || status == 0xF7) {
                // A system-exclusive message carries its length; without it no reader could find the next event.
                appendVlq(body, e.data.size());
            }
            appendLow8(body, e.data);
        }
        // The added end of track has a delta of 0, so it falls on the tick of the last event.
        if (!ended)
            body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        putText(out, "MTrk");
        putBe(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::set<SoundAddress> MidiFile::soundAddresses() const
{
    std::set<SoundAddress> out;
    for (const MidiTrack& track : tracks) {
        // Bank values start at 0 in each track and are kept per channel, so a program change with
        // no bank select before it counts as bank 0, 0.
        std::array<int, 16> msb{};
        std::array<int, 16> lsb{};
        for (const MidiEvent& e : track.events) {
            const int channel = e.status & 0x0F;
            if (isController(e, 0))
                msb[channel] = e.data[1] & 0x7F;
            else if (isController(e, 32))
                lsb[channel] = e.data[1] & 0x7F;
            else if (isChannelMessage(e, 0xC0) && !e.data.empty())
                out.insert({msb[channel], lsb[channel], e.data[0] & 0x7F});
        }
    }
    return out;
}

MidiFile remapMidiSoundSelects(const MidiFile& file, const std::map<SoundAddress, SoundAddress>& map)
{
    MidiFile out = file;
    for (MidiTrack& track : out.tracks) {
        std::array<int, 16> msb{};
        std::array<int, 16> lsb{};
        // The events that set the current bank values; null until the track has one for that
        // channel. The pointers stay valid because this loop changes events in place and never
        // adds or removes any.
        std::array<MidiEvent*, 16> msbEvent{};
        std::array<MidiEvent*, 16> lsbEvent{};
        // Values as read, so that a rewritten bank select does not change what a later program change selected.
        for (std::size_t i = 0; i < track.events.size(); ++i) {
            MidiEvent& e = track.events[i];
            const int channel = e.status & 0x0F;
            if (isController(e, 0)) {
                msb[channel] = e.data[1] & 0x7F;
                msbEvent[channel] = &e;
            }
            else if (isController(e, 32)) {
                lsb[channel] = e.data[1] & 0x7F;
                lsbEvent[channel] = &e;
            }
            else if (isChannelMessage(e, 0xC0) && !e.data.empty()) {
                // With a map from 0, 0, 5 to 1, 2, 9, the selection CC0 = 0, CC32 = 0, program 5
                // becomes CC0 = 1, CC32 = 2, program 9. Selections the map does not name are left
                // alone.
                const auto found = map.find({msb[channel], lsb[channel], e.data[0] & 0x7F});
                if (found == map.end())
                    continue;
                e.data[0] = found->second.program;
                if (msbEvent[channel])
                    msbEvent[channel]->data[1] = found->second.msb;
                if (lsbEvent[channel])
                    lsbEvent[channel]->data[1] = found->second.lsb;
            }
        }
    }
    return out;
}

RepeatedNotes repeatNotePattern(const std::vector<std::int64_t>& sliceStarts, std::int64_t frameCount,
                                std::int64_t unit, std::int64_t total)
{
    RepeatedNotes result;
    // Set before the checks, so unusable input gives an empty pattern of the requested length.
    result.length = total;
    if (unit <= 0 || frameCount <= 0 || total <= 0 || sliceStarts.empty())
        return result;
    const auto count = static_cast<std::int64_t>(sliceStarts.size());
    int base = 1;
    // The highest start key that leaves room for a key per slice below 128: 16 slices start at 49,
    // while 80 would reach 129 from there and start at 25.
    for (int candidate : {49, 25, 1}) {
        if (candidate + count <= 128) {
            base = candidate;
            break;
        }
    }
    // Frame positions scaled to ticks, halves rounded up (all values are positive).
    const auto toTick = [&](std::int64_t frame) {
        // Floating point, because the product of two 64-bit counts could overflow. Frame 1 of 2 in
        // a unit of 3 ticks is 1.5, and (6 + 2) / 4 gives 2.
        const auto scaled = static_cast<long double>(frame) * static_cast<long double>(unit);
        return static_cast<std::int64_t>((2 * scaled + frameCount) / (2.0L * frameCount));
    };
    std::vector<SliceNote> loop;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t end = i + 1 < count ? sliceStarts[static_cast<std::size_t>(i + 1)] : frameCount;
        const std::int64_t start = toTick(sliceStarts[static_cast<std::size_t>(i)]);
        const std::int64_t endTick = toTick(end);
        // Both ends are scaled from frames, so a slice ends on the very tick where the next
        // begins. One that rounds to no length is dropped, but its key stays unused and the later
        // slices keep theirs.
        if (start >= endTick)
            continue;
        loop.push_back({start, endTick - start, static_cast<int>(base + i), 100, 64});
    }
    for (std::int64_t offset = 0; offset < total; offset += unit) {
        for (const SliceNote& note : loop) {
            const std::int64_t start = offset + note.start;
            if (start >= total)
                continue;
            SliceNote placed = note;
            placed.start = start;
            // `start` is below `total` here, so the upper bound is at least 1, as clamp requires.
            placed.length = std::clamp<std::int64_t>(note.length, 1, total - start);
            result.notes.push_back(placed);
        }
    }
    return result;
}

} // namespace brovane::formats
