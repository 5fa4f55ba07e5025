#include "app/sampler/ui/sampling_dialogs.h"

#include "app/devices/engine_binding.h"
#include "app/sampler/ui/sampler_views.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui/light_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::sampler {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

constexpr const char* amber = "color: #b26a00;";

QLabel* wrapped(const QString& text, QWidget* parent, const char* key = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (key != nullptr) {
        label->setObjectName(key);
    }
    return label;
}

} // namespace

QWidget* stepperRow(const std::string& key, const QString& label, int value, int min, int max,
                    std::function<void(int)> onChanged, std::function<QString(int)> valueText, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setMinimumWidth(150);
    line->addWidget(name);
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

PluginSamplingDialog::PluginSamplingDialog(shell::PageContext& context, PluginHost host, QWidget* parent)
    : QDialog(parent), context_(context), host_(std::move(host)), state_(PluginSamplingState::opened(host_))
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
    slots_ = new QComboBox(body);
    slots_->setObjectName("autoSlot");
    slots_->setMinimumWidth(220);
    slots_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    slots_->setMinimumContentsLength(24);
    slots_->setPlaceholderText(tr("Asnjë plugin i ngarkuar"));
    connect(slots_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) {
            state_.selectPlugin(slots_->itemData(index).toInt(), host_);
            refresh();
        }
    });
    pluginRow->addWidget(slots_, 1);
    load_ = new QPushButton(tr("Ngarko plugin"), body);
    load_->setObjectName("autoLoad");
    connect(load_, &QPushButton::clicked, this, [this] { loadPlugin(); });
    pluginRow->addWidget(load_);
    editor_ = new QPushButton(tr("Editori"), body);
    editor_->setObjectName("autoEditor");
    connect(editor_, &QPushButton::clicked, this, [this] {
        if (state_.slot && host_.showEditor) {
            host_.showEditor(*state_.slot);
        }
    });
    pluginRow->addWidget(editor_);
    column->addLayout(pluginRow);

    steppers_ = new QVBoxLayout();
    column->addLayout(steppers_);
    body_ = body;
    placeSteppers();

    column->addWidget(new QLabel(tr("Shtresat e velocity (p.sh. 50, 100)"), body));
    auto* velocities = new QLineEdit(qs(state_.velocitiesText), body);
    velocities->setObjectName("autoVels");
    connect(velocities, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.velocitiesText = text.toStdString();
        refresh();
    });
    column->addWidget(velocities);

    toneSliderRow(column, body, context_,
                  {"Mbaje notën", "autoHold", 0.3, 10, state_.holdSeconds, false, toneTimeText,
                   [this](double v) {
                       state_.holdSeconds = v;
                       refresh();
                   }},
                  150);
    toneSliderRow(column, body, context_,
                  {"Bishti (release)", "autoTail", 0, 6, state_.tailSeconds, false, toneTimeText,
                   [this](double v) {
                       state_.tailSeconds = v;
                       refresh();
                   }},
                  150);

    auto* loop = new QCheckBox(tr("Gjej loop për tingujt që mbahen"), body);
    loop->setObjectName("autoLoop");
    loop->setChecked(state_.autoLoop);
    connect(loop, &QCheckBox::toggled, this, [this](bool on) { state_.autoLoop = on; });
    column->addWidget(loop);
    auto* loopNote = wrapped(tr("Vendoset vetë notë për notë: organo, harqe dhe frymorë marrin loop; piano dhe "
                                "kitara, që shuhen vetë, mbeten pa loop."),
                             body);
    loopNote->setStyleSheet("color: palette(mid);");
    column->addWidget(loopNote);

    column->addWidget(new QLabel(tr("Emri i tingullit"), body));
    name_ = new QLineEdit(qs(state_.nameText), body);
    name_->setObjectName("autoName");
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.nameText = text.toStdString(); });
    column->addWidget(name_);

    auto* heading = new QLabel(tr("ARTIKULIME (JO E DETYRUESHME)"), body);
    heading->setStyleSheet(QString(amber) + " font-weight: bold;");
    column->addWidget(heading);
    column->addWidget(wrapped(tr("Për libraritë me keyswitch (p.sh. Kontakt): një artikulim për rresht, emri = si "
                                 "zgjidhet. Programi i kampionon njëri pas tjetrit; i pari hyn te ky instrument, të "
                                 "tjerët ruhen vetë te biblioteka si tinguj më vete. Bosh = vetëm ai që është "
                                 "zgjedhur te plugin-i."),
                              body));
    auto* articulations = new QPlainTextEdit(body);
    articulations->setObjectName("autoArts");
    articulations->setPlaceholderText("Sustain = C0\nStaccato = D0\nPizzicato = E0 + CC1:0\nLegato = CC32:20");
    const int line = articulations->fontMetrics().lineSpacing();
    articulations->setMinimumHeight(6 * line + 12);
    articulations->setMaximumHeight(8 * line + 12);
    connect(articulations, &QPlainTextEdit::textChanged, this, [this, articulations] {
        state_.articulationsText = articulations->toPlainText().toStdString();
        refresh();
    });
    column->addWidget(articulations);
    c3_ = new QCheckBox(tr("Emrat e notave si te Kontakt (Do e mesit = C3)"), body);
    c3_->setObjectName("autoC3");
    connect(c3_, &QCheckBox::toggled, this, [this](bool on) {
        state_.kontaktNames = on;
        refresh();
    });
    column->addWidget(c3_);
    read_ = wrapped({}, body, "autoArtsRead");
    column->addWidget(read_);
    bad_ = wrapped({}, body, "autoArtsBad");
    bad_->setStyleSheet("color: #c62828;");
    column->addWidget(bad_);
    estimate_ = wrapped({}, body, "autoEstimate");
    column->addWidget(estimate_);
    status_ = wrapped({}, body, "autoStatus");
    status_->setStyleSheet(amber);
    column->addWidget(status_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Mbyll"), this);
    cancel->setObjectName("autoCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    start_ = new QPushButton(tr("Nis kampionimin"), this);
    start_->setObjectName("autoStart");
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, [this] {
        result_ = state_.settings(host_);
        if (result_) {
            accept();
        }
    });
    buttons->addWidget(start_);
    outer->addLayout(buttons);
    refresh();
}

