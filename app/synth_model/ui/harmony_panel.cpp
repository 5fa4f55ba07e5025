#include "app/synth_model/ui/harmony_panel.h"

#include "app/shell/ui/widgets.h"
#include "app/synth_model/ui/mini_keyboard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_model {

namespace {

QString colourOf(KeyRole role)
{
    return QString::fromUtf8(keyRoleColour(role).data(), int(keyRoleColour(role).size()));
}

using shell::qs;

// A switch shows its role's colour while on.
QString switchStyle(bool on, const QString& colour)
{
    return on ? QStringLiteral("QPushButton { background: %1; color: black; border-radius: 4px; padding: 3px 10px; }")
                    .arg(colour)
              : QStringLiteral("QPushButton { background: #37474F; color: #ECEFF1; border-radius: 4px; "
                               "padding: 3px 10px; }");
}

constexpr int tileColumns = 4;

} // namespace

HarmonyPanel::HarmonyPanel(HarmonyPanelState& state, shell::Translator& translator, QWidget* parent)
    : QFrame(parent), state_(state), translator_(translator)
{
    setObjectName("harmonyPad");
    setStyleSheet("QFrame#harmonyPad { background: #263238; border-radius: 8px; } "
                  "QFrame#harmonyPad QLabel { color: #ECEFF1; } "
                  "QToolButton { background: #37474F; border-radius: 4px; padding: 2px; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    column->addLayout(top);
    on_ = new QPushButton(this);
    on_->setObjectName("hpOn");
    connect(on_, &QPushButton::clicked, this, [this] { state_.toggleHarmony(); });
    top->addWidget(on_);
    auto* prev = addIconButton("hpPrev", style()->standardIcon(QStyle::SP_ArrowLeft));
    connect(prev, &QToolButton::clicked, this, [this] { state_.step(-1); });
    top->addWidget(prev);
    name_ = new QLabel(this);
    name_->setObjectName("hpName");
    name_->setAlignment(Qt::AlignCenter);
    name_->setMinimumWidth(180);
    name_->setMaximumWidth(260);
    top->addWidget(name_);
    auto* next = addIconButton("hpNext", style()->standardIcon(QStyle::SP_ArrowRight));
    connect(next, &QToolButton::clicked, this, [this] { state_.step(+1); });
    top->addWidget(next);
    iso_ = addSwitch("hpIso", "Iso");
    connect(iso_, &QPushButton::clicked, this, [this] { state_.toggleIso(); });
    top->addWidget(iso_);
    isoNote_ = new QComboBox(this);
    isoNote_->setObjectName("hpIsoNote");
    isoNote_->addItem("Iso: toniku", -1);
    isoNote_->addItem("Iso: ndjek melodinë", -2);
    for (int pc = 0; pc < 12; ++pc) {
        const auto name = harmonyNoteNames()[static_cast<std::size_t>(pc)];
        isoNote_->addItem(QStringLiteral("Iso: ") + QString::fromUtf8(name.data(), int(name.size())), pc);
    }
    connect(isoNote_, &QComboBox::activated, this,
            [this](int index) { state_.chooseIsoNote(isoNote_->itemData(index).toInt()); });
    top->addWidget(isoNote_);
    chord_ = addSwitch("hpChord", "Akord");
    connect(chord_, &QPushButton::clicked, this, [this](bool on) { state_.setChord(on); });
    top->addWidget(chord_);
    write_ = new QPushButton(this);
    write_->setObjectName("hpWrite");
    connect(write_, &QPushButton::clicked, this, [this] { state_.toggleWrite(); });
    top->addWidget(write_);
    top->addStretch(1);
    build_ = addSwitch("hpBuild", {});
    connect(build_, &QPushButton::clicked, this, [this](bool on) { state_.setBuildMode(on); });
    top->addWidget(build_);
    save_ = addIconButton("hpSave", style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(save_, &QToolButton::clicked, this, [this] { state_.save(); });
    top->addWidget(save_);
    edit_ = addIconButton("hpEdit", style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(edit_, &QToolButton::clicked, this, [this] { state_.edit(); });
    top->addWidget(edit_);
    presetsToggle_ = addIconButton("hpPresetsToggle", style()->standardIcon(QStyle::SP_FileDialogListView));
    connect(presetsToggle_, &QToolButton::clicked, this,
            [] { harmonyPresetsShown().set(!harmonyPresetsShown().value()); });
    top->addWidget(presetsToggle_);
    close_ = addIconButton("hpClose", style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close_, &QToolButton::clicked, this, [this] { state_.close(); });
    top->addWidget(close_);

    auto* infoRow = new QHBoxLayout;
    column->addLayout(infoRow);
    info_ = new QLabel(this);
    info_->setObjectName("hpInfo");
    infoRow->addWidget(info_, 1);
    for (const auto role : {KeyRole::Melody, KeyRole::Voice, KeyRole::Drone, KeyRole::Chord}) {
        auto* dot = new QLabel(this);
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(colourOf(role)));
        infoRow->addWidget(dot);
        auto* word = new QLabel(this);
        infoRow->addWidget(word);
        legend_.push_back(word);
    }

    keyboard_ = new MiniKeyboard("hpKey", state_.keyboardLow(), {}, {}, {}, 86, this);
    column->addWidget(keyboard_);

    presets_ = new QScrollArea(this);
    presets_->setObjectName("hpPresets");
    presets_->setWidgetResizable(true);
    presets_->setFrameShape(QFrame::NoFrame);
    presets_->setMaximumHeight(170);
    presets_->setStyleSheet("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#hpPresetTiles { background: "
                            "transparent; }");
    auto* tileHost = new QWidget;
    tileHost->setObjectName("hpPresetTiles");
    tiles_ = new QGridLayout(tileHost);
    tiles_->setContentsMargins(0, 0, 0, 0);
    tiles_->setSpacing(4);
    presets_->setWidget(tileHost);
    column->addWidget(presets_);
    presetLine_ = new QLabel(this);
    column->addWidget(presetLine_);

    playChanged_ = state_.play().onChanged([this] { render(); });
    shownChanged_ = harmonyPresetsShown().onChanged([this] { render(); });
    languageChanged_ = translator_.onLanguageChanged([this] { render(); });
    render();
}

QPushButton* HarmonyPanel::addSwitch(const char* key, const QString& title)
{
    auto* button = new QPushButton(title, this);
    button->setObjectName(key);
    button->setCheckable(true);
    return button;
}

QToolButton* HarmonyPanel::addIconButton(const char* key, const QIcon& icon)
{
    auto* button = new QToolButton(this);
    button->setObjectName(key);
    button->setIcon(icon);
    button->setAutoRaise(false);
    return button;
}

void HarmonyPanel::render()
{
    const auto tr = [this](const char* text) { return qs(translator_(text)); };
    const auto& preset = state_.preset();

    on_->setText(state_.harmonyOn() ? tr("HARMONIA: ON") : tr("HARMONIA: OFF"));
    on_->setStyleSheet(switchStyle(state_.harmonyOn(), colourOf(KeyRole::Voice)));
    const QString name = qs(preset.name);
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, name_->maximumWidth() - 8));
    name_->setToolTip(name);

    const auto setSwitch = [](QPushButton* button, bool on, KeyRole role) {
        const QSignalBlocker quiet(button);
        button->setChecked(on);
        button->setStyleSheet(switchStyle(on, colourOf(role)));
    };
    setSwitch(iso_, preset.iso, KeyRole::Drone);
    setSwitch(chord_, preset.chord, KeyRole::Chord);
    build_->setText(tr("Ndërto"));
    setSwitch(build_, state_.buildMode(), KeyRole::Voice);
    isoNote_->setVisible(preset.iso);
    {
        const QSignalBlocker quiet(isoNote_);
        isoNote_->setCurrentIndex(std::max(0, isoNote_->findData(state_.isoMenuValue())));
    }
    write_->setText(state_.writeOn() ? tr("WRITE: luaj akordin") : tr("WRITE HARMONY"));
    write_->setStyleSheet(
        state_.writeOn() ? "QPushButton { background: #E53935; color: white; border-radius: 4px; padding: 3px 10px; }"
                         : switchStyle(false, {}));

    save_->setToolTip(tr("Ruaj si preset"));
    edit_->setToolTip(tr("Ndrysho me hollësi"));
    presetsToggle_->setToolTip(harmonyPresetsShown().value() ? tr("Fshih presetet") : tr("Shfaq presetet"));
    close_->setToolTip(tr("Mbyll"));

    info_->setText(qs(state_.description()));
    info_->setStyleSheet(state_.buildMode() ? QStringLiteral("color: %1;").arg(colourOf(KeyRole::Voice)) : QString());
    const char* words[] = {"melodia", "zërat", nullptr, "akordi"};
    for (std::size_t i = 0; i < legend_.size(); ++i)
        legend_[i]->setText(words[i] ? tr(words[i]) : QStringLiteral("Iso"));

    std::map<int, QColor> colours;
    for (const auto& [note, role] : state_.keyRoles())
        colours[note] = QColor(colourOf(role));
    std::map<int, QString> labels;
    for (const auto& [note, label] : state_.keyLabels())
        labels[note] = qs(label);
    MiniKeyboard::OnTap tap;
    if (state_.buildMode() || preset.iso)
        tap = [this](int note) { state_.tapKey(note); };
    keyboard_->setKeys(state_.keyboardLow(), std::move(colours), std::move(labels), std::move(tap));

    const bool listShown = harmonyPresetsShown().value();
    presets_->setVisible(listShown);
    presetLine_->setVisible(!listShown);
    presetLine_->setText(qs(translator_("Preseti: {n}", {{"n", preset.name}})));
    if (listShown)
        renderPresets();
}

