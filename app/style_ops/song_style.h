// A whole song (a Standard MIDI File) made into a style: its drums, bass and five busiest accompaniment channels,
// moved to C, cut into bars, and the bars chosen for the intros, variations, fills, break and endings written as a
// marked file that the marked-MIDI import then pours into a template style.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/midi_file.h"
#include "app/formats/sound_address.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_ops {

// One sounding note of the song, in ticks at 384 per quarter.
struct SongNote {
    int channel = 0;
    int key = 0;
    int velocity = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const SongNote&, const SongNote&) = default;
};

struct StyleElementTake {
    int element = 0;           // 0..14
    std::int64_t firstBar = 0; // 0-based bar of the song
    std::int64_t barCount = 0;
    // "Var1" ... "Fill4" as the element buttons read; "" outside 0..14.
    std::string_view name() const;
    friend bool operator==(const StyleElementTake&, const StyleElementTake&) = default;
};

struct SongStyleResult {
    formats::MidiFile midiFile; // format 0, 384 per quarter, one track, marked
    int tempo = 120;            // 30..250
    int numerator = 4;
    int denominator = 4;
    bool minor = false;
    std::array<std::optional<formats::SoundAddress>, 8> sounds; // one per style track
    std::vector<StyleElementTake> takes;                        // in the order written
    std::vector<std::string> messages;
};

// The keys of the drum channel that go to the Perc track; every other drum key goes to Drum.
const std::array<int, 24>& percussionKeys();

struct SongKey {
    int tonic = 0; // 0..11, 0 = C
    bool minor = false;
    friend bool operator==(const SongKey&, const SongKey&) = default;
};

// The key whose Krumhansl-Kessler profile correlates best with the pitch-class weights; ties go to the lower tonic
// and to major.
SongKey detectSongKey(const std::array<double, 12>& weights);

// MidiFormatException "Kënga s'ka nota." for a song without a sounding note.
SongStyleResult styleFromSong(const formats::MidiFile& song);

// The template emptied, renamed, given the song's meter, pattern types, music, Original Key/Chord (C, minor or
// major), chord tables, sounds and tempo. MidiFormatException with the import's messages when nothing of the marked
// file could be imported; the other edits' errors reach the caller. The template is never changed.
formats::KorfItem buildStyleFromSongTakes(const formats::KorfItem& templateStyle, const SongStyleResult& result,
                                          std::string_view name);

} // namespace brovane::style_ops
