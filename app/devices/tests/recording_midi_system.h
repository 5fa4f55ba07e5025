#pragma once
// A MIDI service that records every call and answers as scripted, for tests of the device layer.
#include "platform/midi/midi_system.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brovane::devices::test {

namespace midi = platform::midi;

class RecordingMidiSystem final : public midi::MidiSystem {
  public:
    struct Device {
        std::string name;
        bool capsFail = false;
    };
    std::vector<Device> outputs;
    std::vector<Device> inputs;
    std::set<std::uint32_t> refuseOpen; // device ids whose open fails with "allocated"
    midi::MidiResult shortResult = midi::result::ok;

    // What happened, one entry per call: "short 00643c90", "long f0 7e f7", "reset 1", "close 1", "open 2" ...
    std::vector<std::string> calls;
    std::map<midi::MidiInHandle, std::pair<midi::MidiInProc, std::uintptr_t>> inCallbacks;
    std::map<midi::MidiInHandle, std::uint32_t> inDevice;
    // Open inputs whose device went and came back under its name: they hear nothing any more.
    std::set<midi::MidiInHandle> deaf;
    // The watch the layer gave; a test calls it as the service does when a device comes or goes.
    std::function<void()> devicesChanged;

    bool inHearsDevice(midi::MidiInHandle h) override { return !deaf.contains(h); }
    // Open outputs whose device went and came back under its name (they reach nothing), and the service's count of
    // outputs found so.
    std::set<midi::MidiOutHandle> cutOutputs;
    std::uint64_t cutCount = 0;
    bool outReachesDevice(midi::MidiOutHandle h) override { return !cutOutputs.contains(h); }
    std::uint64_t outputsCut() override { return cutCount; }
    std::uint64_t watchDevices(std::function<void()> changed) override
    {
        devicesChanged = std::move(changed);
        return 1;
    }
    void unwatchDevices(std::uint64_t /*watch*/) override { devicesChanged = nullptr; }
    // The handles of the inputs open on a device.
    std::vector<midi::MidiInHandle> handlesOf(std::uint32_t deviceId) const
    {
        std::vector<midi::MidiInHandle> handles;
        for (const auto& [handle, device] : inDevice) {
            if (device == deviceId && inCallbacks.contains(handle)) {
                handles.push_back(handle);
            }
        }
        return handles;
    }

    std::uint32_t outGetNumDevs() override { return static_cast<std::uint32_t>(outputs.size()); }
    midi::MidiResult outGetDevCaps(std::uint32_t id, std::string& name) override { return caps(outputs, id, name); }
    midi::MidiResult outOpen(midi::MidiOutHandle& handle, std::uint32_t id) override
    {
        calls.push_back("open " + std::to_string(id));
        if (id >= outputs.size()) {
            return midi::result::badDeviceId;
        }
        if (refuseOpen.contains(id)) {
            return midi::result::allocated;
        }
        handle = m_nextHandle++;
        lastOutHandle = handle;
        return midi::result::ok;
    }
    midi::MidiOutHandle lastOutHandle = 0;
    midi::MidiResult outShortMsg(midi::MidiOutHandle, std::uint32_t packed) override
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", packed);
        calls.push_back(std::string("short ") + text);
        return shortResult;
    }
    midi::MidiResult outPrepareHeader(midi::MidiOutHandle, midi::MidiHeader& header) override
    {
        header.flags.fetch_or(midi::headerPrepared);
        return midi::result::ok;
    }
    midi::MidiResult outLongMsg(midi::MidiOutHandle, midi::MidiHeader& header) override
    {
        std::string text = "long";
        for (std::uint32_t i = 0; i < header.bufferLength; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", header.data[i]);
            text += byte;
        }
        calls.push_back(text);
        header.flags.fetch_or(midi::headerDone);
        return midi::result::ok;
    }
    midi::MidiResult outUnprepareHeader(midi::MidiOutHandle, midi::MidiHeader& header) override
    {
        header.flags.fetch_and(~midi::headerPrepared);
        calls.push_back("unprepare");
        return midi::result::ok;
    }
    midi::MidiResult outReset(midi::MidiOutHandle h) override { return record("reset", h); }
    midi::MidiResult outClose(midi::MidiOutHandle h) override { return record("close", h); }

    std::uint32_t inGetNumDevs() override { return static_cast<std::uint32_t>(inputs.size()); }
    midi::MidiResult inGetDevCaps(std::uint32_t id, std::string& name) override { return caps(inputs, id, name); }
    midi::MidiResult inOpen(midi::MidiInHandle& handle, std::uint32_t id, midi::MidiInProc proc,
                            std::uintptr_t instance) override
    {
        calls.push_back("inOpen " + std::to_string(id));
        if (id >= inputs.size()) {
            return midi::result::badDeviceId;
        }
        if (refuseOpen.contains(id)) {
            return midi::result::allocated;
        }
        handle = m_nextHandle++;
        inCallbacks[handle] = {proc, instance};
        inDevice[handle] = id;
        proc(handle, midi::in_message::open, instance, 0, 0);
        return midi::result::ok;
    }
    midi::MidiResult inStart(midi::MidiInHandle h) override { return record("inStart", h); }
    midi::MidiResult inStop(midi::MidiInHandle h) override { return record("inStop", h); }
    midi::MidiResult inReset(midi::MidiInHandle h) override { return record("inReset", h); }
    midi::MidiResult inClose(midi::MidiInHandle h) override
    {
        inCallbacks.erase(h);
        return record("inClose", h);
    }

    // Plays the service's part: a message arriving on an open input of the given device.
    void deliver(std::uint32_t deviceId, std::uint32_t code, std::uintptr_t param1, std::uintptr_t param2)
    {
        for (const auto& [handle, device] : inDevice) {
            if (device == deviceId && inCallbacks.contains(handle)) {
                const auto [proc, instance] = inCallbacks[handle];
                proc(handle, code, instance, param1, param2);
            }
        }
    }

    std::size_t openInputs() const { return inCallbacks.size(); }

  private:
    static midi::MidiResult caps(const std::vector<Device>& devices, std::uint32_t id, std::string& name)
    {
        if (id >= devices.size()) {
            return midi::result::badDeviceId;
        }
        if (devices[id].capsFail) {
            return midi::result::noDriver;
        }
        name = devices[id].name;
        return midi::result::ok;
    }
    midi::MidiResult record(const char* what, std::uint64_t handle)
    {
        calls.push_back(std::string(what) + " " + std::to_string(handle));
        return midi::result::ok;
    }
    std::uint64_t m_nextHandle = 1;
};

} // namespace brovane::devices::test
