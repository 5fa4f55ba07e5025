// A MIDI output for tests that writes every message into a list the test owns, so what a player sent can still be
// read after the player has closed and dropped its port.
#pragma once

#include "app/devices/midi_out_port.h"

#include <vector>

namespace brovane::testing {

class ListMidiPort final : public devices::MidiOutPort {
  public:
    explicit ListMidiPort(std::vector<devices::MidiMessage>& list) : m_list(list) {}
    void send(const devices::MidiMessage& message) override { m_list.push_back(message); }
    void close() override { markClosed(); }

  private:
    std::vector<devices::MidiMessage>& m_list;
};

} // namespace brovane::testing
