/*
 * Turns stem transcriptions into MIDI files, from note times in seconds to bytes on disk.
 * buildStemsMidiFile settles the tempo, writes a conductor track and gives each transcription a
 * channel; stemTrack then collects that stem's events and sorts them by tick and priority. The
 * same checked tempo goes to the tempo event, the chord markers and the notes, so they stay
 * aligned. saveStemsMidi builds either one file for the whole list or one file per transcription.
 */
#include "app/stems/stems_midi.h"

#include "app/shell/safe_write.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brovane::stems {

namespace {

using formats::MidiEvent;

constexpr int ticksPerQuarter = 480;

double fileTempo(double tempo)
{
    // Both limits are excluded, and a NaN fails the comparisons and becomes 120 as well. Above 20
    // BPM a quarter note stays under 3,000,000 microseconds, which fits the three bytes of the
    // tempo event.
    return tempo > 20.0 && tempo < 300.0 ? tempo : 120.0;
}

std::int64_t tickOf(double seconds, double tempo)
{
    // At 120 BPM, 0.5 seconds is one quarter note: 0.5 * 120 / 60 * 480 = 480 ticks.
    return static_cast<std::int64_t>(std::round(seconds * tempo / 60.0 * ticksPerQuarter));
}

// Each UTF-16 code unit of the text as one byte, its low 8 bits: Latin-1 names keep their bytes.
std::vector<int> metaText(const std::string& text)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length of the UTF-8 sequence; a byte that is no valid
        // lead counts as a character of its own. "é" is C3 A9: 3 shifted left by 6, joined with
        // 0x29, gives 0xE9.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 1;
        std::uint32_t code = length == 1   ? lead
                             : length == 2 ? lead & 0x1Fu
                             : length == 3 ? lead & 0x0Fu
                                           : lead & 0x07u;
        int taken = 1;
        for (; taken < length && i + static_cast<std::size_t>(taken) < text.size(); ++taken)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(taken)]) & 0x3Fu);
        // Moves on by the bytes really read, at least one, so a sequence cut off by the end of the
        // text neither reads past it nor stalls the loop.
        i += static_cast<std::size_t>(taken);
        // Beyond 0xFFFF a character is two UTF-16 units and so gives two bytes: U+1F600 is D83D
        // DE00 and leaves 3D and 00.
        if (code >= 0x10000) {
            const std::uint32_t v = code - 0x10000;
            out.push_back(static_cast<int>((0xD800u + (v >> 10)) & 0xFFu));
            out.push_back(static_cast<int>((0xDC00u + (v & 0x3FFu)) & 0xFFu));
        }
        else {
            out.push_back(static_cast<int>(code & 0xFFu));
        }
    }
    return out;
}

MidiEvent meta(std::int64_t tick, int type, std::vector<int> data)
{
    return {tick, 0xFF, std::move(data), type};
}

// An event with its rank among events on the same tick; the lower priority is written first.
struct Ordered {
    int priority;
    MidiEvent event;
};

formats::MidiTrack stemTrack(const StemTranscription& transcription, int channel, double tempo)
{
    std::vector<Ordered> events;
    events.push_back({0, meta(0, 0x03, metaText(transcription.label))});
    // Channel 9, counted from 0, is General MIDI's percussion channel, so it gets no program and
    // no bend range.
    if (channel != 9) {
        events.push_back({1, {0, 0xC0 | channel, {stemMidiProgram(transcription.stem)}, -1}});
        // Controllers 101 and 100 at zero select the pitch bend range, and controller 6 then sets
        // it to 2 semitones. The rising priorities keep the selection ahead of the value.
        events.push_back({2, {0, 0xB0 | channel, {101, 0}, -1}});
        events.push_back({3, {0, 0xB0 | channel, {100, 0}, -1}});
        events.push_back({4, {0, 0xB0 | channel, {6, 2}, -1}});
    }
    for (const TranscribedNote& note : transcription.notes) {
        const std::int64_t s = tickOf(note.start, tempo);
        // A note lasts at least one tick. With start and end on the same tick, its note-off
        // (priority 1) would be sorted before its note-on (priority 6) and the note would hang.
        const std::int64_t e = std::max(tickOf(note.end, tempo), s + 1);
        const int key = std::clamp(note.pitch, 0, 127);
        bool bent = false;
        for (const auto& [time, semitones] : note.bends) {
            const std::int64_t at = tickOf(time, tempo);
            // A bend at or after the note's end would sound after the reset, on the channel's next notes.
            if (at >= e)
                continue;
            // Scales the 2-semitone range set above to 14 bits around the centre 8192: +1 semitone
            // gives 12287.5, rounded to 12288 and sent as 0 and 96. Wider bends are cut to the
            // range.
            const int value = std::clamp(static_cast<int>(std::round(semitones / 2.0 * 8191.0 + 8192.0)), 0, 16383);
            events.push_back({5, {at, 0xE0 | channel, {value & 0x7F, value >> 7}, -1}});
            bent = true;
        }
        // 0x00, 0x40 is the centre, 8192. Priority 0 puts the reset before a following note's own
        // bends and note-on at the same tick, so that note starts in tune.
        if (bent)
            events.push_back({0, {e, 0xE0 | channel, {0x00, 0x40}, -1}});
        // Velocity stays at 1 or more, because a note-on with velocity 0 means note-off.
        events.push_back({6, {s, 0x90 | channel, {key, std::clamp(note.velocity, 1, 127)}, -1}});
        events.push_back({1, {e, 0x80 | channel, {key, 0}, -1}});
    }
    // The sort is stable, so bends that round to the same tick keep their order and the last one
    // stays in force.
    std::stable_sort(events.begin(), events.end(), [](const Ordered& a, const Ordered& b) {
        return a.event.tick != b.event.tick ? a.event.tick < b.event.tick : a.priority < b.priority;
    });
    formats::MidiTrack track;
    for (Ordered& ordered : events)
        track.events.push_back(std::move(ordered.event));
    return track;
}

} // namespace

