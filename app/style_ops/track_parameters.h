// The per-track parameters a style keeps outside its per-element track tables: retrigger mode, Tension and Wrap
// Around in the header's parameter block (Wrap Around also after each tempo copy of the settings), the pattern type
// of each track's patterns, and the mixer values of the style-level track chunks; how a Pa5X clip carries them over;
// and two structural edits for styles rebuilt from other music. Each edit returns the same item when nothing
// changed, else a new one proven to read; refusals are shell::UserError with the text the user sees.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"
#include "app/formats/note_clip.h"
#include "app/formats/set_style.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::style_ops {

// "Track i panjohur" unless 0 <= track < 8.
void checkTrackIndex(int track);
// The set bits 0..7 of the element's chord-variation mask, ascending.
std::vector<int> chordVariationIndexes(const formats::StyleElement& element);

// Retrigger mode 0..2 ("Trigger duhet të jetë 0–2"), Tension on or off, Wrap Around degree 0..11 ("Wrap Around
// duhet të jetë 0–11"); the track is checked before the value. "Ky stil shumë i vjetër s'e ka këtë parametër." for
// a style without the parameter block.
formats::KorfItem setTrackTrigger(const formats::KorfItem& style, int track, int mode);
formats::KorfItem setTrackSettingValue(const formats::KorfItem& style, int track, bool on);
formats::KorfItem setTrackWrapAround(const formats::KorfItem& style, int track, int degree);

// Pattern type per track (0 Drum, 1 Bass, 2 Accompaniment, 3 Guitar): every reference of the track and the pattern
// it names take the type, a pattern shared with another track being copied first. All entries are checked ("Track
// i panjohur", "Tip i panjohur") before anything changes.
formats::KorfItem setTrackTypes(const formats::KorfItem& style, const std::map<int, int>& types);
formats::KorfItem setTrackType(const formats::KorfItem& style, int track, int type);

// The integer of the first `<tag ... attribute="n"` in the text; none without text, match or a number that fits.
std::optional<long long> xmlIntAttribute(const std::optional<std::string>& text, std::string_view tag,
                                         std::string_view attribute);
// The word of the first `<Tension ... enabled="word"`.
std::optional<std::string> clipTensionWord(const std::optional<std::string>& description);
// The type named by the first `<Pattern ... type="word"`: Drum 0, Bass 1, Accompaniment 2, Guitar 3, else none.
std::optional<int> clipPatternType(const std::optional<std::string>& description);

// The retrigger mode, Wrap Around, Tension (when the style has the block) and pattern type a Pa5X clip's
// description names, then the controllers of its MIDI's first track, on the style's track. Values out of range are
// ignored; errors of the edits reach the caller.
formats::KorfItem applyKstTrackParameters(const formats::KorfItem& style, const formats::KstClip& clip, int track);
// The first value of each controller of clipControllerOffsets, and the last style system-exclusive value, written
// into the style-level track chunk of the track; the same style when the settings have no chunk for it.
formats::KorfItem applyClipControllers(const formats::KorfItem& style, const formats::MidiTrack& midiTrack, int track);

// Keeps, in every chord variation, the references for which keep(element, chord variation number, track) holds;
// the sequence commands follow the references that stay and those of dropped references go.
formats::KorfItem forEachChordVariation(const formats::KorfItem& style, const std::function<bool(int, int, int)>& keep);

// The element as one chord variation (0) of whole bars covering `length` ticks (1 .. 0xFFFF ticks' worth of bars),
// every chord type on it, each track holding the notes and other events of its clip (or emptied); the element's other
// chord variations keep their structure but lose their music.
formats::KorfItem setElementLength(const formats::KorfItem& style, int element, std::int64_t length,
                                   const std::map<int, formats::NoteClip>& clips);

} // namespace brovane::style_ops
