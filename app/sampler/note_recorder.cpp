/*
 * Plays notes over MIDI and records what comes back as interleaved stereo. The work runs in steps
 * that read what the capture has and, when it has nothing, ask the delay function to call them
 * again, so no step blocks. The noise level from measureNoise sets the loudness limit that
 * recordNote uses to cut a take and waitForSilence uses to tell when a note has died away. These
 * operations flush and read the same capture, so one has to report back before the next starts.
 */
#include "app/sampler/note_recorder.h"

#include "app/devices/midi_devices.h"

#include <algorithm>
#include <cmath>

namespace brovane::sampler {

namespace {

constexpr auto pollWait = std::chrono::milliseconds(10);
constexpr int emptyReadsBeforeGivingUp = 300;

// Four times the noise, but at least 0.003: noise of 0.002 gives 0.008, while 0.0005 would give
// 0.002 and is raised to 0.003.
float threshold(float noise)
{
    return std::max(noise * 4.0f, 0.003f);
}

// The louder channel decides, so a sound on one side only still counts.
bool loudFrame(const std::vector<float>& frames, std::size_t i, float limit)
{
    return std::max(std::fabs(frames[2 * i]), std::fabs(frames[2 * i + 1])) >= limit;
}

} // namespace

KeyboardRig systemKeyboardRig()
{
    KeyboardRig rig;
    rig.midiOutputs = [] { return devices::listMidiOutputs(); };
    rig.openMidiOutput = [](std::size_t index) { return devices::openMidiOutput(index); };
    rig.capture = [] { return devices::captureLibrary(); };
    return rig;
}

// State of one recording, kept alive between reads by the pending wait that captures it.
struct NoteRecorder::Take {
    int note = 0;
    int holdFrames = 0;
    int totalFrames = 0;
    std::function<bool()> cancel;
    float noise = 0;
    TakeDone done;
    std::size_t length = 0; // frames to capture
    std::vector<float> captured;
    int emptyReads = 0;
    bool offSent = false;
};

NoteRecorder::NoteRecorder(Send send, devices::CaptureStream& capture, int channel, Delay delay)
    : m_send(std::move(send)), m_capture(capture), m_channel(std::clamp(channel, 0, 15)), m_delay(std::move(delay))
{
}

int NoteRecorder::rate()
{
    return std::max(m_capture.sampleRate(), 1);
}

// The bank goes out before the program because a MIDI device applies a bank selection with the
// program change that follows. Values that are not given are not sent.
void sendSoundSelection(const std::function<void(const devices::MidiMessage&)>& send, int channel,
                        std::optional<int> bankMsb, std::optional<int> bankLsb, std::optional<int> program)
{
    const auto status = [channel](int kind) { return static_cast<std::uint8_t>(kind | std::clamp(channel, 0, 15)); };
    const auto byte = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 127)); };
    if (bankMsb) {
        send({status(0xB0), 0, byte(*bankMsb)});
    }
    if (bankLsb) {
        send({status(0xB0), 32, byte(*bankLsb)});
    }
    if (program) {
        send({status(0xC0), byte(*program)});
    }
}

void NoteRecorder::sendSoundSelection(std::optional<int> bankMsb, std::optional<int> bankLsb,
                                      std::optional<int> program)
{
    sampler::sendSoundSelection(m_send, m_channel, bankMsb, bankLsb, program);
}

// Reports the loudest sample in 0.4 s of input, 19200 frames at 48000 Hz. Empty reads count
// towards the 400 too, so an input that delivers nothing ends after about 4 seconds of waits with
// 0.
void NoteRecorder::measureNoise(std::function<void(float)> done)
{
    m_capture.flush();
    struct Noise {
        std::size_t window = 0;
        std::size_t read = 0;
        int reads = 0;
        float loudest = 0;
    };
    auto state = std::make_shared<Noise>();
    state->window = static_cast<std::size_t>(std::lround(rate() * 0.4));
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, state, done, weak = std::weak_ptr<std::function<void()>>(step)] {
        while (state->reads < 400 && state->read < state->window) {
            ++state->reads;
            const std::vector<float> frames = m_capture.read(static_cast<int>(state->window - state->read));
            if (frames.empty()) {
                if (auto again = weak.lock()) {
                    m_delay(pollWait, [again] { (*again)(); });
                }
                return;
            }
            for (const float v : frames) {
                // One NaN or infinite sample must not decide the noise level.
                if (std::isfinite(v)) {
                    state->loudest = std::max(state->loudest, std::fabs(v));
                }
            }
            state->read += frames.size() / 2;
        }
        done(state->loudest);
    };
    // The step holds itself only through the pending wait.
    m_delay(std::chrono::milliseconds(0), [step] { (*step)(); });
}

void NoteRecorder::recordNote(int note, int velocity, int holdFrames, int totalFrames, std::function<bool()> cancel,
                              float noise, TakeDone done)
{
    auto take = std::make_shared<Take>();
    take->note = std::clamp(note, 0, 127);
    take->holdFrames = holdFrames;
    take->totalFrames = totalFrames;
    take->cancel = std::move(cancel);
    take->noise = noise;
    take->done = std::move(done);
    // 0.3 s more than asked for, because cutTake drops the silence before the sound starts and
    // should still have totalFrames left after it.
    take->length = static_cast<std::size_t>(std::max(totalFrames, 0) + std::lround(rate() * 0.3));
    take->captured.reserve(2 * take->length);
    // Flushed right before the note, so sound from before it does not enter the take.
    m_capture.flush();
    // Velocity starts at 1 because a Note On with velocity 0 means Note Off.
    m_send({static_cast<std::uint8_t>(0x90 | m_channel), static_cast<std::uint8_t>(take->note),
            static_cast<std::uint8_t>(std::clamp(velocity, 1, 127))});
    continueTake(take);
}

