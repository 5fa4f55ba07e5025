// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/synth_model/organ_keyboard_sets.h"

#include "app/synth_screen/ui/synth_page.h"

#include "app/synth_screen/ui/iso_pads_dialog.h"
#include "app/synth_screen/ui/live_side_column.h"

#include "app/synth_model/factory_performances.h"

#include "app/synth_panels/ui/save_to_library_dialog_widget.h"
#include "app/synth_screen/ui/set_bar.h"

#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/midi_in.h"
#include "app/devices/midi_log.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/players/ui/midi_analyzer_dialog.h"
#include "app/sampler/ui/sampler_page.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/screen_fit.h"
#include "app/synth_model/harmoniser.h"
#include "app/synth_model/harmony_panel_state.h"
#include "app/synth_model/performance_map.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/ui/controller_dialog.h"
#include "app/synth_model/ui/harmony_panel.h"
#include "app/synth_model/ui/midi_map_dialog.h"
#include "app/synth_model/ui/stream_dialogs.h"
#include "app/synth_panels/ui/harmony_dialog.h"
#include "app/synth_panels/ui/library_panel.h"
#include "app/synth_panels/ui/microtuning_panel.h"
#include "app/synth_panels/ui/part_dialogs.h"
#include "app/synth_panels/ui/part_strip.h"
#include "app/synth_panels/ui/patch_picker_dialog.h"
#include "app/synth_panels/ui/sound_browser.h"
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "app/synth_panels/ui/synth_widgets.h"
#include "app/synth_screen/ui/live_grid.h"
#include "app/synth_screen/ui/live_page.h"
#include "app/synth_screen/ui/live_shortcut_bar.h"
#include "app/synth_screen/ui/organ_keyboard_set_dialog.h"
#include "app/synth_screen/ui/synth_keyboard.h"
#include "app/tone_generator/ui/tone_generator_dialog.h"
#include "app/viewers/ui/sound_map_dialog.h"
#include "app/viewers/ui/sound_viewer_dialog.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace brovane::synth_screen {

using synth_panels::boldLabel;
using synth_panels::qs;
using synth_panels::switchChip;
using synth_panels::valueSlider;
using synth_panels::valueSpinner;

