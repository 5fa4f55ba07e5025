// The "Organo virtuale" page of one decoded style: its title, the USER Sounds it calls and the style's player,
// pushed over the page that opened it with a short fade, and closed by its back control.
#pragma once

#include "app/players/ui/element_player_panel.h"

#include <QWidget>

#include <functional>

namespace brovane::players {

class VirtualOrganScreen : public QWidget {
    Q_OBJECT
  public:
    // Covers `parent` and follows its size; `onClosed` runs when the back control closes it.
    VirtualOrganScreen(ElementPlayerParams params, shell::UiThread& ui, const shell::Translator& translate,
                       QWidget* parent, std::function<void()> onClosed = {});

    ElementPlayerPanel& player() { return *m_player; }
    // Fades the page in over its parent.
    void push();
    void close();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ElementPlayerPanel* m_player = nullptr;
    std::function<void()> m_onClosed;
};

} // namespace brovane::players
