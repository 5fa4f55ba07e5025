#pragma once
// MidiOutPort: the one type through which every part of the program sends MIDI. The plain port of a system MIDI
// output is this class itself; outputs of the program's own (the built-in synth, the hosted instrument, the shared
// output, collectors and mapping wrappers) derive from it.
#include "platform/midi/midi_system.h"

#include <cstdint>
#include <vector>

namespace brovane::devices {

using MidiMessage = std::vector<std::uint8_t>;

class MidiOutPort {
  public:
    // An open port of the system's MIDI service; the port owns the handle and closes it when destroyed.
    MidiOutPort(platform::midi::MidiSystem& system, platform::midi::MidiOutHandle handle);
    virtual ~MidiOutPort();
    MidiOutPort(const MidiOutPort&) = delete;
    MidiOutPort& operator=(const MidiOutPort&) = delete;

    // One message. A closed port and an empty message do nothing; a message starting with 0xF0 goes out whole as
    // system exclusive; any other goes out as one packed short message of its first three bytes at most.
    // MidiStateError when the device refuses it (the port stays open).
    virtual void send(const MidiMessage& message);
    // One system-exclusive message; waits up to 200 ms for the device to take it.
    void sendLong(const MidiMessage& message);
    // Silences all 16 channels, resets and closes the device. Closing twice is harmless.
    virtual void close();

    std::uint64_t handle() const { return m_handle; }
    bool isOpen() const { return open_; }
    // Whether what is sent still reaches the device the port was opened on: false once it went, also when a device
    // of the same name came back (that one is opened afresh). Outputs of the program's own always reach theirs.
    bool reachesDevice() const;

  protected:
    // An output that is not a system device: handle 0, open from construction.
    MidiOutPort() = default;
    void markClosed() { open_ = false; }

  private:
    platform::midi::MidiSystem* m_system = nullptr;
    platform::midi::MidiOutHandle m_handle = 0;
    bool open_ = true;
};

// All Notes Off then All Sound Off, value 0, on channels 1 to 16 in order, through the port's own send.
void sendMidiPanic(MidiOutPort& port);

// Keeps a copy of every message; used where mapped messages are rendered offline rather than played.
class CollectingMidiPort final : public MidiOutPort {
  public:
    void send(const MidiMessage& message) override { messages.push_back(message); }
    void close() override { markClosed(); }

    std::vector<MidiMessage> messages;
};

} // namespace brovane::devices
