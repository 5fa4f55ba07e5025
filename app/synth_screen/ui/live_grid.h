#pragma once
// The LIVE PLAY grid of the synth page's centre panel and the pieces the live page shares with it: the tile (full,
// compact, empty or a list row) whose colour and border glide over 200 ms, the folder bar with its chip row, the
// tile menus and the folder dialog.
#include "app/synth_screen/synth_screen_state.h"

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace brovane::synth_screen {

// The ten tile colours, 0..9, and the accent of the current item and the selected chips.
QColor liveTileColour(int index);
QColor liveAccent();

// One tile: an item (`id`) with its number, or the empty tile (no id). In the list view it is a row.
class LiveTile final : public QFrame {
  public:
    LiveTile(SynthScreenState& state, QWidget* parent);
    // An item (its view from SynthScreenState::liveItemViews) or, with none, the empty tile.
    void showItem(const SynthScreenState::LiveItemView* view, int number, bool listRow);
    // Whether the tile shows its summary: only when it is at least liveTileFullHeight high.
    bool full() const { return full_; }
    const std::optional<std::string>& id() const { return id_; }
    // The number as drawn: 1, 2, ... on a tile, 0001, 0002, ... on a list row.
    QString numberText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // The menu button's place and key; the texts are drawn.
    void rebuild();
    void setLook(const QColor& fill, bool framed, bool glide);
    void openMenu();

    SynthScreenState& state_;
    std::optional<std::string> id_;
    SynthScreenState::LiveItemView view_;
    int number_ = 0;
    bool list_ = false;
    bool full_ = false;
    bool built_ = false;
    QToolButton* menu_ = nullptr;
    // The look drawn now and the look it glides to.
    QColor fill_;
    QColor fillFrom_;
    QColor fillTo_;
    double frame_ = 0.0;
    double frameFrom_ = 0.0;
    double frameTo_ = 0.0;
    QVariantAnimation* glide_ = nullptr;
    QTimer* longPress_ = nullptr;
    bool pressHandled_ = false;
};

// Keeps the tiles of the last rendering by key, so a tile that stays glides to its new look instead of jumping.
class LiveTilePool {
  public:
    LiveTile* take(const std::string& key, SynthScreenState& state, QWidget* parent);
    // Deletes the tiles not taken since the last call.
    void finish();

  private:
    std::map<std::string, QPointer<LiveTile>> previous_;
    std::map<std::string, QPointer<LiveTile>> current_;
};

// The dialogs; a choice is carried out only while the window is still shown.
void showLiveItemMenu(SynthScreenState& state, const std::string& id, QWidget* over);
void showEmptyTileMenu(SynthScreenState& state, QWidget* over);
void showLiveFolderGrid(SynthScreenState& state, QWidget* over);

// The folder bar: previous folder, the scrolling chip row (ending with "Dosje e re"), next folder, all folders.
struct LiveFolderBar {
    std::vector<std::string> folders;
    std::function<std::string(const std::string&)> label;
    std::string prefix; // "perf" or "live"
    bool chipTurnsToFirstPage = false;
    bool chipRenames = false; // a long press on a user folder's chip renames it
    bool folderEdits = false; // rename and delete buttons while a user folder is shown
    // Runs before a step, so the rebuilt row knows to glide to the new chip.
    std::function<void()> stepped;
};
class LiveFolderRow final : public QWidget {
  public:
    LiveFolderRow(SynthScreenState& state, const LiveFolderBar& bar, QWidget* parent);
    // After a step: the row glides so the chosen chip's share of the row shows (220 ms, ease-out).
    void scrollToCurrent(bool animate);
    QScrollArea* chips() const { return scroll_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    SynthScreenState& state_;
    QScrollArea* scroll_ = nullptr;
    int currentIndex_ = 0;
    int count_ = 1;
};

// The centre panel's performances grid (shown while showLiveGrid is set), under the centre switch.
class LiveGrid final : public QWidget {
  public:
    LiveGrid(SynthScreenState& state, QWidget* parent);
    void refresh();

  private:
    SynthScreenState& state_;
    QVBoxLayout* column_ = nullptr;
    QWidget* head_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* tiles_ = nullptr;
    LiveTilePool pool_;
    std::vector<LiveTile*> shown_;
    bool stepScroll_ = false;
    void layoutTiles();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace brovane::synth_screen
