#include "app/style_editor/ui/style_editor_widgets.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::style_editor {

// ---------------------------------------------------------------------------------------------------------------

NumberBox::NumberBox(int value, const QString& label, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_field = new QLineEdit(QString::number(value), this);
    m_field->setObjectName("numberField");
    m_field->setMaximumWidth(56);
    m_field->setEnabled(static_cast<bool>(m_onChanged));
    row->addWidget(m_field);
    auto* caption = new QLabel(label, this);
    row->addWidget(caption);
    connect(m_field, &QLineEdit::editingFinished, this, [this] { submit(); });
}

void NumberBox::submit()
{
    if (!m_onChanged)
        return;
    bool ok = false;
    const int typed = m_field->text().trimmed().toInt(&ok);
    if (!ok || typed == m_value)
        return;
    // The page rebuilds inside the callback: nothing of this box is touched after it.
    const auto onChanged = m_onChanged;
    onChanged(typed);
}

// ---------------------------------------------------------------------------------------------------------------

StylePickerDialog::StylePickerDialog(StylePickerModel model, const shell::Translator& translate, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)), m_translate(translate), m_folder(initialPickerFolder(m_model))
{
    setObjectName("stylePicker");
    setWindowTitle(shell::qs(m_translate(m_model.title)));
    resize(720, 460);
    auto* column = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName("pickerSearch");
    m_search->setPlaceholderText(shell::qs(m_translate("Kërko emër")));
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    column->addWidget(m_search);
    auto* panes = new QHBoxLayout;
    m_folders = new QListWidget(this);
    m_folders->setObjectName("pickerFolders");
    m_folders->setMaximumWidth(220);
    m_entries = new QListWidget(this);
    m_entries->setObjectName("pickerEntries");
    m_entries->setWordWrap(true);
    m_entries->setStyleSheet("QListWidget::item { padding: 4px; border-bottom: 1px solid palette(midlight); }");
    panes->addWidget(m_folders);
    panes->addWidget(m_entries, 1);
    column->addLayout(panes, 1);
    auto* close = new QPushButton(shell::qs(m_translate("Mbyll")), this);
    close->setObjectName("pickerClose");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        renderFolders();
        renderEntries();
    });
    connect(m_folders, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_folder = m_folders->row(item);
        // Choosing a folder ends the search.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
        renderFolders();
        renderEntries();
    });
    connect(m_entries, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_entries->row(item);
        if (row < 0 || row >= static_cast<int>(m_rows.size()))
            return;
        m_chosen = m_rows[static_cast<std::size_t>(row)]->value;
        accept();
    });
    renderFolders();
    renderEntries();
}

void StylePickerDialog::renderFolders()
{
    const QSignalBlocker quiet(m_folders);
    m_folders->clear();
    const bool searching = !m_search->text().isEmpty();
    for (std::size_t i = 0; i < m_model.folders.size(); ++i) {
        const StylePickerFolder& folder = m_model.folders[i];
        auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DirIcon),
                                         shell::qs(folder.name) + "  (" + QString::number(folder.entries.size()) + ")");
        item->setToolTip(shell::qs(folder.name));
        m_folders->addItem(item);
        if (!searching && static_cast<int>(i) == m_folder)
            item->setSelected(true);
    }
}

void StylePickerDialog::renderEntries()
{
    m_entries->clear();
    m_rows = pickerRows(m_model, m_folder, m_search->text().toStdString());
    for (const StylePickerEntry* entry : m_rows) {
        QString text = shell::qs(entry->label);
        if (!entry->detail.empty())
            text += "\n" + shell::qs(entry->detail);
        m_entries->addItem(text);
    }
}

// ---------------------------------------------------------------------------------------------------------------

