// The MIDI editor page's dialogs and menus: the quantize presets, the key picker, the ghost tracks, the velocity,
// the chord pads window, the shortcuts and the manual.
#include "app/midi_editor/ui/midi_editor_view.h"

#include "app/chord_pads/ui/chord_pads_window.h"
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/virtual_outputs.h"

#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/ui/editor_widgets.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/shortcut_screens.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace brovane::midi_editor {

// Turns the entries into a QMenu and, when one is picked, hands its value to choose together with
// the page's state. It returns as soon as the menu is up, so the choice arrives later through the
// action's signal and callers must not expect a result on return. An empty list opens no menu.
void MidiEditorView::popupMenu(const std::vector<RollMenuEntry>& entries, QPoint global, const QString& idPrefix,
                               std::function<void(MidiEditorState&, const std::string&)> choose)
{
    if (entries.empty())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(idPrefix + "Menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The roll's own menu gets rows of at least 28 pixels, while a menu with another prefix, such
    // as the drum row's, gets 40.
    menu->setStyleSheet(idPrefix == "rollMenu_" ? "QMenu::item { min-height: 28px; padding: 4px 24px 4px 12px; }"
                                                : "QMenu::item { min-height: 40px; padding: 4px 24px 4px 12px; }");
    const QPointer<MidiEditorView> self(this);
    for (const RollMenuEntry& entry : entries) {
        // An empty value marks a separator, so the text, hint and flags of such an entry are not
        // looked at.
        if (entry.value.empty()) {
            menu->addSeparator();
            continue;
        }
        QString text = translated(entry.text, entry.params);
        // QMenu sets whatever follows a tab in its shortcut column. The hint is therefore text
        // alone and binds no key.
        if (!entry.hint.empty())
            text += "\t" + qs(entry.hint);
        QAction* action = menu->addAction(text);
        QString id = qs(entry.value);
        if (idPrefix != "rollMenu_" && !id.isEmpty())
            id[0] = id[0].toUpper(); // "move" is "drumMove"
        // The object name joins prefix and value: "rollMenu_" keeps the value as it is, while
        // another prefix takes it with a capital first letter. The value passed to choose below is
        // the unchanged one.
        action->setObjectName(idPrefix + id);
        action->setEnabled(entry.enabled);
        // Entries that are not checked stay uncheckable, so they look like plain commands rather
        // than like switches that are off.
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The value is copied because the action can fire long after this function has returned,
        // when the caller's entries may be gone.
        const std::string value = entry.value;
        connect(action, &QAction::triggered, this, [self, value, choose] {
            if (self) // a menu answered after the page closed does nothing
                choose(self->state(), value);
        });
    }
    menu->popup(global);
}

// The gestures are given the point once, while they prepare the entries. Later just the chosen
// value goes back to them.
void MidiEditorView::showContextMenu(QPoint global, RollPoint at)
{
    popupMenu(m_state->gestures().prepareContextMenu(at), global, "rollMenu_",
              [](MidiEditorState& st, const std::string& value) { st.gestures().chooseContextMenuEntry(value); });
}

void MidiEditorView::showDrumRowMenu(QPoint global, double y)
{
    // The pitch is fixed while the menu opens. Working it out from y when an entry is picked could
    // hit another row if the view had scrolled in the meantime.
    const int pitch = m_state->viewport().pitchAt(y);
    popupMenu(
        m_state->gestures().drumRowMenu(y), global, "drum",
        [pitch](MidiEditorState& st, const std::string& value) { st.gestures().chooseDrumRowEntry(pitch, value); });
}

// Asks for one of the 128 keys and reports through answer, not through a return value, because the
// dialog does not block. The callback gets the picked pitch, or an empty optional when the dialog
// is cancelled or closed.
void MidiEditorView::pickKey(const std::string& title, std::function<void(std::optional<int>)> answer)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("drumPicker");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated(title));
    auto* column = new QVBoxLayout(dialog);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    // Shared by the key buttons, which write it, and the finished handler, which reads it after
    // this function has returned. It starts out empty, and that is what a cancel delivers.
    auto chosen = std::make_shared<std::optional<int>>();
    // Counts down so that the highest key stands at the top of the list. Each button keeps its own
    // pitch in its capture and in its name, for example "drumPick36".
    for (int pitch = 127; pitch >= 0; --pitch) {
        auto* entry = new QPushButton(qs(m_state->viewport().drumLabel(pitch)));
        entry->setObjectName("drumPick" + QString::number(pitch));
        entry->setFlat(true);
        entry->setStyleSheet("QPushButton { text-align: left; padding: 4px 8px; }");
        connect(entry, &QPushButton::clicked, dialog, [dialog, chosen, pitch] {
            *chosen = pitch;
            // The pitch has to be stored before this call, because accept() emits finished, and
            // the handler below reads the stored value at that moment.
            dialog->accept();
        });
        rows->addWidget(entry);
    }
    auto* scroller = new QScrollArea;
    scroller->setObjectName("drumPickList");
    scroller->setWidget(list);
    scroller->setWidgetResizable(true);
    scroller->setFixedSize(320, 420);
    column->addWidget(scroller);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
    // QDialog emits finished after both accept and reject, so one connection covers a pick and a
    // cancel. With the page as context object, no answer is delivered once the page is destroyed.
    connect(dialog, &QDialog::finished, this, [answer, chosen](int) { answer(*chosen); });
    dialog->open();
}

