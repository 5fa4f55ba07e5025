#include "app/chord_pads/ui/writing_panel.h"

#include "app/chord_pads/writing_settings.h"
#include "app/shell/translator.h"
#include "app/shell/ui/eliding_combo_box.h"
#include "app/shell/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::chord_pads {

namespace {

const QColor kAccent(224, 160, 48);

using Choices = std::vector<std::pair<QString, QString>>;

// Builds the panel's rows; every choice writes its field and redraws the window.
// Lives as long as the panel's widgets, whose actions it runs.
class PanelBuilder : public QObject {
  public:
    PanelBuilder(ChordPadsPanelState& state, const shell::Translator& translator, WritingPanelView& view,
                 std::function<void()> redraw, QVBoxLayout* column, QObject* owner)
        : QObject(owner), s(state), m_translator(translator), m_view(view), m_redraw(std::move(redraw)),
          m_column(column)
    {
    }

    QString tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return shell::qs(m_translator(source, params));
    }

    QLabel* rowLabel(const QString& text)
    {
        auto* label = new QLabel(text);
        label->setFixedWidth(104);
        label->setWordWrap(true);
        return label;
    }

    void addRow(QWidget* label, QWidget* control)
    {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label);
        row->addWidget(control, 1);
        m_column->addLayout(row);
    }

    // A drop-down row; keys starting with "hdr:" are headers that cannot be chosen.
    QComboBox* choiceRow(const QString& label, const QString& key, const Choices& choices, const QString& current,
                         std::function<void(const QString&)> onChange)
    {
        auto* box = new shell::ElidingComboBox;
        box->setObjectName(key);
        box->setMinimumContentsLength(8);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        int currentIndex = -1;
        for (const auto& [value, text] : choices) {
            box->addItem(text, value);
            const int index = box->count() - 1;
            if (value.startsWith("hdr:")) {
                if (QStandardItem* item = model ? model->item(index) : nullptr) {
                    item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
                    QFont bold = box->font();
                    bold.setBold(true);
                    item->setFont(bold);
                    item->setForeground(kAccent);
                }
            }
            if (value == current)
                currentIndex = index;
        }
        // A long choice ends in "…" in the narrow column, its whole text a hover away.
        box->setCurrentIndex(currentIndex);
        QObject::connect(box, &QComboBox::activated, box, [box, onChange = std::move(onChange), this](int index) {
            const QString value = box->itemData(index).toString();
            if (index < 0 || value.startsWith("hdr:"))
                return;
            onChange(value);
            m_redraw();
        });
        addRow(rowLabel(label), box);
        return box;
    }

    // A slider row whose value text shows the stored value, also outside the slider's range. Moving it changes the
    // field at once; the window is drawn again once the slider is let go, so a drag is never cut short.
    QSlider* sliderRow(const QString& label, const QString& key, int value, int low, int high,
                       std::function<QString(int)> valueText, std::function<void(int)> onChange)
    {
        auto* widget = new QWidget;
        auto* line = new QHBoxLayout(widget);
        line->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(key);
        slider->setRange(low, high);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setValue(std::clamp(value, low, high));
        auto* text = new QLabel(valueText(value));
        text->setObjectName(key + "Value");
        text->setMinimumWidth(52);
        QObject::connect(slider, &QSlider::valueChanged, slider,
                         [text, valueText, onChange = std::move(onChange)](int position) {
                             onChange(position);
                             text->setText(valueText(position));
                         });
        line->addWidget(slider, 1);
        line->addWidget(text);
        addRow(rowLabel(label), widget);
        return slider;
    }

    QCheckBox* checkRow(const QString& text, const QString& key, bool on, std::function<void(bool)> onChange)
    {
        auto* box = new QCheckBox(text);
        box->setObjectName(key);
        box->setChecked(on);
        QObject::connect(box, &QCheckBox::toggled, box, [onChange = std::move(onChange), this](bool checked) {
            onChange(checked);
            m_redraw();
        });
        m_column->addWidget(box);
        return box;
    }

    QPushButton* button(const QString& text, const QString& key, std::function<void()> action)
    {
        auto* out = new QPushButton(text);
        out->setObjectName(key);
        QObject::connect(out, &QPushButton::clicked, out, [action = std::move(action)] { action(); });
        return out;
    }

    QLabel* sectionTitle(const QString& text)
    {
        auto* title = new QLabel(text);
        title->setStyleSheet("QLabel { font-weight: 600; }");
        m_column->addWidget(title);
        return title;
    }

    void build();

  private:
    void patternRows();
    void octaveRow();
    void feelSection();

    ChordPadsPanelState& s;
    const shell::Translator& m_translator;
    WritingPanelView& m_view;
    std::function<void()> m_redraw;
    QVBoxLayout* m_column;
};