namespace {

constexpr const char* violet = "#9C6ADE";

// Gives the take's length in the parts panel: 12.34 becomes "12.3". snprintf cuts a longer text at
// the buffer's end rather than writing past it.
std::string oneDecimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A section title with its show/hide button.
QHBoxLayout* sectionHeader(QWidget* parent, const QString& title, const char* key, bool open,
                           const shell::PageContext& context, std::function<void()> toggle)
{
    // The arrow button stays the last item of the row; the harmony header in
    // buildKeyboardPartsPanel counts on that when it slips a second button in before it.
    auto* row = new QHBoxLayout();
    row->addWidget(boldLabel(title, parent));
    row->addStretch(1);
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setArrowType(open ? Qt::UpArrow : Qt::DownArrow);
    button->setToolTip(qs(context.translate(open ? "Fshih" : "Shfaq")));
    // The button is also the context object, so the connection, and the callback moved into it, go
    // when the panel is rebuilt and the button is deleted.
    QObject::connect(button, &QToolButton::clicked, button, [toggle = std::move(toggle)] { toggle(); });
    row->addWidget(button);
    return row;
}

// A computer key as the synth plays it: a letter plays, Z and X move the octave; false when the key is no such key.
bool playComputerKey(KeyboardControls& keys, QKeyEvent* event, bool down)
{
    const int key = event->key();
    // Ctrl and Alt combinations are left for shortcuts, while Shift still plays. A false leaves
    // the event untouched, so the caller can pass it on as if nobody had looked at it.
    if (key < Qt::Key_A || key > Qt::Key_Z || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // Qt numbers its letter keys in a row, so Key_C gives 'A' + 2 = 'C'.
    const char letter = static_cast<char>('A' + (key - Qt::Key_A));
    // The auto-repeat flag goes along, so the controls can tell a key that is being held, for
    // which the system keeps sending presses, from one struck anew.
    if (!keys.handleComputerKey(letter, down, event->isAutoRepeat()))
        return false;
    event->accept();
    return true;
}

// The focus that takes the computer keys.
class KeysFocus final : public QWidget {
  public:
    KeysFocus(KeyboardControls& keys, QWidget* parent) : QWidget(parent), keys_(keys)
    {
        // withPartDialogs finds the widget by this name to give it the focus back after a dialog,
        // so the two strings have to match.
        setObjectName("synthKeys");
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // A key the synth does not take goes to QWidget, whose handler ignores it, and Qt then
        // offers it to the parent.
        if (!handle(event, true))
            QWidget::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (!handle(event, false))
            QWidget::keyReleaseEvent(event);
    }

  private:
    bool handle(QKeyEvent* event, bool down) { return playComputerKey(keys_, event, down); }

    KeyboardControls& keys_;
};

// The real inputs behind the window's links.
class DeviceInput final : public MidiInputLink {
  public:
    // The subscription is moved in, so the link that openMidiInput hands out is what keeps it;
    // closing the link closes the subscription.
    explicit DeviceInput(devices::MidiInputSubscription subscription) : m_subscription(std::move(subscription)) {}
    void close() override { m_subscription.close(); }
    bool portShared() const override { return m_subscription.portShared(); }

  private:
    devices::MidiInputSubscription m_subscription;
};

} // namespace

SynthScreenServices deviceSynthServices()
{
    // Fills in just the services that reach the MIDI devices. The dialog services stay empty here
    // and are filled by the with...Dialogs functions when a page is built, so a caller that sets
    // one of its own in between keeps it.
    SynthScreenServices services;
    services.midiInputNames = [] { return devices::midiIn().devices(); };
    services.openMidiInput = [](int position, MidiMessageListener listener) -> MidiInputLinkPtr {
        // The listener is copied into the callback, because the call that passed it has returned
        // by the time messages come. Each message is copied into a vector of its own, so the synth
        // side never holds on to the device's buffer.
        auto subscription = devices::listenMidiInput(position, [listener](const devices::MidiMessage& message) {
            listener(std::vector<int>(message.begin(), message.end()));
        });
        return std::make_unique<DeviceInput>(std::move(subscription));
    };
    services.watchMidiDevices = [](std::function<void()> changed) {
        // The shared_ptr lets the closing lambda be copied without copying the subscription, which
        // lives as long as one copy of the lambda does.
        auto watch =
            std::make_shared<devices::DeviceChangeSubscription>(devices::midiIn().subscribeDeviceChanges(changed));
        return shell::Subscription([watch] { watch->close(); });
    };
    services.closeIdleMidiInputPorts = [] { devices::midiIn().closeIdleMidiInputPorts(); };
    services.viaEngineNow = [] { return devices::midiIn().viaEngineNow; };
    return services;
}

namespace {

// The streaming questions as the page's own dialogs, over the page.
SynthScreenServices withStreamDialogs(SynthScreenServices services, QWidget* over, const shell::Translator& translator)
{
    // A service the caller gave wins; only an empty one gets a dialog here. The same rule holds in
    // withLibraryDialogs and withPartDialogs. The translator is held by reference, so it has to
    // outlive the services.
    if (!services.pickStreamDrive)
        services.pickStreamDrive = [over, &translator](const std::vector<std::string>& drives) {
            return synth_model::streamDriveDialog(drives, translator, over);
        };
    if (!services.askStreamArchive)
        services.askStreamArchive = [over, &translator] {
            return synth_model::streamPerformanceDialog(translator, over);
        };
    return services;
}

// What the window hands the tone generator, with the library's save dialog over whatever dialog is up.
tone_generator::ToneGeneratorDialogInputs toneGeneratorInputs(shell::PageContext& context, QWidget* page,
                                                              ToneGeneratorRequest request)
{
    tone_generator::ToneGeneratorDialogInputs inputs;
    // The request is taken apart by moving its members out, so it is spent once this function
    // returns; it is taken by value for that reason.
    inputs.hooks = std::move(request.preview);
    inputs.designsFolder = std::move(request.designsFolder);
    inputs.startTone = std::move(request.patch);
    inputs.sources = std::move(request.sounds);
    // A missing resolver and a key it does not know end alike, in nullopt, so the tone generator
    // sees one answer for "no sample". zones is tested first because an empty function must not be
    // called.
    inputs.sampleResolver =
        [zones = std::move(request.sampleZones)](const std::string& key) -> std::optional<synth_model::ZoneSource> {
        auto source = zones ? zones(key) : nullptr;
        if (!source)
            return std::nullopt;
        return synth_model::ZoneSource(std::move(source));
    };
    inputs.openSampler = std::move(request.openSampler);
    inputs.partName = std::move(request.partLabel);
    inputs.showToneNameDialog =
        [&context, page](const synth_model::ToneSaveOffer& offer) -> std::optional<tone_generator::ToneNameChoice> {
        // The members are filled by position, in the order SaveToLibraryDialog declares them.
        // Several are plain texts, so a member added or moved there could shift the values here
        // without a compile error. savePerformance, by contrast, sets them by name.
        const synth_panels::SaveToLibraryDialog dialog{offer.title,        offer.initialName, offer.existingNames,
                                                       offer.groupLabel,   offer.groups,      offer.initialGroup,
                                                       offer.noGroupLabel, offer.pathPrefix,  offer.file,
                                                       offer.summary,      offer.note};
        // The question for a name comes up while the tone generator is itself modal. With the page
        // as parent it could end up behind that dialog, so the active modal is the parent and the
        // page only the fallback.
        QWidget* over = QApplication::activeModalWidget();
        const auto chosen = synth_panels::showToneNameDialog(context, dialog, over ? over : page);
        if (!chosen)
            return std::nullopt;
        return tone_generator::ToneNameChoice{chosen->name, chosen->folder};
    };
    return inputs;
}

// The library panel's dialogs over the page, where the caller gave none.
SynthScreenServices withLibraryDialogs(SynthScreenServices services, shell::PageContext& context, QWidget* page)
{
    if (!services.runSamplerDialog)
        services.runSamplerDialog = [&context, page](sampler::SamplerDialogInputs inputs) {
            return sampler::showSamplerDialog(context, page, std::move(inputs));
        };
    if (!services.runToneGenerator)
        services.runToneGenerator = [&context, page](ToneGeneratorRequest request) {
            return tone_generator::showToneGeneratorDialog(
                context, toneGeneratorInputs(context, page, std::move(request)), page);
        };
    if (!services.askText)
        services.askText = [page](const std::string& title, const std::string& initial) -> std::optional<std::string> {
            bool ok = false;
            const QString text = QInputDialog::getText(page, qs(title), qs(title), QLineEdit::Normal, qs(initial), &ok);
            // The flag tells a cancelled question from an accepted empty text: the first gives
            // nullopt, the second an empty string.
            if (!ok)
                return std::nullopt;
            return text.toStdString();
        };
    if (!services.openFolder)
        services.openFolder = [](const std::filesystem::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        };
    if (!services.runHarmonyDialog)
        services.runHarmonyDialog = [&context, page](const synth_model::HarmonyPreset& preset,
                                                     const std::string& scaleName, int tonic) {
            return synth_panels::showHarmonyDialog(context, page, preset, scaleName, tonic);
        };
    if (!services.pickOrganKeyboardSet)
        services.pickOrganKeyboardSet = [&context, page](const std::vector<synth_model::OrganKeyboardSet>& sets) {
            return OrganKeyboardSetDialog::pick(sets, context.translator, page);
        };
    return services;
}

// The part dialogs over the page; the computer keys play again once one closes.
SynthScreenServices withPartDialogs(SynthScreenServices services, shell::PageContext& context, SynthPage* page)
{
    // Looked up by name at each call, not captured: the services are built in SynthPage's
    // initialiser list, before the constructor has made the key widget. Should the lookup find
    // nothing, the focus stays where it is.
    const auto focusKeys = [page] {
        if (auto* keys = page->findChild<QWidget*>("synthKeys"))
            keys->setFocus();
    };
    if (!services.runVoiceGlideDialog)
        services.runVoiceGlideDialog = [&context, page, focusKeys](const VoiceGlideRequest& request) {
            // The answer is held until the focus has gone back, so the letters play again whether
            // the user chose something or cancelled.
            auto chosen = synth_panels::showVoiceGlideDialog(context, request, page);
            focusKeys();
            return chosen;
        };
    if (!services.runTuneDialog)
        services.runTuneDialog = [page, focusKeys](int part) {
            // page->state() is read when the dialog opens. While this lambda is being made, the
            // state it returns is itself still to be built from these very services, so it must
            // not be fetched any earlier.
            synth_panels::showTuneDialog(page->state().partStrips(), part, page);
            focusKeys();
        };
    if (!services.runPatchPicker)
        services.runPatchPicker = [&context, page, focusKeys](const PatchPickerDialog& dialog) {
            auto chosen = synth_panels::showPatchPicker(context, dialog, page);
            focusKeys();
            return chosen;
        };
    // The viewer plays on a private synth over the set's own samples; the MIDI keyboard stays with the window's
    // parts, so it is played with the mouse.
    if (!services.runSoundViewer)
        services.runSoundViewer = [&context, page, focusKeys](const SoundViewerRequest& request) {
            const shell::AppSettings* settings = &context.settings;
            // The viewer is a local and exec() returns only once it has closed, so the widget does
            // not outlive this call and the focus can go straight back to the keys.
            viewers::SoundViewer viewer(
                request.index, request.sound, request.usageLines, {},
                [settings](const merge::ResourceIndexPtr& set, int oscillator) {
                    return viewers::createViewerSynth(set, oscillator, settings);
                },
                {}, context.interaction, context.translator, page);
            viewer.exec();
            focusKeys();
        };
    return services;
}

} // namespace

// The order of construction matters. The services are wrapped first, since the state takes them
// when it is made; the dialogs captured in them use the page only when called. The wrapping works
// on a copy, because the audio settings and analyser entries are still read from services further
// down. The widgets follow, then the listener for changes, and only then does initState run, so
// what it changes already has somewhere to show.
SynthPage::SynthPage(shell::PageContext& context, SynthScreenServices services, QWidget* parent)
    : QWidget(parent),
      state_(std::make_unique<SynthScreenState>(
          context,
          withPartDialogs(withLibraryDialogs(withStreamDialogs(services, this, context.translator), context, this),
                          context, this)))
{
    // exec() blocks while the dialog covers the page, and queueRender draws nothing during that
    // time; the call after it brings the page up to date.
    state_->liveControls().setMicroTunerShower([this] {
        MicroTunerDialog dialog(state_->tuning(), this);
        dialog.exec();
        queueRender();
    });
    // The mixer is a window beside the page, not over it: the keys, the on-screen keyboard and the MIDI keyboard
    // keep playing while presets are compared. A second press brings the open one to the front.
    state_->mixer().showMixerDialog = [this] {
        // An open mixer is raised instead of a second one being built, so two of them never edit
        // the same state side by side.
        if (m_mixer) {
            m_mixer->raise();
            m_mixer->activateWindow();
            return;
        }
        auto* mixer = new synth_panels::SynthMixerDialog(state_->mixer(), this);
        mixer->setAttribute(Qt::WA_DeleteOnClose);
        mixer->setWindowModality(Qt::NonModal);
        // Letters that no control of the mixer takes play the synth, as they do on the page.
        mixer->installEventFilter(this);
        // Whichever way the mixer is closed, the computer keys get the focus back and the page is
        // drawn again. The page is the context object, so nothing runs here once it is gone.
        connect(mixer, &QDialog::finished, this, [this] {
            if (m_keysFocus)
                m_keysFocus->setFocus();
            queueRender();
        });
        m_mixer = mixer;
        mixer->show();
    };
    // The settings popup's dialogs, over this page.
    m_settingsDialogs.audioMidi = services.showAudioMidiSettings;
    // The hooks are read from m_settingsDialogs when the dialog opens, not now, so the entries
    // assigned further down are already in place by then.
    if (!m_settingsDialogs.audioMidi)
        m_settingsDialogs.audioMidi = [this, &context] {
            devices::AudioMidiHooks hooks;
            hooks.showSoundMap = m_settingsDialogs.soundMap;
            hooks.showMidiAnalyzer = m_settingsDialogs.midiAnalyzer;
            hooks.showSynthMidiMap = m_settingsDialogs.midiMap;
            hooks.showSynthControllers = m_settingsDialogs.controllers;
            devices::showAudioMidiSettings(context, this,
                                           {devices::midiIn(), devices::midiOutputs(), devices::bleMidi()}, hooks);
        };
    m_settingsDialogs.midiMap = [this, &context] {
        // Another dialog may already be up and modal. The new one goes over that, since with the
        // page as its parent it could come up behind it. The controllers, the sound map and the
        // analyser choose their parent the same way.
        QWidget* over = QApplication::activeModalWidget();
        synth_model::showMidiMapDialog(state_->window().play(), context.translator, over ? over : this);
    };
    m_settingsDialogs.controllers = [this, &context] {
        QWidget* over = QApplication::activeModalWidget();
        synth_model::showControllerDialog(state_->window().play(), context.translator, over ? over : this);
    };
    m_settingsDialogs.soundMap = [this, &context] {
        QWidget* over = QApplication::activeModalWidget();
        viewers::showSoundMapDialog(context, over ? over : this);
    };
    m_settingsDialogs.midiAnalyzer = services.showMidiAnalyzer;
    if (!m_settingsDialogs.midiAnalyzer)
        m_settingsDialogs.midiAnalyzer = [this, &context] {
            QWidget* over = QApplication::activeModalWidget();
            players::showMidiAnalyzerDialog(context, over ? over : this,
                                            {devices::midiIn(), devices::bleMidi(), devices::MidiLog::shared()});
        };
    setObjectName("synthPage");
    // Each message the synth takes in reaches the light, which already runs on this thread: while it is lit a
    // message only counts, and nothing wakes the screen while no MIDI comes.
    m_midiActivityChanges = state_->window().onMidiActivity([this] { showMidiActivity(); });
    // From top to bottom: the holder of the title bar, the loading and busy strips, the edit view
    // and the live page (render shows one of the two), the status line, the harmony bar and the
    // keys. The holder is a layout of its own because each render puts a new bar in the same
    // place.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 6, 8, 6);
    root->setSpacing(4);
    m_topHolder = new QVBoxLayout();
    root->addLayout(m_topHolder);

    m_loading = new QFrame(this);
    m_loading->setObjectName("synthLoading");
    m_loading->setStyleSheet("#synthLoading{background:rgba(224,160,48,40);}");
    auto* loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(6, 6, 6, 6);
    auto* busy = new QProgressBar(m_loading);
    busy->setRange(0, 0); // no end known: it only shows that work goes on
    busy->setTextVisible(false);
    busy->setFixedSize(16, 16);
    loadingRow->addWidget(busy);
    m_loadingText = new QLabel(m_loading);
    m_loadingText->setWordWrap(true);
    loadingRow->addWidget(m_loadingText, 1);
    root->addWidget(m_loading);
    m_busy = new QFrame(this);
    m_busy->setObjectName("synthBusy");
    m_busy->setStyleSheet("#synthBusy{background:rgba(64,128,224,40);}");
    auto* busyRow = new QHBoxLayout(m_busy);
    busyRow->setContentsMargins(6, 6, 6, 6);
    m_busyText = new QLabel(m_busy);
    m_busyText->setObjectName("synthBusyText");
    m_busyText->setWordWrap(true);
    busyRow->addWidget(m_busyText, 1);
    m_busyBar = new QProgressBar(m_busy);
    m_busyBar->setObjectName("synthBusyProgress");
    m_busyBar->setFixedWidth(220);
    busyRow->addWidget(m_busyBar);
    m_busyCancel = new QPushButton(m_busy);
    m_busyCancel->setObjectName("synthBusyCancel");
    connect(m_busyCancel, &QPushButton::clicked, this, [this] { state_->window().cancelBusyWork(); });
    busyRow->addWidget(m_busyCancel);
    m_busy->hide();
    root->addWidget(m_busy);
    // The loading flag is shared beyond this page, so the destructor has to remove the listener;
    // left in place, it would call into a deleted page.
    m_loadingListener = synth_model::synthLibraryLoading().addListener([this](bool) { queueRender(); });

    m_editView = new QWidget(this);
    m_editView->setObjectName("synthEditView");
    auto* body = new QHBoxLayout(m_editView);
    body->setContentsMargins(0, 0, 0, 0);
    m_libraryPanel = new synth_panels::LibraryPanel(state_->libraryPanel(), m_editView);
    body->addWidget(m_libraryPanel);
    // The centre: the sound browser or the performances grid, under the switch between them.
    auto* centre = new QVBoxLayout();
    centre->setSpacing(4);
    // The switch starts above the centre, but render moves it into the browser's top bar while the
    // sounds are shown and back here for the grid. m_centre and m_centreSwitch are kept for that
    // move.
    auto* centreSwitch = new QWidget(m_editView);
    centreSwitch->setObjectName("synthCenter");
    auto* switchRow = new QHBoxLayout(centreSwitch);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(0);
    for (const bool grid : {false, true}) {
        auto* side = new QPushButton(qs(context.translate(grid ? "Performancat" : "Tingujt")), centreSwitch);
        side->setObjectName(grid ? "synthCenterPerformances" : "synthCenterSounds");
        side->setCheckable(true);
        side->setStyleSheet("QPushButton{border:1px solid #777;padding:3px 14px;}"
                            "QPushButton:checked{background:#E0A030;color:black;}");
        // The click only tells the state; render settles which side is checked and which of the
        // two views is visible.
        connect(side, &QPushButton::clicked, this, [this, grid] { state_->liveGrid().setLiveGridShown(grid); });
        switchRow->addWidget(side);
        (grid ? m_centreGridSide : m_centreSoundsSide) = side;
    }
    switchRow->addStretch(1);
    centre->addWidget(centreSwitch);
    m_centreSwitch = centreSwitch;
    m_centre = centre;
    m_browser = new synth_panels::SoundBrowser(state_->soundBrowser(), m_editView);
    centre->addWidget(m_browser, 1);
    m_liveGrid = new LiveGrid(state_->liveGrid(), m_editView);
    centre->addWidget(m_liveGrid, 1);
    body->addLayout(centre, 1);
    m_rightScroll = new QScrollArea(m_editView);
    m_rightScroll->setObjectName("synthPartsPanel");
    // The least width of the column; render widens it when the rows need more.
    m_rightScroll->setFixedWidth(410);
    m_rightScroll->setWidgetResizable(true);
    m_rightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addWidget(m_rightScroll);
    root->addWidget(m_editView, 1);
    // The live page is given functions rather than finished widgets. Each takes the parent to
    // build under, so the page decides when its strip, side column and shortcut bar are made.
    LivePageParts liveParts;
    liveParts.layerStrip = [this](QWidget* page) {
        return new LiveLayerStrip(state_->liveControls(), state_->keyboard(), page);
    };
    liveParts.sideColumn = [this](QWidget* page) {
        return new LiveSideColumn(state_->liveControls(), state_->keyboard(), state_->isoPads(),
                                  liveSideActionsOf(*state_,
                                                    [this, page] {
                                                        // After the tap: the dialog's own loop must not run inside
                                                        // the button's signal.
                                                        QTimer::singleShot(0, page, [this, page] {
                                                            IsoPadsDialog dialog(state_->isoPads(),
                                                                                 isoPadsWindowOf(*state_), page);
                                                            dialog.exec();
                                                        });
                                                    }),
                                  page);
    };
    liveParts.shortcutBar = [this](QWidget* page) { return new LiveShortcutBar(state_->liveControls(), page); };
    liveParts.playStatus = [this] {
        // Read anew at each call. The chord is named only with a chord harmony or a split
        // keyboard, and the harmony only when it has voices or an iso, so with neither the list
        // stays empty.
        const auto& play = state_->window().play();
        std::vector<std::string> texts;
        if (play.chordName && (play.harmony.chord || play.splitOn))
            texts.push_back(state_->window().context().translate("Akordi: {c}", {{"c", *play.chordName}}));
        if (!play.harmony.voices.empty() || play.harmony.iso)
            texts.push_back(state_->window().context().translate("Harmonia: {n}", {{"n", play.harmony.name}}));
        return texts;
    };
    m_livePage = new LivePage(state_->liveGrid(), std::move(liveParts), this);
    root->addWidget(m_livePage, 1);

    auto* statusRow = new QHBoxLayout();
    m_status = new QLabel(this);
    m_status->setObjectName("synthNote");
    m_status->setWordWrap(true);
    // Room for four lines: with a line spacing of 15 that is 4 * 15 + 4 = 64 pixels. A longer
    // status is cut instead of pushing the keyboard down.
    m_status->setMaximumHeight(m_status->fontMetrics().lineSpacing() * 4 + 4);
    statusRow->addWidget(m_status, 1);
    statusRow->addSpacing(44);
    root->addLayout(statusRow);

    // The harmony bar under the status line, while the harmony keyboard is shown.
    m_harmonyState = std::make_unique<synth_model::HarmonyPanelState>(state_->window().play(), context.translator,
                                                                      [this] { editHarmony(); });
    m_harmonyBar = new synth_model::HarmonyPanel(*m_harmonyState, context.translator, this);
    m_harmonyBar->setObjectName("synthHarmonyBar");
    root->addWidget(m_harmonyBar);

    auto* keysRow = new QHBoxLayout();
    auto* keysColumn = new QVBoxLayout();
    m_keyboard = new SynthKeyboard(state_->keyboard(), this);
    keysColumn->addWidget(m_keyboard);
    m_keysFocus = new KeysFocus(state_->keyboard(), this);
    keysColumn->addWidget(m_keysFocus);
    // The drawn keyboard takes no letters itself. A click on it passes the focus to m_keysFocus,
    // so after playing with the mouse the computer keys play too.
    m_keyboard->setFocusProxy(m_keysFocus);
    m_keyboard->setFocusPolicy(Qt::ClickFocus);
    keysRow->addLayout(keysColumn, 1);
    auto* toggle = new QToolButton(this);
    toggle->setObjectName("synthKeysToggle");
    connect(toggle, &QToolButton::clicked, this, [this] {
        state_->keyboard().toggleKeyboardShown();
        // The handover waits for the next turn of the event loop, when the click is over.
        // m_keysFocus is the timer's context as well, so the call is dropped if the widget has
        // gone by then.
        QTimer::singleShot(0, m_keysFocus, [focus = m_keysFocus] { focus->setFocus(); });
    });
    m_keysToggle = toggle;
    keysRow->addWidget(toggle, 0, Qt::AlignBottom);
    root->addLayout(keysRow);

    // The grid gets two actions from the page: saving, put off until the click has returned, and
    // handing the focus back to the computer keys.
    state_->liveGrid().setPageActions(
        [this] { QTimer::singleShot(0, this, [this] { savePerformance(std::nullopt); }); },
        [this] {
            if (m_keysFocus)
                m_keysFocus->setFocus();
        });
    // Updates come in two sizes. A change of the window queues a full render, while the progress
    // of running work and the master level, which can change many times in a row, touch just their
    // own widgets. Sending those two through queueRender would rebuild the bar and the parts panel
    // at each step.
    changes_ = state_->window().onChanged([this] { queueRender(); });
    m_busyProgressChanges = state_->window().onBusyProgress([this] { showBusy(); });
    m_masterVolumeChanges = state_->window().onMasterVolumeChanged([this] { showMasterVolume(); });
    languageChanges_ = context.translator.onLanguageChanged([this] {
        // These two buttons are built once, so a new language has to be written into them. The
        // title bar and the parts panel get it by being rebuilt in render.
        m_centreSoundsSide->setText(qs(state_->window().context().translate("Tingujt")));
        m_centreGridSide->setText(qs(state_->window().context().translate("Performancat")));
        m_browser->refresh();
        queueRender();
    });
    state_->initState();
    // Called directly and not queued, so the page has its contents before it is first shown.
    render();
}

SynthPage::~SynthPage()
{
    // The mixer edits this page's state: it goes before the state does.
    delete m_mixer.data();
    // The change listener below goes before dispose(), so that what dispose() alters no longer
    // queues a render on a page that is being torn down.
    synth_model::synthLibraryLoading().removeListener(m_loadingListener);
    changes_.reset();
    state_->dispose();
}

void SynthPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    state_->window().setPageShown(true);
    m_keysFocus->setFocus();
    // A render that queueRender skipped while the page was hidden has left m_dirty set; it is made
    // up for here.
    if (m_dirty)
        queueRender();
    // After the first frame, not during it.
    QTimer::singleShot(0, this, [this] { state_->firstFrameShown(); });
}

void SynthPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    state_->window().setPageShown(false);
}

void SynthPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The limits are those buildTitleBar uses: from 1400 the live button has its text, from 1500
    // the volume is a slider rather than a button. Going from 1420 to 1520 moves the class from 1
    // to 2 and rebuilds; going from 1420 to 1480 only checks whether the bar still fits on its
    // line. A new limit in the bar needs a class both here and in render.
    const int widthClass = width() >= 1500 ? 2 : width() >= 1400 ? 1 : 0;
    if (widthClass != m_lastWidthClass)
        queueRender();
    else
        foldTitleBarToRoom();
}

int SynthPage::roomForPage() const
{
    // Inside a scroll area the page can be wider than the part of it that is seen, as its minimum
    // width holds it open. The viewport then gives the room: a page of 1300 in a viewport of 1100
    // has 1100. Without a scroll area around it, the page's own width counts.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up);
            scroll != nullptr && scroll->widget() != nullptr && scroll->widget()->isAncestorOf(this))
            return scroll->viewport()->width();
    return width();
}

void SynthPage::foldTitleBarToRoom()
{
    // Searched for at each call until it is found, as the page may be put into its scroll area
    // after it is built. Once found, the viewport is watched through eventFilter and the search is
    // not repeated.
    if (m_watchedViewport == nullptr)
        for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up);
                scroll != nullptr && scroll->widget() != nullptr && scroll->widget()->isAncestorOf(this)) {
                m_watchedViewport = scroll->viewport();
                m_watchedViewport->installEventFilter(this);
                break;
            }
    // Nothing is compared before a title bar has been measured. After that a render is queued only
    // when the answer flips: with 1180 needed, room falling from 1200 to 1150 asks for two lines,
    // while room falling from 1300 to 1200 changes nothing.
    if (m_titleOneLine > 0 && (m_titleOneLine > roomForPage()) != m_titleTwoLines)
        queueRender();
}

