// The app library's entry points (see app_api.h).
#include "app/analysis/sales_catalogue.h"
#include "app/analysis/ui/analysis_pages.h"
#include "app/app_api.h"

#include "app/convert/ui/converter_page.h"
#include "app/devices/audio_output.h"
#include "app/devices/audio_start.h"
#include "app/devices/ble_midi.h"
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/ui/ridu_zadav_page.h"
#include "app/devices/virtual_outputs.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/quick_play_model.h"
#include "app/merge_screens/self_test_checks.h"
#include "app/merge_screens/session_restore_offer.h"
#include "app/merge_screens/ui/korf_file_viewer.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/players/audio_click.h"
#include "app/players/ui/dj_player_panel.h"
#include "app/players/ui/ear_compare_dialog.h"
#include "app/players/ui/midi_analyzer_dialog.h"
#include "app/sampler/import/instrument_import.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/heavy_screen_watcher.h"
#include "app/shell/leftovers.h"
#include "app/shell/self_test.h"
#include "app/shell/translate.h"
#include "app/shell/ui/dialog_route_watcher.h"
#include "app/shell/ui/file_dialogs.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/instance_refusal.h"
#include "app/shell/ui/qt_interaction.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "app/shell/ui/settings_page.h"
#include "app/shell/work_log.h"
#include "app/stems/stems_binding.h"
#include "app/stems/stems_leftovers.h"
#include "app/stems/ui/stems_page.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/synth_engine/engine_library.h"
#include "app/synth_engine/synth_engine_services.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_model/organ_keyboard_sets.h"
#include "app/synth_model/published_sets.h"
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_streaming.h"
#include "app/synth_model/ui/controller_dialog.h"
#include "app/synth_model/ui/library_load_splash.h"
#include "app/synth_model/ui/midi_map_dialog.h"
#include "app/synth_panels/ui/synth_set_merge_page.h"
#include "app/synth_screen/ui/sampler_page_link.h"
#include "app/synth_screen/ui/synth_page.h"
#include "app/viewers/global_search.h"
#include "app/viewers/set_listings.h"
#include "app/viewers/ui/keyboard_set_player_dialog.h"
#include "app/viewers/ui/kst_browser_page.h"
#include "app/viewers/ui/kst_style_player_dialog.h"
#include "app/viewers/ui/pad_preview_dialog.h"
#include "app/viewers/ui/set_library_page.h"
#include "app/viewers/ui/sound_map_dialog.h"
#include "app/viewers/ui/sound_viewer_dialog.h"
#include "app/viewers/ui/sounds_panel.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace brovane;

