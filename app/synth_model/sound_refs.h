#pragma once
// Sound keys ("library|bank|program") and LIVE item ids ("p:" performance, "s:" sound key) as the synth's content
// stores them, and the one walk that passes every sound reference of that content through a key mapping, so that
// a renamed library or tone keeps the performances, tones, Upper presets, LIVE tiles and favourites that play it.
#include "app/shell/app_settings.h"
#include "app/synth_model/synth_library.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brovane::synth_model {

// The library name of a sound key: its text before the first "|", the whole key when it holds none.
std::string splitSoundKey(const std::string& key);
// The key of a designed tone: "Vex Patches|0|" and its patchKeyNumber.
std::string patchSoundKey(const std::string& toneName);

std::string performanceItemId(const std::string& name);
std::string soundItemId(const std::string& key);
bool isPerformanceItemId(const std::string& id);
// The id without its first two characters, whatever they are.
std::string itemIdName(const std::string& id);

using SoundKeyMapping = std::function<std::string(const std::string&)>;
// Old tone name -> new tone name.
using ToneRenames = std::map<std::string, std::string>;

// Keys of library `oldName` start with `newName` instead, the rest of the key unchanged; other keys stay. The
// match takes the "|" with the name, so "StringsPad.sf2|..." is no key of "Strings.sf2".
SoundKeyMapping libraryRenameMapping(const std::string& oldName, const std::string& newName);
// The key of tone `oldName` becomes that of `newName`; other keys stay.
SoundKeyMapping toneRenameMapping(const std::string& oldName, const std::string& newName);

enum class SoundRefItem { performance, tone, upperPreset };
// One item's references. A performance's part maps and an Upper preset take a changed key in "id", and a part that
// played a renamed designed tone takes the tone's new "name"; every map of a tone, at any depth, with "type"
// "sample" and a text "sample" takes the mapped key.
void rewriteItemSoundRefs(SoundRefItem kind, nlohmann::ordered_json& item, const SoundKeyMapping& mapping,
                          const ToneRenames& toneRenames = {});

// What a rewrite walks; a null member is left out. The item maps are name -> item map.
struct SoundRefs {
    nlohmann::ordered_json* performances = nullptr;
    nlohmann::ordered_json* patches = nullptr;
    nlohmann::ordered_json* tracks = nullptr;
    LiveLayout* live = nullptr;
    // Performance ids or plain sound keys; entries that are not texts stay.
    nlohmann::ordered_json* favorites = nullptr;
};

// Every sound key of the content through `mapping`: the items' references, the LIVE tiles that are not
// performances and their colours, and the favourites that are not performances (mapped whole).
void rewriteSoundRefs(const SoundRefs& refs, const SoundKeyMapping& mapping, const ToneRenames& toneRenames = {});

// The same over the synth's own content in the settings ("synthPresets", "toneDesigns", "trackPresets",
// "synthLive", "synthFavorites"); a LIVE layout that does not read is left as it is. The caller saves the settings.
void rewriteSettingsSoundRefs(shell::AppSettings& settings, const SoundKeyMapping& mapping,
                              const ToneRenames& toneRenames = {});

} // namespace brovane::synth_model