bool SynthPage::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport can shrink while the page keeps its minimum width, and then no resizeEvent
    // reaches the page; the bar would stay on one line and run out of sight.
    if (watched == m_watchedViewport.data() && event->type() == QEvent::Resize)
        foldTitleBarToRoom();
    // The filter sits on the dialog itself, so a key arrives here only after the focused control
    // has left it alone. Returning true keeps a played letter from the dialog; other keys go on to
    // it, so Escape still closes the mixer.
    if (watched == m_mixer.data() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return playComputerKey(state_->keyboard(), static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
    return QWidget::eventFilter(watched, event);
}

void SynthPage::setDragging(bool on)
{
    // Sliders and iso pads report here when they are pressed and let go. Rendering deletes and
    // rebuilds them, so queueRender holds back while the flag is set, and letting go makes up for
    // what was put off.
    m_dragging = on;
    if (!on && m_dirty)
        queueRender();
}

void SynthPage::queueRender()
{
    // Calls that come before the queued step has run share a single render. m_dirty is set by each
    // call and cleared in render, so when the step gives up, because of a modal dialog, a drag or
    // a hidden page, the debt stays on record. The end of the dialog, setDragging(false) or
    // showEvent then queues it again.
    m_dirty = true;
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before anything else, so the early returns below do not block later calls,
            // and a change made during the render can queue the next one.
            m_renderQueued = false;
            // A covered page or a slider under the pointer keeps what it shows; it catches up once uncovered.
            QWidget* modal = QApplication::activeModalWidget();
            // isAncestorOf looks only within one window, so for a dialog it is false even when the
            // page is the dialog's parent. A modal dialog opened from the page therefore holds the
            // render back just as a foreign one does.
            if (modal != nullptr && !isAncestorOf(modal)) {
                // Once the dialog has gone, the page shows what changed under it.
                if (m_waitingOn != modal) {
                    // Remembered so that repeated changes under the same dialog connect to it just
                    // once. Both signals have their use: finished for a dialog that is closed but
                    // lives on, destroyed for a modal widget that is no QDialog or goes away
                    // without finishing.
                    m_waitingOn = modal;
                    connect(modal, &QObject::destroyed, this, [this] { queueRender(); });
                    if (auto* dialog = qobject_cast<QDialog*>(modal))
                        connect(dialog, &QDialog::finished, this, [this] { queueRender(); });
                }
                return;
            }
            if (m_dragging)
                return;
            if (!isVisible())
                return;
            render();
        },
        Qt::QueuedConnection);
}

void SynthPage::showBusy()
{
    // Runs from render and also straight from the progress listener. It therefore sets everything
    // the strip shows on each call, and leaves the rest of the page alone.
    SynthScreenState& s = *state_;
    m_busy->setVisible(s.window().busy());
    if (!s.window().busy())
        return;
    m_busyText->setText(qs(s.statusLine()));
    // No steps known yet: the bar only shows that work goes on.
    if (s.window().busyProgress() && s.window().busyProgress()->total > 0) {
        m_busyBar->setRange(0, s.window().busyProgress()->total);
        // Clamped, so a count past the end, such as 12 of 10, shows a full bar.
        m_busyBar->setValue(std::clamp(s.window().busyProgress()->done, 0, s.window().busyProgress()->total));
    }
    else {
        m_busyBar->setRange(0, 0);
    }
    m_busyCancel->setVisible(s.window().busyCancellable());
    // Once cancelling has been asked for, the button stays visible but disabled, so the request is
    // not sent twice while the work winds down.
    m_busyCancel->setEnabled(!s.window().busyCancelRequested());
    m_busyCancel->setText(qs(s.window().context().translate("Anulo")));
}

void SynthPage::render()
{
    // Cleared first: a change reported while the widgets are being built sets it again instead of
    // being lost.
    m_dirty = false;
    ++m_renders;
    SynthScreenState& s = *state_;
    m_lastWidthClass = width() >= 1500 ? 2 : width() >= 1400 ? 1 : 0;
    // The old bar is deleted later rather than at once, since a handler of one of its buttons may
    // still be running. Until then it is hidden, and setParent(nullptr) takes it out of
    // m_topHolder, so the new bar has the place to itself.
    if (m_titleBar != nullptr) {
        m_titleBar->hide();
        m_titleBar->setParent(nullptr);
        m_titleBar->deleteLater();
    }
    // The old bar waits for its deletion; a level moved meanwhile shows in the new one alone.
    m_masterPot = nullptr;
    m_masterPotValue = nullptr;
    m_masterPotButton = nullptr;
    m_speaker = nullptr;
    m_titleBar = s.compactTopBarShown() ? buildSlimBar(this) : buildTitleBar(this);
    m_topHolder->addWidget(m_titleBar);

    const bool loading = synth_model::synthLibraryLoading().value();
    m_loading->setVisible(loading);
    m_loadingText->setText(
        qs(s.window().context().translate("Vex Synth po ngarkon tingujt. Ndizet vetë sapo të jenë gati.")));

    showBusy();

    m_editView->setVisible(!s.liveMode());
    m_livePage->setVisible(s.liveMode());
    if (s.liveMode()) {
        m_livePage->refresh();
    }
    else {
        const bool grid = s.liveGrid().liveGridShown();
        m_centreSoundsSide->setChecked(!grid);
        m_centreGridSide->setChecked(grid);
        // indexOf is below 0 while the switch sits in the browser's top bar. The browser lets go
        // of it before the centre takes it, and for the sounds the centre lets go first, so the
        // switch is never in two places.
        if (grid && m_centre->indexOf(m_centreSwitch) < 0) {
            m_browser->setTopBar(nullptr);
            m_centre->insertWidget(0, m_centreSwitch);
        }
        else if (!grid) {
            m_centre->removeWidget(m_centreSwitch);
            m_browser->setTopBar(m_centreSwitch);
        }
        // Only the side being shown is refreshed; the other is brought up to date by the render
        // that turns to it.
        m_browser->setVisible(!grid);
        m_liveGrid->setVisible(grid);
        if (grid)
            m_liveGrid->refresh();
        else
            m_browser->refresh();
    }
    // The edit view's panels wait, hidden, while the live page is shown: a page turn builds no panel.
    if (!s.liveMode()) {
        m_libraryPanel->refresh();
        // The panel is thrown away and built again, so the scroll position is carried over by
        // hand. Without that, each change to a part would throw the column back to its top.
        const int scroll = m_rightScroll->verticalScrollBar() ? m_rightScroll->verticalScrollBar()->value() : 0;
        // takeWidget hands the old panel over to this function. Left in place, it would be deleted
        // at once by setWidget, possibly under a handler of one of its own controls; deleteLater
        // waits until the event loop is back.
        QWidget* old = m_rightScroll->takeWidget();
        if (old != nullptr) {
            old->hide();
            old->deleteLater();
        }
        QWidget* panel = buildKeyboardPartsPanel(m_rightScroll);
        shell::wheelScrollsColumn(panel, m_rightScroll);
        m_rightScroll->setWidget(panel);
        // The column is as wide as its rows need in the language shown (the buttons at the strips' ends and the
        // slider values are never cut), 410 at the least.
        const int needed = panel->minimumSizeHint().width() + m_rightScroll->verticalScrollBar()->sizeHint().width() +
                           2 * m_rightScroll->frameWidth();
        // A panel of 430 with a scroll bar of 14 and a frame of 1 gives 430 + 14 + 2 = 446. One of
        // 300 gives 316, and the column stays at 410.
        m_rightScroll->setFixedWidth(std::max(410, needed));
        m_rightScroll->verticalScrollBar()->setValue(scroll);
    }

    m_status->setText(qs(s.statusLine()));
    m_harmonyBar->setVisible(s.window().play().harmonyKeyboardShown);
    const bool hidden = s.keyboard().pianoKeysHidden();
    m_keyboard->setVisible(!hidden);
    // With the piano hidden, the key widget keeps a strip of 12 pixels that can be clicked to get
    // the focus. With the piano shown it takes no height, since a click on the piano leads to it
    // through the focus proxy.
    m_keysFocus->setFixedHeight(hidden ? 12 : 0);
    // The constructor makes the toggle as a QToolButton, which is what the cast relies on.
    static_cast<QToolButton*>(m_keysToggle)->setArrowType(hidden ? Qt::UpArrow : Qt::DownArrow);
    m_keysToggle->setToolTip(
        qs(s.window().context().translate(hidden ? "Shfaq tastierën e pianos" : "Fshih tastierën e pianos")));
    m_keyboard->update();
}

