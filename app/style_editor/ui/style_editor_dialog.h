// The style editor's dialog on one style slot: a style of SET B as it is given (only shown), or SET A's style in a
// bank and slot of the workspace. It names the style, says when the style cannot be decoded, sums up what it holds,
// and its player control hands the style to the caller's player.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/shell/translate.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

namespace brovane::style_editor {

class StyleEditorDialog : public QDialog {
    Q_OBJECT
  public:
    using OnPlay = std::function<void(const formats::KorfItem&)>;

    StyleEditorDialog(merge::MergeWorkspace& workspace, std::string bankKey, int slot,
                      std::optional<formats::KorfItem> style, OnPlay onPlay, const shell::Translator& translate,
                      QWidget* parent = nullptr);

    // The style shown: the given one, else SET A's at the bank and slot (none when the slot is empty).
    const std::optional<formats::KorfItem>& style() const { return m_style; }

  private:
    std::optional<formats::KorfItem> m_style;
    OnPlay m_onPlay;
};

} // namespace brovane::style_editor
