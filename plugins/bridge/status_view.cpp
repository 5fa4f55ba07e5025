/*
 * Draws the Bridge's status panel and keeps it current while a host shows it. Attaching builds the
 * window and hands it to an X11 embed, whose timer ends in handleMessage just as the button does.
 * That updates the message or the last status and asks for a repaint, and paintStatus then reads
 * the bridge afresh. Window and embed share one recursive lock, and the embed has to go before the
 * window it drives.
 */
#include "plugins/bridge/status_view.h"

#include "plugins/bridge/bridge.h"
#include "plugins/common/view/x11_embed.h"

namespace brovane::plugins::bridge {

namespace {

struct StatusLine {
    const char* text;
    view::Colour colour;
};

constexpr view::Colour warning{224, 160, 48};

// channelClosed breaks out to the return below the switch, so a value outside the enum also gets
// the closed-channel line instead of running off the end.
StatusLine statusLine(BridgeStatus status)
{
    switch (status) {
    case BridgeStatus::connected:
        return {"● Lidhur me Vex Synth", {96, 200, 120}};
    case BridgeStatus::otherBridge:
        return {"● Një tjetër Brovane Bridge është aktiv; ky mbetet i heshtur", warning};
    case BridgeStatus::appAbsent:
        return {"● Vex Synth nuk është lidhur", warning};
    case BridgeStatus::channelClosed:
        break;
    }
    return {"● Kanali i përbashkët nuk u hap", warning};
}

} // namespace

const char* statusText(BridgeStatus status)
{
    return statusLine(status).text;
}

std::string infoText(double sampleRate)
{
    return "Frekuenca: " + std::to_string(roundHalfAway(sampleRate)) +
           " Hz   ·   Vonesa: " + std::to_string(latencyFrames) + " mostra";
}

// Only 1 and 2 are told apart; -1 (nothing found) and -2 (start failed) share the last text.
std::string launchMessage(int result)
{
    if (result == 1)
        return "Brovane është hapur: zgjidh Vex Synth atje.";
    if (result == 2)
        return "Brovane po hapet…";
    return "Brovane nuk u gjet. Instaloje ose hape vetë.";
}

View::View(Bridge& bridge) : common::View(bridge.unknown(), statusWidth, statusHeight), m_bridge(bridge) {}

View::~View()
{
    closeStatusWindow();
}

Steinberg::tresult PLUGIN_API View::attached(void* parent, Steinberg::FIDString type)
{
    if (isPlatformTypeSupported(type) != Steinberg::kResultTrue || parent == nullptr)
        return Steinberg::kResultFalse;
    // An earlier embed must be gone before the lock is taken: ending its thread with the lock held
    // could wait forever on a thread that itself waits for that lock.
    closeStatusWindow();
    std::lock_guard lock(m_uiLock);
    // Locks m_uiLock again through closeStatusWindow, which only a recursive mutex allows.
    openStatusWindow();
    m_embed = view::X11Embed::open(
        reinterpret_cast<unsigned long>(parent), *m_window, m_uiLock, frame(),
        [this] { handleMessage(ViewMessage::timer); }, [this] { closeStatusWindow(); }, statusTimerMs);
    if (!m_embed) {
        closeStatusWindow();
        return Steinberg::kResultFalse;
    }
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API View::removed()
{
    closeStatusWindow();
    return Steinberg::kResultOk;
}

void View::openStatusWindow()
{
    closeStatusWindow();
    m_window = std::make_unique<view::Window>(statusWidth, statusHeight);
    m_window->paintBackground = [this](view::Painter& p) { paintStatus(p); };
    auto& button = m_window->add<view::Button>(openButtonId, view::Rect{20, 132, 160, 34}, "Hap Vex Synth");
    button.onClick = [this] { handleMessage(ViewMessage::command, openButtonId); };
}

void View::closeStatusWindow()
{
    // The embed's own thread, when it has one, ends before the panel it paints goes; it may be waiting for the lock.
    std::unique_ptr<view::X11Embed> embed;
    {
        std::lock_guard lock(m_uiLock);
        embed = std::move(m_embed);
    }
    embed.reset();
    std::lock_guard lock(m_uiLock);
    m_window.reset();
}

int View::handleMessage(ViewMessage message, int control)
{
    switch (message) {
    case ViewMessage::paint:
        if (m_window)
            m_window->render();
        // Leaves before the invalidate below, so that a paint does not ask for the next one.
        return 0;
    case ViewMessage::command:
        if (control != openButtonId)
            return 1;
        m_message = launchMessage(openApp(places()));
        break;
    case ViewMessage::timer: {
        reapStartedApps();
        const int status = static_cast<int>(m_bridge.status());
        if (status != m_lastStatus) {
            m_lastStatus = status;
            // Cleared only on the change to connected, so the text from a press made while already
            // linked stays across later ticks.
            if (status == static_cast<int>(BridgeStatus::connected))
                m_message.clear();
        }
        break;
    }
    }
    if (m_window)
        m_window->invalidate();
    return 0;
}

void View::paintStatus(view::Painter& p)
{
    p.fill({0, 0, statusWidth, statusHeight}, view::background);
    // The title in the heavier face, its line box centred in the band from 14 to 44.
    p.text(20, 16, "Brovane Bridge", view::textColour, 22, true);
    const StatusLine status = statusLine(m_bridge.status());
    // DejaVu Sans runs wider than the face the panel was laid out for: a long status shrinks a little to fit
    // before it is cut.
    double size = 14;
    // Goes from 14 down to 11 in at most six steps; text still wider than its 400 box at 11 is
    // left to be cut.
    while (size > 11 && p.textWidth(status.text, size) > 400)
        size -= 0.5;
    p.line({20, 52, 400, 24}, status.text, status.colour, size);
    p.line({20, 78, 400, 22}, infoText(m_bridge.sampleRate()), view::labelColour, 14);
    p.line({20, 102, 400, 22}, m_message, view::labelColour, 14);
}

} // namespace brovane::plugins::bridge
