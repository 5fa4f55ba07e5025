/*
 * Makes the controls around the tiles: the layer strip, the side column with its level cards, and
 * the micro tuner dialog, along with the button helpers they share. Clicks go out through
 * LiveControls, KeyboardControls, IsoPads or the LiveSideActions callbacks, and onChanged brings
 * the result back to a refresh that writes the state into the existing widgets. The strip differs
 * in that a changed list of parts makes it build its tiles anew, deferred to the event loop.
 * liveSideActionsOf binds the callbacks to the screen state.
 */
#include "app/synth_screen/ui/live_side_column.h"

#include "app/synth_panels/ui/microtuning_panel.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::synth_screen {

using synth_panels::qs;

namespace {

constexpr const char* accent = "#E0A030";
// Minimum height of the action buttons, and both sides of the square stepper buttons.
constexpr int actionHeight = 52;

// Hands the two labels back through the reference parameters; the caller sets their texts. The
// prefix names the parts: liveOctave gives liveOctaveDown, liveOctaveValue and liveOctaveUp. The
// box belongs to the parent.
QWidget* stepper(QWidget* parent, const std::string& prefix, QLabel*& label, QLabel*& value, std::function<void()> down,
                 std::function<void()> up)
{
    auto* box = new QWidget(parent);
    box->setObjectName(qs(prefix));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto makeButton = [box](const std::string& key, const QString& text, std::function<void()> action) {
        auto* b = new QPushButton(text, box);
        b->setObjectName(qs(key));
        b->setFixedSize(actionHeight, actionHeight);
        QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
        return b;
    };
    row->addWidget(makeButton(prefix + "Down", "−", std::move(down)));
    auto* middle = new QVBoxLayout();
    label = new QLabel(box);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("font-size:11px;");
    value = new QLabel(box);
    value->setObjectName(qs(prefix + "Value"));
    value->setAlignment(Qt::AlignCenter);
    value->setStyleSheet("font-weight:bold;font-size:20px;");
    middle->addWidget(label);
    middle->addWidget(value);
    row->addLayout(middle, 1);
    row->addWidget(makeButton(prefix + "Up", "+", std::move(up)));
    return box;
}

} // namespace

// An empty action gives a disabled button with nothing connected, so a caller can pass on a
// callback that may not be set. A caller that wraps its callback in a lambda gets an enabled
// button in any case.
QPushButton* liveActionButton(QWidget* parent, const std::string& key, const QString& label,
                              std::function<void()> action)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(qs(key));
    b->setMinimumHeight(actionHeight);
    b->setMinimumWidth(0);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Tested before the action is moved into the connection below; a moved-from function could no
    // longer tell.
    b->setEnabled(static_cast<bool>(action));
    if (action)
        QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    showLiveButtonLit(b, false);
    return b;
}

// Builds the whole style sheet as text and sets it just when it differs, as setting one makes the
// button work out its style again. A lit button ignores the tint; an unlit one without a tint
// takes the theme's button colour.
void showLiveButtonLit(QPushButton* button, bool lit, const char* tint, const QString& extraStyle)
{
    // extraStyle lands inside the same rule, so it has to be plain declarations, each ended by a
    // semicolon. Coming after the defaults, it overrides them: a padding of 0 10px wins over 0
    // 6px.
    QString style = "QPushButton{border-radius:10px;font-weight:bold;padding:0 6px;" + extraStyle;
    if (lit)
        style += QString("background:%1;color:black;").arg(accent);
    else
        style +=
            QString("background:%1;border:1px solid palette(mid);").arg(tint != nullptr ? tint : "palette(button)");
    style += "}";
    if (button->styleSheet() != style)
        button->setStyleSheet(style);
    button->setProperty("lit", lit);
}

