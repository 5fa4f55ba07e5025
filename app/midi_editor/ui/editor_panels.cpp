// The MIDI editor page's side panels (quantize, edit, file, transport, view and tools) and its event list.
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

namespace {

// The value of a 0..1 stepper after one step, kept on the twentieths it moves by.
double steppedShare(double value, int direction)
{
    // Works in whole twentieths so that rounding errors do not pile up over many steps: 0.5
    // stepped up is round(10 + 1) / 20 = 0.55. A value off the grid snaps to it, as 0.52 also
    // gives round(10.4 + 1) / 20 = 0.55. The clamp holds the ends, so 1.0 stepped up stays 1.0.
    return std::clamp(std::round(value * 20 + direction) / 20, 0.0, 1.0);
}

QString ticksOrDash(int ticks)
{
    // Used for the catch, safe and rough values, where a zero reads better as a dash than as a
    // number.
    return ticks == 0 ? QString("-") : QString::number(ticks);
}

// The wrapped rows of the card's flowing body decide the card's height; it would otherwise keep the unwrapped
// layout's.
void fitWrappedCard(QFrame& card, const char* bodyKey)
{
    if (auto* body = card.findChild<QWidget*>(bodyKey)) {
        // The body's width is what the card leaves between its side margins. In a card 420 wide
        // with margins of 10 on each side, the rows are wrapped for 400. The card needs its fixed
        // width before this runs, and sidePanelCard sets it.
        const QMargins margins = card.layout()->contentsMargins();
        body->setFixedHeight(body->layout()->heightForWidth(card.width() - margins.left() - margins.right()));
    }
    card.adjustSize();
}

// Column numbers of the event list. The order must match the columns table in buildEventList,
// because the cells are placed and the edits recognised by these values.
enum EventListColumn { colNumber, colStart, colTick, colNote, colVelocity, colLength, colEnd };

} // namespace

// Builds the table from the state's event rows, one row for each note, and connects it for typing
// and clicking. The rows are a snapshot: a change of the notes shows after the list has been built
// again.
QWidget* MidiEditorView::buildEventList()
{
    MidiEditorState& s = *m_state;
    auto* table = new QTableWidget;
    table->setObjectName("rollEventList");
    table->setFixedHeight(170);
    const std::vector<std::pair<std::string_view, int>> columns = {
        {"#", 40},        {"Fillimi (M:B:T)", 110}, {"Tick", 70},          {"Nota", 60},
        {"Velocity", 70}, {"Gjatësia", 80},         {"Fundi (M:B:T)", 110}};
    table->setColumnCount(static_cast<int>(columns.size()));
    QStringList headings;
    for (const auto& [heading, width] : columns)
        headings << translated(heading);
    table->setHorizontalHeaderLabels(headings);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
        table->setColumnWidth(c, columns[static_cast<std::size_t>(c)].second);
    table->horizontalHeader()->setStyleSheet("QHeaderView::section { background: #26292E; color: white;"
                                             " font-weight: bold; }");
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(26);
    // The table's own selection is off. Which notes are selected is the state's matter, and their
    // rows are shown by background colour instead.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    const std::vector<const EditNote*> rows = s.eventRows();
    table->setRowCount(static_cast<int>(rows.size()));
    // Maps a row to its note. The handlers below keep copies of the ids and not the note pointers,
    // which an edit of the clip could leave dangling.
    std::vector<NoteId> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EditNote& n = *rows[i];
        ids.push_back(n.id);
        const bool chosen = s.selection().contains(n.id);
        const auto put = [&](int column, const std::string& text, bool editable) {
            auto* item = new QTableWidgetItem(qs(text));
            // Cells are enabled but not selectable. Editing is added just for the columns that ask
            // for it, and not at all in a read-only document.
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            if (editable && !s.document().isReadOnly())
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            if (chosen)
                item->setBackground(QColor(0xB3, 0xE5, 0xFC));
            table->setItem(static_cast<int>(i), column, item);
        };
        // Rows are numbered from 1 for the reader, while the ids are looked up from 0.
        put(colNumber, std::to_string(i + 1), false);
        put(colStart, s.positionText(n.start), false);
        // Tick, velocity and length are raw numbers taken from the note, so they can be typed
        // over. The position texts and the note name are formed from those values and stay fixed.
        put(colTick, std::to_string(n.start), true);
        put(colNote, shell::keyNoteName(n.pitch), false);
        put(colVelocity, std::to_string(n.velocity), true);
        put(colLength, std::to_string(n.length), true);
        // The end is derived and not stored: a note starting at tick 480 with length 240 ends at
        // 720.
        put(colEnd, s.positionText(n.start + n.length), false);
    }
    // Connected after the cells have been filled, because setting an item emits itemChanged too
    // and would otherwise be taken for typing.
    connect(table, &QTableWidget::itemChanged, this, [this, ids](QTableWidgetItem* item) {
        const auto row = static_cast<std::size_t>(item->row());
        if (row >= ids.size())
            return;
        const int column = item->column();
        // The three editable columns are the ones that can bring typed text here, so whatever is
        // neither tick nor velocity must be the length.
        const EventColumn which = column == colTick       ? EventColumn::tick
                                  : column == colVelocity ? EventColumn::velocity
                                                          : EventColumn::length;
        if (!m_state->editEventCell(ids[row], which, item->text().toStdString()))
            scheduleRender(); // the typed text goes back to the note's value
    });
    // A click in any cell makes that row's note the sole selection, in a read-only document too.
    connect(table, &QTableWidget::cellClicked, this, [this, ids](int row, int) {
        if (row >= 0 && static_cast<std::size_t>(row) < ids.size())
            m_state->selectOnly(ids[static_cast<std::size_t>(row)]);
    });
    return table;
}

// A side panel's card with its title and the "Mbyll" that closes it; the content goes into the returned column.
QVBoxLayout* MidiEditorView::sidePanelCard(QFrame* card, const QString& key, int width, const QString& title,
                                           const QString& closeKey, Panel panel, const QString& textWidgets)
{
    // The key is more than a name for lookups: the style rule below and the heading's name are
    // both built from it.
    card->setObjectName(key);
    card->setFixedWidth(width);
    // The background rule names this one card by its key. A bare QFrame rule would also reach the
    // labels inside, since QLabel is itself a QFrame. textWidgets is a selector list, such as
    // "QLabel, QCheckBox", for the widgets that need white text on the dark card.
    card->setStyleSheet(
        QString("QFrame#%1 { background: #2B2F35; border-radius: 10px; } %2 { color: white; }").arg(key, textWidgets));
    auto* column = new QVBoxLayout(card);
    auto* titleRow = new QHBoxLayout;
    auto* heading = new QLabel(title);
    // refreshCardTitle finds the heading by this pattern, the card's name followed by "Title", so
    // the two must stay alike.
    heading->setObjectName(key + "Title");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    titleRow->addWidget(heading, 1);
    auto* close = new QPushButton(translated("Mbyll"));
    close->setObjectName(closeKey);
    // The button can be clicked only while its panel is showing, so toggling the panel closes it.
    connect(close, &QPushButton::clicked, this, [this, panel] { m_state->viewport().togglePanel(panel); });
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    return column;
}

