#pragma once
// The sampler page over its Qt-free state: the toolbar, the key map, the zone list with its steppers, the selected
// zone's waveform and level, the instrument's envelope and filter, the preview keys and the status line. The same
// page runs on the home screen and as the synth's modal dialog.
#include "app/sampler/sampler_screen_state.h"
#include "app/shell/page_context.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class QScrollArea;

namespace brovane::shell {
class HomeScreen;
}
namespace brovane::merge {
class MergeWorkspace;
}

namespace brovane::sampler {

class SamplerPage : public QWidget {
  public:
    SamplerPage(shell::PageContext& context, SamplerDialogInputs inputs, QWidget* parent = nullptr);
    ~SamplerPage() override;

    SamplerScreenState& state() { return *state_; }
    // The window's exit guard for this page's unsaved work, held while the page lives.
    void keepExitGuard(std::shared_ptr<const void> token) { m_exitGuard = std::move(token); }
    // Called with the written file after each save the page's button or its question before closing started, once the
    // file is written; the dialog form closes with it.
    std::function<void(const std::filesystem::path&)> onSaved;
    // What a save started from this page hands its written file to: onSaved as it is by then. The state calls it only
    // while it is there, so the page is too.
    std::function<void(const std::filesystem::path&)> savedHook()
    {
        return [this](const std::filesystem::path& path) {
            if (onSaved)
                onSaved(path);
        };
    }

  protected:
    // The synth may have been started or stopped while another page was shown: the keys and their hint follow.
    void showEvent(QShowEvent* event) override;

  private:
    void render();
    void queueRender();
    QWidget* buildZoneList(QWidget* parent);
    QWidget* buildZonePanel(QWidget* parent);

    shell::PageContext& context_;
    std::unique_ptr<SamplerScreenState> state_;
    std::shared_ptr<const void> m_exitGuard;
    shell::Subscription changes_;
    shell::Subscription m_languageChanges;
    QWidget* m_content = nullptr;
    bool m_renderQueued = false;
    bool m_renderedRunning = false; // whether the preview ran when the keys were last built
};

// The page as the synth's modal dialog; the path of the SF2 it saved, or none.
std::optional<std::filesystem::path> showSamplerDialog(shell::PageContext& context, QWidget* parent,
                                                       SamplerDialogInputs inputs);

// "Multisamples të setit (KMP)": a search field over the choices, one row per shown choice; the chosen one, or none.
std::optional<SetMultisampleChoice> showSetMultisamplePicker(shell::PageContext& context, QWidget* parent,
                                                             std::vector<SetMultisampleChoice> choices);

// The home screen's "Sampler" page over the workspace's open sets; until the synth hands over its hooks the
// preview keys stay silent. `prepare` may change what the page is given (its devices, its dialogs) before it opens.
void registerSamplerPage(shell::HomeScreen& home, std::shared_ptr<merge::MergeWorkspace> workspace,
                         std::function<void(SamplerDialogInputs&)> prepare = {});

} // namespace brovane::sampler