void HarmonyPanel::renderPresets()
{
    const auto names = state_.presetNames();
    if (names != tileNames_) {
        while (auto* item = tiles_->takeAt(0)) {
            if (auto* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        tileNames_ = names;
        int at = 0;
        for (const auto& name : names) {
            auto* tile = new QPushButton(qs(name), tiles_->parentWidget());
            tile->setObjectName(qs("hpPreset_" + name));
            connect(tile, &QPushButton::clicked, this, [this, name] { state_.pick(name); });
            tiles_->addWidget(tile, at / tileColumns, at % tileColumns);
            ++at;
        }
    }
    for (int i = 0; i < tiles_->count(); ++i) {
        auto* tile = static_cast<QPushButton*>(tiles_->itemAt(i)->widget());
        const auto& name = tileNames_[static_cast<std::size_t>(i)];
        const bool active = name == state_.preset().name;
        const QString text =
            active ? QStringLiteral("black")
                   : (name.starts_with("Ballkan") ? colourOf(KeyRole::Melody) : QStringLiteral("#ECEFF1"));
        tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 4px; "
                                           "padding: 3px 6px; text-align: left; }")
                                .arg(active ? colourOf(KeyRole::Voice) : QStringLiteral("#37474F"), text));
    }
}

} // namespace brovane::synth_model
