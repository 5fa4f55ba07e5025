#pragma once
// A JACK client of the test with one MIDI input port that the program opens as its MIDI output: it keeps every
// message that reaches it. Without a running server it is not running, and the test says so and skips.
#include "platform/jack_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace brovane::players::test {

using Bytes = std::vector<std::uint8_t>;

class MidiSink {
  public:
    explicit MidiSink(const char* clientName = "stylesink")
    {
        client_ =
            jack_client_open(::brovane::platform::ownJackClientName(clientName).c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr)
            return;
        m_name = std::string(jack_get_client_name(client_)) + ":in";
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &MidiSink::process, this);
        jack_set_xrun_callback(client_, &MidiSink::overrun, this);
        jack_activate(client_);
    }
    ~MidiSink()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    bool running() const { return client_ != nullptr; }
    const std::string& name() const { return m_name; }
    int overruns() const { return m_overruns.load(); }

    std::vector<Bytes> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // The server's frame at which each message of received() arrived.
    std::vector<std::uint32_t> receivedFrames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_received.clear();
        m_frames.clear();
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* sink = static_cast<MidiSink*>(self);
        void* buffer = jack_port_get_buffer(sink->port_, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        const jack_nframes_t start = jack_last_frame_time(sink->client_);
        std::lock_guard lock(sink->m_mutex);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0) {
                sink->m_received.emplace_back(event.buffer, event.buffer + event.size);
                sink->m_frames.push_back(start + event.time);
            }
        }
        return 0;
    }
    static int overrun(void* self)
    {
        ++static_cast<MidiSink*>(self)->m_overruns;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::string m_name;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_received;
    std::vector<std::uint32_t> m_frames;
    std::atomic<int> m_overruns{0};
};

// A JACK client of the test with one MIDI output port that the program sees as a MIDI input: what the test queues
// goes out in the next period, in order. Its buffer is cleared every period, as JACK merges what reaches an input.
class MidiSource {
  public:
    explicit MidiSource(const char* clientName = "stylesource")
    {
        client_ =
            jack_client_open(::brovane::platform::ownJackClientName(clientName).c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr)
            return;
        m_name = std::string(jack_get_client_name(client_)) + ":out";
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &MidiSource::process, this);
        jack_activate(client_);
    }
    ~MidiSource()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    bool running() const { return client_ != nullptr; }
    const std::string& name() const { return m_name; }
    void send(Bytes message)
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(std::move(message));
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* source = static_cast<MidiSource*>(self);
        void* buffer = jack_port_get_buffer(source->port_, frames);
        jack_midi_clear_buffer(buffer);
        std::lock_guard lock(source->m_mutex);
        for (const Bytes& message : source->m_queued)
            jack_midi_event_write(buffer, 0, message.data(), message.size());
        source->m_queued.clear();
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::string m_name;
    std::mutex m_mutex;
    std::vector<Bytes> m_queued;
};

} // namespace brovane::players::test
