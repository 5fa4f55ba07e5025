/*
 * Connects the player's screen state to a modal dialog and supplies the functions through which
 * that state reaches the real MIDI devices and settings. The constructor builds the controls,
 * subscribes, applies the saved devices and renders; after that the controls call the state, and
 * its notifications lead back to render. While render runs, m_rendering keeps the tempo slider and
 * the split box from reporting its own writes as user input. Letter keys go to the state as
 * chords, and closing the dialog closes the state before the window goes.
 */
#include "app/players/ui/style_player_dialog.h"

#include "app/devices/audio_midi_settings.h"
#include "app/devices/midi_devices.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace brovane::players {

namespace {

constexpr int kLongPressMs = 600;

using shell::ColourRole;
using shell::qs;

QLabel* wrappedLabel(const QString& text, const char* objectName, std::optional<ColourRole> role = std::nullopt)
{
    auto* label = shell::wrapped(new QLabel(text));
    label->setObjectName(objectName);
    if (role)
        shell::setTextRole(label, *role);
    return label;
}

// Only std::logic_error and its subclasses become an empty list; another failure, such as a
// std::runtime_error, still reaches the caller.
template <class List> std::vector<std::string> orEmpty(List list)
{
    try {
        return list();
    }
    catch (const std::logic_error&) {
        return {}; // no MIDI devices in this process
    }
}

} // namespace

// The functions returned here hold references to the context and its settings and a plain pointer
// to the parent, so those must outlive the returned object and its copies.
StylePlayerDevices systemStylePlayerDevices(shell::PageContext& context, QWidget* parent)
{
    StylePlayerDevices d;
    d.listOutputs = [] { return orEmpty([] { return devices::listMidiOutputs(); }); };
    // Unlike the lists, opening is not wrapped, so an error from it goes on to the caller.
    d.openOutput = [](std::size_t index) { return devices::openMidiOutput(index); };
    d.listInputs = [] { return orEmpty([] { return devices::midiIn().devices(); }); };
    d.listen = [](int position, devices::MidiListener listener) {
        // std::function needs a callable that can be copied. The shared pointer lets copies of the
        // returned closer refer to one subscription, which stays alive as long as one of them
        // does.
        auto subscription =
            std::make_shared<devices::MidiInputSubscription>(devices::listenMidiInput(position, std::move(listener)));
        return std::function<void()>([subscription] { subscription->close(); });
    };
    d.inputDelayMs = [] {
        try {
            return devices::midiIn().lastDelayMs;
        }
        catch (const std::logic_error&) {
            // Written as a long long because both returns of the lambda must have the same type.
            return 0LL;
        }
    };
    shell::AppSettings& settings = context.settings;
    d.savedOutput = [&settings] { return settings.midiOut(); };
    d.savedInput = [&settings] { return settings.midiIn(); };
    d.settingsLoaded = true;
    d.openAudioMidiSettings = [&context, parent] {
        // The player dialog is modal itself, so the settings open over whichever modal window is
        // active and not behind it; the given parent serves only when there is none.
        QWidget* over = QApplication::activeModalWidget();
        devices::showAudioMidiSettings(context, over ? over : parent,
                                       {devices::midiIn(), devices::midiOutputs(), devices::bleMidi()});
    };
    return d;
}

