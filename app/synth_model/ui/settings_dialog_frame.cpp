#include "app/synth_model/ui/settings_dialog_frame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brovane::synth_model {

QScrollArea* buildSettingsDialogFrame(QDialog& dialog, const QString& resetText, const char* resetKey,
                                      const QString& closeText, const char* closeKey, std::function<void()> reset)
{
    auto* root = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    auto* resetButton = new QPushButton(resetText, &dialog);
    resetButton->setObjectName(resetKey);
    resetButton->setAutoDefault(false);
    QObject::connect(resetButton, &QPushButton::clicked, &dialog, std::move(reset));
    auto* close = new QPushButton(closeText, &dialog);
    close->setObjectName(closeKey);
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    actions->addWidget(resetButton);
    actions->addStretch(1);
    actions->addWidget(close);
    root->addLayout(actions);
    return scroll;
}

void replaceSettingsContent(QScrollArea& scroll, QWidget* content, int scrolledTo)
{
    if (QWidget* old = scroll.takeWidget())
        old->deleteLater();
    scroll.setWidget(content);
    scroll.verticalScrollBar()->setValue(scrolledTo);
}

QLabel* addSettingsHeader(QVBoxLayout& column, QWidget* content, const QString& text)
{
    auto* label = new QLabel(text, content);
    label->setStyleSheet("font-weight: bold; margin-top: 6px;");
    column.addWidget(label);
    return label;
}

QHBoxLayout* addSettingsRow(QVBoxLayout& column, QWidget* content, const QString& text, int labelWidth, bool fixed)
{
    auto* line = new QHBoxLayout;
    auto* label = new QLabel(text, content);
    if (fixed)
        label->setFixedWidth(labelWidth);
    else
        label->setMinimumWidth(labelWidth);
    label->setWordWrap(fixed);
    line->addWidget(label);
    column.addLayout(line);
    return line;
}

} // namespace brovane::synth_model
