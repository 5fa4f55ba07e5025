#include "app/synth_panels/ui/harmony_dialog.h"
#include "app/tone_generator/ui/tone_slider_row.h"

#include "app/synth_model/ui/mini_keyboard.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::synth_panels {

using synth_model::KeyRole;

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* smallLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("font-size:11px;");
    return label;
}

// A drop-down of parts keyed `key`; choosing an entry hands its part number on.
QComboBox* partChooser(QWidget* parent, const char* key, int value, const std::vector<PartChoice>& entries,
                       std::function<void(int)> changed)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(key);
    for (const auto& entry : entries)
        list->addItem(qs(entry.label), entry.value);
    list->setCurrentIndex(list->findData(value));
    QObject::connect(list, &QComboBox::activated, list,
                     [list, changed = std::move(changed)](int index) { changed(list->itemData(index).toInt()); });
    return list;
}

QCheckBox* switchBox(QWidget* parent, const char* key, bool on, std::function<void(bool)> changed)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(key);
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, [changed = std::move(changed)](bool value) { changed(value); });
    return box;
}

// A level slider that commits when let go (or at once when moved by keys): no new layout under the pointer.
QSlider* levelSlider(QWidget* parent, const QString& key, int min, int max, int value, std::function<void(int)> commit)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(key);
    slider->setRange(min, max);
    slider->setValue(std::clamp(value, min, max));
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider, commit](int v) {
        if (!slider->isSliderDown())
            commit(v);
    });
    QObject::connect(slider, &QSlider::sliderReleased, slider, [slider, commit] { commit(slider->value()); });
    return slider;
}

} // namespace

HarmonyDialogWidget::HarmonyDialogWidget(HarmonyDialog dialog, const shell::PageContext& context, QWidget* parent)
    : QDialog(parent), context_(context), state_(std::move(dialog), context.translator)
{
    setObjectName("harmonyDialog");
    setWindowTitle(tr("Harmonia dhe Iso"));
    auto* column = new QVBoxLayout(this);

    auto* title = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(20, 20));
    title->addWidget(icon);
    title->addWidget(boldLabel(tr("Harmonia dhe Iso"), this));
    title->addStretch(1);
    m_presets = new QComboBox(this);
    m_presets->setObjectName("harmonyPreset");
    m_presets->setPlaceholderText(tr("Preset"));
    m_presets->setMinimumWidth(220);
    connect(m_presets, &QComboBox::activated, this, [this](int index) {
        state_.choosePreset(m_presets->itemData(index).toString().toStdString());
        m_presets->setCurrentIndex(-1); // the list always shows its hint
    });
    title->addWidget(m_presets);
    column->addLayout(title);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("harmonyContent");
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumWidth(640 + 24);
    column->addWidget(m_scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* close = new QPushButton(tr("Mbyll"), this);
    close->setObjectName("harmonyClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* use = new QPushButton(tr("Përdor"), this);
    use->setObjectName("harmonyUse");
    use->setDefault(true);
    connect(use, &QPushButton::clicked, this, [this] {
        m_result = state_.result();
        accept();
    });
    actions->addWidget(close);
    actions->addWidget(use);
    column->addLayout(actions);

    changes_ = state_.onChanged([this] { queueRebuild(); });
    resize(640 + 60, 720);
    rebuild();
}

QString HarmonyDialogWidget::tr(const char* source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

void HarmonyDialogWidget::fillPresetList()
{
    m_presets->clear();
    for (const auto& entry : state_.presetEntries())
        m_presets->addItem(tr(entry.label.c_str()), qs(entry.value));
    m_presets->setCurrentIndex(-1);
}

void HarmonyDialogWidget::queueRebuild()
{
    if (m_queued)
        return;
    m_queued = true;
    // After the control that changed the preset has returned: it is among the widgets replaced.
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        rebuild();
    });
}

void HarmonyDialogWidget::rebuild()
{
    fillPresetList();
    const int scroll = m_scroll->verticalScrollBar()->value();
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(buildContent());
    m_scroll->verticalScrollBar()->setValue(scroll);
}

