#pragma once
// "Krahaso me vesh (A/B)": two side cards, the pair picker, and while a pair plays the transport, the element chips,
// the chord and input pickers and the track table, over EarCompareScreenState. It fills the window; the keys choose
// chords, sides and elements while it has the focus, so its controls never take the focus away.
#include "app/players/ear_compare_state.h"
#include "app/shell/page_context.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brovane::players {

class EarCompareDialog : public QDialog {
    Q_OBJECT
  public:
    EarCompareDialog(EarCompareScreen screen, EarCompareDevices devices, shell::PageContext& context, QWidget* parent);
    ~EarCompareDialog() override;

    EarCompareScreenState& state() { return *m_state; }

  protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    QWidget* sideCard(AbSide side);
    void render();
    void rebuildBody();
    std::string bodyKey();
    QString tr_(const char* source) const;

    shell::PageContext& m_context;
    std::unique_ptr<EarCompareScreenState> m_state;
    shell::Subscription m_changes;
    std::array<QWidget*, 2> m_cards{};
    std::array<QLabel*, 2> m_cardStyle{};
    std::array<QLabel*, 2> m_cardSet{};
    std::array<QLabel*, 2> m_cardPending{};
    std::array<QPushButton*, 2> m_open{};
    QComboBox* m_pairs = nullptr;
    QStringList m_pairItems;
    QProgressBar* m_loading = nullptr;
    QLabel* m_message = nullptr;
    QVBoxLayout* m_bodyHolder = nullptr;
    QWidget* m_body = nullptr;
    std::string m_bodyKey;
    QProgressBar* m_position = nullptr;
    QLabel* m_elementLine = nullptr;
    bool m_rendering = false;
};

// The program's shared MIDI output and MIDI inputs for the ear comparison.
EarCompareDevices systemEarCompareDevices();

// Shows the ear comparison over `parent` and waits until it closes.
void showEarCompareDialog(EarCompareScreen screen, EarCompareDevices devices, shell::PageContext& context,
                          QWidget* parent);

} // namespace brovane::players
