#pragma once
// Sampling a hardware keyboard over MIDI out and an audio input: the dialog's settings and their checks, the plan
// line and the level verdict of the test note.
#include "app/sampler/status_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::sampler {

struct OrganSamplingSettings {
    int outputIndex = 0;
    int channel = 0;
    std::optional<int> bankMsb;
    std::optional<int> bankLsb;
    std::optional<int> program;
    std::optional<std::string> inputDeviceId; // none: the system's default input
    int lowNote = 36;
    int highNote = 96;
    int step = 3;
    std::vector<int> velocities; // ascending, without duplicates, never empty
    double holdSeconds = 3.0;
    double tailSeconds = 1.5;
    bool autoLoop = true;
    std::string name = "Korg";

    int noteCount() const;
    double estimatedSeconds() const;
};

// The dialog's state apart from its input meter.
struct OrganSamplingState {
    std::vector<std::string> midiOutputs;
    int outputIndex = 0;
    int channel = 0;
    std::optional<std::string> inputDeviceId;
    int lowNote = 36;
    int highNote = 96;
    int step = 3;
    double holdSeconds = 3.0;
    double tailSeconds = 1.5;
    bool autoLoop = true;
    std::string nameText = "Korg";
    std::string velocitiesText = "50, 100";
    std::string bankMsbText;
    std::string bankLsbText;
    std::string programText;
    double level = 0;
    double peakHold = 0;
    std::optional<StatusPart> status;

    // A trimmed decimal number in 0..127; none for anything else, an empty field included.
    static std::optional<int> midiByteField(std::string_view text);
    // The fields the user sets, as the settings file keeps them from one opening of the dialog to the next.
    nlohmann::ordered_json rememberedFields() const;
    // Those fields back: each only when it has its type and lies in its range (a damaged entry leaves the
    // default), an output or channel past the lists as the first one.
    void restoreRemembered(const nlohmann::ordered_json& fields);
    // The pieces between runs of commas, semicolons and blanks that are numbers in 1..127, sorted, once each.
    std::vector<int> velocities() const;
    // None without a MIDI output or without a velocity.
    std::optional<OrganSamplingSettings> settings() const;
    StatusPart planLine() const;
    // One 60 ms tick of the meter with the input's peak since the last one.
    void meterTick(double peak);
};

// The test note's verdict on the highest peak it brought.
StatusPart testNoteVerdict(double peakHold);

} // namespace brovane::sampler
