/*
 * Supplies viewer synths for tests: a real SynthMidiPort drives an engine that logs its MIDI
 * messages and renders silence, while opened oscillators and edited data are recorded beside them.
 */
#include "testing/sound_viewer_fixture.h"

#include "app/devices/virtual_outputs.h"
#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace brovane::testing {
namespace {

// An engine that only keeps what it is told.
class RecordingEngine final : public synth_engine::SynthEngine {
  public:
    explicit RecordingEngine(Messages& log) : log_(log) {}
    void handleMidi(const std::vector<std::uint8_t>& message) override { log_.push_back(message); }
    void render(std::int16_t* samples, std::size_t count) override { std::fill_n(samples, count, std::int16_t{0}); }

  private:
    // A reference to the log owned by RecordingSynths, which must outlive the engine.
    Messages& log_;
};

} // namespace

ViewerSynthFactory RecordingSynths::factory()
{
    return [this](const merge::ResourceIndexPtr&, int oscillator) {
        // Checked before anything is recorded, so a simulated failure leaves no entry in opened.
        if (failure)
            throw std::runtime_error(*failure);
        opened.push_back(oscillator);
        ViewerSynth synth;
        synth.port = std::make_unique<devices::SynthMidiPort>(std::make_unique<RecordingEngine>(messages), nullptr,
                                                              nullptr, false);
        synth.useEditedData = [this](const formats::SoundEntry&, std::shared_ptr<ByteVector> data) {
            edited.push_back(std::move(data));
        };
        return synth;
    };
}

} // namespace brovane::testing
