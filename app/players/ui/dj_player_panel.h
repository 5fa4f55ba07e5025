#pragma once
// The "DJ PLAYER" panel: a card over every page, bottom right, with a card per deck (name, load, position, time,
// stop, play, volume, level), the crossfader and a hint for outside knobs; it folds into a small "DJ" chip and is
// dragged by its title row. It shows the player's values at each of the player's changes (it has no timer of its
// own). Shown while the player is visible.
#include "app/players/two_deck_player.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/text_params.h"

#include <QFrame>
#include <QPoint>

#include <array>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace brovane::players {

// What the panel keeps of its own: folded or not, and its distance from the right and bottom edges.
class DjPlayerPanelState {
  public:
    DjPlayerPanelState(TwoDeckPlayer& player, shell::FileDialogs& files, const shell::Translator& translate)
        : m_player(player), m_files(files), m_translate(translate)
    {
    }
    TwoDeckPlayer& player() { return m_player; }
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed) { m_collapsed = collapsed; }
    QPoint distance() const { return m_distance; }
    // A drag of the title row by `delta` moves the card that far.
    void drag(QPoint delta) { m_distance -= delta; }
    // Asks for a song for the deck and loads it; nothing when the chooser is cancelled.
    void chooseSong(TwoDeckPlayer::Deck deck);
    // Both decks stopped, the panel hidden.
    void close();

  private:
    TwoDeckPlayer& m_player;
    shell::FileDialogs& m_files;
    const shell::Translator& m_translate;
    bool m_collapsed = false;
    QPoint m_distance{24, 24};
};

class KeepClearWatch;

class DjPlayerPanel : public QFrame {
    Q_OBJECT
  public:
    DjPlayerPanel(TwoDeckPlayer& player, shell::FileDialogs& files, const shell::Translator& translate,
                  QWidget* parent);
    ~DjPlayerPanel() override;

    DjPlayerPanelState& state() { return m_state; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct DeckCard {
        QFrame* frame = nullptr;
        QLabel* name = nullptr;
        QPushButton* load = nullptr;
        QSlider* position = nullptr;
        QLabel* time = nullptr;
        QPushButton* stop = nullptr;
        QPushButton* play = nullptr;
        QSlider* volume = nullptr;
        QProgressBar* level = nullptr;
    };
    QFrame* deckCard(TwoDeckPlayer::Deck deck, DeckCard& card);
    void render();
    void place();
    // Once the events in hand are through: a widget that opens shows, moves and sizes itself in one go.
    void placeSoon();

    const shell::Translator& m_translate;
    DjPlayerPanelState m_state;
    QWidget* m_card = nullptr;
    QWidget* m_titleRow = nullptr;
    QPushButton* m_chip = nullptr;
    std::array<DeckCard, 2> m_decks{};
    QSlider* m_cross = nullptr;
    std::optional<QPoint> m_dragFrom;
    bool m_placeSoon = false;
    KeepClearWatch* m_clearWatch = nullptr;
    shell::Subscription m_changes;
};

} // namespace brovane::players