template <typename Enum> Choices enumChoices(std::initializer_list<std::pair<Enum, QString>> entries)
{
    Choices out;
    for (const auto& [value, text] : entries)
        out.emplace_back(QString::number(static_cast<int>(value)), text);
    return out;
}

template <typename Enum> QString keyOf(Enum value)
{
    return QString::number(static_cast<int>(value));
}

template <typename Enum> Enum enumOf(const QString& key)
{
    return static_cast<Enum>(key.toInt());
}

void PanelBuilder::build()
{
    auto* title = new QLabel(tr("Shkrimi n\u00EB MIDI Editor"));
    title->setStyleSheet("QLabel { font-weight: 600; font-size: 14px; }");
    m_column->addWidget(title);

    choiceRow(tr("Lojtari"), "padPlayer",
              enumChoices<PadPlayer>({{PadPlayer::piano, tr("Piano (akord i mbyllur)")},
                                      {PadPlayer::guitar, tr("Kitar\u00EB (6 tela)")},
                                      {PadPlayer::synth, tr("Synth / Pad (i gjer\u00EB)")}}),
              keyOf(s.player), [this](const QString& key) { s.choosePlayer(enumOf<PadPlayer>(key)); });
    choiceRow(
        tr("M\u00EBnyra"), "padMode",
        enumChoices<PadMode>({{PadMode::plain, tr("Akorde t\u00EB thjeshta")}, {PadMode::pattern, tr("Pattern")}}),
        keyOf(s.mode), [this](const QString& key) { s.mode = enumOf<PadMode>(key); });
    if (s.mode == PadMode::pattern)
        patternRows();

    choiceRow(tr("Gjat\u00EBsia e akordit"), "padLen",
              {{"0", tr("1 koh\u00EB")},
               {"1", tr("2 koh\u00EB")},
               {"5", tr("\u00BD mase")},
               {"2", tr("1 mas\u00EB")},
               {"3", tr("2 masa")},
               {"4", tr("4 masa")}},
              QString::number(s.chordLength), [this](const QString& key) { s.chordLength = key.toInt(); });
    const bool hasSpan = s.host().selectionSpan.has_value();
    Choices targets{{"0", tr("Te kursori (dhe kursori ec\u00EBn)")}};
    if (hasSpan)
        targets.emplace_back("1", tr("N\u00EB zon\u00EBn e notave t\u00EB zgjedhura"));
    choiceRow(tr("Ku shkruhet"), "padTarget", targets, s.writeToSelection && hasSpan ? "1" : "0",
              [this](const QString& key) { s.writeToSelection = key == "1"; });
    choiceRow(tr("Mbivendosjet"), "padOverlap",
              enumChoices<PadOverlap>({{PadOverlap::holdFirst, tr("Mbaj t\u00EB parat")},
                                       {PadOverlap::cutPrevious, tr("Prit t\u00EB m\u00EBparshmet")}}),
              keyOf(s.overlap), [this](const QString& key) { s.overlap = enumOf<PadOverlap>(key); });
    choiceRow(tr("Filtro notat"), "padFilter",
              enumChoices<PadFilter>({{PadFilter::off, tr("Off")},
                                      {PadFilter::inside, tr("Vet\u00EBm brenda shtrirjes s\u00EB track-ut")},
                                      {PadFilter::fold, tr("Palos n\u00EB shtrirjen e track-ut")}}),
              keyOf(s.noteFilter), [this](const QString& key) { s.noteFilter = enumOf<PadFilter>(key); });
    sliderRow(
        tr("Velocity"), "padVelocity", s.velocity, 1, 127, [](int v) { return QString::number(v); },
        [this](int v) { s.velocity = v; });
    octaveRow();
    if (s.player == PadPlayer::guitar)
        sliderRow(
            tr("Vonesa e telave"), "padStringDelay", s.stringDelay, 0, 40,
            [this](int v) {
                return tr("{n} tick", {{"n", std::to_string(v)}});
            },
            [this](int v) { s.stringDelay = v; });
    checkRow(tr("Shkruaj me klik te pad-i"), "padWriteOnClick", s.writeOnClick,
             [this](bool on) { s.writeOnClick = on; });

    auto* writeRow = new QHBoxLayout;
    auto* write = button(tr("Shkruaj pad-in"), "padWrite", [this] { s.writePads({s.selectedPad}); });
    write->setEnabled(s.pads[static_cast<std::size_t>(s.selectedPad)].has_value());
    writeRow->addWidget(write, 1);
    writeRow->addWidget(button(tr("Kthe"), "padUndo", [this] { s.undoLastWrite(); }));
    m_column->addLayout(writeRow);

    sectionTitle(tr("Basi dhe lidhja e z\u00EBrave"));
    choiceRow(tr("Linja e basit"), "padBass",
              enumChoices<PadBass>({{PadBass::off, tr("Pa bas")},
                                    {PadBass::root, tr("Rr\u00EBnja")},
                                    {PadBass::rootFifth, tr("Rr\u00EBnj\u00EB \u2013 kuint\u00EB")},
                                    {PadBass::walking, tr("Walking bass")},
                                    {PadBass::umpa, tr("Ballkanik \"um-pa\"")}}),
              keyOf(s.bass), [this](const QString& key) { s.bass = enumOf<PadBass>(key); });
    if (s.bass != PadBass::off)
        sliderRow(
            tr("Oktava e basit"), "padBassOct", s.bassOctave, -1, 1, [](int v) { return shell::qs(signedText(v)); },
            [this](int v) { s.bassOctave = v; });
    checkRow(tr("Bas i but\u00EB me p\u00EBrmbysje"), "padSmooth", s.smoothBass,
             [this](bool on) { s.smoothBass = on; });
    auto* smoothHint = new QLabel(tr("Progresioni zgjedh p\u00EBrmbysjet q\u00EB basi t\u00EB l\u00EBviz\u00EB me "
                                     "hapa t\u00EB vegj\u00EBl (p.sh. C \u2013 G/B \u2013 Am)"));
    smoothHint->setWordWrap(true);
    smoothHint->setStyleSheet("QLabel { font-size: 11px; margin-left: 22px; }");
    m_column->addWidget(smoothHint);
    if (hasSpan)
        choiceRow(tr("Akordet n\u00EB zon\u00EB"), "padFill",
                  enumChoices<PadFill>({{PadFill::even, tr("Ndaji barabar")},
                                        {PadFill::half, tr("Nd\u00EBrro \u00E7do \u00BD mase")},
                                        {PadFill::bar, tr("Nd\u00EBrro \u00E7do mas\u00EB")},
                                        {PadFill::twoBars, tr("Nd\u00EBrro \u00E7do 2 masa")}}),
                  keyOf(s.fill), [this](const QString& key) { s.fill = enumOf<PadFill>(key); });
    feelSection();
}

