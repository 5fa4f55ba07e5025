#include "app/merge_screens/ui/row_dialogs_qt.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

} // namespace

MoveDialogWidget::MoveDialogWidget(MoveDialogRequest request, const shell::Translator& translate, QWidget* parent)
    : QDialog(parent), m_request(std::move(request)), m_translate(translate)
{
    setObjectName("moveDialog");
    setWindowTitle(qs(translate("Zhvendos")));
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_bank = new QComboBox;
    m_bank->setObjectName("moveBank");
    m_bank->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_bank->setMinimumContentsLength(24);
    // Each bank's name is kept as its bytes beside the shown text: a name from the disk need not be UTF-8.
    for (const std::string& name : m_request.groups) {
        const QString full = qs(name);
        m_bank->addItem(m_bank->fontMetrics().elidedText(full, Qt::ElideRight, 260), QByteArray::fromStdString(name));
        m_bank->setItemData(m_bank->count() - 1, full, Qt::ToolTipRole);
    }
    const int current = m_bank->findData(QByteArray::fromStdString(m_request.target));
    m_bank->setCurrentIndex(std::max(0, current));
    form->addRow(qs(translate("Banka / dosja")), m_bank);
    if (!m_request.pa4x) {
        m_newBank = new QLineEdit;
        m_newBank->setObjectName("moveNewBank");
        m_newBank->setPlaceholderText(qs(translate("ose emri i një dosjeje të re")));
        form->addRow(QString(), m_newBank);
    }
    if (m_request.asksSlot) {
        m_slot = new QLineEdit(QString::number(m_request.slot + 1));
        m_slot->setObjectName("moveSlot");
        m_slot->setInputMethodHints(Qt::ImhDigitsOnly);
        form->addRow(
            qs(translate("Vendi (1-{n}); nëse është i zënë, shkëmbehen", {{"n", std::to_string(m_request.slotCount)}})),
            m_slot);
    }
    column->addLayout(form);
    m_error = shell::errorLabel("moveError");
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(qs(translate("Anulo")), QDialogButtonBox::RejectRole);
    cancel->setObjectName("moveCancel");
    auto* ok = buttons->addButton(qs(translate("Zhvendos")), QDialogButtonBox::AcceptRole);
    ok->setObjectName("moveOk");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this] { submit(); });
    column->addWidget(buttons);
}

void MoveDialogWidget::submit()
{
    const auto result = moveDialogAnswer(m_request, m_bank->currentData().toByteArray().toStdString(),
                                         m_newBank ? m_newBank->text().toStdString() : std::string(),
                                         m_slot ? m_slot->text().toStdString() : std::string());
    if (const auto* error = std::get_if<MoveDialogError>(&result)) {
        m_error->setText(qs(m_translate(error->text, {{"n", error->count}})));
        m_error->show();
        return;
    }
    m_answer = std::get<MoveDialogAnswer>(result);
    accept();
}

std::optional<MoveDialogAnswer> QtMoveDialog::askMoveTarget(const MoveDialogRequest& request)
{
    if (!m_parent)
        return std::nullopt;
    MoveDialogWidget dialog(request, m_translate, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}

void showUsageDialog(QWidget* parent, const shell::Translator& translate, const std::string& title,
                     const std::vector<std::string>& lines)
{
    QDialog dialog(parent);
    dialog.setObjectName("usageDialog");
    dialog.setWindowTitle(qs(title));
    auto* column = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(qs(title));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    QWidget* body = nullptr;
    if (lines.empty()) {
        auto* none = new QLabel(qs(translate("Nuk përdoret askund në këtë set.")));
        none->setObjectName("usageNone");
        none->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        body = none;
    }
    else {
        auto* list = new QListWidget;
        list->setObjectName("usageList");
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The lines keep their leading blanks: they show what is used through what.
        QFont mono = list->font();
        mono.setFamily("monospace");
        mono.setStyleHint(QFont::TypeWriter);
        list->setFont(mono);
        for (const std::string& line : lines)
            list->addItem(qs(line));
        body = list;
    }
    body->setFixedSize(620, 420);
    column->addWidget(body);
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(qs(translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("usageClose");
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog.exec();
}

std::optional<std::string> execElementMenu(QWidget* parent, const shell::Translator& translate,
                                           const std::vector<ElementMenuEntry>& entries, const QPoint& globalPosition)
{
    if (entries.empty())
        return std::nullopt;
    QMenu menu(parent);
    menu.setObjectName("elementMenu");
    for (const ElementMenuEntry& entry : entries) {
        QAction* action = menu.addAction(qs(translate(entry.label)));
        action->setObjectName(qs(entry.value));
        action->setData(qs(entry.value));
        action->setEnabled(entry.enabled);
    }
    const QAction* chosen = menu.exec(globalPosition);
    if (!chosen)
        return std::nullopt;
    return chosen->data().toString().toStdString();
}

} // namespace brovane::merge_screens
