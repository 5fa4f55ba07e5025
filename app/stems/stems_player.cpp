/*
 * Plays a set of stems as one stereo mix and can record what is played. The output calls render(),
 * which takes frames from a queue at the song's rate, interpolates them to the device rate and
 * applies the master gain. When the queue runs short, produceBlock() refills it, straight from the
 * stems at speed 1 and by overlapping matched segments at any other speed. The read position
 * therefore runs ahead of the sound, and positionFrames() subtracts what is still queued. A seek,
 * pause or speed change empties the queue.
 */
#include "app/stems/stems_player.h"

#include "app/shell/app_settings.h"
#include "app/stems/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace brovane::stems {
namespace {

std::int16_t toInt16(double value)
{
    // Rounding comes before the clamp, so an overdriven mix saturates instead of wrapping: 40000.3
    // becomes 32767.
    const double rounded = std::round(value); // halves away from zero
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

} // namespace

StemTrack StemTrack::fromFloats(StemInfo info, const std::vector<float>& floats, std::int64_t frameCount)
{
    StemTrack track;
    track.info = std::move(info);
    track.samples.reserve(floats.size());
    for (float x : floats)
        track.samples.push_back(toInt16(static_cast<double>(x) * 32767.0));
    const std::int64_t frames = std::max<std::int64_t>(0, frameCount);
    // One peak per 256 frames, the last group possibly partial: 1000 frames give (1000 + 255) /
    // 256 = 4 peaks.
    track.peaks.assign(static_cast<std::size_t>((frames + 255) / 256), 0.0f);
    // The data may hold fewer frames than announced; the peaks past its end stay 0.
    const std::int64_t stored = std::min<std::int64_t>(frames, static_cast<std::int64_t>(floats.size() / 2));
    for (std::int64_t f = 0; f < stored; ++f) {
        float& peak = track.peaks[static_cast<std::size_t>(f / 256)];
        peak = std::max({peak, std::abs(floats[static_cast<std::size_t>(2 * f)]),
                         std::abs(floats[static_cast<std::size_t>(2 * f + 1)])});
    }
    return track;
}

StemsPlayer::StemsPlayer(int sampleRate, std::int64_t frameCount, std::vector<StemTrack> stems, shell::UiThread& ui,
                         const shell::AppSettings* settings)
    : m_sampleRate(sampleRate), m_frameCount(std::max<std::int64_t>(0, frameCount)), m_stems(std::move(stems)), ui_(ui),
      m_settings(settings), m_queue(2 * queueCapacityFrames, 0.0f), m_overlap(2 * windowFrames, 0.0),
      m_window(windowFrames), m_self(std::make_shared<StemsPlayer*>(this))
{
    // A raised cosine, 0 at j = 0 and 1 in the middle. Two copies half a window apart add up to 1,
    // so overlapped segments keep their level.
    for (int j = 0; j < windowFrames; ++j)
        m_window[static_cast<std::size_t>(j)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * j / windowFrames);
}

StemsPlayer::~StemsPlayer()
{
    // The output first: once it is closed nothing renders while the rest goes.
    if (m_output)
        m_output->close();
    dropRecording();
    // The callbacks and the posted end-of-song task hold only weak pointers to this, so from here
    // on they find no player and do nothing.
    m_self.reset();
}

void StemsPlayer::play()
{
    if (m_output)
        return;
    // Starting at the end of the song begins again from the top; otherwise the first render would
    // end at once.
    if (m_readPosition >= static_cast<double>(m_frameCount))
        m_readPosition = 0.0;
    resetStream();
    const devices::AudioOutputChoice choice =
        m_settings != nullptr ? devices::audioOutputChoice(*m_settings) : devices::AudioOutputChoice{};
    // Must be set before the output starts, because renderMix() derives its resampling step from
    // it.
    m_outputRate = choice.rate;
    auto output = devices::openAudioOutput(choice.bits, choice.device, choice.frames, choice.rate);
    m_output = output;
    std::weak_ptr<StemsPlayer*> self = m_self;
    output->start(
        [self](std::int16_t* samples, std::size_t count) {
            if (auto player = self.lock())
                (*player)->render(samples, count);
        },
        gate_);
}

void StemsPlayer::pause()
{
    {
        const auto held = hold();
        // Rewinds to the frame being heard. This needs the queue counters, so it has to come
        // before resetStream() clears them, or the queued audio would be skipped on resume.
        m_readPosition = static_cast<double>(positionFrames());
    }
    if (m_output) {
        auto output = std::move(m_output);
        m_output.reset();
        output->close();
    }
    resetStream();
}

void StemsPlayer::seek(double frame)
{
    const auto held = hold();
    m_readPosition = std::clamp(frame, 0.0, static_cast<double>(m_frameCount));
    resetStream();
}

void StemsPlayer::setSpeed(double value)
{
    const auto held = hold();
    // Read before speed_ changes, since the queued frames were made at the old speed. The calls
    // below take hold() again while it is held here, so it must allow nesting.
    const double position = static_cast<double>(positionFrames());
    // Snaps to steps of 0.05: 1.03 * 20 = 20.6 rounds to 21 and gives 1.05. A value near normal
    // speed, such as 0.98, becomes exactly 1.0, which produceBlock() tests for.
    speed_ = std::round(value * 20.0) / 20.0;
    seek(position);
}

void StemsPlayer::setLoopPoints(std::optional<std::int64_t> a, std::optional<std::int64_t> b)
{
    // Points set in reverse order are swapped. With only one set there is no loop yet, and
    // loopActive() stays false.
    if (a && b && *b < *a)
        std::swap(a, b);
    const auto held = hold();
    m_loopStart = a;
    m_loopEnd = b;
}

std::int64_t StemsPlayer::positionFrames() const
{
    const auto held = hold();
    // A queued frame covers speed_ song frames. With the read position at 48000, 1024 frames
    // queued, 24 of them used and speed 0.5, the result is 48000 - 1000 * 0.5 = 47500.
    const double position = std::round(m_readPosition - (m_queuedFrames - m_queueReadPosition) * speed_);
    return static_cast<std::int64_t>(std::clamp(position, 0.0, static_cast<double>(m_frameCount)));
}

bool StemsPlayer::isStemAudible(const StemTrack& stem) const
{
    if (stem.muted)
        return false;
    const bool anySolo = std::any_of(m_stems.begin(), m_stems.end(), [](const StemTrack& s) { return s.solo; });
    return anySolo ? stem.solo : true;
}

bool StemsPlayer::loopActive() const
{
    // The loop must be longer than a twentieth of a second: at 44100 Hz more than 2205 frames.
    // Equal points therefore never loop.
    return loopEnabled && m_loopStart && m_loopEnd && *m_loopEnd - *m_loopStart > m_sampleRate / 20;
}

void StemsPlayer::resetStream()
{
    m_queuedFrames = 0;
    m_queueReadPosition = 0.0;
    std::fill(m_overlap.begin(), m_overlap.end(), 0.0);
    // -1 means there is no earlier segment to match, so the next one starts exactly at the read
    // position.
    m_previousSegmentStart = -1;
}

// Settles mute, solo and level once per render call instead of once per sample. The list points
// into m_stems, whose elements must not move while it is in use.
void StemsPlayer::buildMixList()
{
    m_mixList.clear();
    for (const auto& stem : m_stems)
        if (isStemAudible(stem) && stem.level > 0.0)
            m_mixList.push_back(&stem);
}

double StemsPlayer::mixedSample(std::int64_t frame, int channel) const
{
    // Frames outside the song read as silence, so segments and blocks may reach past either end
    // without checks of their own.
    if (frame < 0 || frame >= m_frameCount)
        return 0.0;
    const auto index = static_cast<std::size_t>(2 * frame + channel);
    double sum = 0.0;
    for (const StemTrack* stem : m_mixList)
        if (index < stem->samples.size())
            sum += stem->samples[index] * stem->level;
    return sum / 32768.0;
}

double StemsPlayer::monoSample(std::int64_t frame) const
{
    return mixedSample(frame, 0) + mixedSample(frame, 1);
}

void StemsPlayer::appendToQueue(double left, double right)
{
    if (m_queuedFrames >= queueCapacityFrames)
        return;
    m_queue[static_cast<std::size_t>(2 * m_queuedFrames)] = static_cast<float>(left);
    m_queue[static_cast<std::size_t>(2 * m_queuedFrames + 1)] = static_cast<float>(right);
    ++m_queuedFrames;
}

std::int64_t StemsPlayer::searchSegmentStart(std::int64_t h) const
{
    // Mono sums on every fourth frame, read once for the reference and for all 97 offsets together.
    constexpr int points = 256;
    constexpr int reach = 384;
    // Where the previous segment would naturally continue. The candidate that most resembles this
    // stretch joins it with the least audible phase break.
    const std::int64_t p = m_previousSegmentStart + blockFrames;
    std::array<double, points> reference{};
    for (int k = 0; k < points; ++k)
        reference[static_cast<std::size_t>(k)] = monoSample(p + 4 * k);
    constexpr int span = (2 * reach) / 4 + points; // 448 values from h - 384 on
    std::array<double, span> candidates{};
    for (int i = 0; i < span; ++i)
        candidates[static_cast<std::size_t>(i)] = monoSample(h - reach + 4 * i);
    double best = -1e30;
    std::int64_t start = h;
    for (int o = -reach; o <= reach; o += 8) {
        // Candidates lie four frames apart, so an offset step of 8 moves two entries: o = -384
        // starts at 0 and o = 384 at 192, whose last entry is 192 + 255 = 447.
        const int first = (o + reach) / 4;
        double similarity = 0.0;
        for (int k = 0; k < points; ++k)
            similarity += reference[static_cast<std::size_t>(k)] * candidates[static_cast<std::size_t>(first + k)];
        // The strict comparison keeps the earliest of equal matches; in silence every sum is 0 and
        // h - 384 is taken.
        if (similarity > best) {
            best = similarity;
            start = h + o;
        }
    }
    return start;
}

void StemsPlayer::produceBlock()
{
    // Tested once per block, so a block begun before the loop end is still played whole.
    // Forgetting the previous segment makes the next one start exactly at the loop start instead
    // of being matched to the old place.
    if (loopActive() && m_readPosition >= static_cast<double>(*m_loopEnd)) {
        m_readPosition = static_cast<double>(*m_loopStart);
        m_previousSegmentStart = -1;
    }
    if (speed_ == 1.0) {
        const auto s = static_cast<std::int64_t>(std::floor(m_readPosition));
        for (int j = 0; j < blockFrames; ++j)
            appendToQueue(mixedSample(s + j, 0), mixedSample(s + j, 1));
        m_readPosition = static_cast<double>(s + blockFrames);
        return;
    }
    const auto h = static_cast<std::int64_t>(std::floor(m_readPosition));
    const std::int64_t e = m_previousSegmentStart < 0 ? h : searchSegmentStart(h);
    for (int j = 0; j < windowFrames; ++j) {
        const double w = m_window[static_cast<std::size_t>(j)];
        m_overlap[static_cast<std::size_t>(2 * j)] += mixedSample(e + j, 0) * w;
        m_overlap[static_cast<std::size_t>(2 * j + 1)] += mixedSample(e + j, 1) * w;
    }
    for (int j = 0; j < blockFrames; ++j)
        appendToQueue(m_overlap[static_cast<std::size_t>(2 * j)], m_overlap[static_cast<std::size_t>(2 * j + 1)]);
    // The second part of the window is not finished yet: it moves to the front, where the next
    // segment is added to it.
    std::copy(m_overlap.begin() + 2 * blockFrames, m_overlap.end(), m_overlap.begin());
    std::fill(m_overlap.begin() + 2 * blockFrames, m_overlap.end(), 0.0);
    m_previousSegmentStart = e;
    // Advances from the nominal position, not from the matched start e, so the search offsets do
    // not add up to drift. At speed 0.5 a block of output uses half a block of song.
    m_readPosition += speed_ * blockFrames;
}

void StemsPlayer::endOfSong()
{
    // Rendering goes on, in silence, until the UI thread handles the end; the flag keeps those
    // calls from posting it again.
    if (m_endPending)
        return;
    m_endPending = true;
    std::weak_ptr<StemsPlayer*> self = m_self;
    ui_.post([self] {
        auto player = self.lock();
        if (!player)
            return;
        StemsPlayer& p = **player;
        p.pause();
        p.m_endPending = false;
        // Has to follow pause(), which stores the audible position. onEnd then sees a stopped
        // player at the start.
        p.m_readPosition = 0.0;
        if (p.onEnd)
            p.onEnd();
    });
}

// Recording takes the finished buffer, so it contains the master gain, the clipping and any
// silence at the end.
void StemsPlayer::render(std::int16_t* buffer, std::size_t count)
{
    renderMix(buffer, count);
    recordBlock(buffer, count);
}

void StemsPlayer::renderMix(std::int16_t* buffer, std::size_t count)
{
    buildMixList();
    const std::size_t frames = count / 2;
    // Song frames per output frame: 44100 / 48000 = 0.91875.
    const double step = m_outputRate > 0 ? static_cast<double>(m_sampleRate) / m_outputRate : 1.0;
    for (std::size_t j = 0; j < frames; ++j) {
        // Interpolation reads frame i and the one after it, so both must be queued.
        while (m_queueReadPosition + 1.0 >= static_cast<double>(m_queuedFrames)) {
            if (m_readPosition >= static_cast<double>(m_frameCount) && !loopActive()) {
                std::fill(buffer + 2 * j, buffer + count, std::int16_t{0});
                endOfSong();
                return;
            }
            if (m_queueReadPosition >= 1.0) {
                // Drops the frames already used and keeps the fraction: a position of 700.25
                // removes 700 frames and continues at 0.25.
                const int k = static_cast<int>(std::floor(m_queueReadPosition));
                std::copy(m_queue.begin() + 2 * k, m_queue.begin() + 2 * m_queuedFrames, m_queue.begin());
                m_queuedFrames -= k;
                m_queueReadPosition -= k;
            }
            produceBlock();
        }
        const int i = static_cast<int>(std::floor(m_queueReadPosition));
        const double f = m_queueReadPosition - i;
        for (int c = 0; c < 2; ++c) {
            // The gain is applied here, after the queue, so it acts at once, while stem levels are
            // mixed in earlier and are heard only after the frames already queued.
            const double v = (m_queue[static_cast<std::size_t>(2 * i + c)] * (1.0 - f) +
                              m_queue[static_cast<std::size_t>(2 * (i + 1) + c)] * f) *
                             masterGain * 32767.0;
            buffer[2 * j + static_cast<std::size_t>(c)] = toInt16(v);
        }
        m_queueReadPosition += step;
    }
    if (count % 2 != 0)
        buffer[count - 1] = 0;
}

void StemsPlayer::startRecording(std::optional<std::uint32_t> inputDevice, platform::CaptureSystem& captureSystem)
{
    dropRecording();
    {
        const auto held = hold();
        m_recording.emplace();
    }
    m_capturedInput.reset();
    // Playback starts after the sink exists, so its first block is recorded, and before the
    // capture opens, which needs the output rate that play() sets.
    if (!m_output)
        play();
    if (inputDevice) {
        m_capturedInput.emplace();
        std::weak_ptr<StemsPlayer*> self = m_self;
        m_capture = devices::openWaveInCapture(
            *inputDevice,
            [self](std::vector<std::int16_t> block) {
                if (auto player = self.lock(); player && (*player)->m_capturedInput)
                    (*player)->m_capturedInput->push_back(std::move(block));
            },
            m_outputRate, ui_, captureSystem);
    }
}

void StemsPlayer::recordBlock(const std::int16_t* buffer, std::size_t count)
{
    if (m_recording)
        m_recording->insert(m_recording->end(), buffer, buffer + count);
}

std::optional<std::vector<std::uint8_t>> StemsPlayer::stopRecording()
{
    std::optional<std::vector<std::int16_t>> sink;
    {
        const auto held = hold();
        // Taken under the hold so that rendering stops appending before the samples are converted.
        sink = std::exchange(m_recording, std::nullopt);
    }
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    const auto input = std::exchange(m_capturedInput, std::nullopt);
    if (!sink)
        return std::nullopt;
    std::vector<float> mix(sink->size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = static_cast<float>((*sink)[i] / 32768.0);
    if (input) {
        std::size_t i = 0;
        for (const auto& block : *input)
            for (std::int16_t s : block) {
                if (i >= mix.size())
                    break;
                // The input is added sample by sample from the start of the mix and held to full
                // scale: 0.75 + 16384 / 32768 = 1.25 becomes 1.0. Input beyond the mix's length is
                // dropped.
                mix[i] = static_cast<float>(std::clamp(static_cast<double>(mix[i]) + s / 32768.0, -1.0, 1.0));
                ++i;
            }
    }
    // The mix was captured after resampling, so the file carries the output rate, not the song's.
    return writeWav(mix, m_outputRate, 16);
}

// Discards the mix and the input without making a file; with nothing recording it changes nothing.
void StemsPlayer::dropRecording()
{
    {
        const auto held = hold();
        m_recording.reset();
    }
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    m_capturedInput.reset();
}

} // namespace brovane::stems