void PanelBuilder::patternRows()
{
    Choices patterns;
    bool listed = false;
    for (const auto& [id, label] : s.patternChoices()) {
        patterns.emplace_back(shell::qs(id), shell::qs(label));
        listed = listed || id == s.patternId;
    }
    choiceRow(tr("Pattern-i"), "padPattern", patterns, shell::qs(listed ? s.patternId : "strumPop"),
              [this](const QString& key) { s.patternId = key.toStdString(); });

    auto* icons = new QHBoxLayout;
    auto icon = [this, icons](const QString& glyph, const QString& tip, const QString& key,
                              std::function<void()> action) {
        auto* tool = new QToolButton;
        tool->setObjectName(key);
        tool->setText(glyph);
        tool->setToolTip(tip);
        QObject::connect(tool, &QToolButton::clicked, tool, [action = std::move(action)] { action(); });
        icons->addWidget(tool);
    };
    icon("+", tr("Pattern i ri (hap pas hapi)"), "padPatNew", [this] { s.editPattern(true); });
    icon(QString::fromUtf8("\u270E"), tr("Redakto / kopjo pattern-in"), "padPatEdit", [this] { s.editPattern(false); });
    if (s.currentPattern().isUser)
        icon(QString::fromUtf8("\u2715"), tr("Fshi pattern-in tim"), "padPatDelete",
             [this] { s.deleteCurrentUserPattern(); });
    auto* warn = new QLabel;
    warn->setObjectName("padMeterWarn");
    if (const auto warning = s.meterWarning()) {
        const QString full = tr(warning->source, warning->params);
        warn->setToolTip(full);
        warn->setText(warn->fontMetrics().elidedText(full, Qt::ElideRight, 160));
        warn->setStyleSheet("QLabel { color: rgb(224, 160, 48); font-size: 11px; }");
    }
    icons->addWidget(warn, 1);
    m_column->addLayout(icons);

    Choices grids;
    for (const auto& [ticks, label] : s.patternGridChoices())
        grids.emplace_back(QString::number(ticks), shell::qs(label));
    choiceRow(tr("Grila e pattern-it"), "padPatGrid", grids, QString::number(s.patternGrid),
              [this](const QString& key) { s.patternGrid = key.toInt(); });
}

