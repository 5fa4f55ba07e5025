// The two conversion report dialogs: a scrolling column of the report's lines and one "Mbyll" button. They only
// show what a conversion collected.
#pragma once

#include "app/convert/conversion_report_lines.h"
#include "app/shell/text_params.h"

#include <QDialog>

namespace brovane::convert {

class ConversionReportDialog : public QDialog {
  public:
    // `width` is the column's greatest width: 680 for a set report, 640 for a single style.
    ConversionReportDialog(const std::string& title, const std::vector<ReportLine>& lines, int width,
                           const shell::Translator& translator, QWidget* parent = nullptr);
};

} // namespace brovane::convert