// The slider works in whole percent from 0 to 100 and the callback gets a level from 0 to 1, so 45
// is reported as 0.45. Changes from the state come in through show, which does not call back.
LiveLevelCard::LiveLevelCard(QWidget* parent, const std::string& key, const QString& label, const char* colour,
                             std::function<void(double)> changed)
    : QWidget(parent)
{
    setObjectName(qs(key + "Card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    auto* title = new QHBoxLayout();
    auto* name = new QLabel(label, this);
    name->setStyleSheet(QString("color:%1;font-weight:bold;").arg(colour));
    // Created with its widest text, so that the size fixed below has room for each value from 0%
    // to 100%.
    value_ = new QLabel("100%", this);
    value_->setObjectName(qs(key + "Value"));
    // Fixed both ways: a new percentage repaints the label alone, with no new layout of the card.
    value_->setFixedSize(value_->sizeHint());
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->addWidget(name);
    title->addStretch(1);
    title->addWidget(value_);
    column->addLayout(title);
    m_slider = synth_panels::valueSlider(this, key, 0, 100, 0, [this, changed = std::move(changed)](int v) {
        value_->setText(QString::number(v) + "%");
        changed(v / 100.0);
    });
    column->addWidget(m_slider);
}

// Takes a level from the state. Its name hides QWidget::show, so visibility goes through
// setVisible.
void LiveLevelCard::show(double level)
{
    // Clamped first, then rounded: 0.456 gives 46 and 1.3 gives 100.
    const int percent = static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 100));
    value_->setText(QString::number(percent) + "%");
    // While the user drags, the slider stays under the pointer and just the label follows the
    // state. Otherwise it moves with its signals blocked; without that, the rounded value would be
    // written back and a level of 0.456 would become 0.46.
    if (!m_slider->isSliderDown() && m_slider->value() != percent) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(percent);
    }
}

// A layer tile: a tap runs the layer tap, a long press only selects the part.
class LayerTile final : public QPushButton {
  public:
    LayerTile(LiveControls& live, int part, QWidget* parent) : QPushButton(parent), live_(live), m_part(part)
    {
        setObjectName(qs("liveLayer" + std::to_string(part)));
        setFixedSize(136, 64);
        m_longPress.setSingleShot(true);
        m_longPress.setInterval(500);
        // Fires after 500 ms with the button still down. The later release still sends clicked,
        // and the flag keeps that click from also tapping the layer.
        connect(&m_longPress, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            live_.selectPart(m_part);
        });
        connect(this, &QPushButton::pressed, this, [this] {
            // Cleared at the start of each press, so an earlier long press does not swallow the
            // next tap.
            m_longPressed = false;
            m_longPress.start();
        });
        // Qt sends released before clicked, so a short tap stops the timer before it can select
        // the part.
        connect(this, &QPushButton::released, this, [this] { m_longPress.stop(); });
        connect(this, &QPushButton::clicked, this, [this] {
            if (!m_longPressed)
                live_.tapLiveLayer(m_part);
        });
    }

    // Writes the state into the tile; like the card's method, it hides the show of the base class.
    // Background and border are independent: the accent background marks a lit layer, the border
    // the current part, and a tile can have both or neither.
    void show()
    {
        const bool lit = live_.liveLayerLit(m_part);
        const bool current = live_.currentPart() == m_part;
        const QString sign = lit ? "●" : "○";
        QString sound = qs(live_.liveLayerSoundName(m_part));
        sound = fontMetrics().elidedText(sound, Qt::ElideRight, 2 * 120);
        setText(qs(LiveControls::liveLayerShortLabel(m_part)) + "   " + sign + "\n" + sound);
        QString style = "QPushButton{text-align:left;padding:5px 6px 5px 8px;border-radius:8px;font-weight:bold;";
        style += lit ? QString("background:%1;color:black;").arg(accent) : QString("background:palette(base);");
        style += current ? "border:2px solid palette(text);" : "border:none;";
        style += "}";
        if (styleSheet() != style)
            setStyleSheet(style);
    }

  private:
    LiveControls& live_;
    int m_part;
    QTimer m_longPress;
    bool m_longPressed = false;
};

LiveLayerStrip::LiveLayerStrip(LiveControls& live, KeyboardControls& keys, QWidget* parent)
    : QScrollArea(parent), live_(live), keys_(keys)
{
    setObjectName("liveLayers");
    // The tiles are 64 high; the 14 pixels more leave space for the horizontal scroll bar, which
    // appears when the tiles do not fit the width.
    setFixedHeight(64 + 14);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    changes_ = live_.onChanged([this] { refresh(); });
    rebuild();
}