MeasureDialog::MeasureDialog(const MeasureRequest& request, const shell::Translator& translate, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("measureDialog");
    setWindowTitle("Measure");
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    auto* now = new QLabel(
        shell::qs(translate("Tani: {n} masa (nga 1 deri në 32)", {{"n", std::to_string(request.length)}})), this);
    now->setObjectName("measureNow");
    column->addWidget(now);
    auto* stepper = new QHBoxLayout;
    stepper->addWidget(new QLabel(shell::qs(translate("Sa masa")), this));
    m_minus = new QPushButton("−", this);
    m_minus->setObjectName("measureMinus");
    m_count = new QLabel(this);
    m_count->setObjectName("measureCount");
    m_count->setMinimumWidth(24);
    m_count->setAlignment(Qt::AlignCenter);
    m_plus = new QPushButton("+", this);
    m_plus->setObjectName("measurePlus");
    m_minus->setFixedWidth(36);
    m_plus->setFixedWidth(36);
    stepper->addWidget(m_minus);
    stepper->addWidget(m_count);
    stepper->addWidget(m_plus);
    stepper->addStretch(1);
    column->addLayout(stepper);
    auto* position = new QComboBox(this);
    position->setObjectName("measurePosition");
    position->addItem(shell::qs(translate("Në fund")), "end");
    position->addItem(
        shell::qs(translate("Te vizorja e verdhë (masa {n})", {{"n", std::to_string(request.rulerMeasure)}})), "here");
    position->addItem(shell::qs(translate("Në fillim")), "start");
    column->addWidget(position);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(shell::qs(translate("Anulo")), this);
    cancel->setObjectName("measureCancel");
    auto* remove = new QPushButton(shell::qs(translate("Hiq masa")), this);
    remove->setObjectName("measureRemove");
    auto* insert = new QPushButton(shell::qs(translate("Shto masa")), this);
    insert->setObjectName("measureInsert");
    for (QPushButton* button : {cancel, remove, insert})
        actions->addWidget(button);
    column->addLayout(actions);
    connect(m_minus, &QPushButton::clicked, this, [this] {
        m_current.count = std::max(1, m_current.count - 1);
        renderCount();
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        m_current.count = std::min(31, m_current.count + 1);
        renderCount();
    });
    connect(position, &QComboBox::activated, this,
            [this, position](int at) { m_current.position = position->itemData(at).toString().toStdString(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    const auto close = [this](bool removing) {
        m_choice = m_current;
        m_choice->remove = removing;
        accept();
    };
    connect(remove, &QPushButton::clicked, this, [close] { close(true); });
    connect(insert, &QPushButton::clicked, this, [close] { close(false); });
    renderCount();
}

void MeasureDialog::renderCount()
{
    m_count->setText(QString::number(m_current.count));
    m_minus->setEnabled(m_current.count > 1);
    m_plus->setEnabled(m_current.count < 31);
}

// ---------------------------------------------------------------------------------------------------------------

SaveStyleDialogWidget::SaveStyleDialogWidget(SaveStyleDialog dialog, const shell::Translator& translate,
                                             QWidget* parent)
    : QDialog(parent), m_state(std::move(dialog)), m_translate(translate)
{
    setObjectName("saveStyleDialog");
    setWindowTitle(shell::qs(translate("Ruaj stilin")));
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(shell::qs(translate("Emri i stilit")), this));
    m_name = new QLineEdit(shell::qs(m_state.name()), this);
    m_name->setObjectName("saveStyleName");
    m_name->setMaxLength(m_state.dialog().maxNameLength);
    column->addWidget(m_name);
    column->addSpacing(6);
    column->addWidget(new QLabel(shell::qs(translate("Ku ruhet (banka dhe vendi)")), this));
    auto* row = new QHBoxLayout;
    m_bank = new QComboBox(this);
    m_bank->setObjectName("saveStyleBank");
    for (const SaveStyleBank& bank : m_state.dialog().banks)
        m_bank->addItem(shell::qs(bank.label), shell::qs(bank.key));
    m_slot = new QComboBox(this);
    m_slot->setObjectName("saveStyleSlot");
    m_slot->setMinimumWidth(240);
    m_slot->setMaxVisibleItems(16);
    row->addWidget(m_bank);
    row->addWidget(m_slot, 1);
    column->addLayout(row);
    m_note = new QLabel(this);
    m_note->setObjectName("saveStyleNote");
    m_note->setWordWrap(true);
    // Room for two lines, so that the dialog keeps its size when a note comes or goes.
    m_note->setMinimumHeight(2 * m_note->fontMetrics().lineSpacing() + 4);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(shell::qs(translate("Anulo")), this);
    cancel->setObjectName("saveStyleCancel");
    m_save = new QPushButton(shell::qs(translate("Ruaj")), this);
    m_save->setObjectName("saveStyleSave");
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.setName(text.toStdString());
        render();
    });
    connect(m_bank, &QComboBox::activated, this, [this](int index) {
        m_state.chooseBank(m_bank->itemData(index).toString().toStdString());
        render();
    });
    connect(m_slot, &QComboBox::activated, this, [this](int index) {
        m_state.chooseSlot(index);
        render();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_state.canSave())
            return;
        m_result = m_state.result();
        accept();
    });
    render();
}

void SaveStyleDialogWidget::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    const SaveStyleBank* bank = m_state.selectedBank();
    if (bank != nullptr)
        m_bank->setCurrentIndex(m_bank->findData(shell::qs(bank->key)));
    m_slot->clear();
    for (const std::string& entry : m_state.slotEntries(m_translate))
        m_slot->addItem(shell::qs(entry));
    m_slot->setCurrentIndex(m_state.slot());
    if (const auto note = m_state.occupiedNote(m_translate)) {
        m_note->setText(shell::qs(note->first));
        shell::setTextRole(m_note, note->second ? shell::ColourRole::error : shell::ColourRole::caution);
    }
    else {
        m_note->clear();
    }
    m_save->setEnabled(m_state.canSave());
    m_rendering = false;
}

} // namespace brovane::style_editor

namespace brovane::style_editor {

OptionListDialog::OptionListDialog(const QString& title, const std::vector<std::string>& options,
                                   const shell::Translator& translate, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("optionListDialog");
    setWindowTitle(title);
    setMinimumWidth(320);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* list = new QListWidget(this);
    list->setObjectName("optionList");
    for (const std::string& option : options)
        list->addItem(shell::qs(option));
    column->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(shell::qs(translate("Anulo")), QDialogButtonBox::RejectRole)->setObjectName("optionCancel");
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
        m_chosen = list->row(item);
        accept();
    });
}

} // namespace brovane::style_editor
