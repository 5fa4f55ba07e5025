/*
 * Builds the mixer pages of both formats from one strip widget: pa4xStrips or kstStrips supplies
 * the values to show, and the tab builder supplies a StripActions with the edits behind the
 * controls. Each commit action goes through commitPa4x or commitKst, which postpone the edit to a
 * zero timer, while the live actions send a control change at once and leave the style alone. On a
 * read-only side the actions stay empty, and the strip turns an empty action into a control
 * without effect. Mute and solo marks come from sets in the editor state, keyed by strip position,
 * and do not edit the style.
 */
#include "app/style_editor/ui/mixer_tab.h"

#include "app/devices/ui/listening_panel.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/kst_track_params.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/ui/chord_table_tab.h"
#include "app/style_editor/ui/mixer_fx_tab.h"
#include "app/style_editor/ui/style_editor_dialog.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/style_settings.h"
#include "app/viewers/sound_viewer.h"
#include "app/viewers/ui/sound_viewer_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::style_editor {

namespace {

// These are the standard MIDI controller numbers. They serve both the live messages and the
// controllers written into Pa5X clips, so a slider sounds and stores the same controller.
constexpr int kExpressionController = 11;
constexpr int kVolumeController = 7;
constexpr int kPanController = 10;

// A live action only where the strip has a channel and the control may commit.
std::function<void(int)> liveAction(StyleEditorState& state, const StripInputs& inputs, int controller,
                                    const std::function<void(int)>& commit)
{
    // The commit function is only tested, never called: a slider that may not change the style
    // must not change the sound either.
    if (!inputs.liveChannel || !commit)
        return {};
    // Copies the channel out, because inputs belongs to the caller's loop and is gone by the time
    // a slider moves.
    const int channel = *inputs.liveChannel;
    return [&state, channel, controller](int value) {
        state.tracks().sendLiveMessage(liveControlChange(channel, controller, value));
    };
}

// The sound's USER entry in the index of the side on screen; none for a factory Sound.
const formats::SoundEntry* userSound(StyleEditorState& state, const formats::SoundAddress& sound,
                                     merge::ResourceIndexPtr& index)
{
    // The index is handed back along with the entry because the entry is found through it. The
    // caller keeps both together; a missing index gives the same null result as a sound that is
    // not listed.
    index = state.sourceResourceIndex();
    if (!index)
        return nullptr;
    const auto& sounds = index->userSoundsByAddress();
    const auto found = sounds.find(sound);
    return found == sounds.end() ? nullptr : found->second;
}

} // namespace

// Leaves the click to the caller. The colours are chosen from on when the button is built, so a
// click alone does not recolour it; that takes a newly built button.
QPushButton* trackMarkButton(const QString& key, bool solo, bool on, QWidget* parent)
{
    auto* button = new QPushButton(solo ? "S" : "M", parent);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setChecked(on);
    button->setFixedSize(30, 22);
    // Mute red, solo yellow; off, only the frame.
    button->setStyleSheet(on ? QString("QPushButton { background: %1; color: black; font-weight: bold; }")
                                   .arg(solo ? "#ffd54f" : "#e53935")
                             : QString("QPushButton { background: transparent; border: 1px solid palette(mid); }"));
    return button;
}

QWidget* buildStripFader(const QString& key, const QString& label, std::optional<int> value,
                         std::function<void(int)> commit, std::function<void(int)> live, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(label, box), 0, Qt::AlignHCenter);
    // A missing value puts the slider at 0 and strips both callbacks, so that placeholder can be
    // neither stored nor sent. The label below then shows a dash, which tells it apart from a real
    // 0.
    auto* slider = new ExpressionSlider(value.value_or(0), value ? std::move(commit) : std::function<void(int)>{},
                                        value ? std::move(live) : std::function<void(int)>{}, box);
    slider->setObjectName(key);
    slider->setOrientation(Qt::Vertical);
    slider->setMinimumHeight(140);
    slider->setMaximumHeight(220);
    column->addWidget(slider, 1, Qt::AlignHCenter);
    auto* shown = new QLabel(value ? QString::number(*value) : QString("—"), box);
    shown->setObjectName(key + "Value");
    column->addWidget(shown, 0, Qt::AlignHCenter);
    return box;
}

