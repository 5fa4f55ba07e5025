// Storing the playing state as a named performance from the save dialog, filed into a LIVE folder.
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_screen/synth_screen_state.h"

#include "app/shell/unsaved_work.h"

#include <algorithm>

namespace brovane::synth_screen {
namespace {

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

std::optional<SynthScreenState::PerformanceSaveOffer>
SynthScreenState::performanceSaveOffer(const std::optional<std::string>& folder)
{
    std::optional<std::string> name = performanceNameToPropose();
    if (!name) {
        setStateAndNotify([&] { m_play.showStatus({"Zgjidh fillimisht të paktën një tingull."}); });
        return std::nullopt;
    }
    PerformanceSaveOffer offer;
    offer.initialName = std::move(*name);
    for (std::string& stored : performanceNames()) {
        offer.existingNames.insert(std::move(stored));
    }
    if (const auto layout = storedLayout(context_.settings)) {
        for (const auto& f : layout->folders) {
            offer.folders.push_back(f.name);
        }
    }
    const auto listed = [&offer](const std::optional<std::string>& f) {
        return f && std::find(offer.folders.begin(), offer.folders.end(), *f) != offer.folders.end();
    };
    offer.initialFolder = folder ? folder : listed(liveFolder) ? liveFolder : std::nullopt;
    offer.summary = performanceSummary();
    return offer;
}

bool SynthScreenState::storePerformance(const std::string& name, const std::optional<std::string>& folder)
{
    auto& settings = context_.settings;
    shell::Json all = settings.get("synthPresets");
    all[name] = performanceToJson();
    settings.set("synthPresets", std::move(all));
    const std::string id = synth_model::performanceItemId(name);
    if (liveFolder == "★") {
        shell::Json favourites = settings.get("synthFavorites");
        if (std::find(favourites.begin(), favourites.end(), shell::Json(id)) == favourites.end()) {
            favourites.push_back(id);
            settings.set("synthFavorites", std::move(favourites));
        }
    }
    // A LIVE layout that does not read is left as it is rather than replaced by one holding only this folder.
    if (auto layout = storedLayout(settings); layout && folder) {
        auto it = std::find_if(layout->folders.begin(), layout->folders.end(),
                               [&folder](const synth_model::LiveLayout::Folder& f) { return f.name == *folder; });
        if (it == layout->folders.end()) {
            it = layout->folders.insert(layout->folders.end(), {*folder, {}});
        }
        if (std::find(it->items.begin(), it->items.end(), id) == it->items.end()) {
            it->items.push_back(id);
        }
        settings.set("synthLive", layout->toJson());
    }
    if (!saveSettings()) {
        return false;
    }
    showPerformanceSaved(name, folder);
    return true;
}

bool SynthScreenState::savePerformanceNamed(const std::string& name, const std::optional<std::string>& folder)
{
    const shell::Json stored = context_.settings.get("synthPresets");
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
        const std::optional<std::string> chosen = shell::askReplaceOrCopy(context_.interaction, question, name, copy);
        if (!chosen)
            return false;
        target = *chosen;
    }
    return storePerformance(target, folder);
}

} // namespace brovane::synth_screen