namespace {

// The home screen with the services every page gets in its context. The pages go first: they may use the
// services until they are gone, and work still running on a worker ends before the UI thread it posts to.
class AppScreens : public QWidget {
  public:
    AppScreens(QWidget* window, shell::AppSettings& settings)
        : QWidget(window), m_translator(settings.language()), m_fileDialogs(m_translator, window),
          m_interaction(m_translator, window),
          m_tasks(m_uiThread), m_context{.fileDialogs = m_fileDialogs,
                                         .interaction = m_interaction,
                                         .tasks = m_tasks,
                                         .uiThread = m_uiThread,
                                         .settings = settings,
                                         .translator = m_translator,
                                         .modes = shell::launchModes(),
                                         .log = [](const std::string& line) { shell::appendLog(line); }}
    {
        // Texts of the core (status lines, reports) follow the language chosen on the home screen.
        m_languageFollower =
            m_translator.onLanguageChanged([this] { shell::setCurrentLanguage(m_translator.language()); });
        // The MIDI devices live on the UI thread from before the first page until after the last one.
        devices::startMidiDevices(m_uiThread);
        // While the devices run, a new current set or KST index re-registers the synth's MIDI output.
        merge::setSynthOutputUpdater([] { devices::updateSynthMidiOutput(); });
        // The synth's library loads at start; every load, and a drive pulled out under its banks, ends with the
        // same update.
        synth_model::setLibraryOutputUpdater([] { devices::updateSynthMidiOutput(); });
        // Instruments join the library through the sampler's import.
        synth_model::setLibraryImporter([](const std::filesystem::path& folder, const std::filesystem::path& source,
                                           const std::string& fileName, const std::function<bool()>& stopRequested) {
            return std::filesystem::path(
                sampler::importLibraryFileAs(folder, source, fileName, synth_model::libraryImportRate(), stopRequested)
                    .outputPath);
        });
        synth_model::reloadSynthLibrary(m_tasks, settings);
        m_streamWatch =
            std::make_unique<synth_model::StreamMountWatch>(m_uiThread, [] { devices::updateSynthMidiOutput(); });
        startAudio(settings);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_home = new shell::HomeScreen(m_context, this);
        layout->addWidget(m_home);
        m_heavyWatcher = std::make_unique<shell::HeavyScreenWatcher>(m_home->state());
        m_dialogRoutes = std::make_unique<shell::DialogRouteWatcher>(*m_heavyWatcher);
    }
    ~AppScreens() override
    {
        m_dialogRoutes.reset();
        m_heavyWatcher.reset();
        delete m_home;
        m_tasks.waitForAll();
        m_streamWatch.reset();
        synth_model::setLibraryOutputUpdater({});
        synth_model::setLibraryImporter({});
        merge::setSynthOutputUpdater({});
        devices::stopMidiDevices();
        devices::setAudioEnvironment({});
    }

    shell::HomeScreen* home() const { return m_home; }
    shell::TaskRunner& tasks() { return m_tasks; }

  private:
    // Sound the program renders itself is made on the render thread, away from the screens; a render failure goes
    // to the work log.
    void startAudio(shell::AppSettings& settings)
    {
        devices::setAudioEnvironment(
            {&m_uiThread, &devices::systemWaveOut(), nullptr,
             [&settings]() -> std::optional<bool> { return settings.getBool("exclusiveAudio"); },
             [](const shell::FailureText& error) {
                 shell::appendLog("Audio: " + shell::translate(error.source, error.params));
             },
             true});
        installSynthEngineServices();
        devices::installSynthOutput(devices::midiOutputs(), settings);
        devices::startAudioDevices(settings, {&m_uiThread, &devices::midiOutputs(), &devices::midiIn().fastEngineInput,
                                              [](const std::string& failure) { shell::appendLog("VST " + failure); }});
        players::setMetronomeVolume(settings.getReal("metronomeVolume"));
        players::setMetronomeSound(static_cast<int>(std::clamp<std::int64_t>(settings.getInt("metronomeSound"), 0, 2)));
    }

    // The engine reads the open sets through these, so it never links the screens that open them.
    static void installSynthEngineServices()
    {
        synth_engine::installSynthEngineServices(synth_model::publishedSetServices());
    }

