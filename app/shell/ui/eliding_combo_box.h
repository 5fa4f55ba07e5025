// A drop-down whose chosen text, when the box is narrower than the text, ends in "…" instead of being cut in the
// middle of a word, with the whole text as its tooltip.
#pragma once

#include <QComboBox>

namespace brovane::shell {

class ElidingComboBox : public QComboBox {
  public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The chosen text as the box shows it: whole when it fits, otherwise its start and "…".
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    int textRoom() const;
    void updateToolTip();
};

} // namespace brovane::shell
