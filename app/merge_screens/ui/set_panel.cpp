#include "app/merge_screens/ui/set_panel.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

// One slot row: tap, drag and, when the panel takes drops, a 2-pixel border while a style hovers over it.
class SlotRowWidget : public QFrame {
  public:
    SlotRowWidget(int slot, bool hasStyle, std::string dragName, const SetPanelParams& params,
                  const shell::Translator& translate)
        : m_slot(slot), m_hasStyle(hasStyle), m_dragName(std::move(dragName)), m_params(params), m_translate(translate)
    {
        setObjectName("slot_" + QString::number(slot));
        setAcceptDrops(static_cast<bool>(params.onDrop));
        setHover(false);
    }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (m_hasStyle && m_params.onContextMenu)
            m_params.onContextMenu(m_slot, event->globalPos());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
        QFrame::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_pressAt && m_params.onTap)
            m_params.onTap(m_slot);
        m_pressAt.reset();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_pressAt || !m_hasStyle || !m_params.dragDataFor ||
            (event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressAt.reset();
        const StyleDragData data = m_params.dragDataFor(m_slot);
        auto* mime = new QMimeData;
        mime->setData(kStyleDragMime, encodeStyleDrag(data));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const auto [text, values] = dragLabel(data, m_dragName);
        drag->setPixmap(dragImage(qs(m_translate(text, values))));
        drag->exec(Qt::CopyAction | Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (m_params.onDrop && event->mimeData()->hasFormat(kStyleDragMime)) {
            setHover(true);
            event->acceptProposedAction();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        setHover(false);
        QFrame::dragLeaveEvent(event);
    }
    void dropEvent(QDropEvent* event) override
    {
        setHover(false);
        const auto data = decodeStyleDrag(event->mimeData()->data(kStyleDragMime));
        if (!data || !m_params.onDrop)
            return;
        event->acceptProposedAction();
        m_params.onDrop(*data, m_slot);
    }

  private:
    void setHover(bool hover)
    {
        setProperty("dropHover", hover);
        const bool selected = m_params.isSelected && m_params.isSelected(m_slot);
        setStyleSheet(QString("QFrame#%1 { background: %2; border: %3; border-radius: 4px; }")
                          .arg(objectName(), selected ? "#ffe0b2" : "transparent",
                               hover ? "2px solid " + shell::colourName(shell::ColourRole::live)
                                     : QString("2px solid transparent")));
    }
    static QPixmap dragImage(const QString& text)
    {
        QFont font;
        font.setBold(true);
        const QFontMetrics metrics(font);
        QPixmap pixmap(metrics.horizontalAdvance(text) + 28, metrics.height() + 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor("#fff3e0"));
        painter.setPen(shell::colour(shell::ColourRole::live));
        painter.drawRoundedRect(pixmap.rect().adjusted(1, 1, -2, -2), 6, 6);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
        return pixmap;
    }

    int m_slot;
    bool m_hasStyle;
    std::string m_dragName;
    const SetPanelParams& m_params;
    const shell::Translator& m_translate;
    std::optional<QPoint> m_pressAt;
};

QLabel* chip(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet("border: 1px solid #bdbdbd; border-radius: 8px; padding: 1px 6px; color: #424242;");
    return l;
}

} // namespace

StyleSearchField::StyleSearchField(const shell::Translator& translate,
                                   std::function<void(const std::string&)> onChanged, QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName("styleSearch");
    setPlaceholderText(qs(translate("Kërko emër / tingull")));
    setFixedWidth(200);
    setClearButtonEnabled(true);
    addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    connect(this, &QLineEdit::textChanged, this,
            [onChanged = std::move(onChanged)](const QString& text) { onChanged(text.toStdString()); });
}

// The bank travels percent-encoded: its name is bytes from the disk, not always UTF-8, and must come back as the very
// bytes for the drop to find the bank.
QByteArray encodeStyleDrag(const StyleDragData& data)
{
    QByteArray text = QByteArray(data.fromSource ? "B" : "A") + "\n" +
                      QByteArray::fromStdString(data.bank).toPercentEncoding() + "\n";
    for (std::size_t i = 0; i < data.slots.size(); ++i)
        text += (i ? "," : "") + QByteArray::number(data.slots[i]);
    return text;
}

std::optional<StyleDragData> decodeStyleDrag(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 3 || (lines[0] != "A" && lines[0] != "B"))
        return std::nullopt;
    StyleDragData data;
    data.fromSource = lines[0] == "B";
    data.bank = QByteArray::fromPercentEncoding(lines[1]).toStdString();
    for (const QString& piece : QString::fromLatin1(lines[2]).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int slot = piece.toInt(&ok);
        if (!ok || slot < 0 || slot >= kSlotsPerBank)
            return std::nullopt;
        data.slots.push_back(slot);
    }
    return data;
}

