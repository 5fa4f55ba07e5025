#include "app/synth_panels/ui/part_dialogs.h"

#include "app/synth_panels/part_dialog_states.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace brovane::synth_panels {

namespace {

constexpr const char* amber = "#E0A030";

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = boldLabel(text, parent);
    label->setStyleSheet(QString("color:%1;").arg(amber));
    return label;
}

// A slider row whose value text follows the slider; the slider sits in `sliders` so the dialog can set it back.
QSlider* sliderRow(QVBoxLayout* column, QWidget* parent, const QString& label, const std::string& key, int min, int max,
                   int value, const std::function<QString(int)>& valueText, const std::function<void(int)>& moved)
{
    auto* row = new QHBoxLayout();
    auto* name = new QLabel(label, parent);
    name->setFixedWidth(150);
    row->addWidget(name);
    auto* shown = new QLabel(valueText(value), parent);
    shown->setObjectName(QString::fromStdString(key) + "Value");
    shown->setFixedWidth(70);
    auto* slider = valueSlider(parent, key, min, max, value, [shown, valueText, moved](int v) {
        shown->setText(valueText(v));
        moved(v);
    });
    row->addWidget(slider, 1);
    row->addWidget(shown);
    column->addLayout(row);
    return slider;
}

void setQuietly(QSlider* slider, int value)
{
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

QPushButton* dialogButton(QWidget* parent, const char* key, const QString& text, bool filled)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    if (filled) {
        button->setDefault(true);
        button->setStyleSheet(QString("background:%1;color:black;padding:4px 14px;").arg(amber));
    }
    return button;
}

} // namespace

