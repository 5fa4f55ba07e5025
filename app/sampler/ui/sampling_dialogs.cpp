/*
 * Builds the two dialogs that collect the settings for sampling a sound automatically, one from a
 * hosted VST3 plugin and one from a keyboard played over MIDI and recorded through an audio input.
 * In both, a field writes its value into state_, and refresh() then brings the dependent texts and
 * buttons in line with that state. The start button asks the state for finished settings and
 * closes the dialog only if it gets them; the show functions at the end return them. Work that
 * finishes later holds a copy of alive_ to find out whether its dialog still exists.
 */
#include "app/sampler/ui/sampling_dialogs.h"
#include "app/synth_model/shown_error.h"

#include "app/devices/capture.h"
#include "app/devices/engine_binding.h"
#include "app/sampler/ui/sampler_views.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_slider_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::sampler {

namespace {
// The settings entry of the keyboard-sampling dialog's last fields.
constexpr const char* organSamplingSettingsKey = "samplerKeyboardSampling";
} // namespace

namespace {

using shell::qs;

// Wide enough for the longest label of either language, so that the fields beside them stand in one column.
constexpr int labelColumn = 215;
// Also passed to the tone sliders of the plugin dialog, so that their labels line up with those of
// the stepper rows.
constexpr int stepperLabelColumn = 190;

// `key` becomes the object name by which the label can be found; without one the label stays
// unnamed.
QLabel* wrapped(const QString& text, QWidget* parent, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (key != nullptr) {
        label->setObjectName(key);
    }
    return label;
}

// A slider over whole steps with its value label beside it; `set` gets the step when it moves.
// `shown` is the value until the slider first moves (a value between two steps shows as it is).
void addStepSlider(QVBoxLayout* column, QWidget* parent, const char* key, const QString& label, int first, int last,
                   int position, std::function<QString(int)> text, std::function<void(int)> set,
                   std::optional<QString> shownFirst = std::nullopt)
{
    auto* row = new QHBoxLayout();
    auto* name = new QLabel(label, parent);
    name->setMinimumWidth(labelColumn);
    row->addWidget(name);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(key);
    // The range has to be set before the position, because QSlider clamps a value to the range it
    // has at that moment (0 to 99 by default).
    slider->setRange(first, last);
    slider->setValue(position);
    row->addWidget(slider, 1);
    // The label can differ from the slider's own step at first. A hold of 1.3 s in half-second
    // steps puts the slider on step 3, which means 1.5 s, yet the label reads 1.3 s and the state
    // keeps 1.3 until the slider is moved.
    auto* shown = new QLabel(shownFirst.value_or(text(position)), parent);
    shown->setObjectName(QString(key) + "Value");
    shown->setMinimumWidth(56);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(shown);
    // Connected only after setValue, so building the row does not call `set`. The callers rely on
    // this: their `set` runs refresh(), which uses widgets the constructor creates further down.
    // The callbacks are captured by copy because they outlive this function.
    QObject::connect(slider, &QSlider::valueChanged, slider, [shown, text, set](int value) {
        shown->setText(text(value));
        set(value);
    });
    column->addLayout(row);
}

QString oneDecimalSeconds(double seconds)
{
    return QString::number(seconds, 'f', 1) + " s";
}

} // namespace

// Builds a row of label, down button, value and up button for one fixed value. The row never
// updates itself: the buttons only report the new value through `onChanged`, and the caller has to
// build a new row around it. An empty `valueText` shows the plain number.
QWidget* stepperRow(const std::string& key, const QString& label, int value, int min, int max,
                    std::function<void(int)> onChanged, std::function<QString(int)> valueText, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setMinimumWidth(stepperLabelColumn);
    line->addWidget(name);
    // Each button keeps its own copy of the starting value, so clicking the same row twice reports
    // the same result twice. The clamp holds the ends: with value 127 and max 127, Up reports 127
    // again, and the callback still runs.
    const auto button = [&](const char* part, QStyle::StandardPixmap icon, int delta) {
        auto* b = new QPushButton(row);
        b->setObjectName(qs(key + part));
        b->setIcon(row->style()->standardIcon(icon));
        b->setFixedWidth(34);
        QObject::connect(b, &QPushButton::clicked, b,
                         [onChanged, value, min, max, delta] { onChanged(std::clamp(value + delta, min, max)); });
        return b;
    };
    line->addWidget(button("Down", QStyle::SP_ArrowDown, -1));
    auto* shown = new QLabel(valueText ? valueText(value) : QString::number(value), row);
    shown->setObjectName(qs(key + "Value"));
    shown->setMinimumWidth(48);
    shown->setAlignment(Qt::AlignCenter);
    line->addWidget(shown);
    line->addWidget(button("Up", QStyle::SP_ArrowUp, 1));
    line->addStretch(1);
    return row;
}

