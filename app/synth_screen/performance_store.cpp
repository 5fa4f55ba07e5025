/*
 * Reads and changes the stored performances straight in the settings, fetching the map anew on
 * each call, so nothing is cached between calls. Saving runs in three steps: saveOffer gathers
 * what the dialog shows, saveNamed settles a name that is already taken, and store changes
 * performances, favourites and the LIVE layout before a single write of the settings file.
 * Whatever concerns the playing state or the status line goes through m_links, whose functions are
 * called without a check and so must be set when the store is made.
 */
#include "app/synth_screen/performance_store.h"

#include "app/shell/text_helpers.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_library.h"

#include <algorithm>
#include <utility>

namespace brovane::synth_screen {

using shell::Json;

namespace {

constexpr const char* performancesKey = "synthPresets";

// An exception from the JSON library while the layout is read counts as no layout. saveOffer then
// lists no folders, and store skips the filing.
std::optional<synth_model::LiveLayout> storedLayout(const shell::AppSettings& settings)
{
    try {
        return synth_model::LiveLayout::fromJson(settings.get("synthLive"));
    }
    catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

PerformanceStore::PerformanceStore(shell::PageContext& context, Links links)
    : m_context(context), m_links(std::move(links))
{
}

std::vector<std::string> PerformanceStore::names() const
{
    std::vector<std::string> names;
    const Json stored = m_context.settings.get(performancesKey);
    if (stored.is_object())
        for (const auto& [name, value] : stored.items())
            names.push_back(name);
    // Names that differ only in ASCII case compare equal here; the stable sort keeps those in the
    // order the map gave them.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return shell::lowerAscii(a) < shell::lowerAscii(b);
    });
    return names;
}

bool PerformanceStore::contains(const std::string& name) const
{
    const Json stored = m_context.settings.get(performancesKey);
    return stored.is_object() && stored.contains(name);
}

void PerformanceStore::applyNamed(const std::string& name)
{
    const Json stored = m_context.settings.get(performancesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    // An entry that is not an object is applied as an empty map, so the window falls back to its
    // defaults.
    const Json m = stored[name].is_object() ? stored[name] : Json::object();
    // Runs while the map is being applied. The count is per part and the libraries are listed
    // once: two parts missing from one library give 2 and a single name.
    m_links.apply(m, [&](int missing, const std::vector<std::string>& missingLibraries) {
        std::string needed;
        for (const std::string& library : missingLibraries)
            needed += (needed.empty() ? "" : ", ") + library;
        return synth_model::withPerformanceName(
            missing > 0
                ? synth_model::
                      StatusText{"Regjistrimi \"{n}\" u ngarkua, por {x} tinguj s'gjenden më te libraria. Shto: {l}.",
                                 {{"x", std::to_string(missing)}, {"l", needed}}}
                : synth_model::StatusText{"U ngarkua regjistrimi \"{n}\"."},
            "n", name);
    });
}

void PerformanceStore::remove(const std::string& name)
{
    Json stored = m_context.settings.get(performancesKey);
    if (!stored.is_object() || !stored.contains(name))
        return;
    // This edits a copy; the removal takes effect with the set call below.
    stored.erase(name);
    m_context.settings.set(performancesKey, std::move(stored));
    const bool saved = m_context.settings.save();
    m_links.showStatus(saved ? synth_model::withPerformanceName({"Regjistrimi \"{n}\" u fshi."}, "n", name)
                             : synth_model::StatusText{"Cilësimet nuk u ruajtën."});
}

std::optional<PerformanceStore::SaveOffer> PerformanceStore::saveOffer(const std::optional<std::string>& folder)
{
    std::optional<std::string> name = m_links.proposedName();
    if (!name) {
        m_links.showStatus({"Zgjidh fillimisht të paktën një tingull."});
        return std::nullopt;
    }
    SaveOffer offer;
    offer.initialName = std::move(*name);
    for (std::string& stored : names())
        offer.existingNames.insert(std::move(stored));
    if (const auto layout = storedLayout(m_context.settings))
        for (const auto& f : layout->folders)
            offer.folders.push_back(f.name);
    // The folder on show is preselected only when the layout has it, so a view such as "★" is
    // dropped unless a folder bears that name. A folder passed in by the caller is taken even if
    // the layout lacks it, because store creates it.
    const auto listed = [&offer](const std::optional<std::string>& f) {
        return f && std::find(offer.folders.begin(), offer.folders.end(), *f) != offer.folders.end();
    };
    const auto shown = m_links.liveFolder();
    offer.initialFolder = folder ? folder : listed(shown) ? shown : std::nullopt;
    offer.summary = m_links.summary();
    return offer;
}

bool PerformanceStore::store(const std::string& name, const std::optional<std::string>& folder)
{
    auto& settings = m_context.settings;
    Json all = settings.get(performancesKey);
    // Assigning by key replaces an entry of the same name without asking; saveNamed asks
    // beforehand.
    all[name] = m_links.current();
    settings.set(performancesKey, std::move(all));
    const std::string id = synth_model::performanceItemId(name);
    if (m_links.liveFolder() == "★") {
        Json favourites = settings.get("synthFavorites");
        if (std::find(favourites.begin(), favourites.end(), Json(id)) == favourites.end()) {
            favourites.push_back(id);
            settings.set("synthFavorites", std::move(favourites));
        }
    }
    // A LIVE layout that does not read is left as it is rather than replaced by one holding only this folder.
    if (auto layout = storedLayout(settings); layout && folder) {
        auto it = std::find_if(layout->folders.begin(), layout->folders.end(),
                               [&folder](const synth_model::LiveLayout::Folder& f) { return f.name == *folder; });
        // insert may move the folders in memory, so the iterator it returns is the one used from
        // here on.
        if (it == layout->folders.end())
            it = layout->folders.insert(layout->folders.end(), {*folder, {}});
        if (std::find(it->items.begin(), it->items.end(), id) == it->items.end())
            it->items.push_back(id);
        settings.set("synthLive", layout->toJson());
    }
    // The window is told only after the file was written, so a failed save does not select the
    // performance or report it as stored.
    if (!m_links.saveSettings())
        return false;
    m_links.stored(name, folder);
    return true;
}

bool PerformanceStore::saveNamed(const std::string& name, const std::optional<std::string>& folder)
{
    const Json stored = m_context.settings.get(performancesKey);
    // Serves both the first check and the search for a free copy name, so both judge by the same
    // snapshot of the stored names.
    const auto taken = [&stored](const std::string& candidate) {
        return stored.is_object() && stored.contains(candidate);
    };
    std::string target = name;
    if (taken(name)) {
        const std::string copy = shell::nextFreeName(name, "", taken);
        const shell::UnsavedWorkQuestion question = shell::replaceSameNameQuestion(
            "performanceExists",
            "Një performancë me emrin \"{n}\" ekziston. Zëvendësoje, ose ruaje si kopje me emrin \"{c}\"?",
            {{"n", name}, {"c", copy}});
        const std::optional<std::string> chosen = shell::askReplaceOrCopy(m_context.interaction, question, name, copy);
        if (!chosen)
            return false;
        target = *chosen;
    }
    return store(target, folder);
}

} // namespace brovane::synth_screen