std::optional<synth_engine::VoiceGlideSettings>
showVoiceGlideDialog(shell::PageContext& context, const synth_screen::VoiceGlideRequest& request, QWidget* parent)
{
    const auto tr = [&context](const char* source) { return qs(context.translate(source)); };
    VoiceGlideDialogState state(request.settings);

    QDialog dialog(parent);
    dialog.setObjectName("synthVoiceDialog");
    dialog.setWindowTitle(qs(request.title));
    auto* outer = new QVBoxLayout(&dialog);
    outer->addWidget(boldLabel(qs(request.title), &dialog));
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(600);
    auto* column = new QVBoxLayout(content);

    // Every control reads the working copy again after a change, so a preset shows in all of them.
    std::vector<std::function<void()>> refreshers;
    const auto refresh = [&refreshers] {
        for (const auto& r : refreshers)
            r();
    };

    if (!request.otherSettingsOnly) {
        auto* presetRow = new QHBoxLayout();
        presetRow->addWidget(new QLabel(tr("Preset"), content));
        auto* presets = new QComboBox(content);
        presets->setObjectName("voicePreset");
        presets->addItem("—", QString());
        for (const auto& entry : glidePresetEntries(context.settings))
            presets->addItem(qs(entry.label), qs(entry.value));
        presetRow->addWidget(presets, 1);
        auto* presetName = new QLabel(content);
        presetName->setObjectName("voicePresetName");
        presetName->setMinimumWidth(160);
        presetRow->addWidget(presetName);
        column->addLayout(presetRow);
        QObject::connect(presets, &QComboBox::activated, presets, [&, presets, presetName](int index) {
            if (state.choosePreset(presets->itemData(index).toString().toStdString(), context.settings)) {
                presetName->setText(qs(state.presetName()));
                refresh();
            }
        });

        const auto glideText = [](int v) { return qs(formatGlideTime(v)); };
        const auto percentText = [](int v) { return QString::number(v) + "%"; };
        column->addWidget(sectionLabel(tr("PORTAMENTO 1"), content));
        auto* glide = sliderRow(column, content, tr("Koha e glide"), "voiceGlide", 0, 127, state.settings().glide,
                                glideText, [&state](int v) { state.setGlide(v); });
        auto* depth = sliderRow(column, content, tr("Thellësia"), "voiceDepth", 0, 100, state.settings().dp,
                                percentText, [&state](int v) { state.setDepth(v); });
        column->addWidget(sectionLabel(tr("PORTAMENTO 2 (SIPAS VELOCITY)"), content));
        auto* glide2 = sliderRow(column, content, tr("Koha e glide 2"), "voiceGlide2", 0, 127, state.settings().glide2,
                                 glideText, [&state](int v) { state.setGlide2(v); });
        refreshers.push_back([&state, glide, depth, glide2, content, glideText] {
            setQuietly(glide, state.settings().glide);
            setQuietly(depth, state.settings().dp);
            setQuietly(glide2, state.settings().glide2);
            content->findChild<QLabel*>("voiceGlideValue")->setText(glideText(state.settings().glide));
            content->findChild<QLabel*>("voiceDepthValue")->setText(QString::number(state.settings().dp) + "%");
            content->findChild<QLabel*>("voiceGlide2Value")->setText(glideText(state.settings().glide2));
        });
    }

    column->addWidget(sectionLabel(tr("ZËRAT"), content));
    auto* mono = new QCheckBox(tr("Mono"), content);
    mono->setObjectName("voiceMono");
    auto* legato = new QCheckBox(tr("Legato"), content);
    legato->setObjectName("voiceLegato");
    auto* priorityRow = new QHBoxLayout();
    priorityRow->addWidget(new QLabel(tr("Përparësia"), content));
    auto* priority = new QComboBox(content);
    priority->setObjectName("voicePriority");
    for (const char* p : {"last", "low", "high"})
        priority->addItem(p, p);
    priorityRow->addWidget(priority, 1);
    column->addWidget(mono);
    column->addWidget(legato);
    column->addLayout(priorityRow);
    const auto showVoice = [&state, mono, legato, priority] {
        const QSignalBlocker b1(mono), b2(legato), b3(priority);
        mono->setChecked(state.settings().mono);
        legato->setChecked(state.settings().legato);
        legato->setEnabled(state.settings().mono);
        priority->setCurrentIndex(std::max(0, priority->findData(qs(state.settings().priority))));
    };
    showVoice();
    refreshers.push_back(showVoice);
    QObject::connect(mono, &QCheckBox::toggled, mono, [&state, showVoice](bool on) {
        state.change([on](auto& s) {
            s.mono = on;
            s.legato = on && s.legato;
        });
        showVoice();
    });
    QObject::connect(legato, &QCheckBox::toggled, legato,
                     [&state](bool on) { state.change([on](auto& s) { s.legato = on; }); });
    QObject::connect(priority, &QComboBox::activated, priority, [&state, priority](int index) {
        const std::string value = priority->itemData(index).toString().toStdString();
        state.change([&value](auto& s) { s.priority = value; });
    });
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = dialogButton(&dialog, "voiceCancel", tr("Mbyll"), false);
    auto* ok = dialogButton(&dialog, "voiceOk", tr("Përdor"), true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);
    dialog.resize(640, request.otherSettingsOnly ? 300 : 420);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return state.settings();
}

void showTuneDialog(synth_screen::SynthScreenState& state, int part, QWidget* parent)
{
    auto& context = state.context();
    const auto tr = [&context](const char* source) { return qs(context.translate(source)); };
    const auto fine = [&state, part] { return state.play().parts[static_cast<std::size_t>(part)].fine; };

    QDialog dialog(parent);
    dialog.setObjectName("synthTuneDialog");
    const QString title = qs(context.translate("{p}: akordimi (Tune)", {{"p", synth_screen::partLabel(part)}}));
    dialog.setWindowTitle(title);
    dialog.setFixedWidth(420);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(boldLabel(title, &dialog));
    auto* value = new QLabel(&dialog);
    value->setObjectName("tuneValue");
    value->setAlignment(Qt::AlignCenter);
    value->setStyleSheet(QString("font-size:20px;font-weight:bold;color:%1;").arg(amber));
    column->addWidget(value);
    auto* slider =
        valueSlider(&dialog, "tuneSlider", -100, 100, fine(), [&state, part](int v) { state.setPartFine(part, v); });
    column->addWidget(slider);
    auto* steps = new QHBoxLayout();
    for (const auto& step : tuneSteps(part)) {
        auto* button = new QPushButton(step.label, &dialog);
        button->setObjectName(QString::fromStdString(step.key));
        QObject::connect(button, &QPushButton::clicked, button,
                         [&state, part, fine, by = step.step] { state.setPartFine(part, fine() + by); });
        steps->addWidget(button);
    }
    column->addLayout(steps);
    auto* reset = new QPushButton(tr("Kthe në 0"), &dialog);
    reset->setObjectName("tuneReset");
    QObject::connect(reset, &QPushButton::clicked, reset, [&state, part] { state.setPartFine(part, 0); });
    column->addWidget(reset);
    auto* help = new QLabel(tr("Akordon vetëm këtë pjesë, nga −100 deri +100 cent (100 cent = një gjysmëton), p.sh. "
                               "për ta përputhur me një instrument të vërtetë ose për efekt unison. Ruhet me "
                               "performancën."),
                            &dialog);
    help->setWordWrap(true);
    help->setStyleSheet("color:#888;");
    column->addWidget(help);
    auto* close = dialogButton(&dialog, "tuneClose", tr("Mbyll"), false);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);

    const auto show = [value, slider, fine] {
        value->setText(qs(tuneValueText(fine())));
        if (!slider->isSliderDown())
            setQuietly(slider, fine());
    };
    show();
    const auto changes = state.onChanged(show);
    dialog.exec();
}

