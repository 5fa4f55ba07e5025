/*
 * Passes stored sound keys through a mapping function that returns a key unchanged when it does
 * not apply. rewriteSettingsSoundRefs copies the content out of the settings, rewriteSoundRefs
 * edits the copies in place through pointers, and the results are then stored. In between,
 * rewriteItemSoundRefs picks the walk that suits each kind of item. The two mapping factories
 * supply the usual renames; any other function from key to key works as well.
 */
#include "app/synth_model/sound_refs.h"

#include <optional>

namespace brovane::synth_model {

namespace {

using Json = nlohmann::ordered_json;

// Guards the at() and get<std::string>() calls below, which throw on a missing key or another
// type, so malformed content is passed over instead of ending the walk.
bool isText(const Json& map, const char* key)
{
    return map.is_object() && map.contains(key) && map.at(key).is_string();
}

// A part map or an Upper preset: its text "id" is a sound key.
void rewritePartRef(Json& part, const SoundKeyMapping& mapping, const ToneRenames& toneRenames)
{
    if (!isText(part, "id")) {
        return;
    }
    const std::string old = part.at("id").get<std::string>();
    const std::string mapped = mapping(old);
    // An unchanged key ends the work here, so a part's "name" is looked up only when its own key
    // was renamed.
    if (mapped == old) {
        return;
    }
    part["id"] = mapped;
    // The library is taken from the old key, because the mapping may have changed it. The name
    // follows only for designed tones; a part of another library keeps its name even when
    // toneRenames holds the same text.
    if (splitSoundKey(old) == designedLibraryName && isText(part, "name")) {
        const auto renamed = toneRenames.find(part.at("name").get<std::string>());
        if (renamed != toneRenames.end()) {
            part["name"] = renamed->second;
        }
    }
}

void rewriteSampleMaps(Json& value, const SoundKeyMapping& mapping)
{
    if (value.is_array()) {
        for (auto& element : value) {
            rewriteSampleMaps(element, mapping);
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    if (isText(value, "type") && value.at("type") == "sample" && isText(value, "sample")) {
        value["sample"] = mapping(value.at("sample").get<std::string>());
    }
    // The search goes on below a map that matched, since sample maps may be nested. The text just
    // written is neither array nor object, so the recursion returns from it at once and no key is
    // mapped twice.
    for (auto& [key, element] : value.items()) {
        rewriteSampleMaps(element, mapping);
    }
}

// A tile id carries a two-character prefix that the mapping must not see: "s:A.sf2|0|5" is mapped
// as "A.sf2|0|5" and gets its "s:" back.
std::string rewriteItemId(const std::string& id, const SoundKeyMapping& mapping)
{
    return isPerformanceItemId(id) ? id : soundItemId(mapping(itemIdName(id)));
}

void rewriteItems(Json* items, SoundRefItem kind, const SoundKeyMapping& mapping, const ToneRenames& toneRenames)
{
    if (items == nullptr || !items->is_object()) {
        return;
    }
    // Only the items are rewritten; the names they are stored under stay.
    for (auto& [name, item] : items->items()) {
        rewriteItemSoundRefs(kind, item, mapping, toneRenames);
    }
}

void rewriteLive(LiveLayout& live, const SoundKeyMapping& mapping)
{
    for (auto& folder : live.folders) {
        for (auto& item : folder.items) {
            item = rewriteItemId(item, mapping);
        }
    }
    // The ids are the keys of this map and cannot be changed in place, so it is built anew. Where
    // two ids map to the same one, the colour visited later wins.
    std::map<std::string, int> colour;
    for (const auto& [id, index] : live.colour) {
        colour[rewriteItemId(id, mapping)] = index;
    }
    live.colour = std::move(colour);
}

} // namespace

std::string splitSoundKey(const std::string& key)
{
    // Without a "|", find returns npos, which substr takes as everything up to the end.
    return key.substr(0, key.find('|'));
}

std::string patchSoundKey(const std::string& toneName)
{
    return std::string(designedLibraryName) + "|0|" + std::to_string(patchKeyNumber(toneName));
}

std::string performanceItemId(const std::string& name)
{
    return "p:" + name;
}

std::string soundItemId(const std::string& key)
{
    return "s:" + key;
}

bool isPerformanceItemId(const std::string& id)
{
    return id.starts_with("p:");
}

std::string itemIdName(const std::string& id)
{
    // The length check matters because substr(2) throws on a text shorter than two characters.
    return id.size() < 2 ? std::string() : id.substr(2);
}

SoundKeyMapping libraryRenameMapping(const std::string& oldName, const std::string& newName)
{
    // The prefix is cut one character short so that the "|" stays: for "A.sf2" renamed to
    // "Lead.sf2", the prefix has 6 characters, substr(5) of "A.sf2|0|5" is "|0|5", and the result
    // is "Lead.sf2|0|5".
    return [prefix = oldName + "|", newName](const std::string& key) {
        return key.starts_with(prefix) ? newName + key.substr(prefix.size() - 1) : key;
    };
}

SoundKeyMapping toneRenameMapping(const std::string& oldName, const std::string& newName)
{
    // Both keys are worked out once, when the mapping is made. It changes keys only; for parts to
    // show the new tone name, the rename must also be passed as toneRenames.
    return [oldKey = patchSoundKey(oldName), newKey = patchSoundKey(newName)](const std::string& key) {
        return key == oldKey ? newKey : key;
    };
}

void rewriteItemSoundRefs(SoundRefItem kind, Json& item, const SoundKeyMapping& mapping, const ToneRenames& toneRenames)
{
    switch (kind) {
    case SoundRefItem::performance:
        if (item.is_object() && item.contains("parts") && item.at("parts").is_array()) {
            for (auto& part : item.at("parts")) {
                rewritePartRef(part, mapping, toneRenames);
            }
        }
        break;
    case SoundRefItem::tone:
        rewriteSampleMaps(item, mapping);
        break;
    case SoundRefItem::upperPreset:
        rewritePartRef(item, mapping, toneRenames);
        break;
    }
}

void rewriteSoundRefs(const SoundRefs& refs, const SoundKeyMapping& mapping, const ToneRenames& toneRenames)
{
    rewriteItems(refs.performances, SoundRefItem::performance, mapping, toneRenames);
    rewriteItems(refs.patches, SoundRefItem::tone, mapping, toneRenames);
    rewriteItems(refs.tracks, SoundRefItem::upperPreset, mapping, toneRenames);
    if (refs.live != nullptr) {
        rewriteLive(*refs.live, mapping);
    }
    if (refs.favorites != nullptr && refs.favorites->is_array()) {
        for (auto& favourite : *refs.favorites) {
            if (favourite.is_string() && !isPerformanceItemId(favourite.get<std::string>())) {
                favourite = mapping(favourite.get<std::string>());
            }
        }
    }
}

void rewriteSettingsSoundRefs(shell::AppSettings& settings, const SoundKeyMapping& mapping,
                              const ToneRenames& toneRenames)
{
    Json performances = settings.get("synthPresets");
    Json patches = settings.get("toneDesigns");
    Json tracks = settings.get("trackPresets");
    Json favorites = settings.get("synthFavorites");
    std::optional<LiveLayout> live;
    std::optional<LiveLayout> before;
    if (const Json stored = settings.get("synthLive"); stored.is_object()) {
        try {
            live = LiveLayout::fromJson(stored);
            // Kept for the comparison at the end, as the rewrite changes `live` in place.
            before = live;
        }
        catch (const nlohmann::json::exception&) {
            // A layout that fails halfway counts as absent: the walk gets a null pointer for it
            // and nothing is written back. Exceptions of other types pass through to the caller.
            live.reset();
        }
    }
    rewriteSoundRefs({&performances, &patches, &tracks, live ? &*live : nullptr, &favorites}, mapping, toneRenames);
    const auto store = [&settings](const char* key, Json value) {
        // A null value is not written, so content that is absent does not turn into a stored null.
        if (!value.is_null()) {
            settings.set(key, std::move(value));
        }
    };
    store("synthPresets", std::move(performances));
    store("toneDesigns", std::move(patches));
    store("trackPresets", std::move(tracks));
    store("synthFavorites", std::move(favorites));
    // Written back only when a tile changed: the stored layout keeps whatever else it holds.
    if (live && live != before) {
        settings.set("synthLive", live->toJson());
    }
}

} // namespace brovane::synth_model
