#pragma once
// The built-in synth as the device layer uses it: an engine made over sound sources at a rate, fed MIDI and
// rendering 16-bit stereo. The synth installs its factory and the open sets' sources here; until it does there is
// no engine, no set source, and no set sound is accepted.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

// One source of sounds: a loaded library bank or an open set's sounds.
class SoundSource {
  public:
    virtual ~SoundSource() = default;
    virtual std::string name() const = 0;
};
using SoundSourceList = std::vector<std::shared_ptr<const SoundSource>>;

class SynthEngine {
  public:
    virtual ~SynthEngine() = default;
    virtual void handleMidi(const std::vector<std::uint8_t>& message) = 0;
    // Fills the whole array with interleaved stereo samples of the next frames.
    virtual void render(std::int16_t* samples, std::size_t count) = 0;
    // Grows by one for every note-on no sound zone answered.
    virtual int missedNotes() const = 0;
    virtual int bankMsb(int channel) const = 0;
    virtual int bankLsb(int channel) const = 0;
    // (General MIDI program, drum kit) for an address an open set's source knows; none otherwise.
    virtual std::optional<std::pair<int, bool>> gmProgramForSetSound(int msb, int lsb, int program) const = 0;
};

struct SynthEngineServices {
    std::function<std::unique_ptr<SynthEngine>(const SoundSourceList& sources, int sampleRate)> makeEngine;
    std::function<SoundSourceList()> openSetSoundSources;
    std::function<bool(int msb, int lsb, int program)> setSoundAccepts;
};

// Installed by the built-in synth (and by tests); a reset clears it.
void installSynthEngineServices(SynthEngineServices services);

// None while no synth is installed.
std::unique_ptr<SynthEngine> makeSynthEngine(const SoundSourceList& sources, int sampleRate);
SoundSourceList openSetSoundSources();
bool setSoundAccepts(int msb, int lsb, int program);

} // namespace brovane::synth_engine