// Gives a number for the set of entries buildViewPanel creates. 0 stands for a track that is not a
// drum track, 1 for a drum track outside the map view, 2 for the map of a read-only document and 3
// for a map that may be changed. A new condition in the builder needs its own number here.
int MidiEditorView::viewPanelShape() const
{
    const MidiEditorState& s = *m_state;
    // Which entries the panel holds: the drum entries only on a drum track, the map's own ones only over the map.
    if (!s.document().isDrumTrack())
        return 0;
    if (!s.viewport().drumMapView())
        return 1;
    // Both cases have the button that switches between all keys and the used ones; 3 also has the
    // one that adds a key.
    return s.document().isReadOnly() ? 2 : 3;
}

// Writes the texts again in the present language. Both widgets are looked up by name, and one that
// is not there is skipped, so the tools panel can use this too.
void MidiEditorView::refreshCardTitle(QFrame& card, const QString& title, const char* closeKey)
{
    if (auto* heading = card.findChild<QLabel*>(card.objectName() + "Title"))
        heading->setText(title);
    if (auto* close = card.findChild<QPushButton*>(closeKey))
        close->setText(translated("Mbyll"));
}

// Tells whether a panel that is already built still has the right widgets. The number has a
// meaning only within one panel, since several panels use 0.
int MidiEditorView::sidePanelShape(Panel panel) const
{
    switch (panel) {
    case Panel::view:
        return viewPanelShape();
    case Panel::file:
        return filePanelShape();
    case Panel::transport:
        return transportPanelShape();
    case Panel::quant:
        return 0; // the same widgets for every clip
    default:
        return -1; // built again on every change
    }
}

QFrame* MidiEditorView::buildSidePanel(Panel panel)
{
    // The four panels named here have builders of their own; any other value gets the edit panel.
    QWidget* built = panel == Panel::view        ? buildViewPanel()
                     : panel == Panel::quant     ? buildQuantizePanel()
                     : panel == Panel::file      ? buildFilePanel()
                     : panel == Panel::transport ? buildTransportPanel()
                                                 : buildEditPanel();
    // The cast holds because each of these builders creates a QFrame. A builder returning another
    // kind of widget would break it.
    return static_cast<QFrame*>(built);
}

// Updates the texts and values of a card while leaving its widgets in place. The edit panel has no
// branch, because it is built again instead of refreshed.
void MidiEditorView::refreshSidePanel(Panel panel, QFrame& card)
{
    if (panel == Panel::view)
        refreshViewPanel(card);
    else if (panel == Panel::file)
        refreshFilePanel(card);
    else if (panel == Panel::transport)
        refreshTransportPanel(card);
    else if (panel == Panel::quant)
        refreshQuantizePanel(card);
}

// Creates the buttons without texts and leaves those to refreshViewPanel, so the wording stands in
// one place. The drum conditions below must agree with viewPanelShape.
QWidget* MidiEditorView::buildViewPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column =
        sidePanelCard(card, "rollViewPanel", 400, translated("Pamja"), "rollViewClose", Panel::view, "QLabel");
    const auto entry = [&](const QString& key, auto action) {
        auto* button = toolButton(QString(), key, false);
        connect(button, &QPushButton::clicked, this, [this, action] {
            // Runs before the action, so that a zoom or a fit is calculated with the axes as they
            // have just been reported.
            reportAxes();
            action(*m_state);
        });
        column->addWidget(button);
    };
    entry("rollZoomHOut", [](MidiEditorState& st) { st.viewport().zoomHorizontalStep(false); });
    entry("rollZoomHIn", [](MidiEditorState& st) { st.viewport().zoomHorizontalStep(true); });
    entry("rollZoomVOut", [](MidiEditorState& st) { st.viewport().zoomVertical(-2); });
    entry("rollZoomVIn", [](MidiEditorState& st) { st.viewport().zoomVertical(2); });
    entry("rollFitAll", [](MidiEditorState& st) { st.viewport().fitAllNotes(); });
    // The switches in this panel ask for a render themselves after flipping a flag; the zoom and
    // fit entries leave that out.
    entry("rollVelToggle", [this](MidiEditorState& st) {
        st.viewport().setVelocityLaneShown(!st.viewport().velocityLaneShown());
        scheduleRender();
    });
    if (s.document().isDrumTrack()) {
        entry("rollDrumMap", [this](MidiEditorState& st) {
            st.viewport().setDrumMapView(!st.viewport().drumMapView());
            scheduleRender();
        });
        // Adding a key changes the map, so it needs a writable document as well as the map view.
        // The switch between all keys and the used ones needs the map view alone.
        if (s.viewport().drumMapView() && !s.document().isReadOnly())
            entry("rollDrumAdd", [](MidiEditorState& st) { st.gestures().addDrumMapKey(); });
        if (s.viewport().drumMapView())
            entry("rollDrumAll", [this](MidiEditorState& st) {
                st.viewport().setAllDrumKeys(!st.viewport().allDrumKeys());
                scheduleRender();
            });
    }
    entry("rollEventToggle", [this](MidiEditorState& st) {
        st.viewport().setEventListShown(!st.viewport().eventListShown());
        scheduleRender();
    });
    entry("rollShortcuts", [this](MidiEditorState&) { openShortcutsDialog(); });
    refreshViewPanel(*card);
    return card;
}

// Sets each text and highlight from the state. Called at the end of building and whenever a
// standing card has to follow a change.
void MidiEditorView::refreshViewPanel(QFrame& card)
{
    const MidiEditorState& s = *m_state;
    // Looks the button up by name and passes over one the card does not have. The drum entries can
    // therefore be listed below without repeating the conditions of the builder.
    const auto set = [&](const char* key, const QString& text, bool highlighted) {
        if (auto* button = card.findChild<QPushButton*>(key))
            setToolButton(*button, text, highlighted);
    };
    refreshCardTitle(card, translated("Pamja"), "rollViewClose");
    set("rollZoomHOut", translated("Zvogëlo horizontalisht"), false);
    set("rollZoomHIn", translated("Zmadho horizontalisht"), false);
    set("rollZoomVOut", translated("Zvogëlo vertikalisht"), false);
    set("rollZoomVIn", translated("Zmadho vertikalisht"), false);
    set("rollFitAll", translated("Të gjitha notat në pamje (rreshta të hollë, gjithë pattern-i)"), false);
    set("rollVelToggle", translated("Shiriti i velocity"), s.viewport().velocityLaneShown());
    set("rollDrumMap", translated("Drum Map"), s.viewport().drumMapView());
    set("rollDrumAdd", translated("Shto një tast te Drum Map"), false);
    set("rollDrumAll",
        s.viewport().allDrumKeys() ? translated("Të gjitha tastet: kliko për vetëm ato që përdor track-u")
                                   : translated("Vetëm tastet që përdor track-u: kliko për të gjitha"),
        s.viewport().allDrumKeys());
    set("rollEventToggle", translated("Lista e eventeve"), s.viewport().eventListShown());
    set("rollShortcuts", translated("Shkurtoret e tastierës"), false);
    // The texts decide the width and height the buttons want, so the card is measured after they
    // have been set.
    card.adjustSize();
}