QWidget* SynthPage::buildTitleBar(QWidget* parent)
{
    // The bar is filled from the state of the moment. Afterwards only the master volume and the
    // MIDI light are updated in place, through pointers the page keeps; a control that changes
    // anything else relies on the next render, which builds a new bar, to show it.
    SynthScreenState& s = *state_;
    const auto tr = [&s](const char* source, const shell::TextParams& params = {}) {
        return qs(s.window().context().translate(source, params));
    };
    auto* bar = new QFrame(parent);
    bar->setObjectName("synthTitleBar");
    auto* lines = new QGridLayout(bar);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setVerticalSpacing(2);
    auto* titleBox = new QWidget(bar);
    auto* controls = new QWidget(bar);
    controls->setObjectName("synthTitleControls");
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = boldLabel("Brovane Synth", bar);
    QFont font = title->font();
    // Scaled from the label's own size, so it follows the system's font: 9 points become 11.7.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    auto* titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    titleColumn->addWidget(title);
    const auto& response = s.window().play().controllerResponse();
    // Filled by position, in the order of SetBarView: busy, controllers active, MIDI map changed,
    // and the way to open the controller dialog. Breath or aftertouch alone is enough for the
    // second, and the third is the map's isDefault() turned round.
    const SetBarView setBarView{
        s.window().busy(), response.breathActive() || response.aftertouchActive(),
        !s.window().play().midiMap().isDefault(),
        [state = &s](const std::function<void()>& show) { state->openControllerSettings(show); }};
    titleColumn->addWidget(buildSynthSetBar(s.synthSetSession(), setBarView, m_settingsDialogs, bar));

    // The hide button comes with the live page alone. It calls toggleTopBarHidden, as does the
    // button in the slim bar that brings this one back.
    if (s.liveMode()) {
        auto* hide = new QToolButton(bar);
        hide->setObjectName("synthTopHide");
        hide->setArrowType(Qt::UpArrow);
        hide->setToolTip(tr("Fshih shiritin e funksioneve (më shumë vend për Live Play)"));
        connect(hide, &QToolButton::clicked, this, [this] { state_->toggleTopBarHidden(); });
        row->addWidget(hide);
    }
    row->addWidget(buildMidiLamp(bar));

    auto* state = new QLabel(qs(s.engineStateText()), bar);
    state->setObjectName("synthState");
    state->setMaximumWidth(230);
    state->setWordWrap(true);
    state->setToolTip(qs(s.engineStateTooltip()));
    row->addWidget(state);
    if (s.window().bridge().linked()) {
        auto* daw = new QLabel(tr("DAW"), bar);
        daw->setObjectName("synthBridged");
        daw->setStyleSheet("background:#7E57C2;color:white;font-weight:bold;border-radius:8px;padding:1px 8px;");
        daw->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(daw, 0, Qt::AlignVCenter);
    }

    auto* volume = new QWidget(bar);
    volume->setToolTip(tr("Volumi i përgjithshëm i Vex Synth"));
    // Its own background: a moved level repaints the slider and its percentage from here down, not the window.
    volume->setAutoFillBackground(true);
    auto* volumeRow = new QHBoxLayout(volume);
    volumeRow->setContentsMargins(0, 0, 0, 0);
    const double master = s.window().play().masterVolume;
    m_speaker = new QLabel(volume);
    volumeRow->addWidget(m_speaker);
    // A wide window gets the slider, a narrower one a button that opens openMasterVolumeDialog.
    // render has set the pointers to null beforehand, so those of the form not built stay null,
    // and showMasterVolume tests each one.
    if (width() >= 1500) {
        // The text "100%" is used only to measure the label's height; showMasterVolume puts in the
        // real level before the bar is shown.
        m_masterPotValue = new QLabel("100%", volume);
        m_masterPotValue->setObjectName("synthMasterPotValue");
        // Fixed both ways: a new percentage repaints the label alone, with no new layout of the bar.
        m_masterPotValue->setFixedSize(40, m_masterPotValue->sizeHint().height());
        // The slider counts whole per cents and the synth takes 0 to 1: a level of 0.456 starts
        // the slider at 46, and moving it to 47 sets 0.47. setDragging keeps the bar from being
        // rebuilt under the pointer meanwhile.
        m_masterPot = valueSlider(
            volume, "synthMasterPot", 0, 100, static_cast<int>(std::lround(master * 100)),
            [this](int v) { state_->window().setMasterVolume(v / 100.0); }, [this](bool on) { setDragging(on); });
        m_masterPot->setFixedWidth(120);
        volumeRow->addWidget(m_masterPot);
        volumeRow->addWidget(m_masterPotValue);
    }
    else {
        m_masterPotButton = new QPushButton(volume);
        m_masterPotButton->setObjectName("synthMasterPotButton");
        connect(m_masterPotButton, &QPushButton::clicked, this, [this] { openMasterVolumeDialog(); });
        volumeRow->addWidget(m_masterPotButton);
    }
    // Writes the level into whichever widgets were just made, so the first display and later
    // changes go through the same code.
    showMasterVolume();
    row->addWidget(volume);

    auto* power = new QCheckBox(tr("VexSynth"), bar);
    power->setObjectName("synthPower");
    // Set before the signal is connected, so building the bar does not itself switch the engine.
    // The split box in the parts panel keeps the same order.
    power->setChecked(s.window().engineOn());
    connect(power, &QCheckBox::toggled, this, [this](bool on) { state_->window().setEngineOn(on); });
    row->addWidget(power);
    auto* live = new QPushButton(bar);
    live->setObjectName("synthLive");
    // The label names the view that a press leads to, not the one being shown. Below a width of
    // 1400 it becomes the tooltip of the bare icon.
    const QString liveLabel = s.liveMode() ? tr("Redaktimi") : tr("LIVE");
    live->setIcon(style()->standardIcon(s.liveMode() ? QStyle::SP_FileDialogDetailedView : QStyle::SP_MediaPlay));
    if (width() >= 1400)
        live->setText(liveLabel);
    else
        live->setToolTip(liveLabel);
    if (s.liveMode())
        live->setStyleSheet("background:#E0A030;color:black;font-weight:bold;");
    connect(live, &QPushButton::clicked, this, [this] {
        // A push button can take the focus when it is clicked, so the focus is handed back
        // afterwards; otherwise the letters would stop playing after a change of view.
        state_->toggleLiveMode();
        if (m_keysFocus)
            m_keysFocus->setFocus();
    });
    row->addWidget(live);
    auto* harmonyPad = new QToolButton(bar);
    harmonyPad->setObjectName("synthHarmonyPad");
    harmonyPad->setText(QString::fromUtf8("♫"));
    harmonyPad->setToolTip(tr("Tastiera e harmonisë (Real-Time)"));
    if (s.window().play().harmonyKeyboardShown)
        harmonyPad->setStyleSheet("background:#00BCD4;color:black;");
    connect(harmonyPad, &QToolButton::clicked, this, [this] { state_->window().play().setHarmonyPanelShown(); });
    row->addWidget(harmonyPad);

    row->addWidget(buildPanicButton(bar, "synthPanic"));

    if (devices::synthPluginAvailable()) {
        auto* plugin = new QPushButton(tr("Plugin"), bar);
        plugin->setObjectName("synthPlugin");
        connect(plugin, &QPushButton::clicked, this, [this] { state_->openSynthPluginWindow(); });
        row->addWidget(plugin);
    }

    auto* mixer = new QPushButton(tr("Mikseri"), bar);
    mixer->setObjectName("synthFx");
    // After the click has returned: the bar is rebuilt while the mixer is open.
    connect(mixer, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { state_->mixer().openMixer(); }, Qt::QueuedConnection);
    });
    row->addWidget(mixer);

    auto* settings = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), tr("Cilësimet"), bar);
    settings->setObjectName("synthSettings");
    // After the click has returned: the bar is rebuilt while the popup and its dialogs are open.
    connect(settings, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { showSettingsPopup(); }, Qt::QueuedConnection);
    });
    row->addWidget(settings);
    // On one line where the window has the room, else the controls on a second line under the title and the set:
    // the page never grows wider than the window for its bar.
    m_titleOneLine = titleBox->minimumSizeHint().width() + controls->minimumSizeHint().width() + 24;
    m_titleTwoLines = m_titleOneLine > roomForPage();
    lines->addWidget(titleBox, 0, 0);
    // The middle column takes the slack, which pushes the controls to the right edge in the
    // one-line form. In the two-line form they span the three columns and are aligned right.
    lines->setColumnStretch(1, 1);
    if (m_titleTwoLines)
        lines->addWidget(controls, 1, 0, 1, 3, Qt::AlignRight);
    else
        lines->addWidget(controls, 0, 2);
    return bar;
}

QWidget* SynthPage::buildSlimBar(QWidget* parent)
{
    // Stands in for the title bar when compactTopBarShown() says so. It has no volume control, so
    // m_masterPot and its companions stay null while it is shown, and showMasterVolume then
    // changes nothing.
    SynthScreenState& s = *state_;
    const auto tr = [&s](const char* source, const shell::TextParams& params = {}) {
        return qs(s.window().context().translate(source, params));
    };
    auto* bar = new QFrame(parent);
    bar->setObjectName("synthSlimBar");
    bar->setFixedHeight(28);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    auto* set = new QLabel(bar);
    set->setObjectName("synthSlimSetName");
    const QString name = tr("SET: {n}", {{"n", s.currentSynthSetName()}});
    // Cut at 360 pixels with an ellipsis, so a long set name cannot push the buttons out; the
    // tooltip keeps it whole.
    set->setText(set->fontMetrics().elidedText(name, Qt::ElideRight, 360));
    set->setToolTip(name);
    set->setStyleSheet("color:#E0A030;font-weight:bold;");
    row->addWidget(set);
    row->addStretch(1);
    row->addWidget(buildMidiLamp(bar));
    auto* panic = buildPanicButton(bar, "synthPanicSlim");
    panic->setFixedHeight(24);
    row->addWidget(panic);
    auto* show = new QToolButton(bar);
    show->setObjectName("synthTopShow");
    show->setArrowType(Qt::DownArrow);
    show->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    show->setText(tr("Shfaq shiritin e funksioneve"));
    show->setToolTip(show->text());
    show->setFixedHeight(24);
    connect(show, &QToolButton::clicked, this, [this] { state_->toggleTopBarHidden(); });
    row->addWidget(show);
    return bar;
}

QWidget* SynthPage::buildMidiLamp(QWidget* parent)
{
    // After the tap has returned: the analyser is modal and the bar may be rebuilt under it.
    auto* light = new players::MidiActivityLight(
        state_->window().context().translator,
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_settingsDialogs.midiAnalyzer)
                        m_settingsDialogs.midiAnalyzer();
                },
                Qt::QueuedConnection);
        },
        parent);
    // The light is new with each bar, so it is given the present breath level at once;
    // showMidiActivity would bring it only with the next message.
    light->setBreathLevel(state_->window().play().breathLevel);
    m_midiLight = light;
    return light;
}

void SynthPage::showMidiActivity()
{
    // The listener is attached before the first bar is built, so a message can come while there is
    // no light yet.
    if (!m_midiLight)
        return;
    m_midiLight->activity();
    // The breath level only moves with a message.
    const double breath = state_->window().play().breathLevel;
    // Most messages leave the breath level as it was, so it is compared first and the light is
    // told only of a change.
    if (breath != m_midiLight->breathLevel())
        m_midiLight->setBreathLevel(breath);
}

QAbstractButton* SynthPage::buildPanicButton(QWidget* parent, const char* key)
{
    // Both bars take their button from here; the key becomes the object name, which tells the two
    // apart.
    auto* panic = new QToolButton(parent);
    panic->setObjectName(key);
    panic->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    panic->setText(qs(state_->window().context().translate("Panic")));
    panic->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    panic->setToolTip(qs(state_->window().context().translate("Panic: ndal të gjitha notat")));
    // Worked out when the button is built and not changed on it afterwards; the next render brings
    // a new button with the present answer.
    panic->setEnabled(state_->window().engineOn());
    connect(panic, &QToolButton::clicked, this, [this] {
        state_->panic();
        if (m_keysFocus)
            m_keysFocus->setFocus();
    });
    return panic;
}

void SynthPage::showMasterVolume()
{
    const double master = state_->window().play().masterVolume;
    const int percent = static_cast<int>(std::lround(master * 100));
    const QString text = QString::number(percent) + "%";
    // While the pointer holds the slider, its own value stands. Otherwise the signal is blocked
    // during setValue: a level of 0.456 shows as 46, and an unblocked slider would write 0.46 back
    // to the synth.
    if (m_masterPot && !m_masterPot->isSliderDown() && m_masterPot->value() != percent) {
        const QSignalBlocker quiet(m_masterPot);
        m_masterPot->setValue(percent);
    }
    if (m_masterPotValue)
        m_masterPotValue->setText(text);
    if (m_masterPotButton)
        m_masterPotButton->setText(text);
    if (m_speaker) {
        // It is the level that decides, not the rounded figure: 0.004 reads "0%" and still has the
        // plain speaker, while 0 has the muted one.
        const bool muted = master <= 0;
        // Redrawn only when it changes between the speaker and the muted speaker.
        if (m_speaker->property("muted") != QVariant(muted) || m_speaker->pixmap().isNull()) {
            m_speaker->setPixmap(
                style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume).pixmap(16, 16));
            // Kept as a property of the label itself, so it disappears with the old bar. A new
            // label has no such property, differs from both answers and gets its picture on the
            // first call.
            m_speaker->setProperty("muted", muted);
        }
    }
}

