// The cell of one slot of a Merge pane, in the usual look or the organ look, and what wraps it the same way in both:
// a tap chooses the row (Control or Shift add to the choice), a double tap plays it, a secondary click opens its
// menu, a row of the left pane is a drag handle and every cell of the right pane a drop target. Bank tiles are drag
// handles on the left (bankHeader) and drop targets on the right; the right pane as a whole takes drops too. While a
// payload hovers over a target it shows the drop highlight.
#pragma once

#include "app/merge_screens/element_rows.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/organ_view_model.h"
#include "app/merge_screens/pane_view.h"
#include "app/merge_screens/quick_play_choice.h"
#include "app/shell/page_context.h"

#include <QFrame>
#include <QMimeData>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovane::merge_screens {

class BankActions;
class CopyActions;
class RowActions;

// What the cells, bank tiles and organ view of the Merge panes work on: the page's models, and the few things of the
// page and its screen they ask for, handed in by the screen that lays them out.
struct PaneCellModels {
    shell::PageContext& context;
    MergePanes& panes;
    const QuickPlayChoice& quickPlay;
    RowActions& rows;
    CopyActions& copies;
    BankActions& banks;
    // True while an action of the page runs.
    std::function<bool()> busy;
    // Tells the page to draw again.
    std::function<void()> refresh;
    // The row's play button: closes the panel that sounds the row, else shows the row's style in it.
    std::function<void(bool fromSource, const merge::ElementListItem& row)> toggleQuickPlay;
    // The side as the page builds it now.
    std::function<PaneView(bool leftSide)> pane;
    // The groups the right pane lists of the shown kind.
    std::function<const std::vector<merge::SoundListItem>&()> rightGroups;
    // The row menu at a place on the screen.
    std::function<void(bool leftSide, const merge::ElementListItem& row, const QPoint& globalPosition)> showMenu;
    // Held while the page lasts: a drop that arrives after it has gone changes nothing.
    std::weak_ptr<const void> alive;
};
using PaneCells = std::shared_ptr<const PaneCellModels>;

// What a drag from a Merge pane carries inside the program.
class ElementMimeData : public QMimeData {
    Q_OBJECT
  public:
    explicit ElementMimeData(ElementDragData data) : m_data(std::move(data)) {}
    const ElementDragData& data() const { return m_data; }
    static constexpr const char* kFormat = "application/x-brovane-merge-elements";

  private:
    ElementDragData m_data;
};

// Makes `target` take Merge payloads: while one hovers over it a highlighted border (objectName "dropHighlight")
// stands around it, and a drop hands the payload to `dropped`.
void rowDropHighlight(QWidget* target, std::function<void(const ElementDragData&)> dropped);

// The tile of a bank: on the left pane a drag handle of the whole bank when it can travel as one, on the right pane a
// drop target for that bank. Returns the tile.
QWidget* bankHeader(const PaneCells& models, bool leftSide, const merge::SoundListItem& bank, QWidget* tile);

class ElementCell : public QFrame {
    Q_OBJECT
  public:
    // `groups` and `bankIndex` name the bank the cell shows a slot of; `row` is none for a free slot.
    ElementCell(PaneCells models, bool leftSide, std::shared_ptr<const std::vector<merge::SoundListItem>> groups,
                int bankIndex, int slot, std::optional<merge::ElementListItem> row);
    const std::optional<merge::ElementListItem>& row() const { return m_row; }
    // What a drag of this cell carries now (none for a free slot or a cell of the right pane).
    std::optional<ElementDragData> dragData() const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    PaneCells m_models;
    bool m_leftSide;
    std::shared_ptr<const std::vector<merge::SoundListItem>> m_groups;
    int m_bankIndex;
    int m_slot;
    std::optional<merge::ElementListItem> m_row;
    QPoint m_pressedAt;
    bool m_pressed = false;
    bool m_afterDoubleClick = false;
};

// A cell in the usual look: slot number, name, pending mark; chosen rows highlighted, pending ones tinted teal.
ElementCell* elementCell(const PaneCells& models, bool leftSide,
                         const std::shared_ptr<const std::vector<merge::SoundListItem>>& groups, int bankIndex,
                         int slot, const merge::ElementListItem* row, int height);
// A cell in the organ look (organCell): a dim box for a free slot; else a box with the kind icon, the name, the
// pending mark and the Sound address, light when chosen, teal when queued, dark otherwise.
ElementCell* organCell(const PaneCells& models, bool leftSide,
                       const std::shared_ptr<const std::vector<merge::SoundListItem>>& groups, int bankIndex,
                       const OrganCell& cell, int height);

} // namespace brovane::merge_screens
