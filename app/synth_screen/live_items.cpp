// The LIVE items: performances and sounds as tiles in folders, what a tile shows, its tap and its menu, and the
// folders themselves. Every change is written to the settings file within the same action.
#include "app/shell/text_helpers.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_screen/synth_screen_state.h"

#include <algorithm>
#include <filesystem>

namespace brovane::synth_screen {
namespace {

using shell::Json;
using synth_model::LiveLayout;

// The value under this key is an object with the performance's name as the member name. A lookup
// first tests is_object, so a value of another type counts as no performances.
constexpr const char* performancesKey = "synthPresets";
// This holds an array of strings that is rewritten whole on a change, so entries that are not
// strings are skipped on reading and gone after the next write.
constexpr const char* favouritesKey = "synthFavorites";

// The two-character prefix gives the kind of the item, and substr(2) gives the stored name. An id
// with neither prefix is shown as an item that does not exist.
bool isPerformanceId(const std::string& id)
{
    return id.starts_with("p:");
}

bool isSoundId(const std::string& id)
{
    return id.starts_with("s:");
}

// Gives the stored order. A value that is missing or not an array reads as no favourites.
std::vector<std::string> favouriteKeys(const shell::AppSettings& settings)
{
    std::vector<std::string> keys;
    const Json stored = settings.get(favouritesKey);
    if (stored.is_array())
        for (const Json& entry : stored)
            if (entry.is_string())
                keys.push_back(entry.get<std::string>());
    return keys;
}

// The favourites set holds "p:" and the name for a performance but the bare library key for a sound.
std::string favouriteKeyOf(const std::string& id)
{
    return isSoundId(id) ? id.substr(2) : id;
}

// The pointer leads into the layout passed in, so a change made through it is part of what is
// saved afterwards. It is valid only while that layout lives and its folder list is not resized.
// Null means that no stored folder has the name.
LiveLayout::Folder* folderNamed(LiveLayout& layout, const std::string& name)
{
    const auto it = std::find_if(layout.folders.begin(), layout.folders.end(),
                                 [&name](const LiveLayout::Folder& f) { return f.name == name; });
    return it == layout.folders.end() ? nullptr : &*it;
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Parses the settings anew on each call and returns a copy. A caller that changes the copy has to
// hand it to saveLiveLayout, or the change is lost.
LiveLayout SynthScreenState::storedLiveLayout() const
{
    Json stored = context_.settings.get("synthLive");
    try {
        return LiveLayout::fromJson(stored);
    }
    catch (const nlohmann::json::exception&) {
    }
    // Leniently: a part of the wrong type is left out and the rest kept, so one damaged entry costs no folder.
    if (!stored.is_object())
        return {};
    // A "folders" value that is not an array is dropped whole. A folder whose "items" is, say, the
    // number 5 keeps its name and other members and gets an empty list instead.
    if (const auto folders = stored.find("folders"); folders != stored.end()) {
        if (!folders->is_array())
            stored.erase("folders");
        else
            for (Json& folder : *folders)
                if (folder.is_object() && folder.contains("items") && !folder.at("items").is_array())
                    folder["items"] = Json::array();
    }
    if (const auto colour = stored.find("colour"); colour != stored.end() && !colour->is_object())
        stored.erase("colour");
    // The repaired copy is read by the same strict reader. If it still throws, the result is an
    // empty layout rather than an exception in the middle of drawing or a tap.
    try {
        return LiveLayout::fromJson(stored);
    }
    catch (const nlohmann::json::exception&) {
        return {};
    }
}

// On failure this does the reporting itself, so callers may ignore the result. Those with a
// success text show it only when this returns true.
bool SynthScreenState::saveLiveLayout(const LiveLayout& layout)
{
    if (synth_model::saveLiveLayout(context_.settings, layout))
        return true;
    reportSettingsNotSaved();
    return false;
}

// Looks only at the stored folders, since those are the ones whose item list can be edited. The
// lists behind "*" and "★" are computed in liveItemsOf.
bool SynthScreenState::isUserLiveFolder(const std::string& folder) const
{
    const LiveLayout layout = storedLiveLayout();
    return std::any_of(layout.folders.begin(), layout.folders.end(),
                       [&folder](const LiveLayout::Folder& f) { return f.name == folder; });
}

// The two computed folders come first and the stored ones follow in their stored order.
// stepLiveFolder walks the names in this order.
std::vector<std::string> SynthScreenState::liveFolderNames() const
{
    std::vector<std::string> names{"*", "★"};
    for (const auto& folder : storedLiveLayout().folders)
        names.push_back(folder.name);
    return names;
}

std::vector<std::string> SynthScreenState::livePageFolders() const
{
    std::vector<std::string> names = liveFolderNames();
    names.insert(names.begin(), "♪");
    return names;
}

// "*" and "★" are internal marks and get a translated text. A stored folder's name goes through
// the same function as a performance's name, so what is shown can differ from the name used for
// lookups.
std::string SynthScreenState::liveFolderLabel(const std::string& folder) const
{
    if (folder == "*")
        return tr("Të gjitha");
    if (folder == "★")
        return tr("Të preferuarat");
    return synth_model::shownPerformanceName(folder, context_.translator);
}

// "*" lists performances alone, and this bar has a separate folder for sounds, so "*" gets a
// narrower label here than in liveFolderLabel.
std::string SynthScreenState::livePageFolderLabel(const std::string& folder) const
{
    if (folder == "♪")
        return tr("Sound");
    if (folder == "*")
        return tr("Presete");
    return liveFolderLabel(folder);
}

// Without an argument the current folder is used. The marks "*", "★" and "♪" are answered from the
// performances and sounds that exist now, other names from the stored layout. An unknown folder
// gives an empty list.
std::vector<std::string> SynthScreenState::liveItemsOf(const std::optional<std::string>& folder)
{
    const std::string which = folder.value_or(currentLiveFolder());
    std::vector<std::string> items;
    if (which == "*" || which == "★") {
        const auto favourites = favouriteKeys(context_.settings);
        // Walking the existing names and testing each against the favourites, not the other way
        // round, leaves out favourites whose performance is gone and gives the order of the
        // performance list.
        for (const std::string& name : m_performances.names()) {
            const std::string id = synth_model::performanceItemId(name);
            if (which == "*" || contains(favourites, id))
                items.push_back(id);
        }
        if (which == "★") {
            // Two entries of the sound list may share a library key. The set lets only the first
            // of them through, so a favourite sound gets one tile.
            std::set<std::string> seen;
            for (const auto& sound : m_soundList.sounds()) {
                const std::string key = sound.libraryKey();
                if (contains(favourites, key) && seen.insert(key).second)
                    items.push_back(synth_model::soundItemId(key));
            }
        }
        return items;
    }
    if (which == "♪") {
        for (const auto& sound : m_soundList.sounds())
            items.push_back(synth_model::soundItemId(sound.libraryKey()));
        return items;
    }
    // Stored ids are returned as they are, even when their performance or sound is gone.
    // liveItemViews marks those as not existing, and the tile stays in its place.
    LiveLayout layout = storedLiveLayout();
    if (const auto* f = folderNamed(layout, which))
        items = f->items;
    return items;
}

// Returns exactly one view per id in the order given, also for ids that no longer exist. The
// single-item methods below rely on this when they call front().
std::vector<SynthScreenState::LiveItemView> SynthScreenState::liveItemViews(const std::vector<std::string>& ids)
{
    // What every tile of a page needs, with the settings read once for them all.
    const Json stored = context_.settings.get(performancesKey);
    const auto favourites = favouriteKeys(context_.settings);
    const LiveLayout layout = storedLiveLayout();
    const auto& list = m_soundList.sounds();
    const auto& numbers = m_soundList.numbers();
    std::vector<LiveItemView> views;
    views.reserve(ids.size());
    for (const std::string& id : ids) {
        LiveItemView view;
        view.id = id;
        view.favourite = contains(favourites, favouriteKeyOf(id));
        const auto colour = layout.colour.find(id);
        // A stored index is brought into 0 to 9, so 14 shows as 9. Without a stored colour a sound
        // gets 2 and a performance 1; liveTileColourIndex has to follow the same rule.
        view.colour = colour != layout.colour.end() ? std::clamp(colour->second, 0, 9) : isSoundId(id) ? 2 : 1;
        if (isSoundId(id)) {
            const std::string key = id.substr(2);
            const auto number = numbers.find(key);
            view.exists = number != numbers.end();
            if (view.exists) {
                // The numbers count from 1 and the list from 0, so number 1 reads list[0].
                const auto& sound = list[static_cast<std::size_t>(number->second - 1)];
                view.name = sound.name;
                view.summary = tr("Tingull") + " · " + std::filesystem::path(sound.library).filename().string();
            }
            else {
                // A missing sound has no entry to take a name from, so the text after the last bar
                // of its key is used: "a|b|Piano" gives "Piano". A key without a bar is shown
                // whole.
                const auto bar = key.rfind('|');
                view.name = bar == std::string::npos ? key : key.substr(bar + 1);
                view.summary = tr("mungon");
            }
            views.push_back(std::move(view));
            continue;
        }
        // Until the end of this pass the name is the raw stored one, because the lookups below use
        // it as a key. An id without a known prefix shows its whole text and counts as missing.
        view.name = isPerformanceId(id) ? id.substr(2) : id;
        view.exists = isPerformanceId(id) && stored.is_object() && stored.contains(view.name);
        std::vector<std::string> pieces;
        if (view.exists && stored.at(view.name).is_object()) {
            const Json& performance = stored.at(view.name);
            if (const auto parts = performance.find("parts"); parts != performance.end() && parts->is_array())
                for (std::size_t k = 0; k < parts->size() && static_cast<int>(k) < lowerPart; ++k) {
                    const Json& part = (*parts)[k];
                    // The object test must come first, since value() throws on JSON that is not an
                    // object.
                    if (!part.is_object() || !part.value("on", false) || !part.contains("name") ||
                        !part.at("name").is_string())
                        continue;
                    pieces.push_back("U" + std::to_string(k + 1) + ": " + part.at("name").get<std::string>());
                }
            // "Pa harmoni" is the stored name for having no harmony, so it adds nothing to the
            // summary.
            if (const auto harmony = performance.find("harmony"); harmony != performance.end() && harmony->is_object())
                if (const auto n = harmony->find("name"); n != harmony->end() && n->is_string() && *n != "Pa harmoni") {
                    // A factory preset's name is a text of the program; a preset of the user's own keeps its name.
                    const std::string name = n->get<std::string>();
                    pieces.push_back(
                        tr("Harmonia: {n}", {{"n", synth_model::findFactoryHarmonyPreset(name) ? tr(name) : name}}));
                }
        }
        view.summary = pieces.empty() ? tr("bosh") : shell::joined(pieces, " · ");
        // Only now may the stored name be replaced by the shown one, as nothing after this looks
        // it up.
        if (isPerformanceId(id))
            view.name = synth_model::shownPerformanceName(view.name, context_.translator);
        views.push_back(std::move(view));
    }
    return views;
}

// Builds a full view, reading the settings again, just for one text. For a page of tiles call
// liveItemViews once with the whole list.
std::string SynthScreenState::liveItemName(const std::string& id)
{
    return liveItemViews({id}).front().name;
}

std::string SynthScreenState::liveItemSummary(const std::string& id)
{
    return liveItemViews({id}).front().summary;
}

bool SynthScreenState::liveItemExists(const std::string& id)
{
    return liveItemViews({id}).front().exists;
}

bool SynthScreenState::liveItemFavourite(const std::string& id) const
{
    return contains(favouriteKeys(context_.settings), favouriteKeyOf(id));
}

// Gives the same answer as the colour in liveItemViews without building the rest of the view.
int SynthScreenState::liveTileColourIndex(const std::string& id) const
{
    const LiveLayout layout = storedLiveLayout();
    if (const auto it = layout.colour.find(id); it != layout.colour.end())
        return std::clamp(it->second, 0, 9);
    return isSoundId(id) ? 2 : 1;
}

// Applies a performance or puts a sound on a part, then marks the tile as selected.
void SynthScreenState::openLiveItem(const std::string& id)
{
    // A missing item only brings a status text; the selection and what is playing stay as they
    // were. The check also rules out ids without a known prefix, so the else branch below deals
    // with sounds only.
    if (!liveItemExists(id)) {
        const std::string name = liveItemName(id);
        setStateAndNotify([&] {
            m_play.showStatus({"\"{n}\" s'gjendet më (u fshi ose biblioteka mungon).", {{"n", name}}});
        });
        return;
    }
    if (isPerformanceId(id)) {
        m_performances.applyNamed(id.substr(2));
    }
    else {
        // at() throws for an unknown key, but the check above has found this one in the same map.
        // The sound is copied out, so picking it does not depend on a reference into the list.
        const synth_engine::SynthSound sound =
            m_soundList.sounds()[static_cast<std::size_t>(m_soundList.numbers().at(id.substr(2)) - 1)];
        pickSoundForPart(sound);
    }
    setStateAndNotify([&] { liveSelected = id; });
    // The hook is optional and may be empty; calling an empty std::function would throw.
    if (takeKeysFocus)
        takeKeysFocus();
}

// The last text of an entry is the choice that applyLiveItemChoice takes apart, so a change to its
// spelling has to be made in both places.
std::vector<SynthScreenState::LiveMenuEntry> SynthScreenState::liveItemMenu(const std::string& id)
{
    std::vector<LiveMenuEntry> entries;
    for (int colour = 0; colour < 10; ++colour)
        entries.push_back({"liveColour" + std::to_string(colour), "", "colour:" + std::to_string(colour)});
    entries.push_back(
        {"liveFav", liveItemFavourite(id) ? tr("Hiq nga të preferuarat") : tr("★ Shto te të preferuarat"), "fav"});
    const std::string current = currentLiveFolder();
    // The folder on view is left out. A folder that already holds the item is still offered, and
    // addToLiveFolder then does nothing.
    for (const auto& folder : storedLiveLayout().folders)
        if (folder.name != current)
            entries.push_back({"liveAdd_" + folder.name,
                               tr("Shto te dosja \"{f}\"", {{"f", liveFolderLabel(folder.name)}}),
                               "add:" + folder.name});
    // Moving and removing work on a stored item list, which only the user's own folders have.
    if (isUserLiveFolder(current)) {
        entries.push_back({"liveLeft", tr("◀ Lëviz majtas"), "left"});
        entries.push_back({"liveRight", tr("Lëviz djathtas ▶"), "right"});
        entries.push_back({"liveRemove", tr("Hiq nga kjo dosje"), "remove"});
    }
    // These entries change the stored performance itself, so a sound does not get them.
    if (isPerformanceId(id)) {
        entries.push_back({"liveOverwrite", tr("Mbishkruaj me gjendjen e tanishme"), "over"});
        entries.push_back({"liveRename", tr("Riemërto"), "rename"});
        entries.push_back({"liveDelete", tr("Fshi performancën"), "delete"});
    }
    return entries;
}

// Takes a choice made by liveItemMenu. The prefixed ones carry a value: "colour:7" gives 7, and
// "add:" is followed by the raw folder name, which may itself hold colons. An unknown choice does
// nothing.
void SynthScreenState::applyLiveItemChoice(const std::string& id, const std::string& choice)
{
    if (!mounted())
        return;
    if (choice.starts_with("colour:")) {
        // stoi throws when the text is no number or does not fit an int; such a choice is dropped.
        try {
            setLiveTileColour(id, std::stoi(choice.substr(7)));
        }
        catch (const std::exception&) {
            return;
        }
    }
    else if (choice.starts_with("add:"))
        addToLiveFolder(id, choice.substr(4));
    else if (choice == "fav")
        toggleLiveFavourite(id);
    else if (choice == "left" || choice == "right")
        moveInLiveFolder(id, choice == "left" ? -1 : 1);
    else if (choice == "remove")
        removeFromLiveFolder(id);
    else if (choice == "over")
        overwriteLivePerformance(id);
    else if (choice == "rename")
        renameLivePerformance(id);
    else if (choice == "delete")
        deleteLivePerformance(id);
}

// Saving the performance is offered in whatever folder is open. Placing a sound needs a sound on
// the current part and a folder with a stored list, the same conditions that addSoundToLiveFolder
// checks.
std::vector<SynthScreenState::LiveMenuEntry> SynthScreenState::emptyTileMenu()
{
    std::vector<LiveMenuEntry> entries{{"liveEmptySave", tr("Ruaj këtu performancën e tanishme"), "save"}};
    if (const auto sound = partSound(currentPart); sound && isUserLiveFolder(currentLiveFolder()))
        entries.push_back(
            {"liveEmptySound",
             tr("Vendos këtu tingullin \"{n}\" ({p})", {{"n", sound->name}, {"p", partLabel(currentPart)}}), "sound"});
    return entries;
}

void SynthScreenState::applyEmptyTileChoice(const std::string& choice)
{
    if (!mounted())
        return;
    if (choice == "save")
        savePerformance();
    else if (choice == "sound")
        addSoundToLiveFolder();
}

// The work is left to the hook; without one the call does nothing.
void SynthScreenState::savePerformance()
{
    if (showSavePerformance)
        showSavePerformance();
}

// Writes an entry even when the colour equals the default, so the tile no longer follows the
// default for its kind.
void SynthScreenState::setLiveTileColour(const std::string& id, int colour)
{
    LiveLayout layout = storedLiveLayout();
    layout.colour[id] = std::clamp(colour, 0, 9);
    setStateAndNotify([&] { saveLiveLayout(layout); });
}

void SynthScreenState::addToLiveFolder(const std::string& id, const std::string& folder)
{
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, folder);
    // An item is held once per folder, so adding it again changes nothing, writes nothing and
    // shows no status.
    if (f == nullptr || contains(f->items, id))
        return;
    f->items.push_back(id);
    const std::string name = liveItemName(id);
    setStateAndNotify([&] {
        if (saveLiveLayout(layout))
            m_play.showStatus(folder == "*" || folder == "★"
                                  ? synth_model::StatusText{"\"{n}\" u shtua te dosja \"{f}\".",
                                                            {{"n", name}},
                                                            {{"f", {folder == "*" ? "Të gjitha" : "Të preferuarat"}}}}
                                  : synth_model::StatusText{"\"{n}\" u shtua te dosja \"{f}\".",
                                                            {{"n", name}, {"f", liveFolderLabel(folder)}}});
    });
}

// Compares by favourites key, not by id, because a sound is stored there without its prefix. A new
// favourite goes to the end of the list.
void SynthScreenState::toggleLiveFavourite(const std::string& id)
{
    const std::string key = favouriteKeyOf(id);
    std::vector<std::string> keys = favouriteKeys(context_.settings);
    if (const auto it = std::find(keys.begin(), keys.end(), key); it != keys.end())
        keys.erase(it);
    else
        keys.push_back(key);
    setStateAndNotify([&] {
        context_.settings.set(favouritesKey, Json(keys));
        saveSettings();
    });
}

// Exchanges the item with its neighbour in the current folder. With A, B, C and delta -1, B goes
// from 1 to 0 and the list becomes B, A, C.
void SynthScreenState::moveInLiveFolder(const std::string& id, int delta)
{
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, currentLiveFolder());
    if (f == nullptr)
        return;
    const auto it = std::find(f->items.begin(), f->items.end(), id);
    if (it == f->items.end())
        return;
    const auto from = it - f->items.begin();
    const auto to = from + delta;
    // The positions are signed, so moving the first item left gives -1 and is caught here. The
    // order does not wrap round at either end.
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(f->items.size()))
        return;
    std::swap(f->items[static_cast<std::size_t>(from)], f->items[static_cast<std::size_t>(to)]);
    setStateAndNotify([&] { saveLiveLayout(layout); });
}