// The state is opened from the m_host member, since the parameter has already been moved from.
// Members are initialised in the order they are declared, so m_host has to be declared before
// state_.
PluginSamplingDialog::PluginSamplingDialog(shell::PageContext& context, PluginHost host, QWidget* parent)
    : QDialog(parent), context_(context), m_host(std::move(host)), state_(PluginSamplingState::opened(m_host))
{
    setObjectName("pluginSamplingDialog");
    setWindowTitle(tr("Kampiono një plugin VST3"));
    resize(640, 860);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    column->addWidget(wrapped(tr("Vex Synth luan vetë çdo notë te plugin-i (p.sh. FM8 me preset-in e zgjedhur), e "
                                 "regjistron dhe e bën instrument Sampler. Presetet .nfm8 hapen te vetë FM8; Brovane "
                                 "nuk e lexon formatin e tyre."),
                              body));

    auto* pluginRow = new QHBoxLayout();
    m_slots = new QComboBox(body);
    m_slots->setObjectName("autoSlot");
    m_slots->setMinimumWidth(220);
    m_slots->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_slots->setMinimumContentsLength(24);
    m_slots->setPlaceholderText(tr("Asnjë plugin i ngarkuar"));
    // `activated` is sent only when the user picks an entry. refresh() empties and refills this
    // same list, and with currentIndexChanged that would call back into this handler.
    connect(m_slots, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) {
            state_.selectPlugin(m_slots->itemData(index).toInt(), m_host);
            refresh();
        }
    });
    pluginRow->addWidget(m_slots, 1);
    m_load = new QPushButton(tr("Ngarko plugin"), body);
    m_load->setObjectName("autoLoad");
    connect(m_load, &QPushButton::clicked, this, [this] { loadPlugin(); });
    pluginRow->addWidget(m_load);
    m_editor = new QPushButton(tr("Editori"), body);
    m_editor->setObjectName("autoEditor");
    connect(m_editor, &QPushButton::clicked, this, [this] {
        // showEditor is an optional hook of the host and slot may be empty, so both are checked
        // before the call.
        if (state_.slot && m_host.showEditor) {
            m_host.showEditor(*state_.slot);
        }
    });
    pluginRow->addWidget(m_editor);
    column->addLayout(pluginRow);

    // Only an empty layout is placed here to hold the position; placeSteppers() fills it on every
    // refresh, with m_body as the parent of the rows.
    m_steppers = new QVBoxLayout();
    column->addLayout(m_steppers);
    m_body = body;

    column->addWidget(new QLabel(tr("Shtresat e velocity (p.sh. 50, 100)"), body));
    auto* velocities = new QLineEdit(qs(state_.velocitiesText), body);
    velocities->setObjectName("autoVels");
    // The initial text was given to the constructor of the field, before this connection, so
    // refresh() does not run while the rest of the dialog is still unbuilt.
    connect(velocities, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.velocitiesText = text.toStdString();
        refresh();
    });
    column->addWidget(velocities);

    column->addWidget(tone_generator::toneSliderRow(context_, body, "autoHold", "Mbaje notën",
                                                    [this](double v) {
                                                        state_.holdSeconds = v;
                                                        refresh();
                                                    },
                                                    tone_generator::formatTime, state_.holdSeconds, 0.3, 10,
                                                    {false, stepperLabelColumn, true}));
    column->addWidget(tone_generator::toneSliderRow(context_, body, "autoTail", "Bishti (release)",
                                                    [this](double v) {
                                                        state_.tailSeconds = v;
                                                        refresh();
                                                    },
                                                    tone_generator::formatTime, state_.tailSeconds, 0, 6,
                                                    {false, stepperLabelColumn, true}));

    auto* loop = new QCheckBox(tr("Gjej loop për tingujt që mbahen"), body);
    loop->setObjectName("autoLoop");
    loop->setChecked(state_.autoLoop);
    // No refresh here, because nothing that refresh() shows in this dialog is written by this
    // handler's neighbours; the choice simply waits in the state until the settings are made.
    connect(loop, &QCheckBox::toggled, this, [this](bool on) { state_.autoLoop = on; });
    column->addWidget(loop);
    auto* loopNote = wrapped(tr("Vendoset vetë notë për notë: organo, harqe dhe frymorë marrin loop; piano dhe "
                                "kitara, që shuhen vetë, mbeten pa loop."),
                             body);
    loopNote->setStyleSheet("color: palette(mid);");
    column->addWidget(loopNote);

    column->addWidget(new QLabel(tr("Emri i tingullit"), body));
    m_name = new QLineEdit(qs(state_.nameText), body);
    m_name->setObjectName("autoName");
    // textEdited reports typing only, not setText. refresh() may write the state's name into this
    // field, and that write must not come back as if the user had typed it.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.nameText = text.toStdString(); });
    column->addWidget(m_name);

    auto* heading = new QLabel(tr("ARTIKULIME (JO E DETYRUESHME)"), body);
    heading->setStyleSheet(shell::textStyle(shell::ColourRole::caution) + " font-weight: bold;");
    column->addWidget(heading);
    column->addWidget(wrapped(tr("Për libraritë me keyswitch (p.sh. Kontakt): një artikulim për rresht, emri = si "
                                 "zgjidhet. Programi i kampionon njëri pas tjetrit; i pari hyn te ky instrument, të "
                                 "tjerët ruhen vetë te biblioteka si tinguj më vete. Bosh = vetëm ai që është "
                                 "zgjedhur te plugin-i."),
                              body));
    auto* articulations = new QPlainTextEdit(body);
    articulations->setObjectName("autoArts");
    articulations->setPlaceholderText("Sustain = C0\nStaccato = D0\nPizzicato = E0 + CC1:0\nLegato = CC32:20");
    // The height follows the font: with a line spacing of 16 pixels the box is between 6 * 16 + 12
    // = 108 and 8 * 16 + 12 = 140 pixels high, and longer lists scroll inside it.
    const int line = articulations->fontMetrics().lineSpacing();
    articulations->setMinimumHeight(6 * line + 12);
    articulations->setMaximumHeight(8 * line + 12);
    connect(articulations, &QPlainTextEdit::textChanged, this, [this, articulations] {
        state_.articulationsText = articulations->toPlainText().toStdString();
        refresh();
    });
    column->addWidget(articulations);
    m_c3 = new QCheckBox(tr("Emrat e notave si te Kontakt (Do e mesit = C3)"), body);
    m_c3->setObjectName("autoC3");
    connect(m_c3, &QCheckBox::toggled, this, [this](bool on) {
        state_.kontaktNames = on;
        refresh();
    });
    column->addWidget(m_c3);
    m_read = wrapped({}, body, "autoArtsRead");
    column->addWidget(m_read);
    m_bad = wrapped({}, body, "autoArtsBad");
    shell::setTextRole(m_bad, shell::ColourRole::error);
    column->addWidget(m_bad);
    m_estimate = wrapped({}, body, "autoEstimate");
    column->addWidget(m_estimate);
    m_status = wrapped({}, body, "autoStatus");
    shell::setTextRole(m_status, shell::ColourRole::caution);
    column->addWidget(m_status);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Mbyll"), this);
    cancel->setObjectName("autoCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_start = new QPushButton(tr("Nis kampionimin"), this);
    m_start->setObjectName("autoStart");
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The settings are made at the moment of the click, not taken from an earlier refresh. If
        // the state yields none, the dialog stays open and m_result stays empty.
        m_result = state_.settings(m_host);
        if (m_result) {
            accept();
        }
    });
    buttons->addWidget(m_start);
    outer->addLayout(buttons);
    refresh();
}

