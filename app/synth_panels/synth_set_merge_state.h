#pragma once
// The "Merge Vex Synth" page's state: a source set on the left, a destination set on the right, one section shown
// in both, and the actions that open, copy, rename, delete, save and send. Copy, rename and delete run at once;
// actions on files run busy, one at a time, and end with their message.
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/synth_panels/synth_set_document.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::synth_panels {

enum class SynthSetPaneSide { source, destination };

struct SynthSetPane {
    std::optional<SynthSetDocument> model;
    std::string search;
    std::set<std::string> selection;
};

// What the copy dialog shows before it asks for the clash policy.
struct SynthSetCopyPreview {
    std::size_t selected = 0;
    std::vector<SynthSetItem> extras;  // what comes along, by section and name
    std::vector<std::string> missing;  // libraries the set lacks, sorted
    std::vector<SynthSetItem> clashes; // names the destination holds already
    const SynthSetDocument* source = nullptr;
};

// What the delete dialog shows.
struct SynthSetDeletePreview {
    std::vector<SynthSetItem> selected; // sorted by name
    std::vector<SynthSetItem> users;    // items that would lose a sound
};

// The page's own dialogs; the program shows them as windows, tests answer them.
struct SynthSetMergeDialogs {
    // The clash policy chosen with "Kopjo", none for "Anulo".
    std::function<std::optional<SynthSetClashPolicy>(const SynthSetCopyPreview&)> confirmCopy;
    // The text typed with "Riemërto", none for "Anulo".
    std::function<std::optional<std::string>(const std::string& initial)> askRename;
    // True for "Fshi".
    std::function<bool(const SynthSetDeletePreview&)> confirmDelete;
};

// An item's name as the lists and dialogs show it: a ready-made performance or LIVE folder in the user's language,
// every name with its hidden characters written out.
std::string synthSetItemName(const shell::PageContext& context, SynthSetSection section, const std::string& name);
// A line of the copy and delete dialogs: the section's name and the item's, a library with its size.
std::string synthSetItemLine(const shell::PageContext& context, const SynthSetItem& item,
                             const SynthSetDocument* sizes);

// A message of the page: an Albanian source text and its placeholder values, and the sentences that follow it.
struct SynthSetMergeMessage {
    std::string text;
    shell::TextParams params;
    std::vector<SynthSetMergeMessage> then;
    friend bool operator==(const SynthSetMergeMessage&, const SynthSetMergeMessage&) = default;
};
// The message in the user's language, its sentences joined by blanks.
std::string renderMessage(const shell::PageContext& context, const SynthSetMergeMessage& message);

class SynthSetMergeState {
  public:
    enum class Change { panes, section, busy, message };
    // The end of a busy action: its message.
    using BusyDone = std::function<void(SynthSetMergeMessage)>;

    // `openInSynth` switches to the synth page and opens the archive there.
    SynthSetMergeState(shell::PageContext& context, SynthSetMergeDialogs dialogs,
                       std::function<void(const std::string& path)> openInSynth);
    ~SynthSetMergeState();
    SynthSetMergeState(const SynthSetMergeState&) = delete;
    SynthSetMergeState& operator=(const SynthSetMergeState&) = delete;

    shell::PageContext& context() const { return context_; }
    SynthSetSection section() const { return m_section; }
    bool busy() const { return m_busy; }
    const std::optional<SynthSetMergeMessage>& message() const { return m_message; }
    const SynthSetPane& pane(SynthSetPaneSide side) const
    {
        return side == SynthSetPaneSide::source ? m_source : m_dest;
    }

    // Shows another section; both searches and selections start empty.
    void setSection(SynthSetSection section);
    std::vector<std::string> visibleNames(SynthSetPaneSide side) const;
    void setSearch(SynthSetPaneSide side, const std::string& text);
    void toggleSelected(SynthSetPaneSide side, const std::string& name);
    void selectAll(SynthSetPaneSide side);
    void clearSelection(SynthSetPaneSide side);

    // The number of the destination's changes not saved yet.
    std::size_t pendingCount() const;
    bool canCopy() const;
    bool canRename() const;
    bool canDelete() const;
    bool canUndo() const;
    bool canRedo() const;
    bool canSave() const { return !m_busy && m_dest.model.has_value(); }

    // Sets busy (the message stays meanwhile), runs the action and, unless the page went, clears busy and shows
    // the message the action ends with; an error it throws shows as "Gabim: {e}".
    void runBusy(std::function<void(BusyDone done)> action);
    void pickAndOpenSet(SynthSetPaneSide side, bool archive);
    // Opens a chosen folder or archive into the pane under runBusy.
    void openPicked(SynthSetPaneSide side, const std::string& path, bool archive);
    // True when the destination may be dropped: no pending changes, or "Hidhi".
    bool confirmDiscard();
    void openLocalSynth();
    void newSet();
    void copySelected();
    void renameSelected();
    void deleteSelected();
    void saveSetAs();
    // Writes the folder; the part of saveSetAs after its dialog.
    void saveTo(const std::string& chosen);
    void sendToSynth();
    void undo();
    void redo();

    // The folder a chosen save path names: ".vexsynth" in any case becomes ".VEXSYNTH".
    static std::filesystem::path saveFolderFor(const std::string& chosen);
    // The archive's file name for a set name.
    static std::string archiveFileName(const std::string& setName);

    [[nodiscard]] shell::Subscription subscribe(std::function<void(Change)> listener)
    {
        return changes_.subscribe(std::move(listener));
    }

  private:
    SynthSetPane& paneOf(SynthSetPaneSide side) { return side == SynthSetPaneSide::source ? m_source : m_dest; }
    void setMessage(SynthSetMergeMessage message);
    void putSet(SynthSetPaneSide side, SynthSetDocument document);
    SynthSetMergeMessage openedMessage(const std::string& path, const SynthSetDocument& document) const;

    shell::PageContext& context_;
    SynthSetMergeDialogs m_dialogs;
    std::function<void(const std::string&)> m_openInSynth;
    SynthSetSection m_section = SynthSetSection::performances;
    bool m_busy = false;
    std::optional<SynthSetMergeMessage> m_message;
    SynthSetPane m_source, m_dest;
    // Cleared when the page goes: a busy action that ends later changes nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The private folder the sent archives go to, made on the first send and removed with the page.
    std::optional<std::filesystem::path> m_sendFolder;
    shell::Listeners<Change> changes_;
};

} // namespace brovane::synth_panels
