#pragma once
// Sampling a hosted VST 3 instrument: the dialog's state without its widgets, the articulation lines a keyswitch
// library is sampled with, and one offline render of a note through the engine library.
#include "app/sampler/status_text.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::sampler {

inline constexpr int pluginSamplingRate = 48000;

// How a keyswitch library's articulation is chosen before each note. Every number present lies in 0..127.
struct Articulation {
    std::string name;
    std::optional<int> note; // keyswitch
    std::optional<int> ccNumber;
    std::optional<int> ccValue; // given together with ccNumber
    std::optional<int> program;

    // "C1 + CC32:20 + PC5", the parts present in that order; empty when nothing is sent.
    std::string summary() const;
    // Triples (status, data 1, data 2) on channel 0: program change, controller, keyswitch on and off.
    std::vector<int> events() const;
};

// "Name = C0 + CC1:0 + PC5 + 40"; none when the line does not parse. With `kontaktNames` middle C is C3.
std::optional<Articulation> parseArticulationLine(std::string_view line, bool kontaktNames);

struct ParsedArticulations {
    std::vector<Articulation> articulations;
    std::vector<std::string> unparsed; // trimmed, in line order
};
ParsedArticulations parseArticulations(std::string_view text, bool kontaktNames);

// What sampling needs of the plug-in host; enginePluginHost() binds it to the engine library.
struct PluginHost {
    std::function<bool()> available;
    std::function<std::optional<std::string>(int slot)> slotName;
    std::function<std::optional<std::string>(int slot)> programName;
    // Runs on a worker: none on success, else the loader's text.
    std::function<std::optional<std::string>(const std::string& modulePath)> loadNow;
    std::function<bool(int slot)> showEditor;
    // Runs on a worker: 2 × totalFrames interleaved stereo floats, or none.
    std::function<std::optional<std::vector<float>>(int slot, int note, int velocity, int holdFrames, int totalFrames,
                                                    const std::vector<int>& events)>
        render;
};
PluginHost enginePluginHost();

// bv_render_note, or bv_render_note2 when there are events, at 48 kHz. None without the engine or its export, for
// a total of 0 or less, or when the engine refuses the render or gives fewer frames.
std::optional<std::vector<float>> renderPluginNote(int slot, int note, int velocity, int holdFrames, int totalFrames,
                                                   const std::vector<int>& events);

struct LoadedPlugin {
    int slot = 0;
    std::string name;
};
// The host slots 0..16 that name a plug-in, in slot order.
std::vector<LoadedPlugin> loadedPlugins(const PluginHost& host);

struct PluginSamplingSettings {
    int slot = 0;
    int lowNote = 36;
    int highNote = 96;
    int step = 3;
    std::vector<int> velocities; // as typed, duplicates kept
    double holdSeconds = 2.5;
    double tailSeconds = 1.5;
    bool autoLoop = true;
    std::string name;
    std::vector<Articulation> articulations;
};

// "50, 100": the pieces between runs of commas, semicolons and blanks that are whole numbers in 1..127.
std::vector<int> typedVelocities(std::string_view text);

struct PluginSamplingState {
    std::optional<int> slot;
    int lowNote = 36;
    int highNote = 96;
    int step = 3;
    double holdSeconds = 2.5;
    double tailSeconds = 1.5;
    bool autoLoop = true;
    bool loading = false;
    std::optional<StatusPart> status;
    std::string velocitiesText = "50, 100";
    std::string nameText;
    std::string articulationsText;
    bool kontaktNames = false;
    std::string lastSuggestedName;

    // The dialog's opening state: the last loaded plug-in selected.
    static PluginSamplingState opened(const PluginHost& host);

    void selectPlugin(int chosen, const PluginHost& host);
    void setLowNote(int value);
    void setHighNote(int value);
    ParsedArticulations parsed() const { return parseArticulations(articulationsText, kontaktNames); }
    bool canStart() const;
    // Renders the run would make, and about how many seconds they take.
    int estimatedNotes() const;
    int estimatedSeconds() const;
    // None while the start button is disabled.
    std::optional<PluginSamplingSettings> settings(const PluginHost& host) const;
};

} // namespace brovane::sampler