SetPanel::SetPanel(SetPanelParams params, merge::StyleMarks& marks, const shell::Translator& translate, QWidget* parent)
    : QFrame(parent), m_params(std::move(params))
{
    setObjectName("setPanel");
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);

    auto* header = new QWidget;
    auto* headerFlow = new shell::FlowLayout(header, 6);
    auto* title = new QLabel(qs(m_params.title));
    title->setObjectName("panelTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    headerFlow->addWidget(title);
    for (QWidget* control : m_params.headerControls)
        headerFlow->addWidget(control);
    column->addWidget(header);

    const formats::SetDocument* document = m_params.document;
    if (document == nullptr) {
        auto* none = new QLabel(qs(translate("Asnjë SET i hapur")));
        none->setObjectName("noSet");
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none, 1);
        return;
    }
    auto* name = new QLabel;
    name->setObjectName("setName");
    name->setText(name->fontMetrics().elidedText(qs(document->name), Qt::ElideRight, 360));
    column->addWidget(name);

    auto* chips = new QWidget;
    auto* chipFlow = new shell::FlowLayout(chips, 4);
    chipFlow->addWidget(chip(qs(translate("Stile: {n}", {{"n", std::to_string(document->styleCount())}}))));
    for (const auto& [folder, count] : document->fileCountsByFolder())
        chipFlow->addWidget(
            chip(qs(translate("{f}: {n} {n|skedar|skedarë}",
                              {{"f", folder.empty() ? translate("rrënja") : folder}, {"n", std::to_string(count)}}))));
    column->addWidget(chips);

    const formats::StyleBank* bank = shownBank(document, m_params.bankIndex);
    auto* bankRow = new QHBoxLayout;
    if (bank) {
        auto* banks = new QComboBox;
        banks->setObjectName("bankList");
        for (const formats::StyleBank& each : document->banks)
            banks->addItem(qs(bankEntryText(each, translate)));
        banks->setCurrentIndex(static_cast<int>(bank - document->banks.data()));
        connect(banks, &QComboBox::activated, this, [this](int index) {
            if (m_params.onBankChosen)
                m_params.onBankChosen(index);
        });
        bankRow->addWidget(banks);
    }
    if (m_params.selectionsInOtherBanks > 0) {
        auto* others = new QLabel(qs(translate("+{n} të zgjedhura në banka të tjera",
                                               {{"n", std::to_string(m_params.selectionsInOtherBanks)}})));
        others->setObjectName("otherSelections");
        bankRow->addWidget(others);
    }
    bankRow->addStretch(1);
    if (m_params.onSelectAll) {
        auto* all = new QPushButton(qs(translate("Të gjitha")));
        all->setObjectName("selectAll");
        connect(all, &QPushButton::clicked, this, [this] { m_params.onSelectAll(); });
        bankRow->addWidget(all);
    }
    column->addLayout(bankRow);

    if (!bank) {
        auto* none = new QLabel(qs(translate("Ky SET s'ka banka stilesh")));
        none->setObjectName("noBanks");
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none, 1);
        return;
    }
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(1);
    for (int slot = 0; slot < kSlotsPerBank; ++slot) {
        const formats::KorfItem* style = bank->file.itemAtSlot(slot);
        const SlotRow row = slotRow(style, slot, marks, m_params.contentHashesOfA, translate);
        if (!slotRowShown(row, m_params.showEmptySlots, m_params.filter))
            continue;
        auto* widget = new SlotRowWidget(slot, !row.empty, row.name, m_params, translate);
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(6, 2, 6, 2);
        auto* number = new QLabel(qs(row.number));
        number->setFont(QFont("Consolas"));
        line->addWidget(number);
        auto* text = new QVBoxLayout;
        auto* rowTitle = new QLabel(row.empty ? qs(translate("— bosh —")) : qs(row.name));
        rowTitle->setObjectName("rowTitle");
        if (row.empty)
            rowTitle->setStyleSheet(shell::textStyle(shell::ColourRole::dim) + " font-style: italic;");
        text->addWidget(rowTitle);
        if (!row.subtitle.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < row.subtitle.size(); ++i)
                joined += (i ? "  ·  " : "") + row.subtitle[i];
            auto* subtitle = new QLabel(qs(joined));
            subtitle->setObjectName("rowSubtitle");
            subtitle->setStyleSheet(row.failed ? shell::textStyle(shell::ColourRole::error)
                                               : shell::textStyle(shell::ColourRole::subtitle));
            text->addWidget(subtitle);
        }
        line->addLayout(text, 1);
        const bool selected = m_params.isSelected && m_params.isSelected(slot);
        if (selected || row.existsInA) {
            auto* mark = new QLabel(selected ? "✔" : "= A");
            mark->setObjectName(selected ? "selectedMark" : "duplicateMark");
            mark->setToolTip(selected ? QString() : qs(translate("ekziston te A")));
            if (!selected)
                mark->setStyleSheet(QString("color: %1; border: 1px solid %1; border-radius: 3px; padding: 0 3px;")
                                        .arg(shell::colourName(shell::ColourRole::selection)));
            line->addWidget(mark);
        }
        rowColumn->addWidget(widget);
    }
    rowColumn->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);
}

QWidget* SetPanel::slotRowWidget(int slot) const
{
    return findChild<QWidget*>("slot_" + QString::number(slot));
}

} // namespace brovane::merge_screens
