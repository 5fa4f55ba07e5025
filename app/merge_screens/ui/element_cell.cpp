#include "app/merge_screens/ui/element_cell.h"

#include "app/formats/unread_files.h"

#include "app/merge_screens/merge_page_copy.h"
#include "app/merge_screens/row_actions.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

// A style whose archive does not read: marked in its cell, with the reason in the tooltip.
void markDamaged(QLabel& name, const ElementListItem& row, const shell::Translator& translate)
{
    if (!row.kstStyle || !row.kstStyle->error)
        return;
    const formats::SourceText reason =
        formats::unreadFileReason(formats::UnreadFile{row.kstStyle->fileName, *row.kstStyle->error, std::nullopt});
    name.setText(QString::fromUtf8("\u26A0 ") + QString::fromStdString(row.name + " · " + translate("i dëmtuar")));
    name.setToolTip(QString::fromStdString(
        translate("Stil i dëmtuar: {r}. Nuk mund të kopjohet.", {{"r", translate(reason.text, reason.params)}})));
    shell::setTextRole(&name, shell::ColourRole::error);
}

using shell::qs;

const ElementMimeData* payloadOf(const QMimeData* mime)
{
    return qobject_cast<const ElementMimeData*>(mime);
}

// The border around a drop target while a payload hovers over it: a child laid over the target that lets the
// pointer through.
class DropHighlighter : public QObject {
  public:
    DropHighlighter(QWidget* target, std::function<void(const ElementDragData&)> dropped)
        : QObject(target), m_target(target), m_dropped(std::move(dropped))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_target)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!payloadOf(drag->mimeData()))
                return false;
            drag->acceptProposedAction();
            show(true);
            return true;
        }
        case QEvent::DragLeave:
            show(false);
            return false;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            show(false);
            const ElementMimeData* payload = payloadOf(drop->mimeData());
            if (!payload)
                return false;
            drop->acceptProposedAction();
            // The drop may rebuild the page and with it the target: the payload is copied out first.
            const ElementDragData data = payload->data();
            const auto dropped = m_dropped;
            dropped(data);
            return true;
        }
        case QEvent::Resize:
            if (m_border)
                m_border->setGeometry(m_target->rect());
            return false;
        default:
            return false;
        }
    }

  private:
    void show(bool on)
    {
        if (on && !m_border) {
            m_border = new QFrame(m_target);
            m_border->setObjectName("dropHighlight");
            m_border->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_border->setStyleSheet("#dropHighlight { border: 2px solid #00897b; border-radius: 6px; "
                                    "background: transparent; }");
        }
        if (!m_border)
            return;
        m_border->setGeometry(m_target->rect());
        m_border->setVisible(on);
        if (on)
            m_border->raise();
    }

    QWidget* m_target;
    QPointer<QFrame> m_border;
    std::function<void(const ElementDragData&)> m_dropped;
};

// Starts a drag of `data` from `source` with the label under the pointer; returns when it ends.
void startDrag(QWidget* source, const shell::PageContext& context, const ElementDragData& data)
{
    const DragLabel label = dragLabel(data);
    const std::string text =
        label.params.empty() && data.rows.size() == 1 ? label.text : context.translate(label.text, label.params);
    QLabel chip(qs(text));
    chip.setStyleSheet("background: #263238; color: white; border-radius: 4px; padding: 3px 8px;");
    chip.adjustSize();
    QPixmap pixmap(chip.size());
    pixmap.fill(Qt::transparent);
    chip.render(&pixmap, {}, {}, QWidget::DrawChildren);
    auto* drag = new QDrag(source);
    drag->setMimeData(new ElementMimeData(data));
    drag->setPixmap(pixmap);
    drag->setHotSpot({-12, -12}); // the label stands beside the pointer, not under it
    QPointer<QWidget> alive = source;
    drag->exec(Qt::CopyAction);
    if (auto* button = qobject_cast<QAbstractButton*>(alive.data()))
        button->setDown(false);
}

// Starts a bank drag once the pointer has moved far enough with the button held.
class BankDragSource : public QObject {
  public:
    BankDragSource(QWidget* tile, const shell::PageContext& context, ElementDragData data)
        : QObject(tile), m_context(context), m_data(std::move(data))
    {
        tile->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* tile = qobject_cast<QWidget*>(watched);
        if (!tile)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressedAt = mouse->position().toPoint();
            m_pressed = mouse->button() == Qt::LeftButton;
        }
        else if (event->type() == QEvent::MouseMove && m_pressed) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if ((mouse->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
                m_pressed = false;
                startDrag(tile, m_context, m_data);
                return true;
            }
        }
        else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        }
        return false;
    }

  private:
    const shell::PageContext& m_context;
    ElementDragData m_data;
    QPoint m_pressedAt;
    bool m_pressed = false;
};