// Gives one of three results: a dash without an address, a plain label when no USER entry is
// found, or a link that opens the viewer. A side without a resource index therefore also gets the
// plain label.
QWidget* trackSoundBadge(StyleEditorState& state, const std::optional<formats::SoundAddress>& sound, QWidget* parent)
{
    if (!sound)
        return new QLabel("—", parent);
    merge::ResourceIndexPtr index;
    const formats::SoundEntry* user = userSound(state, *sound, index);
    if (user == nullptr)
        return new QLabel(shell::qs(state.context().translate("Fabrikë")), parent);
    const QString name = shell::qs(state.context().translate("USER: {n}", {{"n", user->name()}}));
    // The name is cut to 110 pixels to fit the narrow strip; the tooltip keeps it whole.
    auto* link = new QPushButton(QFontMetrics(parent->font()).elidedText(name, Qt::ElideRight, 110), parent);
    link->setObjectName("seSoundBadge");
    link->setToolTip(name);
    link->setFlat(true);
    link->setStyleSheet(QString("QPushButton { color: %1; text-decoration: underline; text-align: left; }")
                            .arg(shell::colourName(shell::ColourRole::selection)));
    // Copied, and captured below together with the index, so a later click does not depend on the
    // pointer found while building.
    const formats::SoundEntry entry = *user;
    QObject::connect(link, &QPushButton::clicked, parent, [&state, index, entry, parent] {
        // The synth plays the set's USER Sounds with the set's own samples from here on, not only in the viewer.
        state.publishSoundSource();
        // The strip may be rebuilt while the usage is read: the viewer sits on the window.
        const QPointer<QWidget> window = parent->window();
        // The usage lines arrive through a callback, by which time the window may be gone. The
        // QPointer turns null in that case and the viewer is not opened.
        state.tracks().soundUsageLines(entry, [&state, index, entry, window](std::vector<std::string> lines) {
            if (window.isNull())
                return;
            shell::PageContext& context = state.context();
            // A pointer to the page's settings, not a copy, so each synth the viewer asks for is
            // created with the settings as they are then. They must outlive the viewer, which exec
            // keeps open inside this callback.
            const shell::AppSettings* settings = &context.settings;
            viewers::SoundViewer viewer(
                index, entry, std::move(lines), {},
                [settings](const merge::ResourceIndexPtr& set, int oscillator) {
                    return viewers::createViewerSynth(set, oscillator, settings);
                },
                {}, context.interaction, context.translator, window);
            viewer.exec();
        });
    });
    return link;
}

