#include "app/merge_screens/ui/conversion_notes_dialog.h"
#include "app/shell/translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brovane::merge_screens {

ConversionNotesDialog::ConversionNotesDialog(const std::vector<std::string>& lines, const shell::Translator& translator,
                                             QWidget* parent)
    : QDialog(parent)
{
    setObjectName("conversionNotesDialog");
    setWindowTitle(QString::fromStdString(translator("Shënimet e konvertimit")));
    auto* layout = new QVBoxLayout(this);
    auto* area = new QScrollArea(this);
    area->setObjectName("crossReport");
    area->setFixedSize(640, 360);
    area->setWidgetResizable(true);
    auto* list = new QWidget(area);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(6, 0, 6, 0);
    rows->setSpacing(0);
    for (const std::string& line : lines) {
        auto* text = new QLabel(QString::fromStdString(line), list);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Three points above and below each line.
        const int pad = (fontMetrics().height() * 3 + 11) / 12;
        text->setContentsMargins(0, pad, 0, pad);
        rows->addWidget(text);
    }
    rows->addStretch();
    area->setWidget(list);
    layout->addWidget(area);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QString::fromStdString(translator("Mbyll")), this);
    close->setObjectName("crossReportOk");
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace brovane::merge_screens
