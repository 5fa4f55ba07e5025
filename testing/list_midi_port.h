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

// A lease for tests of players that give their output back by closing it: it writes into the test's list and marks
// in the test's flags, one per lease in the order taken, whether it is still held (the port itself is gone then).
class LeaseListMidiPort final : public devices::MidiOutPort {
  public:
    LeaseListMidiPort(std::vector<devices::MidiMessage>& list, std::vector<bool>& held)
        : m_list(list), m_held(held), m_index(held.size())
    {
        m_held.push_back(true);
    }
    void send(const devices::MidiMessage& message) override { m_list.push_back(message); }
    void close() override
    {
        m_held[m_index] = false;
        markClosed();
    }

  private:
    std::vector<devices::MidiMessage>& m_list;
    std::vector<bool>& m_held;
    std::size_t m_index;
};

} // namespace brovane::testing
