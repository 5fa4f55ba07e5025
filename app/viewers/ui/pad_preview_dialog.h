// The Pad player dialog ("padPlay", "padTempo", "padClose") over PadPreviewState.
#pragma once

#include "app/shell/text_params.h"
#include "app/viewers/pad_preview.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;

namespace brovane::viewers {

class PadPreview : public QDialog {
    Q_OBJECT
  public:
    // Empty functions: the program's shared MIDI output and its output list.
    PadPreview(std::string title, merge::PadContent pad, shell::UiThread& ui, const shell::Translator& translate,
               PadPreviewState::LeaseOpener openLease = {}, PadPreviewState::OutputLister listOutputs = {},
               QWidget* parent = nullptr);
    ~PadPreview() override;

    PadPreviewState& state() { return *m_state; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void render();

    const shell::Translator& m_translate;
    std::unique_ptr<PadPreviewState> m_state;
    QLabel* m_error = nullptr;
    QPushButton* m_play = nullptr;
    QLabel* m_tempo = nullptr;
    QSlider* m_slider = nullptr;
    shell::Subscription m_changes;
};

} // namespace brovane::viewers
