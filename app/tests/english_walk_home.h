// The home screen in English with every page the program registers, for the English walks.
#pragma once

#include "app/analysis/ui/analysis_pages.h"
#include "app/convert/ui/converter_page.h"
#include "app/devices/audio_output.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/audio_midi_fixture.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/ui/ridu_zadav_page.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/ui/merge_screen.h"
#include "app/players/ear_compare_state.h"
#include "app/players/ui/ear_compare_dialog.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/settings_page.h"
#include "app/stems/ui/stems_page.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/synth_panels/ui/synth_set_merge_page.h"
#include "app/synth_screen/ui/synth_page.h"
#include "app/viewers/set_listings.h"
#include "app/viewers/ui/kst_browser_page.h"
#include "app/viewers/ui/set_library_page.h"
#include "app/viewers/ui/sounds_panel.h"
#include "testing/qt/screenshots.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace brovane::test {

// Builds the home screen with its pages over fake devices and keeps it running for as long as one
// test needs it. The constructor sets the audio environment and the language, then creates the
// screen, registers the pages, shows the window and settles it; the destructor takes this down
// again. Most pages share the one `workspace`, while some callbacks given to them hold `this`, so
// a Walk has to stay where it was built and outlive `home`. After a click or a page change, a test
// calls `settle()` before it reads the screen.
struct Walk {
    devices::test::AudioMidiFixture devices;
    // Bound to a part of `devices`, so it must be declared after it; `workspace` below needs `fx`
    // for its path in turn.
    testing::PageContextFixture& fx = devices.page;
    devices::test::FakeWaveOut wave;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    std::unique_ptr<shell::HomeScreen> home;
    // What the Sampler page is given (its plug-in host, its keyboard rig), set before the page first opens.
    std::function<void(sampler::SamplerDialogInputs&)> prepareSampler;

    Walk()
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        fx.settings.set("language", "en");
        // As the app entry does: what is built away from the pages (reports, errors) follows the chosen language.
        shell::setCurrentLanguage("en");
        home = std::make_unique<shell::HomeScreen>(fx.context);
        // The pages in the order the program registers them.
        merge_screens::registerMergePages(*home, workspace);
        style_editor::registerStyleEditorPage(*home, workspace);
        convert::registerConverterPage(*home, workspace);
        viewers::registerSoundsPage(*home, workspace);
        // The comparison's listen buttons open the ear comparison as the program does, on devices that are none.
        analysis::registerAnalysisPages(
            *home, workspace, [this](shell::PageContext& context, const std::optional<std::string>& firstStyle) {
                // With a null output, an empty input list and a listener whose stop function does
                // nothing, the dialog opens without a MIDI port. Sets A and B are read from the
                // workspace when the callback runs, not at registration.
                players::EarCompareDevices none;
                none.acquireOutput = [] { return std::unique_ptr<devices::MidiOutPort>(); };
                none.listInputs = [] { return std::vector<std::string>{}; };
                none.listen = [](int, devices::MidiListener) { return std::function<void()>([] {}); };
                players::showEarCompareDialog(players::earCompareOfSets(workspace->setA().document,
                                                                        workspace->setB().document, firstStyle,
                                                                        &context.fileDialogs, &workspace->styleMarks()),
                                              std::move(none), context, home.get());
            });
        viewers::registerKstBrowserPage(*home, workspace);
        viewers::registerSetLibraryPage(*home, workspace);
        stems::registerStemsPage(*home, workspace);
        synth_screen::registerSynthPage(*home, [] {
            synth_screen::SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.midiInputNames = [] { return std::vector<std::string>{}; };
            return s;
        });
        synth_panels::registerMergeSynthPage(*home);
        // `prepareSampler` is looked up when the callback runs, so a test can assign it after the
        // Walk is built; left empty, the inputs stay as the page made them.
        sampler::registerSamplerPage(*home, workspace, [this](sampler::SamplerDialogInputs& inputs) {
            if (prepareSampler)
                prepareSampler(inputs);
        });
        devices::registerRiduZadavPage(*home, {devices.in, devices.outputs});
        shell::registerSettingsPage(*home, {viewers::keyboardModelChoices(), "1.0.0", {}, {}});
        devices::addAudioMidiEntry(*home, home.get(), devices.devices());
        home->resize(1280, 720);
        home->show();
        settle();
    }
    ~Walk()
    {
        // The screen goes first, while `prepareSampler`, declared after it, and the `wave` lent to
        // the audio environment still exist. Left to member order, `prepareSampler` would be
        // destroyed before the pages that may call it.
        home.reset();
        devices::setAudioEnvironment({});
        // The language is global to the process, so it is put back to a fixed "sq" for whichever
        // test runs next.
        shell::setCurrentLanguage("sq");
    }

    void settle()
    {
        // Events and queued UI tasks can trigger each other: a click handled in round one may
        // queue a task that runs in that same round, and an event the task posts is delivered in
        // round two. Four rounds bound the wait, so slower work needs polling around this call, as
        // `waitIdle` does.
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
};

} // namespace brovane::test
