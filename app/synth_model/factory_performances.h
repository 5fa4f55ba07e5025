#pragma once
// The two ready-made sets the synth ships: the Factory set (model performances on designed tones, all in the LIVE
// folder "Factory") and the base set (performances on the sounds of "Brovane Sounds.sf2", in five "Bazë" folders).
// Neither is stored as a file: each is built on request as a set body, which the synth window adds like an archive.
#include "app/shell/text_params.h"
#include "app/synth_model/synth_play_state.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

// One Upper part of a ready-made performance: "sf:" bank ":" program ":" name for a sound of the built-in
// library (bank 128 is the drum bank), else the name of a factory tone; and its level, 0..127.
struct FactoryPerformanceSound {
    std::string sound;
    int vol = 0;
};

struct FactoryPerformance {
    std::string name;
    std::vector<FactoryPerformanceSound> sounds; // Upper 1, Upper 2, ... in order
    std::string harmony;                         // a factory harmony preset
    std::string effects;                         // a factory effects preset
    std::string bus;                             // a factory master bus preset
    std::string strip;                           // a factory strip preset, for Upper 1 only
    // A voice and glide preset for Upper 1 when it plays a built-in library sound; empty for the Factory set.
    std::string voiceGlide;
};

const std::vector<FactoryPerformance>& factoryPerformanceTable();
const std::vector<FactoryPerformance>& basePerformanceTable();

// The set body of the performances, each filed into the LIVE folder `folderFor` gives for its name: performances,
// the designed tones they play (each once), the folders in first-use order, no libraries and no needed sets. A
// factory tone the tone table lacks leaves its part empty; preset names outside the tables give defaults.
nlohmann::ordered_json buildPresetSetDocument(const std::vector<FactoryPerformance>& performances,
                                              const std::function<std::string(const std::string&)>& folderFor);
nlohmann::ordered_json factorySetDocument();
nlohmann::ordered_json baseSetDocument();
// The LIVE folder of a base performance; a name outside the table goes to the first folder.
std::string baseSetFolderFor(const std::string& name);

// Whether a performance or LIVE folder name is one the ready-made sets give. Such a name is a text of the program: a
// screen shows it in the chosen language, while the set and every file it is written to keep it as written.
bool isReadyMadeName(std::string_view name);
// A performance or LIVE folder name as a screen shows it: a ready-made one in the translator's language, any other
// (the user's own) as it is, even where it reads like a text of the program.
std::string shownPerformanceName(const std::string& name, const shell::Translator& translate);
// `text` with the performance or LIVE folder name as its value `key`, shown as `shownPerformanceName` shows it in the
// language the status line is drawn in.
StatusText withPerformanceName(StatusText text, const std::string& key, const std::string& name);

} // namespace brovane::synth_model