// Offers the saved presets first and the plain note lengths after them, both narrowed by the
// search field. A preset is chosen by its name and a length by its ticks, so the two end in
// different calls on the quantize controls.
void MidiEditorView::openQuantizePresetPicker()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("qPresetPicker");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Preset Quantize"));
    auto* column = new QVBoxLayout(dialog);
    auto* search = new QLineEdit;
    search->setObjectName("qPresetSearch");
    search->setClearButtonEnabled(true);
    search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    column->addWidget(search);
    auto* list = new QScrollArea;
    list->setFixedSize(320, 420);
    list->setWidgetResizable(true);
    column->addWidget(list);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
    // A choice reaches the page only while it is there; the dialog goes with it otherwise.
    const QPointer<MidiEditorView> self(this);
    // Builds a fresh list for the given search text, and runs again on each change of the field.
    // It captures by value because it outlives this function inside the signal connection.
    const auto fill = [self, dialog, list](const QString& filter) {
        auto* entries = new QWidget;
        auto* rows = new QVBoxLayout(entries);
        rows->setSpacing(2);
        // Both sides are lowered as QString before they become UTF-8, so letters such as "Ë" and
        // "ë" match as well, which a bytewise lowering would miss. The text may occur anywhere in
        // a name, and a blank search lets every entry through.
        const std::string wanted = filter.toLower().toStdString();
        const auto offer = [&](const std::string& text, std::function<void(MidiEditorState&)> choose) {
            if (qs(text).toLower().toStdString().find(wanted) == std::string::npos)
                return;
            auto* entry = new QPushButton(qs(text));
            entry->setObjectName("qPreset_" + qs(text));
            entry->setStyleSheet("QPushButton { text-align: left; padding: 4px 8px; }");
            // choose is copied into the button's handler, since offer's parameter ends with the
            // call. The choice is applied before the dialog is accepted.
            QObject::connect(entry, &QPushButton::clicked, dialog, [self, dialog, choose] {
                if (self)
                    choose(self->state());
                dialog->accept();
            });
            rows->addWidget(entry);
        };
        for (const std::string& name : self->state().quantizeControls().quantizePresetNames())
            offer(name, [name](MidiEditorState& st) { st.quantizeControls().chooseQuantizePreset(name); });
        for (const NoteLength& length : noteLengthTable()) {
            // The ticks are copied out so that the handler keeps a plain number and no reference
            // to the table's row.
            const int ticks = length.ticks;
            offer(length.label, [ticks](MidiEditorState& st) { st.quantizeControls().chooseQuantizeGrid(ticks); });
        }
        // Takes up the spare height, so a short result stays at the top instead of spreading over
        // the whole area.
        rows->addStretch(1);
        // QScrollArea deletes the widget it held before, and the previous buttons go with it. No
        // separate clean-up of the old list is needed.
        list->setWidget(entries);
    };
    // textChanged fires only on a change, so the first, unfiltered list has to be made by hand.
    fill({});
    connect(search, &QLineEdit::textChanged, dialog, fill);
    dialog->open();
}

