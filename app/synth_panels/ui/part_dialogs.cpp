#include "app/synth_panels/ui/part_dialogs.h"

#include "app/synth_panels/part_dialog_states.h"
#include "app/synth_panels/ui/synth_widgets.h"
#include "app/tone_generator/ui/voice_glide_tab.h"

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
showVoiceGlideDialog(shell::PageContext& context, const synth_window::VoiceGlideRequest& request, QWidget* parent)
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

    // The sound designer's voices and glide editor on the working copy: each change it reports replaces the copy,
    // which the editor then shows. With the other-settings flag it leaves out the two portamento sections.
    tone_generator::VoiceGlideTab* tab = nullptr;
    tab = new tone_generator::VoiceGlideTab(
        context, state.settings(),
        [&state, &tab](synth_engine::VoiceGlideSettings settings) {
            state.change([&settings](synth_engine::VoiceGlideSettings& copy) { copy = std::move(settings); });
            tab->setSettings(state.settings());
        },
        context.settings, request.otherSettingsOnly, content);
    column->addWidget(tab);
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

TuneDialog::TuneDialog(PartStrips& state, int part, QWidget* parent) : QDialog(parent)
{
    auto& context = state.context();
    const auto tr = [&context](const char* source) { return qs(context.translate(source)); };
    const auto fine = [&state, part] { return state.part(part).fine; };

    setObjectName("synthTuneDialog");
    const QString title = qs(context.translate("{p}: akordimi (Tune)", {{"p", synth_window::partLabel(part)}}));
    setWindowTitle(title);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->addWidget(boldLabel(title, this));
    auto* value = new QLabel(this);
    value->setObjectName("tuneValue");
    value->setAlignment(Qt::AlignCenter);
    // Font and palette rather than a style sheet: the value repaints on every step of a drag.
    QFont big = value->font();
    big.setPixelSize(20);
    big.setBold(true);
    value->setFont(big);
    QPalette colours = value->palette();
    colours.setColor(QPalette::WindowText, QColor(amber));
    value->setPalette(colours);
    value->setTextFormat(Qt::PlainText);
    value->setAutoFillBackground(true);
    // A fixed size: a new value repaints the text without laying the dialog out again.
    value->setFixedSize(360, 32);
    column->addWidget(value, 0, Qt::AlignHCenter);
    auto* slider =
        valueSlider(this, "tuneSlider", -100, 100, fine(), [&state, part](int v) { state.setFine(part, v); });
    column->addWidget(slider);
    auto* steps = new QHBoxLayout();
    for (const auto& step : tuneSteps(part)) {
        auto* button = new QPushButton(step.label, this);
        button->setObjectName(QString::fromStdString(step.key));
        connect(button, &QPushButton::clicked, button,
                [&state, part, fine, by = step.step] { state.setFine(part, fine() + by); });
        steps->addWidget(button);
    }
    column->addLayout(steps);
    auto* reset = new QPushButton(tr("Kthe në 0"), this);
    reset->setObjectName("tuneReset");
    connect(reset, &QPushButton::clicked, reset, [&state, part] { state.setFine(part, 0); });
    column->addWidget(reset);
    auto* help = new QLabel(tr("Akordon vetëm këtë pjesë, nga −100 deri +100 cent (100 cent = një gjysmëton), p.sh. "
                               "për ta përputhur me një instrument të vërtetë ose për efekt unison. Ruhet me "
                               "performancën."),
                            this);
    help->setWordWrap(true);
    help->setStyleSheet("color:#888;");
    column->addWidget(help);
    auto* close = dialogButton(this, "tuneClose", tr("Mbyll"), false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);

    // The slider is left alone while it is dragged: the value and the part follow it already.
    const auto show = [value, slider, fine] {
        value->setText(qs(tuneValueText(fine())));
        if (!slider->isSliderDown())
            setQuietly(slider, fine());
    };
    show();
    changes_ = state.onChanged(show);
}

void showTuneDialog(PartStrips& state, int part, QWidget* parent)
{
    TuneDialog dialog(state, part, parent);
    dialog.exec();
}

void showAdsrDialog(PartStrips& state, int part, QWidget* parent)
{
    auto& context = state.context();
    const auto tr = [&context](const char* source) { return qs(context.translate(source)); };
    const auto controller = [&state, part](int c) { return state.part(part).controller(c, 64); };

    QDialog dialog(parent);
    dialog.setObjectName("synthAdsrDialog");
    const auto sound = state.sound(part);
    // The title's shape with its places, so that the language can order them.
    const QString title =
        qs(context.translate(adsrTitle("{p}", sound ? std::optional<std::string>("{s}") : std::nullopt),
                             {{"p", synth_window::partLabel(part)}, {"s", sound ? sound->name : std::string()}}));
    dialog.setWindowTitle(title);
    dialog.setFixedWidth(520);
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
        // Whole in every language: a longer description takes a second line instead of being cut.
        help->setWordWrap(true);
        names->addWidget(help);
        auto* namesBox = new QWidget(&dialog);
        namesBox->setLayout(names);
        namesBox->setFixedWidth(210);
        line->addWidget(namesBox);
        const std::string key = "adsr" + std::to_string(entry.controller) + "_" + std::to_string(part);
        const int c = entry.controller;
        auto* slider = valueSlider(&dialog, key, 0, 127, controller(c),
                                   [&state, part, c](int v) { state.setController(part, c, v); });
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
            state.setController(part, entry.controller, 64);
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