// Lays out the presets, the steppers, the four options, the preview and the two final buttons. The
// widgets are the same for every clip; captions, values and enabled states come from
// refreshQuantizePanel at the end.
QWidget* MidiEditorView::buildQuantizePanel()
{
    auto* card = new QFrame;
    QVBoxLayout* column = sidePanelCard(card, "rollQuantPanel", 540, translated("Quantize"), "rollQuantClose",
                                        Panel::quant, "QLabel, QCheckBox");

    auto* presetRow = new QHBoxLayout;
    auto* preset = toolButton(QString(), "qPreset", false);
    connect(preset, &QPushButton::clicked, this, [this] { openQuantizePresetPicker(); });
    presetRow->addWidget(preset, 1);
    auto* save = toolButton(QString(), "qPresetSave", false);
    connect(save, &QPushButton::clicked, this, [this] { openQuantizePresetSave(); });
    presetRow->addWidget(save);
    auto* remove = toolButton(QString(), "qPresetDelete", false);
    connect(remove, &QPushButton::clicked, this, [this] { m_state->quantizeControls().deleteQuantizePreset(); });
    presetRow->addWidget(remove);
    column->addLayout(presetRow);

    auto* steppers = new QGridLayout;
    int cell = 0;
    // Puts two controls on a row, each with its caption to the left, which makes four grid
    // columns. Cell 3 lands in row 1 with its caption in column 2 and its control in column 3. The
    // caption is named after the control's key, which is how the refresh finds it.
    const auto place = [&](const QString& key, QWidget* control) {
        const int row = cell / 2;
        const int col = (cell % 2) * 2;
        auto* caption = new QLabel;
        caption->setObjectName(key + "Caption");
        steppers->addWidget(caption, row, col);
        steppers->addWidget(control, row, col + 1);
        ++cell;
    };
    using Change = std::function<void(QuantizeSettings&, int)>;
    // The swing steps only where the settings let it apply, as they stand when the step is pressed.
    const auto stepper = [&](const QString& key, Change change, bool swing) {
        // A stepper is a minus button, a value and a plus button under names made from one key,
        // such as "qStrengthLess", "qStrengthValue" and "qStrengthMore".
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // The order of the directions sets the order on screen: the pass for -1 adds the minus
        // button, the pass for 1 adds the value first and then the plus button.
        for (int direction : {-1, 1}) {
            auto* button = new QPushButton(direction < 0 ? "−" : "+");
            button->setObjectName(key + (direction < 0 ? "Less" : "More"));
            button->setFixedWidth(32);
            // The direction and the change function are copied into the handler. The settings are
            // read when the button is pressed, not when it is built.
            connect(button, &QPushButton::clicked, this, [this, change, direction, swing] {
                if (!swing || m_state->quantizeControls().quantizeSettings().swingApplies())
                    m_state->quantizeControls().changeQuantizeSetting(
                        [&](QuantizeSettings& q) { change(q, direction); });
            });
            if (direction < 0)
                row->addWidget(button);
            else {
                auto* shown = new QLabel;
                shown->setObjectName(key + "Value");
                shown->setAlignment(Qt::AlignCenter);
                shown->setMinimumWidth(56);
                row->addWidget(shown);
                row->addWidget(button);
            }
        }
        place(key, box);
    };
    // Strength and swing move by one twentieth, which is shown as 5 percent.
    stepper(
        "qStrength", [](QuantizeSettings& q, int d) { q.strength = steppedShare(q.strength, d); }, false);
    stepper(
        "qSwing", [](QuantizeSettings& q, int d) { q.swing = steppedShare(q.swing, d); }, true);
    auto* tuplet = new QComboBox;
    tuplet->setObjectName("qTuplet");
    // The tuplet's number is kept as item data, because the text cannot serve as the value: the
    // entry for 1 is left blank here and named by the refresh in the present language.
    for (int t : quantizeTuplets())
        tuplet->addItem(t == 1 ? QString() : QString::number(t), t);
    // activated is emitted for a choice by the user and not when the refresh sets the index, so a
    // refresh does not count as a change.
    connect(tuplet, &QComboBox::activated, this, [this, tuplet](int index) {
        const int chosen = tuplet->itemData(index).toInt();
        m_state->quantizeControls().changeQuantizeSetting([chosen](QuantizeSettings& q) { q.tuplet = chosen; });
    });
    place("qTuplet", tuplet);
    // The two ranges move by 5 and stop at 0: from 3, a step down gives max(0, -2) = 0. There is
    // no upper limit in this step.
    stepper(
        "qCatch", [](QuantizeSettings& q, int d) { q.catchRange = std::max(0, q.catchRange + 5 * d); }, false);
    stepper(
        "qSafe", [](QuantizeSettings& q, int d) { q.safeRange = std::max(0, q.safeRange + 5 * d); }, false);
    // Unlike the ranges above, this one moves by 1, with the same floor of 0.
    stepper(
        "qRough", [](QuantizeSettings& q, int d) { q.rough = std::max(0, q.rough + d); }, false);
    column->addLayout(steppers);

    auto* boxes = new QGridLayout;
    // The position counts through two columns, row by row: 3 is row 1, column 1.
    const auto check = [&](const QString& key, int at, std::function<void(bool)> set) {
        auto* box = new QCheckBox;
        box->setObjectName(key);
        // toggled also fires when code sets the box. The refresh therefore has to block the box's
        // signals while it writes the state into it.
        connect(box, &QCheckBox::toggled, this, [set](bool value) { set(value); });
        boxes->addWidget(box, at / 2, at % 2);
    };
    // The soft and automatic options have setters of their own and are followed by an explicit
    // render. The two between them are fields of the quantize settings and go through
    // changeQuantizeSetting.
    check("qSoft", 0, [this](bool on) {
        m_state->quantizeControls().setSoftQuantize(on);
        scheduleRender();
    });
    check("qMoveCc", 1, [this](bool on) {
        m_state->quantizeControls().changeQuantizeSetting([on](QuantizeSettings& q) { q.controllers = on; });
    });
    check("qLengths", 2, [this](bool on) {
        m_state->quantizeControls().changeQuantizeSetting([on](QuantizeSettings& q) { q.lengths = on; });
    });
    check("qAuto", 3, [this](bool on) {
        m_state->quantizeControls().setAutoApplyQuantize(on);
        scheduleRender();
    });
    column->addLayout(boxes);

    auto* preview = new PainterCanvas<QuantizePreviewPainter>;
    preview->setObjectName("qPreview");
    preview->setFixedHeight(46);
    column->addWidget(preview);

    auto* actions = new QHBoxLayout;
    auto* reset = toolButton(QString(), "qReset", false);
    // Turns the quantize off; the button is enabled only while it is on.
    connect(reset, &QPushButton::clicked, this, [this] { m_state->quantizeControls().quantizeOff(); });
    actions->addWidget(reset);
    actions->addStretch(1);
    auto* apply = toolButton(QString(), "qApply", true);
    connect(apply, &QPushButton::clicked, this, [this] { m_state->quantizeControls().applyQuantize(); });
    actions->addWidget(apply);
    column->addLayout(actions);
    // Must come last, since it looks up by name the widgets created above.
    refreshQuantizePanel(*card);
    return card;
}

