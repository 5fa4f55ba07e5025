/*
 * Runs a JACK client whose process callback hands each incoming MIDI event to take() at the frame
 * it is stamped for, then mixes the active notes into two equal outputs. take() both appends the
 * message to a fixed log and starts or releases notes. Other threads read only the log, through an
 * atomic count, while the notes belong to the callback alone. A failure to open or activate the
 * client leaves it null, which ok() reports.
 */
#pragma once
// A keyboard on the JACK server of a test: a client with a MIDI input and an audio output that answers each
// note-on with a tone (a sustained organ, a decaying piano, a clipping square, or silence) and keeps every message
// it received.
#include "platform/jack_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace brovane::testing {

class VirtualOrgan {
  public:
    enum class Voice { organ, piano, clipping, silent };

    explicit VirtualOrgan(Voice voice, const char* name = "virtual-organ") : m_voice(voice)
    {
        jack_status_t status;
        // JackNoStartServer only joins a server already running; without one the client stays null
        // and ok() is false.
        client_ = jack_client_open(platform::ownJackClientName(name).c_str(), JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        m_rate = static_cast<double>(jack_get_sample_rate(client_));
        midi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_left = jack_port_register(client_, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_right = jack_port_register(client_, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        // Set before jack_activate, which starts the callbacks; by then the ports and rate that
        // run() uses must be in place.
        jack_set_process_callback(client_, &VirtualOrgan::process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            // Null keeps the destructor from closing the client a second time.
            client_ = nullptr;
        }
    }
    ~VirtualOrgan()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    VirtualOrgan(const VirtualOrgan&) = delete;
    VirtualOrgan& operator=(const VirtualOrgan&) = delete;

    bool ok() const { return client_ != nullptr; }
    std::string name() const { return client_ != nullptr ? jack_get_client_name(client_) : std::string(); }

    // The messages received so far (three bytes each; shorter ones padded with 0).
    std::vector<std::array<std::uint8_t, 3>> received() const
    {
        // Entries below the count are complete and never rewritten, so they can be copied while
        // run() adds more.
        const std::size_t n = std::min(m_count.load(), log_.size());
        return {log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(n)};
    }

  private:
    struct Note {
        double phase = 0;
        double age = 0; // seconds since the note-on
        double level = 0;
        int release = -1; // frames of release left; -1 while held
        bool active = false;
    };

    static int process(jack_nframes_t frames, void* self) { return static_cast<VirtualOrgan*>(self)->run(frames); }

    int run(jack_nframes_t frames)
    {
        void* midi = jack_port_get_buffer(midi_, frames);
        auto* left = static_cast<float*>(jack_port_get_buffer(m_left, frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(m_right, frames));
        const jack_nframes_t events = jack_midi_get_event_count(midi);
        jack_nframes_t next = 0;
        jack_midi_event_t event{};
        bool haveEvent = events > 0 && jack_midi_event_get(&event, midi, 0) == 0;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            // An event stamped 10 is taken before frame 10 is mixed, so its note sounds from that
            // very frame.
            while (haveEvent && event.time <= i) {
                take(event);
                ++next;
                haveEvent = next < events && jack_midi_event_get(&event, midi, next) == 0;
            }
            double sum = 0;
            for (int p = 0; p < 128; ++p) {
                Note& note = m_notes[static_cast<std::size_t>(p)];
                if (!note.active)
                    continue;
                double gain = note.level;
                if (note.release >= 0) {
                    if (note.release == 0) {
                        note.active = false;
                        continue;
                    }
                    // The fade runs from 64/64 down to 1/64 over 64 frames; the frame after that
                    // finds 0 and ends the note.
                    gain *= note.release / 64.0;
                    --note.release;
                }
                const double wave = std::sin(note.phase);
                note.phase += 2 * std::numbers::pi * 440.0 * std::pow(2.0, (p - 69) / 12.0) / m_rate;
                note.age += 1.0 / m_rate;
                switch (m_voice) {
                case Voice::organ:
                    sum += gain * wave;
                    break;
                case Voice::piano:
                    // Falls to about 5% after 0.15 s, though the note stays active until its
                    // release ends.
                    sum += gain * std::exp(-note.age / 0.05) * wave;
                    break;
                case Voice::clipping:
                    // Ignores gain, so neither velocity nor the release fade changes the level.
                    sum += wave >= 0 ? 1.0 : -1.0;
                    break;
                case Voice::silent:
                    break;
                }
            }
            const auto v = static_cast<float>(std::clamp(sum, -1.0, 1.0));
            left[i] = v;
            right[i] = v;
        }
        return 0;
    }

    void take(const jack_midi_event_t& event)
    {
        std::array<std::uint8_t, 3> message{};
        for (std::size_t k = 0; k < 3 && k < event.size; ++k)
            message[k] = event.buffer[k];
        const std::size_t at = m_count.load();
        // Once the log is full, messages still play but are no longer recorded.
        if (at < log_.size()) {
            log_[at] = message;
            // Raised only after the entry is written, so received() cannot see a half-written
            // message.
            m_count.store(at + 1);
        }
        // Drops the channel, so all channels share one set of notes.
        const int kind = message[0] & 0xF0;
        Note& note = m_notes[message[1] & 0x7F];
        if (kind == 0x90 && message[2] > 0) {
            // Restarts the key from phase 0 even if it was sounding; velocity 127 gives level 0.6.
            note = {0, 0, 0.6 * message[2] / 127.0, -1, true};
        }
        else if ((kind == 0x80 || kind == 0x90) && note.active && note.release < 0) {
            // Only a held note gets here, so a repeated note-off does not restart the fade.
            note.release = 64;
        }
        else if (kind == 0xB0 && message[1] == 123) {
            for (Note& n : m_notes) {
                if (n.active && n.release < 0)
                    n.release = 64;
            }
        }
    }

    Voice m_voice;
    jack_client_t* client_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* m_left = nullptr;
    jack_port_t* m_right = nullptr;
    double m_rate = 48000;
    std::array<Note, 128> m_notes{};
    std::array<std::array<std::uint8_t, 3>, 8192> log_{};
    std::atomic<std::size_t> m_count{0};
};

} // namespace brovane::testing