// A plugin load may still be running when the dialog goes. Its completion callback shares this
// flag and returns without touching any member once the flag is false.
PluginSamplingDialog::~PluginSamplingDialog()
{
    *alive_ = false;
}

// Empties the stepper layout and fills it again from the state. It runs on every refresh, so no
// pointer to a row may be kept from one refresh to the next.
void PluginSamplingDialog::placeSteppers()
{
    // Each stepper is rebuilt around its new value; the rows keep their places.
    while (QLayoutItem* item = m_steppers->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the dialog at once, so that nothing finds the old rows by their keys until they go.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller, and deleting the item does not delete
        // the widget it refers to; that is why the two are disposed of separately.
        delete item;
    }
    // Wraps a setter so that the state changes at once and the rebuild follows from the event
    // queue. The dialog is the context of the queued call, so Qt drops the call if the dialog is
    // destroyed first.
    const auto changed = [this](std::function<void(int)> set) {
        return [this, set](int value) {
            set(value);
            // After the click has returned: the clicked button goes with the rebuild.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        };
    };
    const auto noteText = [](int note) { return qs(shell::keyNoteName(note)); };
    m_steppers->addWidget(stepperRow("autoLo", tr("Nga nota"), state_.lowNote, 0, 127,
                                     changed([this](int v) { state_.setLowNote(v); }), noteText, m_body));
    m_steppers->addWidget(stepperRow("autoHi", tr("Deri te nota"), state_.highNote, 0, 127,
                                     changed([this](int v) { state_.setHighNote(v); }), noteText, m_body));
    // The step is written straight into the state, so the stepper's own limits of 1 and 12 are
    // what bounds it here, whereas both notes go through setters of the state.
    m_steppers->addWidget(stepperRow("autoStep", tr("Çdo sa gjysmëtone"), state_.step, 1, 12,
                                     changed([this](int v) { state_.step = v; }), {}, m_body));
}

// Hides Qt's own tr, so the dialog's texts go through the application's translation with its named
// parameters such as {n}, and not through Qt's translation files.
QString PluginSamplingDialog::tr(const std::string& source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

// Brings the widgets in line with state_ and the host's currently loaded plugins. It runs after
// nearly every edit, even single keystrokes, so whatever it writes into a field must neither set
// off that field's handler again nor disturb the user's typing.
void PluginSamplingDialog::refresh()
{
    placeSteppers();
    const std::vector<LoadedPlugin> loaded = loadedPlugins(m_host);
    m_slots->clear();
    for (const LoadedPlugin& plugin : loaded) {
        m_slots->addItem(qs(plugin.name), plugin.slot);
    }
    // findData gives -1 when the state's slot is not among the loaded plugins. The box then has no
    // current entry and shows its placeholder, the same as with no slot at all.
    m_slots->setCurrentIndex(state_.slot ? m_slots->findData(*state_.slot) : -1);
    m_load->setEnabled(!state_.loading);
    m_editor->setEnabled(state_.slot.has_value() && !state_.loading);
    // Written only when the text differs, because setText moves the cursor to the end, which would
    // disturb someone typing in the middle of the name.
    if (m_name->text().toStdString() != state_.nameText) {
        m_name->setText(qs(state_.nameText));
    }
    if (m_c3->isChecked() != state_.kontaktNames) {
        // Unlike QCheckBox::clicked, `toggled` also fires for changes made by code. Without the
        // blocker, setChecked would run the handler and enter refresh() a second time from within
        // itself.
        const QSignalBlocker quiet(m_c3);
        m_c3->setChecked(state_.kontaktNames);
    }

    const ParsedArticulations parsed = state_.parsed();
    // An articulation with a summary is listed as "name (summary)", one without as its bare name.
    // Lines that could not be read are not dropped silently but go to the m_bad label below.
    std::vector<std::string> names;
    for (const Articulation& a : parsed.articulations) {
        const std::string summary = a.summary();
        names.push_back(summary.empty() ? a.name : a.name + " (" + summary + ")");
    }
    m_read->setVisible(!names.empty());
    m_read->setText(tr("{n} {n|artikulim|artikulime}: {a}",
                       {{"n", std::to_string(names.size())}, {"a", shell::joined(names, ", ")}}));
    m_bad->setVisible(!parsed.unparsed.empty());
    m_bad->setText(tr("Nuk kuptohen: {b}. Shkruaj p.sh. \"Staccato = D0\", \"Legato = CC32:20\" ose numrin MIDI të "
                      "notës.",
                      {{"b", shell::joined(parsed.unparsed, " | ")}}));
    m_estimate->setText(
        tr("{n} {n|notë|nota} për t'u regjistruar, rreth {s} {s|sekondë|sekonda}.",
           {{"n", std::to_string(state_.estimatedNotes())}, {"s", std::to_string(state_.estimatedSeconds())}}));
    m_status->setVisible(state_.status.has_value());
    if (state_.status) {
        m_status->setText(tr(state_.status->text, state_.status->params));
    }
    // Evaluated last on each refresh, so the button follows every edit that calls refresh().
    m_start->setEnabled(state_.canStart());
}

// Lets the user pick a plugin file and loads it as a background task. A cancelled picker or a host
// without loadNow ends the call before the state is changed.
void PluginSamplingDialog::loadPlugin()
{
    const std::optional<std::string> path = context_.fileDialogs.pickFile("Zgjidh plugin-in VST3 (p.sh. FM8)");
    if (!path || !m_host.loadNow) {
        return;
    }
    // Set before refresh(), which disables the load and editor buttons while this is true, so a
    // second load cannot be started from the button during the first.
    state_.loading = true;
    state_.status = StatusPart{"Po ngarkohet plugin-i...", {}};
    refresh();
    // The task gets its own copies of the loader and the path and uses nothing of the dialog,
    // which may be closed while the load runs. Only the completion callback captures `this`,
    // together with the shared flag.
    shell::runTask<std::optional<std::string>>(
        context_.tasks, [load = m_host.loadNow, path = *path](const shell::ProgressReport&) { return load(path); }, {},
        [this, alive = alive_](shell::TaskResult<std::optional<std::string>> result) {
            // Has to come before any use of a member, since `this` may no longer exist here.
            if (!*alive) {
                return;
            }
            try {
                // A failure can arrive in two ways: as a returned error text, or as an exception
                // that get() throws and the handler below turns into a status. An empty optional
                // means that the load succeeded.
                if (const std::optional<std::string>& error = result.get()) {
                    state_.status = StatusPart{*error, {}};
                }
                else {
                    state_.status = StatusPart{"Plugin-i u ngarkua. Hap editorin e tij, zgjidh preset-in (p.sh. një "
                                               "tingull FM8) dhe pastaj nis kampionimin.",
                                               {}};
                    // A successful load also selects the slot used for sampling plugins, so the
                    // user need not pick the new plugin from the list.
                    state_.selectPlugin(devices::samplingPluginSlot, m_host);
                }
            }
            catch (const std::exception& e) {
                state_.status = StatusPart{"Gabim: {e}", {{"e", synth_model::shownErrorText(e)}}};
            }
            // Reached after success and after both kinds of failure, so the load button becomes
            // usable again in each case.
            state_.loading = false;
            refresh();
        });
}

OrganSamplingDialog::OrganSamplingDialog(shell::PageContext& context, KeyboardRig rig, QWidget* parent)
    : QDialog(parent), context_(context), m_rig(std::move(rig))
{
    setObjectName("organSamplingDialog");
    setWindowTitle(tr("Kampiono organon (MIDI + audio)"));
    resize(640, 700);
    // The device lists are read once, when the dialog opens.
    state_.midiOutputs = m_rig.midiOutputs ? m_rig.midiOutputs() : std::vector<std::string>{};
    // Both the hook and the library it returns may be absent. The device list then stays empty and
    // the input box offers just the default entry.
    if (const devices::CaptureLibrary* library = m_rig.capture ? m_rig.capture() : nullptr) {
        m_captureDevices = devices::listCaptureDevices(library);
    }
    // Done before any field is built, because the fields take their starting values from the
    // state.
    state_.restoreRemembered(context_.settings.get(organSamplingSettingsKey));

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    column->addWidget(wrapped(tr("Lidh organon me kompjuterin me USB (MIDI) dhe daljen e audios së saj te hyrja e "
                                 "kartës së zërit. Zgjidh tingullin te organoja, pastaj programi u bie vetë notave, i "
                                 "regjistron dhe i kthen në samples."),
                              body));

    const auto labelled = [&](const QString& label, QWidget* field) {
        auto* row = new QHBoxLayout();
        auto* name = new QLabel(label, body);
        name->setMinimumWidth(labelColumn);
        row->addWidget(name);
        row->addWidget(field, 1);
        column->addLayout(row);
    };
    auto* outputs = new QComboBox(body);
    outputs->setObjectName("hwOut");
    outputs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    outputs->setMinimumContentsLength(24);
    for (const std::string& name : state_.midiOutputs) {
        outputs->addItem(qs(name));
    }
    // With no MIDI outputs nothing is selected, whatever index the state holds.
    outputs->setCurrentIndex(state_.midiOutputs.empty() ? -1 : state_.outputIndex);
    connect(outputs, &QComboBox::activated, this, [this](int index) {
        state_.outputIndex = std::max(index, 0);
        refresh();
    });
    labelled(tr("Dalja MIDI (drejt organos)"), outputs);

    auto* channels = new QComboBox(body);
    channels->setObjectName("hwChannel");
    // The list shows channels 1 to 16 while the state keeps the index 0 to 15, the form MIDI
    // status bytes need: choosing "10" stores 9.
    for (int c = 1; c <= 16; ++c) {
        channels->addItem(QString::number(c));
    }
    channels->setCurrentIndex(state_.channel);
    connect(channels, &QComboBox::activated, this, [this](int index) { state_.channel = std::max(index, 0); });
    labelled(tr("Kanali"), channels);

    auto* inputs = new QComboBox(body);
    inputs->setObjectName("hwIn");
    inputs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    inputs->setMinimumContentsLength(24);
    // This entry carries no data. Its itemData is therefore an invalid QVariant, which the handler
    // below turns into an empty device id, meaning the default input.
    inputs->addItem(tr("Hyrja e parazgjedhur e Windows-it"));
    for (const devices::CaptureDevice& device : m_captureDevices) {
        inputs->addItem(qs(device.name), qs(device.id));
    }
    if (state_.inputDeviceId) {
        const int remembered = inputs->findData(qs(*state_.inputDeviceId));
        if (remembered >= 0) {
            inputs->setCurrentIndex(remembered);
        }
        else {
            state_.inputDeviceId.reset(); // the device is gone: the default input, as the list shows
        }
    }
    connect(inputs, &QComboBox::activated, this, [this, inputs](int index) {
        const QVariant id = inputs->itemData(index);
        state_.inputDeviceId = id.isValid() ? std::optional<std::string>(id.toString().toStdString()) : std::nullopt;
        // The meter listens to one opened stream, so a different input needs the old stream closed
        // and a new one opened.
        restartInputMeter();
    });
    labelled(tr("Hyrja e audios (nga organoja)"), inputs);

    m_level = new QProgressBar(body);
    m_level->setObjectName("hwLevel");
    // QProgressBar counts in whole numbers, so a level from 0 to 1 is shown in thousandths.
    m_level->setRange(0, 1000);
    m_level->setTextVisible(false);
    m_level->setFixedHeight(14);
    labelled(tr("Niveli"), m_level);

    auto* tryRow = new QHBoxLayout();
    m_try = new QPushButton(tr("Provo një notë"), body);
    m_try->setObjectName("hwTry");
    connect(m_try, &QPushButton::clicked, this, [this] { playTestNote(); });
    tryRow->addWidget(m_try);
    tryRow->addStretch(1);
    column->addLayout(tryRow);
    m_note = wrapped({}, body, "hwNote");
    column->addWidget(m_note);

    auto* name = new QLineEdit(qs(state_.nameText), body);
    name->setObjectName("hwName");
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { state_.nameText = text.toStdString(); });
    labelled(tr("Emri i tingullit"), name);

    auto* selection = new QHBoxLayout();
    // The pointer to member lets one helper serve the three byte fields, each writing its raw text
    // to its own string in the state; the text is read as a MIDI byte only when it is used.
    const auto byteField = [&](const char* label, const char* key, std::string OrganSamplingState::*field) {
        selection->addWidget(new QLabel(tr(label), body));
        auto* edit = new QLineEdit(body);
        edit->setObjectName(key);
        edit->setPlaceholderText("-");
        edit->setMaximumWidth(60);
        connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            state_.*field = text.toStdString();
            refresh();
        });
        selection->addWidget(edit);
    };
    byteField("Bank MSB", "hwMsb", &OrganSamplingState::bankMsbText);
    byteField("Bank LSB", "hwLsb", &OrganSamplingState::bankLsbText);
    byteField("Program", "hwProgram", &OrganSamplingState::programText);
    selection->addStretch(1);
    column->addLayout(selection);
    auto* hint = wrapped(tr("Bank dhe Program bosh: kampionohet tingulli që ke zgjedhur vetë te organoja."), body);
    hint->setStyleSheet("color: palette(mid);");
    column->addWidget(hint);

    const auto noteText = [](int note) { return qs(shell::keyNoteName(note)); };
    addStepSlider(column, body, "hwLo", tr("Nga nota"), 0, 127, state_.lowNote, noteText, [this](int v) {
        state_.lowNote = v;
        refresh();
    });
    addStepSlider(column, body, "hwHi", tr("Deri te nota"), 0, 127, state_.highNote, noteText, [this](int v) {
        state_.highNote = v;
        refresh();
    });
    addStepSlider(
        column, body, "hwStep", tr("Çdo sa nota"), 1, 12, state_.step, [](int v) { return QString::number(v); },
        [this](int v) {
            state_.step = v;
            refresh();
        });
    // The slider counts half seconds, so steps 1 to 20 stand for 0.5 to 10 s: a hold of 2 s starts
    // at step 4, and moving to step 5 stores 2.5.
    addStepSlider(
        column, body, "hwHold", tr("Sa mbahet nota"), 1, 20, static_cast<int>(std::lround(state_.holdSeconds * 2)),
        [](int v) { return oneDecimalSeconds(v * 0.5); },
        [this](int v) {
            state_.holdSeconds = v * 0.5;
            refresh();
        },
        oneDecimalSeconds(state_.holdSeconds));
    // Here a step is a fifth of a second, so 1 to 30 stand for 0.2 to 6 s: a tail of 1.2 s starts
    // at step 6, and step 7 stores 1.4.
    addStepSlider(
        column, body, "hwTail", tr("Bishti pas lëshimit"), 1, 30, static_cast<int>(std::lround(state_.tailSeconds * 5)),
        [](int v) { return oneDecimalSeconds(v * 0.2); },
        [this](int v) {
            state_.tailSeconds = v * 0.2;
            refresh();
        },
        oneDecimalSeconds(state_.tailSeconds));

    auto* velocities = new QLineEdit(qs(state_.velocitiesText), body);
    velocities->setObjectName("hwVels");
    connect(velocities, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.velocitiesText = text.toStdString();
        refresh();
    });
    labelled(tr("Forcat (velocity), me presje"), velocities);

    auto* loop = new QCheckBox(tr("Loop vetë për tingujt që mbahen"), body);
    loop->setObjectName("hwLoop");
    loop->setChecked(state_.autoLoop);
    connect(loop, &QCheckBox::toggled, this, [this](bool on) { state_.autoLoop = on; });
    column->addWidget(loop);
    m_plan = wrapped({}, body, "hwPlan");
    QFont bold = m_plan->font();
    bold.setBold(true);
    m_plan->setFont(bold);
    column->addWidget(m_plan);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Anulo"), this);
    cancel->setObjectName("hwCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_start = new QPushButton(tr("Nis kampionimin"), this);
    m_start->setObjectName("hwStart");
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The fields are remembered only when a start succeeds; closing the dialog in another way
        // leaves the previously stored ones as they were.
        m_result = state_.settings();
        if (m_result) {
            // The next opening starts from these fields; a settings file that cannot be written only loses them.
            context_.settings.set(organSamplingSettingsKey, state_.rememberedFields());
            context_.settings.save();
            accept();
        }
    });
    buttons->addWidget(m_start);
    outer->addLayout(buttons);
    // These two come last: refresh() uses m_level, m_try, m_note, m_plan and m_start, which must
    // all exist by now. Meter ticks do nothing until the dialog is visible.
    restartInputMeter();
    refresh();
}

