// The history panel at the bottom of the Merge SET window: the workspace's status lines, newest first, in a list
// that can be folded away to one bar with the newest line.
#pragma once

#include "app/shell/text_params.h"

#include <QFrame>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brovane::merge_screens {

class LogPanel : public QFrame {
    Q_OBJECT
  public:
    explicit LogPanel(const shell::Translator& translate, QWidget* parent = nullptr);

    // The lines as the workspace holds them, newest first; the panel never changes them.
    void setLines(const std::vector<std::string>& lines);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    static constexpr int kListHeight = 120;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void render();

    const shell::Translator& m_translate;
    std::vector<std::string> m_lines;
    bool m_expanded = true;
    QLabel* m_title = nullptr;
    QLabel* m_newest = nullptr;
    QPushButton* m_toggle = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_list = nullptr;
};

} // namespace brovane::merge_screens
