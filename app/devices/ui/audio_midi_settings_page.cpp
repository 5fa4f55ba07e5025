/*
 * Shows the Audio / MIDI settings dialog and passes what the user does in it to
 * AudioMidiSettingsState, which holds the values and does the work. Data flows one way: a control
 * calls a setter on the state, the state notifies the page, and a queued render() builds the whole
 * column again from the current values. Only the footer buttons and the scroll area survive a
 * rebuild, so whatever else must last, such as the scroll position and the opened channel list, is
 * kept in the page. The state is closed when the dialog ends, and Save has to run before that.
 */
#include "app/devices/ui/audio_midi_settings_page.h"

#include "app/shell/translator.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/screen_fit.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/ui/controller_target_picker.h"
#include "app/synth_model/ui/joystick_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace brovane::devices {

namespace {

// The column has a fixed width and horizontal scrolling is off, so the scroll area must be at
// least this wide plus its scroll bar, or the right edge would be cut off.
constexpr int kColumnWidth = 620;
constexpr int kLabelWidth = 190;

using shell::qs;

// Builds one pass of the column; the page throws the whole column away and builds it anew on every change, so
// each control reads the state as it stands.
class ColumnBuilder {
  public:
    // The builder keeps references and lives for one render() call. Signal handlers must therefore
    // not capture it; they take the state pointer instead.
    ColumnBuilder(AudioMidiSettingsState& state, QWidget* content, QVBoxLayout* column)
        : state_(state), translator_(state.context().translator), m_content(content), column_(column)
    {
    }

    std::string tr(const std::string& source, const shell::TextParams& params = {}) const
    {
        return translator_(source, params);
    }
    std::string text(const PageText& t) const { return showText(t, translator_); }

    void header(const std::string& source)
    {
        auto* label = new QLabel(qs(tr(source)), m_content);
        QFont font = label->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.2);
        label->setFont(font);
        column_->addSpacing(10);
        column_->addWidget(label);
    }

    // By default the text goes to the end of the column. A caller that nests it passes both the
    // parent and the layout, and a null key leaves the label without an object name so the caller
    // can compose one. The label is returned for further styling.
    QLabel* help(const std::string& shown, const char* key = nullptr, QWidget* parent = nullptr,
                 QLayout* into = nullptr)
    {
        auto* label = new QLabel(qs(shown), parent ? parent : m_content);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        if (key != nullptr)
            label->setObjectName(key);
        (into ? into : column_)->addWidget(label);
        return label;
    }

    // The fixed label width makes the controls of all rows start at the same place. The caller
    // adds its control to the returned line, which is already in the column.
    QHBoxLayout* row(const std::string& labelSource)
    {
        auto* line = new QHBoxLayout();
        auto* label = new QLabel(qs(tr(labelSource)), m_content);
        label->setFixedWidth(kLabelWidth);
        label->setWordWrap(true);
        line->addWidget(label);
        column_->addLayout(line);
        return line;
    }

    template <class Value, class Choose>
    QComboBox* combo(const char* key, const std::vector<ListEntry<Value>>& entries, int chosen, Choose choose)
    {
        auto* box = new QComboBox(m_content);
        box->setObjectName(key);
        // Entries marked as translated go through the translator; the others, whose text isn't
        // meant for translation, are shown as they stand.
        for (const auto& entry : entries)
            box->addItem(qs(entry.translated ? text(entry.label) : entry.label.text));
        box->setCurrentIndex(chosen);
        // The handler keeps its own copy of the entries, so an index stands for the value that was
        // on screen even if the state's list has changed since. activated comes only from the
        // user, unlike currentIndexChanged, so setting the index from code doesn't call the
        // setter. The range check covers an index of -1.
        QObject::connect(box, &QComboBox::activated, box, [entries, choose](int index) {
            if (index >= 0 && index < static_cast<int>(entries.size()))
                choose(entries[static_cast<std::size_t>(index)].value);
        });
        return box;
    }

    template <class Action> QPushButton* button(const std::string& source, const char* key, Action action)
    {
        auto* b = new QPushButton(qs(tr(source)), m_content);
        if (key != nullptr)
            b->setObjectName(key);
        // The button is also the context of the connection, so the handler disappears together
        // with the column it belongs to.
        QObject::connect(b, &QPushButton::clicked, b, action);
        return b;
    }

