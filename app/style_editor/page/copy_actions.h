// The page's copies: the Pa4X Copy tab's music copy and track-settings copy, the menus' "Copy From..." and "Copy All"
// of both views, and the Pa5X Copy tab's track copy from a style and from a pad.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::style_editor {

struct Pa4xStyleChoice {
    Pa4xStyleRef ref;
    const formats::KorfItem* item = nullptr;
    std::string name;
};

// What the copies take of the page.
struct CopyLinks {
    merge::MergeWorkspace& workspace;
    const shell::PageContext& context;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    PageSelection selection;
    // The Copy tabs' choices, kept with the section settings.
    const SectionSettings& settings;
    StyleOnScreen onScreen;
    KstPageEdits kstEdits;
    std::function<Pa5xView()> pa5xView;
};

class CopyActions {
  public:
    explicit CopyActions(CopyLinks links) : m_links(std::move(links)) {}

    // Every style of SET A and SET B, bank by bank and slot by slot.
    std::vector<Pa4xStyleChoice> pa4xCopySources() const;
    void runMusicCopy();
    void runTrackSettingsCopy();
    void copyFromStyleAction();
    void copyAllAction();
    void copyFromKstStyleAction();
    void copyAllKstAction();
    // The Pa5X sources: the styles and pads of the side's KST, then, editing KST A, those of KST B.
    std::vector<const formats::KstStyle*> kstCopyStyles() const;
    std::vector<const formats::KstFileRef*> kstCopyPads() const;
    std::optional<KstCopyChoices> kstCopyChoices() const;
    void runKstStyleCopy();
    void runKstPadCopy();

  private:
    // The document of KST A or B whose list holds the style or pad (by address).
    const formats::KstDocument* kstHolding(const formats::KstStyle* style, const formats::KstFileRef* pad) const;

    CopyLinks m_links;
};

} // namespace brovane::style_editor