// Writes the present settings into the standing widgets. Deleting a preset is possible only while
// one is chosen, and resetting only while the quantize is on. Applying needs a document that may
// be changed and a grid of more than one tick.
void MidiEditorView::refreshQuantizePanel(QFrame& card)
{
    const MidiEditorState& s = *m_state;
    const QuantizeSettings settings = s.quantizeControls().quantizeSettings();
    refreshCardTitle(card, translated("Quantize"), "rollQuantClose");
    const auto set = [&](const char* key, const QString& text, bool highlighted, bool enabled) {
        if (auto* button = card.findChild<QPushButton*>(key)) {
            setToolButton(*button, text, highlighted);
            button->setEnabled(enabled);
        }
    };
    const auto label = [&](const QString& key, const QString& text) {
        if (auto* shown = card.findChild<QLabel*>(key))
            shown->setText(text);
    };
    set("qPreset", qs(s.quantizeControls().quantizePresetName().value_or(noteLengthLabel(s.viewport().gridTicks()))),
        false, true);
    set("qPresetSave", translated("Ruaj preset"), false, true);
    set("qPresetDelete", translated("Fshi preset"), false, s.quantizeControls().quantizePresetName().has_value());
    // Rounds to the nearest percent, because a share such as 0.55 has no exact binary form: times
    // 100 it may land beside 55, and the rounding brings it back to "55%".
    const auto percent = [](double share) { return QString::number(std::lround(share * 100)) + "%"; };
    // Fills both labels of a stepper from its key. The caption's name comes from place and the
    // value's from the stepper helper in the builder.
    const auto stepper = [&](const QString& key, const QString& caption, const QString& value) {
        label(key + "Caption", caption);
        label(key + "Value", value);
    };
    stepper("qStrength", translated("Forca"), percent(settings.strength));
    stepper("qSwing", translated("Swing"), percent(settings.swing));
    label("qTupletCaption", translated("Tuplet"));
    if (auto* tuplet = card.findChild<QComboBox*>("qTuplet")) {
        const QSignalBlocker quiet(tuplet);
        // The entry for 1 is found by its data, whatever text it has. findData returns -1 when
        // nothing matches, and the lower bound turns that into the first entry.
        tuplet->setItemText(std::max(0, tuplet->findData(1)), translated("Off"));
        tuplet->setCurrentIndex(std::max(0, tuplet->findData(settings.tuplet)));
    }
    stepper("qCatch", translated("Catch Range"), ticksOrDash(settings.catchRange));
    stepper("qSafe", translated("Safe Range"), ticksOrDash(settings.safeRange));
    stepper("qRough", translated("Rough"), ticksOrDash(settings.rough));
    const auto check = [&](const char* key, const QString& text, bool on) {
        if (auto* box = card.findChild<QCheckBox*>(key)) {
            // Without the blocker, setChecked would emit toggled and the handler would write the
            // value back as if the user had clicked; for two of the boxes it would also schedule
            // another render.
            const QSignalBlocker quiet(box);
            box->setText(text);
            box->setChecked(on);
        }
    };
    check("qSoft", translated("Soft Quantize"), s.quantizeControls().softQuantize());
    check("qMoveCc", translated("Lëviz kontrollerët"), settings.controllers);
    check("qLengths", translated("Edhe gjatësitë"), settings.lengths);
    check("qAuto", translated("Zbato vetë"), s.quantizeControls().autoApplyQuantize());
    // The painter gets a copy of the settings and the lengths of bar and beat, so the preview has
    // to be given a new one after each change.
    if (auto* preview = card.findChild<PainterCanvas<QuantizePreviewPainter>*>("qPreview"))
        preview->setPainter({settings, s.document().barTicks(), s.document().beatTicks()});
    set("qReset", translated("Kthe si ishte"), false, s.quantizeControls().quantizeOn());
    set("qApply", translated("Zbato Quantize"), true, !s.document().isReadOnly() && s.viewport().gridTicks() > 1);
    card.adjustSize();
}