void SynthPage::showSettingsPopup()
{
    SynthScreenState& s = *state_;
    // Works on a copy, so the page's own entries stay unwrapped; the set bar is given those, with
    // its own call of openControllerSettings beside them. Each capture copies the old function
    // before the new one takes its place, so show runs the plain dialog and not itself.
    SynthSettingsDialogs dialogs = m_settingsDialogs;
    if (dialogs.audioMidi)
        dialogs.audioMidi = [&s, show = dialogs.audioMidi] { s.openAudioMidiSettings(show); };
    if (dialogs.controllers)
        dialogs.controllers = [&s, show = dialogs.controllers] { s.openControllerSettings(show); };
    SynthSettingsSwitches switches;
    // Functions instead of values: the popup gets the present setting whenever it asks, and a
    // change goes through the state.
    switches.masterOnCc7 = [&s] { return s.window().play().midiMap().masterOnCc7; };
    switches.setMasterOnCc7 = [&s](bool on) { s.setMasterOnCc7(on); };
    showSynthSettings(s.window().context(), s.mixer(), dialogs, switches, this);
}

void SynthPage::openMasterVolumeDialog()
{
    SynthScreenState& s = *state_;
    QDialog dialog(this);
    dialog.setObjectName("synthMasterDialog");
    dialog.setWindowTitle(qs(s.window().context().translate("Volumi i përgjithshëm i Vex Synth")));
    auto* column = new QVBoxLayout(&dialog);
    auto* value = new QLabel(QString::number(std::lround(s.window().play().masterVolume * 100)) + "%", &dialog);
    // The handler captures by reference, which holds because exec() below does not return before
    // the dialog has closed. The label is made first, as the handler writes to it. The level
    // changes while the slider is moved, so closing the dialog has nothing left to apply.
    auto* slider = valueSlider(&dialog, "synthMasterPot", 0, 100,
                               static_cast<int>(std::lround(s.window().play().masterVolume * 100)), [&](int v) {
                                   value->setText(QString::number(v) + "%");
                                   state_->window().setMasterVolume(v / 100.0);
                               });
    slider->setFixedWidth(320);
    column->addWidget(slider);
    column->addWidget(value);
    auto* close = new QPushButton(qs(s.window().context().translate("Mbyll")), &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    column->addWidget(close);
    dialog.exec();
    // Changes under the modal dialog were not drawn; asking again here brings the volume in the
    // bar up to date.
    queueRender();
}

void SynthPage::openIsoPadsDialog()
{
    IsoPadsDialog dialog(state_->isoPads(), isoPadsWindowOf(*state_), this);
    dialog.exec();
    queueRender();
}

void SynthPage::editHarmony()
{
    // Serves both the harmony bar and the button in the parts panel. The focus goes back at the
    // end, so the letters play on after either.
    state_->tuning().editHarmony();
    if (m_keysFocus)
        m_keysFocus->setFocus();
}

void SynthPage::toggleRecording()
{
    // Worked out before the toggle, which changes isRecording(). Only a press that starts a take
    // moves the focus to the keys, so the letters play into it at once; stopping, or pressing with
    // the engine off, leaves the focus alone.
    const bool starting = state_->window().engineOn() && !state_->window().play().recorder().isRecording();
    state_->recording().toggleRecording();
    if (starting && m_keysFocus)
        m_keysFocus->setFocus();
}

QWidget* SynthPage::buildKeyboardPartsPanel(QWidget* parent)
{
    // Builds the whole right-hand column from the state of the moment; render replaces it each
    // time it runs in the edit view. Handlers therefore capture the state rather than the values
    // read here, and ask it again when they are used. Labels beside the sliders are changed
    // directly, as no render comes during a drag.
    SynthScreenState& s = *state_;
    auto& play = s.window().play();
    const shell::PageContext& context = s.window().context();
    const auto tr = [&context](const char* source, const shell::TextParams& params = {}) {
        return qs(context.translate(source, params));
    };
    const auto dragging = [this](bool on) { setDragging(on); };
    auto* panel = new QWidget(parent);
    panel->setObjectName("synthPartsContent");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    column->addWidget(boldLabel(tr("PJESËT E TASTIERËS"), panel));
    if (s.partActions().keyboardSetName()) {
        auto* name = new QLabel(tr("Keyboard Set: {n}", {{"n", *s.partActions().keyboardSetName()}}), panel);
        name->setObjectName("synthKbdName");
        name->setStyleSheet("color:#E0A030;");
        column->addWidget(name);
    }

    auto* keyboardSet = new QPushButton(tr("Keyboard Set i organos"), panel);
    keyboardSet->setObjectName("synthKbdSet");
    connect(keyboardSet, &QPushButton::clicked, this, [this] {
        state_->partActions().pickOrganKeyboardSet();
        if (m_keysFocus)
            m_keysFocus->setFocus();
    });
    column->addWidget(keyboardSet);

    // Each press starts from the count at that moment, not from the one the text was built with,
    // so two quick presses before a render count as two.
    auto* uppers = valueSpinner(
        panel, "synthUppers", "Upper", QString::number(play.uppersInUse),
        [&s] { s.keyboard().setUppersInUse(s.window().play().uppersInUse - 1); },
        [&s] { s.keyboard().setUppersInUse(s.window().play().uppersInUse + 1); });
    // While such a set is in use the Lower switch is locked, and the note under the row changes
    // its text to give the reason.
    const bool setSounds = s.partActions().korgSetInUse() && !s.liveMode();
    auto* lower = switchChip(panel, "synthLowerOn", "Lower", s.partActions().lowerPartOn(),
                             [&s](bool on) { s.keyboard().setLowerSwitch(on); });
    lower->setToolTip(tr("Lower edhe te Real-Time (pad, harqe, iso)"));
    lower->setEnabled(!setSounds);
    uppers->addSpacing(10);
    uppers->addWidget(lower);
    uppers->addStretch(1);
    column->addLayout(uppers);
    auto* uppersNote = new QLabel(setSounds ? tr("Lower i setit Korg Pa.")
                                            : tr("Real-Time player: deri në 12 Upper; Lower sipas dëshirës "
                                                 "(pad, harqe, iso)."),
                                  panel);
    uppersNote->setObjectName("synthUppersNote");
    uppersNote->setWordWrap(true);
    uppersNote->setStyleSheet("font-size:11px;");
    column->addWidget(uppersNote);

    // The strips come in the order of the active parts. The dragging callback goes along, so that
    // moving a strip's slider holds off the rebuild that would delete it.
    for (const int part : s.partActions().activePartIndexes())
        column->addWidget(synth_panels::buildPartStrip(s.partStrips(), part, panel, dragging));

    auto* splitRow = new QHBoxLayout();
    auto* split = new QCheckBox(tr("Split"), panel);
    split->setObjectName("synthSplit");
    split->setChecked(play.splitOn);
    connect(split, &QCheckBox::toggled, this, [&s](bool on) { s.keyboard().setSplit(on); });
    splitRow->addWidget(split);
    // The spinner for the split key is there only while the split is on; the sentence below the
    // row comes from splitNote().
    if (play.splitOn)
        splitRow->addLayout(valueSpinner(
            panel, "synthSplit", tr("Pika"), qs(shell::keyNoteName(play.splitKey)),
            [&s] { s.keyboard().stepSplitKey(-1); }, [&s] { s.keyboard().stepSplitKey(1); }));
    // Shown with its sign: 3 gives "+3", -2 brings its own minus, and 0 stands bare.
    const int t = play.transposeSemitones;
    splitRow->addLayout(valueSpinner(
        panel, "synthTranspose", "Transpose", (t > 0 ? "+" : "") + QString::number(t),
        [&s] { s.keyboard().stepTranspose(-1); }, [&s] { s.keyboard().stepTranspose(1); }));
    splitRow->addStretch(1);
    column->addLayout(splitRow);
    auto* splitNote = new QLabel(qs(s.keyboard().splitNote()), panel);
    splitNote->setWordWrap(true);
    splitNote->setStyleSheet("font-size:11px;");
    column->addWidget(splitNote);

    auto* velocityRow = new QHBoxLayout();
    velocityRow->addWidget(new QLabel(tr("Forca e miut"), panel));
    // Made before the slider, whose handler writes into it, but placed after it in the row.
    auto* velocityValue = new QLabel(QString::number(s.keyboard().mouseVelocity()), panel);
    velocityValue->setObjectName("synthVelocityValue");
    velocityRow->addWidget(valueSlider(
                               panel, "synthVelocity", 1, 127, s.keyboard().mouseVelocity(),
                               [&s, velocityValue](int v) {
                                   velocityValue->setText(QString::number(v));
                                   s.keyboard().setMouseVelocity(v);
                               },
                               dragging),
                           1);
    velocityRow->addWidget(velocityValue);
    column->addLayout(velocityRow);

    auto* chips = new QHBoxLayout();
    auto* sustain = switchChip(panel, "synthSustain", "Sustain", s.keyboard().sustainOn(),
                               [&s](bool on) { s.keyboard().setSustain(on); });
    sustain->setEnabled(s.window().engineOn());
    chips->addWidget(sustain);
    chips->addWidget(switchChip(panel, "synthPreview", tr("Dëgjo kur zgjedh"), s.partActions().auditionOnPick(),
                                [&s](bool on) { s.keyboard().setAuditionOnPick(on); }));
    chips->addStretch(1);
    column->addLayout(chips);
    column->addWidget(divider(panel));

    column->addLayout(sectionHeader(panel, tr("SHKALLA ORIENTALE (MIKROTUNER)"), "synthScaleToggle",
                                    s.keyboard().microtunerOpen(), context,
                                    [&s] { s.keyboard().toggleMicrotunerOpen(); }));
    // A scale counts as tuned as soon as one of its cents is not 0. The closed section then still
    // names it, so the player can see why the keys sound different; with all cents at 0 only the
    // header remains.
    const bool tuned = std::any_of(play.scaleCents.begin(), play.scaleCents.end(), [](int c) { return c != 0; });
    if (s.keyboard().microtunerOpen())
        column->addWidget(new synth_panels::MicrotuningPanel(s.tuning(), panel, dragging));
    if (!s.keyboard().microtunerOpen() && tuned)
        column->addWidget(new QLabel(tr("Shkalla: {s}", {{"s", play.scaleName}}), panel));
    column->addWidget(divider(panel));

    auto* harmonyHeader =
        sectionHeader(panel, tr("HARMONIA DHE ISO"), "synthHarmonyToggle", s.keyboard().harmonySectionOpen(), context,
                      [&s] { s.keyboard().toggleHarmonySectionOpen(); });
    auto* padOpen = new QToolButton(panel);
    padOpen->setObjectName("synthHarmonyPadOpen");
    padOpen->setText(QString::fromUtf8("♫"));
    padOpen->setToolTip(tr("Tastiera e harmonisë (Real-Time)"));
    connect(padOpen, &QToolButton::clicked, this, [&s] { s.window().play().setHarmonyPanelShown(); });
    // The header holds the title, the stretch and the arrow, so count() - 1 is 2 and the button
    // goes in just before the arrow.
    harmonyHeader->insertWidget(harmonyHeader->count() - 1, padOpen);
    column->addLayout(harmonyHeader);
    if (!s.keyboard().harmonySectionOpen()) {
        column->addWidget(new QLabel(tr("Harmonia: {n}", {{"n", play.harmony.name}}), panel));
    }
    else {
        auto* keyRow = new QHBoxLayout();
        keyRow->addWidget(new QLabel(tr("Tonaliteti"), panel));
        auto* key = new QComboBox(panel);
        key->setObjectName("synthHarmonyKey");
        // The item's data carries the key, not its position: -1 stands for following the scale and
        // 0 to 11 for the pitch classes. C is thus the second entry and still has the data 0.
        key->addItem(tr("Si shkalla"), -1);
        for (int pc = 0; pc < 12; ++pc)
            key->addItem(pitchClassNames()[static_cast<std::size_t>(pc)], pc);
        key->setCurrentIndex(key->findData(play.harmonyKey));
        auto* mode = new QComboBox(panel);
        mode->setObjectName("synthHarmonyMode");
        for (const auto& [value, label] : synth_model::harmonyModeNames())
            mode->addItem(tr(label.c_str()), qs(value));
        mode->setCurrentIndex(mode->findData(qs(play.harmonyMode)));
        // activated comes only from a choice by the user, so the setCurrentIndex calls above write
        // nothing back. Each box passes on the other's present value, since the state takes key
        // and mode together.
        connect(key, &QComboBox::activated, this, [&s, key](int index) {
            s.keyboard().setHarmonyKeyAndMode(key->itemData(index).toInt(), s.window().play().harmonyMode);
        });
        connect(mode, &QComboBox::activated, this, [&s, mode](int index) {
            s.keyboard().setHarmonyKeyAndMode(s.window().play().harmonyKey,
                                              mode->itemData(index).toString().toStdString());
        });
        keyRow->addWidget(key);
        keyRow->addWidget(mode, 1);
        column->addLayout(keyRow);

        auto* preset = new QComboBox(panel);
        preset->setObjectName("synthHarmony");
        // The stored name stays the item's data; the user reads it in the chosen language.
        for (const auto& f : synth_model::factoryHarmonyPresets())
            preset->addItem(tr(f.name.c_str()), qs(f.name));
        // A stored preset whose name is also a factory one is left out here, or that name would
        // stand in the list twice. The star is part of the shown text only; the data keeps the
        // bare name that applyHarmonyNamed needs.
        for (const auto& name : play.harmonyPresetNames())
            if (!synth_model::findFactoryHarmonyPreset(name))
                preset->addItem(QString::fromUtf8("★ ") + qs(name), qs(name));
        // The harmony in use may be in neither group. findData then gives -1, no entry is
        // selected, and its name is shown as the placeholder, so the box is not left blank.
        const int active = preset->findData(qs(play.harmony.name));
        preset->setCurrentIndex(active);
        if (active < 0)
            preset->setPlaceholderText(tr(play.harmony.name.c_str()));
        connect(preset, &QComboBox::activated, this, [&s, preset](int index) {
            s.keyboard().applyHarmonyNamed(preset->itemData(index).toString().toStdString());
        });
        column->addWidget(preset);
        auto* edit = new QPushButton(tr("Ndrysho harmoninë"), panel);
        edit->setObjectName("synthHarmonyEdit");
        connect(edit, &QPushButton::clicked, this, [this] { editHarmony(); });
        column->addWidget(edit, 0, Qt::AlignLeft);
        auto* note = new QLabel(play.harmony.chord
                                    ? tr("Real-Time: dora e majtë (majtas split-it) jep akordin, zërat e melodisë "
                                         "merren nga ai akord. Akordi mbetet në memorie derisa të luash një tjetër.")
                                    : tr("Terca, kuarta e kuinta ndjekin shkallën e zgjedhur; Iso mban burdonin te "
                                         "Lower (ose te pjesa që zgjedh)."),
                                panel);
        note->setWordWrap(true);
        note->setStyleSheet("font-size:11px;");
        column->addWidget(note);
        if (play.chordName) {
            auto* chord = new QLabel(tr("Akordi: {c}", {{"c", *play.chordName}}), panel);
            chord->setObjectName("synthChord");
            chord->setStyleSheet("color:#E0A030;");
            column->addWidget(chord);
        }
    }
    column->addWidget(divider(panel));
    column->addWidget(buildIsoPadHoldPanel(panel));
    column->addWidget(divider(panel));

    column->addWidget(boldLabel(tr("REGJISTRO PERFORMANCËN"), panel));
    auto* recRow = new QHBoxLayout();
    const bool recording = play.recorder().isRecording();
    auto* rec = new QPushButton(recording ? tr("Stop") : tr("Rec"), panel);
    rec->setObjectName("synthRecord");
    if (recording)
        rec->setStyleSheet("background:#c62828;color:white;");
    connect(rec, &QPushButton::clicked, this, [this] { toggleRecording(); });
    const auto& events = play.recorder().events();
    // The take is as long as the time of its last event: 12,340,000 microseconds make 12.34
    // seconds, shown as "12.3 s". The test for an empty take comes first because back() needs an
    // element.
    const double seconds = events.empty() ? 0.0 : static_cast<double>(events.back().micros) / 1e6;
    auto* take = new QLabel(qs(oneDecimal(seconds) + " s"), panel);
    take->setObjectName("synthTakeTime");
    recRow->addWidget(rec);
    recRow->addWidget(take);
    recRow->addStretch(1);
    // An empty take, one still being recorded or other work in progress is each enough to disable
    // both buttons.
    const bool saveable = !play.recorder().empty() && !recording && !s.window().busy();
    for (const bool asWav : {true, false}) {
        auto* save = new QPushButton(asWav ? tr("Ruaj WAV") : tr("Ruaj MIDI"), panel);
        save->setObjectName(asWav ? "synthSaveWav" : "synthSaveMidi");
        save->setEnabled(saveable);
        connect(save, &QPushButton::clicked, this, [this, asWav] { state_->recording().saveRecording(asWav); });
        recRow->addWidget(save);
    }
    column->addLayout(recRow);
    column->addWidget(divider(panel));
    column->addWidget(buildPerformanceList(panel));
    column->addStretch(1);
    return panel;
}

QWidget* SynthPage::buildPerformanceList(QWidget* parent)
{
    SynthScreenState& s = *state_;
    const shell::PageContext& context = s.window().context();
    auto* list = new QWidget(parent);
    list->setObjectName("synthPresets");
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    header->addWidget(boldLabel(qs(context.translate("REGJISTRIMET")), list), 1);
    // Icon buttons named by their tooltips; each runs once the click has returned, the list being rebuilt under it.
    std::vector<QToolButton*> icons;
    // The buttons are collected and not placed yet, so that the save button, made after them, can
    // stand before them in the header. The lambda captures by reference, which is fine as it is
    // called only inside this function; run is moved into the connection and lives with the
    // button.
    const auto iconButton = [&](const char* key, QStyle::StandardPixmap icon, const std::string& tip,
                                std::function<void()> run) {
        auto* button = new QToolButton(list);
        button->setObjectName(key);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(qs(tip));
        button->setAutoRaise(true);
        button->setEnabled(!s.window().busy());
        connect(button, &QToolButton::clicked, this,
                [this, run = std::move(run)] { QTimer::singleShot(0, this, run); });
        icons.push_back(button);
    };
    iconButton("synthPerfExport", QStyle::SP_DriveFDIcon, context.translate("Eksporto gjithë performancat (.vexsynth)"),
               [this] { state_->synthSetSession().exportPerformances(); });
    // The number in the tooltip is the size of the table itself, so it follows when performances
    // are added there.
    iconButton(
        "synthBaseSet", QStyle::SP_DirHomeIcon,
        context.translate("Set-i Bazë: {n} performanca me tingujt realë që vijnë me Brovane (piano, fizarmonikë, "
                          "klarinet, saksofon, violinë…)",
                          {{"n", std::to_string(synth_model::basePerformanceTable().size())}}),
        [this] { state_->synthSetSession().loadBaseSet(); });
    iconButton("synthFactorySet", QStyle::SP_ComputerIcon,
               context.translate("Set-i Factory: 10 performanca model për Vex Synth"),
               [this] { state_->synthSetSession().loadFactorySet(); });
    iconButton("synthPerfImport", QStyle::SP_DialogOpenButton,
               context.translate("Shto performanca nga një skedar .vexsynth: i bashkon me setin aktual (për të hapur "
                                 "një set të plotë përdor Load Set)"),
               [this] { state_->synthSetSession().openPerformanceFile(); });
    auto* save =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), qs(context.translate("Ruaj")), list);
    save->setObjectName("synthPresetSave");
    save->setEnabled(!s.window().busy());
    // Queued: the dialog opens once the click has returned, the list being rebuilt under it.
    connect(save, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { savePerformance(std::nullopt); }); });
    header->addWidget(save);
    for (QToolButton* button : icons)
        header->addWidget(button);
    column->addLayout(header);
    const auto names = s.performances().names();
    if (names.empty()) {
        auto* hint = new QLabel(qs(context.translate("Ruaj kombinimin e pjesëve që ta thërrasësh me një klik.")), list);
        hint->setObjectName("synthPresetsHint");
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    const QIcon icon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    // The stored name identifies the row. It goes into the object names and, by value, into the
    // handlers, because names is gone when they run. What the user reads is the name from
    // shownPerformanceName, with the whole of it in the tooltip.
    for (const auto& name : names) {
        auto* row = new QHBoxLayout();
        auto* open = new QPushButton(list);
        open->setObjectName(qs("synthPreset_" + name));
        open->setFlat(true);
        open->setIcon(icon);
        open->setStyleSheet("text-align:left;");
        const QString shown = qs(synth_model::shownPerformanceName(name, context.translator));
        open->setToolTip(shown);
        // One line: a long name ends in an ellipsis rather than widening the panel.
        open->setText(synth_panels::buttonText(open->fontMetrics().elidedText(shown, Qt::ElideRight, 260)));
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(open, &QPushButton::clicked, this, [this, name] { state_->performances().applyNamed(name); });
        auto* remove = new QPushButton(qs(context.translate("Fshi")), list);
        remove->setObjectName(qs("synthPresetDelete_" + name));
        connect(remove, &QPushButton::clicked, this, [this, name] { state_->performances().remove(name); });
        row->addWidget(open, 1);
        row->addWidget(remove);
        column->addLayout(row);
    }
    return list;
}