QString iconText(KindIcon icon)
{
    switch (icon) {
    case KindIcon::style:
        return "♫";
    case KindIcon::keyboardSet:
        return "▦";
    case KindIcon::pad:
        return "◼";
    case KindIcon::sound:
        return "♪";
    case KindIcon::drumKit:
        return "◎";
    case KindIcon::other:
        break;
    }
    return "•";
}

QLabel* pendingMark(const shell::PageContext& context)
{
    auto* mark = new QLabel("●");
    mark->setObjectName("pendingMark");
    mark->setToolTip(qs(context.translate("Në pritje të Save Set As")));
    shell::setTextRole(mark, shell::ColourRole::live);
    return mark;
}

// The row's quick play: ▶ starts the style in the panel under the panes, ■ while it is the one sounding stops it.
QPushButton* playButton(const PaneCells& models, bool leftSide, const merge::ElementListItem& row)
{
    auto* play = new QPushButton(models->quickPlay.sounds(leftSide, row) ? "■" : "▶");
    play->setObjectName("rowPlay");
    play->setFlat(true);
    play->setFixedWidth(28);
    play->setToolTip(qs(models->context.translate("Luaj")));
    QObject::connect(play, &QPushButton::clicked, play,
                     [models, leftSide, copy = row] { models->toggleQuickPlay(leftSide, copy); });
    return play;
}

bool hasStyle(const merge::ElementListItem* row)
{
    return row && (row->pa4xStyle || row->kstStyle);
}

std::string twoDigits(int number)
{
    return (number < 10 ? "0" : "") + std::to_string(number);
}

} // namespace

void rowDropHighlight(QWidget* target, std::function<void(const ElementDragData&)> dropped)
{
    new DropHighlighter(target, std::move(dropped));
}

QWidget* bankHeader(const PaneCells& models, bool leftSide, const merge::SoundListItem& bank, QWidget* tile)
{
    if (leftSide) {
        if (auto data = bankDragData(models->panes.kind(), bank))
            new BankDragSource(tile, models->context, std::move(*data));
        return tile;
    }
    rowDropHighlight(tile, [models, label = bank.label](const ElementDragData& data) {
        if (const auto alive = models->alive.lock())
            dropOnRightPane(models->copies, models->panes, models->rightGroups(), {DropTarget::Place::bank, label, 0},
                            data);
    });
    return tile;
}

ElementCell::ElementCell(PaneCells models, bool leftSide,
                         std::shared_ptr<const std::vector<merge::SoundListItem>> groups, int bankIndex, int slot,
                         std::optional<merge::ElementListItem> row)
    : m_models(std::move(models)), m_leftSide(leftSide), m_groups(std::move(groups)), m_bankIndex(bankIndex),
      m_slot(slot), m_row(std::move(row))
{
    setObjectName(QString(leftSide ? "src" : "dst") + "Slot_" + QString::number(slot));
    if (m_row) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            const merge::ElementListItem copy = *m_row;
            m_models->showMenu(m_leftSide, copy, mapToGlobal(at));
        });
    }
    if (!leftSide && m_groups && bankIndex >= 0 && bankIndex < static_cast<int>(m_groups->size())) {
        rowDropHighlight(this, [models = m_models, bank = (*m_groups)[static_cast<std::size_t>(bankIndex)].label,
                                slot](const ElementDragData& data) {
            if (const auto alive = models->alive.lock())
                dropOnRightPane(models->copies, models->panes, models->rightGroups(),
                                {DropTarget::Place::slot, bank, slot}, data);
        });
    }
}

std::optional<ElementDragData> ElementCell::dragData() const
{
    if (!m_row || !m_leftSide)
        return std::nullopt;
    const MergePanes& panes = m_models->panes;
    const merge::SoundListItem* bank = nullptr;
    if (m_groups && m_bankIndex >= 0 && m_bankIndex < static_cast<int>(m_groups->size()))
        bank = &(*m_groups)[static_cast<std::size_t>(m_bankIndex)];
    return rowDragData(panes.kind(), panes.pane(true).selection, bank, *m_row);
}

void ElementCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressedAt = event->position().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void ElementCell::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        if (const auto data = dragData())
            startDrag(this, m_models->context, *data);
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void ElementCell::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (m_afterDoubleClick) {
        // The release that ends a double tap is not a second tap.
        m_afterDoubleClick = false;
        return;
    }
    if (!tap || !m_row)
        return QFrame::mouseReleaseEvent(event);
    const bool additive = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    tapRow(m_models->panes.pane(m_leftSide).selection, *m_row, additive);
    m_models->refresh();
}

void ElementCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_row)
        return QFrame::mouseDoubleClickEvent(event);
    m_afterDoubleClick = true;
    m_pressed = false;
    if (m_models->busy())
        return;
    const merge::ElementListItem row = *m_row;
    m_models->rows.playElement(m_leftSide, row);
}

ElementCell* elementCell(const PaneCells& models, bool leftSide,
                         const std::shared_ptr<const std::vector<merge::SoundListItem>>& groups, int bankIndex,
                         int slot, const merge::ElementListItem* row, int height)
{
    const shell::PageContext& context = models->context;
    auto* cell = new ElementCell(models, leftSide, groups, bankIndex, slot,
                                 row ? std::optional<merge::ElementListItem>(*row) : std::nullopt);
    cell->setFrameShape(QFrame::StyledPanel);
    cell->setFixedHeight(height);
    const bool chosen = row && models->panes.pane(leftSide).selection.contains(merge::entryRefKey(*row));
    cell->setProperty("chosen", chosen);
    if (chosen)
        cell->setStyleSheet(QString("#%1 { background: #fff3c4; border: 2px solid %2; border-radius: 3px; }")
                                .arg(cell->objectName(), shell::colourName(shell::ColourRole::marker)));
    else if (row && row->pending)
        cell->setStyleSheet(QString("#%1 { background: #d7f0ec; }").arg(cell->objectName()));
    else if (!row)
        cell->setStyleSheet(QString("#%1 { background: #f7f7f7; }").arg(cell->objectName()));
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(6, 2, 6, 2);
    auto* number = new QLabel(qs(twoDigits(slot + 1)));
    number->setStyleSheet("color: #8d6e63; font-family: monospace;");
    line->addWidget(number);
    auto* name = new QLabel;
    name->setObjectName("slotName");
    if (row) {
        name->setText(qs(row->name));
        name->setToolTip(qs(row->name));
        markDamaged(*name, *row, context.translator);
    }
    else {
        name->setText(qs(context.translate("— bosh —")));
        name->setStyleSheet(shell::textStyle(shell::ColourRole::dim) + " font-style: italic;");
    }
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    if (hasStyle(row))
        line->addWidget(playButton(models, leftSide, *row));
    if (row && row->pending)
        line->addWidget(pendingMark(context));
    return cell;
}

ElementCell* organCell(const PaneCells& models, bool leftSide,
                       const std::shared_ptr<const std::vector<merge::SoundListItem>>& groups, int bankIndex,
                       const OrganCell& model, int height)
{
    auto* cell = new ElementCell(models, leftSide, groups, bankIndex, model.slot, model.row);
    cell->setFixedHeight(height);
    cell->setProperty("chosen", model.selected);
    if (!model.row) {
        cell->setStyleSheet(QString("#%1 { background: #2b2f33; border: 1px solid #3a3f44; border-radius: 2px; }")
                                .arg(cell->objectName()));
        return cell;
    }
    const merge::ElementListItem& row = *model.row;
    QString look;
    if (hasStyle(&row) && models->quickPlay.sounds(leftSide, row))
        look = QString("#%1 { background: #1b5e20; border: none; border-bottom: 4px solid #69f0ae; } "
                       "QLabel, QPushButton { color: #ffffff; }");
    else if (model.selected)
        look = "#%1 { background: #e8f1f5; border: none; border-bottom: 4px solid " +
               shell::colourName(shell::ColourRole::marker) + "; } QLabel { color: #101418; }";
    else if (row.pending)
        look = QString("#%1 { background: #0f4c4a; border: none; border-bottom: 1px solid #80cbc4; } "
                       "QLabel { color: #eef6f5; }");
    else
        look = QString("#%1 { background: #1c2024; border: none; border-bottom: 1px solid #90a4ae; } "
                       "QLabel { color: #eceff1; }");
    cell->setStyleSheet(look.arg(cell->objectName()));
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(6, 2, 6, 2);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    auto* icon = new QLabel(iconText(model.icon));
    icon->setObjectName("kindIcon");
    line->addWidget(icon);
    auto* name = new QLabel;
    name->setObjectName("slotName");
    name->setToolTip(qs(row.name));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setText(name->fontMetrics().elidedText(qs(row.name), Qt::ElideRight, 150));
    markDamaged(*name, row, models->context.translator);
    line->addWidget(name, 1);
    if (hasStyle(&row))
        line->addWidget(playButton(models, leftSide, row));
    if (row.pending)
        line->addWidget(pendingMark(models->context));
    column->addLayout(line);
    if (model.address) {
        auto* address = new QLabel(qs(*model.address));
        address->setObjectName("soundAddress");
        QFont small = address->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        address->setFont(small);
        column->addWidget(address);
    }
    return cell;
}

} // namespace brovane::merge_screens
