#include "app/shell/ui/qt_interaction.h"

#include "app/shell/translator.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::shell {

namespace {

// Results of a question dialog: the first choice, the second, ... QDialog::Rejected (0) stays "dismissed".
constexpr int kFirstChoice = 100;
// More choices than this come as a list rather than a row of buttons.
constexpr std::size_t kMostChoiceButtons = 6;

QString shown(const Translator& translator, const std::string& source, const TextParams& params = {})
{
    return QString::fromStdString(translator(source, params));
}

QStyle::StandardPixmap iconOf(MessageKind kind)
{
    switch (kind) {
    case MessageKind::warning:
        return QStyle::SP_MessageBoxWarning;
    case MessageKind::error:
        return QStyle::SP_MessageBoxCritical;
    case MessageKind::information:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// The frame every dialog shares: title, the kind's icon beside the wrapped text, then the button row.
std::unique_ptr<QDialog> dialogFrame(const Message& message, const Translator& translator, QWidget* parent,
                                     QDialogButtonBox*& buttons)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setObjectName(QString::fromStdString(message.key));
    dialog->setWindowTitle(shown(translator, message.title, message.params));
    auto* layout = new QVBoxLayout(dialog.get());
    auto* body = new QHBoxLayout;
    auto* icon = new QLabel(dialog.get());
    const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog.get());
    icon->setPixmap(dialog->style()->standardIcon(iconOf(message.kind), nullptr, dialog.get()).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    body->addWidget(icon);
    auto* label = new QLabel(shown(translator, message.text, message.params), dialog.get());
    label->setObjectName("dialogText");
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(label, 1);
    layout->addLayout(body);
    buttons = new QDialogButtonBox(dialog.get());
    layout->addWidget(buttons);
    return dialog;
}

} // namespace

std::unique_ptr<QDialog> buildQuestionDialog(const Question& question, const Translator& translator, QWidget* parent)
{
    QDialogButtonBox* buttons = nullptr;
    auto dialog = dialogFrame(question, translator, parent, buttons);
    QDialog* raw = dialog.get();
    if (question.choices.size() > kMostChoiceButtons) {
        // A long choice (a style among hundreds) is a list: a double click or Enter picks the row.
        auto* list = new QListWidget(raw);
        list->setObjectName("choiceList");
        list->setMinimumSize(420, 360);
        for (const Choice& choice : question.choices) {
            auto* item = new QListWidgetItem(shown(translator, choice.text), list);
            item->setData(Qt::UserRole, QString::fromStdString(choice.key));
        }
        static_cast<QVBoxLayout*>(raw->layout())->insertWidget(1, list, 1);
        const auto pick = [raw, list] {
            if (list->currentRow() >= 0)
                raw->done(kFirstChoice + list->currentRow());
        };
        QObject::connect(list, &QListWidget::itemActivated, raw, pick);
        QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
        ok->setObjectName("choiceOk");
        QObject::connect(ok, &QPushButton::clicked, raw, pick);
        QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
        cancel->setObjectName("choiceCancel");
        QObject::connect(cancel, &QPushButton::clicked, raw, &QDialog::reject);
        return dialog;
    }
    for (std::size_t i = 0; i < question.choices.size(); ++i) {
        const Choice& choice = question.choices[i];
        // Action buttons keep the order the question gives on every platform's button layout.
        QPushButton* button = buttons->addButton(shown(translator, choice.text), QDialogButtonBox::ActionRole);
        button->setObjectName(QString::fromStdString(choice.key));
        const bool isDefault = choice.key == question.defaultChoice;
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        const int result = kFirstChoice + static_cast<int>(i);
        QObject::connect(button, &QPushButton::clicked, raw, [raw, result] { raw->done(result); });
    }
    return dialog;
}

std::optional<std::string> answerOf(const QDialog& dialog, const Question& question)
{
    const int index = dialog.result() - kFirstChoice;
    if (index >= 0 && index < static_cast<int>(question.choices.size()))
        return question.choices[index].key;
    if (!question.escapeChoice.empty())
        return question.escapeChoice;
    return std::nullopt;
}

std::unique_ptr<QDialog> buildMessageDialog(const Message& message, const Translator& translator, QWidget* parent)
{
    QDialogButtonBox* buttons = nullptr;
    auto dialog = dialogFrame(message, translator, parent, buttons);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("ok");
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    return dialog;
}

std::optional<std::string> QtInteraction::ask(const Question& question)
{
    const auto dialog = buildQuestionDialog(question, translator_, m_parent);
    dialog->exec();
    return answerOf(*dialog, question);
}

void QtInteraction::tell(const Message& message)
{
    const auto dialog = buildMessageDialog(message, translator_, m_parent);
    dialog->exec();
}

} // namespace brovane::shell