void LiveLayerStrip::rebuild()
{
    // What is shown is noted before the tiles are made, so the refresh at the end finds no
    // difference and fills the tiles; otherwise it would queue another rebuild.
    m_shownParts = live_.activeParts();
    m_shownUppers = live_.play().uppersInUse;
    // The old tiles are deleted when setWidget replaces their row, so their pointers are dropped
    // first.
    m_tiles.clear();
    m_row = new QWidget(this);
    auto* layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const int part : m_shownParts) {
        auto* tile = new LayerTile(live_, part, m_row);
        m_tiles.push_back(tile);
        layout->addWidget(tile);
    }
    // With 11 uppers in use the plus button is still there; a click makes it 12, and the rebuild
    // that follows leaves it out.
    if (m_shownUppers < 12) {
        auto* add = new QPushButton("+", m_row);
        add->setObjectName("liveLayersUp");
        add->setToolTip(qs(live_.context().translate("Shto Upper")));
        add->setFixedSize(48, 64);
        connect(add, &QPushButton::clicked, this, [this] { keys_.setUppersInUse(live_.play().uppersInUse + 1); });
        layout->addWidget(add);
    }
    layout->addStretch(1);
    setWidget(m_row);
    refresh();
}

void LiveLayerStrip::refresh()
{
    if (live_.activeParts() != m_shownParts || live_.play().uppersInUse != m_shownUppers) {
        // Deferred: the tap that changed the list may come from a tile about to go.
        QTimer::singleShot(0, this, [this] {
            // Asked again when the timer fires: several changes in a row queue several timers, and
            // the first rebuild leaves nothing to do for the others.
            if (live_.activeParts() != m_shownParts || live_.play().uppersInUse != m_shownUppers)
                rebuild();
        });
        // The old tiles stay as they are until the rebuild, which ends with a refresh of its own.
        return;
    }
    // rebuild puts nothing but LayerTile objects into this list, which the cast relies on. The
    // cast is needed because show is not virtual in the base class.
    for (auto* tile : m_tiles)
        static_cast<LayerTile*>(tile)->show();
}

