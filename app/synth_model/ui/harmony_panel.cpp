/*
 * Builds the harmony controls once in the constructor and from then on only refreshes them. A
 * click calls a HarmonyPanelState method or flips the value behind harmonyPresetsShown(), and the
 * handlers leave the look of the widgets to render(). Changes of the play state, of that value and
 * of the language all lead to render(), which reads the state afresh and writes it into the
 * widgets. While the preset list is shown it also calls renderPresets(), which keeps its tiles as
 * long as the preset names stay the same.
 */
#include "app/synth_model/ui/harmony_panel.h"

#include "app/shell/translator.h"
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

// Buttons, legend dots, keys and preset tiles take their role colours from here, so a role looks
// the same in all of them.
QString colourOf(KeyRole role)
{
    return shell::qs(keyRoleColour(role));
}

using shell::qs;

// A switch shows its role's colour while on.
QString switchStyle(bool on, const QString& colour)
{
    // Only the "on" text has a %1 for the colour. The "off" look ignores the argument, so a caller
    // without a role may pass {} together with false.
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
    // The background rule names the frame by its object name because QLabel and QScrollArea are
    // QFrames too, and a bare QFrame rule would paint the dark rounded box on them as well. The
    // object name and these selectors have to change together.
    setStyleSheet("QFrame#harmonyPad { background: #263238; border-radius: 8px; } "
                  "QFrame#harmonyPad QLabel { color: #ECEFF1; } "
                  "QToolButton { background: #37474F; border-radius: 4px; padding: 2px; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    column->addLayout(top);
    m_on = new QPushButton(this);
    m_on->setObjectName("hpOn");
    connect(m_on, &QPushButton::clicked, this, [this] { state_.toggleHarmony(); });
    top->addWidget(m_on);
    auto* prev = addIconButton("hpPrev", style()->standardIcon(QStyle::SP_ArrowLeft));
    connect(prev, &QToolButton::clicked, this, [this] { state_.step(-1); });
    top->addWidget(prev);
    m_name = new QLabel(this);
    m_name->setObjectName("hpName");
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setMinimumWidth(180);
    m_name->setMaximumWidth(260);
    top->addWidget(m_name);
    auto* next = addIconButton("hpNext", style()->standardIcon(QStyle::SP_ArrowRight));
    connect(next, &QToolButton::clicked, this, [this] { state_.step(+1); });
    top->addWidget(next);
    m_iso = addSwitch("hpIso", "Iso");
    // The checked flag that Qt flips on the click is ignored here: the state toggles its own value
    // and render() sets the button to match.
    connect(m_iso, &QPushButton::clicked, this, [this] { state_.toggleIso(); });
    top->addWidget(m_iso);
    m_isoNote = new QComboBox(this);
    m_isoNote->setObjectName("hpIsoNote");
    // The item data is what the state works with: -1 for the tonic, -2 for following the melody,
    // and 0 to 11 for a fixed note. The two modes come first, so a fixed note sits at its number
    // plus 2.
    m_isoNote->addItem("Iso: toniku", -1);
    m_isoNote->addItem("Iso: ndjek melodinë", -2);
    for (int pc = 0; pc < 12; ++pc) {
        const auto name = harmonyNoteNames()[static_cast<std::size_t>(pc)];
        m_isoNote->addItem(QStringLiteral("Iso: ") + shell::qs(name), pc);
    }
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so a refresh in
    // render() is not taken for a choice. The data is passed on instead of the index: picking
    // index 5 sends 3.
    connect(m_isoNote, &QComboBox::activated, this,
            [this](int index) { state_.chooseIsoNote(m_isoNote->itemData(index).toInt()); });
    top->addWidget(m_isoNote);
    chord_ = addSwitch("hpChord", "Akord");
    // For a checkable button clicked carries the new checked state, so this handler and that of
    // m_build pass on the wanted value instead of toggling.
    connect(chord_, &QPushButton::clicked, this, [this](bool on) { state_.setChord(on); });
    top->addWidget(chord_);
    m_write = new QPushButton(this);
    m_write->setObjectName("hpWrite");
    connect(m_write, &QPushButton::clicked, this, [this] { state_.toggleWrite(); });
    top->addWidget(m_write);
    top->addStretch(1);
    m_build = addSwitch("hpBuild", {});
    connect(m_build, &QPushButton::clicked, this, [this](bool on) { state_.setBuildMode(on); });
    top->addWidget(m_build);
    m_save = addIconButton("hpSave", style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(m_save, &QToolButton::clicked, this, [this] { state_.save(); });
    top->addWidget(m_save);
    m_edit = addIconButton("hpEdit", style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(m_edit, &QToolButton::clicked, this, [this] { state_.edit(); });
    top->addWidget(m_edit);
    m_presetsToggle = addIconButton("hpPresetsToggle", style()->standardIcon(QStyle::SP_FileDialogListView));
    // Whether the list is shown is not part of state_, so the handler captures nothing. The panel
    // follows through its subscription to the same value.
    connect(m_presetsToggle, &QToolButton::clicked, this,
            [] { harmonyPresetsShown().set(!harmonyPresetsShown().value()); });
    top->addWidget(m_presetsToggle);
    m_close = addIconButton("hpClose", style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(m_close, &QToolButton::clicked, this, [this] { state_.close(); });
    top->addWidget(m_close);

    auto* infoRow = new QHBoxLayout;
    column->addLayout(infoRow);
    m_info = new QLabel(this);
    m_info->setObjectName("hpInfo");
    infoRow->addWidget(m_info, 1);
    // render() fills the words by position, so the order of the roles here must match its list of
    // words. The dots get their colour once, as it does not depend on the state.
    for (const auto role : {KeyRole::Melody, KeyRole::Voice, KeyRole::Drone, KeyRole::Chord}) {
        auto* dot = new QLabel(this);
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(colourOf(role)));
        infoRow->addWidget(dot);
        auto* word = new QLabel(this);
        infoRow->addWidget(word);
        m_legend.push_back(word);
    }

    m_keyboard = new MiniKeyboard("hpKey", state_.keyboardLow(), {}, {}, {}, 86, this);
    column->addWidget(m_keyboard);

    m_presets = new QScrollArea(this);
    m_presets->setObjectName("hpPresets");
    m_presets->setWidgetResizable(true);
    m_presets->setFrameShape(QFrame::NoFrame);
    m_presets->setMaximumHeight(170);
    m_presets->setStyleSheet("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#hpPresetTiles { background: "
                             "transparent; }");
    // The host has no parent until setWidget() hands it to the scroll area, which then owns it.
    // Its layout is installed before that call, as QScrollArea expects.
    auto* tileHost = new QWidget;
    tileHost->setObjectName("hpPresetTiles");
    m_tiles = new QGridLayout(tileHost);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(4);
    m_presets->setWidget(tileHost);
    column->addWidget(m_presets);
    m_presetLine = new QLabel(this);
    column->addWidget(m_presetLine);

    // The subscriptions and the first render() come after the widgets because render()
    // dereferences them without a null check. That first call also supplies the texts left empty
    // above.
    m_playChanged = state_.play().onChanged([this] { render(); });
    m_shownChanged = harmonyPresetsShown().onChanged([this] { render(); });
    m_languageChanged = translator_.onLanguageChanged([this] { render(); });
    render();
}

// Makes a checkable button whose colours are left to render(). The key becomes the object name;
// the title may be empty when render() sets the text, as for m_build.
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

// Copies the whole state into the widgets without asking what changed, so it can be called at any
// time after construction and any number of times.
void HarmonyPanel::render()
{
    // Hides QObject::tr inside this method, so texts go through the panel's translator. Looking
    // them up on each run is what makes a language change take effect.
    const auto tr = [this](const char* text) { return qs(translator_(text)); };
    const auto& preset = state_.preset();

    m_on->setText(state_.harmonyOn() ? tr("HARMONIA: ON") : tr("HARMONIA: OFF"));
    m_on->setStyleSheet(switchStyle(state_.harmonyOn(), colourOf(KeyRole::Voice)));
    const QString name = qs(preset.name);
    // The label is at most 260 pixels wide, so the name is cut with an ellipsis at 252. The
    // tooltip keeps the full name.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, m_name->maximumWidth() - 8));
    m_name->setToolTip(name);

    // The blocker keeps setChecked() from emitting toggled while the state is being copied into
    // the button.
    const auto setSwitch = [](QPushButton* button, bool on, KeyRole role) {
        const QSignalBlocker quiet(button);
        button->setChecked(on);
        button->setStyleSheet(switchStyle(on, colourOf(role)));
    };
    setSwitch(m_iso, preset.iso, KeyRole::Drone);
    setSwitch(chord_, preset.chord, KeyRole::Chord);
    m_build->setText(tr("Ndërto"));
    setSwitch(m_build, state_.buildMode(), KeyRole::Voice);
    m_isoNote->setVisible(preset.iso);
    {
        // findData() gives -1 for a value that is not in the menu, and max() turns that into the
        // first entry. A value of 3 is found at index 5.
        const QSignalBlocker quiet(m_isoNote);
        m_isoNote->setCurrentIndex(std::max(0, m_isoNote->findData(state_.isoMenuValue())));
    }
    m_write->setText(state_.writeOn() ? tr("WRITE: luaj akordin") : tr("WRITE HARMONY"));
    m_write->setStyleSheet(
        state_.writeOn() ? "QPushButton { background: #E53935; color: white; border-radius: 4px; padding: 3px 10px; }"
                         : switchStyle(false, {}));

    m_save->setToolTip(tr("Ruaj si preset"));
    m_edit->setToolTip(tr("Ndrysho me hollësi"));
    m_presetsToggle->setToolTip(harmonyPresetsShown().value() ? tr("Fshih presetet") : tr("Shfaq presetet"));
    m_close->setToolTip(tr("Mbyll"));

    m_info->setText(qs(state_.description()));
    m_info->setStyleSheet(state_.buildMode() ? QStringLiteral("color: %1;").arg(colourOf(KeyRole::Voice)) : QString());
    // Same order as the roles in the constructor. The null stands for the drone, whose word "Iso"
    // is shown untranslated.
    const char* words[] = {"melodia", "zërat", nullptr, "akordi"};
    for (std::size_t i = 0; i < m_legend.size(); ++i)
        m_legend[i]->setText(words[i] ? tr(words[i]) : QStringLiteral("Iso"));

    std::map<int, QColor> colours;
    for (const auto& [note, role] : state_.keyRoles())
        colours[note] = QColor(colourOf(role));
    std::map<int, QString> labels;
    for (const auto& [note, label] : state_.keyLabels())
        labels[note] = qs(label);
    // An empty handler is passed on unless the harmony is being built by touch or the preset has a
    // drone; only then do taps reach the state.
    MiniKeyboard::OnTap tap;
    if (state_.buildMode() || preset.iso)
        tap = [this](int note) { state_.tapKey(note); };
    m_keyboard->setKeys(state_.keyboardLow(), std::move(colours), std::move(labels), std::move(tap));

    // Either the list or the one line with the preset's name is visible. Hidden tiles are not
    // refreshed; showing the list triggers a render() that brings them up to date.
    const bool listShown = harmonyPresetsShown().value();
    m_presets->setVisible(listShown);
    m_presetLine->setVisible(!listShown);
    m_presetLine->setText(qs(translator_("Preseti: {n}", {{"n", preset.name}})));
    if (listShown)
        renderPresets();
}

// Works in two passes: the tiles are made anew only when the list of names differs from
// m_tileNames, then the colours of all tiles are set to mark the active preset.
void HarmonyPanel::renderPresets()
{
    const auto names = state_.presetNames();
    if (names != m_tileNames) {
        while (auto* item = m_tiles->takeAt(0)) {
            // takeAt() hands over the layout item but not the button, so both need removing. The
            // button goes through deleteLater() because a pick can lead back here while that
            // button is still emitting clicked, and deleting it at once would destroy the sender
            // in the middle of its signal.
            if (auto* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        m_tileNames = names;
        int at = 0;
        for (const auto& name : names) {
            auto* tile = new QPushButton(qs(name), m_tiles->parentWidget());
            tile->setObjectName(qs("hpPreset_" + name));
            // The name is captured by value, since the loop variable refers to a local list that
            // is gone when the click comes.
            connect(tile, &QPushButton::clicked, this, [this, name] { state_.pick(name); });
            // Fills the rows from left to right: tile 5 lands in row 1, column 1.
            m_tiles->addWidget(tile, at / tileColumns, at % tileColumns);
            ++at;
        }
    }
    for (int i = 0; i < m_tiles->count(); ++i) {
        // The cast and the shared index hold because the layout contains nothing but these
        // buttons, added in the order of m_tileNames. Adding another kind of item would break
        // both.
        auto* tile = static_cast<QPushButton*>(m_tiles->itemAt(i)->widget());
        const auto& name = m_tileNames[static_cast<std::size_t>(i)];
        const bool active = name == state_.preset().name;
        // The active tile gets black text on the voice colour. Among the others, names that begin
        // with "Ballkan" stand out in the melody colour.
        const QString text =
            active ? QStringLiteral("black")
                   : (name.starts_with("Ballkan") ? colourOf(KeyRole::Melody) : QStringLiteral("#ECEFF1"));
        tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 4px; "
                                           "padding: 3px 6px; text-align: left; }")
                                .arg(active ? colourOf(KeyRole::Voice) : QStringLiteral("#37474F"), text));
    }
}

} // namespace brovane::synth_model