OrganSamplingDialog::~OrganSamplingDialog()
{
    *alive_ = false;
    // Covers a dialog destroyed without having been closed through done(); after done() this call
    // finds nothing left to stop.
    stopMeter();
}

QString OrganSamplingDialog::tr(const std::string& source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

// Stops the timer first and then closes the stream, so no tick is left to read from a closed one.
// Timer id 0 stands for "none"; both members are cleared, so calling this again does nothing.
void OrganSamplingDialog::stopMeter()
{
    if (m_meterTimer != 0) {
        context_.uiThread.cancel(m_meterTimer);
        m_meterTimer = 0;
    }
    if (m_capture) {
        m_capture->close();
        m_capture.reset();
    }
}

// accept() and reject() both end here, so the audio input is released as soon as the dialog
// closes, not only when the object is destroyed.
void OrganSamplingDialog::done(int result)
{
    stopMeter();
    QDialog::done(result);
}

// Opens the chosen input and samples its peak every 60 ms. The old timer and stream are stopped
// first, since their members are about to be overwritten. Without a capture library m_capture is
// null and the timer's ticks do nothing.
void OrganSamplingDialog::restartInputMeter()
{
    stopMeter();
    const devices::CaptureLibrary* library = m_rig.capture ? m_rig.capture() : nullptr;
    m_capture = library != nullptr ? devices::openCaptureStream(state_.inputDeviceId, library) : nullptr;
    m_meterTimer = context_.uiThread.startRepeating(std::chrono::milliseconds(60), [this, alive = alive_] {
        // The flag is tested first because the other two conditions already read the dialog
        // itself.
        if (*alive && m_capture && isVisible()) {
            state_.meterTick(m_capture->peak());
            refresh();
        }
    });
}

// Plays middle C for one second on the chosen output and judges from the input meter whether it
// was heard. The port is shared with the timer callbacks, which keeps it open after this function
// has returned.
void OrganSamplingDialog::playTestNote()
{
    std::shared_ptr<devices::MidiOutPort> port;
    try {
        // A missing hook and a port that did not open both end up as null, and the throw sends
        // them to the same error handling as a failing send.
        port = m_rig.openMidiOutput ? std::shared_ptr<devices::MidiOutPort>(m_rig.openMidiOutput(state_.outputIndex))
                                    : nullptr;
        if (!port) {
            throw std::runtime_error(context_.translate("Dalja MIDI nuk u hap."));
        }
        // The channel is combined with the status byte by a bitwise or, so it must fit in the low
        // four bits; a larger number would change the kind of message.
        const int channel = std::clamp(state_.channel, 0, 15);
        // Bank and program go out before the note, so that the test is heard with the sound that
        // the fields select.
        sendSoundSelection([&port](const devices::MidiMessage& m) { port->send(m); }, channel,
                           OrganSamplingState::midiByteField(state_.bankMsbText),
                           OrganSamplingState::midiByteField(state_.bankLsbText),
                           OrganSamplingState::midiByteField(state_.programText));
        // Cleared just before the note, so a louder moment from earlier cannot count in its
        // favour.
        state_.peakHold = 0;
        state_.status = StatusPart{"Po bie Do e mesit...", {}};
        refresh();
        // 0x90 is note on and 0x80 note off, with the channel in the low four bits: channel index
        // 9 gives 0x99 and later 0x89. Key 60 is middle C, played at velocity 100.
        port->send({static_cast<std::uint8_t>(0x90 | channel), 60, 100});
        context_.uiThread.startOneShot(std::chrono::seconds(1), [this, alive = alive_, port, channel] {
            try {
                // Sent before the flag is looked at, so the key is released even if the dialog has
                // been closed during that second.
                port->send({static_cast<std::uint8_t>(0x80 | channel), 60, 0});
            }
            catch (const std::exception& e) {
                port->close();
                if (*alive) {
                    state_.status = StatusPart{"Gabim: {e}", {{"e", synth_model::shownErrorText(e)}}};
                    refresh();
                }
                return;
            }
            context_.uiThread.startOneShot(std::chrono::milliseconds(300), [this, alive, port] {
                port->close();
                if (*alive && isVisible()) {
                    state_.status = testNoteVerdict(state_.peakHold);
                    refresh();
                }
            });
        });
    }
    catch (const std::exception& e) {
        // The port is null when opening it was what failed; otherwise it is open and no timer will
        // close it.
        if (port) {
            port->close();
        }
        state_.status = StatusPart{"Gabim: {e}", {{"e", synth_model::shownErrorText(e)}}};
        refresh();
    }
}

// Shows the level, the status, the plan and whether sampling can start. Besides edits, each meter
// tick of a visible dialog calls it, about 16 times a second, so anything added here has to be
// quick.
void OrganSamplingDialog::refresh()
{
    m_level->setValue(static_cast<int>(std::lround(std::clamp(state_.level, 0.0, 1.0) * 1000)));
    // Above 0.95 the bar takes the error colour as a sign that the input is close to full scale;
    // the empty style sheet puts the normal look back.
    m_level->setStyleSheet(
        state_.level > 0.95
            ? QString("QProgressBar::chunk { background: %1; }").arg(shell::colourName(shell::ColourRole::error))
            : "");
    m_try->setEnabled(!state_.midiOutputs.empty());
    m_note->setVisible(state_.status.has_value());
    if (state_.status) {
        m_note->setText(tr(state_.status->text, state_.status->params));
    }
    const StatusPart plan = state_.planLine();
    m_plan->setText(tr(plan.text, plan.params));
    // Asks for the same settings() as the button's handler, so the button is enabled exactly when
    // a click would produce settings from the current state.
    m_start->setEnabled(state_.settings().has_value());
}

// Shows the dialog and returns the settings that its start button stored, or none if it was closed
// in another way. The result is read while the dialog object still exists.
std::optional<OrganSamplingSettings> showOrganSamplingDialog(shell::PageContext& context, QWidget* parent,
                                                             const KeyboardRig& rig)
{
    OrganSamplingDialog dialog(context, rig, parent);
    shell::showLightDialog(dialog);
    return dialog.result();
}

// The dialog keeps its own copy of the host's hooks. As with the organ dialog, leaving without a
// successful start returns none.
std::optional<PluginSamplingSettings> showPluginSamplingDialog(shell::PageContext& context, QWidget* parent,
                                                               const PluginHost& host)
{
    PluginSamplingDialog dialog(context, host, parent);
    shell::showLightDialog(dialog);
    return dialog.result();
}

} // namespace brovane::sampler
