// Whole styles as Standard MIDI Files whose markers name the elements and chord variations ("v1cv1", "br", ...):
// written from Pa4X and Pa5X styles, and read into Pa5X styles (a Pa4X style reads them through the style
// operations). One track, 384 ticks per quarter note; the style tracks play on channels 9 to 16.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/midi_file.h"
#include "app/formats/style_events.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::style_editor {

// The pattern's channel events (not its meta events) from `start`, repeated every pattern length while the pass
// starts before `length`: a note-off up to and at `length`, anything else before it. Nothing for an empty pattern.
void appendPatternEvents(std::vector<formats::MidiEvent>& events, const formats::PatternData& pattern, int channel,
                         std::int64_t start, std::int64_t length);

// The marker of a Pa5X element: "Var1" "v1cv1", "Ending2" and "End2" "e2cv1", "Break" "br"; none for any other.
std::optional<std::string> kstElementMarker(std::string_view elementName);

// Every chord variation of every element, in element order, under its marker and time signature.
formats::MidiFile markedMidiFromSetStyle(const formats::KorfItem& style);
// Every element that has a marker, its clips' notes only, each element as long as its longest clip.
formats::MidiFile markedMidiFromKstStyle(const formats::SharedBytes& style);

// Each section whose marker names an element of the style becomes that element's notes, in whole bars of its meter
// (1 to 32); its tracks keep their sound. Returns the bytes and the names of the elements written, once per
// section. The bytes come back as they were when no marker names an element.
std::pair<formats::SharedBytes, std::vector<std::string>> importMarkedMidiIntoKst(const formats::SharedBytes& style,
                                                                                  const formats::MidiFile& file);

// The name with the characters a file name cannot hold replaced by "_", and ".mid".
std::string smfFileName(const std::string& styleName);

} // namespace brovane::style_editor
