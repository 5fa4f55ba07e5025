// The per-track values a Pa5X style keeps itself, read and written in its archive: attributes of a track's
// ClipDescription.xml, the track mode and portamento controllers of its Main.mid, and the quarter-tone scale of the
// element's SceneDescription.xml. Descriptions are searched as text (first match, bounded work) and every byte
// outside the value written stays as it was. Writers take a whole style archive and give new bytes; refusals are
// shell::UserError with the user's text.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::style_editor {

inline constexpr const char* kMissingParameterText = "Ky parametër s'ekziston te ky track.";

// The quoted value of the first `attribute` of the first `tag` (a tag whose name goes on, CV10 for CV1, does not
// count); none without a match, also when the search gives up on a text built to make it explode.
std::optional<std::string> readXmlAttribute(std::string_view text, std::string_view tag, std::string_view attribute);
// A whole decimal number and nothing else; none otherwise.
std::optional<int> parseWholeNumber(const std::optional<std::string>& text);
// The track's ClipDescription.xml in the element; none when the element, the track or the description is missing.
std::optional<std::string> readKstClipDescription(const formats::SharedBytes& bytes, std::string_view elementName,
                                                  std::string_view trackName);
// (chord name, cv) of each entry of the first CHORD_TABLE, in the file's order.
std::vector<std::pair<std::string, int>> parseKstChordTable(std::string_view text);

// The quoted value replaced, XML-escaped; "Ky track s'ka clip te ky element." without the description and
// kMissingParameterText without the attribute.
formats::ByteVector setKstClipAttribute(const formats::SharedBytes& bytes, std::string_view elementName,
                                        std::string_view trackName, std::string_view tag, std::string_view attribute,
                                        std::string_view value);
// Every control change of the controller at tick 0 or before the first sounding note takes the value; without one a
// new one leads the first track. "Vlera duhet të jetë 0–127", "Ky clip s'ka track MIDI.".
formats::ByteVector setKstClipController(const formats::SharedBytes& bytes, std::string_view elementName,
                                         std::string_view trackName, int controller, int value);
// Every track mode message takes the mode (0 Drum, 1 Poly, 2 Mono). "Mode duhet të jetë Drum, Poly ose Mono.",
// "Ky track s'e ka këtë parametër." without one.
formats::ByteVector setKstClipMode(const formats::SharedBytes& bytes, std::string_view elementName,
                                   std::string_view trackName, int mode);
// The mode of the first track mode message holding 0..2; none without MIDI or without one.
std::optional<int> readKstClipMode(const formats::KstClip& clip);
bool isKorgTrackModeSysEx(const formats::MidiEvent& event);

// The scale attributes of one element, written as C, Cs, D, ... and shown as C, C#, D, ...
inline constexpr std::array<std::string_view, 12> kScaleNoteDisplayNames = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                                            "F#", "G",  "Ab", "A",  "Bb", "B"};
struct KstOctaveTuning {
    std::array<int, 12> cents{};
    int keys = 4095;
    int root = 0;
    int tracks = 0; // bit 0 Bass, Drum, Perc, Acc1 .. Acc5
};
KstOctaveTuning readKstOctaveTuning(const formats::SharedBytes& bytes, std::string_view elementName);
// The self-closing OctaveTuning tag rewritten with the given cents and track bits (those stored where none are
// given); root and keys as stored. "Scale duhet të jetë -99 deri 99", "Elementi s'u gjet te stili.", "Ky element
// s'e ka këtë parametër.".
formats::ByteVector writeKstOctaveTuning(const formats::SharedBytes& bytes, std::string_view elementName,
                                         std::optional<std::array<int, 12>> cents, std::optional<int> tracks);

// The chord table and original chord of the Pa5X Chord Table tab and the header's key and length.
// Entry `chord` of each track's CHORD_TABLE (only there: a same-named tag elsewhere stays) takes the cv; tracks
// without the entry are passed over, and with none changed the bytes come back as they were.
formats::ByteVector setKstChordVariation(const formats::SharedBytes& bytes, std::string_view elementName,
                                         const std::vector<std::string>& tracks, std::string_view chord, int cv);
// The track's ORIGINAL_CHORD rewritten with one CV line per chord variation of its table (at least one), each the
// root ("C", "Cs", ...) and chord type name. "Ky track s'ka clip te ky element.", "Ky track s'ka fushë për Original
// Key/Chord.".
formats::KstNode setKstOriginalChord(const formats::KstNode& scene, std::string_view trackName, int root, int chord);
// Every melodic track of every element takes the key; tracks that cannot hold it are passed over. "Tonalitet i
// panjohur." outside root 0..11 and chord type 0..23.
formats::ByteVector setKstStyleKey(const formats::SharedBytes& bytes, int root, int chord);
// Every clip with MIDI of the element cut to, or repeated up to, `bars` bars of its meter (setup bar counted).
// "CV Length duhet të jetë nga 1 deri në 32 masa.".
formats::ByteVector setKstElementCvLength(const formats::SharedBytes& bytes, std::string_view elementName, int bars);

} // namespace brovane::style_editor
