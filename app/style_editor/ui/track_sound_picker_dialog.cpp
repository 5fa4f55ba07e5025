#include "app/style_editor/ui/track_sound_picker_dialog.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QHBoxLayout>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::style_editor {

TrackSoundPickerDialog::TrackSoundPickerDialog(SoundPickerModel model, const shell::Translator& translate,
                                               QWidget* parent)
    : QDialog(parent), m_model(std::move(model)), m_translate(translate), m_folder(m_model.currentFolder)
{
    setObjectName("seSoundPicker");
    // The platform reports no on-screen keyboard here, so the title and the number row always show.
    setWindowTitle(shell::qs(m_model.title));
    resize(760, 520);
    auto* column = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName("seSoundSearch");
    m_search->setPlaceholderText(shell::qs(m_translate("Kërko te të gjitha dosjet...")));
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    column->addWidget(m_search);
    auto* lists = new QHBoxLayout;
    m_folders = new QListWidget(this);
    m_folders->setObjectName("seSoundFolders");
    m_folders->setMaximumWidth(240);
    lists->addWidget(m_folders);
    auto* right = new QVBoxLayout;
    m_entries = new QListWidget(this);
    m_entries->setObjectName("seSoundEntries");
    m_entries->setSpacing(3);
    right->addWidget(m_entries, 1);
    m_empty = new QLabel(this);
    m_empty->setObjectName("seSoundEmpty");
    m_empty->setAlignment(Qt::AlignCenter);
    right->addWidget(m_empty, 1);
    lists->addLayout(right, 1);
    column->addLayout(lists, 1);

    auto* numbers = new QHBoxLayout;
    numbers->addWidget(new QLabel(shell::qs(m_translate("Fabrikë, me numra:")), this));
    const std::array<const char*, 3> labels = {"MSB", "LSB", "PC"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        numbers->addWidget(new QLabel(labels[i], this));
        m_numbers[i] = new QLineEdit(shell::qs(m_model.numbers[i]), this);
        m_numbers[i]->setObjectName(QString("seSoundNumber%1").arg(labels[i]));
        m_numbers[i]->setMaximumWidth(60);
        numbers->addWidget(m_numbers[i]);
    }
    numbers->addStretch(1);
    column->addLayout(numbers);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(shell::qs(m_translate("Anulo")), this);
    cancel->setObjectName("seSoundCancel");
    auto* apply = new QPushButton(shell::qs(m_translate("Zbato numrat")), this);
    apply->setObjectName("seSoundApply");
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { applyNumbers(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        renderFolders();
        renderEntries();
    });
    connect(m_folders, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_folder = static_cast<std::size_t>(m_folders->row(item));
        // Choosing a folder ends the search; the text change renders both lists.
        if (!m_search->text().isEmpty())
            m_search->clear();
        else {
            renderFolders();
            renderEntries();
        }
    });
    connect(m_entries, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int at = m_entries->row(item);
        if (at < 0 || at >= static_cast<int>(m_rows.size()))
            return;
        m_chosen = m_rows[static_cast<std::size_t>(at)]->address;
        accept();
    });
    renderFolders();
    renderEntries();
}

void TrackSoundPickerDialog::renderFolders()
{
    m_folders->clear();
    const bool searching = !m_search->text().trimmed().isEmpty();
    for (std::size_t f = 0; f < m_model.folders.size(); ++f) {
        const std::string& folder = m_model.folders[f];
        const auto count = std::count_if(m_model.entries.begin(), m_model.entries.end(),
                                         [&folder](const SoundPickerEntry& e) { return e.folder == folder; });
        const bool user = m_model.userFolders.contains(folder);
        auto* item = new QListWidgetItem(style()->standardIcon(user ? QStyle::SP_ComputerIcon : QStyle::SP_DirIcon),
                                         QString("%1  (%2)").arg(shell::qs(folder)).arg(count), m_folders);
        item->setToolTip(shell::qs(folder));
        if (!searching && m_folder == f)
            m_folders->setCurrentItem(item);
    }
}

void TrackSoundPickerDialog::renderEntries()
{
    m_entries->clear();
    const std::string search = m_search->text().toStdString();
    const bool searching = !m_search->text().trimmed().isEmpty();
    m_rows = soundPickerRows(m_model, m_folder, search);
    for (const SoundPickerEntry* entry : m_rows) {
        QStringList detail;
        if (searching)
            detail << shell::qs(entry->folder);
        if (!entry->number.empty())
            detail << shell::qs(entry->number);
        detail << shell::qs(entry->address.toText());
        auto* item = new QListWidgetItem(shell::qs(entry->name) + "\n" + detail.join(" · "), m_entries);
        if (m_model.current && entry->address == *m_model.current) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            m_entries->setCurrentItem(item);
        }
    }
    const bool empty = m_rows.empty();
    m_entries->setVisible(!empty);
    m_empty->setVisible(empty);
    m_empty->setText(
        shell::qs(m_translate(searching ? "Asnjë tingull me këtë emër." : "Seti s'ka tinguj USER të këtij lloji.")));
}

void TrackSoundPickerDialog::applyNumbers()
{
    const auto address = parseSoundNumbers(m_numbers[0]->text().toStdString(), m_numbers[1]->text().toStdString(),
                                           m_numbers[2]->text().toStdString());
    if (!address)
        return; // the dialog stays open until all three read
    m_chosen = *address;
    accept();
}

} // namespace brovane::style_editor