QWidget* HarmonyDialogWidget::buildVoiceCard(std::size_t voice, QWidget* parent)
{
    const auto& v = state_.preset().voices[voice];
    const std::string index = std::to_string(voice);
    auto* card = new QFrame(parent);
    card->setObjectName(qs("harmonyVoice" + index));
    card->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(boldLabel(QString::number(voice + 2) + ".", card));
    auto* down = new QToolButton(card);
    down->setObjectName(qs("harmonyDown" + index));
    down->setArrowType(Qt::LeftArrow);
    connect(down, &QToolButton::clicked, this, [this, voice] { state_.stepVoice(voice, -1); });
    row->addWidget(down);
    auto* interval = new QLabel(qs(state_.voiceLabel(voice)), card);
    interval->setObjectName(qs("harmonyInterval" + index));
    interval->setFixedWidth(150);
    interval->setAlignment(Qt::AlignCenter);
    row->addWidget(interval);
    auto* up = new QToolButton(card);
    up->setObjectName(qs("harmonyUp" + index));
    up->setArrowType(Qt::RightArrow);
    connect(up, &QToolButton::clicked, this, [this, voice] { state_.stepVoice(voice, 1); });
    row->addWidget(up);
    row->addWidget(switchChip(card, "harmonyChrom" + index, tr("Gjysmëtone"), v.chromatic,
                              [this, voice](bool on) { state_.setVoiceChromatic(voice, on); }));
    row->addWidget(partChooser(card, ("harmonyPart" + index).c_str(), v.part,
                               partChooserEntries(context_.translator, true),
                               [this, voice](int part) { state_.setVoicePart(voice, part); }));
    // A stored level below the slider's range shows at its lowest end until it is moved.
    row->addWidget(levelSlider(card, qs("harmonyLevel" + index), 10, 127, v.level,
                               [this, voice](int level) { state_.setVoiceLevel(voice, level); }),
                   1);
    auto* remove = new QToolButton(card);
    remove->setObjectName(qs("harmonyRemove" + index));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    connect(remove, &QToolButton::clicked, this, [this, voice] { state_.removeVoice(voice); });
    row->addWidget(remove);
    return card;
}

