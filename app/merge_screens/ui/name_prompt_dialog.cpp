#include "app/merge_screens/ui/name_prompt_dialog.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

} // namespace

NamePromptDialog::NamePromptDialog(const std::string& title, const std::string& initial,
                                   const shell::Translator& translate, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("namePrompt");
    setWindowTitle(qs(translate(title)));
    setMinimumWidth(400);
    auto* column = new QVBoxLayout(this);
    m_field = new QLineEdit(qs(initial));
    m_field->setObjectName("askText");
    m_field->selectAll();
    column->addWidget(m_field);

    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(qs(translate("Anulo")), QDialogButtonBox::RejectRole);
    cancel->setObjectName("askCancel");
    cancel->setAutoDefault(false);
    auto* save = buttons->addButton(qs(translate("Ruaj")), QDialogButtonBox::AcceptRole);
    save->setObjectName("askOk");
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(buttons);
    m_field->setFocus();
}

std::string NamePromptDialog::text() const
{
    return m_field->text().toStdString();
}

std::optional<std::string> QtNamePrompt::askName(const std::string& title, const std::string& initial)
{
    NamePromptDialog dialog(title, initial, m_translate, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.text();
}

} // namespace brovane::merge_screens