// Reads until the take is full, coming back through the delay when the input is empty. The ways
// out by cancel, error and completion all send Note Off, and offSent keeps it to one message.
void NoteRecorder::continueTake(const std::shared_ptr<Take>& take)
{
    const auto noteOff = [this, take] {
        if (!take->offSent) {
            take->offSent = true;
            m_send({static_cast<std::uint8_t>(0x80 | m_channel), static_cast<std::uint8_t>(take->note), 0});
        }
    };
    try {
        while (take->captured.size() / 2 < take->length) {
            if (take->cancel && take->cancel()) {
                noteOff();
                take->done(std::nullopt);
                return;
            }
            const std::vector<float> frames =
                m_capture.read(static_cast<int>(take->length - take->captured.size() / 2));
            if (frames.empty()) {
                // Counts empty reads in a row, about 3 seconds of them; what was captured until
                // then is still cut and delivered.
                if (++take->emptyReads > emptyReadsBeforeGivingUp) {
                    break;
                }
                m_delay(pollWait, [this, take] { continueTake(take); });
                return;
            }
            take->captured.insert(take->captured.end(), frames.begin(), frames.end());
            take->emptyReads = 0;
            // The hold is measured in captured frames, not by the clock, so it keeps to the
            // recording even when reads come late.
            if (take->captured.size() / 2 >= static_cast<std::size_t>(std::max(take->holdFrames, 0))) {
                noteOff();
            }
        }
    }
    catch (...) {
        noteOff();
        throw;
    }
    noteOff();
    finishTake(take);
}

void NoteRecorder::finishTake(const std::shared_ptr<Take>& take)
{
    take->done(cutTake(take->captured, rate(), take->totalFrames, take->noise));
}

// Cuts a take to start 2 ms before its first loud frame and fade out by 20 ms after its last. At
// 48000 Hz, loud frames from 1000 to 50000 give a start of 904 and an end of 50960, if that much
// was captured. Returns nothing for under 64 frames or when no frame is loud.
std::optional<std::vector<float>> cutTake(const std::vector<float>& captured, int rate, int totalFrames, float noise)
{
    rate = std::max(rate, 1);
    const std::size_t frames = captured.size() / 2;
    if (frames <= 63) {
        return std::nullopt;
    }
    const float limit = threshold(noise);
    std::size_t first = 0;
    while (first < frames && !loudFrame(captured, first, limit)) {
        ++first;
    }
    if (first == frames) {
        return std::nullopt;
    }
    std::size_t last = frames - 1;
    // Needs no lower bound: the search above found a loud frame, so this one stops there at the
    // latest.
    while (!loudFrame(captured, last, limit)) {
        --last;
    }
    const std::size_t start = first >= static_cast<std::size_t>(rate / 500) ? first - rate / 500 : 0;
    const std::size_t end = std::min(frames, last + rate / 50);
    const std::size_t width = end - start;
    // Shorter than totalFrames when the capture ran out; frames past the end of the sound stay in
    // the result as zeros.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(totalFrames, 0)), frames - start);
    const double fadeIn = std::max(rate / 1000, 1);
    const double fadeOut = std::max(rate / 100, 1);
    std::vector<float> out(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        double gain = static_cast<double>(k) < fadeIn ? static_cast<double>(k) / fadeIn : 1.0;
        // Tested first because width - k is unsigned and would wrap around past the end.
        if (k >= width) {
            gain = 0;
        }
        else if (static_cast<double>(width - k) <= fadeOut) {
            gain *= static_cast<double>(width - k) / fadeOut;
        }
        out[2 * k] = static_cast<float>(captured[2 * (start + k)] * gain);
        out[2 * k + 1] = static_cast<float>(captured[2 * (start + k) + 1] * gain);
    }
    return out;
}

// Calls `done` after 0.1 s of unbroken quiet, or after 3 s of examined sound if the note keeps
// ringing; the caller is not told which. The limit on rounds ends the wait when the input delivers
// nothing.
void NoteRecorder::waitForSilence(float noise, std::function<void()> done)
{
    struct Silence {
        std::size_t budget = 0;
        std::size_t examined = 0;
        std::size_t quiet = 0;
        std::size_t quietNeeded = 0;
        int rounds = 0;
        float limit = 0;
    };
    auto state = std::make_shared<Silence>();
    const int r = rate();
    state->budget = static_cast<std::size_t>(std::lround(r * 3.0));
    state->quietNeeded = static_cast<std::size_t>(r / 10);
    state->limit = threshold(noise);
    m_capture.flush();
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, state, done, weak = std::weak_ptr<std::function<void()>>(step)] {
        while (state->rounds < 1000 && state->examined < state->budget && state->quiet < state->quietNeeded) {
            ++state->rounds;
            const std::vector<float> frames =
                m_capture.read(static_cast<int>(std::max<std::size_t>(state->quietNeeded, 1)));
            if (frames.empty()) {
                if (auto again = weak.lock()) {
                    m_delay(pollWait, [again] { (*again)(); });
                }
                return;
            }
            for (std::size_t i = 0; i < frames.size() / 2; ++i) {
                // One loud frame starts the quiet count again, so pauses between sounds do not add
                // up.
                state->quiet = loudFrame(frames, i, state->limit) ? 0 : state->quiet + 1;
            }
            state->examined += frames.size() / 2;
        }
        done();
    };
    m_delay(std::chrono::milliseconds(0), [step] { (*step)(); });
}

} // namespace brovane::sampler
