// A Pa5X pad (a ".pdc" archive) poured into a Pa4X template pad: the template keeps its structure and every byte not
// named here, and takes the Pa5X pad's length, the notes of its busiest track and its Sound. Also the rule by which
// the program reads the Sound a Pa5X MIDI clip selects.
//
// A Pa4X pad payload is one chunk tree under a 0x0105 root: its pattern section 0x0200 (a 0x0100 head, then the pool
// pattern whose first child is the event chunk: attribute bytes = length, body = event stream), and element chunks
// 0x0300 holding a track settings chunk 0x0200 (body: expression, MSB, LSB, program) and chord-variation chunks
// 0x0300 (a meta track chunk, then R = the number of track references and further bytes).
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/kst_document.h"
#include "app/formats/midi_file.h"
#include "app/formats/sound_address.h"
#include "app/formats/style_events.h"
#include "app/formats/style_layout.h"

#include <optional>
#include <vector>

namespace brovane::convert {

// The old chunk's id and attribute bytes, the blocks' total length (BE u32), the blocks.
formats::ByteVector assembleChunk(const formats::ChunkRef& old, const std::vector<formats::ByteView>& blocks);

// The first Bank Select MSB, the first LSB and the first program change over every track, channels not looked at;
// none unless all three are there. The first of each wins even when a later event selects another Sound.
std::optional<formats::SoundAddress> midiSoundAddress(const formats::MidiFile& file);

// The Sound a Pa5X pad plays: midiSoundAddress of its "Main.mid", the pad read as readKstFileRefBytes reads it (a
// style's pad in the writer's work folder too). Never fails: none for a pad that cannot be read, parsed or holds no
// such MIDI (it then needs no Sound).
std::optional<formats::SoundAddress> kstPadSound(const formats::KstDocument& kst, const formats::KstFileRef& pad);

// The template with its pool pattern's events replaced by the pattern, every chord variation that has track
// references re-timed to the pattern's length, and, when a Sound is given, each element's track settings calling
// it. Read back: the result's first track must have the pattern's length. KorgFormatException "Pad-i s'ka rrënjën
// 0105" for another root, "Pad-i nuk rilexohet njësoj" when the read-back differs; the chunk and event readers'
// errors pass through. Re-timing moves every meta event at or after the smaller of the old and the new length to
// the new length, in their order, so a variation may shrink as well as grow.
formats::ByteVector rebuildPa4xPad(formats::ByteView templatePayload, const formats::PatternData& pattern,
                                   const std::optional<formats::SoundAddress>& sound);

// The Pa5X pad archive poured into the template payload (OC31-decoded): length from the MIDI's last event at 384 ticks
// per quarter (1..65535; the template's first track length when the MIDI has no event), the notes of the track and
// channel with the most note-ons, the Sound by midiSoundAddress mapped through the address map. KorgFormatException
// "Pad-i Pa5X s'ka Main.mid", "Shablloni i Pad-it s'ka pattern", and those of rebuildPa4xPad; the archive and MIDI
// readers' errors pass through. Neither input is changed.
formats::ByteVector convertKstPadToPa4x(formats::ByteView archive, formats::ByteView templatePayload,
                                        const formats::SoundAddressMap& soundMap);

} // namespace brovane::convert
