// "Import/Export": the style as a marked Standard MIDI File, and such a file read into the style.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <filesystem>
#include <functional>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What the Import/Export tab takes of the page.
struct SmfLinks {
    merge::MergeWorkspace& workspace;
    // Its file dialogs and translator.
    shell::PageContext& context;
    // The embedded editor, whose edits go in before an export.
    midi_editor::MidiEditorContext& link;
    StylePageEdits& page;
    PageSelection selection;
    PageStatus status;
    StyleOnScreen onScreen;
    KstPageEdits kstEdits;
    // A path in or under the folder of a set or KST on screen, which an export never writes.
    std::function<bool(const std::filesystem::path&)> insideOpenSet;
};

class SmfTransfer {
  public:
    explicit SmfTransfer(SmfLinks links) : m_links(std::move(links)) {}

    void exportSmf();
    void importSmf();

  private:
    SmfLinks m_links;
};

} // namespace brovane::style_editor
