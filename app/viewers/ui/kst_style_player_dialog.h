// The audition of a Pa5X style's or Pad's clips: the quick play panel in a dialog 640 wide, closed by the panel's
// own close button. The model lives as long as the dialog.
#pragma once

#include "app/players/ui/quick_play_panel.h"

#include <QDialog>

namespace brovane::viewers {

class KstStylePlayerDialog : public QDialog {
    Q_OBJECT
  public:
    KstStylePlayerDialog(players::QuickPlayStyle model, shell::UiThread& ui, const shell::Translator& translate,
                         players::QuickPlayPanelState::LeaseOpener openLease = {}, QWidget* parent = nullptr);

    players::QuickPlayPanel& panel() { return *m_panel; }

  private:
    players::QuickPlayPanel* m_panel = nullptr;
};

} // namespace brovane::viewers
