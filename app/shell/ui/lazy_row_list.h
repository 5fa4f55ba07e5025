// A list whose row widgets are made only when they scroll into view: a set can hold thousands of styles or samples.
#pragma once

#include <QListWidget>

#include <functional>

namespace brovane::shell {

class LazyRowList : public QListWidget {
  public:
    using RowBuilder = std::function<QWidget*(int row)>;
    explicit LazyRowList(QWidget* parent = nullptr);
    void setRows(int count, int rowHeight, RowBuilder builder);
    // Makes the widgets of the rows in view; the list calls it itself on scrolling and resizing.
    void buildVisibleRows();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    RowBuilder m_builder;
};

} // namespace brovane::shell
