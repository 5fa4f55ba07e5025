/*
 * Turns the packets of a capture stream, whatever its sample form, into blocks of 16-bit stereo
 * samples. Each timer tick runs poll(), which lets fill() move the waiting packets into the queued
 * buffers and then hands the full ones to the callback. A buffer is known by its index, which
 * travels from m_queued to m_filled and back to the end of m_queued. The opening function checks
 * the format and starts the stream before it builds the object, whose constructor starts the
 * timer.
 */
#include "app/devices/wave_in.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace brovane::devices {
namespace {

std::int16_t toInt16(double x)
{
    // A NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(x))
        return 0;
    // Clamping before scaling keeps the result within -32767..32767, so the cast cannot overflow:
    // 1.5 gives 32767 and -1.0 gives -32767.
    return static_cast<std::int16_t>(std::round(std::clamp(x, -1.0, 1.0) * 32767.0));
}

// One sample of a frame of the stream's own form, as -1..1.
double sampleAt(const std::uint8_t* frame, platform::SampleForm form, int channel)
{
    switch (form) {
    case platform::SampleForm::float32: {
        float v;
        // Copied rather than read through a cast pointer, since a frame need not be aligned for
        // its sample type.
        std::memcpy(&v, frame + 4 * channel, 4);
        return v;
    }
    case platform::SampleForm::float64: {
        double v;
        std::memcpy(&v, frame + 8 * channel, 8);
        return v;
    }
    case platform::SampleForm::int16: {
        std::int16_t v;
        std::memcpy(&v, frame + 2 * channel, 2);
        return v / 32768.0;
    }
    case platform::SampleForm::int32: {
        std::int32_t v;
        std::memcpy(&v, frame + 4 * channel, 4);
        return v / 2147483648.0;
    }
    case platform::SampleForm::int24: {
        const std::uint8_t* p = frame + 3 * channel;
        // The three little-endian bytes go into the top 24 bits, so that their sign bit becomes
        // the sign of the 32-bit value, and the shift back extends it: FF FF FF becomes
        // 0xFFFFFF00, then -1.
        const std::int32_t v =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                      static_cast<std::uint32_t>(p[2]) << 24) >>
            8;
        return v / 8388608.0;
    }
    case platform::SampleForm::int8:
        return static_cast<std::int8_t>(frame[channel]) / 128.0;
    case platform::SampleForm::other:
        break;
    }
    return 0.0;
}

} // namespace

std::vector<std::string> listWaveInDevices(platform::CaptureSystem& system)
{
    std::vector<platform::CaptureEndpoint> found;
    if (!system.endpoints(found))
        return {};
    std::vector<std::string> names;
    for (const auto& endpoint : found)
        names.push_back(endpoint.name);
    return names;
}

WaveInCapture::WaveInCapture(std::unique_ptr<platform::CaptureStream> stream, DataCallback onData, shell::UiThread& ui)
    : m_stream(std::move(stream)), m_onData(std::move(onData)), ui_(ui), m_headers(waveInBufferCount)
{
    // All buffers start out queued, in index order.
    for (std::size_t i = 0; i < m_headers.size(); ++i)
        m_queued.push_back(i);
    m_timer = ui_.startRepeating(waveInPollPeriod, [this] { poll(); });
}

WaveInCapture::~WaveInCapture()
{
    stop();
}

void WaveInCapture::fill()
{
    const platform::CaptureFormat format = m_stream->format();
    const int channels = std::max(format.channels, 1);
    platform::CapturePacket packet;
    // The queue is tested first: with no free buffer no packet is taken from the stream, and what
    // waits there is left for the next poll.
    while (!m_queued.empty() && m_stream->nextPacket(packet)) {
        for (std::uint32_t f = 0; f < packet.frames && !m_queued.empty(); ++f) {
            Header& header = m_headers[m_queued.front()];
            // Stays zero for a silent packet or one without data, so silence still takes up its
            // time in the buffers.
            std::int16_t pair[2] = {0, 0};
            if (!packet.silent && packet.data != nullptr) {
                const std::uint8_t* frame = packet.data + static_cast<std::size_t>(f) * format.blockAlign;
                pair[0] = toInt16(sampleAt(frame, format.form, 0));
                // A mono input is doubled to both sides; channels past the second are dropped.
                pair[1] = toInt16(sampleAt(frame, format.form, channels > 1 ? 1 : 0));
            }
            std::memcpy(header.data.data() + header.bytesRecorded, pair, 4);
            header.bytesRecorded += 4;
            // Frames add 4 bytes and 8192 is a multiple of 4, so the count meets this limit
            // exactly after 2048 frames and never steps over it.
            if (header.bytesRecorded == waveInBufferBytes) {
                header.done = true;
                m_filled.push_back(m_queued.front());
                m_queued.pop_front();
            }
        }
        // With every buffer full the rest of the packet is lost, as input that finds no buffer is on a device.
        m_stream->releasePacket();
    }
}

void WaveInCapture::poll()
{
    if (closed_)
        return;
    fill();
    // In the order they filled, not by position: a buffer queued again fills after those queued before it.
    const std::deque<std::size_t> full = std::exchange(m_filled, {});
    for (std::size_t i : full) {
        Header& header = m_headers[i];
        if (header.bytesRecorded > 0) {
            // Each block is a copy that the callback owns, so the buffer can be queued again at
            // once.
            std::vector<std::int16_t> block(header.bytesRecorded / 2);
            std::memcpy(block.data(), header.data.data(), block.size() * 2);
            m_onData(std::move(block));
        }
        header.done = false;
        header.bytesRecorded = 0;
        m_queued.push_back(i);
    }
}

void WaveInCapture::stop()
{
    if (closed_)
        return;
    poll();
    // Set only after the last poll, because poll() does nothing once this is true and the full
    // buffers would be lost.
    closed_ = true;
    ui_.cancel(m_timer);
    m_timer = 0;
    m_stream->stop();
}

std::unique_ptr<WaveInCapture> openWaveInCapture(std::uint32_t position, WaveInCapture::DataCallback onData,
                                                 int sampleRate, shell::UiThread& ui, platform::CaptureSystem& system)
{
    std::vector<platform::CaptureEndpoint> found;
    std::string id;
    if (position != platform::kWaveMapper && system.endpoints(found) && position < found.size())
        id = found[position].id;
    auto stream = system.open(id);
    if (!stream)
        return nullptr;
    const platform::CaptureFormat format = stream->format();
    // start() comes last in the chain, so a stream with a refused format is never started. An
    // unknown form has to be refused here, as sampleAt() would read it as plain silence.
    if (format.form == platform::SampleForm::other || format.blockAlign <= 0 || format.channels < 1 ||
        static_cast<int>(format.sampleRate) != sampleRate || !stream->start())
        return nullptr;
    return std::make_unique<WaveInCapture>(std::move(stream), std::move(onData), ui);
}

} // namespace brovane::devices
