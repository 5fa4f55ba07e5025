// The organ-like view of one Merge pane drawn from its model (app/merge_screens/organ_view_model.h). Every control
// carries its key as objectName: "<side>OrganCat_<kind>", "<side>OrganUser", "<side>OrganTitle", "<side>Bank_<label>",
// "<side>OrganUp", "<side>OrganDown", "<side>OrganRoot", "<side>OrganBack", "bankAdd", "bankRename",
// "<side>Slot_<slot>", "<side>Page_<page>", "<side>OrganPath", with <side> "src" or "dst".
#pragma once

#include "app/merge_screens/ui/element_cell.h"

#include <QWidget>

namespace brovane::merge_screens {

// The view of the pane as buildOrganView gives it, in `height` pixels.
QWidget* organViewWidget(const PaneCells& models, bool leftSide, int height);

} // namespace brovane::merge_screens
