// The two conversion report dialogs: a scrolling column of the report's lines and one "Mbyll" button. They only
// show what a conversion collected.
#pragma once

#include "app/convert/conversion_report_lines.h"
#include "app/shell/translate.h"

#include <QDialog>

namespace brovane::convert {

class ConversionReportDialog : public QDialog {
  public:
    // `width` is the column's greatest width: 680 for a set report, 640 for a single style.
    ConversionReportDialog(const std::string& title, const std::vector<ReportLine>& lines, int width,
                           const shell::Translator& translator, QWidget* parent = nullptr);
};

// The dialogs as modal Qt dialogs over a parent, one after the other.
class QtConversionReportDialogs : public ConversionReportDialogs {
  public:
    QtConversionReportDialogs(const shell::Translator& translator, QWidget* parent)
        : m_translator(translator), m_parent(parent)
    {
    }
    void showSetConversionReport(const std::string& title, const SetConversionReport& report) override;
    void showStyleConversionResult(const std::string& title, const StyleConversionReport& report,
                                   const std::string& message) override;

  private:
    const shell::Translator& m_translator;
    QWidget* m_parent;
};

} // namespace brovane::convert
