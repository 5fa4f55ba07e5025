#pragma once
// A hardware keyboard and the audio input it is cabled to, on the test's hand clock: the notes sent to its MIDI
// port sound in the capture, whose frames arrive as the clock moves on (rate × elapsed time). One at a time: the
// capture exports find the keyboard through a process-wide pointer.
#include "app/devices/capture.h"
#include "app/devices/midi_out_port.h"
#include "app/shell/ui_thread.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace brovane::testing {

class ScriptedKeyboard {
  public:
    // organ: a steady tone while held; piano: a tone that dies away over 0.2 s; clipping: a full-scale square;
    // silent: nothing at all.
    enum class Voice { organ, piano, clipping, silent };

    ScriptedKeyboard(const shell::UiThread& clock, Voice voice, int rate = 48000)
        : m_clock(clock), m_voice(voice), m_rate(rate), m_epoch(clock.now())
    {
        current() = this;
        library_.list = [](char16_t*, std::int32_t) { return 0; };
        library_.open = [](const char16_t*) { return current()->openCapture(); };
        library_.close = [](std::int32_t) { current()->m_closes += 1; };
        library_.flush = [](std::int32_t) { current()->flush(); };
        library_.read = [](std::int32_t, float* out, std::int32_t frames) { return current()->read(out, frames); };
        library_.peak = [](std::int32_t) { return current()->takePeak(); };
        library_.rate = [](std::int32_t) { return current()->m_rate; };
        library_.state = [](std::int32_t) { return current()->state(); };
    }
    ~ScriptedKeyboard() { current() = nullptr; }
    ScriptedKeyboard(const ScriptedKeyboard&) = delete;
    ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;

    const devices::CaptureLibrary* library() const { return &library_; }

    class Port final : public devices::MidiOutPort {
      public:
        explicit Port(ScriptedKeyboard& keyboard) : m_keyboard(keyboard) {}
        void send(const devices::MidiMessage& message) override { m_keyboard.receive(message); }
        void close() override
        {
            if (isOpen()) {
                m_keyboard.portCloses += 1;
            }
            markClosed();
        }

      private:
        ScriptedKeyboard& m_keyboard;
    };
    std::unique_ptr<devices::MidiOutPort> openPort() { return std::make_unique<Port>(*this); }

    // What the keyboard received, in order.
    std::vector<devices::MidiMessage> received;
    int portCloses = 0;
    int captureCloses() const { return m_closes; }
    int captureOpens() const { return m_opens; }
    // The capture refuses to open; the state it reports (1 running, 0 still starting).
    bool refuseOpen = false;
    int runningState = 1;
    // False: reads find nothing, as from an input that stopped delivering.
    bool delivering = true;
    // Values served before any sound, as they are (non-finite ones included).
    std::deque<float> leadIn;

  private:
    static ScriptedKeyboard*& current()
    {
        static ScriptedKeyboard* keyboard = nullptr;
        return keyboard;
    }

    struct Sounding {
        std::uint64_t on = 0;
        std::uint64_t off = UINT64_MAX;
        int velocity = 0;
    };

    std::uint64_t now() const
    {
        const double seconds = std::chrono::duration<double>(m_clock.now() - m_epoch).count();
        return static_cast<std::uint64_t>(seconds * m_rate);
    }
    std::int32_t openCapture()
    {
        if (refuseOpen) {
            return -1;
        }
        m_opens += 1;
        // A new input starts with nothing waiting.
        m_produced = now();
        m_peakFrom = m_produced;
        return 1;
    }
    int state() const { return runningState; }
    void flush() { m_produced = now(); }
    // The loudest sample sounded since the last call, whether read or not, as the library's own worker sees it.
    float takePeak()
    {
        const std::uint64_t until = now();
        float p = 0;
        for (std::uint64_t f = std::max(m_peakFrom, until > std::uint64_t(m_rate) ? until - m_rate : 0); f < until;
             ++f) {
            p = std::max(p, std::fabs(sample(f)));
        }
        m_peakFrom = until;
        return p;
    }
    void receive(const devices::MidiMessage& message)
    {
        received.push_back(message);
        if (message.size() < 3) {
            return;
        }
        const int kind = message[0] & 0xF0;
        if (kind == 0x90 && message[2] > 0) {
            m_notes[message[1]] = {now(), UINT64_MAX, message[2]};
        }
        else if (kind == 0x80 || kind == 0x90) {
            if (auto it = m_notes.find(message[1]); it != m_notes.end() && it->second.off == UINT64_MAX) {
                it->second.off = now();
            }
        }
        else if (kind == 0xB0 && message[1] == 123) {
            for (auto& [note, sounding] : m_notes) {
                sounding.off = std::min(sounding.off, now());
            }
        }
    }
    float sample(std::uint64_t frame) const
    {
        double sum = 0;
        for (const auto& [note, s] : m_notes) {
            if (frame < s.on || m_voice == Voice::silent) {
                continue;
            }
            const double t = static_cast<double>(frame - s.on) / m_rate;
            const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            double level = 0.6 * s.velocity / 127.0;
            if (frame >= s.off) {
                // 64 frames of release.
                const double released = static_cast<double>(frame - s.off);
                if (released >= 64) {
                    continue;
                }
                level *= 1.0 - released / 64.0;
            }
            const double wave = std::sin(2 * std::numbers::pi * hz * t);
            switch (m_voice) {
            case Voice::organ:
                sum += level * wave;
                break;
            case Voice::piano:
                sum += level * std::exp(-t / 0.05) * wave;
                break;
            case Voice::clipping:
                sum += wave >= 0 ? 1.0 : -1.0;
                break;
            case Voice::silent:
                break;
            }
        }
        return static_cast<float>(std::clamp(sum, -1.0, 1.0));
    }
    std::int32_t read(float* out, std::int32_t frames)
    {
        std::int32_t given = 0;
        if (!delivering) {
            return 0;
        }
        while (given < frames && leadIn.size() >= 2) {
            out[2 * given] = leadIn.front();
            leadIn.pop_front();
            out[2 * given + 1] = leadIn.front();
            leadIn.pop_front();
            ++given;
        }
        const std::uint64_t until = now();
        while (given < frames && m_produced < until) {
            const float v = sample(m_produced++);
            out[2 * given] = v;
            out[2 * given + 1] = v;
            ++given;
        }
        return given;
    }

    const shell::UiThread& m_clock;
    Voice m_voice;
    int m_rate;
    devices::CaptureLibrary library_;
    std::chrono::steady_clock::time_point m_epoch;
    std::uint64_t m_produced = 0;
    std::map<int, Sounding> m_notes;
    std::uint64_t m_peakFrom = 0;
    int m_closes = 0;
    int m_opens = 0;
};

} // namespace brovane::testing
