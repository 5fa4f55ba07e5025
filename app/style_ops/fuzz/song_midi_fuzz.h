// The fuzz case of outside MIDI bytes made into styles: read as a song and as a marked file poured into a small
// style. Shared by the libFuzzer entry and the replay test that every build runs.
#pragma once

#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/style_ops/marked_midi.h"
#include "app/style_ops/song_style.h"

#include "testing/style_fixtures.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace brovane::style_ops {

// A style with one chord variation of Drum and Bass to model on.
inline const formats::KorfItem& songFuzzStyle()
{
    static const formats::KorfItem style = [] {
        testing::StyleFixture f;
        f.patterns = {{0x0200, 1536, {testing::styleNoteOn(0, 36, 90), testing::styleNoteOff(96, 36)}, {}},
                      {0x0300, 1536, {}, {0, 0}}};
        testing::FixtureElement var1;
        var1.chordVariations = {{1536, {{0, 0, 1}, {1, 2, 2}}}};
        f.elements[0] = var1;
        return f.item();
    }();
    return style;
}

// True when the bytes were handled: refused with the MIDI format error, or made into styles that read back.
inline bool songMidiFuzzCase(const std::uint8_t* data, std::size_t size)
{
    formats::MidiFile file;
    try {
        file = formats::readMidiFile({data, size});
    }
    catch (const formats::MidiFormatException&) {
        return true;
    }
    const MarkedMidiImport direct = styleFromMarkedMidi(songFuzzStyle(), file);
    formats::decodeSetStyle(direct.style);
    try {
        const SongStyleResult song = styleFromSong(file);
        if (song.takes.size() != 14 || song.tempo < 30 || song.tempo > 250)
            return false;
        formats::decodeSetStyle(styleFromMarkedMidi(songFuzzStyle(), song.midiFile).style);
    }
    catch (const formats::MidiFormatException& e) {
        return std::string_view(e.what()) == "Kënga s'ka nota.";
    }
    return true;
}

} // namespace brovane::style_ops
