#include "app/merge_screens/ui/log_panel.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brovane::merge_screens {

LogPanel::LogPanel(const shell::Translator& translate, QWidget* parent) : QFrame(parent), m_translate(translate)
{
    setObjectName("logPanel");
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    auto* bar = new QHBoxLayout;
    m_title = new QLabel;
    m_title->setObjectName("logTitle");
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    bar->addWidget(m_title);
    m_newest = new QLabel;
    m_newest->setObjectName("logNewest");
    m_newest->setMinimumWidth(40);
    bar->addWidget(m_newest, 1);
    bar->addStretch(0);
    m_toggle = new QPushButton;
    m_toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_toggle->setObjectName("logToggle");
    m_toggle->setFocusPolicy(Qt::NoFocus);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    bar->addWidget(m_toggle);
    column->addLayout(bar);

    m_list = new QLabel;
    m_list->setObjectName("logLines");
    m_list->setFont(QFont("Consolas", 12));
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_list->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_list->setTextFormat(Qt::PlainText);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName("logScroll");
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFixedHeight(kListHeight);
    column->addWidget(m_scroll);
    render();
}

void LogPanel::setLines(const std::vector<std::string>& lines)
{
    if (lines == m_lines)
        return;
    m_lines = lines;
    render();
}

void LogPanel::setExpanded(bool expanded)
{
    m_expanded = expanded;
    render();
}

void LogPanel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    render(); // the newest line is cut to the new width
}

void LogPanel::render()
{
    m_title->setText(QString::fromStdString(m_translate("Historia")));
    m_toggle->setText(QString::fromStdString(m_translate(m_expanded ? "Mbyll historinë" : "Hap historinë")));
    const bool showNewest = !m_expanded && !m_lines.empty();
    m_newest->setVisible(showNewest);
    if (showNewest) {
        const QString newest = QString::fromStdString(m_lines.front());
        m_newest->setText(m_newest->fontMetrics().elidedText(newest, Qt::ElideRight, std::max(40, m_newest->width())));
        m_newest->setToolTip(newest);
    }
    QString text;
    for (const std::string& line : m_lines)
        text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(line);
    m_list->setText(text);
    m_scroll->setVisible(m_expanded);
}

} // namespace brovane::merge_screens