// Asks for a name and saves the current quantize settings under it. The field starts with the name
// of the chosen preset, or with the label of the current grid when no preset is chosen.
void MidiEditorView::openQuantizePresetSave()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("qPresetSaveDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Ruaj preset"));
    auto* column = new QVBoxLayout(dialog);
    auto* name = new QLineEdit(qs(
        m_state->quantizeControls().quantizePresetName().value_or(noteLengthLabel(m_state->viewport().gridTicks()))));
    name->setObjectName("qPresetName");
    name->setMinimumWidth(280);
    column->addWidget(name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* ok = new QPushButton(translated("Ruaj"));
    ok->setObjectName("qPresetNameOk");
    // Lets Enter in the name field press this button.
    ok->setDefault(true);
    const QPointer<MidiEditorView> self(this);
    connect(ok, &QPushButton::clicked, dialog, [self, dialog, name] {
        // The name goes over exactly as typed, and the dialog closes afterwards without waiting
        // for a result.
        if (self)
            self->state().quantizeControls().saveQuantizePreset(name->text().toStdString());
        dialog->accept();
    });
    buttons->addWidget(ok);
    column->addLayout(buttons);
    dialog->open();
}

// Opens the chord pads over the dimmed application window and undoes the dimming when they finish.
// Nothing happens while the transport does not allow the pads.
void MidiEditorView::openChordPads()
{
    if (!m_state->transport().canOpenChordPads())
        return;
    // The editor stays in sight, dimmed, under the window.
    QWidget* top = window();
    // The scrim is a child of the top-level window, not of this page, so the dimming covers the
    // whole window. It is created and shown before the pads are opened.
    auto* scrim = new QWidget(top);
    scrim->setObjectName("rollChordPadsScrim");
    scrim->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 66 out of 255 is about a quarter, dark enough to set the pads off while the
    // editor stays readable.
    scrim->setStyleSheet("background: rgba(0, 0, 0, 66);");
    scrim->setGeometry(top->rect());
    scrim->show();
    auto* pads = new chord_pads::ChordPadsWindow(m_state->transport().chordPadsHost(), m_context.translator, this);
    pads->setAttribute(Qt::WA_DeleteOnClose);
    const QScreen* shownOn = screen();
    // The window's size follows from the free area of the screen the page is on. Without a screen
    // the calculation starts from 1272 by 812.
    pads->resize(chord_pads::chordPadsWindowSize(shownOn ? shownOn->availableGeometry().size() : QSize(1272, 812)));
    const QPointer<MidiEditorView> self(this);
    const QPointer<QWidget> dim(scrim);
    // The scrim belongs to the top window and can go before or after the page, so it is held by a
    // pointer that turns null by itself. It is hidden at once because deleteLater waits for the
    // event loop.
    connect(pads, &QDialog::finished, this, [self, dim] {
        if (dim) {
            dim->hide();
            dim->deleteLater();
        }
        if (!self)
            return;
        // An empty handler replaces the one in force while the pads were open, so pad keys are not
        // sent on after the window has finished.
        self->m_state->transport().setPadKeyHandler({});
        // Gives the keyboard back to the editor, unless the page has been hidden in the meantime.
        if (self->isVisible())
            self->setFocus();
    });
    pads->open();
}