// Takes the item out of the current folder only. Its colour, its place among the favourites, other
// folders and the performance itself are kept.
void SynthScreenState::removeFromLiveFolder(const std::string& id)
{
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, currentLiveFolder());
    if (f == nullptr || !contains(f->items, id))
        return;
    std::erase(f->items, id);
    setStateAndNotify([&] { saveLiveLayout(layout); });
}

// The name stays the same, so folders, colours and favourites that refer to the performance need
// no change.
void SynthScreenState::overwriteLivePerformance(const std::string& id)
{
    if (!isPerformanceId(id))
        return;
    const std::string name = id.substr(2);
    Json stored = context_.settings.get(performancesKey);
    // A performance that is gone is not created again by overwriting it.
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored[name] = performanceToJson();
    setStateAndNotify([&] {
        context_.settings.set(performancesKey, std::move(stored));
        if (saveSettings())
            m_play.showStatus({"\"{n}\" u mbishkrua me gjendjen e tanishme.", {{"n", name}}});
    });
}

// The name is part of the id, so a new name means changing each place that refers to the old id:
// the stored performances, the folders, the colours, the favourites and the selection.
void SynthScreenState::renameLivePerformance(const std::string& id)
{
    if (!isPerformanceId(id))
        return;
    const std::string old = id.substr(2);
    const auto answer = askText(tr("Riemërto performancën"), old);
    // Read after the question is answered, so the edit starts from the settings as they are then,
    // not as they were when the dialog opened.
    Json stored = context_.settings.get(performancesKey);
    // Nothing happens if the dialog was dismissed, the name is unchanged or already taken, the
    // performance is gone, or the screen was unmounted meanwhile. Refusing a taken name keeps the
    // other performance from being overwritten.
    if (!answer || *answer == old || !stored.is_object() || !stored.contains(old) || stored.contains(*answer) ||
        !mounted())
        return;
    const std::string renamed = synth_model::performanceItemId(*answer);
    // Copied before the erase, which ends the life of the value that at() refers to.
    Json moved = stored.at(old);
    stored.erase(old);
    stored[*answer] = std::move(moved);
    LiveLayout layout = storedLiveLayout();
    // Replacing in place keeps the tile's position in each folder.
    for (auto& folder : layout.folders)
        std::replace(folder.items.begin(), folder.items.end(), id, renamed);
    if (const auto colour = layout.colour.find(id); colour != layout.colour.end()) {
        // The index is taken out first because the erase makes the iterator invalid.
        const int index = colour->second;
        layout.colour.erase(colour);
        layout.colour[renamed] = index;
    }
    std::vector<std::string> keys = favouriteKeys(context_.settings);
    // For a performance the favourites key equals the id, so no conversion is needed.
    std::replace(keys.begin(), keys.end(), id, renamed);
    setStateAndNotify([&] {
        // Both values are set before saveLiveLayout, which is the only call here that reports
        // whether saving worked.
        context_.settings.set(performancesKey, std::move(stored));
        context_.settings.set(favouritesKey, Json(keys));
        saveLiveLayout(layout);
        if (liveSelected == id)
            liveSelected = renamed;
    });
}

