// A SET panel: one Pa4X set in a card, with its name and counts, the bank choice and a row per style slot of the
// shown bank, with search, selection and duplicate marks, drag and drop. The panel keeps no state of its own: it is
// built again from its parameters whenever its owner rebuilds, and hands every action back through a callback.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/style_marks.h"
#include "app/merge_screens/set_panel_model.h"
#include "app/shell/text_params.h"

#include <QFrame>
#include <QLineEdit>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// The search box of a pane: compact, 200 pixels wide, reporting every change of its text.
class StyleSearchField : public QLineEdit {
    Q_OBJECT
  public:
    StyleSearchField(const shell::Translator& translate, std::function<void(const std::string&)> onChanged,
                     QWidget* parent = nullptr);
};

inline constexpr const char* kStyleDragMime = "application/x-brovane-style-drag";
QByteArray encodeStyleDrag(const StyleDragData& data);
std::optional<StyleDragData> decodeStyleDrag(const QByteArray& bytes);

struct SetPanelParams {
    std::string title;
    const formats::SetDocument* document = nullptr;
    int bankIndex = 0;
    std::function<void(int)> onBankChosen;
    std::vector<QWidget*> headerControls; // the panel takes them over
    std::function<bool(int)> isSelected;
    std::function<void(int)> onTap;
    bool showEmptySlots = true;
    std::optional<std::set<int>> filter;
    std::function<void()> onSelectAll; // empty: no "Të gjitha"
    std::set<std::int64_t> contentHashesOfA;
    int selectionsInOtherBanks = 0;
    std::function<StyleDragData(int)> dragDataFor;
    std::function<void(const StyleDragData&, int)> onDrop; // empty: rows accept no drops
    // Right-click on a row that holds a style, with the click's place on the screen; empty: no menu.
    std::function<void(int, const QPoint&)> onContextMenu;
};

class SetPanel : public QFrame {
    Q_OBJECT
  public:
    SetPanel(SetPanelParams params, merge::StyleMarks& marks, const shell::Translator& translate,
             QWidget* parent = nullptr);
    // The row of a slot, or null when it is not shown.
    QWidget* slotRowWidget(int slot) const;

  private:
    SetPanelParams m_params;
};

} // namespace brovane::merge_screens