// Lets the user choose which other tracks are drawn faintly behind the open one. The chips are
// rebuilt from the state after each change, whether it came from a chip or from the two buttons
// below them, so their marks cannot drift from what the viewport holds.
void MidiEditorView::openGhostTracksDialog()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("rollGhostDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Pistat që shfaqen bashkë"));
    auto* column = new QVBoxLayout(dialog);
    auto* text =
        new QLabel(translated("Notat e pistave të zgjedhura dalin të zbehta, me ngjyrën e tyre, pas notave të {t}. "
                              "Kështu duken përplasjet. Redaktohet vetëm pista e hapur.",
                              {{"t", m_state->document().currentTrackName()}}));
    text->setWordWrap(true);
    text->setFixedWidth(420);
    column->addWidget(text);
    auto* chips = new QWidget;
    chips->setFixedWidth(420);
    auto* flow = new shell::FlowLayout(chips, 4);
    column->addWidget(chips);
    const QPointer<MidiEditorView> self(this);
    // The chips show each change at once; the page behind follows through its own rebuild.
    const auto fill = std::make_shared<std::function<void()>>();
    *fill = [self, flow, weak = std::weak_ptr(fill)] {
        if (!self)
            return;
        // The chip that was tapped is still in its click: the old ones go once the event is done.
        while (QLayoutItem* item = flow->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                // The old chip lives on until the event loop deletes it. Without its name it
                // cannot be found in place of the new chip, which gets the same name below.
                old->setObjectName({});
                old->deleteLater();
            }
            // takeAt hands over the layout item but does not delete it. The widget is a separate
            // object, dealt with above.
            delete item;
        }
        const MidiEditorState& s = self->state();
        const std::vector<std::string> names = s.document().trackNames();
        for (int track = 0; track < static_cast<int>(names.size()); ++track) {
            // The open track is left out because its notes are the ones being edited. The other
            // chips keep their real track numbers: with track 1 open out of three, the chips are
            // "rollGhostPick0" and "rollGhostPick2".
            if (track == s.document().trackIndex())
                continue;
            const std::optional<EditClip>& ghost = s.viewport().ghostClip(track);
            const std::string& name = names[static_cast<std::size_t>(track)];
            // A track without a clip, or with a clip that has no notes, carries the "(bosh)" mark
            // but can still be chosen.
            const QString label =
                ghost && !ghost->notes.empty() ? qs(name) : self->translated("{n} (bosh)", {{"n", name}});
            const bool chosen =
                std::ranges::find(s.viewport().ghostTracks(), track) != s.viewport().ghostTracks().end();
            auto* pick = chip(QString::fromUtf8("● ") + label, QString("rollGhostPick%1").arg(track), chosen);
            // The colour rule is appended to the chip's own style sheet, so the rest of its look
            // stays. name() gives the colour as "#rrggbb", without alpha.
            pick->setStyleSheet(pick->styleSheet() +
                                QString(" QPushButton { color: %1; }")
                                    .arg(QColor(static_cast<QRgb>(RollViewport::ghostColour(track))).name()));
            QObject::connect(pick, &QPushButton::clicked, pick, [self, weak, track] {
                if (!self)
                    return;
                self->state().viewport().toggleGhostTrack(track);
                // The rebuild function knows itself only through a weak pointer. A strong one
                // would make it own itself, and it would never be freed. The two buttons below
                // hold the strong copies, so it lives as long as they do.
                if (const auto again = weak.lock())
                    (*again)();
            });
            flow->addWidget(pick);
        }
    };
    (*fill)();
    auto* buttons = new QHBoxLayout;
    // Makes a button that changes the ghost selection as a whole and then redraws the chips. Its
    // handler keeps a strong reference to the rebuild function.
    const auto action = [&](const QString& label, const char* key, auto run) {
        auto* button = new QPushButton(label);
        button->setObjectName(key);
        connect(button, &QPushButton::clicked, dialog, [self, fill, run] {
            if (!self)
                return;
            run(self->state());
            (*fill)();
        });
        buttons->addWidget(button);
    };
    action(translated("Të gjitha"), "rollGhostAll", [](MidiEditorState& st) { st.viewport().showAllGhostTracks(); });
    action(translated("Asnjë"), "rollGhostNone", [](MidiEditorState& st) { st.viewport().hideGhostTracks(); });
    buttons->addStretch(1);
    auto* close = new QPushButton(translated("Mbyll"));
    close->setObjectName("rollGhostClose");
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    dialog->open();
}