// Besides the performance, its favourite, folder and colour entries go too, so no tile is left
// that points to nothing and a later performance of the same name starts without them.
void SynthScreenState::deleteLivePerformance(const std::string& id)
{
    if (!isPerformanceId(id))
        return;
    const std::string name = id.substr(2);
    Json stored = context_.settings.get(performancesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored.erase(name);
    std::vector<std::string> keys = favouriteKeys(context_.settings);
    std::erase(keys, id);
    LiveLayout layout = storedLiveLayout();
    for (auto& folder : layout.folders)
        std::erase(folder.items, id);
    layout.colour.erase(id);
    setStateAndNotify([&] {
        context_.settings.set(performancesKey, std::move(stored));
        context_.settings.set(favouritesKey, Json(keys));
        if (liveSelected == id)
            liveSelected.reset();
        // The status appears only after a successful save; on failure saveLiveLayout has made its
        // own report.
        if (saveLiveLayout(layout))
            m_play.showStatus(synth_model::withPerformanceName({"Performanca \"{n}\" u fshi."}, "n", name));
    });
}

// Places the current part's sound in the folder on view. It needs both a sound and a stored
// folder, and otherwise returns without a message.
void SynthScreenState::addSoundToLiveFolder()
{
    const auto sound = partSound(currentPart);
    const std::string folder = currentLiveFolder();
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, folder);
    if (!sound || f == nullptr)
        return;
    const std::string id = synth_model::soundItemId(sound->libraryKey());
    // A sound already in the folder is not added twice, but the layout is still saved and the
    // status shown.
    if (!contains(f->items, id))
        f->items.push_back(id);
    setStateAndNotify([&] {
        if (saveLiveLayout(layout))
            m_play.showStatus({"\"{n}\" u shtua te dosja \"{f}\".", {{"n", sound->name}, {"f", folder}}});
    });
}