    template <class Action>
    QCheckBox* toggle(const char* key, const std::string& title, const std::string& subtitle, bool on, Action action)
    {
        auto* box = new QCheckBox(qs(tr(title)), m_content);
        box->setObjectName(key);
        // The check mark is set before connecting because toggled also fires for changes made in
        // code. The other way round, building a box that is on would call its action, and the
        // resulting change could start another rebuild.
        box->setChecked(on);
        QObject::connect(box, &QCheckBox::toggled, box, action);
        column_->addWidget(box);
        help(tr(subtitle));
        return box;
    }

    AudioMidiSettingsState& state_;
    const shell::Translator& translator_;
    QWidget* m_content;
    QVBoxLayout* column_;
};

} // namespace

AudioMidiSettingsPage::AudioMidiSettingsPage(shell::PageContext& context, AudioMidiDevices devices,
                                             AudioMidiHooks hooks, QWidget* parent)
    : QDialog(parent), state_(std::make_unique<AudioMidiSettingsState>(context, devices, std::move(hooks)))
{
    // The scroll area and the footer are created once, here. render() looks the scroll area up by
    // its object name and goes through m_actions, so both must exist before the first render()
    // below.
    auto* root = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("audioMidiScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(kColumnWidth + scroll->verticalScrollBar()->sizeHint().width() + 4);
    root->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    // Footer buttons start without text; their source text is kept in m_actions and render()
    // translates it each time, which is how they follow a language change. Auto-default is off
    // because a dialog would otherwise let Enter press whichever button has the focus.
    const auto addAction = [&](const char* source, const char* key, auto run) {
        auto* b = new QPushButton(this);
        m_actions.emplace_back(b, source);
        b->setObjectName(key);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, run);
        actions->addWidget(b);
        return b;
    };
    addAction("Rilexo pajisjet", "refreshDevices", [this] { state_->refreshAudioMidiDevices(); });
    auto* analyzer = addAction("Analizuesi MIDI", "openMidiAnalyzer", [this] {
        if (state_->hooks().showMidiAnalyzer)
            state_->hooks().showMidiAnalyzer();
    });
    analyzer->setEnabled(static_cast<bool>(state_->hooks().showMidiAnalyzer));
    addAction("Provo MIDI", "testMidi", [this] { state_->testMidi(); });
    addAction("Provo zërin", "testSound", [this] { state_->testSound(); });
    actions->addStretch(1);
    addAction("Anulo", "cancel", [this] { reject(); });
    // Saving comes first because accept() leads to done(), which closes the state.
    auto* saveButton = addAction("Ruaj", "save", [this] {
        state_->save();
        accept();
    });
    // Enter presses Save when no other button is the default.
    saveButton->setDefault(true);
    root->addLayout(actions);

    // Several changes in a row queue several rebuilds, and each reads the state as it is when it
    // runs. With the page as context, calls still waiting are dropped when the page is destroyed.
    changes_ = state_->subscribe([this] {
        // Rebuilt after the control that caused the change has returned from its signal.
        QMetaObject::invokeMethod(
            this, [this] { render(); }, Qt::QueuedConnection);
    });
    // A language chosen while the dialog is open: the column, the title and the buttons read in it at once.
    languageChanges_ = context.translator.onLanguageChanged([this] {
        QMetaObject::invokeMethod(
            this, [this] { render(); }, Qt::QueuedConnection);
    });
    render();
    shell::fitOnScreen(*this, {kColumnWidth + 60, 760});
}

// The subscriptions end before the state is closed, so a notification sent during closing can't
// reach a page that is being destroyed. After a normal ending done() has already closed the state,
// so close() runs twice and must allow that.
AudioMidiSettingsPage::~AudioMidiSettingsPage()
{
    languageChanges_.reset();
    changes_.reset();
    state_->close();
}

// accept() and reject() both arrive here, so Save and Cancel alike close the state before the
// dialog returns its result.
void AudioMidiSettingsPage::done(int result)
{
    state_->close();
    QDialog::done(result);
}

