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
constexpr int actionHeight = 52;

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

QPushButton* liveActionButton(QWidget* parent, const std::string& key, const QString& label,
                              std::function<void()> action)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(qs(key));
    b->setMinimumHeight(actionHeight);
    b->setMinimumWidth(0);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setEnabled(static_cast<bool>(action));
    if (action)
        QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    showLiveButtonLit(b, false);
    return b;
}

void showLiveButtonLit(QPushButton* button, bool lit, const char* tint, const QString& extraStyle)
{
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
    value_ = new QLabel("100%", this);
    value_->setObjectName(qs(key + "Value"));
    // Fixed both ways: a new percentage repaints the label alone, with no new layout of the card.
    value_->setFixedSize(value_->sizeHint());
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->addWidget(name);
    title->addStretch(1);
    title->addWidget(value_);
    column->addLayout(title);
    slider_ = synth_panels::valueSlider(this, key, 0, 100, 0, [this, changed = std::move(changed)](int v) {
        value_->setText(QString::number(v) + "%");
        changed(v / 100.0);
    });
    column->addWidget(slider_);
}

void LiveLevelCard::show(double level)
{
    const int percent = static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 100));
    value_->setText(QString::number(percent) + "%");
    if (!slider_->isSliderDown() && slider_->value() != percent) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(percent);
    }
}

// A layer tile: a tap runs the layer tap, a long press only selects the part.
class LayerTile final : public QPushButton {
  public:
    LayerTile(SynthScreenState& state, int part, QWidget* parent) : QPushButton(parent), state_(state), part_(part)
    {
        setObjectName(qs("liveLayer" + std::to_string(part)));
        setFixedSize(136, 64);
        longPress_.setSingleShot(true);
        longPress_.setInterval(500);
        connect(&longPress_, &QTimer::timeout, this, [this] {
            longPressed_ = true;
            state_.selectPart(part_);
        });
        connect(this, &QPushButton::pressed, this, [this] {
            longPressed_ = false;
            longPress_.start();
        });
        connect(this, &QPushButton::released, this, [this] { longPress_.stop(); });
        connect(this, &QPushButton::clicked, this, [this] {
            if (!longPressed_)
                state_.tapLiveLayer(part_);
        });
    }

    void show()
    {
        const bool lit = state_.liveLayerLit(part_);
        const bool current = state_.currentPart == part_;
        const QString sign = lit ? "●" : "○";
        QString sound = qs(state_.liveLayerSoundName(part_));
        sound = fontMetrics().elidedText(sound, Qt::ElideRight, 2 * 120);
        setText(qs(SynthScreenState::liveLayerShortLabel(part_)) + "   " + sign + "\n" + sound);
        QString style = "QPushButton{text-align:left;padding:5px 6px 5px 8px;border-radius:8px;font-weight:bold;";
        style += lit ? QString("background:%1;color:black;").arg(accent) : QString("background:palette(base);");
        style += current ? "border:2px solid palette(text);" : "border:none;";
        style += "}";
        if (styleSheet() != style)
            setStyleSheet(style);
    }

  private:
    SynthScreenState& state_;
    int part_;
    QTimer longPress_;
    bool longPressed_ = false;
};

LiveLayerStrip::LiveLayerStrip(SynthScreenState& state, QWidget* parent) : QScrollArea(parent), state_(state)
{
    setObjectName("liveLayers");
    setFixedHeight(64 + 14);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    changes_ = state_.onChanged([this] { refresh(); });
    rebuild();
}

void LiveLayerStrip::rebuild()
{
    shownParts_ = state_.activePartIndexes();
    shownUppers_ = state_.play().uppersInUse;
    tiles_.clear();
    row_ = new QWidget(this);
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const int part : shownParts_) {
        auto* tile = new LayerTile(state_, part, row_);
        tiles_.push_back(tile);
        layout->addWidget(tile);
    }
    if (shownUppers_ < 12) {
        auto* add = new QPushButton("+", row_);
        add->setObjectName("liveLayersUp");
        add->setToolTip(qs(state_.context().translate("Shto Upper")));
        add->setFixedSize(48, 64);
        connect(add, &QPushButton::clicked, this, [this] { state_.setUppersInUse(state_.play().uppersInUse + 1); });
        layout->addWidget(add);
    }
    layout->addStretch(1);
    setWidget(row_);
    refresh();
}

