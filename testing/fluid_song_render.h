#pragma once
// A MIDI song played through FluidSynth's library the way the offline render plays it through ours: the same events
// at the same frames, 512-frame blocks, all notes off after the last event and two seconds of tail. Reverb and chorus
// off unless asked for (then at FluidSynth's own defaults), linear interpolation. Header-only, so only the targets
// that include it link FluidSynth.
#include "app/formats/midi_file.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brovane::testing {

class FluidSongRenderer {
  public:
    // `polyphony`: the most voices FluidSynth sounds at once; `effects`: its reverb and chorus run as it ships them.
    FluidSongRenderer(const std::filesystem::path& soundFont, int sampleRate, int polyphony = 256, bool effects = false)
        : m_rate(sampleRate)
    {
        m_settings = new_fluid_settings();
        fluid_settings_setnum(m_settings, "synth.sample-rate", sampleRate);
        fluid_settings_setint(m_settings, "synth.reverb.active", effects ? 1 : 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", effects ? 1 : 0);
        fluid_settings_setint(m_settings, "synth.polyphony", polyphony);
        m_synth = new_fluid_synth(m_settings);
        if (fluid_synth_sfload(m_synth, soundFont.c_str(), 1) == FLUID_FAILED)
            throw std::runtime_error("FluidSynth cannot load " + soundFont.string());
        fluid_synth_set_interp_method(m_synth, -1, FLUID_INTERP_LINEAR);
    }
    ~FluidSongRenderer()
    {
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }
    FluidSongRenderer(const FluidSongRenderer&) = delete;
    FluidSongRenderer& operator=(const FluidSongRenderer&) = delete;

    // Interleaved 16-bit stereo of the whole song at one tempo; the tail goes on past its two seconds until the
    // output holds `leastFrames`, so it can match the length of a render that rang on longer.
    std::vector<std::int16_t> render(const formats::MidiFile& song, double tempo, std::uint64_t leastFrames = 0)
    {
        std::vector<const formats::MidiEvent*> events;
        for (const auto& track : song.tracks)
            for (const auto& e : track.events)
                if (!e.isMeta())
                    events.push_back(&e);
        std::stable_sort(events.begin(), events.end(),
                         [](const formats::MidiEvent* a, const formats::MidiEvent* b) { return a->tick < b->tick; });
        const double perTick = m_rate * 60.0 / tempo / song.division;
        std::vector<std::int16_t> out;
        std::uint64_t rendered = 0;
        for (const formats::MidiEvent* e : events) {
            const auto target = static_cast<std::uint64_t>(std::llround(perTick * static_cast<double>(e->tick)));
            if (target > rendered)
                renderFrames(out, target - rendered);
            rendered = std::max(rendered, target);
            send(*e);
        }
        for (int channel = 0; channel < 16; ++channel)
            fluid_synth_cc(m_synth, channel, 123, 0);
        renderFrames(out, 2 * static_cast<std::uint64_t>(m_rate));
        if (out.size() / 2 < leastFrames)
            renderFrames(out, leastFrames - out.size() / 2);
        return out;
    }

  private:
    void send(const formats::MidiEvent& e)
    {
        const int channel = e.status & 15;
        const auto at = [&](std::size_t i) { return i < e.data.size() ? e.data[i] : 0; };
        switch (e.status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(m_synth, channel, at(0));
            break;
        case 0x90:
            if (at(1) == 0)
                fluid_synth_noteoff(m_synth, channel, at(0));
            else
                fluid_synth_noteon(m_synth, channel, at(0), at(1));
            break;
        case 0xB0:
            fluid_synth_cc(m_synth, channel, at(0), at(1));
            break;
        case 0xC0:
            fluid_synth_program_change(m_synth, channel, at(0));
            break;
        case 0xE0:
            fluid_synth_pitch_bend(m_synth, channel, at(0) | (at(1) << 7));
            break;
        default:
            break;
        }
    }

    void renderFrames(std::vector<std::int16_t>& out, std::uint64_t n)
    {
        while (n > 0) {
            const int k = static_cast<int>(std::min<std::uint64_t>(n, 512));
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(k) * 2);
            fluid_synth_write_s16(m_synth, k, out.data() + at, 0, 2, out.data() + at, 1, 2);
            n -= static_cast<std::uint64_t>(k);
        }
    }

    int m_rate;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

} // namespace brovane::testing