    shell::Translator m_translator;
    shell::QtUiThread m_uiThread;
    shell::SystemFileDialogs m_fileDialogs;
    shell::QtInteraction m_interaction;
    shell::ThreadTaskRunner m_tasks;
    shell::PageContext m_context;
    shell::Subscription m_languageFollower;
    shell::HomeScreen* m_home = nullptr;
    std::unique_ptr<shell::HeavyScreenWatcher> m_heavyWatcher;
    std::unique_ptr<shell::DialogRouteWatcher> m_dialogRoutes;
    std::unique_ptr<synth_model::StreamMountWatch> m_streamWatch;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int brovane_app_command_line(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr; ++i)
        args.push_back(argv[i] ? shell::utf8OrEmpty(argv[i]) : std::string());
    // The sales catalogue's renderer: a process of its own, so that stopping it stops it at once.
    if (std::find(args.begin(), args.end(), std::string(analysis::kCatalogueJobArgument)) != args.end())
        return analysis::catalogueJobMain(std::cin, std::cout);
    const shell::LaunchOptions options = shell::parseArguments(args);
    shell::setLaunchModes(options);
    if (options.selfTest)
        shell::removeOwnLeftovers();
    if (options.selfTest || options.selfTestUsage)
        return shell::runSelfTest(options, merge_screens::runSelfTestChecks, std::cout, std::cerr);
    return -1;
}

namespace {

// The pilot keyboard: the MIDI input the settings name, else the first one; an error when there is none.
std::pair<devices::MidiInputSubscription, std::string> listenToPilotKeyboard(shell::PageContext& context,
                                                                             devices::MidiListener listener)
{
    const std::vector<std::string> inputs = devices::midiIn().devices();
    if (inputs.empty())
        throw std::runtime_error("no MIDI input");
    std::size_t position = 0;
    if (const auto chosen = context.settings.midiIn()) {
        const auto found = std::find(inputs.begin(), inputs.end(), *chosen);
        if (found != inputs.end())
            position = static_cast<std::size_t>(found - inputs.begin());
    }
    return {devices::listenMidiInput(static_cast<int>(position), std::move(listener)), inputs[position]};
}

// The sound viewer on a private synth over the set's samples, on the sound card the settings choose.
void openSoundViewer(QWidget* window, shell::PageContext& context, const merge::ResourceIndexPtr& index,
                     const formats::SoundEntry& sound, const std::vector<std::string>& usageLines,
                     viewers::SoundViewerState::OnSave save)
{
    const shell::AppSettings& settings = context.settings;
    const auto synth = [&settings](const merge::ResourceIndexPtr& set, int oscillator) {
        return viewers::createViewerSynth(set, oscillator, &settings);
    };
    const auto openInput = [&context](devices::MidiListener listener) {
        return listenToPilotKeyboard(context, std::move(listener)).first;
    };
    viewers::SoundViewer dialog(index, sound, usageLines, std::move(save), synth, openInput, context.interaction,
                                context.translator, window);
    dialog.exec();
}

// An open set's USER Sounds written as a bank of the synth library, which then loads again to hold it. The build
// lets the event loop paint now and then, but takes no input meanwhile.
synth_model::SoundFontBuildResult sendSetSoundsToSynth(shell::PageContext& context,
                                                       const merge::ResourceIndexPtr& index,
                                                       const std::string& fileName,
                                                       const std::vector<formats::SoundEntry>& sounds)
{
    const auto result = synth_model::buildSoundFontFromSet(
        index, fileName, sounds, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    if (result.presetCount > 0)
        synth_model::reloadSynthLibrary(context.tasks, context.settings);
    return result;
}

// A library's line in the diagnostics: its path, or "—" when it is not there.
std::string libraryLine(const std::string& name, const std::optional<std::filesystem::path>& path)
{
    std::error_code error;
    const bool there = path && std::filesystem::is_regular_file(*path, error);
    return name + ": " + (there ? path->string() : std::string("\u2014"));
}

shell::SettingsPageServices settingsPageServices()
{
    shell::SettingsPageServices services;
    services.models = viewers::keyboardModelChoices();
    services.version = BROVANE_VERSION_TEXT;
    // The devices the program holds open or lists; on the UI thread, which owns them.
    services.devices = [] {
        std::vector<std::string> lines;
        for (const std::string& name : devices::midiIn().devices())
            lines.push_back("MIDI in: " + name);
        for (const std::string& name : devices::midiOutputs().listMidiOutputs())
            lines.push_back("MIDI out: " + name);
        for (const std::string& name : devices::listAudioOutputDevices())
            lines.push_back("Audio out: " + name);
        return lines;
    };
    // On the worker: whether each library is there, by its file (nothing is loaded for it).
    services.libraries = [qt = std::string(qVersion())] {
        std::vector<std::string> lines{"Qt " + qt};
        lines.push_back(libraryLine("brovane_vst", devices::vstLibraryPath()));
        lines.push_back(libraryLine("brovane_ble", devices::defaultBleLibraryPath()));
        lines.push_back(libraryLine("brovane_stems", stems::stemsLibraryPath()));
        lines.push_back(libraryLine("stems model", stems::stemsModelPath()));
        std::optional<std::filesystem::path> engine;
        for (const auto& candidate : synth_engine::engineLibraryCandidates()) {
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error)) {
                engine = candidate;
                break;
            }
        }
        lines.push_back(libraryLine("vex_engine", engine));
        return lines;
    };
    return services;
}

merge_screens::RowActionHooks setPlayerHooks(QWidget* window, shell::PageContext& context)
{
    merge_screens::RowActionHooks hooks;
    hooks.soundFontBuilder = [&context](const merge::ResourceIndexPtr& index, const std::string& fileName,
                                        const std::vector<formats::SoundEntry>& sounds) {
        const auto result = sendSetSoundsToSynth(context, index, fileName, sounds);
        return merge_screens::SoundFontCounts{result.presetCount, result.skippedCount, result.sampleCount};
    };
    hooks.soundViewer = [window, &context](const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound,
                                           const std::vector<std::string>& usageLines,
                                           merge_screens::RowActionHooks::SaveDrumKit save) {
        openSoundViewer(window, context, index, sound, usageLines, std::move(save));
    };
    hooks.padPlayer = [window, &context](const std::string& name, const merge::PadContent& pad) {
        viewers::PadPreview dialog(name, pad, context.uiThread, context.translator, {}, {}, window);
        dialog.exec();
    };
    hooks.clipAudition = [window, &context](const merge::ElementListItem& row) {
        if (!row.kstStyle)
            return;
        viewers::KstStylePlayerDialog view(players::quickPlayStyleOfKstStyle(row.kstStyle), context.uiThread,
                                           context.translator, {}, window);
        view.exec();
    };
    hooks.keyboardSetPlayer = [window, &context](const std::string& name, const convert::KeyboardSetPartSounds& parts,
                                                 const merge::ResourceIndexPtr& index, const std::string& model,
                                                 const merge_screens::RowActionHooks::UsageOf& usageOf) {
        const auto openOutput = [&context, index] { return viewers::openKeyboardSetOutput(index, context.settings); };
        const auto openInput = [&context](devices::MidiListener listener) {
            auto [subscription, inputName] = listenToPilotKeyboard(context, std::move(listener));
            return viewers::KeyboardSetPlayerState::PilotInput{std::move(subscription), std::move(inputName)};
        };
        const auto soundEditor = [window, &context, usageOf](const merge::ResourceIndexPtr& set,
                                                             const formats::SoundEntry& sound) {
            openSoundViewer(window, context, set, sound, usageOf ? usageOf(sound) : std::vector<std::string>{}, {});
        };
        const auto buildSoundFont = [&context](const merge::ResourceIndexPtr& set, const std::string& fileName,
                                               const std::vector<formats::SoundEntry>& sounds) {
            return sendSetSoundsToSynth(context, set, fileName, sounds).presetCount;
        };
        viewers::KeyboardSetPlayer dialog(name, parts, index, model, context.translator, openOutput, openInput,
                                          soundEditor, buildSoundFont, window);
        dialog.exec();
    };
    return hooks;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int brovane_app_start(void* hostWindow)
{
    auto* window = static_cast<QWidget*>(hostWindow);
    if (window == nullptr)
        return 1;
    // Start order: the data folder taken for this run (a second program on it touches nothing of it), the settings
    // (read on first use), the UI language, then the screens and the exit guard.
    const auto unwritable = shell::ensureDataFolder();
    if (shell::refuseSecondInstance())
        return BROVANE_APP_START_REFUSED;
    shell::AppSettings& settings = shell::AppSettings::shared();
    shell::setCurrentLanguage(settings.language());
    // A library Load a kill stopped is settled before anything reads the synth's library.
    for (const auto& load : synth_model::recoverInterruptedLoads(synth_model::synthDesignsFolder(), settings))
        shell::appendLog(shell::translate(load.finished ? "U përfundua ngarkimi i ndërprerë i bibliotekave: {f}"
                                                        : "U kthyen bibliotekat e tua nga një ngarkim i ndërprerë: {f}",
                                          {{"f", load.staging.string()}}));

    auto* screens = new AppScreens(window, settings);
    // Leftovers of interrupted saves can weigh gigabytes: they go on a worker while the window comes up.
    screens->tasks().start(
        {[folders = shell::libraryFolders()](const shell::ProgressReport&) {
             shell::removeOwnLeftoversIn(folders);
             for (const auto& file : stems::removeStemsLeftovers())
                 shell::appendLog("U hoq një skedar i mbetur nga një ndarje e ndërprerë: " + file.string());
         },
         {},
         [](std::exception_ptr error) {
             try {
                 if (error)
                     std::rethrow_exception(error);
             }
             catch (const std::exception& e) {
                 shell::appendLog(std::string("Dosjet e përkohshme të mbetura nuk u hoqën: ") + e.what());
             }
         }});
    shell::HomeScreen* home = screens->home();
    if (unwritable)
        home->state().setDataFolderProblem(unwritable->string());
    // The library started loading with the screens; the synth alone shows it loading over the home screen.
    synth_model::installLibraryLoadSplash(*home);

    // The one editing workspace of the app; it lives as long as the window.
    auto workspace = std::make_shared<merge::MergeWorkspace>(shell::dataFilePath("sesioni.json"));
    QObject::connect(window, &QObject::destroyed, [workspace]() mutable { workspace.reset(); });
    std::weak_ptr<merge::MergeWorkspace> weak = workspace;
    home->state().setWorkspaceHooks({
        [weak] {
            if (auto ws = weak.lock())
                ws->announceLeaving();
        },
        [weak] {
            auto ws = weak.lock();
            return ws && ws->hasUnsavedChanges();
        },
        [weak] {
            if (auto ws = weak.lock())
                ws->markSessionClean();
        },
    });
    merge_screens::RowActionHooks rowHooks = setPlayerHooks(window, home->state().context());
    rowHooks.styleEditor = [window, home](merge::MergeWorkspace& ws, const merge_screens::StyleEditorTarget& target,
                                          std::function<void(const formats::KorfItem&)> onPlay) {
        style_editor::openStyleFromMerge(*home, ws, target, std::move(onPlay), window);
    };
    merge_screens::registerMergePages(*home, workspace, rowHooks);
    style_editor::registerStyleEditorPage(
        *home, workspace,
        {[window, &context = home->state().context()] {
             devices::showAudioMidiSettings(context, window,
                                            {devices::midiIn(), devices::midiOutputs(), devices::bleMidi()});
         },
         [](int slot) { return devices::vstSlotName(slot); }, [](int slot) { devices::showVstEditor(slot); },
         [] { return devices::midiOutputs().listMidiOutputs(); },
         [home](bool on) { home->state().setEditorFullScreen(on); }});
    convert::registerConverterPage(*home, workspace);
    viewers::registerSoundsPage(*home, workspace);
    // The listen buttons of the A/B comparison play the two open sets in the ear comparison.
    analysis::registerAnalysisPages(
        *home, workspace,
        [workspace, window](shell::PageContext& context, const std::optional<std::string>& firstStyle) {
            QWidget* over = QApplication::activeModalWidget();
            players::showEarCompareDialog(players::earCompareOfSets(workspace->setA().document,
                                                                    workspace->setB().document, firstStyle,
                                                                    &context.fileDialogs, &workspace->styleMarks()),
                                          players::systemEarCompareDevices(), context, over ? over : window);
        });
    viewers::registerKstBrowserPage(*home, workspace);
    viewers::registerSetLibraryPage(*home, workspace);
    home->state().setSearchSource(std::make_shared<viewers::GlobalSearch>(workspace, home->state().context()));
    stems::registerStemsPage(*home, workspace);
    // The synth offers the Keyboard Sets of the sets open in Merge.
    synth_screen::registerSynthPage(*home, [weak] {
        synth_screen::SynthScreenServices services = synth_screen::deviceSynthServices();
        services.organKeyboardSets = [weak] {
            const auto ws = weak.lock();
            return ws ? synth_model::listOrganKeyboardSets(*ws) : std::vector<synth_model::OrganKeyboardSet>{};
        };
        return services;
    });
    synth_panels::registerMergeSynthPage(*home);
    // A set sent from the merge page opens on the synth page, which the home screen has built by then.
    home->state().setPerformanceOpener([home](const std::string& path) {
        if (auto* synth = dynamic_cast<synth_screen::SynthPage*>(home->pageWidget(shell::kSynthPageKey)))
            synth->state().synthSetSession().openPerformanceFile(path);
    });
    // The Sampler page previews through the running synth and adds what it saves to the synth's library.
    sampler::registerSamplerPage(*home, workspace, [home](sampler::SamplerDialogInputs& inputs) {
        synth_screen::linkSamplerPageToSynth(*home, inputs);
    });
    devices::registerRiduZadavPage(*home, {devices::midiIn(), devices::midiOutputs()});
    shell::registerSettingsPage(*home, settingsPageServices());
    // The Audio / MIDI settings have an entry of their own on the page bar, and open as a dialog.
    devices::AudioMidiHooks audioMidiHooks;
    audioMidiHooks.showSoundMap = [&context = home->state().context(), window] {
        QWidget* over = QApplication::activeModalWidget();
        viewers::showSoundMapDialog(context, over ? over : window);
    };
    audioMidiHooks.showMidiAnalyzer = [&context = home->state().context(), window] {
        QWidget* over = QApplication::activeModalWidget();
        players::showMidiAnalyzerDialog(context, over ? over : window,
                                        {devices::midiIn(), devices::bleMidi(), devices::MidiLog::shared()});
    };
    // The synth's MIDI map and expression settings live in the settings; until the synth window holds the play
    // state, their dialogs edit them over a play state of their own that lives as long as the window.
    auto synthPlay = std::make_shared<synth_model::SynthPlayState>(
        home->state().context().settings, home->state().context().uiThread, home->state().context().translator);
    audioMidiHooks.showSynthMidiMap = [synthPlay, &context = home->state().context(), window] {
        QWidget* over = QApplication::activeModalWidget();
        synth_model::showMidiMapDialog(*synthPlay, context.translator, over ? over : window);
    };
    audioMidiHooks.showSynthControllers = [synthPlay, &context = home->state().context(), window] {
        QWidget* over = QApplication::activeModalWidget();
        synth_model::showControllerDialog(*synthPlay, context.translator, over ? over : window);
    };
    devices::addAudioMidiEntry(*home, window, {devices::midiIn(), devices::midiOutputs(), devices::bleMidi()},
                               audioMidiHooks);
    merge_screens::addKorfFileViewer(*home, window);
    // The DJ decks float over every page once the synth's "DJ" action shows them.
    shell::PageContext& pages = home->state().context();
    home->addOverlay(new players::DjPlayerPanel(players::TwoDeckPlayer::shared(pages.uiThread, pages.tasks),
                                                pages.fileDialogs, pages.translator, home));
    workspace->setShowPa5xPage([home] { home->state().showPage("mergePa5x"); });

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screens);
    shell::installExitGuard(window, home);
    // The offer to redo the work of a run that ended unsaved comes once the home screen has shown itself: a short
    // delay lets the first frame reach the screen before the question does.
    shell::PageContext& context = home->state().context();
    context.uiThread.startOneShot(std::chrono::milliseconds(200), [weak, &context] {
        if (auto ws = weak.lock())
            merge_screens::offerSessionRestore(*ws, context);
    });
    return 0;
}
