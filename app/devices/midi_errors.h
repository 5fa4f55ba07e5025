#pragma once
// Errors of the MIDI device layer. Their texts are the layer's own (Albanian) and are shown inside a screen's
// translated message, never translated themselves.
#include <stdexcept>
#include <string>

namespace brovane::devices {

// A device refused a step (open, send, start); the text carries the device's error code.
class MidiStateError : public std::logic_error {
  public:
    explicit MidiStateError(const std::string& text) : std::logic_error(text) {}
};

// There is no MIDI service on this system.
class MidiUnsupportedError : public std::runtime_error {
  public:
    explicit MidiUnsupportedError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace brovane::devices
