#pragma once
// Brovane Bridge's editor: a fixed 440 × 190 panel telling whether the shared channel is open, whether the app's
// synth is linked or another Bridge is the active one, the DAW's rate and the latency, with the one button
// "Hap Vex Synth" that brings the app to the front or starts it. A timer rereads the status every 300 ms.

#include "plugins/bridge/launch.h"
#include "plugins/common/frame.h"
#include "plugins/common/view/toolkit.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace brovane::plugins::view {
class X11Embed;
}

namespace brovane::plugins::bridge {

class Bridge;

inline constexpr int statusWidth = 440;
inline constexpr int statusHeight = 190;
inline constexpr int openButtonId = 201;
inline constexpr int statusTimerMs = 300;

enum class ViewMessage { paint, command, timer };
enum class BridgeStatus;

// The panel's lines: the status, the rate and latency, and the outcome of a press on the button.
const char* statusText(BridgeStatus status);
std::string infoText(double sampleRate);
std::string launchMessage(int openAppResult);

class View : public common::View {
  public:
    explicit View(Bridge& bridge);
    ~View() override;

    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;

    // Builds the panel (headless until attached shows it in a window).
    void openStatusWindow();
    void closeStatusWindow();
    // A paint, a command from control `control`, or a timer tick; 0 when handled.
    int handleMessage(ViewMessage message, int control = 0);
    void paintStatus(view::Painter& p);

    view::Window* statusWindow() const { return m_window.get(); }
    const std::string& message() const { return m_message; }
    int lastStatus() const { return m_lastStatus; }

    // Where the button looks for the app; tests put scratch folders here.
    std::function<LaunchPlaces()> places = &LaunchPlaces::system;

  private:
    Bridge& m_bridge;
    std::unique_ptr<view::Window> m_window;
    std::unique_ptr<view::X11Embed> m_embed;
    // Held by the embed's own thread (a host without a run loop) while it drives the panel.
    std::recursive_mutex m_uiLock;
    std::string m_message;
    int m_lastStatus = -1;
};

} // namespace brovane::plugins::bridge
