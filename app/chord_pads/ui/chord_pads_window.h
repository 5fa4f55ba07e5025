// The chord pads window: the 4 x 4 pad grid, the chord editor of the selected pad, the progression strip and the
// pad sets, over the MIDI editor that lends it a host.
#pragma once

#include "app/chord_pads/pads_panel.h"
#include "app/chord_pads/ui/writing_panel.h"
#include "app/shell/text_params.h"

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;
class QWidget;

namespace brovane::chord_pads {

// The window's size on a screen: 16 to each edge, at most 1240 by 780.
QSize chordPadsWindowSize(QSize screen);

class ChordPadsWindow : public QDialog {
  public:
    ChordPadsWindow(ChordPadsHost host, const shell::Translator& translator, QWidget* parent = nullptr);
    ~ChordPadsWindow() override;

    ChordPadsPanelState& state() { return *m_state; }
    // Asks the name of a pad set to save, starting from `initial`; nothing when the user cancels. Tests script it.
    std::function<std::optional<std::string>(const std::string& initial)> askSetName;

    void render();

  protected:
    void done(int result) override;

  private:
    QString tr(std::string_view source, const shell::TextParams& params = {}) const;
    QWidget* buildTitleRow();
    QWidget* buildPadsColumn();
    QWidget* buildPadEditor();
    void saveSetDialog();
    std::optional<std::string> askSetNameInDialog(const std::string& initial);

    std::unique_ptr<ChordPadsPanelState> m_state;
    const shell::Translator& m_translator;
    QVBoxLayout* m_frame = nullptr;
    QPointer<QWidget> m_content;
    WritingPanelView m_writingView;
};

} // namespace brovane::chord_pads
