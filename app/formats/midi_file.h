// Standard MIDI Files: the in-memory model, reader and writer, and the helpers that work on sound selections.
#pragma once

#include "app/formats/sound_address.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brovane::formats {

// The format error of Standard MIDI Files (a file that is not one, or is damaged).
// The reader's failures, Albanian source texts; "{n}" is a track's number.
inline constexpr const char* kNotStandardMidiText = "Skedari nuk është skedar MIDI standard";
inline constexpr const char* kMidiTrackCutText = "Pista {n} e skedarit MIDI mbaron para kohe";
inline constexpr const char* kMidiNumberCutText = "Një numër i skedarit MIDI mbaron para kohe";
inline constexpr const char* kMidiSmpteText = "Skedarët MIDI me kohë SMPTE nuk lexohen";
inline constexpr const char* kMidiTrackMissingText = "Skedarit MIDI i mungon pista {n}";
inline constexpr const char* kMidiRunningStatusText = "Skedari MIDI ka të dhëna note pa status para tyre";

// what() is the source text with its parameters filled in; source() and params() are for the screens, which
// translate them.
class MidiFormatException : public std::runtime_error {
  public:
    using Params = std::vector<std::pair<std::string, std::string>>;
    explicit MidiFormatException(const std::string& message) : std::runtime_error(message), m_source(message) {}
    MidiFormatException(const std::string& source, Params params)
        : std::runtime_error(filled(source, params)), m_source(source), m_params(std::move(params))
    {
    }
    const std::string& source() const noexcept { return m_source; }
    const Params& params() const noexcept { return m_params; }

  private:
    static std::string filled(std::string text, const Params& params)
    {
        for (const auto& [name, value] : params) {
            const std::string mark = "{" + name + "}";
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
                text.replace(at, mark.size(), value);
            }
        }
        return text;
    }
    std::string m_source;
    Params m_params;
};

struct MidiEvent {
    std::int64_t tick = 0; // absolute, from the start of the song
    int status = 0;        // channel status (0x90 | channel ...), 0xF0 / 0xF7 system exclusive, 0xFF meta
    std::vector<int> data; // operand bytes, system-exclusive bytes after the status, or meta data
    int metaType = -1;     // meta type for status 0xFF, else -1

    bool isMeta() const { return status == 0xFF; }
    bool isEndOfTrack() const { return status == 0xFF && metaType == 0x2F; }
    friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};

struct MidiTrack {
    std::vector<MidiEvent> events; // in non-decreasing tick order

    // Sorts by tick in place; events of one tick keep their order.
    void sortStable();
    friend bool operator==(const MidiTrack&, const MidiTrack&) = default;
};

struct MidiFile {
    int format = 1;
    int division = 480; // ticks per quarter note
    std::vector<MidiTrack> tracks;

    // Every address the file selects: per channel, the last CC0 and CC32 values before each program change.
    std::set<SoundAddress> soundAddresses() const;
    friend bool operator==(const MidiFile&, const MidiFile&) = default;
};

// Parses a Standard MIDI File (formats 0, 1 and 2, running status, meta and system-exclusive events).
// MidiFormatException on anything that is not one or is damaged.
// The first Bank Select MSB (controller 0), LSB (controller 32) and program change over every track in order: how a
// clip, a Pad or a keyboard part of the Pa5X names its Sound.
struct MidiSoundSelection {
    std::optional<int> msb;
    std::optional<int> lsb;
    std::optional<int> program;
    // All three, else none.
    std::optional<SoundAddress> address() const;
};
MidiSoundSelection firstSoundSelection(const MidiFile& file);

MidiFile readMidiFile(std::span<const std::uint8_t> bytes);

// Writes full status bytes (no running status); an end of track is added to a track that has none.
// std::logic_error "MIDI events out of order" when a track's ticks go back.
std::vector<std::uint8_t> writeMidiFile(const MidiFile& file);

// Sorted by tick; at one tick meta and other events come first, then note-offs, then note-ons, each group in its
// original order.
std::vector<MidiEvent> stableSortEvents(std::vector<MidiEvent> events);
// The events of every track of the file, track after track, in stableSortEvents order; the file must outlive them.
std::vector<const MidiEvent*> stableSortedEvents(const MidiFile& file);

// The file with its bank selects (CC0, CC32) and program changes rewritten by the map, per channel: a selection is
// the CC0 / CC32 values in force when a program change comes; a selection found in the map gets the new values in
// the program change and in the bank selects that made it.
MidiFile remapMidiSoundSelects(const MidiFile& file, const std::map<SoundAddress, SoundAddress>& map);

// One slice of a loop placed in ticks.
struct SliceNote {
    std::int64_t start = 0;
    std::int64_t length = 0;
    int key = 0;
    int velocity = 100;
    int releaseVelocity = 64;
    friend bool operator==(const SliceNote&, const SliceNote&) = default;
};

struct RepeatedNotes {
    std::int64_t length = 0;
    std::vector<SliceNote> notes; // by start, slice order within one repetition
};

// The notes of a sliced loop (slice start frames, ascending, over frameCount frames) scaled to a loop of `unit`
// ticks and repeated every `unit` ticks while a note starts below `total`; each note ends by `total`.
RepeatedNotes repeatNotePattern(const std::vector<std::int64_t>& sliceStarts, std::int64_t frameCount,
                                std::int64_t unit, std::int64_t total);

} // namespace brovane::formats
