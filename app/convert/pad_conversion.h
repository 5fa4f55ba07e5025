// Pa4X Pads made into Pa5X ".pdc" archives on a template, the templates a conversion finds next to its template set,
// and the pad names a Pa5X style's pad-set scene gives its four pads.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/midi_file.h"
#include "app/formats/style_events.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::convert {

// One track of a Pad's track chunk: KorgFormatException "Pattern pa evente" when its first sub-chunk is not 0x0000,
// and the event reader's errors when its stream does not end at the declared length.
formats::PatternData readPadPattern(const formats::ChunkRef& track);
// Every track pattern of a Pad payload, head left out. KorgFormatException "Pad-i s'ka rrënjën 0105" when the payload
// does not start with a Pad root chunk, "Pad-i s'ka pattern" without a track chunk.
std::vector<formats::PatternData> readPa4xPadTracks(formats::ByteView payload);

// The pattern's notes as note-ons and note-offs (release velocity 64) at the division, times rounded to the nearest
// tick, in tick order (notes at one tick keep their order); no end of track.
std::vector<formats::MidiEvent> padTrackNoteEvents(const formats::PatternData& pattern, int division);

// The template ".pdc" with its "Main.mid" rewritten: the template's first track ended at the Pad's length, calling
// the Pad's own Sound (pa4xPadSoundAddress; the template's call stays for a Pad without one), and the notes of the
// Pad's first track. KorgFormatException "Pad-i s'ka nota" for a Pad without tracks, "Shablloni .pdc
// s'ka Main.mid" for a template without one; the archive and MIDI readers' errors otherwise.
formats::ByteVector pa4xPadToPdc(formats::ByteView padPayload, formats::ByteView templatePdc);

// The first pad of a Pa5X style's pad-set scene as a ".pdc" of its own; none when the style has none. The archive
// reader's KorgFormatException when the style does not parse.
std::optional<formats::ByteVector> padTemplateFromStyle(formats::ByteView stg);

// The names of the style's four pads from its pad-set scene (tracks 17..20), none where a pad has none.
std::array<std::optional<std::string>, 4> scenePadNames(formats::ByteView stg);

// The bytes of the first file directly in the folder (sorted by name, links not followed) whose lower-cased name
// ends with the extension (".ksc"); none when there is none.
std::optional<formats::ByteVector> firstFileWithExtension(const std::filesystem::path& folder,
                                                          const std::string& lowerExtension);

struct KstPartTemplates {
    std::optional<formats::ByteVector> keyboardSet; // a ".ksc" from a "KEYBOARDSET" folder
    std::optional<formats::ByteVector> pad;         // a ".pdc" from a "PAD" folder
};
// Looks in the folder of the path (the path itself when it is a folder) and up to three folders above it for the
// "KEYBOARDSET" and "PAD" folders of a Pa5X set; the first level where either template is found gives both.
KstPartTemplates findKstPartTemplates(const std::filesystem::path& templatePath);

// The folder name a bank takes in the Pa5X set: "User 03" / "Favorite 12" for user and favorite banks, the cleaned
// name otherwise.
std::string bankDisplayName(const std::string& name);

} // namespace brovane::convert
