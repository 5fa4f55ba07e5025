#pragma once
// Stand-ins for the audio tests: a wave output that records what it is given, a clock that follows the hand
// clock of the test's UI thread, a port that records messages, and a synth engine with a miss counter.
#include "app/devices/audio_output.h"
#include "app/devices/midi_out_port.h"
#include "testing/manual_ui_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brovane::devices::test {

class FakeWaveOut final : public WaveOutSystem {
  public:
    struct Port final : WaveOutPort {
        FakeWaveOut* owner;
        explicit Port(FakeWaveOut* o) : owner(o) {}
        std::vector<platform::WaveBuffer*> mine;
        void write(platform::WaveBuffer& buffer) override
        {
            mine.push_back(&buffer);
            owner->written.push_back(&buffer);
            owner->writtenBytes.push_back(buffer.data);
        }
        void reset() override
        {
            ++owner->resets;
            forget();
        }
        void close() override
        {
            ++owner->closes;
            forget();
        }
        // The buffers go with the output: the device lets go of them.
        void forget()
        {
            for (auto* b : mine) {
                b->done.store(true);
                std::erase(owner->written, b);
            }
            mine.clear();
        }
    };

    std::vector<std::optional<std::string>> list{std::string("Speakers")};
    std::uint32_t refuseCode = 0; // non-zero: every open is refused with it
    std::vector<std::uint32_t> openedIds;
    std::vector<platform::WaveBuffer*> written;
    std::vector<std::vector<std::uint8_t>> writtenBytes;
    int resets = 0;
    int closes = 0;

    std::vector<std::optional<std::string>> devices() override { return list; }
    std::unique_ptr<WaveOutPort> open(std::uint32_t id, int, int, std::uint32_t& code) override
    {
        openedIds.push_back(id);
        code = refuseCode;
        if (refuseCode != 0)
            return nullptr;
        return std::make_unique<Port>(this);
    }
    // The device plays every written buffer.
    void playAll()
    {
        for (auto* b : written)
            b->done.store(true);
        written.clear();
    }
};

// A wave device that plays whatever it is given at once, from any thread, and keeps only counts: how many buffers
// came and the largest 16-bit sample of the last one.
class PlayingWaveOut final : public WaveOutSystem {
  public:
    struct Port final : WaveOutPort {
        PlayingWaveOut& owner;
        explicit Port(PlayingWaveOut& o) : owner(o) {}
        void write(platform::WaveBuffer& buffer) override
        {
            int peak = 0;
            for (std::size_t i = 0; i + 1 < buffer.data.size(); i += 2) {
                const auto v = static_cast<std::int16_t>(buffer.data[i] | buffer.data[i + 1] << 8);
                peak = std::max(peak, std::abs(static_cast<int>(v)));
            }
            owner.lastPeak.store(peak, std::memory_order_relaxed);
            owner.writes.fetch_add(1, std::memory_order_release);
            buffer.done.store(true, std::memory_order_release);
        }
        void reset() override {}
        void close() override {}
    };
    std::atomic<int> writes{0};
    std::atomic<int> lastPeak{0};
    std::vector<std::optional<std::string>> devices() override { return {std::string("Speakers")}; }
    std::unique_ptr<WaveOutPort> open(std::uint32_t, int, int, std::uint32_t& code) override
    {
        code = 0;
        return std::make_unique<Port>(*this);
    }
};

// A wave device that plays in real time on a thread of its own: one written buffer per buffer's length, in order.
// It counts the turns it found nothing queued once it had begun (underruns) and the buffers that were all silence.
// While `stalled` is set it plays nothing and asks for nothing, as a card that hangs.
class RealTimeWaveOut final : public WaveOutSystem {
  public:
    struct Port final : WaveOutPort {
        RealTimeWaveOut& owner;
        std::chrono::microseconds period;
        std::mutex mutex; // the stand-in's own queue; the output's refill is the only writer
        std::deque<platform::WaveBuffer*> queued;
        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        std::thread device;
        Port(RealTimeWaveOut& o, int sampleRate, int bits)
            : owner(o), period(0), bytesPerFrame(bits / 8 * 2), rate(sampleRate)
        {
            device = std::thread([this] { play(); });
        }
        ~Port() override { close(); }
        void write(platform::WaveBuffer& buffer) override
        {
            const std::lock_guard lock(mutex);
            if (period.count() == 0)
                period = std::chrono::microseconds(static_cast<std::int64_t>(buffer.data.size()) * 1'000'000 /
                                                   (bytesPerFrame * rate));
            queued.push_back(&buffer);
            started = true;
        }
        void reset() override
        {
            const std::lock_guard lock(mutex);
            for (auto* b : queued)
                b->done.store(true, std::memory_order_release);
            queued.clear();
            started = false;
        }
        void close() override
        {
            if (device.joinable()) {
                stop = true;
                device.join();
            }
            reset();
        }
        int underruns() const override { return owner.underruns.load(); }

      private:
        int bytesPerFrame;
        int rate;
        void play()
        {
            auto next = std::chrono::steady_clock::now();
            while (!stop) {
                std::chrono::microseconds wait{1000};
                {
                    const std::lock_guard lock(mutex);
                    if (started && period.count() > 0 && !owner.stalled) {
                        wait = period;
                        if (queued.empty()) {
                            ++owner.underruns;
                        }
                        else {
                            platform::WaveBuffer* b = queued.front();
                            queued.pop_front();
                            if (std::all_of(b->data.begin(), b->data.end(), [](std::uint8_t v) { return v == 0; }))
                                ++owner.silentBlocks;
                            ++owner.played;
                            b->done.store(true, std::memory_order_release);
                        }
                    }
                }
                next += wait;
                // A turn of its own that came late (a loaded machine) is not made up in a burst, which would
                // drain the queue faster than any card does.
                if (const auto now = std::chrono::steady_clock::now(); now > next + wait)
                    next = now;
                std::this_thread::sleep_until(next);
            }
        }
    };
    std::atomic<int> underruns{0};
    std::atomic<int> silentBlocks{0};
    std::atomic<int> played{0};
    std::atomic<bool> stalled{false};
    std::vector<std::optional<std::string>> devices() override { return {std::string("Speakers")}; }
    std::unique_ptr<WaveOutPort> open(std::uint32_t, int rate, int bits, std::uint32_t& code) override
    {
        code = 0;
        return std::make_unique<Port>(*this, rate, bits);
    }
};

// The hand clock of the UI thread, plus time the test adds by itself (a render that takes a while).
class HandClock final : public AudioClock {
  public:
    explicit HandClock(const testing::ManualUiThread& ui) : ui_(ui) {}
    std::chrono::steady_clock::time_point now() const override { return ui_.now() + extra; }
    std::chrono::microseconds extra{0};

  private:
    const testing::ManualUiThread& ui_;
};

class RecordingPort final : public MidiOutPort {
  public:
    void send(const MidiMessage& message) override { messages.push_back(message); }
    void close() override
    {
        ++closes;
        markClosed();
    }
    std::vector<MidiMessage> messages;
    int closes = 0;
};

} // namespace brovane::devices::test
