#pragma once
// The live page of the synth window: the folder row, the page row with the number prompt, the status line, the
// tiles per page and the view, and the tile area of the page shown. A page turn re-renders the tile area alone.
// The layer strip sits under the page row, the side column right of the tiles and the shortcut bar under them.
#include "app/synth_screen/ui/live_grid.h"

#include <QWidget>

#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace brovane::synth_screen {

// The cells of one page: tiles, list rows, empty tiles or blanks, laid out on the width and height given.
class LiveTileArea final : public QWidget {
  public:
    LiveTileArea(SynthScreenState& state, QWidget* parent);
    void refresh();
    int renders() const { return renders_; }
    const std::vector<LiveTile*>& cells() const { return cells_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutCells();

    SynthScreenState& state_;
    LiveTilePool pool_;
    // One per cell of the page, null for a blank one.
    std::vector<LiveTile*> cells_;
    SynthScreenState::LiveGridShape shape_;
    bool list_ = false;
    int renders_ = 0;
};

class LivePage final : public QWidget {
  public:
    LivePage(SynthScreenState& state, QWidget* parent);
    void refresh();
    LiveTileArea* tileArea() const { return tiles_; }

  private:
    QWidget* buildHead();
    // The parts of the page that follow the page number, changed in place.
    void showPageNumber();
    std::string headSignature();
    void turnTo(int page);

    SynthScreenState& state_;
    QVBoxLayout* column_ = nullptr;
    QWidget* head_ = nullptr;
    LiveTileArea* tiles_ = nullptr;
    std::string headSignature_;
    bool stepScroll_ = false;
    std::vector<QAbstractButton*> pageChips_;
    QLabel* pageLabel_ = nullptr;
    QAbstractButton* pagePrev_ = nullptr;
    QAbstractButton* pageNext_ = nullptr;
};

} // namespace brovane::synth_screen
