// The editor's quantize: the note-length table every screen of the editor labels lengths with, the settings record
// its panel and presets hold, and the quantize that moves notes toward a grid with tuplets, swing, strength, catch
// and safe ranges, random roughness, lengths and the controllers under moved notes.
#pragma once

#include "app/midi_editor/edit_clip.h"
#include "app/shell/app_settings.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brovane::midi_editor {

struct NoteLength {
    int ticks = 0;
    const char* label = "";
};

// The 24 lengths: eight plain ones, eight triplets, eight dotted, each group from 1/1 down to 1/128.
const std::vector<NoteLength>& noteLengthTable();
// The label of the first entry with those ticks, "—" for a length not in the table.
std::string noteLengthLabel(int ticks);

// The tuplets the panel offers; 1 is plain.
const std::vector<int>& quantizeTuplets();

struct QuantizeSettings {
    int grid = 96; // 1 or less: no grid
    int tuplet = 1;
    double strength = 1.0;
    double swing = 0.0; // full swing moves odd lines by a third of the grid
    int catchRange = 0; // only notes at most this far from their target move; 0 is off
    int safeRange = 0;  // notes at most this far from their target stay; 0 is off
    int rough = 0;      // largest random offset added to a moved note
    bool lengths = false;
    bool controllers = false;

    shell::Json toJson() const;
    // Each key when present, the default otherwise; none when a value has another type.
    static std::optional<QuantizeSettings> fromJson(const shell::Json& json);

    // Swing only works on plain grids without a tuplet.
    bool swingApplies() const;
    std::int64_t gridPosition(std::int64_t k, double step) const;
    std::vector<std::int64_t> gridPositions(std::int64_t span) const;
    friend bool operator==(const QuantizeSettings&, const QuantizeSettings&) = default;
};

// Moves the listed notes of the clip in place, in the order given, and returns how many changed start or length.
// With controllers on, every other event inside the old span of a moved note moves with the first such note.
int quantizeWith(EditClip& clip, const std::vector<NoteId>& notes, const QuantizeSettings& settings,
                 std::mt19937_64& rough);

} // namespace brovane::midi_editor
