#pragma once
// The "Organo virtuale" page: one style of a set played as on an arranger keyboard. A mixer on the left, the style's
// header with beat lamps and readouts and the START and element buttons in the middle, tempo, chord, right-hand
// sound and octave on the right, and an on-screen keyboard from C2 to C7 at the bottom; the computer keys play the
// melody and Space starts and stops. Pushed over the page that opened it, closed by "Mbyll".
#include "app/players/virtual_arranger.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace brovane::players {

struct VirtualArrangerParams {
    std::string title;
    std::shared_ptr<const formats::SetStyle> style;
    std::vector<std::string> userSoundLines;
    ArrangerOutputs outputs; // empty functions: the program's MIDI outputs and its shared output
    ArrangerInput input;
};

// The keys from C2 to C7; a press plays its note, a release or a lost pointer ends it.
class ArrangerKeyboard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLowest = 36;
    static constexpr int kHighest = 96;

    explicit ArrangerKeyboard(VirtualArrangerState& state, QWidget* parent = nullptr);
    // The note under a point of the widget, black keys first; none outside the keys.
    std::optional<int> noteAt(QPoint point) const;
    // The centre of a note's key, for tests and pointers.
    QPoint keyCentre(int note) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void releasePointer();

    VirtualArrangerState& m_state;
    std::optional<int> m_pointerNote;
};

class VirtualArrangerScreen : public QWidget {
    Q_OBJECT
  public:
    VirtualArrangerScreen(VirtualArrangerParams params, shell::UiThread& ui, const shell::Translator& translate,
                          QWidget* parent, std::function<void()> onClosed = {});
    ~VirtualArrangerScreen() override;

    VirtualArrangerState& state() { return *m_state; }
    // Fades the page in over its parent and takes the keyboard focus.
    void push();
    void close();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    QWidget* mixerPanel();
    QWidget* headerPanel(const VirtualArrangerParams& params);
    QWidget* transportPanel();
    QWidget* controlsPanel();
    void render();
    bool handleKey(QKeyEvent* event, bool down);

    const shell::Translator& m_translate;
    std::unique_ptr<VirtualArrangerState> m_state;
    std::function<void()> m_onClosed;
    QLabel* m_error = nullptr;
    std::array<QLabel*, 4> m_lamps{};
    QLabel* m_tempoValue = nullptr;
    QLabel* m_elementValue = nullptr;
    QLabel* m_chordValue = nullptr;
    QLabel* m_upperValue = nullptr;
    QPushButton* m_start = nullptr;
    std::vector<std::pair<int, QPushButton*>> m_elementButtons;
    QLabel* m_tempoText = nullptr;
    QSlider* m_tempoSlider = nullptr;
    QComboBox* m_root = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_upper = nullptr;
    QLabel* m_octave = nullptr;
    std::array<QSlider*, 8> m_gains{};
    std::array<QLabel*, 8> m_trackLabels{};
    std::array<QPushButton*, 8> m_mutes{};
    QSlider* m_master = nullptr;
    QLabel* m_masterValue = nullptr;
    ArrangerKeyboard* m_keyboard = nullptr;
    shell::Subscription m_changes;
};

// Pushes the page over `parent` for one style; the page deletes itself when closed.
VirtualArrangerScreen* openVirtualArranger(VirtualArrangerParams params, shell::UiThread& ui,
                                           const shell::Translator& translate, QWidget* parent,
                                           std::function<void()> onClosed = {});

} // namespace brovane::players
