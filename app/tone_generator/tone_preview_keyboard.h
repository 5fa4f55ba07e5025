#pragma once
// The on-screen keys under the sound designer: where each key lies at a given width, which notes are held, and the
// note on and off each key sends to the synth's preview part. A note goes off once, however many releases arrive
// for it, so a pointer lifted and then cancelled, or two pointers on one key, never send a second note off.
#include "app/shell/listeners.h"
#include "app/synth_model/library_sound_font.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::tone_generator {

// Pitch classes 1, 3, 6, 8 and 10, also for notes below 0.
bool isBlackNote(int note);

struct PreviewKey {
    int note = 0;
    bool black = false;
    double x = 0;
    double width = 0;
    double height = 0;
    // The note's name on the white keys of a C ("C4"), else empty.
    std::string label;
};

class TonePreviewKeyboard {
  public:
    static constexpr double whiteHeight = 70;
    static constexpr double blackHeight = 42;
    static constexpr int velocity = 100;

    TonePreviewKeyboard(synth_model::TonePreviewHooks hooks, int lowNote, int highNote);

    int lowNote() const { return m_low; }
    int highNote() const { return m_high; }

    // The white keys from left to right, then the black keys, which lie on top of them. Anything past the width
    // is the drawing's to clip.
    std::vector<PreviewKey> keys(double width) const;
    // The key under the point, black keys first; none outside every key.
    std::optional<int> noteAt(double x, double y, double width) const;

    // The synth is off: the keys still send, and the keyboard says how to hear them.
    bool showsHint() const;

    void press(int note);
    void release(int note);
    bool isPressed(int note) const { return pressed_.count(note) > 0; }
    const std::set<int>& pressed() const { return pressed_; }

    // Told whenever the pressed set changes.
    shell::Listeners<>& changed() { return m_changed; }

  private:
    synth_model::TonePreviewHooks m_hooks;
    int m_low;
    int m_high;
    std::set<int> pressed_;
    shell::Listeners<> m_changed;
};

} // namespace brovane::tone_generator