void LiveLayerStrip::refresh()
{
    if (state_.activePartIndexes() != shownParts_ || state_.play().uppersInUse != shownUppers_) {
        // Deferred: the tap that changed the list may come from a tile about to go.
        QTimer::singleShot(0, this, [this] {
            if (state_.activePartIndexes() != shownParts_ || state_.play().uppersInUse != shownUppers_)
                rebuild();
        });
        return;
    }
    for (auto* tile : tiles_)
        static_cast<LayerTile*>(tile)->show();
}

LiveSideColumn::LiveSideColumn(SynthScreenState& state, std::function<void()> openIsoPads, QWidget* parent)
    : QScrollArea(parent), state_(state)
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
    auto& s = state_;
    auto pair = [body](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        return row;
    };
    auto step = [&s](int by) { s.stepLiveItem(by); };
    column->addLayout(pair(liveActionButton(body, "livePrev", tr("Para"), [step] { step(-1); }),
                           liveActionButton(body, "liveNext", tr("Pas"), [step] { step(+1); })));
    column->addSpacing(2);

    QLabel* transposeLabel = nullptr;
    column->addWidget(stepper(
        body, "liveTranspose", transposeLabel, transposeValue_, [&s] { s.stepTranspose(-1); },
        [&s] { s.stepTranspose(+1); }));
    transposeLabel->setText(tr("Transpose"));
    column->addWidget(stepper(
        body, "liveOctave", octaveLabel_, octaveValue_, [&s] { s.stepPartOctave(s.currentPart, -1); },
        [&s] { s.stepPartOctave(s.currentPart, +1); }));
    column->addSpacing(2);

    split_ = liveActionButton(body, "liveSplit", tr("Split"), [&s] { s.setSplit(!s.play().splitOn); });
    sustain_ = liveActionButton(body, "liveSustain", tr("Sustain"), [&s] { s.setSustain(!s.sustainOn); });
    column->addLayout(pair(split_, sustain_));
    harmony_ = liveActionButton(body, "liveHarmony", tr("Harmonia"), [&s] {
        s.play().toggleHarmony();
        s.setStateAndNotify({});
    });
    iso_ = liveActionButton(body, "liveIso", tr("Iso"), [&s] {
        s.play().toggleIso();
        s.setStateAndNotify({});
    });
    column->addLayout(pair(harmony_, iso_));
    harmonyPad_ =
        liveActionButton(body, "liveHarmonyPad", tr("Tastiera e harmonisë"), [&s] { s.play().setHarmonyPanelShown(); });
    column->addWidget(harmonyPad_);
    microTuner_ = liveActionButton(body, "liveMicroTuner", tr("MIKROTUNER"), [&s] { s.openMicroTuner(); });
    column->addWidget(microTuner_);
    isoPads_ = liveActionButton(body, "liveIsoPads", tr("ISO PADS"), std::move(openIsoPads));
    column->addWidget(isoPads_);

    harmonyPick_ = new QComboBox(body);
    harmonyPick_->setObjectName("liveHarmonyPick");
    connect(harmonyPick_, &QComboBox::activated, this,
            [this](int index) { state_.applyHarmonyNamed(harmonyPick_->itemData(index).toString().toStdString()); });
    column->addWidget(harmonyPick_);

    volume_ =
        new LiveLevelCard(body, "liveVolume", tr("Performanca"), accent, [&s](double v) { s.setMasterVolume(v); });
    harmonyVolume_ =
        new LiveLevelCard(body, "liveHarmonyVol", tr("Harmonia"), "#18FFFF", [&s](double v) { s.setHarmonyLevel(v); });
    isoVolume_ =
        new LiveLevelCard(body, "liveIsoPadVol", tr("Iso Pad"), "#E040FB", [&s](double v) { s.setIsoVolume(v); });
    column->addWidget(volume_);
    column->addWidget(harmonyVolume_);
    column->addWidget(isoVolume_);
    column->addSpacing(-6);

    panic_ = liveActionButton(body, "livePanic", tr("Panic"), [&s] { s.panic(); });
    column->addLayout(
        pair(liveActionButton(body, "liveMixer", tr("Mikseri"), [&s] { s.mixer().openMixer(); }), panic_));
    column->addStretch(1);
    setWidget(body);
    changes_ = state_.onChanged([this] { refresh(); });
    volumeChanges_ = state_.onMasterVolumeChanged([this] { volume_->show(state_.play().masterVolume); });
    refresh();
}

