// The style editor's dialog on one style slot: a style of SET B as it is given (only shown), or SET A's style in a
// bank and slot of the workspace. It names the style, says when the style cannot be decoded, sums up what it holds,
// and edits the Sound, Expression and key range of each track of each element as journalled workspace steps; its
// player control hands the style to the caller's player, and "MIDI Editor" opens the MIDI editor's dialog on the
// element shown.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/shell/page_context.h"
#include "app/shell/text_params.h"

#include <QDialog>
#include <QSlider>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace brovane::style_ops {
struct TrackSettings;
}

namespace brovane::style_editor {

// A slider over 0..127: `live` hears each whole number while dragging, `commit` the final one once when the drag
// ends (also when it ends where it began); without `commit` it is disabled.
class ExpressionSlider : public QSlider {
    Q_OBJECT
  public:
    ExpressionSlider(int value, std::function<void(int)> commit, std::function<void(int)> live = {},
                     QWidget* parent = nullptr);
};

// "Tingulli i {t}": MSB, LSB and PC; "Zbato" closes only when all three read as whole numbers.
class SoundChoiceDialog : public QDialog {
    Q_OBJECT
  public:
    SoundChoiceDialog(const std::string& track, const formats::SoundAddress& current,
                      const shell::Translator& translate, QWidget* parent = nullptr);
    const std::optional<formats::SoundAddress>& result() const { return m_result; }

  private:
    std::optional<formats::SoundAddress> m_result;
};

class StyleEditorDialog : public QDialog {
    Q_OBJECT
  public:
    using OnPlay = std::function<void(const formats::KorfItem&)>;

    StyleEditorDialog(merge::MergeWorkspace& workspace, std::string bankKey, int slot,
                      std::optional<formats::KorfItem> style, OnPlay onPlay, shell::PageContext& context,
                      QWidget* parent = nullptr);

    // The style shown: the given one, else SET A's at the bank and slot (none when the slot is empty).
    const std::optional<formats::KorfItem>& style() const { return m_style; }
    // One change of one track: through the workspace, then the grid again, or the error under it.
    void commitTrackSettings(int track, const style_ops::TrackSettings& settings);
    // The sound dialog of a track; the sound is committed when it differs.
    void chooseSound(int track);
    // The MIDI editor's dialog on this slot and the element shown; the style is shown afresh when it closes.
    void openMidiEditor();

  private:
    void render();

    merge::MergeWorkspace& m_workspace;
    std::string m_bankKey;
    int m_slot = 0;
    std::optional<formats::KorfItem> m_fixed;
    std::optional<formats::KorfItem> m_style;
    OnPlay m_onPlay;
    shell::PageContext& m_context;
    const shell::Translator& m_translate;
    int m_element = 0;
    bool m_applyToAll = false;
    std::optional<std::string> m_error;
    QVBoxLayout* m_outer = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_column = nullptr;
};

} // namespace brovane::style_editor