void AudioMidiSettingsPage::render()
{
    auto* scroll = findChild<QScrollArea*>("audioMidiScroll");
    // takeWidget gives up ownership, so the old column has to be deleted here. deleteLater puts
    // that off until the event loop runs, which protects a control that is still inside its own
    // signal. On the first call there is no old column and the scroll position stays as it was.
    if (QWidget* old = scroll->takeWidget()) {
        m_scrollAt = scroll->verticalScrollBar()->value();
        old->hide();
        old->deleteLater();
    }
    m_content = new QWidget();
    m_content->setObjectName("audioMidiContent");
    m_content->setFixedWidth(kColumnWidth);
    column_ = new QVBoxLayout(m_content);
    AudioMidiSettingsState& s = *state_;
    ColumnBuilder b(s, m_content, column_);
    const shell::PageContext& context = s.context();
    // Handlers capture this pointer by value. The state belongs to the page and outlasts each
    // column, while the references and the builder in this function end with it.
    AudioMidiSettingsState* st = state_.get();
    setWindowTitle(qs(context.translate("Audio / MIDI")));
    for (const auto& [button, source] : m_actions)
        button->setText(qs(context.translate(source)));

    b.header("MIDI");
    // The bridge button and its explanation exist only while such an output is found.
    if (const auto korg = s.korgOutput()) {
        auto* bridge = b.button("Lidhu me organon: {d}", "korgBridge", [st] { st->connectKorg(); });
        // The text is set again with the device name filled in: for an output called USB MIDI, {d}
        // is replaced and the button ends in that name.
        bridge->setText(qs(b.tr("Lidhu me organon: {d}", {{"d", *korg}})));
        column_->addWidget(bridge);
        b.help(b.tr("Editori dërgon stilin me kanalet dhe adresat e Korg-ut, ndaj dëgjon tingujt e vërtetë të organos, "
                    "edhe ata të fabrikës. Në organo, te MIDI, zgjidh një MIDI Preset ku kanalet e stilit janë 9-16 "
                    "sipas manualit."));
    }
    b.row("Hyrja (tastiera pilot)")
        ->addWidget(b.combo("midiIn", s.midiInEntries(), s.midiInIndex(), [st](auto v) { st->setMidiIn(v); }), 1);
    if (s.bluetoothAvailable())
        column_->addWidget(b.button("Çifto Bluetooth MIDI", "amBluetooth", [st] { st->pairBluetooth(); }));
    b.row("Dalja (tingujt)")
        ->addWidget(b.combo("midiOut", s.midiOutEntries(), s.midiOutIndex(), [st](auto v) { st->setMidiOut(v); }), 1);

    auto* synthMidi = new QHBoxLayout();
    // Each entry pairs a button with a pointer to the member of the hooks it runs, so one loop
    // serves both dialogs. A hook that isn't set leaves its button visible but disabled, and the
    // click checks it once more.
    const std::tuple<const char*, const char*, std::function<void()> AudioMidiHooks::*> synthDialogs[] = {
        {"MIDI Map", "openSynthMidiMap", &AudioMidiHooks::showSynthMidiMap},
        {"Breath Controller dhe Aftertouch", "openSynthControllers", &AudioMidiHooks::showSynthControllers}};
    for (const auto& [label, key, hook] : synthDialogs) {
        auto* open = b.button(label, key, [st, hook] {
            if (st->hooks().*hook)
                (st->hooks().*hook)();
        });
        open->setEnabled(static_cast<bool>(s.hooks().*hook));
        synthMidi->addWidget(open);
    }
    synthMidi->addStretch(1);
    column_->addLayout(synthMidi);

    b.header("Pitch Bend (Vex Synth)");
    b.help(b.tr("Për të gjitha pjesët që te mikseri kanë \"Si te Cilësimet\". Lart dhe poshtë veç e veç: Pitch, "
                "Vibrato, Tremolo, Muted ose OSC i dedikuar i Tone Generator."));
    // The picker hands over a complete new bend setting each time, not a single changed field. Its
    // joystick dialog gets the page as parent and not the column, because the column may be
    // replaced while that dialog is open.
    auto* picker = new synth_model::ControllerTargetPicker(
        s.bend(), [st](const synth_engine::JoystickSettings& next) { st->setBend(next); }, "setBend", true,
        context.translator, synth_model::joystickDialogOpener(context.translator, this), m_content);
    picker->setFixedWidth(420);
    column_->addWidget(picker);

    b.header("Ribbon");
    b.help(b.tr("Zgjidh CC-në që dërgon ribbon-i i tastierës (shtyp \"Mëso\" dhe lëviz ribbon-in) dhe çfarë bën te të "
                "gjitha pjesët."));
    auto* ccRow = b.row("CC e ribbon-it");
    ccRow->addWidget(b.combo("ribbonCc", s.ribbonCcEntries(), s.ribbonCcIndex(), [st](int v) { st->setRibbonCc(v); }),
                     1);
    // While the state is learning, the button shows the prompt to move the ribbon and can't be
    // pressed again. It returns to normal at the first rebuild after learning has ended.
    auto* learn =
        b.button(s.learning() ? "Lëviz ribbon-in..." : "Mëso", "ribbonLearn", [st] { st->startRibbonLearn(); });
    learn->setEnabled(!s.learning());
    ccRow->addWidget(learn);
    b.row("Ribbon-i bën")
        ->addWidget(b.combo("ribbonMode", s.ribbonModeEntries(), s.ribbonModeIndex(),
                            [st](const std::string& v) { st->setRibbonMode(v); }),
                    1);

    b.header("Oktava, Transpose dhe akordimi i përgjithshëm");
    b.help(b.tr("Vlejnë për të gjitha pjesët dhe të gjitha setet, mbi oktavën e çdo pjese dhe Transpose të setit. "
                "Bateritë s'zhvendosen."));
    using Stepper = AudioMidiSettingsState::Stepper;
    // The key is a std::string because the object names are put together from it: gOctave gives
    // gOctaveMinus, gOctaveValue, gOctavePlus and gOctaveZero. The buttons are therefore created
    // with a null key and named afterwards.
    const std::tuple<const char*, std::string, Stepper> steppers[] = {
        {"Oktava", "gOctave", Stepper::octave},
        {"Transpose", "gTranspose", Stepper::transpose},
        {"Akordimi (Master Tune)", "gTune", Stepper::tune}};
    for (const auto& [label, key, stepper] : steppers) {
        auto* line = b.row(label);
        // A step passes only a direction of -1 or +1. Step size and limits are left to the state,
        // and the label shows the state's own text for the value after the rebuild.
        auto* minus = b.button("−", nullptr, [st, which = stepper] { st->step(which, -1); });
        minus->setObjectName(qs(key + "Minus"));
        auto* value = new QLabel(qs(s.stepperText(stepper).text), m_content);
        value->setObjectName(qs(key + "Value"));
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(140);
        QFont font = value->font();
        font.setWeight(QFont::DemiBold);
        value->setFont(font);
        auto* plus = b.button("+", nullptr, [st, which = stepper] { st->step(which, +1); });
        plus->setObjectName(qs(key + "Plus"));
        auto* zero = b.button("0", nullptr, [st, which = stepper] { st->zero(which); });
        zero->setObjectName(qs(key + "Zero"));
        zero->setFlat(true);
        for (QPushButton* small : {minus, plus, zero})
            small->setFixedWidth(36);
        line->addWidget(minus);
        line->addWidget(value);
        line->addWidget(plus);
        line->addWidget(zero);
        line->addStretch(1);
    }

    b.header("Libraria e tingujve (Brovane Synth)");
    b.help(
        b.tr("Brovane Synth vjen me bibliotekën e vet. Tingujt e fabrikës Korg luhen me tingullin më të afërt të saj "
             "(Sound Map). Tingujt dhe Drum Kits USER të SET-it A luhen vetë kur samples janë 16-bit. Mund të shtosh "
             "biblioteka .sf2, .sfz dhe .dls; ato kanë përparësi para bibliotekës së programit."));
    const auto rows = s.soundLibraryRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // The row number makes the object names unique, as in soundFont0 and soundFontRemove0. It
        // is valid for this build of the column only, since removing a row renumbers those after
        // it.
        const std::string n = std::to_string(i);
        auto* line = new QHBoxLayout();
        // The library's icon once it loaded, the warning when its load failed, an empty place while it loads.
        auto* icon = new QLabel(m_content);
        icon->setObjectName(qs("soundFontIcon" + n));
        icon->setFixedSize(20, 20);
        // An error wins over loaded, and with neither the icon stays empty. The same state is
        // stored as a property, so it can be read without comparing pictures.
        const char* shownState = row.error ? "error" : row.loaded ? "loaded" : "";
        icon->setProperty("libraryState", shownState);
        if (row.error || row.loaded)
            icon->setPixmap(
                style()->standardIcon(row.error ? QStyle::SP_MessageBoxWarning : QStyle::SP_DirIcon).pixmap(18, 18));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* name = new QLabel(qs(row.fileName), m_content);
        name->setObjectName(qs("soundFont" + n));
        name->setToolTip(qs(row.path));
        texts->addWidget(name);
        if (!row.detail.text.empty()) {
            auto* detail = b.help(b.text(row.detail), nullptr, m_content, texts);
            detail->setObjectName(qs("soundFontDetail" + n));
            // A label guesses by default whether its text is rich text, so a detail containing
            // angle brackets could be taken for markup. Plain text shows it literally.
            detail->setTextFormat(Qt::PlainText);
            if (row.error)
                detail->setStyleSheet("color:#C0392B;");
        }
        line->addLayout(texts, 1);
        auto* remove = new QToolButton(m_content);
        remove->setObjectName(qs("soundFontRemove" + n));
        remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        remove->setToolTip(qs(b.tr("Hiq")));
        // The handler removes by path and not by row number, so the click still means the library
        // shown in this row if the list has changed in the meantime.
        connect(remove, &QToolButton::clicked, remove, [st, path = row.path] { st->removeSoundLibrary(path); });
        line->addWidget(remove, 0, Qt::AlignTop);
        column_->addLayout(line);
    }
    auto* libraryButtons = new QHBoxLayout();
    auto* addLibrary = b.button("Shto bibliotekë tingujsh", "addSoundFont", [st] { st->pickSoundLibraries(); });
    // Adding is blocked during an import; the cancel button below exists for just that time.
    addLibrary->setEnabled(s.addingLibrariesShown() && !s.importingLibraries());
    libraryButtons->addWidget(addLibrary);
    if (s.importingLibraries())
        libraryButtons->addWidget(b.button("Anulo", "cancelLibraryImport", [st] { st->cancelLibraryImport(); }));
    auto* soundMap = b.button("Sound Map dhe Drum Map", "openSoundMap", [st] {
        if (st->hooks().showSoundMap)
            st->hooks().showSoundMap();
    });
    soundMap->setEnabled(static_cast<bool>(s.hooks().showSoundMap));
    libraryButtons->addWidget(soundMap);
    libraryButtons->addStretch(1);
    column_->addLayout(libraryButtons);
    // What adding or building a library said, under the buttons that did it rather than further down the column.
    if (const auto& note = s.synthNote())
        b.help(b.text(*note), "synthNote")->setTextFormat(Qt::PlainText);

    b.header("Synth VST3");
    b.help(
        b.tr("Editori dhe Player-i dëgjohen me plugin-in që zgjedh këtu. Tingujt e fabrikës Korg luhen me bibliotekën "
             "(Sound Map); te plugin-i mund të zgjedhësh edhe vetë tingullin për çdo kanal."));
    // Without the VST engine a single line replaces the plugin buttons and all slots, so nothing
    // that needs the engine can be clicked.
    if (!s.engineLoaded()) {
        b.help(b.tr("Moduli VST mungon në këtë instalim."), "vstMissing");
    }
    else {
        if (s.synthPluginShown()) {
            auto* synthButtons = new QHBoxLayout();
            synthButtons->addWidget(b.button("Hap Brovane Synth", "synthOpen", [st] { st->openSynthPlugin(); }));
            auto* build = b.button("Ndërto bibliotekën nga seti", "synthBuild", [st] { st->buildSetSoundFont(); });
            build->setEnabled(!s.buildingLibrary());
            synthButtons->addWidget(build);
            synthButtons->addStretch(1);
            column_->addLayout(synthButtons);
        }
        // Builds one slot in a given parent and layout, so the same code serves slot 0 in the
        // column and the others in the indented group. It captures the locals of render() by
        // reference and may only be called during it; the click handlers inside copy the state
        // pointer and the slot number.
        const auto slotRow = [&](int slot, QWidget* parent, QVBoxLayout* into) {
            auto* frame = new QFrame(parent);
            frame->setObjectName(qs("vstSlot" + std::to_string(slot)));
            auto* line = new QHBoxLayout(frame);
            line->setContentsMargins(0, 2, 0, 2);
            auto* texts = new QVBoxLayout();
            auto* title = new QLabel(qs(b.text(AudioMidiSettingsState::slotLabel(slot))), frame);
            texts->addWidget(title);
            const auto name = s.slotName(slot);
            b.help(name ? *name : b.tr("Asnjë"), nullptr, frame, texts);
            // The slot's last action speaks here, where the user clicked, not at the foot of the long column.
            if (const auto note = s.slotNote(slot)) {
                auto* said = b.help(b.text(note->text), nullptr, frame, texts);
                said->setObjectName(qs("vstSlotNote" + std::to_string(slot)));
                said->setTextFormat(Qt::PlainText);
                if (note->error)
                    said->setStyleSheet("color:#C0392B;");
            }
            line->addLayout(texts, 1);
            // The slot number is added to the key, so slot 2 gets vstPick2 and vstShow2.
            const auto add = [&](const char* source, const std::string& key, auto run) {
                auto* button = new QPushButton(qs(b.tr(source)), frame);
                button->setObjectName(qs(key + std::to_string(slot)));
                connect(button, &QPushButton::clicked, button, run);
                line->addWidget(button);
                return button;
            };
            add("Zgjidh", "vstPick", [st, slot] { st->pickVstForSlot(slot); });
            // An empty slot offers just the choice of a plugin; opening and removing appear once
            // it has a name.
            if (name) {
                add("Hap", "vstShow", [st, slot] { st->showVst(slot); });
                auto* remove = new QToolButton(frame);
                remove->setObjectName(qs("vstRemove" + std::to_string(slot)));
                remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
                remove->setToolTip(qs(b.tr("Hiq")));
                connect(remove, &QToolButton::clicked, remove, [st, slot] { st->removeVstSlot(slot); });
                line->addWidget(remove);
            }
            into->addWidget(frame);
        };
        slotRow(0, m_content, column_);
        auto* toggle = new QToolButton(m_content);
        toggle->setObjectName("vstChannels");
        toggle->setCheckable(true);
        // The toggle is itself rebuilt, so its position comes from the page. It is set before
        // connecting; otherwise restoring an open list would fire toggled and queue one rebuild
        // after another.
        toggle->setChecked(m_channelsOpen);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(m_channelsOpen ? Qt::DownArrow : Qt::RightArrow);
        toggle->setText(qs(b.tr("Një synth tjetër për një kanal")));
        toggle->setAutoRaise(true);
        // Opening the list changes nothing in the state, so no notification follows and the page
        // must ask for the rebuild itself. It is queued because render() replaces this very
        // button.
        connect(toggle, &QToolButton::toggled, this, [this](bool open) {
            m_channelsOpen = open;
            QMetaObject::invokeMethod(
                this, [this] { render(); }, Qt::QueuedConnection);
        });
        column_->addWidget(toggle);
        if (m_channelsOpen) {
            auto* group = new QWidget(m_content);
            auto* groupColumn = new QVBoxLayout(group);
            groupColumn->setContentsMargins(16, 0, 0, 0);
            // Slot 0 stands above the toggle, so the group starts at 1 and ends at kVstSlotCount -
            // 1.
            for (int slot = 1; slot < kVstSlotCount; ++slot)
                slotRow(slot, group, groupColumn);
            column_->addWidget(group);
        }
    }

    b.header("Audio");
    b.row("Karta e zërit")
        ->addWidget(b.combo("audioOut", s.audioOutEntries(), s.audioOutIndex(), [st](auto v) { st->setAudioOut(v); }),
                    1);
    b.row("Frekuenca")
        ->addWidget(
            b.combo("sampleRate", s.sampleRateEntries(), s.sampleRateIndex(), [st](int v) { st->setSampleRate(v); }),
            1);
    b.row("Bit depth")
        ->addWidget(b.combo("bitDepth", s.bitDepthEntries(), s.bitDepthIndex(), [st](int v) { st->setBitDepth(v); }),
                    1);
    b.row("Buffer")->addWidget(
        b.combo("bufferFrames", s.bufferEntries(), s.bufferIndex(), [st](int v) { st->setBufferFrames(v); }), 1);
    // The driver line and its panel button appear only when the state has something to say about
    // ASIO.
    if (const auto asio = s.asioInfo()) {
        auto* line = new QHBoxLayout();
        auto* info = new QLabel(qs(b.text(*asio)), m_content);
        info->setObjectName("asioInfo");
        info->setWordWrap(true);
        line->addWidget(info, 1);
        line->addWidget(b.button("Paneli i driver-it", "asioPanel", [st] { st->openAsioPanel(); }));
        column_->addLayout(line);
    }
    // Each of these switches appears only when the state offers it, so its absence doesn't mean
    // that the setting is off.
    if (s.exclusiveSwitchShown())
        b.toggle("audioExclusive", "Vonesë e ulët (mënyra ekskluzive)",
                 "Kur luan Brovane, kjo kartë s'luan zërin e programeve të tjera. Nëse Windows s'e lejon, programi "
                 "kalon vetë te mënyra e përbashkët.",
                 s.exclusiveAudio(), [st](bool on) { st->setExclusiveAudio(on); });
    if (s.autoBufferSwitchShown())
        b.toggle(
            "audioAuto", "Buffer automatik (rekomandohet)",
            "Programi mat ngecjet e ekranit dhe e mban radhën e zërit aq sa duhet që të mos kërcasë: vonesë e ulët "
            "në Live Play, më shumë radhë vetëm kur është hapur një editor. Buffer-i i zgjedhur më sipër është "
            "vlera më e ulët.",
            s.autoBuffer(), [st](bool on) { st->setAutoBuffer(on); });
    if (s.synthFastSwitchShown())
        b.toggle("audioSynthFast", "Vex Synth: motori i shpejtë (provë)",
                 "Zëri i Vex Synth prodhohet brenda kartës së zërit, pa radhën e ekranit: vetëm vonesa e kartës dhe pa "
                 "kërcitje kur ekrani ngec. Fike nëse diçka s'tingëllon si më parë.",
                 s.synthFast(), [st](bool on) { st->setSynthFast(on); });
    // These two lines are optional, while the latency line and the audio note below are always
    // there.
    if (const auto line = s.autoNowLine())
        b.help(b.text(*line), "audioAutoNow");
    if (const auto line = s.runningLine()) {
        auto* now = b.help(b.text(*line), "audioNow");
        QFont font = now->font();
        font.setWeight(QFont::DemiBold);
        now->setFont(font);
    }
    b.help(b.text(s.outputLatencyLine()), "outputLatency");
    b.help(b.text(s.audioNote()), "audioNote");
    if (const auto& status = s.status()) {
        column_->addSpacing(8);
        auto* label = new QLabel(qs(b.text(*status)), m_content);
        label->setObjectName("status");
        label->setWordWrap(true);
        column_->addWidget(label);
    }
    // The stretch takes up spare height, so a short column stays at the top instead of spreading
    // its rows.
    column_->addStretch(1);

    // The test button sits in the footer and isn't rebuilt, so its enabled state has to be
    // refreshed by hand each time.
    if (auto* testSound = findChild<QPushButton*>("testSound"))
        testSound->setEnabled(!s.testingSound());
    // The scroll area takes ownership of the column here, once it is complete.
    scroll->setWidget(m_content);
    shell::wheelScrollsColumn(m_content, scroll);
    // This brings the user back to the place where the control was clicked. A scroll bar limits
    // the value to its range, so a column that has become shorter ends up at its end.
    scroll->verticalScrollBar()->setValue(m_scrollAt);
}

void showAudioMidiSettings(shell::PageContext& context, QWidget* parent, AudioMidiDevices devices, AudioMidiHooks hooks)
{
    // The page lives on the stack, so it lasts for this call only, and its destructor closes the
    // state on the way out.
    AudioMidiSettingsPage page(context, devices, std::move(hooks), parent);
    shell::showLightDialog(page);
}

void addAudioMidiEntry(shell::HomeScreen& home, QWidget* window, AudioMidiDevices devices, AudioMidiHooks hooks)
{
    // The handler can run many times, so it keeps its own devices and hooks and passes copies;
    // each click gets a new page with a new state. The home screen and the window are held by
    // reference and pointer and must outlive the action.
    home.addBarAction("audioMidi", "Audio / MIDI", [&home, window, devices, hooks] {
        showAudioMidiSettings(home.state().context(), window, devices, hooks);
    });
}

} // namespace brovane::devices