// Holds the operations on notes. What it shows depends on the document, the selection and the
// whole-element mode, so the card is made anew from the state and has no refresh function.
QWidget* MidiEditorView::buildEditPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column =
        sidePanelCard(card, "rollOpsPanel", 560, translated("Edit"), "rollOpsClose", Panel::ops, "QLabel");

    auto* body = new QWidget;
    auto* flow = new shell::FlowLayout(body, 4);
    // Says what the buttons will act on. The whole-element mode comes first, even when notes are
    // selected; without it an empty selection stands for the whole page, and otherwise the number
    // of selected notes is named.
    const std::string scopeSource = s.document().wholeElement() ? "Punon te: gjithë elementi {e}, të gjitha track-et"
                                    : s.selection().empty()     ? "Punon te: gjithë faqja ({e}, {t})"
                                                                : "Punon te: {n} nota të zgjedhura";
    const QString scopeText = translated(scopeSource, {{"e", s.document().currentElementName()},
                                                       {"t", s.document().currentTrackName()},
                                                       {"n", std::to_string(s.selection().size())}});
    auto* scope = new QLabel;
    scope->setObjectName("rollScope");
    scope->setMaximumWidth(320);
    // Element and track names can be long, so the text is cut to the label's 320 pixels and given
    // in full as the tooltip.
    scope->setText(scope->fontMetrics().elidedText(scopeText, Qt::ElideRight, 320));
    scope->setToolTip(scopeText);
    flow->addWidget(scope);
    // Returns the button so that a caller can still add a tooltip to it, as the ones labelled with
    // a symbol do.
    const auto button = [&](const QString& text, const QString& key, auto action, bool enabled = true) {
        auto* b = toolButton(text, key, false);
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, this, [this, action] { action(*m_state); });
        flow->addWidget(b);
        return b;
    };
    const auto label = [&](const QString& text) { flow->addWidget(new QLabel(text)); };
    const bool whole = s.document().wholeElement();
    // The switch to the whole element is offered only where the document may be changed and isPa5x
    // is false.
    if (!s.document().isReadOnly() && !s.document().isPa5x()) {
        auto* wholeChip = chip(translated("Gjithë elementi"), "rollWhole", whole);
        connect(wholeChip, &QPushButton::toggled, this, [this](bool on) { m_state->document().setWholeElement(on); });
        flow->addWidget(wholeChip);
    }
    // In whole-element mode a step runs over the element's styles instead of the page's notes.
    const auto step = [whole](WholeElementStep wholeStep, auto pageStep) {
        // Wraps two versions of an operation into one action. The mode is copied while the panel
        // is built, so a button does what its panel announced in the scope text.
        return [whole, wholeStep, pageStep](MidiEditorState& st) {
            if (whole)
                st.document().runWholeElementStep(wholeStep);
            else
                pageStep(st);
        };
    };
    // Copying leaves the document alone, so it stays available in a read-only one. It works on the
    // page's notes and has no whole-element step, so it is left out in that mode.
    if (!whole)
        button(translated("Copy"), "rollCopy", [](MidiEditorState& st) { st.copyNotes(); });
    if (!s.document().isReadOnly()) {
        // Paste is shown but disabled while the clipboard is empty, which keeps the row from
        // shifting when something is copied.
        if (!whole)
            button(
                translated("Paste"), "rollPaste", [](MidiEditorState& st) { st.pasteNotes(false); },
                !s.clipboard().empty());
        button(translated("Delete"), "rollDelete",
               step(WholeElementStep::erase, [](MidiEditorState& st) { st.deleteNotes(); }));
        // With a grid of one tick or less the button is disabled, in whole-element mode as well.
        button(translated("Quantize"), "rollQuant",
               step(WholeElementStep::quantize, [](MidiEditorState& st) { st.quantizeControls().applyQuantize(); }),
               s.viewport().gridTicks() > 1);
        label(translated("Volumi"));
        // The volume buttons change velocities by 5 at a time. The page's step takes the signed
        // amount, while the whole element has a separate step for each direction.
        button("−", "rollVelDown",
               step(WholeElementStep::velocityDown, [](MidiEditorState& st) { st.stepVelocity(-5); }))
            ->setToolTip(translated("Volumi -5"));
        button("+", "rollVelUp", step(WholeElementStep::velocityUp, [](MidiEditorState& st) { st.stepVelocity(5); }))
            ->setToolTip(translated("Volumi +5"));
        label(translated("Transpose"));
        button("▼", "rollSemiDown",
               step(WholeElementStep::transposeDown, [](MidiEditorState& st) { st.stepSemitone(-1); }))
            ->setToolTip(translated("Një gjysmëton poshtë"));
        button("▲", "rollSemiUp", step(WholeElementStep::transposeUp, [](MidiEditorState& st) { st.stepSemitone(1); }))
            ->setToolTip(translated("Një gjysmëton lart"));
        // Shifting by the grid has no whole-element step, so these two buttons exist only for the
        // page's notes.
        if (!whole) {
            label(translated("Zhvendos"));
            button("◀", "rollGridBack", [](MidiEditorState& st) {
                st.shiftByGrid(-1);
            })->setToolTip(translated("Një hap grile prapa"));
            button("▶", "rollGridForward", [](MidiEditorState& st) {
                st.shiftByGrid(1);
            })->setToolTip(translated("Një hap grile para"));
        }
        button(translated("Velocity"), "rollVelDialog", [this](MidiEditorState&) { openVelocityDialog(); });
        // The slider works on a selection, so it is absent when nothing is selected or there is no
        // clip.
        if (!s.selection().empty() && s.document().clip()) {
            long sum = 0;
            long count = 0;
            // Counts the selected notes that are actually in this clip; an id in the selection
            // that belongs to none of its notes adds nothing.
            for (const EditNote& n : s.document().clip()->notes)
                if (s.selection().contains(n.id)) {
                    sum += n.velocity;
                    ++count;
                }
            // The slider starts at the average, rounded down by the integer division: velocities
            // 100 and 101 give 201 / 2 = 100. The 100 for an empty count also avoids a division by
            // zero.
            const int mean = count > 0 ? static_cast<int>(sum / count) : 100;
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName("rollVelSlider");
            // Velocity 0 is left out because MIDI treats a note-on with velocity 0 as a note-off.
            slider->setRange(1, 127);
            // Set before valueChanged is connected. In the other order, merely building the panel
            // would give all the selected notes the average velocity.
            slider->setValue(mean);
            slider->setFixedWidth(150);
            auto* shown = new QLabel(QString::number(mean));
            shown->setObjectName("rollVelSliderValue");
            // Each movement gives the selected notes the same new value; the differences between
            // them are not kept.
            connect(slider, &QSlider::valueChanged, this, [this, shown](int v) {
                shown->setText(QString::number(v));
                m_state->setSelectionVelocity(v);
            });
            // While the handle is held only the roll is painted again, so the slider keeps the pointer; the panels
            // follow when it is let go.
            connect(slider, &QSlider::sliderPressed, this, [this] { m_sliderHeld = true; });
            // The flag is lowered before the render is requested, so that render finds the slider
            // free and can bring the panels up to date. Ending the gesture comes in between, after
            // the last value of the drag.
            connect(slider, &QSlider::sliderReleased, this, [this] {
                m_sliderHeld = false;
                m_state->endVelocityGesture();
                scheduleRender();
            });
            flow->addWidget(slider);
            flow->addWidget(shown);
        }
    }
    // The wrapped rows decide the card's height; it would otherwise keep the unwrapped layout's.
    const QMargins margins = column->contentsMargins();
    body->setFixedHeight(flow->heightForWidth(card->width() - margins.left() - margins.right()));
    column->addWidget(body);
    card->adjustSize();
    return card;
}

int MidiEditorView::filePanelShape() const
{
    const MidiEditorState& s = *m_state;
    // The imports only on a page that may change, the element's only on a Pa4X style; the cancel only while a WAV
    // export runs.
    const bool imports = !s.document().isReadOnly();
    const bool elementImport = imports && !s.document().isPa5x() && s.document().currentStyleModel();
    // Packs three conditions into bits: 1 for the imports, 2 for the element import, 4 for a
    // running WAV export. A writable style during an export gives 1 + 2 + 4 = 7, a read-only one
    // at rest gives 0. Bit 2 does not occur without bit 1, since importing an element also needs a
    // writable document.
    return (imports ? 1 : 0) | (elementImport ? 2 : 0) | (s.document().exportingWav() ? 4 : 0);
}

