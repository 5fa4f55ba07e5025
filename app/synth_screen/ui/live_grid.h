#pragma once
// The LIVE PLAY grid of the synth page's centre panel and the pieces the live page shares with it: the tile (full,
// compact, empty or a list row) whose colour and border glide over 200 ms, the folder bar with its chip row, the
// tile menus and the folder dialog.
#include "app/synth_screen/live_grid_model.h"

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
    LiveTile(LiveGridModel& model, QWidget* parent);
    // An item (its view from LiveGridModel::liveItemViews) or, with none, the empty tile.
    void showItem(const LiveGridModel::LiveItemView* view, int number, bool listRow);
    // Whether the tile shows its summary: only when it is at least liveTileFullHeight high.
    bool full() const { return m_full; }
    const std::optional<std::string>& id() const { return m_id; }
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

    LiveGridModel& model_;
    std::optional<std::string> m_id;
    LiveGridModel::LiveItemView m_view;
    int m_number = 0;
    bool m_list = false;
    bool m_full = false;
    bool m_built = false;
    QToolButton* m_menu = nullptr;
    // The look drawn now and the look it glides to.
    QColor m_fill;
    QColor m_fillFrom;
    QColor m_fillTo;
    double m_frame = 0.0;
    double m_frameFrom = 0.0;
    double m_frameTo = 0.0;
    QVariantAnimation* m_glide = nullptr;
    QTimer* m_longPress = nullptr;
    bool m_pressHandled = false;
};

// Keeps the tiles of the last rendering by key, so a tile that stays glides to its new look instead of jumping.
class LiveTilePool {
  public:
    LiveTile* take(const std::string& key, LiveGridModel& model, QWidget* parent);
    // Deletes the tiles not taken since the last call.
    void finish();

  private:
    std::map<std::string, QPointer<LiveTile>> m_previous;
    std::map<std::string, QPointer<LiveTile>> m_current;
};

// The dialogs; a choice is carried out only while the window is still shown.
void showLiveItemMenu(LiveGridModel& model, const std::string& id, QWidget* over);
void showEmptyTileMenu(LiveGridModel& model, QWidget* over);
void showLiveFolderGrid(LiveGridModel& model, QWidget* over);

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
    LiveFolderRow(LiveGridModel& model, const LiveFolderBar& bar, QWidget* parent);
    // After a step: the row glides so the chosen chip's share of the row shows (220 ms, ease-out).
    void scrollToCurrent(bool animate);
    QScrollArea* chips() const { return m_scroll; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    LiveGridModel& model_;
    QScrollArea* m_scroll = nullptr;
    int m_currentIndex = 0;
    int m_count = 1;
};

// The centre panel's performances grid (shown while the model says liveGridShown), under the centre switch.
class LiveGrid final : public QWidget {
  public:
    LiveGrid(LiveGridModel& model, QWidget* parent);
    void refresh();

  private:
    LiveGridModel& model_;
    QVBoxLayout* column_ = nullptr;
    QWidget* m_head = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_tiles = nullptr;
    LiveTilePool m_pool;
    std::vector<LiveTile*> shown_;
    bool m_stepScroll = false;
    void layoutTiles();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace brovane::synth_screen
