#pragma once
// The live page of the synth window: the folder row, the page row with the number prompt, the status line, the
// tiles per page and the view, and the tile area of the page shown. A page turn re-renders the tile area alone.
// The layer strip sits under the page row, the side column right of the tiles and the shortcut bar under them.
#include "app/synth_screen/ui/live_grid.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace brovane::synth_screen {

// The cells of one page: tiles, list rows, empty tiles or blanks, laid out on the width and height given.
class LiveTileArea final : public QWidget {
  public:
    LiveTileArea(LiveGridModel& model, QWidget* parent);
    void refresh();
    int renders() const { return m_renders; }
    const std::vector<LiveTile*>& cells() const { return m_cells; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutCells();

    LiveGridModel& model_;
    LiveTilePool m_pool;
    // One per cell of the page, null for a blank one.
    std::vector<LiveTile*> m_cells;
    LiveGridModel::LiveGridShape m_shape;
    bool m_list = false;
    int m_renders = 0;
};

// What the live page shows of the rest of the window: the layer strip, the side column and the shortcut bar, each
// made for the page as its parent, and the chord and harmony texts of its status row.
struct LivePageParts {
    std::function<QWidget*(QWidget* parent)> layerStrip;
    std::function<QWidget*(QWidget* parent)> sideColumn;
    std::function<QWidget*(QWidget* parent)> shortcutBar;
    std::function<std::vector<std::string>()> playStatus;
};

class LivePage final : public QWidget {
  public:
    LivePage(LiveGridModel& model, LivePageParts parts, QWidget* parent);
    void refresh();
    LiveTileArea* tileArea() const { return m_tiles; }

  private:
    QWidget* buildHead();
    // The parts of the page that follow the page number, changed in place.
    void showPageNumber();
    std::string headSignature();
    void turnTo(int page);

    LiveGridModel& model_;
    LivePageParts m_parts;
    QVBoxLayout* column_ = nullptr;
    QWidget* m_head = nullptr;
    LiveTileArea* m_tiles = nullptr;
    std::string m_headSignature;
    bool m_stepScroll = false;
    std::vector<QAbstractButton*> m_pageChips;
    QLabel* m_pageLabel = nullptr;
    QAbstractButton* m_pagePrev = nullptr;
    QAbstractButton* m_pageNext = nullptr;
};

} // namespace brovane::synth_screen
