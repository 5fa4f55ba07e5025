#include "app/style_editor/ui/event_list_view.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"
#include "app/style_editor/page/event_edit_actions.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_ops/note_edits.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace brovane::style_editor {

namespace {

constexpr std::array<const char*, 5> kFilterKinds = {"Note", "Control Change", "After Touch", "Pitch Bend", "RX Noise"};

} // namespace

EventEditDialog::EventEditDialog(const NoteEditTexts& texts, bool existing, const shell::Translator& translate,
                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName("eventEditDialog");
    setWindowTitle(shell::qs(translate(existing ? "Ndrysho notën" : "Insert")));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const std::array<std::pair<const char*, std::string>, 4> fields = {{{"M.B.T", texts.position},
                                                                        {"Nota (0-127)", texts.key},
                                                                        {"Velocity", texts.velocity},
                                                                        {"Gjatësia", texts.length}}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        m_fields[i] = new QLineEdit(shell::qs(fields[i].second), this);
        m_fields[i]->setObjectName(QString("eventEditField%1").arg(i));
        form->addRow(shell::qs(translate(fields[i].first)), m_fields[i]);
    }
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(shell::qs(translate("Anulo")), this);
    cancel->setObjectName("eventEditCancel");
    auto* apply = new QPushButton(shell::qs(translate("Zbato")), this);
    apply->setObjectName("eventEditApply");
    apply->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] {
        m_result = NoteEditTexts{m_fields[0]->text().toStdString(), m_fields[1]->text().toStdString(),
                                 m_fields[2]->text().toStdString(), m_fields[3]->text().toStdString()};
        accept();
    });
}

QWidget* buildEventList(StyleEditorState& state, const formats::NoteClip& clip, int numerator, int denominator,
                        std::function<void(const formats::NoteClip&)> onEdit, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const bool readOnly = state.isReadOnly();
    const std::vector<EventListEntry> entries = eventListEntries(clip, state.eventEdits().hiddenEventKinds);
    // Edits run after the click: the host builds the page afresh.
    const auto edit = [parent, onEdit](formats::NoteClip changed) {
        QTimer::singleShot(0, parent, [onEdit, changed] { onEdit(changed); });
    };
    const auto openDialog = [&state, parent, clip, numerator, denominator, edit](std::optional<std::size_t> note) {
        EventEditDialog dialog(noteEditTexts(clip, note, numerator, denominator), note.has_value(),
                               state.context().translator, parent);
        shell::showLightDialog(dialog);
        if (dialog.result())
            edit(applyNoteEdit(clip, note, *dialog.result(), numerator, denominator));
    };

    auto* box = new QWidget(parent);
    box->setObjectName("seEventList");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    for (std::size_t i = 0; i < kFilterKinds.size(); ++i) {
        const std::string kind = kFilterKinds[i];
        auto* chip = new QPushButton(kFilterKinds[i], box);
        chip->setObjectName(QString("seEventFilter%1").arg(i));
        chip->setCheckable(true);
        chip->setChecked(!state.eventEdits().hiddenEventKinds.contains(kind));
        QObject::connect(chip, &QPushButton::toggled, box, [&state, parent, kind](bool shown) {
            QTimer::singleShot(0, parent, [&state, kind, shown] {
                state.closeAndRefresh([&] {
                    if (shown)
                        state.eventEdits().hiddenEventKinds.erase(kind);
                    else
                        state.eventEdits().hiddenEventKinds.insert(kind);
                });
            });
        });
        header->addWidget(chip);
    }
    if (!readOnly) {
        auto* insert = new QPushButton("Insert", box);
        insert->setObjectName("seEventInsert");
        QObject::connect(insert, &QPushButton::clicked, box, [openDialog] { openDialog(std::nullopt); });
        header->addWidget(insert);
    }
    auto* count = new QLabel(shell::qs(context.translate("{n} evente", {{"n", std::to_string(entries.size())}})), box);
    count->setObjectName("seEventCount");
    header->addWidget(count);
    header->addStretch(1);
    column->addLayout(header);

    auto* table = new QTableWidget(static_cast<int>(entries.size()), readOnly ? 3 : 4, box);
    table->setObjectName("seEventTable");
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setShowGrid(false);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const EventListEntry& entry = entries[r];
        const int row = static_cast<int>(r);
        auto* position = new QTableWidgetItem(shell::qs(formatMbt(entry.tick, numerator, denominator)));
        position->setFont(mono);
        table->setItem(row, 0, position);
        table->setItem(row, 1, new QTableWidgetItem(shell::qs(entry.title)));
        table->setItem(row, 2, new QTableWidgetItem(shell::qs(entry.detail)));
        if (!readOnly) {
            auto* remove = new QTableWidgetItem("✕");
            remove->setToolTip("Delete");
            table->setItem(row, 3, remove);
        }
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(false);
    if (!readOnly)
        QObject::connect(table, &QTableWidget::cellClicked, box, [entries, clip, edit, openDialog](int row, int col) {
            const EventListEntry& entry = entries[static_cast<std::size_t>(row)];
            if (col == 3)
                edit(withoutEntry(clip, entry));
            else if (entry.note)
                openDialog(entry.note);
        });
    column->addWidget(table, 1);
    return box;
}

