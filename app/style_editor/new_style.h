// What a new Pa5X style file is called and holds, and the name a song gives the style made from it.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_document.h"
#include "app/formats/midi_file.h"

#include <string>
#include <utility>

namespace brovane::style_editor {

// The folder of the template's file and the lowest number from 0 that no style file of that folder begins with.
std::pair<std::string, int> nextKstStyleNumber(const formats::KstDocument& document,
                                               const formats::KstStyle& templateStyle);
// "<folder>/<nnn> <name>.stg".
std::string kstStyleFileName(const std::string& folder, int number, const std::string& name);

// The template archive with every note of every clip of every element taken out, renamed.
formats::ByteVector emptyKstStyleBytes(const formats::SharedBytes& templateBytes, const std::string& name);

// The Standard MIDI File at the path; the reading and parsing errors reach the caller.
formats::MidiFile readMidiFileAt(const std::string& path);

// The song file's stem as a style name: characters outside printable ASCII (and, for a Pa5X file, those a file name
// cannot hold) become "_", trimmed, at most 16 characters; "MIDI STYLE" when nothing is left.
std::string songStyleName(const std::string& fileStem, bool forFile);

} // namespace brovane::style_editor
