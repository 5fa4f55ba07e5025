#pragma once
// The MIDI analyser dialog: on the left every input the program sees (green when it opened, orange while a
// Bluetooth input connects, red with the reason when it did not open), the Bluetooth devices the system knows but
// the input list does not, and the USB and Bluetooth devices the system sees with a hint for each; on the right the
// newest messages, decoded, newest first. Its actions rescan, clear, open the connection log and copy a report.
// And the MIDI activity light that opens it.
#include "app/players/midi_analyzer.h"
#include "app/shell/page_context.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QTableWidget;
class QVBoxLayout;

namespace brovane::players {

class MidiAnalyzerDialog : public QDialog {
    Q_OBJECT
  public:
    MidiAnalyzerDialog(shell::PageContext& context, MidiAnalyzerState::Devices devices,
                       MidiAnalyzerState::PnpLister listPnp = {}, QWidget* parent = nullptr);
    ~MidiAnalyzerDialog() override;

    MidiAnalyzerState& state() { return *m_state; }

  private:
    void render();
    void renderDevices();
    void renderMessages();

    shell::PageContext& m_context;
    devices::MidiLog& m_log;
    std::unique_ptr<MidiAnalyzerState> m_state;
    QVBoxLayout* m_devices = nullptr;
    QWidget* m_devicesBox = nullptr;
    std::string m_devicesShown; // what the left column shows, so that a flood of messages does not rebuild it
    QLabel* m_count = nullptr;
    QCheckBox* m_hideClock = nullptr;
    QTableWidget* m_messages = nullptr;
    QLabel* m_empty = nullptr;
    shell::Subscription m_changes;
};

// Opens the analyser over `parent` as a light dialog and returns when it is closed, its inputs let go.
void showMidiAnalyzerDialog(shell::PageContext& context, QWidget* parent, MidiAnalyzerState::Devices devices,
                            MidiAnalyzerState::PnpLister listPnp = {});

// A small round light that is lit while MIDI keeps coming and goes dark 140 to 280 ms after the last message; beside
// it, when a breath level is known, a bar of that level. A tap opens the analyser.
class MidiActivityLight : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHoldMs = 140;

    MidiActivityLight(const shell::Translator& translate, std::function<void()> onTap, QWidget* parent = nullptr);

    // One incoming message.
    void activity();
    // Below 0: no breath bar.
    void setBreathLevel(double level);
    bool lit() const { return m_lit; }
    double breathLevel() const { return m_breath; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void check();
    void showLit();

    QWidget* m_light = nullptr;
    QProgressBar* m_bar = nullptr;
    std::function<void()> m_onTap;
    bool m_lit = false;
    unsigned m_counter = 0;
    unsigned m_seen = 0;
    double m_breath = -1.0;
};

} // namespace brovane::players
