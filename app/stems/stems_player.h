#pragma once
// Playback of a session's stems through the sound card: a level, a mute and a solo per stem, a master gain, a speed
// of 0.5 to 1.5 that keeps the pitch (waveform-similarity overlap-add), a movable position and an A-B loop.
// Everything runs on the UI thread: the output's timer calls render() whenever it needs a block.

#include "app/devices/audio_output.h"
#include "app/devices/wave_in.h"
#include "app/shell/ui_thread.h"
#include "app/stems/stems_session.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brovane::shell {
class AppSettings;
}

namespace brovane::stems {

struct StemTrack {
    StemInfo info;
    std::vector<std::int16_t> samples; // interleaved stereo
    std::vector<float> peaks;          // the largest |x| of both channels per 256 frames
    double level = 1.0;
    bool muted = false;
    bool solo = false;

    // The stem's floats as 16-bit values, with peaks over `frameCount` frames (frames the stem lacks count as 0).
    static StemTrack fromFloats(StemInfo info, const std::vector<float>& floats, std::int64_t frameCount);
};

class StemsPlayer {
  public:
    static constexpr int blockFrames = 1024;
    static constexpr int windowFrames = 2048;
    static constexpr int queueCapacityFrames = 32768;

    // `settings` may be null: the default device at 48,000 Hz, 512 frames, 16 bits. The output may render on the
    // render thread: what render() reads or writes is changed only while holding hold(), which the player's own
    // steps take; a caller that changes a stem's level, mute or solo, the master gain or the loop switch while it
    // plays takes it too, for that change alone.
    StemsPlayer(int sampleRate, std::int64_t frameCount, std::vector<StemTrack> stems, shell::UiThread& ui,
                const shell::AppSettings* settings = nullptr);
    ~StemsPlayer();
    StemsPlayer(const StemsPlayer&) = delete;
    StemsPlayer& operator=(const StemsPlayer&) = delete;

    // Opens the output (its errors pass unchanged) and starts; nothing while playing. From 0 when at the end.
    void play();
    // Keeps the audible position, closes the output, empties the stream.
    void pause();
    void seek(double frame);
    void setSpeed(double value);
    void setLoopPoints(std::optional<std::int64_t> a, std::optional<std::int64_t> b);
    std::int64_t positionFrames() const;
    bool isStemAudible(const StemTrack& stem) const;
    // Fills `count` interleaved 16-bit values (count / 2 frames).
    void render(std::int16_t* buffer, std::size_t count);
    void resetStream();
    bool loopActive() const;
    bool playing() const { return m_output != nullptr; }
    [[nodiscard]] std::unique_lock<std::recursive_mutex> hold() const
    {
        return std::unique_lock<std::recursive_mutex>(*gate_);
    }

    // Records the blocks the player renders, as they go to the sound card, and with `inputDevice` (a position in
    // devices::listWaveInDevices() or platform::kWaveMapper) the audio input beside them; an input that does not
    // open leaves the recording without one. Starts playback when stopped; play()'s errors pass unchanged, with the
    // recording begun.
    void startRecording(std::optional<std::uint32_t> inputDevice,
                        platform::CaptureSystem& captureSystem = platform::systemCapture());
    // The recording as a 16-bit stereo WAV file at the output's rate, the input laid over the mix from their first
    // samples; none when no recording ran.
    std::optional<std::vector<std::uint8_t>> stopRecording();
    // Called after every block render() fills.
    void recordBlock(const std::int16_t* buffer, std::size_t count);
    // Drops the recording and stops the input, with no file.
    void dropRecording();
    bool recording() const { return m_recording.has_value(); }
    bool recordingInput() const { return m_capture != nullptr; }
    // Interleaved 16-bit samples recorded so far.
    std::size_t recordedSamples() const
    {
        const auto held = hold();
        return m_recording ? m_recording->size() : 0;
    }

    int sampleRate() const { return m_sampleRate; }
    std::int64_t frameCount() const { return m_frameCount; }
    std::vector<StemTrack>& stems() { return m_stems; }
    const std::vector<StemTrack>& stems() const { return m_stems; }
    double speed() const { return speed_; }
    double readPosition() const { return m_readPosition; }
    int outputRate() const { return m_outputRate; }
    const std::optional<std::int64_t>& loopStart() const { return m_loopStart; }
    const std::optional<std::int64_t>& loopEnd() const { return m_loopEnd; }
    const std::shared_ptr<devices::AudioOutput>& output() const { return m_output; }

    double masterGain = 1.0;
    bool loopEnabled = false;
    std::function<void()> onEnd;

  private:
    double mixedSample(std::int64_t frame, int channel) const;
    double monoSample(std::int64_t frame) const;
    void buildMixList();
    void produceBlock();
    void appendToQueue(double left, double right);
    std::int64_t searchSegmentStart(std::int64_t h) const;
    void endOfSong();
    void renderMix(std::int16_t* buffer, std::size_t count);

    int m_sampleRate;
    std::int64_t m_frameCount;
    std::vector<StemTrack> m_stems;
    shell::UiThread& ui_;
    const shell::AppSettings* m_settings;
    double speed_ = 1.0;
    std::optional<std::int64_t> m_loopStart;
    std::optional<std::int64_t> m_loopEnd;
    double m_readPosition = 0.0;
    std::shared_ptr<devices::AudioOutput> m_output;
    int m_outputRate = 48000;
    std::vector<float> m_queue;
    int m_queuedFrames = 0;
    double m_queueReadPosition = 0.0;
    std::vector<double> m_overlap;
    std::vector<double> m_window;
    std::int64_t m_previousSegmentStart = -1;
    bool m_endPending = false;
    std::vector<const StemTrack*> m_mixList;
    std::optional<std::vector<std::int16_t>> m_recording;
    std::unique_ptr<devices::WaveInCapture> m_capture;
    std::optional<std::vector<std::vector<std::int16_t>>> m_capturedInput;
    // Posted work checks that the player is still there.
    std::shared_ptr<StemsPlayer*> m_self;
    // Held by the output around each round of renders (tried there, never waited for).
    std::shared_ptr<std::recursive_mutex> gate_ = std::make_shared<std::recursive_mutex>();
};

} // namespace brovane::stems