// Creates the buttons that match the present shape and wraps them in a flowing body. Starting or
// ending a WAV export changes the shape, and with it whether the cancel button belongs here.
QWidget* MidiEditorView::buildFilePanel()
{
    auto* card = new QFrame;
    QVBoxLayout* column = sidePanelCard(card, "rollFilePanel", 420, translated("Import / Export"), "rollFileClose",
                                        Panel::file, "QLabel");
    auto* body = new QWidget;
    body->setObjectName("rollFileBody");
    auto* flow = new shell::FlowLayout(body, 6);
    // The builder reads the same bits that sidePanelShape reports, so the conditions for the
    // buttons are kept in one place.
    const int shape = filePanelShape();
    // Actions here get the document alone, because importing and exporting are all this panel
    // does.
    const auto button = [&](const QString& key, auto action) {
        auto* b = toolButton(QString(), key, false);
        connect(b, &QPushButton::clicked, this, [this, action] { action(m_state->document()); });
        flow->addWidget(b);
    };
    if (shape & 1)
        button("rollImportTrack", [](ClipDocument& d) { d.importMidiToTrack(); });
    if (shape & 2)
        button("rollImportElement", [](ClipDocument& d) { d.importMidiToElement(); });
    button("rollExportMidi", [](ClipDocument& d) { d.exportMidi(); });
    button("exportWav", [](ClipDocument& d) { d.exportWav(); });
    if (shape & 4)
        button("cancelExportWav", [](ClipDocument& d) { d.cancelWavExport(); });
    column->addWidget(body);
    refreshFilePanel(*card);
    return card;
}

// Sets texts and enabled states; a button that was not built is skipped.
void MidiEditorView::refreshFilePanel(QFrame& card)
{
    const MidiEditorState& s = *m_state;
    refreshCardTitle(card, translated("Import / Export"), "rollFileClose");
    const auto set = [&](const char* key, const QString& text, bool enabled) {
        if (auto* button = card.findChild<QPushButton*>(key)) {
            setToolButton(*button, text, false);
            button->setEnabled(enabled);
        }
    };
    // The track import and the MIDI export need a clip. The WAV export needs one too and is also
    // disabled while an export is running. The element import and the cancel are enabled whenever
    // they are there.
    const bool hasClip = s.document().clip().has_value();
    set("rollImportTrack", translated("MIDI → track"), hasClip);
    set("rollImportElement", translated("MIDI → element"), true);
    set("rollExportMidi", translated("Eksporto MIDI"), hasClip);
    set("exportWav", translated("Eksporto WAV"), hasClip && !s.document().exportingWav());
    set("cancelExportWav", translated("Anulo"), true);
    // The widths of the texts decide where the rows wrap, so the height can be fitted only after
    // they are set.
    fitWrappedCard(card, "rollFileBody");
}

namespace {

// The meters the transport panel offers, and the clip's own one after them when it is none of those.
std::vector<std::pair<int, int>> meterChoices(std::pair<int, int> current)
{
    // The order matters, since the transport panel's list is addressed by index. The number of
    // fixed entries, 13, is used again in transportPanelShape.
    std::vector<std::pair<int, int>> meters{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4},  {7, 4}, {3, 8},
                                            {5, 8}, {6, 8}, {7, 8}, {9, 8}, {11, 8}, {12, 8}};
    // The clip's own meter is thus certain to be in the result: 10/8 is appended as a fourteenth
    // entry, while 4/4 is already there and is not repeated.
    if (std::ranges::find(meters, current) == meters.end())
        meters.push_back(current);
    return meters;
}

} // namespace

int MidiEditorView::transportPanelShape() const
{
    const MidiEditorState& s = *m_state;
    const std::pair<int, int> current{s.document().meterNumerator(), s.document().meterDenominator()};
    // A list longer than the 13 fixed meters means the current one was appended. If the fixed list
    // grows, the comparison below has to change with it.
    const std::vector<std::pair<int, int>> meters = meterChoices(current);
    // The meter list names an odd meter of the clip's own as its last entry: another one is another list.
    const int oddMeter = meters.size() > 13 ? current.first * 100 + current.second : 0;
    // The three lowest bits hold read-only, the presence of a context and the presence of a clip;
    // the odd meter sits above them. 10/8 becomes 10 * 100 + 8 = 1008, shifted by three 8064, and
    // with a context and a clip on a writable page the shape is 8070. Listed meters add 0, so
    // changing between them keeps the panel.
    return (s.document().isReadOnly() ? 1 : 0) | (s.page().context ? 2 : 0) | (s.document().clip() ? 4 : 0) |
           oddMeter << 3;
}

// Builds the playback, recording, tempo and meter controls in one flowing row. Each widget that
// depends on a condition must have that condition in transportPanelShape, or the standing card
// would not be replaced when it changes.
QWidget* MidiEditorView::buildTransportPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column = sidePanelCard(card, "rollTransportPanel", 560, translated("Transport"), "rollTransportClose",
                                        Panel::transport, "QLabel, QCheckBox");
    auto* body = new QWidget;
    body->setObjectName("rollTransportBody");
    auto* flow = new shell::FlowLayout(body, 6);
    // Texts stand level with the buttons beside them.
    const int rowHeight = [] {
        // Measures a temporary button that is never shown, because the flow layout places a label
        // at its own height and it would sit out of line beside the buttons.
        QPushButton probe("Stop");
        probe.setStyleSheet("QPushButton { padding: 4px 8px; }");
        return probe.sizeHint().height();
    }();
    // The action gets the state when the button is clicked, so the buttons below act on the tempo
    // and playback of that moment.
    const auto button = [&](const QString& key, std::function<void(MidiEditorState&)> act) {
        auto* b = toolButton(QString(), key, false);
        connect(b, &QPushButton::clicked, this, [this, act = std::move(act)] { act(*m_state); });
        flow->addWidget(b);
        return b;
    };
    const auto text = [&](const QString& key) {
        auto* label = new QLabel;
        label->setObjectName(key);
        label->setFixedHeight(rowHeight);
        flow->addWidget(label);
    };
    button("rollHome", [](MidiEditorState& st) { st.transport().seek(0); });
    button("rollBarBack", [](MidiEditorState& st) { st.transport().stepBar(-1); });
    // One button serves both directions and decides by the playback state at the click, whatever
    // its text says.
    button("rollPlayPause", [](MidiEditorState& st) {
        if (st.transport().isPlaying())
            st.transport().pause();
        else
            st.transport().play();
    });
    button("rollStop", [](MidiEditorState& st) { st.transport().stop(); });
    button("rollBarForward", [](MidiEditorState& st) { st.transport().stepBar(1); });
    button("rollLoop", [](MidiEditorState& st) { st.runCommand("loop"); });
    // Recording writes notes, so the button is absent in a read-only document; playback and the
    // metronome remain.
    if (!s.document().isReadOnly())
        button("rollTransportRecord", [](MidiEditorState& st) { st.transport().toggleRecording(); });
    button("rollTransportMetro", [](MidiEditorState& st) { st.transport().toggleMetronome(); });
    // The count-in, the automatic quantize and the monitoring are settings of the context. On a
    // page without one these widgets are not built.
    if (MidiEditorContext* context = s.page().context) {
        text("rollCountInCaption");
        auto* countIn = new QComboBox;
        countIn->setObjectName("rollCountIn");
        // The position in the list is the number of bars: index 2, shown as "-2", stores 2 in
        // countInBars. The entries cannot be reordered without changing the handler.
        countIn->addItems({"0", "-1", "-2"});
        connect(countIn, &QComboBox::activated, this, [context](int bars) { context->countInBars = bars; });
        flow->addWidget(countIn);
        const auto toggle = [&](const QString& key, bool& flag) {
            auto* box = new QCheckBox;
            box->setObjectName(key);
            // The captured reference is bound to the context's own field, not to the parameter of
            // this helper, so it stays valid after the helper returns. The context must live as
            // long as the check boxes do.
            connect(box, &QCheckBox::toggled, this, [&flag](bool on) { flag = on; });
            flow->addWidget(box);
        };
        toggle("rollRecQuant", context->autoQuantize);
        toggle("rollMonitor", context->monitor);
    }
    // The step starts from the document's exact tempo, not from the rounded number on the label.
    button("rollTempoDown", [](MidiEditorState& st) { st.transport().setTempo(st.document().editorTempo() - 1); });
    text("rollTempo");
    button("rollTempoUp", [](MidiEditorState& st) { st.transport().setTempo(st.document().editorTempo() + 1); });
    auto* meter = new QComboBox;
    meter->setObjectName("meter");
    // Made by the same function as in the refresh, so an index means the same meter in both
    // places.
    const std::vector<std::pair<int, int>> meters =
        meterChoices({s.document().meterNumerator(), s.document().meterDenominator()});
    for (const auto& [n, d] : meters)
        meter->addItem(QString("%1/%2").arg(n).arg(d));
    // Keeps its own copy of the list, so the index it receives is looked up in the very list the
    // entries were made from, even if the document's meter has changed since.
    connect(meter, &QComboBox::activated, this, [this, meters](int at) {
        const auto [n, d] = meters[static_cast<std::size_t>(at)];
        m_state->document().changeMeter(n, d);
    });
    flow->addWidget(meter);
    // The length in bars exists only for a clip. Its presence is one of the bits of the shape, so
    // the label comes and goes with the clip.
    if (s.document().clip())
        text("rollClipBars");
    if (!s.document().isReadOnly())
        button("rollTransportQuant", [](MidiEditorState& st) { st.quantizeControls().toggleQuantize(); });
    column->addWidget(body);
    refreshTransportPanel(*card);
    return card;
}

