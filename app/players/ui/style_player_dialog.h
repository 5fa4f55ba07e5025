#pragma once
// The Style Player dialog: output, chord input and right-hand sound, tempo, chord and element buttons over
// StylePlayerScreenState, with the recordings and the ear comparison at the bottom. Modal, closed with "Mbyll";
// the computer keys set chords while it has the focus.
#include "app/players/style_player_state.h"
#include "app/shell/page_context.h"

#include <QDialog>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace brovane::players {

class StylePlayerDialog : public QDialog {
    Q_OBJECT
  public:
    StylePlayerDialog(StylePlayerScreen screen, StylePlayerDevices devices, shell::PageContext& context,
                      QWidget* parent);
    ~StylePlayerDialog() override;

    StylePlayerScreenState& state() { return *m_state; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    QWidget* buildContent();
    void render();
    QString tr_(const char* source) const;

    shell::PageContext& m_context;
    std::unique_ptr<StylePlayerScreenState> m_state;
    shell::Subscription m_changes;
    QComboBox* m_output = nullptr;
    QLabel* m_noOutput = nullptr;
    QLabel* m_gmWarning = nullptr;
    QComboBox* m_input = nullptr;
    QCheckBox* m_split = nullptr;
    QLabel* m_delay = nullptr;
    QWidget* m_upperRow = nullptr;
    QComboBox* m_upper = nullptr;
    QSlider* m_tempo = nullptr;
    QLabel* m_tempoLabel = nullptr;
    QComboBox* m_root = nullptr;
    QComboBox* m_type = nullptr;
    std::vector<QPushButton*> m_elements;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_keyboardRecord = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_record = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_earCompare = nullptr;
    bool m_rendering = false;
};

// The program's MIDI devices, saved choices and Audio / MIDI page for the player, over `parent`.
StylePlayerDevices systemStylePlayerDevices(shell::PageContext& context, QWidget* parent);

// Shows the Style Player over `parent` and waits until it closes.
void showStylePlayerDialog(StylePlayerScreen screen, StylePlayerDevices devices, shell::PageContext& context,
                           QWidget* parent);

} // namespace brovane::players
