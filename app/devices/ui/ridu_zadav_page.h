#pragma once
// The home screen's "Ridu Zadav" page over its state (app/devices/pilot_page_state.h): three cards in a scrolling
// column, the connection, the microtuner and the harmoniser.
#include "app/devices/pilot_page_state.h"

#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QSlider;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::devices {

class RiduZadavPage : public QWidget {
  public:
    RiduZadavPage(shell::PageContext& context, PilotPorts ports, QWidget* parent = nullptr);
    ~RiduZadavPage() override;

    PilotPageState& state() { return *state_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();
    void renderLater();

    std::unique_ptr<PilotPageState> state_;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_levelText = nullptr;
    shell::Subscription changes_;
    shell::Subscription language_;
    bool m_firstShow = true;
    bool m_levelDragging = false;
    bool m_renderQueued = false;
};

// Registers the page by its key "riduZadav", over the given ports.
void registerRiduZadavPage(shell::HomeScreen& home, PilotPorts ports);

} // namespace brovane::devices