// Brings texts, marks and list positions in line with the transport, the document and the context.
// Widgets left out by the builder are passed over.
void MidiEditorView::refreshTransportPanel(QFrame& card)
{
    const MidiEditorState& s = *m_state;
    refreshCardTitle(card, translated("Transport"), "rollTransportClose");
    const auto set = [&](const char* key, const QString& text, bool on) {
        if (auto* button = card.findChild<QPushButton*>(key))
            setToolButton(*button, text, on);
    };
    const auto label = [&](const char* key, const QString& text) {
        if (auto* shown = card.findChild<QLabel*>(key))
            shown->setText(text);
    };
    set("rollHome", translated("Në fillim (Home)"), false);
    set("rollBarBack", translated("Një masë prapa"), false);
    // Read once, so that the text and the highlight of the play button agree.
    const bool playing = s.transport().isPlaying();
    set("rollPlayPause", playing ? translated("Pauzë (Space)") : translated("Luaj (Space)"), playing);
    set("rollStop", translated("Stop"), false);
    set("rollBarForward", translated("Një masë para"), false);
    set("rollLoop", translated("Loop"), s.gestures().loopOn());
    const bool recording = s.transport().isRecording();
    set("rollTransportRecord", recording ? translated("Ndal regjistrimin") : translated("Regjistro"), recording);
    set("rollTransportMetro", translated("Metronomi ON/OFF"), s.transport().metronomeOn());
    if (const MidiEditorContext* context = s.page().context) {
        label("rollCountInCaption", translated("Para regjistrimit"));
        if (auto* countIn = card.findChild<QComboBox*>("rollCountIn")) {
            const QSignalBlocker quiet(countIn);
            // The list has three entries, so the stored number is held within 0 to 2 for display.
            // The context's own value is not altered by this.
            countIn->setCurrentIndex(std::clamp(context->countInBars, 0, 2));
        }
        const auto toggle = [&](const char* key, const QString& text, bool on) {
            if (auto* box = card.findChild<QCheckBox*>(key)) {
                // Keeps setChecked from running the handler, which writes into the context.
                const QSignalBlocker quiet(box);
                box->setText(text);
                box->setChecked(on);
            }
        };
        toggle("rollRecQuant", translated("Auto Quantize"), context->autoQuantize);
        toggle("rollMonitor", translated("Dëgjo tastierën"), context->monitor);
    }
    set("rollTempoDown", translated("Tempo –"), false);
    // Rounded for display only: a tempo of 119.6 reads "120 BPM", and a step down from there sets
    // 118.6.
    label("rollTempo", QString::number(std::lround(s.document().editorTempo())) + " BPM");
    set("rollTempoUp", translated("Tempo +"), false);
    if (auto* meter = card.findChild<QComboBox*>("meter")) {
        const QSignalBlocker quiet(meter);
        meter->setToolTip(
            translated("Metri lexohet nga skedari i stilit për çdo element. Ndryshimi ruhet te stili; gjatësia e "
                       "pattern-it nuk ndryshon."));
        const std::pair<int, int> current{s.document().meterNumerator(), s.document().meterDenominator()};
        const std::vector<std::pair<int, int>> meters = meterChoices(current);
        // The meter is sure to be found, because meterChoices appends it when it is missing. The
        // entries on screen match this list as long as the panel is rebuilt on a change of shape,
        // which an odd meter brings about.
        meter->setCurrentIndex(static_cast<int>(std::ranges::find(meters, current) - meters.begin()));
    }
    if (s.document().clip()) {
        // Divides the clip's length by that of a bar, with at least 1 as divisor to avoid dividing
        // by zero. With bars of 1920 ticks, 3840 gives 2 and 2880 gives 1.5.
        const double bars = static_cast<double>(s.document().clip()->length) /
                            static_cast<double>(std::max<std::int64_t>(1, s.document().barTicks()));
        // Tested on the integer ticks rather than on the quotient, so an exact number of bars is
        // shown without a decimal: "2", but "1.5".
        const bool whole = s.document().clip()->length % std::max<std::int64_t>(1, s.document().barTicks()) == 0;
        label("rollClipBars", QString::number(bars, 'f', whole ? 0 : 1) + " " + translated("masa"));
    }
    const bool quantizeOn = s.quantizeControls().quantizeOn();
    set("rollTransportQuant", quantizeOn ? translated("Quantize ON") : translated("Quantize OFF"), quantizeOn);
    // Comes after the texts, since longer ones can push the controls onto another row.
    fitWrappedCard(card, "rollTransportBody");
}

