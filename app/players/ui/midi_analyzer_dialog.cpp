/*
 * Shows what a MidiAnalyzerState knows in two columns, devices on the left and messages on the
 * right, and also holds the small activity light. The dialog subscribes to the state, starts a
 * scan and redraws at each change; the device column is rebuilt only when its content differs, the
 * message table is refilled each time. The light doesn't use that state: it counts calls to
 * activity() and uses single-shot timers to decide when to go dark.
 */
#include "app/players/ui/midi_analyzer_dialog.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace brovane::players {

namespace {

using shell::qs;

using shell::ColourRole;

// The label has no parent yet; the layout it is added to gives it one, and with that an owner.
QLabel* heading(const std::string& text)
{
    auto* label = new QLabel(qs(text));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Without a colour the label keeps its default text colour. The text can be selected with the
// mouse, so names and errors can be copied.
QLabel* line(const std::string& text, std::optional<ColourRole> colour = std::nullopt)
{
    auto* label = new QLabel(qs(text));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (colour)
        shell::setTextRole(label, *colour);
    return label;
}

} // namespace

MidiAnalyzerDialog::MidiAnalyzerDialog(shell::PageContext& context, MidiAnalyzerState::Devices devices,
                                       MidiAnalyzerState::PnpLister listPnp, QWidget* parent)
    : QDialog(parent), m_context(context), m_log(devices.log),
      m_state(std::make_unique<MidiAnalyzerState>(context.uiThread, context.tasks, context.translator, devices,
                                                  std::move(listPnp)))
{
    const shell::Translator& t = context.translator;
    setWindowTitle(qs(t("Analizuesi MIDI")));
    resize(980, 620);
    auto* column = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    column->addLayout(sides, 1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_devicesBox = new QWidget;
    // This layout is what renderDevices() empties and refills; the box and the scroll area around
    // it stay for the dialog's life.
    m_devices = new QVBoxLayout(m_devicesBox);
    m_devices->setContentsMargins(0, 0, 8, 0);
    scroll->setWidget(m_devicesBox);
    sides->addWidget(scroll, 1);

    auto* right = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    m_count = heading("");
    m_count->setObjectName("midiAnCount");
    top->addWidget(m_count, 1);
    m_hideClock = new QCheckBox(qs(t("Fshih Clock")));
    m_hideClock->setObjectName("midiAnClock");
    m_hideClock->setToolTip(
        qs(t("Organot dërgojnë pa pushim Clock dhe Active Sensing; të fshehura, lista mbetet e lexueshme")));
    // Set before the connection is made, so the starting value isn't sent back to the state as a
    // user's change.
    m_hideClock->setChecked(m_state->hideClock());
    connect(m_hideClock, &QCheckBox::toggled, this, [this](bool on) { m_state->setHideClock(on); });
    top->addWidget(m_hideClock);
    right->addLayout(top);
    m_messages = new QTableWidget(0, 3);
    m_messages->setObjectName("midiAnLog");
    m_messages->horizontalHeader()->setVisible(false);
    m_messages->verticalHeader()->setVisible(false);
    // The columns are the bytes in hex, the description and the source; the description takes the
    // width the other two leave.
    m_messages->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_messages->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_messages->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_messages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_messages->setSelectionMode(QAbstractItemView::NoSelection);
    m_messages->setShowGrid(false);
    right->addWidget(m_messages, 1);
    // The notice has the same stretch as the table and takes its place: renderMessages() shows
    // exactly one of the two.
    m_empty = line(t("Ende asnjë mesazh."), ColourRole::hint);
    m_empty->setObjectName("midiAnEmpty");
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    right->addWidget(m_empty, 1);
    sides->addLayout(right, 1);

    auto* actions = new QHBoxLayout;
    // The references are used only while the constructor runs; what the click needs is in
    // `action`, which connect() copies.
    const auto addAction = [&](const char* text, const char* key, auto action) {
        auto* button = new QPushButton(qs(t(text)));
        button->setObjectName(key);
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
        // one of them.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        actions->addWidget(button);
        return button;
    };
    addAction("Rilexo", "midiAnRescan", [this] { m_state->scan(); });
    addAction("Pastro", "midiAnClear", [this] { m_state->clear(); });
    addAction("Shënimet e lidhjes", "midiAnLogOpen", [this] { openMidiLogInNotepad(m_log.file()); });
    addAction("Kopjo raportin", "midiAnCopy",
              [this] { QApplication::clipboard()->setText(qs(m_state->midiAnalyzerReport())); });
    actions->addStretch(1);
    addAction("Mbyll", "midiAnClose", [this] { accept(); });
    column->addLayout(actions);

    // The subscription stands before the scan so that no change the scan announces is missed. The
    // render() after it draws the first picture even if nothing has been announced yet.
    m_changes = m_state->subscribe([this] { render(); });
    m_state->scan();
    render();
}

// The subscription is dropped before the inputs are closed, so closing them can't redraw a dialog
// that is being destroyed.
MidiAnalyzerDialog::~MidiAnalyzerDialog()
{
    m_changes.reset();
    m_state->closeAnalyzerInputs();
}

void MidiAnalyzerDialog::render()
{
    renderDevices();
    renderMessages();
}

// Writes the column's content into one string first and returns if it equals the last one. Without
// this, each incoming message that announces a change would delete and remake the labels, losing a
// text selection. Anything new that the column shows must also go into that string, or its changes
// won't appear.
void MidiAnalyzerDialog::renderDevices()
{
    const shell::Translator& t = m_context.translator;
    const MidiAnalyzerState& s = *m_state;
    // What the column shows, as text: rebuilt only when that changes.
    std::string shown = shell::joined(s.inputs(), "\n") + "|" + shell::joined(s.hiddenBluetooth(), "\n") + "|";
    for (int i = 0; i < static_cast<int>(s.inputs().size()); ++i)
        shown += s.inputError(i).value_or("") + "/" + s.bleInputStatus(i).value_or("") + "/" +
                 std::to_string(s.bleInputState(i).value_or(9)) + "|";
    // A list not read yet adds "reading" and an empty list adds nothing, so going from one to the
    // other also rebuilds the column.
    if (s.pnpDevices())
        for (const PnpDevice& d : *s.pnpDevices())
            shown += d.deviceClass + d.name + d.status + "|";
    else
        shown += "reading";
    // The count test makes sure the column is built while the layout is still empty.
    if (shown == m_devicesShown && m_devices->count() > 0)
        return;
    m_devicesShown = shown;
    // takeAt() hands over the layout item but not its widget, so both are deleted. Spacings and
    // stretches have no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_devices->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    m_devices->addWidget(heading(t("HYRJET MIDI QË SHEH PROGRAMI")));
    if (s.inputs().empty()) {
        auto* none = line(t("Asnjë. Lidhe pajisjen dhe shtyp \"{r}\". Po të mos dalë as atëherë, shiko listën më "
                            "poshtë: aty duket si e njeh sistemi.",
                            {{"r", t("Rilexo")}}));
        none->setObjectName("midiAnNone");
        m_devices->addWidget(none);
    }
    for (int i = 0; i < static_cast<int>(s.inputs().size()); ++i) {
        const std::optional<std::string> error = s.inputError(i);
        const std::optional<int> ble = s.bleInputState(i);
        // An error wins over any Bluetooth state. Without an error, states 0 and -1 get the live
        // colour; any other state, or none at all, gets the success colour, since an empty
        // optional equals neither number.
        const ColourRole colour = error                     ? ColourRole::error
                                  : (ble == 0 || ble == -1) ? ColourRole::live
                                                            : ColourRole::success;
        auto* row = new QWidget;
        // The name carries the outcome and the index: a third input that failed is "midiAnErr2".
        row->setObjectName(QString(error ? "midiAnErr" : "midiAnOk") + QString::number(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        auto* icon = new QLabel(error ? "✖" : "●");
        icon->setStyleSheet(shell::textStyle(colour) + " font-size: 14px;");
        icon->setAlignment(Qt::AlignTop);
        layout->addWidget(icon);
        auto* text = new QVBoxLayout;
        text->addWidget(line(shell::withoutControlCharacters(s.inputs()[static_cast<std::size_t>(i)])));
        // An error hides the Bluetooth status, so a row has at most one line under its name.
        if (error)
            text->addWidget(
                line(t("Nuk u hap: {e}. Mbyll programin tjetër që e përdor.", {{"e", *error}}), ColourRole::error));
        else if (const auto status = s.bleInputStatus(i))
            text->addWidget(line(*status, ColourRole::hint));
        layout->addLayout(text, 1);
        m_devices->addWidget(row);
    }
    if (!s.hiddenBluetooth().empty()) {
        std::vector<std::string> names;
        for (const std::string& name : s.hiddenBluetooth())
            names.push_back(shell::withoutControlCharacters(name));
        auto* hidden = line(t("MIDI që Windows e sheh, por lista e programit jo") + ": " + shell::joined(names, ", "),
                            ColourRole::live);
        hidden->setObjectName("midiAnHidden");
        m_devices->addWidget(hidden);
    }
    m_devices->addSpacing(10);
    m_devices->addWidget(heading(t("PAJISJET USB / BLUETOOTH QË SHEH WINDOWS-I")));
    // Three cases: no list yet means it is still being read, an empty list is shown as a failed
    // read, and otherwise each device gets two lines.
    if (!s.pnpDevices()) {
        m_devices->addWidget(line(t("Po lexoj..."), ColourRole::hint));
    }
    else if (s.pnpDevices()->empty()) {
        auto* failed = line(t("Lista nuk u lexua."), ColourRole::hint);
        failed->setObjectName("midiAnPnpNone");
        m_devices->addWidget(failed);
    }
    else {
        for (const PnpDevice& device : *s.pnpDevices()) {
            // Both comparisons ignore ASCII case, so "Ok" counts as "OK". The name is coloured
            // only for a media device that is OK; a device that isn't OK shows it through the
            // colour of its hint.
            const bool ok = shell::upperAscii(device.status) == "OK";
            const bool media = shell::upperAscii(device.deviceClass) == "MEDIA";
            m_devices->addWidget(line(shell::withoutControlCharacters(device.name),
                                      ok && media ? std::optional(ColourRole::success) : std::nullopt));
            auto* hint = line(pnpDeviceHint(device, t), ok ? ColourRole::hint : ColourRole::live);
            hint->setContentsMargins(12, 0, 0, 4);
            m_devices->addWidget(hint);
        }
    }
    m_devices->addStretch(1);
}

// The heading shows the state's own count, while the table holds at most kShownMessages rows, so
// the two numbers can differ.
void MidiAnalyzerDialog::renderMessages()
{
    const shell::Translator& t = m_context.translator;
    const MidiAnalyzerState& s = *m_state;
    m_count->setText(
        qs(t("MESAZHET ({n}): luaj, fryj ose shtyp një buton", {{"n", std::to_string(s.messageCount())}})));
    const auto& messages = s.messages();
    const int rows = static_cast<int>(std::min(messages.size(), MidiAnalyzerState::kShownMessages));
    m_messages->setRowCount(rows);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int r = 0; r < rows; ++r) {
        // Rows run backwards through the list, its last message on top: with 5 messages, row 0
        // reads index 4 and row 4 reads index 0.
        const AnalyzedMessage& m = messages[messages.size() - 1 - static_cast<std::size_t>(r)];
        auto* hex = new QTableWidgetItem(qs(hexBytes(m.bytes)));
        hex->setFont(fixed);
        // setItem() gives the item to the table and deletes the one that was in the cell, so
        // refilling kept rows doesn't leak.
        m_messages->setItem(r, 0, hex);
        m_messages->setItem(r, 1, new QTableWidgetItem(qs(describeMidiMessage(m.bytes, t))));
        auto* source = new QTableWidgetItem(qs(m.source));
        source->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        source->setForeground(shell::colour(ColourRole::hint));
        m_messages->setItem(r, 2, source);
    }
    m_messages->setVisible(rows > 0);
    m_empty->setVisible(rows == 0);
}

void showMidiAnalyzerDialog(shell::PageContext& context, QWidget* parent, MidiAnalyzerState::Devices devices,
                            MidiAnalyzerState::PnpLister listPnp)
{
    // The dialog lives on the stack, so its destructor closes the inputs as soon as
    // showLightDialog() returns.
    MidiAnalyzerDialog dialog(context, devices, std::move(listPnp), parent);
    shell::showLightDialog(dialog);
}

// The level bar starts hidden and appears with the first level that isn't negative. `onTap` may be
// empty; a click then does nothing here.
MidiActivityLight::MidiActivityLight(const shell::Translator& translate, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    setObjectName("midiLights");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    m_light = new QWidget;
    m_light->setFixedSize(10, 10);
    m_light->setToolTip(qs(translate("Analizuesi MIDI: çfarë pajisjesh sheh sistemi dhe çfarë dërgon secila")));
    layout->addWidget(m_light);
    m_bar = new QProgressBar;
    m_bar->setObjectName("breathLed");
    m_bar->setOrientation(Qt::Vertical);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(4, 12);
    m_bar->setToolTip(qs(translate("Fryma: niveli që vjen nga Breath Controller-i")));
    m_bar->hide();
    layout->addWidget(m_bar);
    showLit();
}

void MidiActivityLight::showLit()
{
    m_light->setObjectName(m_lit ? "midiLedOn" : "midiLedOff");
    m_light->setStyleSheet(QString("background: %1; border-radius: 5px;").arg(m_lit ? "#43a047" : "#555555"));
}

// Only the first message of a burst changes the light and starts a timer. While it is lit a call
// just raises the counter, so a dense stream costs almost nothing.
void MidiActivityLight::activity()
{
    ++m_counter;
    if (m_lit)
        return;
    m_lit = true;
    // Remembers the count with this message included, so check() can tell whether another came
    // after it.
    m_seen = m_counter;
    showLit();
    QTimer::singleShot(kHoldMs, this, [this] { check(); });
}

// Goes dark only after a whole kHoldMs without a message. Message 1 lights it with counter and
// seen at 1; two more raise the counter to 3, so the first check stores 3 and waits again; with
// nothing new the second check finds 3 and 3 and turns it off.
void MidiActivityLight::check()
{
    if (m_counter == m_seen) {
        m_lit = false;
        showLit();
        return;
    }
    m_seen = m_counter;
    // Passing `this` as the context drops the pending call if the widget is destroyed first.
    QTimer::singleShot(kHoldMs, this, [this] { check(); });
}

// A negative level hides the bar, while 0 shows it empty. Other levels are clamped to 1 and
// rounded to percent: 0.456 gives 46 and 1.7 gives 100.
void MidiActivityLight::setBreathLevel(double level)
{
    m_breath = level;
    m_bar->setVisible(level >= 0);
    if (level >= 0)
        m_bar->setValue(static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 100)));
}

// The base call runs after `onTap` returns and ignores the event, so the press goes on to the
// parent widget as well.
void MidiActivityLight::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_onTap)
        m_onTap();
    QWidget::mousePressEvent(event);
}

} // namespace brovane::players
