#include "app/shell/ui/shortcut_screens.h"

#include "app/shell/failure_text.h"
#include "app/shell/ui/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace brovane::shell {

namespace {

std::string chordsText(const std::vector<ShortcutChord>& chords)
{
    std::vector<std::string> names;
    for (const ShortcutChord& chord : chords)
        names.push_back(chord.keyName());
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : "  ·  ") + name; // "·" is no key, so it never reads as one
    return out.empty() ? "—" : out;
}

QTableWidget* readOnlyTable(const char* name, int columns)
{
    auto* table = new QTableWidget;
    table->setObjectName(name);
    table->setColumnCount(columns);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

std::string logicalKeyName(const QKeyEvent& event)
{
    const int key = event.key();
    if (event.modifiers() & Qt::KeypadModifier) {
        static const std::map<int, std::string> keypad = {{Qt::Key_Enter, "Num Enter"}, {Qt::Key_Plus, "Num +"},
                                                          {Qt::Key_Minus, "Num -"},     {Qt::Key_Asterisk, "Num *"},
                                                          {Qt::Key_Period, "Num ."},    {Qt::Key_Comma, "Num ."},
                                                          {Qt::Key_Slash, "Num /"}};
        if (const auto found = keypad.find(key); found != keypad.end())
            return found->second;
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return "Num " + std::string(1, static_cast<char>('0' + key - Qt::Key_0));
    }
    static const std::map<int, std::string> named = {
        {Qt::Key_Space, "Space"},    {Qt::Key_Return, "Enter"},       {Qt::Key_Enter, "Enter"},
        {Qt::Key_Escape, "Escape"},  {Qt::Key_Delete, "Delete"},      {Qt::Key_Backspace, "Backspace"},
        {Qt::Key_Tab, "Tab"},        {Qt::Key_Home, "Home"},          {Qt::Key_End, "End"},
        {Qt::Key_PageUp, "Page Up"}, {Qt::Key_PageDown, "Page Down"}, {Qt::Key_Left, "Left"},
        {Qt::Key_Up, "Up"},          {Qt::Key_Right, "Right"},        {Qt::Key_Down, "Down"}};
    if (const auto found = named.find(key); found != named.end())
        return found->second;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return "F" + std::to_string(key - Qt::Key_F1 + 1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::string(1, static_cast<char>('A' + key - Qt::Key_A));
    // The character the key types, so "." and ">" differ; Ctrl may leave no text, the key code still names it.
    const QString text = event.text();
    if (text.size() == 1 && text[0].isPrint() && !text[0].isSpace())
        return text.toUpper().toStdString();
    if (key > 0x20 && key < 0x7F)
        return std::string(1, static_cast<char>(key));
    return "";
}

EditorShortcutsDialog::EditorShortcutsDialog(PageContext& context, std::vector<ShortcutActionRow> actions,
                                             std::vector<std::pair<std::string, std::string>> fixedKeys,
                                             QWidget* parent)
    : QDialog(parent), m_context(context), m_actions(std::move(actions))
{
    setObjectName("editorShortcuts");
    setWindowTitle(translated("Tabela e shkurtoreve"));
    resize(980, 660);
    auto* column = new QVBoxLayout(this);
    auto* hint = new QLabel(translated("Kliko \"Regjistro\" dhe shtyp tastin e ri. Escape anulon."));
    hint->setWordWrap(true);
    column->addWidget(hint);
    m_table = readOnlyTable("shortcutTable", 3);
    m_table->setHorizontalHeaderLabels({translated("Veprimi"), translated("Tastet"), QString()});
    m_table->setColumnWidth(0, 330);
    m_table->setColumnWidth(1, 230);
    column->addWidget(m_table, 3);
    column->addWidget(new QLabel(translated("Tastet fikse (nuk ndryshohen)")));
    auto* fixed = readOnlyTable("shortcutFixed", 2);
    fixed->setHorizontalHeaderLabels({translated("Tastet"), translated("Veprimi")});
    fixed->setColumnWidth(0, 200);
    fixed->setRowCount(static_cast<int>(fixedKeys.size()));
    for (std::size_t i = 0; i < fixedKeys.size(); ++i) {
        fixed->setItem(static_cast<int>(i), 0, new QTableWidgetItem(qs(fixedKeys[i].first)));
        fixed->setItem(static_cast<int>(i), 1, new QTableWidgetItem(translated(fixedKeys[i].second)));
    }
    column->addWidget(fixed, 2);
    auto* bottom = new QHBoxLayout;
    const auto presetButton = [&](const char* name, const char* text, void (EditorShortcutsDialog::*action)()) {
        auto* button = new QPushButton(translated(text));
        button->setObjectName(name);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, action);
        bottom->addWidget(button);
    };
    presetButton("shortcutPresetSave", "Ruaj si paracaktim…", &EditorShortcutsDialog::savePreset);
    presetButton("shortcutPresetLoad", "Hap një paracaktim…", &EditorShortcutsDialog::loadPreset);
    m_presetStatus = new QLabel;
    m_presetStatus->setObjectName("shortcutPresetStatus");
    m_presetStatus->setWordWrap(true);
    bottom->addWidget(m_presetStatus, 1);
    auto* close = new QPushButton(translated("Mbyll"));
    close->setObjectName("shortcutClose");
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    column->addLayout(bottom);
    fill();
}

QString EditorShortcutsDialog::translated(std::string_view source) const
{
    return qs(m_context.translate(source));
}

void EditorShortcutsDialog::fill()
{
    m_table->setRowCount(static_cast<int>(m_actions.size()));
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        const ShortcutActionRow& action = m_actions[i];
        const int row = static_cast<int>(i);
        m_table->setItem(row, 0, new QTableWidgetItem(translated(action.label)));
        auto* keys =
            new QTableWidgetItem(qs(chordsText(shortcutChordsFor(&m_context.settings, action.id, action.defaults))));
        m_table->setItem(row, 1, keys);
        auto* buttons = new QWidget;
        auto* line = new QHBoxLayout(buttons);
        line->setContentsMargins(2, 0, 2, 0);
        const bool recording = m_recording == action.id;
        const auto button = [&](const QString& text, const QString& key, auto onClick) {
            auto* b = new QPushButton(text);
            b->setObjectName(key + qs(action.id));
            b->setAutoDefault(false);
            b->setMinimumWidth(b->sizeHint().width() + 8);
            b->setFocusPolicy(Qt::NoFocus); // the keys go to the dialog while a chord is recorded
            connect(b, &QPushButton::clicked, this, onClick);
            line->addWidget(b);
        };
        const std::string id = action.id;
        button(recording ? translated("Shtyp tastin…") : translated("Regjistro"), "shortcutRecord_", [this, id] {
            m_recording = id;
            fill();
        });
        button(translated("Hiq"), "shortcutClear_", [this, id] {
            storeShortcutChords(m_context.settings, id, std::vector<ShortcutChord>{});
            fill();
        });
        button(translated("Parazgjedhje"), "shortcutDefault_", [this, id] {
            storeShortcutChords(m_context.settings, id, std::nullopt);
            fill();
        });
        m_table->setCellWidget(row, 2, buttons);
    }
    m_table->resizeRowsToContents();
}

