// What the page's actions are made with instead of the whole page: the page's message line, its rebuild and the
// Pa4X road of its edits, the Pa5X road, what is on screen, and where the page stands (the page gives them; an
// action's test may give its own).
#pragma once

#include "app/formats/korf_container.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/text_params.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::style_editor {

class StylePageEdits {
  public:
    using StyleTransform = std::function<formats::KorfItem(const formats::KorfItem&)>;

    // The edit of the Pa4X style on screen as one undo step of SET A; true when it reached SET A. The label is a
    // source text with its placeholders.
    virtual bool editCurrentStyle(const merge::StepLabel& label, const StyleTransform& transform,
                                  bool restartPlayer = false) = 0;
    virtual void setMessage(std::string_view source, const shell::TextParams& params = {}) = 0;
    // Builds the page again from what it holds.
    virtual void rebuild() = 0;
    // The message shown at once.
    void say(std::string_view source, const shell::TextParams& params = {})
    {
        setMessage(source, params);
        rebuild();
    }

  protected:
    ~StylePageEdits() = default;
};

// Where the page stands: the side on screen (kSourceSetA ..) and the element, chord variation and track chosen
// there, as the page holds them.
struct PageSelection {
    const int& source;
    const int& elementIndex;
    const int& chordVariation;
    const std::optional<int>& trackIndex;
};

// The selection an action moves the page to (a style opened, made or saved elsewhere), with the message line as
// shown (a text already in the page's language) and the page's count of changes made outside its two roads, raised
// so that the views and the embedded editor build anew.
struct PageChoice {
    int& source;
    int& bankIndex;
    std::optional<int>& slot;
    std::optional<std::string>& kstStyleFile;
    int& elementIndex;
    int& chordVariation;
    std::optional<int>& trackIndex;
    int& generation;
    std::optional<std::string>& message;
};

// The message line as shown and the count of outside changes, for actions that leave the selection alone.
struct PageStatus {
    std::optional<std::string>& message;
    int& generation;
};

// What is on screen, read on every call: the set of the side (null without one), the bank and style of the
// selection, the KST of the side and its style; and the Pa4X style with its bank's key after the editor's flush
// (none without one, and with the read-only notice on SET B).
struct StyleOnScreen {
    std::function<const formats::SetDocument*()> currentSet;
    std::function<const formats::StyleBank*()> currentBank;
    std::function<const formats::KorfItem*()> currentStyle;
    std::function<const formats::KstDocument*()> kstDocument;
    std::function<std::optional<formats::KstStyle>()> currentKstStyle;
    std::function<std::optional<std::pair<formats::KorfItem, std::string>>()> editablePa4xStyle;
};

// One step of the page's Pa5X undo stack: files of KST A as they were before an edit (none: only the disk held it).
using KstGroup = std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>;

// The Pa5X road of the page's edits: the style file on screen as one page edit, a staged file recorded as one, an
// undo step pushed for files about to be staged, and what the undo group keeps of a file.
struct KstPageEdits {
    using BytesTransform = std::function<formats::SharedBytes(const formats::SharedBytes&)>;
    std::function<void(const std::string& label, const BytesTransform&)> editCurrentStyle;
    std::function<void(const std::string& path, std::optional<formats::SharedBytes> previous,
                       formats::SharedBytes next)>
        recordEdit;
    std::function<void(KstGroup before)> pushUndo;
    std::function<std::optional<formats::SharedBytes>(const std::string& path)> stagedBytes;
};

} // namespace brovane::style_editor