QWidget* HarmonyDialogWidget::buildContent()
{
    const auto& preset = state_.preset();
    auto* content = new QWidget(m_scroll);
    content->setFixedWidth(640);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(6);

    column->addWidget(smallLabel(qs(state_.scaleNote()), content));
    column->addWidget(boldLabel(tr("ZËRAT E HARMONISË"), content));
    for (std::size_t i = 0; i < preset.voices.size(); ++i)
        column->addWidget(buildVoiceCard(i, content));

    auto* touchRow = new QHBoxLayout();
    auto* touch = smallLabel(qs(state_.touchText()), content);
    touch->setObjectName("harmonyTouchText");
    touchRow->addWidget(touch, 1);
    for (const auto& [key, tip, delta] :
         {std::tuple{"harmonyRefDown", "Melodia më poshtë", -1}, std::tuple{"harmonyRefUp", "Melodia më lart", 1}}) {
        auto* button = new QToolButton(content);
        button->setObjectName(key);
        button->setArrowType(delta < 0 ? Qt::LeftArrow : Qt::RightArrow);
        button->setToolTip(tr(tip));
        connect(button, &QToolButton::clicked, this, [this, delta = delta] { state_.stepReference(delta); });
        touchRow->addWidget(button);
    }
    column->addLayout(touchRow);

    std::map<int, QColor> colours;
    for (const auto& [note, role] : state_.keyRoles())
        colours[note] = QColor(qs(std::string(synth_model::keyRoleColour(role))));
    std::map<int, QString> labels;
    for (const auto& [note, label] : state_.keyLabels())
        labels[note] = qs(label);
    auto* keyboard = new synth_model::MiniKeyboard(
        "harmonyKey", state_.keyboardLow(), std::move(colours), std::move(labels),
        [this](int note) { state_.tapKey(note); }, 70, content);
    keyboard->setObjectName("harmonyMini");
    column->addWidget(keyboard);

    auto* add = new QPushButton(tr("Shto zë (deri në 4 zëra bashkë me melodinë)"), content);
    add->setObjectName("harmonyAdd");
    add->setEnabled(state_.canAddVoice());
    connect(add, &QPushButton::clicked, this, [this] { state_.addVoice(); });
    column->addWidget(add, 0, Qt::AlignLeft);

    auto* chordRow = new QHBoxLayout();
    auto* chordText = new QVBoxLayout();
    chordText->addWidget(boldLabel(tr("Real-Time nga akordi i dorës së majtë"), content));
    chordText->addWidget(smallLabel(tr("Zërat merren nga akordi që mban majtas split-it (si Ensemble i organos): 1 "
                                       "= nota e parë e akordit poshtë/sipër melodisë, 2 = e dyta... Pa këtë, zërat "
                                       "ndjekin makamin."),
                                    content));
    chordRow->addLayout(chordText, 1);
    chordRow->addWidget(switchBox(content, "harmonyChord", preset.chord, [this](bool on) { state_.setChord(on); }), 0,
                        Qt::AlignTop);
    column->addLayout(chordRow);
    column->addWidget(divider(content));

    auto* isoRow = new QHBoxLayout();
    isoRow->addWidget(switchBox(content, "harmonyIso", preset.iso, [this](bool on) { state_.setIso(on); }));
    isoRow->addWidget(boldLabel(tr("ISO (burdoni)"), content));
    isoRow->addStretch(1);
    if (preset.iso)
        isoRow->addWidget(partChooser(content, "harmonyIsoPart", preset.isoPart,
                                      partChooserEntries(context_.translator, false),
                                      [this](int part) { state_.setIsoPart(part); }));
    column->addLayout(isoRow);
    if (preset.iso) {
        auto* octaveRow = new QHBoxLayout();
        octaveRow->addWidget(new QLabel(tr("Oktava"), content));
        auto* octave = new QComboBox(content);
        octave->setObjectName("harmonyIsoOct");
        for (int o = -3; o <= 2; ++o)
            octave->addItem((o > 0 ? "+" : "") + QString::number(o), o);
        octave->setCurrentIndex(octave->findData(preset.isoOctave));
        connect(octave, &QComboBox::activated, this,
                [this, octave](int index) { state_.setIsoOctave(octave->itemData(index).toInt()); });
        octaveRow->addWidget(octave);
        octaveRow->addWidget(switchChip(content, "harmonyIsoFifth", tr("Me kuintë"), preset.isoFifth,
                                        [this](bool on) { state_.setIsoFifth(on); }));
        octaveRow->addWidget(switchChip(content, "harmonyIsoFollow", tr("Ndjek notën që luan"), preset.isoFollow,
                                        [this](bool on) { state_.setIsoFollow(on); }));
        octaveRow->addStretch(1);
        column->addLayout(octaveRow);
        column->addWidget(tone_generator::toneSliderRow(
            context_, content, "harmonyIsoLevel", "Niveli", [this](double v) { state_.setIsoLevel(v); },
            [](double v) { return std::to_string(std::lround(v)); },
            static_cast<double>(std::clamp(preset.isoLevel, 10, 127)), 10, 127, {.reportOnRelease = true}));
        column->addWidget(smallLabel(tr("Iso mban tonikun e shkallës sa kohë luan, si iso-ja e këngës polifonike; me "
                                        "\"Ndjek notën\" lëviz me melodinë."),
                                     content));
    }
    column->addWidget(divider(content));

    auto* example = new QLabel(qs(state_.exampleText()), content);
    example->setObjectName("harmonyExample");
    example->setStyleSheet("color:#E0A030;");
    example->setWordWrap(true);
    column->addWidget(example);

    auto* nameRow = new QHBoxLayout();
    auto* nameColumn = new QVBoxLayout();
    nameColumn->addWidget(smallLabel(tr("Emri i preset-it"), content));
    auto* name = new QLineEdit(qs(state_.nameField), content);
    name->setObjectName("harmonyName");
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { state_.nameField = text.toStdString(); });
    nameColumn->addWidget(name);
    nameRow->addLayout(nameColumn, 1);
    auto* save = new QPushButton(tr("Ruaj si preset"), content);
    save->setObjectName("harmonySave");
    connect(save, &QPushButton::clicked, this, [this] { state_.save(); });
    nameRow->addWidget(save, 0, Qt::AlignBottom);
    column->addLayout(nameRow);
    if (state_.status) {
        auto* status = smallLabel(qs(*state_.status), content);
        status->setObjectName("harmonyStatus");
        column->addWidget(status);
    }
    column->addStretch(1);
    return content;
}

std::optional<synth_model::HarmonyPreset> showHarmonyDialog(shell::PageContext& context, QWidget* parent,
                                                            const synth_model::HarmonyPreset& preset,
                                                            const std::string& scaleName, int tonic)
{
    HarmonyDialogWidget dialog({&context.settings, preset, scaleName, tonic}, context, parent);
    dialog.exec();
    return dialog.result();
}

} // namespace brovane::synth_panels