std::vector<ShortcutActionDefaults> EditorShortcutsDialog::actionDefaults() const
{
    std::vector<ShortcutActionDefaults> out;
    for (const ShortcutActionRow& action : m_actions)
        out.push_back({action.id, action.defaults});
    return out;
}

void EditorShortcutsDialog::showPresetStatus(const std::string& text, bool ok)
{
    m_presetStatus->setText(qs(text));
    m_presetStatus->setStyleSheet(ok ? textStyle(ColourRole::success) : textStyle(ColourRole::error));
}

void EditorShortcutsDialog::savePreset()
{
    std::optional<std::string> target = m_context.fileDialogs.saveFile(
        "Ku ta ruaj paracaktimin e shkurtoreve?", "shkurtoret" + std::string(kShortcutPresetExtension));
    if (!target)
        return;
    if (!target->ends_with(kShortcutPresetExtension))
        *target += kShortcutPresetExtension;
    const std::filesystem::path file(*target);
    const ShortcutPreset preset = currentShortcutPreset(m_context.settings, actionDefaults());
    QPointer<EditorShortcutsDialog> self(this);
    PageContext& context = m_context;
    runTask<bool>(
        m_context.tasks,
        [file, preset](const ProgressReport&) {
            writeShortcutPresetFile(file, preset);
            return true;
        },
        {},
        [self, &context, file](TaskResult<bool> result) {
            if (!self)
                return;
            try {
                result.get();
                self->showPresetStatus(
                    context.translate("Shkurtoret u ruajtën te {f}.", {{"f", file.filename().string()}}), true);
            }
            catch (const ShortcutPresetError& e) {
                self->showPresetStatus(
                    context.translate("Gabim gjatë ruajtjes: {e}", {{"e", context.translate(e.source(), e.params())}}),
                    false);
            }
        });
}

