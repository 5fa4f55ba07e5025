// The Save menu. Every target flushes the embedded editor first and reports on the message line.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What the Save menu takes of the page.
struct SaveLinks {
    merge::MergeWorkspace& workspace;
    // Its file dialogs, translator and settings for the save flow.
    shell::PageContext& context;
    // The embedded editor, flushed before every save; the side's sound source is published again after one.
    midi_editor::MidiEditorContext& link;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    // A style saved to another place becomes the selection.
    PageChoice choice;
    StyleOnScreen onScreen;
    KstPageEdits kstEdits;
    std::function<void(const std::exception&)> showError;
    // A change of KST A's document the page makes itself: its undo stacks stay.
    std::function<void(const std::function<void()>&)> changeKstAKeepingUndo;
    // False from the moment the page goes.
    std::shared_ptr<bool> alive;
};

class SaveActions {
  public:
    explicit SaveActions(SaveLinks links) : m_links(std::move(links)) {}

    void save(SaveTarget target);
    void saveStyleAs();
    void saveKstStyleAs();
    void saveToMergeSet();
    void saveToPc();
    void saveStyleWithElements();
    // A path in or under the folder of a set or KST on screen, which only a save as a new set may write.
    bool insideOpenSet(const std::filesystem::path& target) const;

  private:
    // saveSetAAsNew on a workspace (this page's, or the bundle's own, kept alive until the flow ends).
    void runSetSave(std::shared_ptr<merge::MergeWorkspace> owned, merge::MergeWorkspace& workspace);

    SaveLinks m_links;
};

} // namespace brovane::style_editor
