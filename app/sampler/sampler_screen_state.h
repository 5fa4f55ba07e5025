#pragma once
// The sampler page without its widgets: the multisample being built, the zone selection, busy and the status line,
// the actions of its buttons and the preview that follows every change 150 ms later on the synth's preview part.
#include "app/formats/standalone_kmp.h"
#include "app/sampler/note_recorder.h"
#include "app/sampler/organ_sampling.h"
#include "app/sampler/plugin_sampling.h"
#include "app/sampler/sample_tools.h"
#include "app/sampler/sampler_dialog_inputs.h"
#include "app/sampler/sampler_multisample.h"
#include "app/sampler/set_multisample_import.h"
#include "app/sampler/status_text.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/tone_design.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* samplerDefaultName = "Vex Sampler";
inline constexpr const char* samplerLibraryLabel = "Vex Sampler";

enum class ZoneStepper { root, lowKey, highKey, tune };

// One row of the zone list, as the page shows it.
struct ZoneRow {
    std::string label;      // base name without extension
    std::string sourceHint; // tooltip of where the root came from (source text)
    std::string root;       // note name
    int lowKey = 0;
    int highKey = 127;
    int tune = 0;
    std::string velocity; // "low-high"
    bool loop = false;
    bool selected = false;
};

class SamplerScreenState {
  public:
    enum class Change { all };

    SamplerScreenState(shell::PageContext& context, SamplerDialogInputs inputs);
    ~SamplerScreenState();
    SamplerScreenState(const SamplerScreenState&) = delete;
    SamplerScreenState& operator=(const SamplerScreenState&) = delete;

    shell::Listeners<Change>& changes() { return changes_; }

    const SamplerMultisample& multisample() const { return m_multisample; }
    const std::string& nameField() const { return m_nameField; }
    void setNameField(std::string text) { m_nameField = std::move(text); }
    // None when nothing is selected or the index lies past the zones.
    std::optional<std::size_t> selected() const;
    bool busy() const { return m_busy; }
    // While "Ruaj te biblioteka" builds and writes its SF2 on the worker: its steps so far, and whether its Cancel
    // was pressed.
    bool saving() const { return m_saveCancel != nullptr; }
    const std::optional<shell::TaskProgress>& saveProgress() const { return m_saveProgress; }
    bool saveCancelRequested() const { return m_saveCancel && m_saveCancel->load(std::memory_order_relaxed); }
    // Before sampling into a page that has zones: true to replace them, false to add beside them (and false
    // without zones), none when the user cancels.
    std::optional<bool> replaceOrAddBeside();
    // The notes a sampling run has taken and will take, from 0 before the first; none when no run goes.
    std::optional<std::pair<int, int>> sampledNotes() const { return m_sampledNotes; }
    bool stopRequested() const { return m_stopRequested; }
    const std::vector<StatusPart>& status() const { return m_status; }
    // The status sentences translated and joined, or the default hint.
    std::string statusText() const;
    bool hasZones() const { return !m_multisample.zones.empty(); }
    bool toolsEnabled() const { return !m_busy && hasZones(); }
    bool previewRunning() const;

    ZoneRow zoneRow(std::size_t i) const;
    // The selected zone's "rate Hz · seconds s · loop a-b" line.
    std::string zoneInfo(std::size_t i) const;

    // Every change of the multisample goes through here and is followed by a preview 150 ms later.
    void update(const std::function<void(SamplerMultisample&)>& change);
    void select(std::size_t i);
    void removeZone(std::size_t i);
    void stepZone(ZoneStepper stepper, std::size_t i, int delta);
    void setLoop(std::size_t i, bool on);
    void setGain(std::size_t i, double db);
    void setPan(std::size_t i, double pan);
    void setEnvelope(double attack, double decay, double sustain, double release);
    void setFilter(double cutoffHz, double resonance);
    void requestStop();