// Works for both formats because it knows nothing of how an edit is stored: it only links controls
// to the functions in actions. Those functions are copied out where needed, since actions is a
// local of the tab builder.
QWidget* buildTrackStrip(StyleEditorState& state, const StripInputs& inputs, const StripActions& actions,
                         QWidget* parent)
{
    const shell::PageContext& context = state.context();
    // Every object name in the strip starts with its position, which keeps equal controls in
    // neighbouring strips distinct.
    const QString key = QString("seStrip%1_").arg(inputs.position);
    auto* strip = new QFrame(parent);
    strip->setObjectName(key + "box");
    strip->setFrameShape(QFrame::StyledPanel);
    strip->setMinimumWidth(128);
    auto* column = new QVBoxLayout(strip);
    column->addWidget(boldLabel(shell::qs(inputs.name), strip));
    column->addWidget(trackSoundBadge(state, inputs.sound, strip));

    auto* marks = new QHBoxLayout;
    const int position = inputs.position;
    // Runs mute first, then solo; the flag picks the name, the set that is read and the mark that
    // is toggled.
    for (const bool solo : {false, true}) {
        QPushButton* mark = trackMarkButton(key + (solo ? "solo" : "mute"), solo,
                                            (solo ? state.soloTracks : state.mutedTracks).contains(position), strip);
        QObject::connect(mark, &QPushButton::clicked, strip,
                         [&state, position, solo] { state.tracks().toggleTrackMark(solo, position); });
        marks->addWidget(mark);
    }
    marks->addStretch(1);
    column->addLayout(marks);

    auto* faders = new QHBoxLayout;
    // The commit function is passed twice: once as the edit itself and once to let liveAction
    // decide whether live sending is allowed.
    faders->addWidget(buildStripFader(key + "expr", "Expr", inputs.expression, actions.expression,
                                      liveAction(state, inputs, kExpressionController, actions.expression), strip));
    faders->addWidget(buildStripFader(key + "vol", "Vol", inputs.volume, actions.volume,
                                      liveAction(state, inputs, kVolumeController, actions.volume), strip));
    column->addLayout(faders);

    auto* panText = new QLabel(shell::qs(context.translate("Pan {v}", {{"v", panLabel(inputs.pan)}})), strip);
    panText->setObjectName(key + "panText");
    column->addWidget(panText);
    // Without a stored pan the slider rests at 64, the middle of the MIDI range 0 to 127, and both
    // callbacks are dropped, so the assumed centre is never written.
    auto* pan = new ExpressionSlider(
        inputs.pan.value_or(64), inputs.pan ? actions.pan : std::function<void(int)>{},
        inputs.pan ? liveAction(state, inputs, kPanController, actions.pan) : std::function<void(int)>{}, strip);
    pan->setObjectName(key + "pan");
    column->addWidget(pan);

    column->addWidget(new QLabel(shell::qs(context.translate("Dinamika")), strip));
    auto* dynamics = new QHBoxLayout;
    const auto button = [&](const char* name, QStyle::StandardPixmap icon, const char* tooltip,
                            std::function<void()> press) {
        auto* b = new QToolButton(strip);
        b->setObjectName(key + name);
        b->setIcon(strip->style()->standardIcon(icon));
        b->setToolTip(shell::qs(context.translate(tooltip)));
        // An empty action disables the button, which is how a read-only side shows up here. The
        // test comes before press is moved into the connection.
        b->setEnabled(static_cast<bool>(press));
        if (press)
            QObject::connect(b, &QToolButton::clicked, strip, std::move(press));
        dynamics->addWidget(b);
    };
    const auto velocity = [&actions](int delta) -> std::function<void()> {
        if (!actions.velocity)
            return {};
        // Copies the function itself, because the click comes long after the actions reference has
        // ended. The empty result above it must stay a truly empty function, or the button would
        // be enabled and call nothing.
        return [v = actions.velocity, delta] { v(delta); };
    };
    const auto scale = [&actions](double factor) -> std::function<void()> {
        if (!actions.dynamics)
            return {};
        return [d = actions.dynamics, factor] { d(factor); };
    };
    button("velDown", QStyle::SP_ArrowDown, "Velocity -5", velocity(-5));
    button("velUp", QStyle::SP_ArrowUp, "Velocity +5", velocity(5));
    // The two factors are reciprocals, 0.8 x 1.25 = 1, so one step narrower and one step wider
    // cancel out as factors.
    button("narrow", QStyle::SP_ToolBarVerticalExtensionButton, "Ngushto dinamikën", scale(0.8));
    button("widen", QStyle::SP_ToolBarHorizontalExtensionButton, "Zgjero dinamikën", scale(1.25));
    dynamics->addStretch(1);
    column->addLayout(dynamics);
    return strip;
}

