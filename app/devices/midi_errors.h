#pragma once
// Errors of the MIDI device layer. Each carries an Albanian source text with its values, which the screen that shows
// it translates.
#include "platform/source_text_error.h"
#include "platform/text.h"

#include <stdexcept>
#include <string>

namespace brovane::devices {

// A device refused a step (open, send, start); the text carries the device's error code.
class MidiStateError : public std::logic_error, public platform::SourceText {
  public:
    explicit MidiStateError(const std::string& source, Params params = {})
        : std::logic_error(platform::fillPlaceholders(source, params)), platform::SourceText(source, std::move(params))
    {
    }
};

// There is no MIDI service on this system.
class MidiUnsupportedError : public std::runtime_error {
  public:
    explicit MidiUnsupportedError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace brovane::devices