// With firstPage false the page number is left as it is.
void SynthScreenState::showLiveFolder(const std::string& folder, bool firstPage)
{
    setStateAndNotify([&] {
        liveFolder = folder;
        if (firstPage)
            livePage = 0;
    });
}

void SynthScreenState::stepLiveFolder(int delta)
{
    // The live page's bar has the sounds' folder in front; the grid's has not.
    const std::vector<std::string> chips = liveMode ? livePageFolders() : liveFolderNames();
    // A current folder that is not among the chips counts as position 0.
    const auto it = std::find(chips.begin(), chips.end(), currentLiveFolder());
    const int count = static_cast<int>(chips.size());
    const int at = it == chips.end() ? 0 : static_cast<int>(it - chips.begin());
    // The remainder of a negative number is negative in C++, hence the added count: with 5 chips,
    // position 0 and delta -1 give (-1 + 5) % 5 = 4, the last one. The count cannot be zero
    // because "*" and "★" are in both lists.
    showLiveFolder(chips[static_cast<std::size_t>(((at + delta) % count + count) % count)], true);
}

void SynthScreenState::createLiveFolder()
{
    const auto name = askText(tr("Dosje e re"), "Dasma");
    // Folders are found by name alone, so a name already in use is refused, and so are the marks
    // "*" and "★".
    if (!name || contains(liveFolderNames(), *name) || !mounted())
        return;
    LiveLayout layout = storedLiveLayout();
    layout.folders.push_back({*name, {}});
    setStateAndNotify([&] {
        saveLiveLayout(layout);
        liveFolder = *name;
        livePage = 0;
    });
}

// Makes sure that the "LIVE PLAY" folder exists, then switches to the live page on its first page.
void SynthScreenState::openLivePage()
{
    static const std::string livePlay = "LIVE PLAY";
    LiveLayout layout = storedLiveLayout();
    setStateAndNotify([&] {
        // Inserted in front of the other stored folders and saved only when missing, so opening
        // the page again neither doubles nor moves it.
        if (folderNamed(layout, livePlay) == nullptr) {
            layout.folders.insert(layout.folders.begin(), {livePlay, {}});
            saveLiveLayout(layout);
        }
        const std::string current = currentLiveFolder();
        // The favourites and stored folders stay open. Another current folder, such as "*" or one
        // that has been deleted, gives way to "LIVE PLAY".
        if (current != "★" && folderNamed(layout, current) == nullptr)
            liveFolder = livePlay;
        livePage = 0;
        liveMode = true;
        // A current part outside the upper parts in use falls back to the first one.
        if (currentPart >= m_play.uppersInUse)
            currentPart = 0;
    });
    if (takeKeysFocus)
        takeKeysFocus();
}

} // namespace brovane::synth_screen