namespace {

// Puts the strips side by side in an area that scrolls sideways only. The strips arrive as
// children of the tab and are moved to the scrolled content, which owns them from then on.
QWidget* stripRow(const std::vector<QWidget*>& strips, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* row = new QHBoxLayout(content);
    for (QWidget* strip : strips) {
        strip->setParent(content);
        row->addWidget(strip, 0, Qt::AlignTop);
    }
    row->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// The label is kept as a bare pointer until the timer fires, so it must be a string literal or
// live as long. With the tab as context, a waiting edit is dropped if the tab is destroyed first.
// Callers pass restart as true for expression, volume and pan, and false for velocity and
// dynamics.
template <class Transform>
void commitPa4x(StyleEditorState& state, QWidget* parent, const char* label, Transform transform, bool restart)
{
    QTimer::singleShot(0, parent,
                       [&state, label, transform, restart] { state.editCurrentStyle(label, transform, restart); });
}

// The Pa5X counterpart, with the same rules for label and parent. The writers return a plain byte
// vector, which is wrapped here in the shared form that editCurrentKstStyle takes.
void commitKst(StyleEditorState& state, QWidget* parent, const char* label,
               std::function<formats::ByteVector(const formats::SharedBytes&)> write, bool restart)
{
    QTimer::singleShot(0, parent, [&state, label, write = std::move(write), restart] {
        state.editCurrentKstStyle(
            label, [write](const formats::SharedBytes& b) { return formats::SharedBytes(write(b)); }, restart);
    });
}

} // namespace

QWidget* buildMixerTab(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent)
{
    auto* tab = new QWidget(parent);
    tab->setObjectName("seMixer");
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    // Keeps the index within the 15 elements 0 to 14, so 20 becomes 14 and -1 becomes 0. The
    // callbacks hold this value, the position and the chord variation as copies, so a commit
    // reaches what the strip was built for even if the selection has moved on.
    const int element = std::clamp(state.elementIndex, 0, 14);
    const int cv = state.chordVariation;
    const bool editable = !state.isReadOnly();
    std::vector<QWidget*> strips;
    for (const StripInputs& inputs : pa4xStrips(style, element)) {
        const int t = inputs.position;
        StripActions actions;
        if (editable) {
            actions.expression = [&state, tab, t, element](int value) {
                // Only expression is filled in, and it is written for this track in this one
                // element.
                style_ops::TrackSettings settings;
                settings.expression = value;
                commitPa4x(
                    state, tab, "Expression",
                    [=](const formats::KorfItem& item) {
                        return style_ops::setTrackSettings(item, settings, t, element);
                    },
                    true);
            };
            // Volume and pan go without an element number, unlike expression, so a change here is
            // not tied to the element on screen. Each of the two passes nullopt in place of the
            // other, so a move of one slider carries no value for its neighbour.
            actions.volume = [&state, tab, t](int value) {
                commitPa4x(
                    state, tab, "Volume",
                    [=](const formats::KorfItem& item) {
                        return style_ops::setTrackVolumePan(item, t, value, std::nullopt);
                    },
                    true);
            };
            actions.pan = [&state, tab, t](int value) {
                commitPa4x(
                    state, tab, "Pan",
                    [=](const formats::KorfItem& item) {
                        return style_ops::setTrackVolumePan(item, t, std::nullopt, value);
                    },
                    true);
            };
            // Velocity and dynamics change the notes, so besides the element they also need the
            // chord variation. The delta is -5 or 5, from the strip's two arrow buttons.
            actions.velocity = [&state, tab, t, element, cv](int delta) {
                commitPa4x(
                    state, tab, "Velocity",
                    [=](const formats::KorfItem& item) {
                        return style_ops::offsetVelocities(item, element, cv, t, delta);
                    },
                    false);
            };
            actions.dynamics = [&state, tab, t, element, cv](double factor) {
                commitPa4x(
                    state, tab, "Dinamika",
                    [=](const formats::KorfItem& item) { return scaleTrackDynamics(item, element, cv, t, factor); },
                    false);
            };
        }
        strips.push_back(buildTrackStrip(state, inputs, actions, tab));
    }
    // The panel is added as one more strip, so it scrolls along at the end of the row.
    strips.push_back(new devices::ListeningPanel(state.context(), tab));
    column->addWidget(stripRow(strips, tab), 1);
    column->addWidget(buildMixerCvControls(state, style, tab));
    return tab;
}

QWidget* buildKstMixerTab(StyleEditorState& state, const formats::KstElement& element, QWidget* parent)
{
    auto* tab = new QWidget(parent);
    tab->setObjectName("seKstMixer");
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    const bool editable = !state.isReadOnly();
    // The edits find their target by element and clip name in the bytes they are given, so the
    // names are copied and no reference to element outlives the builder.
    const std::string elementName = element.name;
    std::vector<QWidget*> strips;
    for (const StripInputs& inputs : kstStrips(element, state.trackList())) {
        // Read without a test: this page relies on kstStrips giving each strip a clip name.
        const std::string clip = *inputs.clip;
        StripActions actions;
        if (editable) {
            // Makes the commit function for one controller, since the three sliders differ only in
            // label and number. Moving Pan to 70, for example, writes controller 10 with value 70
            // into the named clip.
            const auto controller = [&state, tab, elementName, clip](const char* label, int number) {
                return [&state, tab, elementName, clip, label, number](int value) {
                    commitKst(
                        state, tab, label,
                        [=](const formats::SharedBytes& b) {
                            return setKstClipController(b, elementName, clip, number, value);
                        },
                        true);
                };
            };
            actions.expression = controller("Expression", kExpressionController);
            actions.volume = controller("Volume", kVolumeController);
            actions.pan = controller("Pan", kPanController);
            // Works on the whole clip named by the strip; unlike the Pa4X page, no chord variation
            // is passed.
            actions.velocity = [&state, tab, elementName, clip](int delta) {
                commitKst(
                    state, tab, "Velocity",
                    [=](const formats::SharedBytes& b) { return offsetKstVelocities(b, elementName, clip, delta, {}); },
                    false);
            };
            actions.dynamics = [&state, tab, elementName, clip](double factor) {
                commitKst(
                    state, tab, "Dinamika",
                    [=](const formats::SharedBytes& b) { return scaleKstClipDynamics(b, elementName, clip, factor); },
                    false);
            };
        }
        strips.push_back(buildTrackStrip(state, inputs, actions, tab));
    }
    strips.push_back(new devices::ListeningPanel(state.context(), tab));
    column->addWidget(stripRow(strips, tab), 1);
    return tab;
}

} // namespace brovane::style_editor