QString LiveSideColumn::tr(const char* source, const shell::TextParams& params) const
{
    return qs(state_.context().translate(source, params));
}

void LiveSideColumn::refresh()
{
    auto& s = state_;
    const auto& p = s.play();
    transposeValue_->setText(qs(s.transposeStepperText()));
    octaveLabel_->setText(tr("Oktava e {p}", {{"p", partLabel(s.currentPart)}}));
    octaveValue_->setText(QString::number(p.parts[static_cast<std::size_t>(s.currentPart)].oct));
    showLiveButtonLit(split_, p.splitOn);
    showLiveButtonLit(sustain_, s.sustainOn);
    sustain_->setEnabled(s.engineOn());
    showLiveButtonLit(harmony_, !p.harmony.voices.empty());
    showLiveButtonLit(iso_, p.harmony.iso);
    showLiveButtonLit(harmonyPad_, p.harmonyKeyboardShown);
    microTuner_->setText(qs(s.microTunerButtonText()));
    showLiveButtonLit(microTuner_, s.microtunedNoteCount() > 0);
    isoPads_->setText(qs(s.isoPadsButtonText()));
    showLiveButtonLit(isoPads_, !s.isoPads.empty());

    const QSignalBlocker quiet(harmonyPick_);
    // Refilled only when the presets changed: a dragged level card changes the state many times a second.
    const auto choices = s.liveHarmonyChoices();
    // The presets by their names in the language shown (a language switch refills the list too).
    const auto shown = [&s](const std::string& label) { return qs(s.context().translate(label)); };
    bool same = harmonyPick_->count() == static_cast<int>(choices.size());
    for (std::size_t i = 0; same && i < choices.size(); ++i)
        same = harmonyPick_->itemText(static_cast<int>(i)) == shown(choices[i].label);
    if (!same) {
        harmonyPick_->clear();
        for (const auto& choice : choices)
            harmonyPick_->addItem(shown(choice.label), qs(choice.name));
    }
    const auto at = s.liveHarmonyChoiceIndex();
    harmonyPick_->setCurrentIndex(at ? static_cast<int>(*at) : -1);
    harmonyPick_->setPlaceholderText(qs(p.harmony.name));

    volume_->show(p.masterVolume);
    harmonyVolume_->show(s.harmonyVolume);
    isoVolume_->show(s.isoVolume);
    isoVolume_->setVisible(!s.isoPads.empty());
    panic_->setEnabled(s.engineOn());
    showLiveButtonLit(panic_, false, "rgba(255,0,0,89)");
}

MicroTunerDialog::MicroTunerDialog(SynthScreenState& state, QWidget* parent) : QDialog(parent)
{
    setObjectName("microTunerDialog");
    setWindowTitle("♪ " + qs(state.context().translate("MIKROTUNER")));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new synth_panels::MicrotuningPanel(state.tuning(), scroll);
    panel->setFixedWidth(560);
    panel->resize(560, panel->sizeHint().height());
    scroll->setWidget(panel);
    // The panel follows the state in place; its height follows what it shows (the cent row comes and goes).
    changes_ = state.onChanged(
        [panel] { QTimer::singleShot(0, panel, [panel] { panel->resize(560, panel->sizeHint().height()); }); });
    scroll->setMinimumWidth(560 + 24);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(qs(state.context().translate("Mbyll")), this);
    close->setObjectName("microTunerClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    resize(600, std::min(720, panel->height() + 80));
}

} // namespace brovane::synth_screen