LiveSideColumn::LiveSideColumn(LiveControls& live, KeyboardControls& keys, IsoPads& pads, LiveSideActions actions,
                               QWidget* parent)
    : QScrollArea(parent), live_(live), keys_(keys), pads_(pads), m_actions(std::move(actions))
{
    setObjectName("liveSide");
    setFixedWidth(250 + 16);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto pair = [body](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        return row;
    };
    // The callbacks are looked up in m_actions at each click, so the member has to stay filled for
    // the life of the column.
    auto step = [this](int by) { m_actions.stepItem(by); };
    column->addLayout(pair(liveActionButton(body, "livePrev", tr("Para"), [step] { step(-1); }),
                           liveActionButton(body, "liveNext", tr("Pas"), [step] { step(+1); })));
    column->addSpacing(2);

    QLabel* transposeLabel = nullptr;
    column->addWidget(stepper(
        body, "liveTranspose", transposeLabel, m_transposeValue, [this] { keys_.stepTranspose(-1); },
        [this] { keys_.stepTranspose(+1); }));
    transposeLabel->setText(tr("Transpose"));
    column->addWidget(stepper(
        body, "liveOctave", m_octaveLabel, m_octaveValue, [this] { m_actions.stepOctave(-1); },
        [this] { m_actions.stepOctave(+1); }));
    column->addSpacing(2);

    m_split = liveActionButton(body, "liveSplit", tr("Split"), [this] { keys_.setSplit(!live_.play().splitOn); });
    m_sustain = liveActionButton(body, "liveSustain", tr("Sustain"), [this] { keys_.setSustain(!keys_.sustainOn()); });
    column->addLayout(pair(m_split, m_sustain));
    m_harmony = liveActionButton(body, "liveHarmony", tr("Harmonia"), [this] { live_.toggleHarmony(); });
    m_iso = liveActionButton(body, "liveIso", tr("Iso"), [this] { live_.toggleIso(); });
    column->addLayout(pair(m_harmony, m_iso));
    m_harmonyPad = liveActionButton(body, "liveHarmonyPad", tr("Tastiera e harmonisë"),
                                    [this] { live_.play().setHarmonyPanelShown(); });
    column->addWidget(m_harmonyPad);
    m_microTuner = liveActionButton(body, "liveMicroTuner", tr("MIKROTUNER"), [this] { live_.openMicroTuner(); });
    column->addWidget(m_microTuner);
    // Passed on directly, not wrapped, so the button is disabled when no callback was given.
    m_isoPads = liveActionButton(body, "liveIsoPads", tr("ISO PADS"), m_actions.openIsoPads);
    column->addWidget(m_isoPads);

    m_harmonyPick = new QComboBox(body);
    m_harmonyPick->setObjectName("liveHarmonyPick");
    // The item's data holds the preset name that is applied; its text is the translated label and
    // is not used for the lookup.
    connect(m_harmonyPick, &QComboBox::activated, this,
            [this](int index) { keys_.applyHarmonyNamed(m_harmonyPick->itemData(index).toString().toStdString()); });
    column->addWidget(m_harmonyPick);

    m_volume = new LiveLevelCard(body, "liveVolume", tr("Performanca"), accent,
                                 [this](double v) { m_actions.setMasterVolume(v); });
    m_harmonyVolume = new LiveLevelCard(body, "liveHarmonyVol", tr("Harmonia"), "#18FFFF",
                                        [this](double v) { live_.setHarmonyLevel(v); });
    m_isoVolume =
        new LiveLevelCard(body, "liveIsoPadVol", tr("Iso Pad"), "#E040FB", [this](double v) { pads_.setVolume(v); });
    column->addWidget(m_volume);
    column->addWidget(m_harmonyVolume);
    column->addWidget(m_isoVolume);
    column->addSpacing(-6);

    m_panic = liveActionButton(body, "livePanic", tr("Panic"), [this] { m_actions.panic(); });
    column->addLayout(
        pair(liveActionButton(body, "liveMixer", tr("Mikseri"), [this] { m_actions.openMixer(); }), m_panic));
    column->addStretch(1);
    setWidget(body);
    changes_ = live_.onChanged([this] { refresh(); });
    // A subscription of its own, which updates the volume card and leaves the rest of the column
    // alone. Like the one above, it is made once the widgets it touches exist.
    m_volumeChanges = m_actions.onMasterVolumeChanged([this] { m_volume->show(live_.play().masterVolume); });
    refresh();
}

// Hides the tr of QObject, so the texts of this class come from the application's own translations
// and not from Qt's.
QString LiveSideColumn::tr(const char* source, const shell::TextParams& params) const
{
    return qs(live_.context().translate(source, params));
}