void PanelBuilder::octaveRow()
{
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    auto step = [this](const QString& glyph, const QString& tip, const QString& key, int delta, bool enabled) {
        auto* tool = new QToolButton;
        tool->setObjectName(key);
        tool->setText(glyph);
        tool->setToolTip(tip);
        tool->setEnabled(enabled);
        QObject::connect(tool, &QToolButton::clicked, tool, [this, delta] {
            s.octave = std::clamp(s.octave + delta, -2, 2);
            m_redraw();
        });
        return tool;
    };
    line->addWidget(
        step(QString::fromUtf8("\u2212"), tr("Nj\u00EB oktav\u00EB posht\u00EB"), "padOctDown", -1, s.octave > -2));
    auto* value = new QLabel(shell::qs(signedText(s.octave)));
    value->setObjectName("padOctave");
    value->setAlignment(Qt::AlignCenter);
    value->setMinimumWidth(28);
    line->addWidget(value);
    line->addWidget(step("+", tr("Nj\u00EB oktav\u00EB lart"), "padOctUp", +1, s.octave < 2));
    line->addStretch(1);
    addRow(rowLabel(tr("Oktava")), widget);
}

void PanelBuilder::feelSection()
{
    auto* tile = new QToolButton;
    tile->setObjectName("padFeelTile");
    tile->setText(tr("Ndjesia: humanize, swing, thekset"));
    tile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tile->setArrowType(m_view.feelOpen ? Qt::DownArrow : Qt::RightArrow);
    tile->setCheckable(true);
    tile->setChecked(m_view.feelOpen);
    tile->setAutoRaise(true);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(tile, &QToolButton::toggled, tile, [this](bool open) {
        m_view.feelOpen = open;
        m_redraw();
    });
    m_column->addWidget(tile);
    if (!m_view.feelOpen)
        return;
    const bool guitar = s.player == PadPlayer::guitar;
    auto plusMinus = [](const std::string& suffix) {
        return [suffix](int v) { return QString::fromUtf8("\u00B1") + QString::number(v) + shell::qs(suffix); };
    };
    auto percent = [](int v) { return QString::number(v) + "%"; };
    sliderRow(
        tr("Koha e lir\u00EB"), "padTiming", s.feel.timing, 0, 30,
        [this](int v) {
            return tr("\u00B1{n} tick", {{"n", std::to_string(v)}});
        },
        [this](int v) { s.feel.timing = v; });
    sliderRow(tr("Velocity e lir\u00EB"), "padVelVar", s.feel.velVar, 0, 30, plusMinus(""),
              [this](int v) { s.feel.velVar = v; });
    if (guitar)
        sliderRow(tr("Shpejt\u00EBsia e strum-it"), "padStrumVar", s.feel.strumVar, 0, 100, percent,
                  [this](int v) { s.feel.strumVar = v; });
    sliderRow(tr("Swing"), "padSwing", s.feel.swing, 50, 75, percent, [this](int v) { s.feel.swing = v; });
    sliderRow(tr("Forca e theksave"), "padAccent", s.feel.accent, 0, 100, percent,
              [this](int v) { s.feel.accent = v; });
    auto* groups = new QLineEdit(shell::qs(s.groupsField));
    groups->setObjectName("padGroups");
    groups->setPlaceholderText(shell::qs(s.groupsHint()));
    // Typing changes the feel in place: a redraw per key would take the field away under the cursor.
    QObject::connect(groups, &QLineEdit::textEdited, groups,
                     [this](const QString& text) { s.setGroupsText(text.toStdString()); });
    addRow(rowLabel(tr("Grupimi i theksave")), groups);
    const auto [beats, unit] = s.currentMeter();
    auto* help =
        new QLabel(tr("{m}: p.sh. 2+2+3 ose 3+2+2", {{"m", std::to_string(beats) + "/" + std::to_string(unit)}}));
    help->setObjectName("padGroupsHelp");
    help->setStyleSheet("QLabel { font-size: 11px; }");
    m_column->addWidget(help);
    if (guitar) {
        checkRow(tr("Chuck (mute) n\u00EB koh\u00EBt e dob\u00EBta"), "padChuck", s.feel.chuck,
                 [this](bool on) { s.feel.chuck = on; });
        checkRow(tr("Ghost notes te pushimet"), "padGhost", s.feel.ghost, [this](bool on) { s.feel.ghost = on; });
    }
    m_column->addWidget(button(tr("Ndjesia fillestare"), "padFeelReset", [this] { s.resetFeel(); }));
}

} // namespace

QWidget* buildWritingPanel(ChordPadsPanelState& state, const shell::Translator& translator, WritingPanelView& view,
                           const std::function<void()>& redraw)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName("padSettingsList");
    scroll->setFixedWidth(300);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 10, 0);
    column->setSpacing(5);
    (new PanelBuilder(state, translator, view, redraw, column, scroll))->build();
    column->addStretch(1);
    scroll->setWidget(panel);
    // The list stays where the user scrolled it when the window is drawn again.
    QScrollBar* bar = scroll->verticalScrollBar();
    const int kept = view.scroll;
    QTimer::singleShot(0, bar, [bar, kept] { bar->setValue(kept); });
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [&view](int value) { view.scroll = value; });
    return scroll;
}

} // namespace brovane::chord_pads
