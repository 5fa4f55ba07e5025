#include "app/style_editor/ui/style_editor_widgets.h"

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

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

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
    setWindowTitle(qt(m_translate(m_model.title)));
    resize(720, 460);
    auto* column = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName("pickerSearch");
    m_search->setPlaceholderText(qt(m_translate("Kërko emër")));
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
    auto* close = new QPushButton(qt(m_translate("Mbyll")), this);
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
                                         qt(folder.name) + "  (" + QString::number(folder.entries.size()) + ")");
        item->setToolTip(qt(folder.name));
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
        QString text = qt(entry->label);
        if (!entry->detail.empty())
            text += "\n" + qt(entry->detail);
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
    auto* now =
        new QLabel(qt(translate("Tani: {n} masa (nga 1 deri në 32)", {{"n", std::to_string(request.length)}})), this);
    now->setObjectName("measureNow");
    column->addWidget(now);
    auto* stepper = new QHBoxLayout;
    stepper->addWidget(new QLabel(qt(translate("Sa masa")), this));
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
    position->addItem(qt(translate("Në fund")), "end");
    position->addItem(qt(translate("Te vizorja e verdhë (masa {n})", {{"n", std::to_string(request.rulerMeasure)}})),
                      "here");
    position->addItem(qt(translate("Në fillim")), "start");
    column->addWidget(position);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(qt(translate("Anulo")), this);
    cancel->setObjectName("measureCancel");
    auto* remove = new QPushButton(qt(translate("Hiq masa")), this);
    remove->setObjectName("measureRemove");
    auto* insert = new QPushButton(qt(translate("Shto masa")), this);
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

} // namespace brovane::style_editor