QWidget* SynthPage::buildIsoPadHoldPanel(QWidget* parent)
{
    SynthScreenState& s = *state_;
    const shell::PageContext& context = s.window().context();
    const auto tr = [&context](const char* source, const shell::TextParams& params = {}) {
        return qs(context.translate(source, params));
    };
    auto* panel = new QWidget(parent);
    panel->setObjectName("isoPadPanel");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    header->addWidget(boldLabel("ISO PAD HOLD", panel));
    header->addStretch(1);
    if (!s.isoPads().held().empty()) {
        auto* clear = new QPushButton(tr("Fik të gjitha"), panel);
        clear->setObjectName("isoPadClear");
        connect(clear, &QPushButton::clicked, this, [&s] { s.isoPads().clear(); });
        header->addWidget(clear);
    }
    auto* toggle = new QToolButton(panel);
    toggle->setObjectName("isoPadToggle");
    toggle->setArrowType(s.isoPads().panelOpen() ? Qt::UpArrow : Qt::DownArrow);
    toggle->setToolTip(tr(s.isoPads().panelOpen() ? "Fshih" : "Shfaq"));
    connect(toggle, &QToolButton::clicked, this, [&s] { s.isoPads().togglePanelOpen(); });
    header->addWidget(toggle);
    column->addLayout(header);

    // Collected before the early return, since the closed panel needs the names for its one line.
    std::vector<std::string> heldNames;
    for (const int pc : s.isoPads().held())
        heldNames.emplace_back(pitchClassNames()[static_cast<std::size_t>(pc)]);
    // Closed, the panel still tells which notes are held, so an iso left on is not forgotten; with
    // none held, only the header remains.
    if (!s.isoPads().panelOpen()) {
        if (!heldNames.empty()) {
            auto* held = new QLabel(tr("Iso të mbajtura: {n}", {{"n", shell::joined(heldNames, " ")}}), panel);
            held->setStyleSheet(QString("color:%1;").arg(violet));
            column->addWidget(held);
        }
        return panel;
    }

    auto* pads = new QGridLayout();
    pads->setSpacing(4);
    for (int pc = 0; pc < 12; ++pc) {
        const char* name = pitchClassNames()[static_cast<std::size_t>(pc)];
        auto* pad = new QPushButton(name, panel);
        pad->setObjectName(QString("isoPad%1").arg(pc));
        pad->setFixedSize(44, 40);
        const bool held = s.isoPads().held().contains(pc);
        // A held pad is violet whatever its note. Otherwise a name of two characters gets the dark
        // look of a black key, and the rest keep the look of the style.
        pad->setStyleSheet(held                            ? QString("background:%1;color:white;").arg(violet)
                           : std::string(name).size() == 2 ? QString("background:#333;color:white;")
                                                           : QString());
        // In hold mode a press toggles the note and its release does nothing. Otherwise the note
        // lasts as long as the press, and setDragging keeps the panel from being rebuilt
        // meanwhile: a pad deleted under the pointer would never send released, and its note would
        // stay on.
        connect(pad, &QPushButton::pressed, this, [this, &s, pc] {
            if (s.isoPads().hold()) {
                s.isoPads().toggle(pc);
                return;
            }
            setDragging(true);
            s.isoPads().pointer(pc, true);
        });
        connect(pad, &QPushButton::released, this, [this, &s, pc] {
            if (s.isoPads().hold())
                return;
            s.isoPads().pointer(pc, false);
            setDragging(false);
        });
        // Two rows of six: pitch class 7 goes to row 7 / 6 = 1 and column 7 % 6 = 1.
        pads->addWidget(pad, pc / 6, pc % 6);
    }
    column->addLayout(pads);
    auto* bigPads = new QPushButton(tr("ISO PADS: iso si pad-e të mëdha"), panel);
    bigPads->setObjectName("synthIsoPadsOpen");
    connect(bigPads, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { openIsoPadsDialog(); }); });
    column->addWidget(bigPads);

    column->addLayout(isoHoldLoopRow(panel, s.isoPads(), s.window().context(), "isoPad"));

    auto* sourceRow = new QHBoxLayout();
    sourceRow->addWidget(new QLabel(tr("Pjesa"), panel));
    auto* part = new QComboBox(panel);
    part->setObjectName("isoPadPart");
    bool listed = false;
    // Parts that are not usable or have no sound are passed over. The part the iso is set to can
    // be among them, so listed records whether it was met.
    for (int p = 0; p < partCount; ++p) {
        const auto sound = s.partSound(p);
        if (!s.partActions().partUsable(p) || !sound)
            continue;
        part->addItem(qs(partLabel(p) + " · " + sound->name), p);
        listed = listed || p == s.isoPads().part();
    }
    // If it was passed over, the part is added with a remark of its own. findData below then has
    // an entry to select, and the box shows the actual setting instead of nothing or another part.
    if (!listed)
        part->addItem(tr("{p} (pa tingull: luhet te pjesa e zgjedhur)", {{"p", partLabel(s.isoPads().part())}}),
                      s.isoPads().part());
    part->setCurrentIndex(part->findData(s.isoPads().part()));
    // setSource takes the part and the octave as two optionals: this box gives the part and passes
    // nullopt for the octave, and the two buttons beside it do the reverse.
    connect(part, &QComboBox::activated, this,
            [&s, part](int index) { s.isoPads().setSource(part->itemData(index).toInt(), std::nullopt); });
    sourceRow->addWidget(part, 1);
    sourceRow->addWidget(new QLabel(tr("Okt"), panel));
    auto* down = new QToolButton(panel);
    down->setObjectName("isoPadOctDown");
    down->setText("-");
    connect(down, &QToolButton::clicked, this, [&s] { s.isoPads().setSource(std::nullopt, s.isoPads().octave() - 1); });
    auto* octave = new QLabel(QString::number(s.isoPads().octave()), panel);
    octave->setObjectName("isoPadOct");
    auto* up = new QToolButton(panel);
    up->setObjectName("isoPadOctUp");
    up->setText("+");
    connect(up, &QToolButton::clicked, this, [&s] { s.isoPads().setSource(std::nullopt, s.isoPads().octave() + 1); });
    sourceRow->addWidget(down);
    sourceRow->addWidget(octave);
    sourceRow->addWidget(up);
    column->addLayout(sourceRow);

    auto* card = new QFrame(panel);
    card->setObjectName("isoPadVolCard");
    // The violet used for the held notes, #9C6ADE being 156, 106, 222, with an alpha of 153 out of
    // 255, which is 60 per cent.
    card->setStyleSheet(QString("#isoPadVolCard{border:1px solid rgba(156,106,222,153);border-radius:10px;}"));
    auto* cardColumn = new QVBoxLayout(card);
    auto* cardTitle = new QHBoxLayout();
    cardTitle->addWidget(boldLabel(tr("Volumi i Iso Pad"), card));
    auto* level = new QLabel(QString::number(std::lround(s.isoPads().volume() * 100)) + "%", card);
    level->setObjectName("isoPadVolValue");
    level->setStyleSheet(QString("color:%1;").arg(violet));
    cardTitle->addStretch(1);
    cardTitle->addWidget(level);
    cardColumn->addLayout(cardTitle);
    // The label follows the slider directly, as the page is not rendered during the drag; 35 on
    // the slider writes "35%" and sets 0.35.
    cardColumn->addWidget(valueSlider(
        card, "isoPadVol", 0, 100, static_cast<int>(std::lround(s.isoPads().volume() * 100)),
        [&s, level](int v) {
            level->setText(QString::number(v) + "%");
            s.isoPads().setVolume(v / 100.0);
        },
        [this](bool on) { setDragging(on); }));
    column->addWidget(card);
    auto* note = new QLabel(tr("Prek një notë dhe iso mbetet ndezur derisa ta prekësh përsëri. Shtohet mbi "
                               "harmoninë, p.sh. për surla, zurna, gajde ose kavall në live."),
                            panel);
    note->setWordWrap(true);
    note->setStyleSheet("font-size:11px;");
    column->addWidget(note);
    return panel;
}

