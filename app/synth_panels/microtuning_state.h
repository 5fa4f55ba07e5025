#pragma once
// What the microtuning controls show and what their taps do, read afresh from the synth window's tuning: the scale
// list with the own scales, the one-octave key editor with its faces, frames and labels, the cent row of the key
// being edited, the help line and the scan and block chips. The controls keep nothing of their own, so the section
// of the synth page and a dialog over it show the same scale.
#include "app/synth_window/synth_tuning.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_panels {

struct ScaleEntry {
    std::string label; // a built-in name as it is, an own scale with a star
    std::string value; // the scale's name
    friend bool operator==(const ScaleEntry&, const ScaleEntry&) = default;
};

// One key of the editor's octave, in a keyboard `width` wide and 70 high.
struct MicroKey {
    int pitchClass = 0;
    bool black = false;
    double left = 0;
    double width = 0;
    double height = 0;
    int offset = 0;
    std::string face;       // "#RRGGBB"
    std::string frame;      // "#RRGGBB"
    double frameWidth = 0;  // 2.5 for the key being edited, else 0.5
    std::string offsetText; // "+50", "-23", or empty for an unmarked key
    std::string name;
    std::string nameColour;
};

inline constexpr const char* microAmber = "#E0A030";
inline constexpr const char* microCyan = "#00E5FF";
inline constexpr int komaCents = 23;

// "+23 c", "0 c", "-50 c".
std::string centsValueText(int cents);

class MicrotuningState {
  public:
    explicit MicrotuningState(synth_window::SynthTuning& tuning) : m_tuning(tuning) {}

    synth_window::SynthTuning& tuning() { return m_tuning; }
    const synth_window::SynthTuning& tuning() const { return m_tuning; }
    const synth_model::SynthPlayState& play() const { return m_tuning.play(); }

    // The fourteen built-in scales, then the own ones.
    std::vector<ScaleEntry> scaleEntries() const;
    // The entry shown as chosen; none for an edited scale, which the list shows as its placeholder.
    std::optional<std::size_t> chosenScaleEntry() const;
    bool deleteShown() const { return m_tuning.isOwnScale(play().scaleName); }

    bool centMode() const { return m_tuning.microEditMode == "cent"; }
    // The editor's twelve keys, the white ones first (the black ones are drawn over them).
    std::vector<MicroKey> keys(double width) const;
    static std::optional<int> keyAt(const std::vector<MicroKey>& keys, double x, double y);
    // A key's tap: a quarter-tone step, or in cent mode the key to edit.
    void tapKey(int pitchClass);

    // The cent row, shown in cent mode while a key is chosen.
    std::optional<int> editedKey() const;
    int editedOffset() const;
    void setEditedOffset(int cents);
    void stepEditedOffset(int delta);

    std::string helpText() const;

  private:
    std::string tr(std::string_view source) const { return m_tuning.translate(source); }

    synth_window::SynthTuning& m_tuning;
};

} // namespace brovane::synth_panels
