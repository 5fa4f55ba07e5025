// The cell of one slot of a Merge pane, in the usual look or the organ look, and what wraps it the same way in both:
// a tap chooses the row (Control or Shift add to the choice), a double tap plays it, a secondary click opens its
// menu, a row of the left pane is a drag handle and every cell of the right pane a drop target. Bank tiles are drag
// handles on the left (bankHeader) and drop targets on the right; the right pane as a whole takes drops too. While a
// payload hovers over a target it shows the drop highlight.
#pragma once

#include "app/merge_screens/element_rows.h"
#include "app/merge_screens/organ_view_model.h"

#include <QFrame>
#include <QMimeData>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brovane::merge_screens {

class MergeScreen;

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
QWidget* bankHeader(MergeScreen& screen, bool leftSide, const merge::SoundListItem& bank, QWidget* tile);

class ElementCell : public QFrame {
    Q_OBJECT
  public:
    // `groups` and `bankIndex` name the bank the cell shows a slot of; `row` is none for a free slot.
    ElementCell(MergeScreen& screen, bool leftSide, std::shared_ptr<const std::vector<merge::SoundListItem>> groups,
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
    MergeScreen& m_screen;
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
ElementCell* elementCell(MergeScreen& screen, bool leftSide,
                         const std::shared_ptr<const std::vector<merge::SoundListItem>>& groups, int bankIndex,
                         int slot, const merge::ElementListItem* row, int height);
// A cell in the organ look (organCell): a dim box for a free slot; else a box with the kind icon, the name, the
// pending mark and the Sound address, light when chosen, teal when queued, dark otherwise.
ElementCell* organCell(MergeScreen& screen, bool leftSide,
                       const std::shared_ptr<const std::vector<merge::SoundListItem>>& groups, int bankIndex,
                       const OrganCell& cell, int height);

} // namespace brovane::merge_screens
