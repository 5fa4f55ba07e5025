#pragma once
// A whole engine over the scripted test source, for the tests that play and render through it.

#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/tests/synth_test_sources.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brovane::synth_engine::test {

// An engine at 48000 Hz over one scripted source that answers every note with `zones`.
struct EngineRig {
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    SynthEngine engine{SoundSourceList{source}, 48000};

    explicit EngineRig(ZoneList zones = {})
    {
        source->answer = [zones](int, int, int, int, int, bool) { return zones; };
    }
    void play(std::vector<std::uint8_t> message) { engine.handleMidi(message); }
    // Renders in blocks of `block` frames and returns the frames.
    testing::StereoFrames render(std::size_t frameCount, std::size_t block = 512)
    {
        std::vector<std::int16_t> all;
        all.reserve(frameCount * 2);
        std::vector<std::int16_t> buffer;
        for (std::size_t done = 0; done < frameCount; done += block) {
            const std::size_t n = std::min(block, frameCount - done);
            buffer.assign(n * 2, 0);
            engine.render(buffer.data(), buffer.size());
            all.insert(all.end(), buffer.begin(), buffer.end());
        }
        return testing::splitStereo(all);
    }
    std::size_t voicesOf(int note) const
    {
        return static_cast<std::size_t>(std::count_if(engine.voices.begin(), engine.voices.end(),
                                                      [note](const SynthVoice& v) { return v.note == note; }));
    }
};

} // namespace brovane::synth_engine::test
