/*
 * Connects a play state to a real engine, a hand-driven UI thread and a message list, so that a
 * test can act on the state and read what it sent. SetUp must run before messages are recorded,
 * and it gives part 0 a sound. The window link asks for shown at each call, so a test can change
 * it midway.
 */
#pragma once
// A play state with a running synth, a shown window and every message it sends kept in order.
#include "app/shell/translator.h"
#include "app/synth_model/synth_play_state.h"

#include "app/synth_engine/synth_engine.h"
#include "testing/manual_ui_thread.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace brovane::synth_model {

using Message = std::vector<int>;

inline PartSound melodicSound()
{
    return {"Piano", PartSound::Origin::Library, 0, false};
}

struct SynthWindowFixture : ::testing::Test {
    shell::AppSettings settings{"/nonexistent/brovane-synth-window.json"};
    testing::ManualUiThread ui;
    shell::Translator translator{"sq"};
    synth_engine::SynthEngine engine;
    SynthPlayState state{settings, ui, translator};
    std::vector<Message> sent;
    bool shown = true;

    void SetUp() override
    {
        state.setMidiSink([this](const Message& m) { sent.push_back(m); });
        state.setWindowLink(
            {.shown = [this] { return shown; }, .engine = [this] { return EngineAccess::unshared(&engine); }});
        state.parts[0].sound = melodicSound();
    }
    void usePart(int part)
    {
        state.parts[static_cast<std::size_t>(part)].on = true;
        state.parts[static_cast<std::size_t>(part)].sound = melodicSound();
    }
    // Hands over the messages gathered since the last call and leaves the list empty.
    std::vector<Message> take() { return std::exchange(sent, {}); }
};

} // namespace brovane::synth_model
