#include "app/devices/midi_out_port.h"

#include "app/devices/midi_errors.h"

#include <chrono>
#include <thread>

namespace brovane::devices {

namespace midi = platform::midi;

namespace {

// The system call's name is the driver's and stays as it is; the code is the driver's number.
MidiStateError withCode(const char* what, midi::MidiResult code)
{
    return MidiStateError("{f} dështoi ({n})", {{"f", what}, {"n", std::to_string(code)}});
}

} // namespace

MidiOutPort::MidiOutPort(midi::MidiSystem& system, midi::MidiOutHandle handle) : m_system(&system), m_handle(handle) {}

MidiOutPort::~MidiOutPort()
{
    if (m_system == nullptr || !open_) {
        return;
    }
    try {
        MidiOutPort::close();
    }
    catch (...) {
        // A destructor cannot report it; the device was still reset and closed where it could be.
    }
}

bool MidiOutPort::reachesDevice() const
{
    return open_ && (m_system == nullptr || m_system->outReachesDevice(m_handle));
}

void MidiOutPort::send(const MidiMessage& message)
{
    if (!open_ || message.empty() || m_system == nullptr) {
        return;
    }
    if (message[0] == 0xF0) {
        sendLong(message);
        return;
    }
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < message.size() && i < 3; ++i) {
        packed |= static_cast<std::uint32_t>(message[i] & 0xFF) << (8 * i);
    }
    if (const midi::MidiResult r = m_system->outShortMsg(m_handle, packed); r != midi::result::ok) {
        throw withCode("midiOutShortMsg", r);
    }
}

void MidiOutPort::sendLong(const MidiMessage& message)
{
    if (!open_ || message.empty() || m_system == nullptr) {
        return;
    }
    // The device reads the bytes until the header is unprepared, so they live in this frame until then.
    const std::vector<std::uint8_t> buffer(message);
    midi::MidiHeader header;
    header.data = buffer.data();
    header.bufferLength = static_cast<std::uint32_t>(buffer.size());
    header.bytesRecorded = header.bufferLength;
    if (m_system->outPrepareHeader(m_handle, header) != midi::result::ok) {
        throw MidiStateError("midiOutPrepareHeader dështoi");
    }
    const midi::MidiResult sent = m_system->outLongMsg(m_handle, header);
    if (sent == midi::result::ok) {
        const auto start = std::chrono::steady_clock::now();
        while ((header.flags.load() & midi::headerDone) == 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    m_system->outUnprepareHeader(m_handle, header);
    if (sent != midi::result::ok) {
        throw withCode("midiOutLongMsg", sent);
    }
}

void MidiOutPort::close()
{
    if (!open_) {
        return;
    }
    try {
        // Must run while open_ is still true, since send returns silently on a closed port.
        sendMidiPanic(*this);
    }
    catch (const MidiStateError&) {
        // A device that refuses the panic is still reset and closed.
    }
    if (m_system != nullptr) {
        m_system->outReset(m_handle);
        m_system->outClose(m_handle);
    }
    open_ = false;
}

// Sends controllers 123 (all notes off) and 120 (all sound off) on status bytes 0xB0 to 0xBF, one
// per channel; the second also cuts notes that are still fading out.
void sendMidiPanic(MidiOutPort& port)
{
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        const auto status = static_cast<std::uint8_t>(0xB0 + channel);
        port.send({status, 123, 0});
        port.send({status, 120, 0});
    }
}

} // namespace brovane::devices
