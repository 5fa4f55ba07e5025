#pragma once
// The "Merge Vex Synth" page: the section list, the source and destination panes and the lines under them, over
// SynthSetMergeState; and its three dialogs (copy, rename, delete).
#include "app/shell/ui/home_screen.h"
#include "app/synth_panels/synth_set_merge_state.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace brovane::synth_panels {

class ClippedLabel;

// "Kopjo te destinacioni ({n})": what comes along, what the set lacks, the clashes and their policy.
class SynthSetCopyDialog final : public QDialog {
  public:
    SynthSetCopyDialog(const shell::PageContext& context, const SynthSetCopyPreview& preview,
                       const SynthSetDocument& destination, QWidget* parent);
    SynthSetClashPolicy policy() const;
    void choose(SynthSetClashPolicy policy);

  private:
    QButtonGroup* m_policies = nullptr;
};

// "Fshi {n} elementë?": the items and, in the warning colour, their users.
class SynthSetDeleteDialog final : public QDialog {
  public:
    SynthSetDeleteDialog(const shell::PageContext& context, const SynthSetDeletePreview& preview, QWidget* parent);
};

// "Riemërto": one field, Enter confirms.
class SynthSetRenameDialog final : public QDialog {
  public:
    SynthSetRenameDialog(const shell::PageContext& context, const std::string& initial, QWidget* parent);
    std::string text() const;

  private:
    QLineEdit* m_field = nullptr;
};

class SynthSetMergePage final : public QWidget {
  public:
    // Without dialogs of its own the page shows the windows above.
    SynthSetMergePage(shell::PageContext& context, std::function<void(const std::string&)> openInSynth,
                      QWidget* parent = nullptr, std::optional<SynthSetMergeDialogs> dialogs = std::nullopt);
    ~SynthSetMergePage() override;

    SynthSetMergeState& state() { return *state_; }

  private:
    struct PaneWidgets;
    SynthSetMergeDialogs windowDialogs();
    QWidget* buildPane(SynthSetPaneSide side);
    void render();
    void renderSections();
    void renderPane(SynthSetPaneSide side);

    shell::PageContext& context_;
    std::unique_ptr<SynthSetMergeState> state_;
    shell::Subscription m_watch;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QProgressBar* m_progress = nullptr;
    QVBoxLayout* m_sections = nullptr;
    ClippedLabel* m_message = nullptr;
    QLabel* m_pending = nullptr;
    std::unique_ptr<PaneWidgets> m_source, m_dest;
};

// The page under "mergeSynth"; "Dërgo te Vex Synth" opens the archive on the synth page through the home screen.
void registerMergeSynthPage(shell::HomeScreen& home);

} // namespace brovane::synth_panels
