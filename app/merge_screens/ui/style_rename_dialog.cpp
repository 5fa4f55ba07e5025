#include "app/merge_screens/ui/style_rename_dialog.h"

#include "app/merge/pa4x_style_name.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

} // namespace

StyleRenameDialog::StyleRenameDialog(const std::string& currentName, const shell::Translator& translate,
                                     QWidget* parent)
    : QDialog(parent), m_translate(translate)
{
    setObjectName("styleRename");
    setWindowTitle(qs(translate("Riemërto stilin")));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    m_field = new QLineEdit(qs(currentName));
    m_field->setObjectName("styleName");
    m_field->setMaxLength(kMaxCharacters);
    column->addWidget(m_field);
    m_error = shell::errorLabel("styleNameError");
    m_error->setWordWrap(true);
    // Room for one line of error from the start: the dialog does not jump while the name is typed.
    m_error->setMinimumHeight(m_error->fontMetrics().lineSpacing());
    column->addWidget(m_error);
    auto* hint = new QLabel(qs(translate("Emri ndryshon vetëm te hyrja e stilit; kontrolli i hyrjes rillogaritet.")));
    hint->setObjectName("styleNameHint");
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(qs(translate("Anulo")), QDialogButtonBox::RejectRole);
    cancel->setObjectName("renameCancel");
    m_rename = buttons->addButton(qs(translate("Riemërto")), QDialogButtonBox::AcceptRole);
    m_rename->setObjectName("renameOk");
    // Enter in the field only checks the name again: no button is the default.
    for (QPushButton* button : {cancel, m_rename}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_rename, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::textChanged, this, [this] { check(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { check(); });
    column->addWidget(buttons);
    check();
    m_field->setFocus();
}

std::string StyleRenameDialog::text() const
{
    return m_field->text().toStdString();
}

void StyleRenameDialog::check()
{
    const auto error = merge::pa4xStyleNameError(text());
    m_error->setText(error ? qs(m_translate(*error)) : QString());
    m_rename->setEnabled(!error);
}

std::optional<std::string> showStyleRenameDialog(QWidget* parent, const shell::Translator& translate,
                                                 const std::string& currentName)
{
    StyleRenameDialog dialog(currentName, translate, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.text();
}

} // namespace brovane::merge_screens
