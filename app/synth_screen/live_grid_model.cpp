// The LIVE items: performances and sounds as tiles in folders, what a tile shows, its tap and its menu, the folders
// themselves, and the live page's paging: how many tiles a page holds and where each goes, turning pages, going to an
// item by number, Next and Prev. Every change is written to the settings file within the same action.
#include "app/synth_screen/live_grid_model.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_window/synth_window.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

namespace brovane::synth_screen {
namespace {

using shell::Json;
using synth_model::LiveLayout;

constexpr const char* performancesKey = "synthPresets";
constexpr const char* favouritesKey = "synthFavorites";

// Item ids carry their kind in the first two characters: "p:" and a performance name, or "s:" and
// a sound's library key. That is why substr(2) gives the bare name or key throughout this code.
bool isPerformanceId(const std::string& id)
{
    return id.starts_with("p:");
}

bool isSoundId(const std::string& id)
{
    return id.starts_with("s:");
}

// Anything but an array counts as no favourites, and entries that are not strings are skipped.
// Methods that change the list write this filtered copy back, so such entries disappear from the
// settings at the next change.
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

// The pointer leads into the layout passed in, so it holds only while that layout lives and its
// folder list does not grow or shrink. Callers change the folder through it and then save that
// same layout.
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

// Decimal digits with an optional sign; none for anything else or a value past an int.
std::optional<int> wholeNumber(const std::string& text)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // A sign alone or an empty text ends here. A second sign, a space or a decimal point is
    // refused too, because from here on only digits may remain.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits too many for a long long give an error from from_chars; smaller values are still held
    // to the int range. So "2147483648" gives none, while "+12" gives 12 and "-3" gives -3.
    if (error != std::errc() || end != digits.data() + digits.size() || value > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

} // namespace

LiveGridModel::LiveGridModel(shell::PageContext& context, PerformanceStore& performances, Links links)
    : m_context(context), m_performances(performances), m_links(std::move(links))
{
}

std::string LiveGridModel::text(std::string_view source, const shell::TextParams& params) const
{
    return m_context.translate(source, params);
}

bool LiveGridModel::shown() const
{
    return m_links.shown();
}

bool LiveGridModel::liveMode() const
{
    return m_links.liveMode();
}

std::optional<std::string> LiveGridModel::liveSelected() const
{
    return m_links.selected();
}

bool LiveGridModel::anyPerformanceStored() const
{
    return !m_performances.names().empty();
}

// Either action may be empty: savePerformance and takeKeysFocus test theirs before the call and
// otherwise do nothing.
void LiveGridModel::setPageActions(std::function<void()> showSavePerformance, std::function<void()> takeKeysFocus)
{
    m_showSavePerformance = std::move(showSavePerformance);
    m_takeKeysFocus = std::move(takeKeysFocus);
}

void LiveGridModel::takeKeysFocus()
{
    if (m_takeKeysFocus)
        m_takeKeysFocus();
}

void LiveGridModel::setLiveGridShown(bool shown)
{
    m_links.change([&] { m_gridShown = shown; });
}

// Reads the layout from the settings at each call and returns a copy. Methods that change it alter
// their copy and hand it to saveLiveLayout; until then nobody else sees the change. The stored
// value is tried as it is first, and only a JSON error leads to the repairs below, which work on a
// local copy and leave the settings untouched.
LiveLayout LiveGridModel::storedLiveLayout() const
{
    Json stored = m_context.settings.get("synthLive");
    try {
        return LiveLayout::fromJson(stored);
    }
    catch (const nlohmann::json::exception&) {
    }
    // Leniently: a part of the wrong type is left out and the rest kept, so one damaged entry costs no folder.
    if (!stored.is_object())
        return {};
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
    try {
        return LiveLayout::fromJson(stored);
    }
    catch (const nlohmann::json::exception&) {
        // If the repaired value still cannot be read, the caller gets a default layout instead of
        // an exception.
        return {};
    }
}

// Sets the layout and then saves the settings, so values a caller has set just before go out with
// the same save. The result tells whether the save worked; callers use it to show their message
// only then.
bool LiveGridModel::saveLiveLayout(const LiveLayout& layout)
{
    m_context.settings.set("synthLive", layout.toJson());
    return m_links.saveSettings();
}

bool LiveGridModel::isUserLiveFolder(const std::string& folder) const
{
    const LiveLayout layout = storedLiveLayout();
    return std::any_of(layout.folders.begin(), layout.folders.end(),
                       [&folder](const LiveLayout::Folder& f) { return f.name == folder; });
}

// "*" and "★" stand for computed lists and are not stored, so they are put in front of the stored
// folders. Creating and renaming a folder check a new name against this list, which keeps both
// marks from being taken.
std::vector<std::string> LiveGridModel::liveFolderNames() const
{
    std::vector<std::string> names{"*", "★"};
    for (const auto& folder : storedLiveLayout().folders)
        names.push_back(folder.name);
    return names;
}

std::vector<std::string> LiveGridModel::livePageFolders() const
{
    std::vector<std::string> names = liveFolderNames();
    names.insert(names.begin(), "♪");
    return names;
}

std::string LiveGridModel::liveFolderLabel(const std::string& folder) const
{
    if (folder == "*")
        return text("Të gjitha");
    if (folder == "★")
        return text("Të preferuarat");
    return synth_model::shownPerformanceName(folder, m_context.translator);
}

std::string LiveGridModel::livePageFolderLabel(const std::string& folder) const
{
    if (folder == "♪")
        return text("Sound");
    // The live page has the sounds in a folder of their own, so "*" is labelled as the presets
    // there and as everything elsewhere. In both cases it holds the performances.
    if (folder == "*")
        return text("Presete");
    return liveFolderLabel(folder);
}

// Without a folder the current one is meant. "*", "★" and "♪" are worked out from the
// performances, favourites and sounds at each call; any other name is looked up in the stored
// layout, and an unknown one gives an empty list. The order returned is the order of the tiles,
// and paging, numbers and Next and Prev all count positions in it.
std::vector<std::string> LiveGridModel::liveItemsOf(const std::optional<std::string>& folder)
{
    const std::string which = folder.value_or(currentLiveFolder());
    std::vector<std::string> items;
    if (which == "*" || which == "★") {
        const auto favourites = favouriteKeys(m_context.settings);
        for (const std::string& name : m_performances.names()) {
            const std::string id = synth_model::performanceItemId(name);
            if (which == "*" || contains(favourites, id))
                items.push_back(id);
        }
        if (which == "★") {
            // Two entries of the sound list may share a library key, but a favourite is stored by
            // key and so must give one tile. Performances come first, then the sounds in list
            // order.
            std::set<std::string> seen;
            for (const auto& sound : m_links.soundList()) {
                const std::string key = sound.libraryKey();
                if (contains(favourites, key) && seen.insert(key).second)
                    items.push_back(synth_model::soundItemId(key));
            }
        }
        return items;
    }
    if (which == "♪") {
        for (const auto& sound : m_links.soundList())
            items.push_back(synth_model::soundItemId(sound.libraryKey()));
        return items;
    }
    // Not const, because folderNamed hands out a pointer for changing.
    LiveLayout layout = storedLiveLayout();
    if (const auto* f = folderNamed(layout, which))
        items = f->items;
    return items;
}

// Gives exactly one view for each id, in the same order, including ids whose performance or sound
// is gone. The single-item methods rely on this when they take front().
std::vector<LiveGridModel::LiveItemView> LiveGridModel::liveItemViews(const std::vector<std::string>& ids)
{
    // What every tile of a page needs, with the settings read once for them all.
    const Json stored = m_context.settings.get(performancesKey);
    const auto favourites = favouriteKeys(m_context.settings);
    const LiveLayout layout = storedLiveLayout();
    const auto& list = m_links.soundList();
    const auto& numbers = m_links.soundNumbers();
    std::vector<LiveItemView> views;
    views.reserve(ids.size());
    for (const std::string& id : ids) {
        LiveItemView view;
        view.id = id;
        view.favourite = contains(favourites, favouriteKeyOf(id));
        const auto colour = layout.colour.find(id);
        // A stored colour outside 0..9 is brought to the nearest end. Without one a sound gets 2
        // and anything else 1, the same rule as in liveTileColourIndex; the two must change
        // together.
        view.colour = colour != layout.colour.end() ? std::clamp(colour->second, 0, 9) : isSoundId(id) ? 2 : 1;
        if (isSoundId(id)) {
            const std::string key = id.substr(2);
            const auto number = numbers.find(key);
            view.exists = number != numbers.end();
            if (view.exists) {
                // The numbers start at 1 and the list at 0, hence the subtraction: number 1 is
                // list[0]. The map and the list must therefore come from the same state of the
                // library.
                const auto& sound = list[static_cast<std::size_t>(number->second - 1)];
                view.name = sound.name;
                view.summary = text("Tingull") + " · " + std::filesystem::path(sound.library).filename().string();
            }
            else {
                // For a missing sound the key is all that is left to show. The text after its last
                // bar serves as the name, so "x|y|Piano" reads "Piano"; a key without a bar is
                // shown whole.
                const auto bar = key.rfind('|');
                view.name = bar == std::string::npos ? key : key.substr(bar + 1);
                view.summary = text("mungon");
            }
            views.push_back(std::move(view));
            continue;
        }
        // Until the lookups are done, the name must stay the bare stored key. It is turned into
        // the shown, possibly translated name only at the end; doing that earlier would make the
        // lookups miss.
        view.name = isPerformanceId(id) ? id.substr(2) : id;
        view.exists = isPerformanceId(id) && stored.is_object() && stored.contains(view.name);
        std::vector<std::string> pieces;
        if (view.exists && stored.at(view.name).is_object()) {
            const Json& performance = stored.at(view.name);
            if (const auto parts = performance.find("parts"); parts != performance.end() && parts->is_array())
                for (std::size_t k = 0; k < parts->size() && static_cast<int>(k) < synth_model::lowerPart; ++k) {
                    const Json& part = (*parts)[k];
                    if (!part.is_object() || !part.value("on", false) || !part.contains("name") ||
                        !part.at("name").is_string())
                        continue;
                    pieces.push_back("U" + std::to_string(k + 1) + ": " + part.at("name").get<std::string>());
                }
            if (const auto harmony = performance.find("harmony"); harmony != performance.end() && harmony->is_object())
                if (const auto n = harmony->find("name"); n != harmony->end() && n->is_string() && *n != "Pa harmoni") {
                    // A factory preset's name is a text of the program; a preset of the user's own keeps its name.
                    const std::string name = n->get<std::string>();
                    pieces.push_back(text("Harmonia: {n}",
                                          {{"n", synth_model::findFactoryHarmonyPreset(name) ? text(name) : name}}));
                }
        }
        view.summary = pieces.empty() ? text("bosh") : shell::joined(pieces, " · ");
        if (isPerformanceId(id))
            view.name = synth_model::shownPerformanceName(view.name, m_context.translator);
        views.push_back(std::move(view));
    }
    return views;
}

std::string LiveGridModel::liveItemName(const std::string& id)
{
    return liveItemViews({id}).front().name;
}

std::string LiveGridModel::liveItemSummary(const std::string& id)
{
    return liveItemViews({id}).front().summary;
}

bool LiveGridModel::liveItemExists(const std::string& id)
{
    return liveItemViews({id}).front().exists;
}

bool LiveGridModel::liveItemFavourite(const std::string& id) const
{
    return contains(favouriteKeys(m_context.settings), favouriteKeyOf(id));
}

int LiveGridModel::liveTileColourIndex(const std::string& id) const
{
    const LiveLayout layout = storedLiveLayout();
    if (const auto it = layout.colour.find(id); it != layout.colour.end())
        return std::clamp(it->second, 0, 9);
    return isSoundId(id) ? 2 : 1;
}

// Opens a performance or puts a sound in place, then marks the item as selected and gives the
// focus back to the keys. An item that no longer exists gives a status message only: selection and
// focus stay as they were.
void LiveGridModel::openLiveItem(const std::string& id)
{
    if (!liveItemExists(id)) {
        const std::string name = liveItemName(id);
        m_links.change([&] {
            m_links.showStatus({"\"{n}\" s'gjendet më (u fshi ose biblioteka mungon).", {{"n", name}}});
        });
        return;
    }
    if (isPerformanceId(id)) {
        m_performances.applyNamed(id.substr(2));
    }
    else {
        // The existence test above guarantees that the key has a number, so at() finds it. The
        // sound is copied out of the list, so pickSound does not work on an element that could
        // move if the list were rebuilt.
        const synth_engine::SynthSound sound =
            m_links.soundList()[static_cast<std::size_t>(m_links.soundNumbers().at(id.substr(2)) - 1)];
        m_links.pickSound(sound);
    }
    m_links.change([&] { m_links.setSelected(id); });
    takeKeysFocus();
}

// Each entry holds an identifier, a text and a choice; the choice string is what
// applyLiveItemChoice takes apart again, so both must agree on its spelling. The ten colour
// entries have no text. Which entries follow depends on the current folder and on whether the item
// is a performance.
std::vector<LiveGridModel::LiveMenuEntry> LiveGridModel::liveItemMenu(const std::string& id)
{
    std::vector<LiveMenuEntry> entries;
    for (int colour = 0; colour < 10; ++colour)
        entries.push_back({"liveColour" + std::to_string(colour), "", "colour:" + std::to_string(colour)});
    entries.push_back(
        {"liveFav", liveItemFavourite(id) ? text("Hiq nga të preferuarat") : text("★ Shto te të preferuarat"), "fav"});
    const std::string current = currentLiveFolder();
    for (const auto& folder : storedLiveLayout().folders)
        if (folder.name != current)
            entries.push_back({"liveAdd_" + folder.name,
                               text("Shto te dosja \"{f}\"", {{"f", liveFolderLabel(folder.name)}}),
                               "add:" + folder.name});
    // Moving and removing need a stored item list. The computed folders have none, so these
    // entries are left out for them.
    if (isUserLiveFolder(current)) {
        entries.push_back({"liveLeft", text("◀ Lëviz majtas"), "left"});
        entries.push_back({"liveRight", text("Lëviz djathtas ▶"), "right"});
        entries.push_back({"liveRemove", text("Hiq nga kjo dosje"), "remove"});
    }
    if (isPerformanceId(id)) {
        entries.push_back({"liveOverwrite", text("Mbishkruaj me gjendjen e tanishme"), "over"});
        entries.push_back({"liveRename", text("Riemërto"), "rename"});
        entries.push_back({"liveDelete", text("Fshi performancën"), "delete"});
    }
    return entries;
}

void LiveGridModel::applyLiveItemChoice(const std::string& id, const std::string& choice)
{
    // A choice can arrive after the page is gone; it is then dropped before anything is written.
    if (!shown())
        return;
    if (choice.starts_with("colour:")) {
        try {
            // stoi throws for text without a number and for one too large, and both end in a
            // return without a change. A number that can be read but lies outside 0..9 is clamped
            // by setLiveTileColour.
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

std::vector<LiveGridModel::LiveMenuEntry> LiveGridModel::emptyTileMenu()
{
    std::vector<LiveMenuEntry> entries{{"liveEmptySave", text("Ruaj këtu performancën e tanishme"), "save"}};
    const int part = m_links.currentPart();
    // Only a stored folder can take a sound, so the second entry needs both a sound on the current
    // part and a user folder. Saving is offered in either case.
    if (const auto sound = m_links.partSound(part); sound && isUserLiveFolder(currentLiveFolder()))
        entries.push_back(
            {"liveEmptySound",
             text("Vendos këtu tingullin \"{n}\" ({p})", {{"n", sound->name}, {"p", synth_window::partLabel(part)}}),
             "sound"});
    return entries;
}

void LiveGridModel::applyEmptyTileChoice(const std::string& choice)
{
    if (!shown())
        return;
    if (choice == "save")
        savePerformance();
    else if (choice == "sound")
        addSoundToLiveFolder();
}

void LiveGridModel::savePerformance()
{
    if (m_showSavePerformance)
        m_showSavePerformance();
}

void LiveGridModel::setLiveTileColour(const std::string& id, int colour)
{
    LiveLayout layout = storedLiveLayout();
    layout.colour[id] = std::clamp(colour, 0, 9);
    m_links.change([&] { saveLiveLayout(layout); });
}

// An unknown folder or an item already in it changes nothing and shows no message. The item goes
// to the end of the list.
void LiveGridModel::addToLiveFolder(const std::string& id, const std::string& folder)
{
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, folder);
    if (f == nullptr || contains(f->items, id))
        return;
    f->items.push_back(id);
    const std::string name = liveItemName(id);
    m_links.change([&] {
        if (saveLiveLayout(layout))
            m_links.showStatus(folder == "*" || folder == "★"
                                   ? synth_model::StatusText{"\"{n}\" u shtua te dosja \"{f}\".",
                                                             {{"n", name}},
                                                             {{"f", {folder == "*" ? "Të gjitha" : "Të preferuarat"}}}}
                                   : synth_model::StatusText{"\"{n}\" u shtua te dosja \"{f}\".",
                                                             {{"n", name}, {"f", liveFolderLabel(folder)}}});
    });
}

void LiveGridModel::toggleLiveFavourite(const std::string& id)
{
    // A sound is stored without its "s:", so the search must use the converted key. With the item
    // id itself a favourite sound would never be found, and each tap would add it again.
    const std::string key = favouriteKeyOf(id);
    std::vector<std::string> keys = favouriteKeys(m_context.settings);
    if (const auto it = std::find(keys.begin(), keys.end(), key); it != keys.end())
        keys.erase(it);
    else
        keys.push_back(key);
    m_links.change([&] {
        m_context.settings.set(favouritesKey, Json(keys));
        m_links.saveSettings();
    });
}

// Swaps the item with its neighbour in the current folder. There is no wrapping: the first item
// moved left gives position -1 and the last moved right gives the list's size, and both return
// without saving.
void LiveGridModel::moveInLiveFolder(const std::string& id, int delta)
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
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(f->items.size()))
        return;
    std::swap(f->items[static_cast<std::size_t>(from)], f->items[static_cast<std::size_t>(to)]);
    m_links.change([&] { saveLiveLayout(layout); });
}

void LiveGridModel::removeFromLiveFolder(const std::string& id)
{
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, currentLiveFolder());
    if (f == nullptr || !contains(f->items, id))
        return;
    std::erase(f->items, id);
    m_links.change([&] { saveLiveLayout(layout); });
}

// Only a performance that is already stored can be overwritten, so an old menu cannot bring back a
// deleted one. The name stays, and with it the folder entries, the colour and the favourite, which
// all go by the id.
void LiveGridModel::overwriteLivePerformance(const std::string& id)
{
    if (!isPerformanceId(id))
        return;
    const std::string name = id.substr(2);
    Json stored = m_context.settings.get(performancesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored[name] = m_links.currentPerformance();
    m_links.change([&] {
        m_context.settings.set(performancesKey, std::move(stored));
        if (m_links.saveSettings())
            m_links.showStatus({"\"{n}\" u mbishkrua me gjendjen e tanishme.", {{"n", name}}});
    });
}

// The name is part of the id, so a new name has to be carried into each place that stores the id:
// the performance table, the folders, the colours, the favourites and the selection. Missing one
// would leave a tile pointing to a performance that no longer exists.
void LiveGridModel::renameLivePerformance(const std::string& id)
{
    if (!isPerformanceId(id))
        return;
    const std::string old = id.substr(2);
    const auto answer = m_links.askText(text("Riemërto performancën"), old);
    // The table is read after the question, so changes made while it was open are not overwritten.
    // A name already in use is refused, because the move would replace that performance.
    Json stored = m_context.settings.get(performancesKey);
    if (!answer || *answer == old || !stored.is_object() || !stored.contains(old) || stored.contains(*answer) ||
        !shown())
        return;
    const std::string renamed = synth_model::performanceItemId(*answer);
    // The value is copied out before the old entry is erased, as the reference from at() would not
    // survive the erase.
    Json moved = stored.at(old);
    stored.erase(old);
    stored[*answer] = std::move(moved);
    LiveLayout layout = storedLiveLayout();
    for (auto& folder : layout.folders)
        std::replace(folder.items.begin(), folder.items.end(), id, renamed);
    if (const auto colour = layout.colour.find(id); colour != layout.colour.end()) {
        // The colour index is taken before the erase, which makes the iterator invalid.
        const int index = colour->second;
        layout.colour.erase(colour);
        layout.colour[renamed] = index;
    }
    std::vector<std::string> keys = favouriteKeys(m_context.settings);
    std::replace(keys.begin(), keys.end(), id, renamed);
    m_links.change([&] {
        m_context.settings.set(performancesKey, std::move(stored));
        m_context.settings.set(favouritesKey, Json(keys));
        // This call does the saving, so it has to follow both set calls; otherwise the table and
        // the favourites would not be part of that save.
        saveLiveLayout(layout);
        if (m_links.selected() == id)
            m_links.setSelected(renamed);
    });
}

// Removes the performance together with everything stored under its id: its places in all folders,
// its colour, its favourite mark and the selection. Otherwise a later performance of the same name
// would take over the old colour and favourite mark.
void LiveGridModel::deleteLivePerformance(const std::string& id)
{
    if (!isPerformanceId(id))
        return;
    const std::string name = id.substr(2);
    Json stored = m_context.settings.get(performancesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    stored.erase(name);
    std::vector<std::string> keys = favouriteKeys(m_context.settings);
    std::erase(keys, id);
    LiveLayout layout = storedLiveLayout();
    for (auto& folder : layout.folders)
        std::erase(folder.items, id);
    layout.colour.erase(id);
    m_links.change([&] {
        m_context.settings.set(performancesKey, std::move(stored));
        m_context.settings.set(favouritesKey, Json(keys));
        if (m_links.selected() == id)
            m_links.setSelected(std::nullopt);
        // The settings and the selection change even if the save fails; only the message depends
        // on it.
        if (saveLiveLayout(layout))
            m_links.showStatus(synth_model::withPerformanceName({"Performanca \"{n}\" u fshi."}, "n", name));
    });
}

void LiveGridModel::addSoundToLiveFolder()
{
    const auto sound = m_links.partSound(m_links.currentPart());
    const std::string folder = currentLiveFolder();
    LiveLayout layout = storedLiveLayout();
    auto* f = folderNamed(layout, folder);
    if (!sound || f == nullptr)
        return;
    const std::string id = synth_model::soundItemId(sound->libraryKey());
    // A folder lists a sound once, so adding the same one again leaves the list as it is.
    if (!contains(f->items, id))
        f->items.push_back(id);
    m_links.change([&] {
        if (saveLiveLayout(layout))
            m_links.showStatus({"\"{n}\" u shtua te dosja \"{f}\".", {{"n", sound->name}, {"f", folder}}});
    });
}

// With firstPage false the page number is kept as it is, even if the new folder has fewer pages;
// checkLivePage brings it back into range.
void LiveGridModel::showLiveFolder(const std::string& folder, bool firstPage)
{
    m_links.change([&] {
        m_folder = folder;
        if (firstPage)
            m_page = 0;
    });
}

void LiveGridModel::stepLiveFolder(int delta)
{
    // The live page's bar has the sounds' folder in front; the grid's has not.
    const std::vector<std::string> chips = m_links.liveMode() ? livePageFolders() : liveFolderNames();
    const auto it = std::find(chips.begin(), chips.end(), currentLiveFolder());
    const int count = static_cast<int>(chips.size());
    const int at = it == chips.end() ? 0 : static_cast<int>(it - chips.begin());
    // Wraps at both ends. The remainder of a negative number is negative in C++, so count is added
    // before the second remainder: from 0 with delta -1 and 4 folders, -1 becomes 3, the last one.
    // A current folder that is not in the bar counts as position 0.
    showLiveFolder(chips[static_cast<std::size_t>(((at + delta) % count + count) % count)], true);
}

void LiveGridModel::createLiveFolder()
{
    const auto name = m_links.askText(text("Dosje e re"), "Dasma");
    if (!name || contains(liveFolderNames(), *name) || !shown())
        return;
    // Read after the question, so folders changed while it was open are kept. An answer that comes
    // when the page is no longer shown has already been dropped.
    LiveLayout layout = storedLiveLayout();
    layout.folders.push_back({*name, {}});
    m_links.change([&] {
        saveLiveLayout(layout);
        m_folder = *name;
        m_page = 0;
    });
}

// Makes sure that the "LIVE PLAY" folder exists, picks the folder to start with and enters live
// mode, all within one change. The folder is saved only when it had to be created, at the front of
// the list.
void LiveGridModel::openLivePage()
{
    static const std::string livePlay = "LIVE PLAY";
    LiveLayout layout = storedLiveLayout();
    m_links.change([&] {
        if (folderNamed(layout, livePlay) == nullptr) {
            layout.folders.insert(layout.folders.begin(), {livePlay, {}});
            saveLiveLayout(layout);
        }
        const std::string current = currentLiveFolder();
        // Only "★" and the stored folders stay selected. "*", "♪" and a folder since deleted lead
        // to "LIVE PLAY", which the step above has put into the layout if it was not there.
        if (current != "★" && folderNamed(layout, current) == nullptr)
            m_folder = livePlay;
        m_page = 0;
        m_links.enterLiveMode();
    });
    takeKeysFocus();
}

LiveGridModel::LiveGridShape LiveGridModel::liveGridShape(int tilesPerPage, bool list)
{
    struct Row {
        int per, tileColumns, listColumns;
    };
    static constexpr Row rows[] = {{8, 4, 2}, {10, 5, 2}, {12, 4, 2}, {16, 4, 2}, {20, 5, 2}, {24, 6, 3}, {32, 8, 4}};
    const auto* row =
        std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return r.per == tilesPerPage; });
    // A count that is not in the table gets the row for 16, so the division below always has a
    // valid column count.
    if (row == std::end(rows))
        row = &rows[3];
    const int columns = list ? row->listColumns : row->tileColumns;
    // The rows follow from the count: 24 tiles in 6 columns give 4 rows, and as a list in 3
    // columns 8 rows. Each row of the table divides evenly in both layouts, which a new row must
    // do too, or some items of a page would get no cell.
    return {columns, row->per / columns, list ? 5 : 8};
}

// Tiles run along the rows, the list down the columns. With 16 to a page and first 16, row 3 and
// column 1 give 16 + 3 * 4 + 1 = 29 as tiles, but 16 + 1 * 8 + 3 = 27 as a list of 8 rows.
int LiveGridModel::liveCellPosition(int first, int row, int column, const LiveGridShape& shape, bool list)
{
    return list ? first + column * shape.rows + row : first + row * shape.columns + column;
}

int LiveGridModel::livePageCount()
{
    const int items = static_cast<int>(liveItemsOf().size());
    // A user folder gets one cell more than it has items, so there is always an empty tile to add
    // to. With 16 to a page, 16 items give (16 + 1 + 15) / 16 = 2 pages there, but 1 page in "*".
    const int extra = isUserLiveFolder(currentLiveFolder()) ? 1 : 0;
    const int per = storedLiveLayout().per;
    // At least one page, so an empty folder can be shown and the clamps to count - 1 have a valid
    // range.
    return std::max(1, (items + extra + per - 1) / per);
}

// Brings folder and page back to something that exists, for example after a deletion. The folder
// comes first because the page count depends on it. No redraw is asked for.
void LiveGridModel::checkLivePage()
{
    const auto folders = livePageFolders();
    if (std::find(folders.begin(), folders.end(), currentLiveFolder()) == folders.end())
        m_folder = "*";
    m_page = std::clamp(m_page, 0, livePageCount() - 1);
}

void LiveGridModel::setLivePage(int page)
{
    const int count = livePageCount();
    m_links.change([&] { m_page = std::clamp(page, 0, count - 1); });
}

// Unlike setLivePage, this changes the page without m_links.change and so without a redraw; the
// result tells the caller whether the page moved.
bool LiveGridModel::turnLivePage(int page)
{
    const int turned = std::clamp(page, 0, livePageCount() - 1);
    if (turned == m_page)
        return false;
    m_page = turned;
    return true;
}

void LiveGridModel::stepLivePage(int delta)
{
    setLivePage(m_page + delta);
}

// Takes a position in the current folder counted from 0 and ignores one outside it. The page is
// set before the item is opened: position 20 with 16 to a page shows page 1.
void LiveGridModel::goToLiveItem(int index)
{
    const auto items = liveItemsOf();
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    const int per = storedLiveLayout().per;
    m_links.change([&] { m_page = index / per; });
    openLiveItem(items[static_cast<std::size_t>(index)]);
}

void LiveGridModel::stepLiveItem(int delta)
{
    const auto items = liveItemsOf();
    if (items.empty())
        return;
    // With nothing selected in this folder the start is -1, so Next opens the first item (-1 + 1 =
    // 0) and Prev is clamped to the first as well. At either end the same item is opened again
    // instead of wrapping.
    int at = -1;
    if (const auto selected = m_links.selected())
        if (const auto it = std::find(items.begin(), items.end(), *selected); it != items.end())
            at = static_cast<int>(it - items.begin());
    goToLiveItem(std::clamp(at + delta, 0, static_cast<int>(items.size()) - 1));
}

void LiveGridModel::askGoToLiveNumber()
{
    const auto count = liveItemsOf().size();
    const auto answer = m_links.askText(text("Numri (1 - {n})", {{"n", std::to_string(count)}}), "");
    if (!answer || !shown())
        return;
    // The user counts from 1, so 5 opens position 4. Zero, negative numbers and text are ignored
    // here, and a number past the end by goToLiveItem.
    if (const auto number = wholeNumber(*answer); number && *number > 0)
        goToLiveItem(*number - 1);
}

void LiveGridModel::setLiveTilesPerPage(int count)
{
    // Only the counts in the table of liveGridShape are accepted. The two lists must be changed
    // together, or a new size would be refused here or drawn as 16 there.
    if (count != 8 && count != 10 && count != 12 && count != 16 && count != 20 && count != 24 && count != 32)
        return;
    LiveLayout layout = storedLiveLayout();
    // The first item of the page must be worked out with the old count, before it is replaced.
    // Page 3 of 8 starts at item 24; with 16 to a page that becomes page 24 / 16 = 1, which holds
    // items 16 to 31, so the item stays in view.
    const int first = m_page * layout.per;
    layout.per = count;
    m_links.change([&] {
        saveLiveLayout(layout);
        m_page = first / count;
    });
}

void LiveGridModel::setLiveListView(bool on)
{
    LiveLayout layout = storedLiveLayout();
    layout.list = on;
    m_links.change([&] { saveLiveLayout(layout); });
}

void LiveGridModel::renameLiveFolder(const std::string& folder)
{
    if (!isUserLiveFolder(folder))
        return;
    const auto answer = m_links.askText(text("Riemërto dosjen"), folder);
    if (!answer || *answer == folder || !shown())
        return;
    const auto chips = liveFolderNames();
    if (std::find(chips.begin(), chips.end(), *answer) != chips.end())
        return;
    // The layout is read again after the question and the folder looked up afresh, since it may
    // have been deleted meanwhile. Only its name changes; its items and its place among the
    // folders stay.
    LiveLayout layout = storedLiveLayout();
    const auto it = std::find_if(layout.folders.begin(), layout.folders.end(),
                                 [&folder](const LiveLayout::Folder& f) { return f.name == folder; });
    if (it == layout.folders.end())
        return;
    it->name = *answer;
    m_links.change([&] {
        saveLiveLayout(layout);
        // The renamed folder becomes the one shown. Were the old name kept here, it would match no
        // folder any more.
        m_folder = *answer;
    });
}

void LiveGridModel::deleteLiveFolder(const std::string& folder)
{
    // "*", "★" and "♪" are no stored folders: nothing to delete, and nothing to report as deleted.
    if (!isUserLiveFolder(folder))
        return;
    LiveLayout layout = storedLiveLayout();
    // Only the folder and its item list go. The performances, their colours and their favourite
    // marks are stored apart from it and are not touched.
    std::erase_if(layout.folders, [&folder](const LiveLayout::Folder& f) { return f.name == folder; });
    m_links.change([&] {
        const bool saved = saveLiveLayout(layout);
        // The view moves to "*" even when the save failed, while the message needs a successful
        // one.
        m_folder = "*";
        m_page = 0;
        if (saved)
            m_links.showStatus(
                {"Dosja \"{n}\" u fshi. Performancat brenda saj mbeten te \"Të gjitha\".", {{"n", folder}}});
    });
}

} // namespace brovane::synth_screen
