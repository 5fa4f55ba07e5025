// A Standard MIDI File whose Marker events name elements and chord variations ("v1cv1", "i1cv2", "br" ...), each
// style track playing on its own channel, written into a style as the music of those chord variations.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/midi_file.h"
#include "app/formats/style_events.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_ops {

// Element index → the marker name that starts it (and names what was imported).
const std::array<std::string_view, 15>& elementMarkerNames();

struct ElementMarker {
    int element = 0;
    int chordVariation = 0; // 0-based
    friend bool operator==(const ElementMarker&, const ElementMarker&) = default;
};

// The element and chord variation a marker text names: a whole, case-sensitive match of an element name with "cv"
// and a number 1..6 after it (left out only for "br", meaning cv1), the number within the element's chord
// variations; none for anything else.
std::optional<ElementMarker> parseElementMarker(std::string_view text);

// The channel message as a style event at `tick` (operands masked to 7 bits, the last one marked; a note-on of
// velocity 0 as a note-off of release 64); none for the kinds a style track does not keep (poly pressure, program
// change), system messages, or a message short of its data.
std::optional<formats::PatternEvent> styleEventOfChannelMessage(const formats::MidiEvent& e, std::int64_t tick);

// The style track that plays on a MIDI channel (0-based) as formats::styleTrackChannel gives them; none for
// channels 0..7.
std::optional<int> trackOfChannel(int channel);

struct MarkedMidiImportReport {
    std::vector<std::string> imported; // "v1cv1", "br", ... in marker order
    std::vector<std::string> messages;
    int skippedEvents = 0; // channel messages in an imported stretch on a channel of no track
};

struct MarkedMidiImport {
    formats::KorfItem style;
    MarkedMidiImportReport report;
};

// Each recognised marker's stretch (up to the next marker at a later tick, else the last event) becomes its chord
// variation, in whole bars of the element's meter (1 to 32), each track playing in it getting a new pattern; the
// other tracks keep theirs. One verified edit; the same style when no marker is recognised. Unknown markers are
// reported. The errors of the chord-variation structure ("Ky stil s'ka asnjë Chord Variation për model.", ...)
// reach the caller, as does MidiFormatException for a file of no time division.
MarkedMidiImport styleFromMarkedMidi(const formats::KorfItem& style, const formats::MidiFile& file);

} // namespace brovane::style_ops
