// One take from a MIDI keyboard over a repeating clip: every position is folded into the clip's length, so a key
// held across the end of the loop ends in the next pass, and a struck key ends its previous note.
#pragma once

#include "app/formats/note_clip.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brovane::midi_editor {

class TakeRecorder {
  public:
    // `loopLength` must be at least 1; a grid of 1 or less records the starts as played.
    TakeRecorder(std::int64_t loopLength, std::int64_t grid);

    std::int64_t loopLength() const { return m_loopLength; }
    std::int64_t grid() const { return m_grid; }
    // Every note of the take, in the order played; a note's length grows while its key is down.
    const std::vector<formats::ClipNote>& notes() const { return m_notes; }
    // Told the position in notes() of every new note.
    std::function<void(std::size_t)> onNote;

    // A note-on, note-off or note-on of velocity 0 at the player's tick; other messages, and messages shorter than
    // three bytes, do nothing.
    void feed(std::int64_t tick, const std::vector<std::uint8_t>& message);
    // The notes whose keys are down reach to the tick.
    void growOpenNotes(std::int64_t tick);
    // Closes the keys still down at the tick, in the order they went down.
    const std::vector<formats::ClipNote>& finish(std::int64_t tick);

    std::int64_t placeStart(std::int64_t t) const;

  private:
    std::int64_t fold(std::int64_t tick) const;
    std::int64_t heldLength(const formats::ClipNote& note, std::int64_t playedStart, std::int64_t t) const;
    void closeNote(int key, std::int64_t t, int releaseVelocity);

    struct Open {
        std::size_t note;
        std::int64_t playedStart;
        std::uint64_t order;
    };
    std::int64_t m_loopLength;
    std::int64_t m_grid;
    std::vector<formats::ClipNote> m_notes;
    std::map<int, Open> m_open;
    std::uint64_t m_opened = 0;
};

// Whether an input and an output name belong to one device: both compared without "in", "out", "midi" and numbers,
// case and spacing aside.
bool sameMidiDevice(const std::string& a, const std::string& b);

} // namespace brovane::midi_editor