void EditorShortcutsDialog::loadPreset()
{
    const std::optional<std::string> picked =
        m_context.fileDialogs.pickFile("Zgjidh një paracaktim shkurtoresh (.vexkeys)");
    if (!picked)
        return;
    const std::filesystem::path file(*picked);
    QPointer<EditorShortcutsDialog> self(this);
    PageContext& context = m_context;
    runTask<ShortcutPreset>(
        m_context.tasks, [file](const ProgressReport&) { return readShortcutPresetFile(file); }, {},
        [self, &context, file](TaskResult<ShortcutPreset> result) {
            if (!self)
                return;
            try {
                const ShortcutPreset& preset = result.get();
                const int taken = applyShortcutPreset(context.settings, self->actionDefaults(), preset);
                self->m_recording.reset();
                self->fill();
                self->showPresetStatus(
                    context.translate("U morën shkurtoret nga {f}: {n} {n|veprim|veprime}.",
                                      {{"f", file.filename().string()}, {"n", std::to_string(taken)}}),
                    true);
            }
            catch (const ShortcutPresetError& e) {
                self->showPresetStatus(
                    context.translate("Paracaktimi nuk u hap: {e}", {{"e", context.translate(e.source(), e.params())}}),
                    false);
            }
            catch (const std::exception& e) {
                const FailureText why = describeFailure(e, file.string());
                self->showPresetStatus(
                    context.translate("Paracaktimi nuk u hap: {e}", {{"e", context.translate(why.source, why.params)}}),
                    false);
            }
        });
}

void EditorShortcutsDialog::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_recording.reset();
        fill();
        return;
    }
    const std::string key = logicalKeyName(*event);
    if (key.empty() || !shortcutKeyNumber(key))
        return; // a modifier alone: the chord is not complete yet
    const Qt::KeyboardModifiers held = event->modifiers();
    storeShortcutChords(m_context.settings, *m_recording,
                        std::vector<ShortcutChord>{{static_cast<bool>(held & Qt::ControlModifier),
                                                    static_cast<bool>(held & Qt::ShiftModifier),
                                                    static_cast<bool>(held & Qt::AltModifier), key}});
    m_recording.reset();
    fill();
}

ManualView::ManualView(PageContext& context, std::vector<ManualChapter> chapters, const std::string& openAt,
                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName("manualView");
    setWindowTitle(qs(context.translate("Manuali")));
    resize(820, 600);
    auto* row = new QHBoxLayout(this);
    auto* list = new QListWidget;
    list->setObjectName("manualChapters");
    list->setFixedWidth(200);
    row->addWidget(list);
    auto* text = new QTextBrowser;
    text->setObjectName("manualText");
    row->addWidget(text, 1);
    auto shown = std::make_shared<std::vector<ManualChapter>>(std::move(chapters));
    for (const ManualChapter& chapter : *shown)
        list->addItem(qs(context.translate(chapter.title)));
    connect(list, &QListWidget::currentRowChanged, this, [text, shown, &context](int index) {
        if (index < 0 || index >= static_cast<int>(shown->size()))
            return;
        const ManualChapter& chapter = (*shown)[static_cast<std::size_t>(index)];
        QString html = "<h2>" + qs(context.translate(chapter.title)).toHtmlEscaped() + "</h2><table cellpadding='4'>";
        for (const auto& [left, right] : chapter.rows)
            html += "<tr><td><b>" + qs(left).toHtmlEscaped() + "</b></td><td>" +
                    qs(context.translate(right)).toHtmlEscaped() + "</td></tr>";
        text->setHtml(html + "</table>");
    });
    const auto at = std::ranges::find(*shown, openAt, &ManualChapter::id);
    list->setCurrentRow(at == shown->end() ? 0 : static_cast<int>(at - shown->begin()));
}

} // namespace brovane::shell
