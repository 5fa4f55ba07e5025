/*
 * Fills a list with empty items of one height and asks the builder for a row's widget only once
 * that row is in view. Scrolling, resizing, showing and setRows all lead to the same pass, which
 * leaves rows that already have a widget as they are.
 */
#include "app/shell/ui/lazy_row_list.h"

#include <QScrollBar>

namespace brovane::shell {

LazyRowList::LazyRowList(QWidget* parent) : QListWidget(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleRows(); });
}

void LazyRowList::setRows(int count, int rowHeight, RowBuilder builder)
{
    clear();
    m_builder = std::move(builder);
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(this);
        item->setSizeHint(QSize(0, rowHeight));
    }
    buildVisibleRows();
}

void LazyRowList::buildVisibleRows()
{
    if (!m_builder || count() == 0)
        return;
    const QRect view = viewport()->rect();
    const QModelIndex top = indexAt(view.topLeft());
    // With no item at the view's top corner the pass starts at row 0; it ends at the first row
    // that begins below the view.
    int first = top.isValid() ? top.row() : 0;
    for (int row = first; row < count(); ++row) {
        QListWidgetItem* entry = item(row);
        if (visualItemRect(entry).top() > view.bottom())
            break;
        if (!itemWidget(entry))
            setItemWidget(entry, m_builder(row));
    }
}

void LazyRowList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    buildVisibleRows();
}

void LazyRowList::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    buildVisibleRows();
}

} // namespace brovane::shell