int stemMidiProgram(StemKind kind)
{
    switch (kind) {
    case StemKind::vocals:
        return 53;
    case StemKind::bass:
        return 33;
    case StemKind::guitar:
        return 25;
    case StemKind::other:
        return 48;
    case StemKind::drums:
    case StemKind::piano:
        return 0;
    }
    return 0;
}

std::vector<int> keySignatureData(int tonic, bool minor)
{
    static constexpr std::array<int, 12> accidentals = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    // A minor key takes the signature of the major key 3 semitones up: E minor is 4 + 3 = 7, G
    // major, one sharp. The second modulo brings a negative tonic into 0 to 11. F major's -1 is
    // returned as 255.
    const int major = ((minor ? tonic + 3 : tonic) % 12 + 12) % 12;
    return {accidentals[static_cast<std::size_t>(major)] & 0xFF, minor ? 1 : 0};
}

std::vector<MidiEvent> chordMarkerEvents(const std::vector<ChordSegment>& chords, double tempo, double from, double to)
{
    std::vector<MidiEvent> out;
    std::string last;
    for (const ChordSegment& segment : chords) {
        // A passed-over segment leaves the last name as it was, so the same chord before and after
        // a pause gets one marker.
        if (segment.root < 0 || segment.end <= from || segment.start >= to)
            continue;
        const double position = std::max(0.0, segment.start - from);
        // Counts eighth notes and multiplies by 240 ticks: 1.1 seconds at 120 BPM is 4.4 eighths,
        // rounded to 4, tick 960. A chord already sounding at "from" is placed at 0.
        const auto tick = 240 * static_cast<std::int64_t>(std::round(position * tempo / 30.0));
        std::string name = segment.label();
        if (name == last)
            continue;
        out.push_back(meta(tick, 0x06, metaText(name)));
        last = std::move(name);
    }
    return out;
}

formats::MidiFile buildStemsMidiFile(const std::vector<StemTranscription>& transcriptions, double tempo,
                                     const StemsMidiOptions& options)
{
    const double t = fileTempo(tempo);
    formats::MidiFile file;
    file.format = 1;
    file.division = ticksPerQuarter;
    formats::MidiTrack conductor;
    conductor.events.push_back(meta(0, 0x03, metaText("Brovane Stems")));
    // Microseconds per quarter note, high byte first: 120 BPM gives 500000, written 07 A1 20.
    const auto micros = static_cast<int>(std::round(60000000.0 / t));
    conductor.events.push_back(meta(0, 0x51, {(micros >> 16) & 0xFF, (micros >> 8) & 0xFF, micros & 0xFF}));
    // The second number is the denominator as a power of two, so 3 means eighths. The third is
    // MIDI clocks per click: 36 for a dotted quarter, 24 for a quarter.
    conductor.events.push_back(
        meta(0, 0x58, options.gridDivision == 12 ? std::vector<int>{12, 3, 36, 8} : std::vector<int>{4, 2, 24, 8}));
    if (options.scan != nullptr) {
        if (options.scan->key >= 0)
            conductor.events.push_back(meta(0, 0x59, keySignatureData(options.scan->key, options.scan->minor)));
        for (MidiEvent& marker : chordMarkerEvents(options.scan->chords, t, options.from, options.to))
            conductor.events.push_back(std::move(marker));
    }
    file.tracks.push_back(std::move(conductor));
    int next = 0;
    for (const StemTranscription& transcription : transcriptions) {
        int channel = 9;
        if (transcription.mode != TranscribeMode::drums) {
            channel = next;
            // Goes through 0 to 8 and 10 to 15, stepping over the drum channel, then starts again;
            // the sixteenth pitched stem shares channel 0 with the first.
            next = next == 8 ? 10 : next == 15 ? 0 : next + 1;
        }
        file.tracks.push_back(stemTrack(transcription, channel, t));
    }
    return file;
}

std::vector<std::filesystem::path> saveStemsMidi(const std::vector<StemTranscription>& transcriptions,
                                                 const std::filesystem::path& folder, const std::string& baseName,
                                                 const ChordScan* scan, int gridDivision, double tempo, double from,
                                                 double to, bool filePerStem)
{
    std::filesystem::create_directories(folder);
    const auto write = [](const std::filesystem::path& path, const formats::MidiFile& file) {
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
        shell::writeFileSafely(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    std::vector<std::filesystem::path> written;
    if (!filePerStem) {
        const auto path = folder / (baseName + " - Stems.mid");
        write(path, buildStemsMidiFile(transcriptions, tempo, {gridDivision, from, to, scan}));
        written.push_back(path);
        return written;
    }
    for (const StemTranscription& transcription : transcriptions) {
        const auto path = folder / (baseName + " - " + transcription.label + ".mid");
        // Default options carry no scan, so these files hold neither key nor chord markers.
        write(path, buildStemsMidiFile({transcription}, tempo));
        written.push_back(path);
    }
    return written;
}

} // namespace brovane::stems