QWidget* buildPadEditTab(StyleEditorState& state, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text, const shell::TextParams& params = {}) {
        return shell::qs(context.translate(text, params));
    };
    auto* tab = new QWidget(parent);
    tab->setObjectName("sePadEdit");
    auto* column = new QVBoxLayout(tab);
    const std::vector<formats::KstFileRef> pads = state.eventEdits().padFiles();
    if (pads.empty()) {
        auto* none = new QLabel(tr("Këto sete s'kanë Pads."), tab);
        none->setObjectName("sePadNone");
        column->addWidget(none, 1, Qt::AlignCenter);
        return tab;
    }
    formats::NoteClip clip;
    try {
        clip = state.eventEdits().selectedPadClip();
    }
    catch (const std::exception& e) {
        const shell::FailureText failure = shell::userErrorSource(e);
        auto* error = new QLabel(tr("Gabim: {e}", {{"e", context.translate(failure.source, failure.params)}}), tab);
        error->setObjectName("sePadError");
        column->addWidget(error, 1, Qt::AlignCenter);
        return tab;
    }
    const std::string selected = state.eventEdits().selectedPadPath().value_or("");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Pad", tab));
    auto* choice = new QComboBox(tab);
    choice->setObjectName("sePadChoice");
    for (const formats::KstFileRef& pad : pads) {
        choice->addItem(shell::qs(pad.name), shell::qs(pad.relativePath));
        if (pad.relativePath == selected)
            choice->setCurrentIndex(choice->count() - 1);
    }
    QObject::connect(choice, &QComboBox::activated, tab, [&state, parent, choice](int at) {
        const std::string path = choice->itemData(at).toString().toStdString();
        QTimer::singleShot(0, parent,
                           [&state, path] { state.closeAndRefresh([&] { state.settings.padPath = path; }); });
    });
    row->addWidget(choice);
    auto* summary =
        new QLabel(tr("{n} nota, {b} masa", {{"n", std::to_string(clip.notes.size())},
                                             {"b", QString::number(clip.length / 1536.0, 'f', 1).toStdString()}}),
                   tab);
    summary->setObjectName("sePadSummary");
    row->addWidget(summary);
    const bool editable = !state.isReadOnly();
    const auto padButton = [&](const char* key, const char* label,
                               std::function<formats::NoteClip(formats::NoteClip)> change) {
        auto* button = new QPushButton(label, tab);
        button->setObjectName(key);
        button->setEnabled(editable);
        QObject::connect(button, &QPushButton::clicked, tab, [&state, parent, label, change] {
            QTimer::singleShot(0, parent, [&state, label, change] { state.eventEdits().editPadNotes(label, change); });
        });
        row->addWidget(button);
    };
    const int grid = state.settings.quantizeGrid;
    const double swing = state.settings.quantizeSwing;
    padButton("sePadQuantize", "Quantize", [grid, swing](formats::NoteClip c) {
        std::vector<std::size_t> all(c.notes.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        style_ops::quantizeClipNotes(c, all, grid, swing);
        return c;
    });
    for (const int delta : {-1, 1})
        padButton(delta < 0 ? "sePadDown" : "sePadUp", delta < 0 ? "Transpose -1" : "Transpose +1",
                  [delta](formats::NoteClip c) {
                      for (formats::ClipNote& note : c.notes)
                          note.pitch = std::clamp(note.pitch + delta, 0, 127);
                      return c;
                  });
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(buildEventList(
                          state, clip, 4, 4,
                          [&state](const formats::NoteClip& edited) {
                              state.eventEdits().editPadNotes("Event Edit",
                                                              [edited](formats::NoteClip) { return edited; });
                          },
                          tab),
                      1);
    return tab;
}

} // namespace brovane::style_editor