void showAdsrDialog(synth_screen::SynthScreenState& state, int part, QWidget* parent)
{
    auto& context = state.context();
    const auto tr = [&context](const char* source) { return qs(context.translate(source)); };
    const auto controller = [&state, part](int c) {
        return state.play().parts[static_cast<std::size_t>(part)].controller(c, 64);
    };

    QDialog dialog(parent);
    dialog.setObjectName("synthAdsrDialog");
    const auto sound = state.partSound(part);
    const QString title =
        qs(adsrTitle(synth_screen::partLabel(part), sound ? std::optional<std::string>(sound->name) : std::nullopt));
    dialog.setWindowTitle(title);
    dialog.setFixedWidth(440);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(boldLabel(title, &dialog));

    struct Row {
        int controller;
        QSlider* slider;
        QLabel* shown;
    };
    auto rows = std::make_shared<std::vector<Row>>();
    for (const auto& entry : envelopeRows()) {
        auto* line = new QHBoxLayout();
        auto* names = new QVBoxLayout();
        names->addWidget(boldLabel(tr(entry.label), &dialog));
        auto* help = new QLabel(tr(entry.help), &dialog);
        help->setStyleSheet("color:#888;font-size:11px;");
        names->addWidget(help);
        auto* namesBox = new QWidget(&dialog);
        namesBox->setLayout(names);
        namesBox->setFixedWidth(170);
        line->addWidget(namesBox);
        const std::string key = "adsr" + std::to_string(entry.controller) + "_" + std::to_string(part);
        const int c = entry.controller;
        auto* slider =
            valueSlider(&dialog, key, 0, 127, controller(c), [&state, part, c](int v) { state.setPartCc(part, c, v); });
        slider->setStyleSheet(QString("QSlider::handle:horizontal{background:%1;}").arg(amber));
        line->addWidget(slider, 1);
        auto* shown = new QLabel(&dialog);
        shown->setObjectName(QString::fromStdString(key) + "Value");
        shown->setFixedWidth(70);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(shown);
        column->addLayout(line);
        rows->push_back({c, slider, shown});
    }
    auto* buttons = new QHBoxLayout();
    auto* reset = new QPushButton(tr("Origjinali"), &dialog);
    reset->setObjectName("adsrReset");
    QObject::connect(reset, &QPushButton::clicked, reset, [&state, part] {
        for (const auto& entry : envelopeRows())
            state.setPartCc(part, entry.controller, 64);
    });
    buttons->addWidget(reset);
    buttons->addStretch(1);
    auto* close = dialogButton(&dialog, "adsrClose", tr("Mbyll"), true);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);

    const auto show = [rows, controller, &context] {
        for (const auto& row : *rows) {
            row.shown->setText(qs(formatEnvelopeScale(row.controller, controller(row.controller), context.translator)));
            if (!row.slider->isSliderDown())
                setQuietly(row.slider, controller(row.controller));
        }
    };
    show();
    const auto changes = state.onChanged(show);
    dialog.exec();
}

} // namespace brovane::synth_panels