// Screen and devices are moved into the state, so the body reads the title and the style back
// through m_state->screen().
StylePlayerDialog::StylePlayerDialog(StylePlayerScreen screen, StylePlayerDevices devices, shell::PageContext& context,
                                     QWidget* parent)
    : QDialog(parent), m_context(context),
      m_state(std::make_unique<StylePlayerScreenState>(context.uiThread, context.translator, std::move(screen),
                                                       std::move(devices)))
{
    setObjectName("stylePlayerDialog");
    setWindowTitle(qs("Style Player · " + m_state->screen().title));
    setModal(true);
    auto* column = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(qs("Style Player · " + m_state->screen().title));
    title->setObjectName("spTitle");
    title->setStyleSheet("font-size: 16px; font-weight: bold;");
    titleRow->addWidget(title, 1);
    if (m_state->settingsLoaded()) {
        auto* settings = new QToolButton;
        settings->setObjectName("spSettings");
        settings->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        settings->setToolTip(tr_("Audio / MIDI"));
        connect(settings, &QToolButton::clicked, this, [this] { m_state->openAudioMidiSettings(); });
        titleRow->addWidget(settings);
    }
    column->addLayout(titleRow);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("spScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildContent());
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    // SP_CustomBase is used here to mean no icon. Auto-default is off so that Enter in the dialog
    // does not press one of these buttons.
    const auto action = [this, actions](const char* key, const char* label, QStyle::StandardPixmap icon) {
        auto* button = new QPushButton(tr_(label));
        button->setObjectName(key);
        if (icon != QStyle::SP_CustomBase)
            button->setIcon(style()->standardIcon(icon));
        button->setAutoDefault(false);
        actions->addWidget(button);
        return button;
    };
    m_keyboardRecord = action("spKeyboardRecord", "Regjistro nga tastiera", QStyle::SP_DialogNoButton);
    m_keyboardRecord->setStyleSheet(shell::textStyle(ColourRole::error));
    m_start = action("spStart", "Start", QStyle::SP_MediaPlay);
    m_record = action("spRecord", "Regjistro", QStyle::SP_DialogNoButton);
    m_record->setStyleSheet(shell::textStyle(ColourRole::error));
    m_pause = action("spPause", "Pauzë", QStyle::SP_MediaPause);
    m_stop = action("spStop", "Stop", QStyle::SP_MediaStop);
    actions->addStretch(1);
    m_earCompare = action("spEarCompare", "Krahaso me vesh (A/B)", QStyle::SP_FileDialogContentsView);
    auto* close = action("spClose", "Mbyll", QStyle::SP_CustomBase);
    column->addLayout(actions);

    connect(m_keyboardRecord, &QPushButton::clicked, this, [this] { m_state->toggleKeyboardRecording(); });
    connect(m_start, &QPushButton::clicked, this, [this] { m_state->start(); });
    connect(m_record, &QPushButton::clicked, this, [this] { m_state->togglePlaybackRecording(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { m_state->togglePause(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state->stop(); });
    connect(m_earCompare, &QPushButton::clicked, this, [this] { m_state->openEarCompare(); });
    // reject ends in done(), which closes the state, so the button needs no cleanup of its own.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The controls exist by now, so a notification from applySavedDevices can render at once. The
    // explicit render covers the case where it sends none.
    m_changes = m_state->subscribe([this] { render(); });
    m_state->applySavedDevices();
    render();
}

// After a normal close done() has already closed the state, so close() runs a second time here and
// has to bear that. For a dialog destroyed without done() this is the only call. The subscription
// goes first, so that closing cannot render into a dying dialog.
StylePlayerDialog::~StylePlayerDialog()
{
    m_changes = {};
    m_state->close();
}

QString StylePlayerDialog::tr_(const char* source) const
{
    return qs(m_context.translate(source));
}

// Creates the scrolling part and connects it, but leaves most of the current values to render. It
// relies on m_state and must run before the first render, which uses the members set here.
QWidget* StylePlayerDialog::buildContent()
{
    auto* content = new QWidget;
    content->setObjectName("spContent");
    auto* column = new QVBoxLayout(content);

    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(new QLabel(tr_("Dalja")));
    outputRow->addSpacing(8);
    m_output = new QComboBox;
    m_output->setObjectName("spOutput");
    // A row's position is the output index handed to selectOutput, so the items must keep the
    // state's order, with nothing put before them.
    for (const std::string& name : m_state->outputNames())
        m_output->addItem(qs(name));
    outputRow->addWidget(m_output, 1);
    m_noOutput = wrappedLabel(tr_("Asnjë dalje MIDI në këtë kompjuter."), "spNoOutput");
    outputRow->addWidget(m_noOutput, 1);
    column->addLayout(outputRow);
    m_gmWarning =
        wrappedLabel(tr_("Kjo dalje është sintetizatori GM i Windows-it: tingujt Korg s'ekzistojnë aty, ndaj stili do "
                         "të tingëllojë ndryshe. Për tingujt e vërtetë lidh Pa4X me USB dhe zgjidh daljen e saj."),
                     "spGmWarning", ColourRole::warning);
    column->addWidget(m_gmWarning);
    // activated fires only when the user picks an item, not on setCurrentIndex, so the combo boxes
    // need no m_rendering guard.
    connect(m_output, &QComboBox::activated, this, [this](int index) { m_state->selectOutput(index); });

    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(new QLabel(tr_("Hyrja (akordet)  ")));
    m_input = new QComboBox;
    m_input->setObjectName("spInput");
    // This extra first row shifts the inputs by one: input 0 is in row 1.
    m_input->addItem(tr_("Pa hyrje MIDI"));
    for (const std::string& name : m_state->inputNames())
        m_input->addItem(qs(name));
    inputRow->addWidget(m_input, 1);
    inputRow->addWidget(new QLabel(tr_("akordet poshtë C4")));
    m_split = new QCheckBox;
    m_split->setObjectName("spChordsBelowC4");
    inputRow->addWidget(m_split);
    column->addLayout(inputRow);
    connect(m_input, &QComboBox::activated, this,
            [this](int index) { m_state->selectInput(index <= 0 ? std::nullopt : std::optional<int>(index - 1)); });
    // toggled also fires when render calls setChecked, hence the guard.
    connect(m_split, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_rendering)
            m_state->setChordsBelowC4(on);
    });

    m_delay = wrappedLabel({}, "spDelay", ColourRole::hint);
    column->addWidget(m_delay);
    m_upperRow = new QWidget;
    auto* upperRow = new QHBoxLayout(m_upperRow);
    upperRow->setContentsMargins(0, 0, 0, 0);
    upperRow->addWidget(new QLabel(tr_("Tastiera sipër C4 luan me  ")));
    m_upper = new QComboBox;
    m_upper->setObjectName("spUpperProgram");
    // The program number is kept as item data because it need not equal the row; the handler and
    // render both go by that data.
    for (const StylePlayerProgram& p : stylePlayerPrograms())
        m_upper->addItem(qs(std::string(p.label)), p.program);
    upperRow->addWidget(m_upper, 1);
    column->addWidget(m_upperRow);
    connect(m_upper, &QComboBox::activated, this,
            [this](int index) { m_state->setUpperProgram(m_upper->itemData(index).toInt()); });

    auto* tempoRow = new QHBoxLayout;
    tempoRow->addWidget(new QLabel("Tempo"));
    m_tempo = new QSlider(Qt::Horizontal);
    m_tempo->setObjectName("spTempo");
    // Setting the range can move the slider from its initial 0 up to the minimum and emit
    // valueChanged. The connection is made further down, so this does not reach the state as a new
    // tempo.
    m_tempo->setRange(StylePlayerScreenState::kMinTempo, StylePlayerScreenState::kMaxTempo);
    tempoRow->addWidget(m_tempo, 1);
    m_tempoLabel = new QLabel;
    m_tempoLabel->setObjectName("spTempoLabel");
    m_tempoLabel->setMinimumWidth(70);
    tempoRow->addWidget(m_tempoLabel);
    column->addLayout(tempoRow);
    connect(m_tempo, &QSlider::valueChanged, this, [this](int bpm) {
        if (!m_rendering)
            m_state->setTempo(bpm);
    });

    auto* chordRow = new QHBoxLayout;
    chordRow->addWidget(new QLabel(tr_("Akordi  ")));
    m_root = new QComboBox;
    m_root->setObjectName("spRoot");
    // Row numbers serve directly as the chord's root and type, so both lists are added in their
    // own order, without a leading entry.
    for (std::string_view name : kChordRootNames)
        m_root->addItem(qs(std::string(name)));
    m_type = new QComboBox;
    m_type->setObjectName("spType");
    for (int t = 0; t < static_cast<int>(chordTypes().size()); ++t)
        m_type->addItem(qs(chordTypeLabel(t)));
    chordRow->addWidget(m_root);
    chordRow->addWidget(m_type);
    auto* keysHint = new QLabel(tr_("Tastiera: A W S E D F T G Y H U J = C…B; Shift = minor, Ctrl = 7"));
    shell::setTextRole(keysHint, ColourRole::hint);
    chordRow->addWidget(keysHint, 1);
    column->addLayout(chordRow);
    // Either combo box sends the whole chord, root and type together. currentIndex() is -1 in an
    // empty box, which is raised to 0.
    const auto chooseChord = [this] {
        m_state->setChord(std::max(0, m_root->currentIndex()), std::max(0, m_type->currentIndex()));
    };
    connect(m_root, &QComboBox::activated, this, chooseChord);
    connect(m_type, &QComboBox::activated, this, chooseChord);

    auto* elementBox = new QWidget;
    auto* flow = new shell::FlowLayout(elementBox, 6);
    // A screen without a style gives no element buttons.
    const int elementCount = m_state->screen().style ? static_cast<int>(m_state->screen().style->elements.size()) : 0;
    for (int i = 0; i < elementCount; ++i) {
        auto* button = new QPushButton(qs(m_state->elementLabel(i)));
        button->setObjectName(QString("spElement%1").arg(i));
        button->setAutoDefault(false);
        // Each button owns a timer that tells a press from a long press. Released after 200 ms,
        // the timer stops and the click requests the element with false; held past 600 ms, the
        // timer requests it with true and marks the button.
        auto* hold = new QTimer(button);
        hold->setSingleShot(true);
        hold->setInterval(kLongPressMs);
        // A long press plays the element to its end and stops; the click that follows it does nothing more.
        connect(hold, &QTimer::timeout, button, [this, button, i] {
            button->setProperty("longPressed", true);
            m_state->requestElement(i, true);
        });
        // The mark is cleared on each press; left over from an earlier long press, it would
        // swallow the next short click.
        connect(button, &QPushButton::pressed, hold, [hold, button] {
            button->setProperty("longPressed", false);
            hold->start();
        });
        // Qt emits released before clicked, so the timer is stopped by the time the click is
        // judged.
        connect(button, &QPushButton::released, hold, &QTimer::stop);
        connect(button, &QPushButton::clicked, this, [this, button, i] {
            if (!button->property("longPressed").toBool())
                m_state->requestElement(i, false);
        });
        flow->addWidget(button);
        m_elements.push_back(button);
    }
    column->addWidget(elementBox);
    column->addWidget(wrappedLabel(tr_("Shtyp gjatë një element për ta luajtur dhe për të ndalur në fund."), "spHint",
                                   ColourRole::hint));

    const std::vector<std::string>& sounds = m_state->screen().userSoundLines;
    if (!sounds.empty()) {
        auto* heading = new QLabel(tr_("Tingujt USER të stilit"));
        heading->setStyleSheet("font-weight: bold;");
        column->addWidget(heading);
        for (const std::string& line : sounds)
            column->addWidget(new QLabel(qs("   • " + line)));
        column->addWidget(wrappedLabel(
            tr_("Me Brovane Synth tingujt USER luhen me samples e setit. Tingujt e fabrikës luhen me bibliotekën e "
                "programit. Për tingujt e organos, zgjidh organon te dalja."),
            "spUserSoundsNote", ColourRole::hint));
    }
    // Both start empty and are shown by render only while the state has a text for them.
    m_status = wrappedLabel({}, "spStatus");
    m_error = wrappedLabel({}, "spError", ColourRole::error);
    column->addWidget(m_status);
    column->addWidget(m_error);
    column->addStretch(1);
    return content;
}

// Writes the whole state into the controls, whatever has changed. The flag stays set from the
// first line to the last, so an early return added in between would leave the slider and the split
// box without effect.
void StylePlayerDialog::render()
{
    m_rendering = true;
    StylePlayerScreenState& s = *m_state;
    const bool playing = s.hasPlayback();
    const bool outputs = !s.outputNames().empty();
    m_output->setVisible(outputs);
    // The output can be changed only while nothing plays.
    m_output->setEnabled(!playing);
    if (outputs)
        m_output->setCurrentIndex(s.outputIndex());
    m_noOutput->setVisible(!outputs);
    m_gmWarning->setVisible(outputs && s.gmWarning());
    // Row 0 is the entry for no input, so input 2 is shown as row 3.
    m_input->setCurrentIndex(s.inputIndex() ? *s.inputIndex() + 1 : 0);
    m_split->setChecked(s.chordsBelowC4());
    const bool input = s.inputIndex().has_value();
    m_delay->setVisible(input);
    if (input)
        m_delay->setText(qs(m_context.translate(
            "Vonesa që shton Brovane te hyrja: {n} ms. Sintetizatori i Windows-it shton vetë 50–100 ms; për luajtje "
            "live zgjidh daljen e organos me USB.",
            {{"n", std::to_string(s.inputDelayMs())}})));
    m_upperRow->setVisible(input);
    // Finds the row by its program number; if none matches, the selection stays as it was.
    for (int i = 0; i < m_upper->count(); ++i)
        if (m_upper->itemData(i).toInt() == s.upperProgram())
            m_upper->setCurrentIndex(i);
    // The slider holds whole numbers. A tempo of 119.6 is shown as 120, and without the
    // m_rendering guard that 120 would be written back over the exact value.
    m_tempo->setValue(static_cast<int>(std::lround(s.tempoBpm())));
    m_tempoLabel->setText(QString("%1 BPM").arg(std::lround(s.tempoBpm())));
    m_root->setCurrentIndex(s.chordRoot());
    m_type->setCurrentIndex(s.chordType());
    // With no playback the index is -1, which matches no button, so none is lit.
    const int current = playing ? s.playback()->sequencer().elementIndex() : -1;
    for (int i = 0; i < static_cast<int>(m_elements.size()); ++i) {
        // The elements can be pressed only during playback; the Start button begins it.
        m_elements[static_cast<std::size_t>(i)]->setEnabled(playing);
        m_elements[static_cast<std::size_t>(i)]->setStyleSheet(i == current ? shell::litStyle(ColourRole::selection)
                                                                            : QString());
    }
    m_status->setVisible(s.statusText().has_value());
    m_status->setText(qs(s.statusText().value_or("")));
    m_error->setVisible(s.errorText().has_value());
    m_error->setText(qs(s.errorText().value_or("")));

    // Recording from the keyboard is offered only before playback and with an input chosen; during
    // playback the other record button takes over.
    m_keyboardRecord->setVisible(!playing && input);
    m_keyboardRecord->setText(tr_(s.keyboardRecording() ? "Ndal regjistrimin" : "Regjistro nga tastiera"));
    m_keyboardRecord->setIcon(
        style()->standardIcon(s.keyboardRecording() ? QStyle::SP_MediaStop : QStyle::SP_DialogNoButton));
    m_start->setVisible(!playing);
    m_start->setEnabled(outputs);
    // The playback is looked at only when there is one; the short circuit keeps the call from
    // being made without it, here and for the pause below.
    const bool recording = playing && s.playback()->recording();
    m_record->setVisible(playing);
    m_record->setText(tr_(recording ? "Ndal regjistrimin" : "Regjistro"));
    m_record->setIcon(style()->standardIcon(recording ? QStyle::SP_MediaStop : QStyle::SP_DialogNoButton));
    const bool paused = playing && s.playback()->paused();
    m_pause->setVisible(playing);
    m_pause->setText(tr_(paused ? "Vazhdo" : "Pauzë"));
    m_pause->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
    m_stop->setVisible(playing);
    m_earCompare->setVisible(s.offersEarCompare());
    m_earCompare->setEnabled(!playing);
    m_rendering = false;
}

// Offers letter keys to the state first. What it does not take, and any other key such as Escape,
// goes on to QDialog, which closes on Escape.
void StylePlayerDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        // Qt's letter keys are consecutive, so the offset from Key_A gives the capital letter:
        // Key_H is 7 further and becomes 'H', with or without Shift. The state is told about
        // auto-repeat, so that it can treat a held key differently.
        if (m_state->onKey(static_cast<char>('A' + (key - Qt::Key_A)), mods.testFlag(Qt::ShiftModifier),
                           mods.testFlag(Qt::ControlModifier), event->isAutoRepeat())) {
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void StylePlayerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        // A parent window of 1000 pixels gives 720 and with the margin 760; one of 600 gives 540
        // and then 580. The height is at most 680 and stays 40 below the window's. Without a
        // parent the layout's own size is kept.
        const int width = window->width() >= 800 ? 720 : static_cast<int>(window->width() * 0.9);
        resize(width + 40, std::min(window->height() - 40, 680));
    }
    // The dialog itself takes the focus, because a focused combo box would use letter keys to
    // search its items and the chord keys would not arrive here.
    setFocus(Qt::OtherFocusReason);
}

// The Close button, Escape and the title bar's close button end here through reject, so playback
// and devices are let go in one place, before QDialog hides the window and ends exec.
void StylePlayerDialog::done(int result)
{
    m_state->close();
    QDialog::done(result);
}

void showStylePlayerDialog(StylePlayerScreen screen, StylePlayerDevices devices, shell::PageContext& context,
                           QWidget* parent)
{
    // The dialog is local and exec blocks until it is closed, so the context and whatever the
    // devices refer to need to live only as long as this call.
    StylePlayerDialog dialog(std::move(screen), std::move(devices), context, parent);
    dialog.exec();
}

} // namespace brovane::players
