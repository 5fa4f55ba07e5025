#pragma once
// The system's MIDI devices as the app sees them: numbered outputs and inputs that are listed, opened by device id,
// fed packed short messages and system-exclusive blocks, reset and closed; inputs call back on a thread of their
// own with a message code, the packed message and a time stamp in milliseconds since the input was started.
// Results are 0 for success and a device error code otherwise, so callers can show the code to the user.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::platform::midi {

using MidiResult = std::uint32_t;

namespace result {
inline constexpr MidiResult ok = 0;
inline constexpr MidiResult error = 1;       // unspecified failure
inline constexpr MidiResult badDeviceId = 2; // no device with that id (any more)
inline constexpr MidiResult allocated = 4;   // the device is taken by another program
inline constexpr MidiResult invalidHandle = 5;
inline constexpr MidiResult noDriver = 6; // the MIDI service is not there
inline constexpr MidiResult noMemory = 7;
inline constexpr MidiResult invalidParam = 11;
inline constexpr MidiResult unprepared = 64;   // a system-exclusive header was not prepared
inline constexpr MidiResult stillPlaying = 65; // a header is still in use
} // namespace result

// 0 is never a valid handle.
using MidiOutHandle = std::uint64_t;
using MidiInHandle = std::uint64_t;

// Message codes an input hands to its callback.
namespace in_message {
inline constexpr std::uint32_t open = 0x3C1;
inline constexpr std::uint32_t close = 0x3C2;
inline constexpr std::uint32_t data = 0x3C3;
inline constexpr std::uint32_t longData = 0x3C4;
inline constexpr std::uint32_t error = 0x3C5;
inline constexpr std::uint32_t longError = 0x3C6;
inline constexpr std::uint32_t moreData = 0x3CC;
} // namespace in_message

// Called on a thread of the MIDI service. For `in_message::data`, param1 is the packed message (status in the low
// byte, then data 1, then data 2) and param2 the milliseconds since the input was started. `instance` is the value
// given to inOpen.
using MidiInProc = void (*)(MidiInHandle handle, std::uint32_t message, std::uintptr_t instance, std::uintptr_t param1,
                            std::uintptr_t param2);

// One system-exclusive block on its way out. The caller owns the bytes until the header is unprepared.
inline constexpr std::uint32_t headerDone = 0x1; // the device has taken the block
inline constexpr std::uint32_t headerPrepared = 0x2;
struct MidiHeader {
    const std::uint8_t* data = nullptr;
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;
    std::atomic<std::uint32_t> flags{0}; // may be set by the service's own thread
};

class MidiSystem {
  public:
    virtual ~MidiSystem() = default;

    virtual std::uint32_t outGetNumDevs() = 0;
    // A device whose name cannot be read (it has gone, or its driver fails) answers an error.
    virtual MidiResult outGetDevCaps(std::uint32_t deviceId, std::string& name) = 0;
    virtual MidiResult outOpen(MidiOutHandle& handle, std::uint32_t deviceId) = 0;
    virtual MidiResult outShortMsg(MidiOutHandle handle, std::uint32_t packed) = 0;
    virtual MidiResult outPrepareHeader(MidiOutHandle handle, MidiHeader& header) = 0;
    virtual MidiResult outLongMsg(MidiOutHandle handle, MidiHeader& header) = 0;
    virtual MidiResult outUnprepareHeader(MidiOutHandle handle, MidiHeader& header) = 0;
    virtual MidiResult outReset(MidiOutHandle handle) = 0;
    virtual MidiResult outClose(MidiOutHandle handle) = 0;

    virtual std::uint32_t inGetNumDevs() = 0;
    virtual MidiResult inGetDevCaps(std::uint32_t deviceId, std::string& name) = 0;
    // The callback may run from the moment the input is open (with `in_message::open`) until inClose returns
    // (with `in_message::close` last); messages arrive only between inStart and inStop.
    virtual MidiResult inOpen(MidiInHandle& handle, std::uint32_t deviceId, MidiInProc callback,
                              std::uintptr_t instance) = 0;
    virtual MidiResult inStart(MidiInHandle handle) = 0;
    virtual MidiResult inStop(MidiInHandle handle) = 0;
    virtual MidiResult inReset(MidiInHandle handle) = 0;
    virtual MidiResult inClose(MidiInHandle handle) = 0;

    // Whether an open input still hears the device it was opened on. A device unplugged and plugged in again comes
    // back under its id and name but not joined to the inputs opened on it before. Services that cannot tell say
    // yes.
    virtual bool inHearsDevice(MidiInHandle /*handle*/) { return true; }
    // The same for an open output: whether what it sends still reaches the device it was opened on.
    virtual bool outReachesDevice(MidiOutHandle /*handle*/) { return true; }
    // How many open outputs have been found cut from their devices, each counted once, when asked: a device that went
    // and came back between two listings leaves the names as they were, and this count is how a watch hears of it.
    virtual std::uint64_t outputsCut() { return 0; }
    // Calls `changed` on a thread of the service whenever a device comes or goes, until unwatchDevices; it must not
    // call back into the service. 0 when the service cannot tell (callers then rely on listing again).
    virtual std::uint64_t watchDevices(std::function<void()> /*changed*/) { return 0; }
    virtual void unwatchDevices(std::uint64_t /*watch*/) {}
};

// The system's MIDI service, made on first use and kept for the life of the process. Without a running MIDI
// server the lists are empty and every open fails.
MidiSystem& systemMidi();

// Another MIDI service of the same system for a part of the process that keeps its own devices (a native library):
// its clients carry the tag in their names.
std::unique_ptr<MidiSystem> makeTaggedMidiSystem(const std::string& clientTag);

// How many bytes a packed short message with this status carries: 3 for note, key pressure, controller and pitch
// bend messages and song position, 2 for program change, channel pressure, time code and song select, 1 for the
// other system messages; 0 for a data byte and for the system-exclusive bytes 0xF0 and 0xF7, which no short message
// may start with.
std::size_t shortMessageLength(std::uint8_t status);

// The bytes of a packed short message, as many as its status needs; empty when the status is not one a short
// message may start with.
std::vector<std::uint8_t> unpackShortMessage(std::uint32_t packed);

// A device list with the device id behind every position. A device whose name cannot be read is left out, so a
// position is not a device id: the list keeps the id of each name it shows.
struct MidiDeviceList {
    std::vector<std::string> names;
    std::vector<std::uint32_t> ids;

    std::optional<std::uint32_t> idAt(std::size_t position) const;
};

MidiDeviceList listOutputDevices(MidiSystem& system);

} // namespace brovane::platform::midi