    void addAudioFile();
    void addAudioFolder();
    void addAudioFiles(std::vector<std::filesystem::path> paths);
    void autoMap();
    void trimAll();
    void normalizeAll();
    void findLoops();
    // A .KMP with its .KSF samples; without a path the file picker asks for one.
    void importKmpFile(std::optional<std::filesystem::path> path = std::nullopt);
    void applyKmpZones(const formats::StandaloneKmp& kmp);
    // A multisample of an open set, through the picker.
    void importSetMultisample();
    void applySetMultisampleZones(const std::vector<synth_model::SetMultisampleZone>& records,
                                  const std::string& multisampleName, const std::string& setName);
    // Asks before a library file of the same name is replaced, then builds the SF2 and writes it on the task runner's
    // worker from a copy of the instrument, so the page stays usable; the status says what came of it. `whenSaved`
    // gets the written file on the UI thread; a save that fails or is cancelled writes nothing into the library.
    void saveToLibrary(std::function<void(const std::filesystem::path&)> whenSaved = {});
    // The running save stops before it writes; nothing then reaches the library folder.
    void cancelSave();
    // The instrument changed since it was last saved to the library (a new, empty one has nothing to lose).
    bool unsaved() const { return m_unsaved && hasZones(); }
    // The file the last save wrote, also one the question before dropping the instrument ran.
    const std::optional<std::filesystem::path>& lastSaved() const { return m_lastSaved; }
    // Before the instrument is dropped (the window closing): asks when it is unsaved; "Ruaj" starts the save and goes
    // on only when it has saved by the time it returns (a save still on the worker keeps the instrument, and hands
    // its file to `whenSaved` when written), "Hidh" goes on, "Anulo" stops. True when the caller may go on.
    bool confirmDropUnsaved(std::function<void(const std::filesystem::path&)> whenSaved = {});
    // Renders every note of a hosted instrument offline, articulation after articulation, into zones.
    void samplePlugin();
    // Plays and records every note of a hardware keyboard into zones.
    void sampleKeyboard();
    const PluginHost& pluginHost() const { return m_pluginHost; }

    void playNote(int note, int velocity, bool on);
    // Ends the preview: the timer goes and the preview part falls silent. The destructor calls it.
    void close();

  private:
    void changed();
    void setStatus(std::string text, shell::TextParams params = {});
    // "Gabim: {e}" with the error's own source text, so that it follows the language too.
    void setErrorStatus(const std::exception& error);
    void schedulePreview();
    void applyPreview();
    void applyAddedAudio(std::size_t paths, ReadAudioFilesResult result);
    void selectFirstWhenNone();
    void takeImportedName(const std::string& name);
    std::size_t appendImportedZones(std::vector<SamplerZone> zones, const std::string& name);

    struct KeyboardRun;
    void recordNextKeyboardTake(const std::shared_ptr<KeyboardRun>& run);
    void finishKeyboardRun(const std::shared_ptr<KeyboardRun>& run);
    void failKeyboardRun(const std::shared_ptr<KeyboardRun>& run, const std::exception& error);
    // The step after the time on the UI thread, while the page lives; an error in it ends the run.
    std::function<void(std::chrono::milliseconds, std::function<void()>)>
    keyboardDelay(const std::weak_ptr<KeyboardRun>& run);
    struct PluginRun;
    void renderNextPluginNote(const std::shared_ptr<PluginRun>& run);
    void placePluginArticulation(const std::shared_ptr<PluginRun>& run);
    void finishPluginRun(const std::shared_ptr<PluginRun>& run);
    void endPluginRunWithError(const std::exception& error);

    shell::PageContext& context_;
    SamplerDialogInputs m_inputs;
    PluginHost m_pluginHost;
    KeyboardRig m_keyboardRig;
    SamplerMultisample m_multisample = SamplerMultisample::create(samplerDefaultName);
    std::string m_nameField = samplerDefaultName;
    std::optional<std::size_t> m_selected;
    bool m_busy = false;
    std::optional<std::pair<int, int>> m_sampledNotes;
    bool m_stopRequested = false;
    bool m_unsaved = false;
    // Counts the changes of the instrument: a save made from a copy leaves the page unsaved when it changed meanwhile.
    std::uint64_t m_revision = 0;
    std::shared_ptr<std::atomic<bool>> m_saveCancel; // set while a save runs
    std::optional<shell::TaskProgress> m_saveProgress;
    std::optional<std::filesystem::path> m_lastSaved;
    std::vector<StatusPart> m_status;
    synth_model::PreviewDebouncer m_preview{context_.uiThread, synth_model::samplerPreviewDelay};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    shell::Listeners<Change> changes_;
};

// How many of `added` share a key and a velocity with one of `old`.
std::size_t overlappingZones(const std::vector<SamplerZone>& old, const std::vector<SamplerZone>& added);

} // namespace brovane::sampler
