/*
 * Shows a finished conversion report in a modal dialog, one label for each line in a scrolling
 * column above a close button. The constructor turns each ReportLine into a label through
 * lineLabel, which translates, sizes and colours it.
 */
#include "app/convert/ui/conversion_report_dialogs.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brovane::convert {

namespace {

constexpr int kGap = 10;

// The normal colour gives an empty style sheet, so the label keeps the colour it inherits.
QString colourStyle(ReportColour colour)
{
    switch (colour) {
    case ReportColour::red:
        return shell::textStyle(shell::ColourRole::error);
    case ReportColour::orange:
        return shell::textStyle(shell::ColourRole::notice);
    case ReportColour::normal:
        break;
    }
    return {};
}

QLabel* lineLabel(const ReportLine& line, const shell::Translator& translator, QWidget* parent)
{
    // Only source texts go through the translator with their parameters; other lines are shown as
    // they are.
    const std::string text = line.isSource ? translator(line.text, line.params) : line.text;
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The sizes are factors of the label's own font: from 10 points, headings and warnings become
    // 11 and bullets 9.2.
    QFont font = label->font();
    switch (line.kind) {
    case ReportLineKind::heading:
    case ReportLineKind::warning:
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.1);
        break;
    case ReportLineKind::bullet:
        font.setPointSizeF(font.pointSizeF() * 0.92);
        break;
    case ReportLineKind::message:
    case ReportLineKind::note:
        break;
    }
    label->setFont(font);
    label->setStyleSheet(colourStyle(line.colour));
    return label;
}

} // namespace

ConversionReportDialog::ConversionReportDialog(const std::string& title, const std::vector<ReportLine>& lines,
                                               int width, const shell::Translator& translator, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("reportDialog");
    setWindowTitle(QString::fromStdString(title));
    setModal(true);

    // Has no parent yet; setWidget hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    content->setObjectName("reportLines");
    auto* column = new QVBoxLayout(content);
    column->setSpacing(2);
    for (const ReportLine& line : lines) {
        if (line.gapBefore)
            column->addSpacing(kGap);
        column->addWidget(lineLabel(line, translator, content));
    }
    // Takes up the spare height, so a short report stays at the top.
    column->addStretch(1);

    auto* area = new QScrollArea(this);
    area->setObjectName("reportScroll");
    area->setWidgetResizable(true);
    area->setWidget(content);
    area->setMaximumWidth(width);
    // The minimum never exceeds the maximum: width 680 gives 480, width 400 gives 400.
    area->setMinimumWidth(std::min(width, 480));

    auto* close = new QPushButton(QString::fromStdString(translator("Mbyll")), this);
    close->setObjectName("reportClose");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area, 1);
    layout->addLayout(buttons);
    // The height grows by 22 for each line and stops at 560, reached at 20 lines; beyond that the
    // column scrolls.
    resize(width + 24, std::min(560, 120 + static_cast<int>(lines.size()) * 22));
}

} // namespace brovane::convert
