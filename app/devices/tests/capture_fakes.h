#pragma once
// A capture system of the test's own: inputs by name, each stream at a chosen rate and form, fed frames by the test.
#include "platform/audio_capture.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace brovane::devices::test {

class FakeCaptureStream final : public platform::CaptureStream {
  public:
    struct Shared {
        std::deque<std::vector<float>> packets; // interleaved float frames of `channels`
        int channels = 2;
        std::uint32_t rate = 48000;
        bool started = false;
        bool stopped = false;
        bool refuseStart = false;
    };
    explicit FakeCaptureStream(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    platform::CaptureFormat format() override
    {
        return {m_shared->channels, m_shared->rate, platform::SampleForm::float32,
                m_shared->channels * static_cast<int>(sizeof(float))};
    }
    bool start() override
    {
        m_shared->started = !m_shared->refuseStart;
        return m_shared->started;
    }
    bool nextPacket(platform::CapturePacket& packet) override
    {
        if (m_shared->packets.empty())
            return false;
        m_current = m_shared->packets.front();
        packet.data = reinterpret_cast<const std::uint8_t*>(m_current.data());
        packet.frames = static_cast<std::uint32_t>(m_current.size() / static_cast<std::size_t>(m_shared->channels));
        packet.silent = false;
        return true;
    }
    void releasePacket() override { m_shared->packets.pop_front(); }
    bool lost() override { return false; }
    void stop() override { m_shared->stopped = true; }

  private:
    std::shared_ptr<Shared> m_shared;
    std::vector<float> m_current;
};

class FakeCaptureSystem final : public platform::CaptureSystem {
  public:
    std::vector<platform::CaptureEndpoint> inputs;
    bool listable = true;
    int listings = 0;
    std::vector<std::string> openedIds;
    std::shared_ptr<FakeCaptureStream::Shared> stream = std::make_shared<FakeCaptureStream::Shared>();
    bool refuseOpen = false;

    bool endpoints(std::vector<platform::CaptureEndpoint>& found) override
    {
        ++listings;
        if (listable)
            found = inputs;
        return listable;
    }
    std::unique_ptr<platform::CaptureStream> open(const std::string& id) override
    {
        openedIds.push_back(id);
        if (refuseOpen)
            return nullptr;
        return std::make_unique<FakeCaptureStream>(stream);
    }
    // `frames` stereo frames whose samples are value(frame, channel).
    template <class F> void feed(int frames, F value)
    {
        std::vector<float> packet(static_cast<std::size_t>(frames) * 2);
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                packet[static_cast<std::size_t>(2 * f + c)] = static_cast<float>(value(f, c));
        stream->packets.push_back(std::move(packet));
    }
};

} // namespace brovane::devices::test
