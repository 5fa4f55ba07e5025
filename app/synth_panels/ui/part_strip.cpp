#include "app/synth_panels/ui/part_strip.h"

#include "app/synth_panels/part_dialog_states.h"
#include "app/synth_panels/ui/part_dialogs.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_panels {

namespace {

constexpr const char* amber = "#E0A030";

// A card that makes its part current when tapped anywhere outside its controls.
class StripCard final : public QFrame {
  public:
    StripCard(std::function<void()> tapped, QWidget* parent) : QFrame(parent), tapped_(std::move(tapped)) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QFrame::mousePressEvent(event);
        tapped_();
    }

  private:
    std::function<void()> tapped_;
};

struct ControllerRow {
    int controller;
    const char* label;
};
constexpr ControllerRow partControllerRows[] = {{74, "Filtri"},  {71, "Rezonanca"}, {73, "Attack"},
                                                {72, "Release"}, {91, "Reverb"},    {93, "Chorus"},
                                                {94, "Delay"},   {1, "Vibrato"},    {5, "Glide"}};

QString keyOf(const char* prefix, int part)
{
    return QString(prefix) + QString::number(part);
}

} // namespace

QWidget* buildPartStrip(PartStrips& state, int part, QWidget* parent, const std::function<void(bool)>& dragging)
{
    const auto tr = [&state](const char* source) { return qs(state.translate(source)); };
    const auto& p = state.part(part);
    const auto sound = state.sound(part);
    const bool current = state.isCurrent(part);

    auto* card = new StripCard([&state, part] { state.select(part); }, parent);
    card->setObjectName(keyOf("synthPart", part));
    card->setFrameShape(QFrame::StyledPanel);
    card->setStyleSheet(current ? QString("#%1{border:1px solid %2;border-radius:6px;background:rgba(224,160,48,36);}")
                                      .arg(card->objectName(), amber)
                                : QString("#%1{border:1px solid #9a9a9a;border-radius:6px;}").arg(card->objectName()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(2);

    auto* first = new QHBoxLayout();
    auto* on = new QCheckBox(card);
    on->setObjectName(keyOf("synthPartOn", part));
    on->setChecked(p.on);
    on->setEnabled(sound != nullptr);
    QObject::connect(on, &QCheckBox::toggled, on, [&state, part](bool value) { state.setOn(part, value); });
    first->addWidget(on);
    first->addWidget(boldLabel(qs(synth_window::partLabel(part)), card));
    auto* name = new QLabel(card);
    name->setObjectName(keyOf("synthPartName", part));
    name->setMinimumWidth(60);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (sound) {
        name->setText(qs(sound->name));
        name->setToolTip(qs(sound->name));
    }
    else {
        name->setText(tr("Pa tingull"));
        name->setStyleSheet("color:#888;");
    }
    first->addWidget(name, 1);
    if (sound) {
        auto* tag = new QLabel(sound->isKorgFactory ? "KORG" : sound->fromSet ? "USER" : "LIB", card);
        tag->setStyleSheet(
            QString("color:black;background:%1;border-radius:3px;padding:0 3px;font-size:9px;").arg(amber));
        first->addWidget(tag);
    }
    auto* pick = new QToolButton(card);
    pick->setObjectName(keyOf("synthPartPick", part));
    pick->setIcon(card->style()->standardIcon(QStyle::SP_FileDialogListView));
    pick->setStyleSheet(QString("color:%1;").arg(amber));
    pick->setToolTip(tr("Lista e tingujve: zgjidh ose ndrysho tingullin e kësaj pjese"));
    QObject::connect(pick, &QToolButton::clicked, pick, [&state, part] { state.browseSound(part); });
    first->addWidget(pick);
    if (state.hasSetSoundDetails(part)) {
        auto* editor = new QToolButton(card);
        editor->setObjectName(keyOf("synthPartEdit", part));
        editor->setIcon(card->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        editor->setToolTip(sound->isDrum ? tr("Drum Editor") : tr("Sound Editor"));
        QObject::connect(editor, &QToolButton::clicked, editor, [&state, part] { state.openSetSoundEditor(part); });
        first->addWidget(editor);
    }
    if (auto patch = state.patchForSound(sound.get())) {
        auto* design = new QToolButton(card);
        design->setObjectName(keyOf("synthPartPatch", part));
        design->setText(QString::fromUtf8("\u266A"));
        design->setStyleSheet(QString("color:%1;").arg(amber));
        design->setToolTip(tr("Hap te Tone Generator"));
        QObject::connect(design, &QToolButton::clicked, design,
                         [&state, part, patch = std::move(*patch)] { state.editPatch(part, patch); });
        first->addWidget(design);
    }
    auto* adsr = new QToolButton(card);
    adsr->setObjectName(keyOf("synthPartAdsr", part));
    adsr->setText("ADSR");
    if (state.envelopeChanged(part))
        adsr->setStyleSheet(QString("color:%1;font-weight:bold;").arg(amber));
    QObject::connect(adsr, &QToolButton::clicked, adsr,
                     [&state, part, adsr] { showAdsrDialog(state, part, adsr->window()); });
    first->addWidget(adsr);
    auto* fx = new QToolButton(card);
    fx->setObjectName(keyOf("synthPartFx", part));
    fx->setText("FX");
    if (state.effectsChanged(part))
        fx->setStyleSheet(QString("color:%1;font-weight:bold;").arg(amber));
    QObject::connect(fx, &QToolButton::clicked, fx, [&state, part] { state.toggleExpanded(part); });
    first->addWidget(fx);
    column->addLayout(first);

    auto* second = new QHBoxLayout();
    second->addWidget(new QLabel("Vol", card));
    second->addWidget(valueSlider(
                          card, keyOf("synthPartVol", part).toStdString(), 0, 127, p.vol,
                          [&state, part](int v) { state.setVolume(part, v); }, dragging),
                      1);
    second->addWidget(new QLabel("Pan", card));
    second->addWidget(valueSlider(
                          card, keyOf("synthPartPan", part).toStdString(), 0, 127, p.pan,
                          [&state, part](int v) { state.setPan(part, v); }, dragging),
                      1);
    second->addWidget(new QLabel(tr("Okt"), card));
    auto* down = new QToolButton(card);
    down->setObjectName(keyOf("synthPartOctDown", part));
    down->setText("-");
    QObject::connect(down, &QToolButton::clicked, down, [&state, part] { state.stepOctave(part, -1); });
    auto* octave = new QLabel(QString::number(p.oct), card);
    octave->setObjectName(keyOf("synthPartOct", part));
    auto* up = new QToolButton(card);
    up->setObjectName(keyOf("synthPartOctUp", part));
    up->setText("+");
    QObject::connect(up, &QToolButton::clicked, up, [&state, part] { state.stepOctave(part, 1); });
    second->addWidget(down);
    second->addWidget(octave);
    second->addWidget(up);
    auto* tune = new QToolButton(card);
    tune->setObjectName(keyOf("synthPartTune", part));
    tune->setText(qs(tuneButtonText(p.fine)));
    if (p.fine != 0)
        tune->setStyleSheet(QString("color:%1;font-weight:bold;").arg(amber));
    QObject::connect(tune, &QToolButton::clicked, tune, [&state, part] { state.openTuneDialog(part); });
    second->addWidget(tune);
    column->addLayout(second);

    if (state.expanded(part)) {
        auto* mono = new QCheckBox(tr("Mono"), card);
        mono->setObjectName(keyOf("synthPartMono", part));
        mono->setChecked(p.voice.mono);
        QObject::connect(mono, &QCheckBox::toggled, mono, [&state, part](bool v) { state.setMono(part, v); });
        auto* presets = new QHBoxLayout();
        presets->addWidget(mono);
        auto* solo = new QToolButton(card);
        solo->setObjectName(keyOf("synthPartSolo", part));
        solo->setIcon(card->style()->standardIcon(QStyle::SP_MediaVolume));
        solo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        solo->setText(tr("Solo oriental"));
        solo->setStyleSheet(QString("color:%1;").arg(amber));
        QObject::connect(solo, &QToolButton::clicked, solo, [&state, part] { state.applySoloOriental(part); });
        presets->addWidget(solo);
        auto* reset = new QToolButton(card);
        reset->setObjectName(keyOf("synthPartFxReset", part));
        reset->setText(tr("Pa efekte"));
        QObject::connect(reset, &QToolButton::clicked, reset, [&state, part] { state.resetEffects(part); });
        presets->addWidget(reset);
        auto* voice = new QToolButton(card);
        voice->setObjectName(keyOf("synthPartVoice", part));
        voice->setText(tr("Glide dhe zërat..."));
        QObject::connect(voice, &QToolButton::clicked, voice, [&state, part] { state.openVoiceGlideDialog(part); });
        presets->addWidget(voice);
        presets->addStretch(1);
        column->addLayout(presets);
        for (const auto& row : partControllerRows) {
            const int value = row.controller == 5 ? p.voice.glide : p.controller(row.controller);
            auto* line = new QHBoxLayout();
            auto* label = new QLabel(tr(row.label), card);
            label->setFixedWidth(80);
            line->addWidget(label);
            const std::string key = "synthPartCc" + std::to_string(row.controller) + "_" + std::to_string(part);
            auto* shown = new QLabel(QString::number(value), card);
            shown->setFixedWidth(28);
            const int controller = row.controller;
            line->addWidget(valueSlider(
                                card, key, 0, 127, value,
                                [&state, part, controller, shown](int v) {
                                    shown->setText(QString::number(v));
                                    state.setController(part, controller, v);
                                },
                                dragging),
                            1);
            line->addWidget(shown);
            column->addLayout(line);
        }
    }
    return card;
}

} // namespace brovane::synth_panels