// Writes the whole state into the column and is cheap enough to run at each change, since styles,
// sliders and the preset list are touched just where they differ.
void LiveSideColumn::refresh()
{
    const auto& p = live_.play();
    m_transposeValue->setText(qs(live_.transposeStepperText()));
    m_octaveLabel->setText(tr("Oktava e {p}", {{"p", partLabel(live_.currentPart())}}));
    m_octaveValue->setText(QString::number(p.parts[static_cast<std::size_t>(live_.currentPart())].oct));
    showLiveButtonLit(m_split, p.splitOn);
    showLiveButtonLit(m_sustain, keys_.sustainOn());
    // Sustain and Panic can be used while the engine is on; the lit state of Sustain is shown
    // either way.
    m_sustain->setEnabled(keys_.engineOn());
    showLiveButtonLit(m_harmony, !p.harmony.voices.empty());
    showLiveButtonLit(m_iso, p.harmony.iso);
    showLiveButtonLit(m_harmonyPad, p.harmonyKeyboardShown);
    m_microTuner->setText(qs(live_.microTunerButtonText()));
    showLiveButtonLit(m_microTuner, live_.microtunedNoteCount() > 0);
    m_isoPads->setText(qs(live_.isoPadsButtonText()));
    showLiveButtonLit(m_isoPads, !pads_.held().empty());

    // Refilling the list and setting its index below moves the current entry, and the blocker
    // keeps those moves from being signalled as changes.
    const QSignalBlocker quiet(m_harmonyPick);
    // Refilled only when the presets changed: a dragged level card changes the state many times a second.
    const auto choices = live_.liveHarmonyChoices();
    // The presets by their names in the language shown (a language switch refills the list too).
    const auto shown = [this](const std::string& label) { return qs(live_.context().translate(label)); };
    // The count is compared first, so the loop asks for no entry that is not there; it stops at
    // the first label that differs.
    bool same = m_harmonyPick->count() == static_cast<int>(choices.size());
    for (std::size_t i = 0; same && i < choices.size(); ++i)
        same = m_harmonyPick->itemText(static_cast<int>(i)) == shown(choices[i].label);
    if (!same) {
        m_harmonyPick->clear();
        for (const auto& choice : choices)
            m_harmonyPick->addItem(shown(choice.label), qs(choice.name));
    }
    const auto at = live_.liveHarmonyChoiceIndex();
    // When the harmony matches no preset, index -1 leaves the box without a choice, and it shows
    // the placeholder set next, the harmony's own name.
    m_harmonyPick->setCurrentIndex(at ? static_cast<int>(*at) : -1);
    m_harmonyPick->setPlaceholderText(qs(p.harmony.name));

    m_volume->show(p.masterVolume);
    m_harmonyVolume->show(live_.harmonyVolume());
    m_isoVolume->show(pads_.volume());
    // The card takes up space just while pads are held.
    m_isoVolume->setVisible(!pads_.held().empty());
    m_panic->setEnabled(keys_.engineOn());
    // Never lit: the red tint is its permanent look.
    showLiveButtonLit(m_panic, false, "rgba(255,0,0,89)");
}

MicroTunerDialog::MicroTunerDialog(synth_window::SynthTuning& tuning, QWidget* parent) : QDialog(parent)
{
    setObjectName("microTunerDialog");
    setWindowTitle("♪ " + qs(tuning.translate("MIKROTUNER")));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    // The scroll area does not size the panel, so its width is fixed here and its height set from
    // the size hint, now and again after each change.
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new synth_panels::MicrotuningPanel(tuning, scroll);
    panel->setFixedWidth(560);
    panel->resize(560, panel->sizeHint().height());
    scroll->setWidget(panel);
    // The panel follows the state in place; its height follows what it shows (the cent row comes and goes).
    changes_ = tuning.onChanged(
        [panel] { QTimer::singleShot(0, panel, [panel] { panel->resize(560, panel->sizeHint().height()); }); });
    // Wider than the panel by 24 pixels to leave room for the vertical scroll bar; with the
    // horizontal one off, a part cut off at the side could not be reached.
    scroll->setMinimumWidth(560 + 24);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(qs(tuning.translate("Mbyll")), this);
    close->setObjectName("microTunerClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // A panel 500 high opens the dialog at 580; one of 900 would need 980, so the dialog stops at
    // 720 and the panel scrolls.
    resize(600, std::min(720, panel->height() + 80));
}

// The callbacks hold a reference to the state, which therefore has to outlive the column that uses
// them. openIsoPads may be empty.
LiveSideActions liveSideActionsOf(SynthScreenState& state, std::function<void()> openIsoPads)
{
    LiveSideActions actions;
    actions.stepItem = [&state](int step) { state.liveGrid().stepLiveItem(step); };
    // The part is read when the button is clicked, so the step goes to the part current at that
    // moment.
    actions.stepOctave = [&state](int step) { state.partActions().stepPartOctave(state.currentPart(), step); };
    actions.setMasterVolume = [&state](double level) { state.window().setMasterVolume(level); };
    actions.onMasterVolumeChanged = [&state](std::function<void()> listener) {
        // The subscription is handed to the caller, which decides by keeping it how long the
        // listener stays.
        return state.window().onMasterVolumeChanged(std::move(listener));
    };
    actions.panic = [&state] { state.panic(); };
    actions.openMixer = [&state] { state.mixer().openMixer(); };
    actions.openIsoPads = std::move(openIsoPads);
    return actions;
}

} // namespace brovane::synth_screen
