// The sounds page: the USER Sounds, Drum Kits, multisamples and samples of SET A or SET B, searchable, with the
// sample totals, the identical-samples finder and, per sample, play and save as WAV.
#pragma once

#include "app/merge/pad_copy.h"
#include "app/shell/page_context.h"
#include "app/shell/ui/lazy_row_list.h"
#include "app/viewers/pads_listing.h"
#include "app/viewers/sample_export.h"
#include "app/viewers/sound_audition.h"
#include "app/viewers/sounds_panel_state.h"

#include <QListWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::viewers {

using LazyRowList = shell::LazyRowList;

class SoundsPanel : public QWidget {
  public:
    SoundsPanel(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                QWidget* parent = nullptr);
    ~SoundsPanel() override;

    SoundsPanelState& state() { return m_state; }
    // The latest line the page logged (also in the work log and the workspace's status lines).
    QString lastLog() const;
    // Called with the Pad copy dialog once it is laid out, before it shows: tests look at it and answer it.
    void setPadCopyDialogHook(std::function<void(QDialog&)> hook) { m_padCopyShown = std::move(hook); }
    // Called with the Sound details dialog once it is laid out, before it shows: tests look at it and close it.
    void setDetailsShownHook(std::function<void(QDialog&)> hook) { m_detailsShown = std::move(hook); }
    // The sample actions' log, picker, player and writer: the page's own; tests put a recorder in place of the player.
    SampleActionHooks& sampleActionHooks() { return m_hooks; }
    // The private synth a Sound row's ▶ plays on; the page's own opens the audio output of the settings.
    void setAuditionSynthFactory(ViewerSynthFactory factory);
    // The row's ▶: the Sound for a moment (kAuditionMs), ending any other; a failure is logged.
    void auditionSound(const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound);
    bool auditionSounding() const { return m_audition && m_audition->playing(); }
    static constexpr int kAuditionMs = 1500;
    void findIdenticalSamplesAction();
    // "Pastro të papërdorurat": asks, then removes SET A's unused samples as one undo step.
    void cleanUnusedSamples();

  protected:
    // The keyboard model and its memory may have changed on the settings page meanwhile.
    void showEvent(QShowEvent* event) override;

  private:
    // The Pads of the shown set, read once per document and state of its edits.
    struct PadsMemo {
        const formats::SetDocument* document = nullptr;
        std::size_t staged = 0;
        std::size_t history = 0;
        int revision = -1;
        bool pending = true;
        std::string error;
        std::vector<PadEntry> pads;
    };

    void buildToolbar();
    void rebuild();
    void retranslate();
    void log(const std::string& text);
    QWidget* noResourcesView() const;
    QWidget* soundListTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage, bool drumKits);
    QWidget* multisamplesTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage);
    QWidget* samplesTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage);
    QWidget* keyboardSetsTab();
    // The memo of the shown side's Pads, its reading started when the document or its edits changed.
    const PadsMemo* padsOfShownSet();
    QWidget* padsTab();
    void copyPadsToA(const std::vector<PadEntry>& rows);
    // True to copy, false to cancel, none when dismissed.
    std::optional<bool> padCopyDialog(const merge::PadCopyPlan& plan);
    QWidget* usageMapTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage);
    void updateCapacityBar(const merge::ResourceIndex& index);
    QWidget* sampleRow(const merge::ResourceIndexPtr& index, const SoundUsage& usage,
                       const std::set<std::string>& unusedIds, const formats::PcmSampleRef& sample);
    void showSoundDetails(const merge::ResourceIndexPtr& index, const SoundUsage& usage,
                          const formats::SoundEntry& sound);

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    SoundsPanelState m_state;
    SampleActionHooks m_hooks;
    std::unique_ptr<SoundAudition> m_audition;
    QTimer* m_auditionEnd = nullptr;
    std::function<void(QDialog&)> m_detailsShown;
    std::function<void(QDialog&)> m_padCopyShown;
    std::shared_ptr<PadsMemo> m_pads;
    // Set to false when the page goes: a late result of the finder is then dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    shell::Subscription m_workspaceEvents;
    shell::Subscription m_languageEvents;

    QLabel* m_title = nullptr;
    QPushButton* m_sideA = nullptr;
    QPushButton* m_sideB = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_totalChip = nullptr;
    QLabel* m_unusedChip = nullptr;
    QFrame* m_capacity = nullptr;
    QLabel* m_capacityIcon = nullptr;
    QLabel* m_capacityText = nullptr;
    QProgressBar* m_capacityFill = nullptr;
    QPushButton* m_findIdentical = nullptr;
    QLabel* m_identicalCount = nullptr;
    QProgressBar* m_busy = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_footer = nullptr;
};

// The home screen's "Tingujt" page.
void registerSoundsPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace);

} // namespace brovane::viewers
