// The notes of a copy from a set of the other model: what did not cross and why, one selectable line each.
#pragma once

#include "app/shell/text_params.h"

#include <QDialog>

#include <string>
#include <vector>

namespace brovane::merge_screens {

// "Shënimet e konvertimit": the lines in a scrolling list of 640 by 360 pixels ("crossReport") and "Mbyll"
// ("crossReportOk").
class ConversionNotesDialog : public QDialog {
    Q_OBJECT
  public:
    ConversionNotesDialog(const std::vector<std::string>& lines, const shell::Translator& translator,
                          QWidget* parent = nullptr);
};

} // namespace brovane::merge_screens