PluginSamplingDialog::~PluginSamplingDialog()
{
    *alive_ = false;
}

void PluginSamplingDialog::placeSteppers()
{
    // Each stepper is rebuilt around its new value; the rows keep their places.
    while (QLayoutItem* item = steppers_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto changed = [this](std::function<void(int)> set) {
        return [this, set](int value) {
            set(value);
            // After the click has returned: the clicked button goes with the rebuild.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    placeSteppers();
                    refresh();
                },
                Qt::QueuedConnection);
        };
    };
    const auto noteText = [](int note) { return qs(shell::keyNoteName(note)); };
    steppers_->addWidget(stepperRow("autoLo", tr("Nga nota"), state_.lowNote, 0, 127,
                                    changed([this](int v) { state_.setLowNote(v); }), noteText, body_));
    steppers_->addWidget(stepperRow("autoHi", tr("Deri te nota"), state_.highNote, 0, 127,
                                    changed([this](int v) { state_.setHighNote(v); }), noteText, body_));
    steppers_->addWidget(stepperRow("autoStep", tr("Çdo sa gjysmëtone"), state_.step, 1, 12,
                                    changed([this](int v) { state_.step = v; }), {}, body_));
}

QString PluginSamplingDialog::tr(const std::string& source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

void PluginSamplingDialog::refresh()
{
    const std::vector<LoadedPlugin> loaded = loadedPlugins(host_);
    slots_->clear();
    for (const LoadedPlugin& plugin : loaded) {
        slots_->addItem(qs(plugin.name), plugin.slot);
    }
    slots_->setCurrentIndex(state_.slot ? slots_->findData(*state_.slot) : -1);
    load_->setEnabled(!state_.loading);
    editor_->setEnabled(state_.slot.has_value() && !state_.loading);
    if (name_->text().toStdString() != state_.nameText) {
        name_->setText(qs(state_.nameText));
    }
    if (c3_->isChecked() != state_.kontaktNames) {
        const QSignalBlocker quiet(c3_);
        c3_->setChecked(state_.kontaktNames);
    }

    const ParsedArticulations parsed = state_.parsed();
    std::vector<std::string> names;
    for (const Articulation& a : parsed.articulations) {
        const std::string summary = a.summary();
        names.push_back(summary.empty() ? a.name : a.name + " (" + summary + ")");
    }
    read_->setVisible(!names.empty());
    read_->setText(tr("{n} artikulime: {a}", {{"n", std::to_string(names.size())}, {"a", shell::joined(names, ", ")}}));
    bad_->setVisible(!parsed.unparsed.empty());
    bad_->setText(tr("Nuk kuptohen: {b}. Shkruaj p.sh. \"Staccato = D0\", \"Legato = CC32:20\" ose numrin MIDI të "
                     "notës.",
                     {{"b", shell::joined(parsed.unparsed, " | ")}}));
    estimate_->setText(
        tr("{n} nota për t'u regjistruar, rreth {s} sekonda.",
           {{"n", std::to_string(state_.estimatedNotes())}, {"s", std::to_string(state_.estimatedSeconds())}}));
    status_->setVisible(state_.status.has_value());
    if (state_.status) {
        status_->setText(tr(state_.status->text, state_.status->params));
    }
    start_->setEnabled(state_.canStart());
}

void PluginSamplingDialog::loadPlugin()
{
    const std::optional<std::string> path = context_.fileDialogs.pickFile("Zgjidh plugin-in VST3 (p.sh. FM8)");
    if (!path || !host_.loadNow) {
        return;
    }
    state_.loading = true;
    state_.status = StatusPart{"Po ngarkohet plugin-i...", {}};
    refresh();
    shell::runTask<std::optional<std::string>>(
        context_.tasks, [load = host_.loadNow, path = *path](const shell::ProgressReport&) { return load(path); }, {},
        [this, alive = alive_](shell::TaskResult<std::optional<std::string>> result) {
            if (!*alive) {
                return;
            }
            try {
                if (const std::optional<std::string>& error = result.get()) {
                    state_.status = StatusPart{*error, {}};
                }
                else {
                    state_.status = StatusPart{"Plugin-i u ngarkua. Hap editorin e tij, zgjidh preset-in (p.sh. një "
                                               "tingull FM8) dhe pastaj nis kampionimin.",
                                               {}};
                    state_.selectPlugin(devices::samplingPluginSlot, host_);
                }
            }
            catch (const std::exception& e) {
                state_.status = StatusPart{"Gabim: {e}", {{"e", e.what()}}};
            }
            state_.loading = false;
            refresh();
        });
}

std::optional<PluginSamplingSettings> showPluginSamplingDialog(shell::PageContext& context, QWidget* parent,
                                                               const PluginHost& host)
{
    PluginSamplingDialog dialog(context, host, parent);
    shell::showLightDialog(dialog);
    return dialog.result();
}

} // namespace brovane::sampler
