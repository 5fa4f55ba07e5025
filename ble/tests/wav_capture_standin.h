/*
 * Builds WAV images in memory and plays them back through the platform's capture interfaces. A
 * WavCaptureSystem keeps its endpoints under a mutex and opens a WavStream on a copy of one, which
 * parses the chunks once, in its constructor. A reader then alternates nextPacket and
 * releasePacket: the read position moves only on release, and lost judges by that same position.
 */
#pragma once
// Capture endpoints fed from WAV files: each endpoint hands its file's frames over in packets, optionally with a
// silent packet among them, and can be lost once its frames are out, as an unplugged device would be.
#include "platform/audio_capture.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace brovane::ble::testing {

namespace audio = platform;

struct WavEndpoint {
    std::string name;
    std::string wav; // the whole file
    // Upper bound for a packet; the last one carries whatever frames remain.
    std::uint32_t packetFrames = 64;
    std::uint32_t silentFrames = 0; // a silent packet of this many frames after the first packet
    bool lostAtEnd = false;
};

// A WAV file in memory: the format chunk's fields and the data chunk's bytes.
inline std::string makeWav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           const std::string& data, bool extensible = false)
{
    // WAV fields are little-endian, so the low byte goes first: 0x1234 becomes 34 12.
    auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    auto u32 = [&](std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v & 0xFFFF)) + u16(static_cast<std::uint16_t>(v >> 16));
    };
    // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 48000 Hz a byte rate
    // of 192000.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::string fmt =
        u16(extensible ? 0xFFFE : tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
    // The extension brings the format chunk from 16 to 40 bytes. The 22 counts what follows it: 2
    // for valid bits, 4 for the mask, 16 for the GUID. The GUID's tail needs its explicit length
    // because it contains NUL bytes.
    if (extensible) {
        // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are the tag.
        fmt += u16(22) + u16(bits) + u32(0) + u16(tag) +
               std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    const std::string body = "WAVE" + std::string("fmt ") + u32(static_cast<std::uint32_t>(fmt.size())) + fmt + "data" +
                             u32(static_cast<std::uint32_t>(data.size())) + data;
    // The RIFF size covers everything after itself, including the "WAVE" mark.
    return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
}

// Reads from its own copy of the endpoint and of the sample bytes, so a stream does not depend on
// the system that opened it. Packets point into those bytes and are valid only while the stream
// exists.
class WavStream final : public audio::CaptureStream {
  public:
    explicit WavStream(const WavEndpoint& endpoint) : m_endpoint(endpoint)
    {
        const std::string& w = endpoint.wav;
        auto u16 = [&](std::size_t at) {
            // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended
            // into the high half.
            return static_cast<std::uint16_t>(static_cast<unsigned char>(w[at]) | static_cast<unsigned char>(w[at + 1])
                                                                                      << 8);
        };
        auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
        // The first chunk follows "RIFF", the size and "WAVE", 12 bytes in all.
        std::size_t at = 12;
        while (at + 8 <= w.size()) {
            const std::string id = w.substr(at, 4);
            const std::uint32_t size = u32(at + 4);
            if (id == "fmt ") {
                std::uint16_t tag = u16(at + 8);
                m_format.channels = u16(at + 10);
                m_format.sampleRate = u32(at + 12);
                m_format.blockAlign = u16(at + 20);
                const std::uint16_t bits = u16(at + 22);
                // An extensible header keeps the real tag at the start of the sub-format GUID, 24
                // bytes into the chunk's data and so 32 from the chunk's start.
                if (tag == 0xFFFE) {
                    tag = u16(at + 32);
                }
                if (tag == 3) {
                    m_format.form = bits == 32 ? audio::SampleForm::float32 : audio::SampleForm::float64;
                }
                else if (tag == 1) {
                    m_format.form = bits == 8    ? audio::SampleForm::int8
                                    : bits == 16 ? audio::SampleForm::int16
                                    : bits == 24 ? audio::SampleForm::int24
                                    : bits == 32 ? audio::SampleForm::int32
                                                 : audio::SampleForm::other;
                }
            }
            else if (id == "data") {
                // substr stops at the end of the file, so a size field larger than the file yields
                // just the bytes present.
                data_ = w.substr(at + 8, size);
            }
            at += 8 + size;
        }
    }
    audio::CaptureFormat format() override { return m_format; }
    bool start() override { return true; }
    // Hands out the frames at the current position without moving it; releasePacket must follow
    // before the next call. With 150 frames, packets of 64 and a silent packet of 32, the sequence
    // is 64, 32 silent, 64, 22, then false. The block alignment is a divisor here and must not be
    // zero.
    bool nextPacket(audio::CapturePacket& packet) override
    {
        const std::size_t frames = data_.size() / static_cast<std::size_t>(m_format.blockAlign);
        // This test comes before the end check, so the silent packet is delivered even when the
        // first packet held all the frames.
        if (m_packets == 1 && m_endpoint.silentFrames > 0 && !m_silentSent) {
            packet = {nullptr, m_endpoint.silentFrames, true};
            m_silentSent = true;
            // Silence takes nothing from the file, so its release must not advance the position.
            m_taken = 0;
            return true;
        }
        if (m_next >= frames) {
            return false;
        }
        m_taken = static_cast<std::uint32_t>(std::min<std::size_t>(m_endpoint.packetFrames, frames - m_next));
        packet = {reinterpret_cast<const std::uint8_t*>(data_.data()) +
                      m_next * static_cast<std::size_t>(m_format.blockAlign),
                  m_taken, false};
        return true;
    }
    void releasePacket() override
    {
        m_next += m_taken;
        ++m_packets;
    }
    // Handing over the last packet is not enough: the position reaches the end only when that
    // packet is released.
    bool lost() override
    {
        return m_endpoint.lostAtEnd && m_next * static_cast<std::size_t>(m_format.blockAlign) >= data_.size();
    }
    void stop() override {}

  private:
    WavEndpoint m_endpoint;
    audio::CaptureFormat m_format;
    std::string data_;
    std::size_t m_next = 0;
    std::uint32_t m_taken = 0;
    // Counts releases, the silent packet's included.
    int m_packets = 0;
    bool m_silentSent = false;
};

class WavCaptureSystem final : public audio::CaptureSystem {
  public:
    void add(WavEndpoint endpoint)
    {
        std::lock_guard lock(m_mutex);
        m_endpoints.push_back(std::move(endpoint));
    }
    bool endpoints(std::vector<audio::CaptureEndpoint>& found) override
    {
        std::lock_guard lock(m_mutex);
        for (const WavEndpoint& e : m_endpoints) {
            // Appends without clearing the caller's list. The prefixed name is the id that open
            // compares against.
            found.push_back({e.name, "wav:" + e.name});
        }
        return true;
    }
    std::unique_ptr<audio::CaptureStream> open(const std::string& id) override
    {
        std::lock_guard lock(m_mutex);
        for (const WavEndpoint& e : m_endpoints) {
            // An empty id selects the endpoint added first, as the default device. If two share a
            // name, the earlier one is opened.
            if (id == "wav:" + e.name || (id.empty() && &e == &m_endpoints.front())) {
                return std::make_unique<WavStream>(e);
            }
        }
        return nullptr;
    }

  private:
    std::mutex m_mutex;
    std::vector<WavEndpoint> m_endpoints;
};

} // namespace brovane::ble::testing