// Sets one typed velocity for the target notes. It needs a clip that may be changed and otherwise
// opens nothing. The number of notes in the title is taken once, at opening.
void MidiEditorView::openVelocityDialog()
{
    if (!m_state->document().clip() || m_state->document().isReadOnly())
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName("rollVelocityDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Velocity për {n} nota", {{"n", std::to_string(m_state->targetNotes().size())}}));
    auto* column = new QVBoxLayout(dialog);
    auto* field = new QLineEdit(QString::number(m_state->velocityDialogStart()));
    field->setObjectName("rollVelocityValue");
    // The range is shown as a hint; the field has no validator, and the text is interpreted in
    // applyVelocityText.
    field->setPlaceholderText("1–127");
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* ok = new QPushButton(translated("Zbato"));
    ok->setObjectName("rollVelocityOk");
    ok->setDefault(true);
    const QPointer<MidiEditorView> self(this);
    connect(ok, &QPushButton::clicked, dialog, [self, dialog, field] {
        if (self)
            self->state().applyVelocityText(field->text().toStdString());
        dialog->accept();
    });
    buttons->addWidget(ok);
    column->addLayout(buttons);
    dialog->open();
}

// Works from a page context and a parent widget, so it can be called without an editor view. The
// closed callback runs when the dialog finishes, whether it was accepted or rejected.
void openEditorShortcuts(shell::PageContext& context, QWidget* parent, std::function<void()> closed)
{
    // Copies the editor's actions into the shell's own row type, so the shared shortcuts dialog
    // needs to know nothing of EditorAction.
    std::vector<shell::ShortcutActionRow> actions;
    for (const EditorAction& action : editorActions())
        actions.push_back({action.id, action.label, action.defaults});
    auto* dialog = new shell::EditorShortcutsDialog(context, std::move(actions), fixedEditorKeys(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, parent, [closed = std::move(closed)] {
        // The caller may pass an empty function, and calling an empty std::function would throw.
        if (closed)
            closed();
    });
    dialog->open();
}

// Builds one manual chapter out of the same action table the shortcuts dialog uses. The keys come
// from the settings, so a shortcut the user has changed appears as it is now. The keys that cannot
// be changed follow at the end.
void openEditorManual(shell::PageContext& context, QWidget* parent)
{
    shell::ManualChapter editor{"editor", "Editori MIDI", {}};
    for (const EditorAction& action : editorActions()) {
        // Several chords for one action are joined in one cell: two chords named A and B read "A
        // ·  B".
        std::string keys;
        for (const shell::ShortcutChord& chord : editorChordsFor(&context.settings, action.id))
            keys += (keys.empty() ? "" : "  ·  ") + chord.keyName();
        // An action without a key stays in the manual, with a dash in the key column.
        editor.rows.emplace_back(keys.empty() ? "—" : keys, action.label);
    }
    for (const auto& [keys, effect] : fixedEditorKeys())
        editor.rows.emplace_back(keys, effect);
    auto* manual = new shell::ManualView(context, {editor}, "editor", parent);
    manual->setAttribute(Qt::WA_DeleteOnClose);
    manual->show();
}

// A render is asked for once the dialog finishes, however it was closed, so the page is drawn
// again with the shortcuts then in force.
void MidiEditorView::openShortcutsDialog()
{
    const QPointer<MidiEditorView> self(this);
    openEditorShortcuts(m_context, this, [self] {
        if (self)
            self->scheduleRender();
    });
}

void MidiEditorView::openManual()
{
    openEditorManual(m_context, this);
}

} // namespace brovane::midi_editor
