#include "app/synth_model/ui/stream_dialogs.h"

#include "app/shell/translator.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_model {

namespace {

using shell::qs;

QLabel* wrappedLabel(QWidget* parent, const QString& text, int pointSize = 0)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pointSize);
        label->setFont(font);
    }
    return label;
}

// The answer the dialog leans to: drawn filled.
void markFilled(QPushButton* button)
{
    button->setDefault(true);
    button->setStyleSheet("QPushButton { background: palette(highlight); color: palette(highlighted-text); "
                          "border-radius: 4px; padding: 6px 14px; }");
}

} // namespace

StreamDriveDialog::StreamDriveDialog(std::vector<std::string> drives, const shell::Translator& translator,
                                     QWidget* parent)
    : QDialog(parent)
{
    state_.drives = std::move(drives);
    setWindowTitle(qs(translator(StreamDriveDialogState::title)));
    setFixedWidth(StreamDriveDialogState::width);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addWidget(wrappedLabel(this, qs(translator(StreamDriveDialogState::text))));
    if (state_.showsNoDriveNote()) {
        auto* note = wrappedLabel(this, qs(translator(StreamDriveDialogState::noDriveNote)), 12);
        note->setObjectName("synthStreamNoDrive");
        column->addWidget(note);
    }
    for (const std::string& root : state_.drives) {
        auto* row = new QToolButton(this);
        row->setObjectName(qs(StreamDriveDialogState::driveKey(root)));
        row->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
        row->setIconSize(QSize(28, 28));
        row->setText(qs(root) + "\n" + qs(translator(StreamDriveDialogState::driveSubtitle)));
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->setAutoRaise(true);
        connect(row, &QToolButton::clicked, this, [this, root] {
            state_.chooseDrive(root);
            accept();
        });
        column->addWidget(row);
    }
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = new QPushButton(qs(translator(StreamDriveDialogState::cancelText)), this);
    cancel->setObjectName("synthStreamCancel");
    connect(cancel, &QPushButton::clicked, this, [this] {
        state_.cancel();
        reject();
    });
    auto* pick = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                 qs(translator(StreamDriveDialogState::pickText)), this);
    pick->setObjectName(StreamDriveDialogState::pickKey);
    connect(pick, &QPushButton::clicked, this, [this] {
        state_.pickFolder();
        accept();
    });
    actions->addWidget(cancel);
    actions->addWidget(pick);
    column->addLayout(actions);
}

StreamPerformanceDialog::StreamPerformanceDialog(const shell::Translator& translator, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(qs(translator(StreamPerformanceDialogState::title)));
    setMinimumWidth(StreamDriveDialogState::width);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(wrappedLabel(this, qs(translator(StreamPerformanceDialogState::text))));
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* copy = new QPushButton(qs(translator(StreamPerformanceDialogState::copyText)), this);
    copy->setObjectName(StreamPerformanceDialogState::copyKey);
    connect(copy, &QPushButton::clicked, this, [this] {
        state_.copy();
        accept();
    });
    auto* stream = new QPushButton(qs(translator(StreamPerformanceDialogState::streamText)), this);
    stream->setObjectName(StreamPerformanceDialogState::streamKey);
    markFilled(stream);
    connect(stream, &QPushButton::clicked, this, [this] {
        state_.stream();
        accept();
    });
    actions->addWidget(copy);
    actions->addWidget(stream);
    column->addLayout(actions);
}

std::optional<std::string> streamDriveDialog(std::vector<std::string> drives, const shell::Translator& translator,
                                             QWidget* parent)
{
    StreamDriveDialog dialog(std::move(drives), translator, parent);
    shell::showLightDialog(dialog);
    return dialog.state().answer;
}

std::optional<bool> streamPerformanceDialog(const shell::Translator& translator, QWidget* parent)
{
    StreamPerformanceDialog dialog(translator, parent);
    shell::showLightDialog(dialog);
    return dialog.state().answer;
}

} // namespace brovane::synth_model
