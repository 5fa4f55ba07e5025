// The sampler page's plug-in sampling run: one offline render per note, velocity and articulation, each on a
// worker and awaited in order, so the page and its stop button stay live.
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/zone_building.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <map>

namespace brovane::sampler {

// Carries one sampling run through its chain of worker callbacks. A shared_ptr to it is handed
// from step to step, so it lives as long as some step still holds it. samplePlugin fills it,
// renderNextPluginNote adds one take per call, and placePluginArticulation lays the takes out and
// moves on to the next articulation or to finishPluginRun. The take index, zones and velocities
// belong to the current articulation, while the counters and name lists run on to the closing
// status.
struct SamplerScreenState::PluginRun {
    PluginSamplingSettings settings;
    std::vector<Articulation> articulations;
    SamplingPlan plan;
    std::vector<int> notes;
    std::vector<int> layers;
    int holdFrames = 1;
    int totalFrames = 1;
    int total = 0;
    std::size_t articulation = 0;
    std::size_t take = 0; // within the articulation: note index × layers + layer index
    int done = 0;
    int loops = 0;
    int zoneCount = 0;
    std::vector<SamplerZone> zones;
    // Keyed by the address of a zone's frames, which stays the same when the zone is moved into
    // the vector.
    std::map<const synth_engine::SampleFrames*, int> velocityOf;
    std::vector<std::string> savedNames;
    std::vector<std::string> silentNames;
    bool replacesZones = false; // the page's zones give way to the first articulation's
    std::size_t overlapping = 0;