void registerSynthPage(shell::HomeScreen& home, std::function<SynthScreenServices()> services)
{
    // The services function is called for each page that is built, so every page starts from a
    // fresh set. home is captured by reference and has to outlive the registration.
    home.registerPage(std::string(shell::kSynthPageKey), "Vex Synth",
                      [&home, services = std::move(services)](shell::PageContext& context, QWidget* parent) {
                          // The exit guard below holds a bare pointer to this page's state, so the
                          // page is given the guard to keep.
                          auto* page = new SynthPage(context, services(), parent);
                          // Closing the window asks before an unsaved synth set is lost, as New and Load do.
                          page->keepExitGuard(home.state().addExitGuard(
                              [state = &page->state()] { return state->synthSetSession().confirmSetReplace(); }));
                          return page;
                      });
}

void SynthPage::savePerformance(const std::optional<std::string>& folder)
{
    SynthScreenState& s = *state_;
    // Without an offer the function ends before a dialog opens. The buttons on this page pass no
    // folder; a folder given by a caller goes into the offer.
    const auto offer = s.performances().saveOffer(folder);
    if (!offer)
        return;
    shell::PageContext& context = s.window().context();
    synth_panels::SaveToLibraryDialog dialog;
    dialog.title = context.translate("Ruaj performancën");
    dialog.initialName = offer->initialName;
    dialog.existingNames = offer->existingNames;
    dialog.folderSectionLabel = context.translate("DOSJA E PERFORMANCËS");
    dialog.folders = offer->folders;
    dialog.initialFolder = offer->initialFolder;
    dialog.noFolderLabel = context.translate("Pa dosje");
    dialog.pathPrefix = {"Vex Synth", context.translate("Performancat")};
    dialog.file = context.settings.file().string();
    dialog.savedContentLines = offer->summary;
    dialog.note = context.translate("Del te LIVE, te dritarja \"Performancat\" në qendër dhe te Eksporto (.vexsynth) "
                                    "për një Vex Synth tjetër.");
    // The dialog works with stored names; this turns one into the text shown in the chosen
    // language. The context is captured by reference, which holds because the dialog is run and
    // closed within this function.
    dialog.shownName = [&context](const std::string& name) {
        return synth_model::shownPerformanceName(name, context.translator);
    };
    const auto chosen = synth_panels::showToneNameDialog(context, dialog, this);
    // The dialog ran its own event loop, in which the window may have gone. Nothing is saved then,
    // nor after a cancelled dialog, which gives no choice at all.
    if (chosen && s.window().mounted())
        s.performances().saveNamed(chosen->name, chosen->folder);
}

} // namespace brovane::synth_screen