// Builds the card for choosing a tool and how it draws. It does not use sidePanelCard, because it
// is shown by a flag of its own and not by a Panel value, but it follows the same naming so that
// refreshCardTitle works on it.
QFrame* MidiEditorView::buildToolsPanel()
{
    auto* card = new QFrame;
    card->setObjectName("rollToolsPanel");
    card->setFixedWidth(350);
    card->setStyleSheet("QFrame#rollToolsPanel { background: #2B2F35; border-radius: 10px; } QLabel { color: white; }");
    auto* column = new QVBoxLayout(card);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel;
    title->setObjectName("rollToolsPanelTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title, 1);
    auto* close = new QPushButton;
    close->setObjectName("rollToolsClose");
    connect(close, &QPushButton::clicked, this, [this] {
        // Sets the flag to false outright instead of toggling a panel, and asks for the render
        // that takes the card away.
        m_state->viewport().setToolsPanelShown(false);
        scheduleRender();
    });
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    auto* toolRow = new QHBoxLayout;
    for (const RollToolInfo& info : rollTools()) {
        // The tool's id is the button's name, by which the refresh finds it again.
        auto* button = toolButton(QString(), qs(info.id), false);
        const RollTool chosen = info.tool;
        connect(button, &QPushButton::clicked, this, [this, chosen] {
            m_state->gestures().setTool(chosen);
            scheduleRender();
        });
        toolRow->addWidget(button);
    }
    toolRow->addStretch(1);
    column->addLayout(toolRow);

    // Adds a row with a caption and a list and returns the list for filling. The fixed caption
    // width lines up the three lists.
    const auto choice = [&](const QString& key, const QString& captionKey) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel;
        caption->setObjectName(captionKey);
        caption->setFixedWidth(92);
        row->addWidget(caption);
        auto* box = new QComboBox;
        box->setObjectName(key);
        row->addWidget(box, 1);
        column->addLayout(row);
        return box;
    };
    QComboBox* form = choice("toolForm", "toolFormCaption");
    // Blank entries hold the places. The refresh writes the texts by index, so their number and
    // order have to follow drawFormLabels.
    for (std::size_t i = 0; i < drawFormLabels().size(); ++i)
        form->addItem(QString());
    connect(form, &QComboBox::activated, this, [this](int index) {
        // The index from the list is an index into the labels. at() throws rather than reading
        // past the end if the two ever differ in length.
        m_state->gestures().setDrawForm(drawFormLabels().at(static_cast<std::size_t>(index)).first);
        // Choosing a pencil shape also takes up the pencil. A read-only document keeps its tool,
        // since drawing is not available there.
        if (!m_state->document().isReadOnly())
            m_state->gestures().setTool(RollTool::draw);
        scheduleRender();
    });
    QComboBox* snap = choice("toolSnap", "toolSnapCaption");
    for (std::size_t i = 0; i < snapModeLabels().size(); ++i)
        snap->addItem(QString());
    connect(snap, &QComboBox::activated, this, [this](int index) {
        m_state->viewport().setSnapMode(snapModeLabels().at(static_cast<std::size_t>(index)).first);
        scheduleRender();
    });
    QComboBox* length = choice("toolLen", "toolLenCaption");
    // The value 0 stands for a length that follows the grid. It comes first, which is where the
    // refresh writes its text and where an unknown length falls back to.
    length->addItem(QString(), 0);
    for (const NoteLength& entry : noteLengthTable())
        if (entry.ticks <= kWholeNoteTicks)
            length->addItem(qs(entry.label), entry.ticks);
    connect(length, &QComboBox::activated, this, [this, length](int index) {
        m_state->viewport().setDrawLength(length->itemData(index).toInt());
        scheduleRender();
    });
    auto* hint = new QLabel;
    hint->setObjectName("toolHint");
    hint->setWordWrap(true);
    column->addWidget(hint);
    refreshToolsPanel(*card);
    return card;
}

// Shows the state's tool and choices in the standing card and renews the texts. The lists are
// updated with their signals blocked.
void MidiEditorView::refreshToolsPanel(QFrame& card)
{
    const MidiEditorState& s = *m_state;
    refreshCardTitle(card, translated("MIDI Tools"), "rollToolsClose");
    // The tools, each with its text as tooltip; a read-only source keeps select alone.
    static const std::map<RollTool, QString> glyphs = {{RollTool::select, "➚"},
                                                       {RollTool::draw, "✎"},
                                                       {RollTool::erase, "⌫"},
                                                       {RollTool::split, "✂"},
                                                       {RollTool::glue, "⊕"}};
    for (const RollToolInfo& info : rollTools())
        if (auto* button = card.findChild<QPushButton*>(qs(info.id))) {
            // at() throws for a tool without a glyph, so a new entry in rollTools needs one in the
            // map above.
            setToolButton(*button, glyphs.at(info.tool), info.tool == s.gestures().tool());
            button->setToolTip(translated(info.text));
            button->setEnabled(info.tool == RollTool::select || !s.document().isReadOnly());
        }
    const auto caption = [&](const char* key, const QString& text) {
        if (auto* label = card.findChild<QLabel*>(key))
            label->setText(text);
    };
    caption("toolFormCaption", translated("Forma e lapsit"));
    caption("toolSnapCaption", translated("Lëvizja"));
    caption("toolLenCaption", translated("Gjatësia"));
    caption("toolHint", translated("Shift gjatë lëvizjes: vetëm një drejtim. Alt: pa grilë."));
    // The lists show the state's choice; setting it sends no change back.
    const auto refreshList = [&](const char* key, const auto& labels, const auto& current) {
        auto* box = card.findChild<QComboBox*>(key);
        if (!box)
            return;
        const QSignalBlocker quiet(box);
        // The choice when no label matches the state: the list keeps its position, or takes the
        // first entry if it has none yet.
        int chosen = box->currentIndex() < 0 ? 0 : box->currentIndex();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Each text is written by position, which relies on the builder having made one entry
            // for each label.
            box->setItemText(static_cast<int>(i), translated(labels[i].second));
            if (labels[i].first == current)
                chosen = static_cast<int>(i);
        }
        box->setCurrentIndex(chosen);
    };
    refreshList("toolForm", drawFormLabels(), s.gestures().drawForm());
    refreshList("toolSnap", snapModeLabels(), s.viewport().snapMode());
    if (auto* length = card.findChild<QComboBox*>("toolLen")) {
        const QSignalBlocker quiet(length);
        length->setItemText(0, translated("Si grila"));
        // A draw length that is not in the list, such as one longer than a whole note, gives -1
        // and is shown as the first entry. The state's value stays as it is.
        length->setCurrentIndex(std::max(0, length->findData(s.viewport().drawLength())));
    }
    // The hint wraps and the texts vary in length, so the card takes its size last.
    card.adjustSize();
}

} // namespace brovane::midi_editor