    std::string articulationName() const
    {
        const std::string& label = articulations[articulation].name;
        return label.empty() ? settings.name : settings.name + " " + label;
    }
    // Zones and velocityOf are cleared together: a key left over from freed frames could match a
    // new buffer at the same address. The done counter is not reset, as progress runs over all
    // articulations.
    void startArticulation()
    {
        take = 0;
        zones.clear();
        velocityOf.clear();
        plan.name = articulationName();
    }
};

void SamplerScreenState::samplePlugin()
{
    if (m_busy) {
        return;
    }
    if (!m_pluginHost.available || !m_pluginHost.available() || !m_pluginHost.render) {
        setStatus("Kampionimi i plugin-it kërkon motorin VST të Brovane-ut (brovane_vst.dll).");
        return;
    }
    if (!m_inputs.pluginSamplingDialog) {
        return;
    }
    const std::optional<bool> replaces = replaceOrAddBeside();
    if (!replaces) {
        return;
    }
    const std::optional<PluginSamplingSettings> settings = m_inputs.pluginSamplingDialog(m_pluginHost);
    if (!settings || !*alive_) {
        return;
    }
    auto run = std::make_shared<PluginRun>();
    run->settings = *settings;
    run->replacesZones = *replaces;
    run->articulations = settings->articulations;
    // An empty list becomes one default articulation, so articulations[0] exists and the total is
    // not multiplied by zero.
    if (run->articulations.empty()) {
        run->articulations.push_back({});
    }
    run->plan.lowNote = settings->lowNote;
    run->plan.highNote = settings->highNote;
    run->plan.step = settings->step;
    run->plan.velocities = settings->velocities;
    run->plan.holdSeconds = settings->holdSeconds;
    run->plan.tailSeconds = settings->tailSeconds;
    run->plan.sampleRate = pluginSamplingRate;
    run->plan.autoLoop = settings->autoLoop;
    run->notes = run->plan.notes();
    run->layers = run->plan.velocityLayers();
    run->holdFrames = run->plan.holdFrames();
    run->totalFrames = run->plan.takeFrames();
    run->total = run->plan.takeCount() * static_cast<int>(run->articulations.size());
    // Needs the settings and the articulations in place, because the plan's name is built from
    // them.
    run->startArticulation();
    m_stopRequested = false;
    // Set before the first task starts: this method returns while the run is still going, and the
    // flag turns a second call away.
    m_busy = true;
    m_sampledNotes = std::pair{0, run->total};
    changed();
    renderNextPluginNote(run);
}

void SamplerScreenState::renderNextPluginNote(const std::shared_ptr<PluginRun>& run)
{
    // A stop ends the articulation early without discarding it: the takes rendered so far are
    // still placed. Empty layers are caught here because the lines below divide by their count.
    if (m_stopRequested || run->layers.empty() || run->take >= run->notes.size() * run->layers.size()) {
        placePluginArticulation(run);
        return;
    }
    // The velocity turns fastest: with 3 layers, take 7 is note index 2 (7 / 3) and layer index 1
    // (7 % 3).
    const int note = run->notes[run->take / run->layers.size()];
    const int velocity = run->layers[run->take % run->layers.size()];
    ++run->take;
    // The work lambda holds its own copies of the render function and the numbers, so on the
    // worker it reads neither the page nor the run.
    shell::runTask<std::optional<std::vector<float>>>(
        context_.tasks,
        [render = m_pluginHost.render, slot = run->settings.slot, note, velocity, hold = run->holdFrames,
         frames = run->totalFrames, events = run->articulations[run->articulation].events()](
            const shell::ProgressReport&) { return render(slot, note, velocity, hold, frames, events); },
        {},
        [this, alive = alive_, run, note, velocity](shell::TaskResult<std::optional<std::vector<float>>> result) {
            // The flag is captured on its own, so it can be read even when the page is gone. It
            // has to come before any use of a member.
            if (!*alive) {
                return;
            }
            try {
                const std::optional<std::vector<float>>& take = result.get();
                if (take) {
                    // A take that is missing or gives no zone is left out but still counted as
                    // done, so the progress can reach its total.
                    if (std::optional<SamplerZone> zone =
                            run->plan.zoneFromTake(*take, note, velocity, run->holdFrames)) {
                        // Noted before the move below, which leaves zone->samples empty.
                        run->velocityOf[zone->samples.get()] = velocity;
                        run->zones.push_back(std::move(*zone));
                    }
                }
                ++run->done;
                m_sampledNotes = std::pair{run->done, run->total};
                setStatus("Po kampionohet {p}: {d} / {n} ({k})", {{"p", run->plan.name},
                                                                  {"d", std::to_string(run->done)},
                                                                  {"n", std::to_string(run->total)},
                                                                  {"k", shell::keyNoteName(note)}});
            }
            catch (const std::exception& e) {
                endPluginRunWithError(e);
                return;
            }
            // The next take starts after this one is stored, which keeps the takes in order and
            // one at a time. An error has already returned above, so it ends the chain.
            renderNextPluginNote(run);
        });
}

void SamplerScreenState::placePluginArticulation(const std::shared_ptr<PluginRun>& run)
{
    // The way on from an articulation, whether it was silent, placed on the page or saved. The
    // index goes up before startArticulation, which reads it for the new name.
    const auto next = [this, run] {
        if (m_stopRequested || run->articulation + 1 >= run->articulations.size()) {
            finishPluginRun(run);
            return;
        }
        ++run->articulation;
        run->startArticulation();
        renderNextPluginNote(run);
    };
    // A copy, because next() puts the following articulation's name into plan.name.
    const std::string name = run->plan.name;
    if (run->zones.empty()) {
        run->silentNames.push_back(name);
        next();
        return;
    }
    try {
        layoutSampledZones(run->plan, run->zones,
                           [run](const SamplerZone& zone) { return run->velocityOf.at(zone.samples.get()); });
        // Loops and zones are counted here, before either path below moves the zones away.
        run->loops += static_cast<int>(
            std::count_if(run->zones.begin(), run->zones.end(), [](const SamplerZone& z) { return z.loop; }));
        run->zoneCount += static_cast<int>(run->zones.size());
        // The first articulation goes onto the page. A later one does so only while the page has
        // no zones, as when it began empty and the earlier articulations were silent.
        if (m_multisample.zones.empty() || run->articulation == 0) {
            update([&](SamplerMultisample& m) {
                // Clearing waits until the first articulation has zones to put in their place, so
                // a silent first one leaves the page's zones standing. The selection is dropped
                // with the zones it pointed into.
                if (run->replacesZones && run->articulation == 0) {
                    m.zones.clear();
                    m_selected.reset();
                }
                const bool wasEmpty = m.zones.empty();
                // Counted before the new zones join, while m.zones still holds just the earlier
                // ones.
                run->overlapping += overlappingZones(m.zones, run->zones);
                for (SamplerZone& zone : run->zones) {
                    m.zones.push_back(std::move(zone));
                }
                if (wasEmpty) {
                    takeImportedName(name);
                    selectFirstWhenNone();
                }
            });
            next();
            return;
        }
    }
    catch (const std::exception& e) {
        endPluginRunWithError(e);
        return;
    }
    // A later articulation beside zones already on the page becomes a library sound of its own, with the page's
    // envelope and the filter left open.
    SamplerMultisample apart = SamplerMultisample::create(name);
    apart.zones = std::move(run->zones);
    apart.attackSeconds = m_multisample.attackSeconds;
    apart.decaySeconds = m_multisample.decaySeconds;
    apart.sustainLevel = m_multisample.sustainLevel;
    apart.releaseSeconds = m_multisample.releaseSeconds;
    // Built and written on the worker: the UI thread only hands the written file to the library.
    shell::runTask<std::filesystem::path>(
        context_.tasks,
        [apart = std::move(apart), name, folder = m_inputs.libraryFolder](const shell::ProgressReport&) {
            return synth_model::writeLibrarySoundFont(name, samplerLibraryLabel, apart.buildSoundFont(), folder);
        },
        {},
        [this, alive = alive_, run, name, next](shell::TaskResult<std::filesystem::path> result) {
            if (!*alive) {
                return;
            }
            try {
                const std::filesystem::path path = result.get();
                if (m_inputs.addLibraryFile) {
                    m_inputs.addLibraryFile(path);
                }
                // Reached after get() has returned a path, so a failed write is not listed as
                // saved.
                run->savedNames.push_back(name);
            }
            catch (const std::exception& e) {
                endPluginRunWithError(e);
                return;
            }
            next();
        });
}

void SamplerScreenState::finishPluginRun(const std::shared_ptr<PluginRun>& run)
{
    if (run->zoneCount == 0) {
        m_status = {{"Plugin-i nuk nxori zë. Kontrollo që preset-i tingëllon kur luan te editori i tij.", {}}};
    }
    else {
        // Assigned, not appended: it replaces the progress text, and the lines below add to it.
        m_status = {{"U kampionuan {n} nota nga \"{p}\". Dëgjoji, pastaj ruaje te biblioteka.",
                     {{"n", std::to_string(run->zoneCount)}, {"p", run->settings.name}}}};
        if (run->settings.autoLoop) {
            m_status.push_back({"Loop u gjet te {l} nota; tingujt që shuhen vetë mbetën pa loop.",
                                {{"l", std::to_string(run->loops)}}});
        }
        if (!run->savedNames.empty()) {
            m_status.push_back({"U ruajtën vetë te biblioteka: {s}.", {{"s", shell::joined(run->savedNames, ", ")}}});
        }
        if (!run->silentNames.empty()) {
            m_status.push_back(
                {"Pa zë (kontrollo keyswitch-in): {s}.", {{"s", shell::joined(run->silentNames, ", ")}}});
        }
        if (run->overlapping > 0) {
            m_status.push_back({"Kujdes: {o} zona të reja mbulojnë taste dhe forca që i ka edhe një zonë e mëparshme; "
                                "ndreqi rangjet para se ta ruash.",
                                {{"o", std::to_string(run->overlapping)}}});
        }
    }
    // Cleared before changed(), so whatever that refreshes finds the run over.
    m_busy = false;
    m_sampledNotes.reset();
    changed();
}

// Callers return right after this, so no further take starts. Zones already placed and files
// already saved by earlier articulations stay; takes not yet placed go with the run.
void SamplerScreenState::endPluginRunWithError(const std::exception& error)
{
    m_busy = false;
    m_sampledNotes.reset();
    setErrorStatus(error);
}

} // namespace brovane::sampler
