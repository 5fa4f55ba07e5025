/*
 * Builds the oscillator page from the tone as it stands. oscillatorsTab() first brings the
 * selection into range, then lays out the count line, the overview chips, the cards of the
 * selected group and one dedicated card; each card comes from oscillatorEditor(), which runs a
 * short-lived CardBuilder. Controls either change the tone through the state or change the
 * selection and notify. Nothing here refreshes a widget in place, so a change shows once the page
 * is built again. Callbacks therefore copy what they need, and what must survive a rebuild lives
 * in the state or in OscillatorTabView.
 */
#include "app/tone_generator/ui/oscillator_editor.h"

#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/tone_design.h"
#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_dialog_widgets.h"
#include "app/tone_generator/ui/tone_slider_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace brovane::tone_generator {

namespace sm = synth_model;

namespace {

// Evaluated once, during static initialisation, so shell::colour() must not depend on a running
// QApplication.
const QColor accent = shell::colour(shell::ColourRole::accent);
const QColor divider(80, 80, 88);

using shell::qs;

// A painter value on a widget of its own.
template <class Painter> class PictureCanvas final : public QWidget {
  public:
    // The canvas owns its painter and has no way to replace it, so the picture stays as it was at
    // construction; new values need a new canvas.
    PictureCanvas(Painter painter, QWidget* parent) : QWidget(parent), m_painter(std::move(painter)) {}

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_painter.paint(p, QSizeF(size()));
    }

  private:
    Painter m_painter;
};

// One used oscillator in the overview strip: the group fill, the sounding border, its name and its level.
class OscillatorChip final : public QWidget {
  public:
    // The chip keeps copies of what it shows and never looks at the oscillator again. The tooltip
    // carries the full text because the drawn name may be cut.
    OscillatorChip(QString text, bool inGroup, bool sounding, double level, std::function<void()> onTap,
                   QWidget* parent)
        : QWidget(parent), m_text(std::move(text)), m_inGroup(inGroup), sounding_(sounding), m_level(level),
          onTap_(std::move(onTap))
    {
        setFixedSize(92, 34);
        setCursor(Qt::PointingHandCursor);
        setToolTip(m_text);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a pixel centres the one-pixel pen on whole pixels, so the border stays
        // inside the widget: a 92 by 34 chip is outlined from 0.5 to 91.5 across.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = accent;
        fill.setAlphaF(0.18);
        p.setPen(QPen(sounding_ ? accent : divider, 1));
        p.setBrush(m_inGroup ? QBrush(fill) : Qt::NoBrush);
        p.drawRoundedRect(box, 6, 6);
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        const QRect line(6, 4, width() - 12, 14);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(m_text, Qt::ElideRight, line.width()));
        const QRectF track(6, 23, width() - 12, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(divider);
        p.drawRect(track);
        p.setBrush(accent);
        // The track is 92 - 12 = 80 pixels wide, so a level of 0.5 fills 40 of them. The clamp
        // keeps a level outside 0 to 1 from drawing past the track or backwards.
        p.drawRect(QRectF(track.x(), track.y(), track.width() * std::clamp(m_level, 0.0, 1.0), track.height()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the widget that took the press, even when the pointer has moved
        // off it. The position test lets a user drag away to cancel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }

  private:
    QString m_text;
    bool m_inGroup, sounding_;
    double m_level;
    std::function<void()> onTap_;
};

QLabel* heading(const QString& text, int size, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString("font-size:%1px;font-weight:bold;").arg(size));
    return label;
}

QFrame* line(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QString("color:%1;").arg(divider.name()));
    return rule;
}

// A checkable button flips by itself when clicked, and these chips share no button group. That one
// of a row is marked comes from building the row again from the stored value, so a handler has to
// lead to a rebuild.
QPushButton* chip(const QString& text, const std::string& key, bool selected, QWidget* parent, int size = 12)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(qs(key));
    button->setCheckable(true);
    button->setChecked(selected);
    button->setStyleSheet(QString("QPushButton{padding:3px 10px;font-size:%1px;}"
                                  "QPushButton:checked{background:%2;color:black;}")
                              .arg(size)
                              .arg(accent.name()));
    return button;
}

// A menu of fixed values; choosing one that is not a value changes nothing.
QComboBox* menu(const std::string& key, const std::vector<std::pair<std::string, QString>>& items,
                const std::string& current, std::function<void(const std::string&)> onChosen, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(qs(key));
    // An unknown current value leaves the index at -1, and the box then shows no choice instead of
    // a wrong one.
    int selected = -1;
    for (const auto& [value, text] : items) {
        // The count is read before the item is added, so it is the index the item is about to get.
        if (value == current)
            selected = box->count();
        box->addItem(text, qs(value));
    }
    box->setCurrentIndex(selected);
    // activated fires on a user's choice and not on setCurrentIndex(), so filling the menu writes
    // nothing back to the tone.
    QObject::connect(box, &QComboBox::activated, box, [box, onChosen](int index) {
        const QVariant value = box->itemData(index);
        if (value.isValid())
            onChosen(value.toString().toStdString());
    });
    return box;
}

// Builds one card's rows; `edit` applies a change to the card's oscillator through the state.
class CardBuilder {
  public:
    // m_o is bound through m_slot, not through the parameter that has been moved from; this needs
    // m_slot to stay declared before m_o. The reference points into the state's tone and serves
    // the build alone, so no callback may capture it.
    CardBuilder(ToneGeneratorState& state, OscillatorTabView& view, OscillatorSlot slot, std::string prefix,
                QWidget* card, QVBoxLayout* column)
        : state_(state), m_view(view), m_slot(std::move(slot)), m_prefix(std::move(prefix)), m_card(card),
          column_(column), m_o(m_slot.in(state.tone()))
    {
    }

    QString tr(std::string_view text) const { return qs(state_.context().translate(text)); }
    std::string key(std::string_view suffix) const { return m_prefix + std::string(suffix); }
    // The state's update for the shared actions; nothing once the sound designer has gone.
    ToneUpdate toneUpdate() const
    {
        // The weak pointer is checked before the state pointer is used. Once the last owner of the
        // view's alive flag lets go, lock() returns null and the change is dropped.
        ToneGeneratorState* state = &state_;
        const std::weak_ptr<const bool> alive = m_view.alive;
        return [state, alive](const std::function<void(sm::SynthPatch&)>& change) {
            if (alive.lock())
                state->update(change);
        };
    }
    // Applies a change to the card's oscillator through the state; it outlives the builder, so the controls keep it.
    std::function<void(const std::function<void(sm::SynthOscillator&)>&)> editor() const
    {
        // The slot is copied and resolved inside the update, against the tone passed in at that
        // moment, so the change does not rest on a reference taken when the card was built.
        ToneGeneratorState* state = &state_;
        const OscillatorSlot slot = m_slot;
        return [state, slot](const std::function<void(sm::SynthOscillator&)>& change) {
            state->update([&](sm::SynthPatch& tone) { change(slot.in(tone)); });
        };
    }

    // A numeric row. Labels shown as they stand have no entry in the tables, so translating keeps them.
    void row(std::string_view suffix, std::string_view label, double value, double min, double max,
             std::function<std::string(double)> text, std::function<void(sm::SynthOscillator&, double)> store,
             bool logarithmic = false, QLayout* into = nullptr)
    {
        ToneSliderRowOptions options;
        options.logarithmic = logarithmic;
        options.reportOnRelease = true;
        // Locals are captured instead of this, because the slider keeps its callback long after
        // the builder has gone.
        ToneGeneratorState* state = &state_;
        const OscillatorSlot slot = m_slot;
        QWidget* widget = toneSliderRow(
            state_.context(), m_card, key(suffix), std::string(label),
            [state, slot, store](double v) { state->update([&](sm::SynthPatch& tone) { store(slot.in(tone), v); }); },
            std::move(text), value, min, max, options);
        (into ? into : column_)->addWidget(widget);
    }

    void build();

  private:
    void top();
    void typeRows();
    void commonRows();
    void dynamics();
    void envelope();
    void effects();
    void equaliser();
    void sends();

    ToneGeneratorState& state_;
    OscillatorTabView& m_view;
    OscillatorSlot m_slot;
    std::string m_prefix;
    QWidget* m_card;
    QVBoxLayout* column_;
    const sm::SynthOscillator& m_o;
};

// The order of the calls is the order on the card, since each section appends to the same column.
// All of them read m_o as it is now, so rows for a mode that is off are left out, not hidden.
void CardBuilder::build()
{
    top();
    typeRows();
    commonRows();
    dynamics();
    row("Pan", "Pan", m_o.pan, -1, 1, panText, [](sm::SynthOscillator& o, double v) { o.pan = v; });
    // The slider begins at 20, so a lower stored value is raised for display alone: 0 becomes 20,
    // while 300 stays 300. The text and the stored value both pass through storedLowCut(), so the
    // label tells what would be saved.
    row(
        "LowCut", "Low Cut", std::max(m_o.lowCut, 20.0), 20, 5000, [](double v) { return lowCutText(storedLowCut(v)); },
        [](sm::SynthOscillator& o, double v) { o.lowCut = storedLowCut(v); }, true);
    // The slider shows 20 for a low cut that is off; its text says so.
    if (auto* value = m_card->findChild<QLabel*>(qs(key("LowCutValue"))))
        value->setText(qs(lowCutText(m_o.lowCut)));
    row(
        "HighCut", "High Cut", m_o.highCut, 200, 20000, highCutText,
        [](sm::SynthOscillator& o, double v) { o.highCut = v; }, true);
    envelope();
    column_->addWidget(line(m_card));
    effects();
    equaliser();
    sends();
}

void CardBuilder::top()
{
    auto* head = new QHBoxLayout();
    auto* on = new QCheckBox(m_card);
    on->setObjectName(qs(key("On")));
    on->setChecked(m_o.on);
    // The editor is moved into the handler, and the box is both sender and context, so the
    // connection and its captures go away with the box. setChecked() comes before connect() so
    // that building the card does not edit the tone.
    QObject::connect(on, &QCheckBox::toggled, on,
                     [e = editor()](bool checked) { e([checked](sm::SynthOscillator& o) { o.on = checked; }); });
    head->addWidget(on);
    // Left empty here. oscillatorEditor() finds the label by its object name after the build and
    // fills it in, so the two names must match.
    auto* title = new QLabel(m_card);
    title->setObjectName(qs(key("Title")));
    title->setStyleSheet("font-weight:bold;");
    title->setMinimumWidth(40);
    head->addWidget(title, 1);

    {
        ToneGeneratorState* state = &state_;
        const OscillatorSlot slot = m_slot;
        ToneGeneratorDialogs* dialogs = m_view.dialogs;
        // The preset action gets the guarded update in place of editor(): it takes the whole tone
        // and does nothing once the view's alive flag has gone.
        const ToneUpdate update = toneUpdate();
        head->addWidget(oscPresetMenuButton(
            state_.context(), m_card, m_prefix, [state, slot, dialogs, update](const std::string& value) {
                shell::PageContext& context = state->context();
                state->report(chooseOscPreset(value, slot.in(state->tone()), slot.target(), update, *dialogs,
                                              context.settings, context.translator));
            }));
    }
    // Noise and sample oscillators get no picture. The points are worked out now, from the values
    // the card is being built with.
    if (m_o.type == "wave" || m_o.type == "analog" || m_o.type == "phase") {
        auto* picture = new PictureCanvas<WavePreviewPainter>(WavePreviewPainter{wavePreviewPoints(m_o)}, m_card);
        picture->setObjectName(qs(key("WavePicture")));
        picture->setFixedSize(70, 30);
        head->addWidget(picture);
    }
    column_->addLayout(head);

    auto* types = new QWidget(m_card);
    types->setObjectName(qs(key("Type")));
    auto* segments = new QHBoxLayout(types);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (const auto& [value, label] : oscTypes) {
        const std::string type(value);
        // Analog, phase and sample are shown with their labels as they stand; other types go
        // through the translation. Clicking writes the type alone, so the settings of the previous
        // type stay in the oscillator.
        auto* segment = chip(type == "analog" || type == "phase" || type == "sample" ? qs(label) : tr(label),
                             key("Type_" + type), m_o.type == type, types, 11);
        QObject::connect(segment, &QPushButton::clicked, segment,
                         [e = editor(), type] { e([type](sm::SynthOscillator& o) { o.type = type; }); });
        segments->addWidget(segment, 1);
    }
    column_->addWidget(types);
}

// Adds the controls of the current type, and none for a type it does not know. Types share fields:
// width is the pulse width for wave and analog but the colour for noise, so a noise colour set to
// 0.3 appears as a width of 0.3 after a switch to analog.
void CardBuilder::typeRows()
{
    const auto percent = [](double v) { return formatPercent(v); };
    if (m_o.type == "wave") {
        std::vector<std::pair<std::string, QString>> waves;
        for (std::string_view wave : oscWaveNames)
            waves.emplace_back(std::string(wave), qs(wave));
        column_->addWidget(menu(
            key("Wave"), waves, m_o.wave,
            [e = editor()](const std::string& wave) { e([wave](sm::SynthOscillator& o) { o.wave = wave; }); }, m_card));
        // Width matters here for the Pulse wave alone. With another wave the row is left out, but
        // the stored width is kept for a return to Pulse.
        if (m_o.wave == "Pulse")
            row("Width", "Gjerësia", m_o.width, 0.05, 0.95, percent,
                [](sm::SynthOscillator& o, double v) { o.width = v; });
    }
    else if (m_o.type == "analog") {
        row("Shape", "Forma", m_o.shape, 0, 2, shapeText, [](sm::SynthOscillator& o, double v) { o.shape = v; });
        row("Pulse", "Pulse", m_o.pulse, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.pulse = v; });
        row("Width", "Gjerësia", m_o.width, 0.05, 0.95, percent, [](sm::SynthOscillator& o, double v) { o.width = v; });
    }
    else if (m_o.type == "phase") {
        auto* chips = new QWidget(m_card);
        auto* flow = new shell::FlowLayout(chips, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (std::string_view wave : oscPdWaveNames) {
            const std::string name(wave);
            // The wave's name serves three ends: the label, the object name and the stored value.
            // The chip whose name equals the stored one is marked.
            auto* pd = chip(qs(wave), key("Pd_" + name), m_o.pd == name, chips, 11);
            QObject::connect(pd, &QPushButton::clicked, pd,
                             [e = editor(), name] { e([name](sm::SynthOscillator& o) { o.pd = name; }); });
            flow->addWidget(pd);
        }
        column_->addWidget(chips);
        row("PdAmount", "PD Phase", m_o.pdAmount, 0, 1, percent,
            [](sm::SynthOscillator& o, double v) { o.pdAmount = v; });
    }
    else if (m_o.type == "noise") {
        row("Colour", "Ngjyra", m_o.width, 0.05, 0.95, percent, [](sm::SynthOscillator& o, double v) { o.width = v; });
    }
    else if (m_o.type == "sample") {
        auto* tile = new QPushButton(m_card);
        tile->setObjectName(qs(key("Sample")));
        tile->setStyleSheet("QPushButton{text-align:left;padding:4px 8px;}");
        // sampleName is optional; when it holds nothing, the tile asks the user to pick a
        // multisample.
        const QString name = m_o.sampleName ? qs(*m_o.sampleName) : tr("Zgjidh multisample...");
        const QString hint = tr("Biblioteka, Sampler-i ose tingujt USER të setit (KMP)");
        tile->setToolTip(name + "\n" + hint);
        // The name is cut to 300 pixels so that a long one cannot stretch the tile, and the
        // tooltip holds it in full. The hint takes a second line, hence the minimum height.
        tile->setText(tile->fontMetrics().elidedText(name, Qt::ElideRight, 300) + "\n" + hint);
        tile->setMinimumHeight(44);
        ToneGeneratorState* state = &state_;
        const OscillatorOf target = m_slot.target();
        ToneGeneratorDialogs* dialogs = m_view.dialogs;
        const ToneUpdate update = toneUpdate();
        QObject::connect(tile, &QPushButton::clicked, tile, [state, target, dialogs, update] {
            // The sounds are asked for at the click, not when the card is built, so the picker
            // sees the list of that moment. When no source function is set, it gets an empty list.
            const auto& sources = state->inputs().sources;
            pickMultisampleForOscillator(sources ? sources() : std::vector<synth_engine::SynthSound>{}, target, update,
                                         *dialogs);
        });
        column_->addWidget(tile);
        auto* sampler = new QPushButton(m_card->style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                        tr("Sampler i ri nga WAV ose KMP"), m_card);
        sampler->setObjectName(qs(key("NewSampler")));
        // Takes the same target and guarded update as the picker, so a new sampler reaches the
        // oscillator this card edits.
        QObject::connect(sampler, &QPushButton::clicked, sampler,
                         [target, dialogs, update] { newSamplerForOscillator(target, update, *dialogs); });
        auto* left = new QHBoxLayout();
        left->addWidget(sampler);
        left->addStretch(1);
        column_->addLayout(left);
    }
}

void CardBuilder::commonRows()
{
    const auto percent = [](double v) { return formatPercent(v); };
    auto* pitch = new QHBoxLayout();
    pitch->addWidget(new QLabel(tr("Okt"), m_card));
    std::vector<std::pair<std::string, QString>> octaves;
    // The stored value is the plain number and the text adds a plus sign: 2 is kept as "2" and
    // shown as "+2", while 0 has no sign. std::stoi below is given strings made by this loop, so
    // it always gets a number. An octave outside -3 to 3 leaves the menu blank.
    for (int o = -3; o <= 3; ++o)
        octaves.emplace_back(std::to_string(o), qs((o > 0 ? "+" : "") + std::to_string(o)));
    pitch->addWidget(menu(
        key("Oct"), octaves, std::to_string(m_o.oct),
        [e = editor()](const std::string& oct) { e([oct](sm::SynthOscillator& o) { o.oct = std::stoi(oct); }); },
        m_card));
    pitch->addSpacing(12);
    pitch->addWidget(new QLabel(tr("Semi"), m_card));
    // The number is inserted in the second pass, before the plus button, so the line reads minus,
    // value, plus.
    for (const auto& [suffix, step] : {std::pair{"SemiDown", -1}, std::pair{"SemiUp", 1}}) {
        if (step > 0) {
            auto* value = new QLabel(QString::number(m_o.semi), m_card);
            value->setObjectName(qs(key("SemiValue")));
            value->setMinimumWidth(24);
            value->setAlignment(Qt::AlignCenter);
            pitch->addWidget(value);
        }
        auto* button = new QPushButton(step < 0 ? QString::fromUtf8("\u2212") : "+", m_card);
        button->setObjectName(qs(key(suffix)));
        button->setFixedWidth(28);
        const int by = step;
        QObject::connect(button, &QPushButton::clicked, button, [e = editor(), by] {
            // The step is added to the semitone found at the click, not to the one shown at build
            // time. The clamp makes the ends hold: at 24, another plus leaves 24.
            e([by](sm::SynthOscillator& o) { o.semi = std::clamp(o.semi + by, -24, 24); });
        });
        pitch->addWidget(button);
    }
    pitch->addStretch(1);
    column_->addLayout(pitch);

    row(
        "Detune", "Cent", m_o.detune, -50, 50, [](double v) { return formatCents(v); },
        [](sm::SynthOscillator& o, double v) { o.detune = v; });
    row("Level", "Niveli", m_o.level, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.level = v; });
    row("Vel", "Velocity", m_o.vel, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.vel = v; });

    auto* arp = new QCheckBox(tr("Arpexhator"), m_card);
    arp->setObjectName(qs(key("Arp")));
    // One field holds both the switch and the mode, with "off" as the switch. Turning the
    // arpeggiator off therefore forgets the mode, and turning it on starts again at "up"; rate,
    // octaves and gate are untouched.
    arp->setChecked(m_o.arp != "off");
    QObject::connect(arp, &QCheckBox::toggled, arp,
                     [e = editor()](bool on) { e([on](sm::SynthOscillator& o) { o.arp = on ? "up" : "off"; }); });
    column_->addWidget(arp, 0, Qt::AlignLeft);
    if (m_o.arp == "off")
        return;
    std::vector<std::pair<std::string, QString>> modes;
    for (const auto& [value, label] : oscArpModes)
        modes.emplace_back(std::string(value), tr(label));
    std::vector<std::pair<std::string, QString>> rates;
    for (std::string_view rate : oscArpRates)
        rates.emplace_back(std::string(rate), qs(rate));
    auto* menus = new QHBoxLayout();
    menus->addWidget(menu(
        key("ArpMode"), modes, m_o.arp,
        [e = editor()](const std::string& mode) { e([mode](sm::SynthOscillator& o) { o.arp = mode; }); }, m_card));
    menus->addWidget(menu(
        key("ArpRate"), rates, m_o.arpR,
        [e = editor()](const std::string& rate) { e([rate](sm::SynthOscillator& o) { o.arpR = rate; }); }, m_card));
    column_->addLayout(menus);
    // The slider moves through fractions, so the label and the stored value both use storedWhole()
    // and agree. The clamp holds the stored number to 1 to 4.
    row(
        "ArpOct", "Oktavat", m_o.arpO, 1, 4, [](double v) { return std::to_string(storedWhole(v)); },
        [](sm::SynthOscillator& o, double v) { o.arpO = std::clamp(storedWhole(v), 1, 4); });
    row("ArpGate", "Gjatësia e notës", m_o.arpG, 0.05, 1, percent,
        [](sm::SynthOscillator& o, double v) { o.arpG = v; });
    auto* note = new QLabel(tr("Ky OSC luan si arpexhator me notat që mban, me tempon e Delay-t (Mikseri › Master FX). "
                               "OSC-të e tjera tingëllojnë normalisht."),
                            m_card);
    note->setWordWrap(true);
    note->setStyleSheet("font-size:11px;");
    column_->addWidget(note);
}

// A section that folds. Whether it is open is kept in the view under the card's prefix, because
// the widgets are made anew on a rebuild; a folded section gets no rows at all.
void CardBuilder::dynamics()
{
    const auto percent = [](double v) { return formatPercent(v); };
    const auto signedPercent = [](double v) { return formatSignedPercent(v); };
    const bool open = m_view.openDynamics.count(m_prefix) > 0;
    // Any amount other than zero colours the header, so a folded section still shows that it
    // affects the sound.
    const bool used = m_o.velC != 0 || m_o.velA != 0 || m_o.atL != 0 || m_o.atC != 0 || m_o.atV != 0 || m_o.atP != 0;
    auto* toggle = new QToolButton(m_card);
    toggle->setObjectName(qs(key("Dyn")));
    toggle->setText(tr("Dinamika e tastit: Velocity dhe Aftertouch"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    toggle->setCheckable(true);
    // Set before the handler is connected; otherwise building an open section would emit toggled,
    // and the handler's notification would ask for another rebuild.
    toggle->setChecked(open);
    toggle->setAutoRaise(true);
    toggle->setStyleSheet(QString("QToolButton{font-size:12px;%1}").arg(used ? "color:" + accent.name() + ";" : ""));
    // The handler holds plain pointers to the view and the state, so both must outlive the toggle.
    OscillatorTabView* view = &m_view;
    const std::string prefix = m_prefix;
    ToneGeneratorState* state = &state_;
    QObject::connect(toggle, &QToolButton::toggled, toggle, [view, prefix, state](bool checked) {
        if (checked)
            view->openDynamics.insert(prefix);
        else
            view->openDynamics.erase(prefix);
        // A change of the view alone: redrawn, and the synth hears nothing of it.
        state->changed().notify();
    });
    column_->addWidget(toggle, 0, Qt::AlignLeft);
    if (!open)
        return;
    row("VelCut", "Vel → Filtër", m_o.velC, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.velC = v; });
    row("VelAtk", "Vel → Attack", m_o.velA, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.velA = v; });
    // Amounts that work in both directions run from -1 to 1 and use a text that shows the sign;
    // the others run from 0 to 1 as a plain percentage.
    row("AtLevel", "AT → Volum", m_o.atL, -1, 1, signedPercent, [](sm::SynthOscillator& o, double v) { o.atL = v; });
    row("AtCut", "AT → Filtër", m_o.atC, -1, 1, signedPercent, [](sm::SynthOscillator& o, double v) { o.atC = v; });
    row("AtVib", "AT → Vibrato", m_o.atV, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.atV = v; });
    row("AtPitch", "AT → Pitch", m_o.atP, -1, 1, atPitchText, [](sm::SynthOscillator& o, double v) { o.atP = v; });
    auto* note = new QLabel(tr("Aftertouch vjen nga tastiera MIDI (Channel ose Poly Pressure). Me Vel → Filtër nota e "
                               "butë del më e errët; me Vel → Attack goditja e fortë nis më shpejt."),
                            m_card);
    note->setWordWrap(true);
    note->setStyleSheet("font-size:11px;");
    column_->addWidget(note);
}

// Unticking the box writes the flag alone, so the envelope's values stay in the oscillator and
// return when it is ticked again. The rows and the picture exist only while it is on.
void CardBuilder::envelope()
{
    auto* own = new QCheckBox(tr("Zarf i vet (Amplitude)"), m_card);
    own->setObjectName(qs(key("OwnEnv")));
    own->setStyleSheet("font-size:12px;");
    own->setChecked(m_o.ownEnv);
    QObject::connect(own, &QCheckBox::toggled, own,
                     [e = editor()](bool on) { e([on](sm::SynthOscillator& o) { o.ownEnv = on; }); });
    column_->addWidget(own, 0, Qt::AlignLeft);
    if (!m_o.ownEnv)
        return;
    const auto time = [](double v) { return formatTime(v); };
    // A logarithmic scale cannot reach 0, so the times start at 0.001. Sustain is a level and may
    // be 0, so its row stays linear.
    row(
        "A", "Attack", m_o.a, 0.001, 8, time, [](sm::SynthOscillator& o, double v) { o.a = v; }, true);
    row(
        "D", "Decay", m_o.d, 0.001, 8, time, [](sm::SynthOscillator& o, double v) { o.d = v; }, true);
    row(
        "S", "Sustain", m_o.s, 0, 1, [](double v) { return formatPercent(v); },
        [](sm::SynthOscillator& o, double v) { o.s = v; });
    row(
        "R", "Release", m_o.r, 0.001, 8, time, [](sm::SynthOscillator& o, double v) { o.r = v; }, true);
    // The painter gets copies of the four values; the curve follows an edit when the card is built
    // again.
    auto* picture = new PictureCanvas<midi_editor::EnvelopePainter>({m_o.a, m_o.d, m_o.s, m_o.r}, m_card);
    picture->setObjectName(qs(key("EnvPicture")));
    picture->setFixedHeight(40);
    column_->addWidget(picture);
}

void CardBuilder::effects()
{
    auto* head = new QHBoxLayout();
    head->addWidget(heading(tr("FX i OSC"), 11, m_card));
    std::vector<std::pair<std::string, QString>> kinds;
    for (const OscEffectKind& kind : oscEffectKinds())
        kinds.emplace_back(std::string(kind.key), tr(kind.label));
    head->addWidget(menu(
                        key("Fx"), kinds, m_o.fx,
                        [e = editor()](const std::string& fx) { e([fx](sm::SynthOscillator& o) { o.fx = fx; }); },
                        m_card),
                    1);
    column_->addLayout(head);
    // Without an effect there is nothing to set. The amount and rate stay stored and apply again
    // to the next effect chosen, since the menu changes the kind alone.
    if (m_o.fx == "none")
        return;
    // Copied because the text callback outlives this call and needs the kind the row was built
    // for; the label and the wording of the amount both depend on it.
    const std::string fx = m_o.fx;
    row(
        "FxAmount", fxAmountLabel(fx), m_o.fxAmt, 0, 1,
        [fx, state = &state_](double v) { return state->context().translate(fxAmountText(fx, v)); },
        [](sm::SynthOscillator& o, double v) { o.fxAmt = v; });
    // An empty label means that this effect has no rate, and then no row is made.
    if (const std::string rate = fxRateLabel(fx); !rate.empty())
        row(
            "FxRate", rate, m_o.fxRate, 0, 1, [](double v) { return formatPercent(v); },
            [](sm::SynthOscillator& o, double v) { o.fxRate = v; });
}

void CardBuilder::equaliser()
{
    auto* head = new QHBoxLayout();
    head->addWidget(heading(tr("EQ i OSC"), 11, m_card));
    head->addStretch(1);
    // The button appears when eqHasGain() reports a gain, so a flat equaliser shows nothing to
    // reset.
    if (eqHasGain(m_o)) {
        auto* zero = new QPushButton(tr("Zero"), m_card);
        zero->setObjectName(qs(key("EqReset")));
        zero->setStyleSheet("font-size:11px;padding:1px 8px;");
        // The three gains are cleared in a single change, so the state gets one update and not
        // three. The mid frequency keeps its value.
        QObject::connect(zero, &QPushButton::clicked, zero,
                         [e = editor()] { e([](sm::SynthOscillator& o) { o.eqL = o.eqM = o.eqH = 0; }); });
        head->addWidget(zero);
    }
    column_->addLayout(head);
    // The text passes through the same storedWhole() as the stored value, so the label never shows
    // a fraction that would not be saved.
    const auto db = [](double v) { return formatDecibels(storedWhole(v)); };
    row("EqLow", "Low", m_o.eqL, -15, 15, db, [](sm::SynthOscillator& o, double v) { o.eqL = storedWhole(v); });
    row("EqMid", "Mid", m_o.eqM, -15, 15, db, [](sm::SynthOscillator& o, double v) { o.eqM = storedWhole(v); });
    row(
        "EqMidF", "Mid Hz", m_o.eqF, 150, 8000, [](double v) { return formatFrequency(storedWhole(v)); },
        [](sm::SynthOscillator& o, double v) { o.eqF = storedWhole(v); }, true);
    row("EqHigh", "High", m_o.eqH, -15, 15, db, [](sm::SynthOscillator& o, double v) { o.eqH = storedWhole(v); });
}

// Adds three independent amounts from 0 to 1, one for each master effect. They are part of the
// oscillator, so two cards can send differently.
void CardBuilder::sends()
{
    const auto percent = [](double v) { return formatPercent(v); };
    column_->addWidget(heading(tr("Dërgim te Master FX"), 11, m_card));
    row("SendRev", "Reverb", m_o.sRev, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.sRev = v; });
    row("SendCho", "Chorus", m_o.sCho, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.sCho = v; });
    row("SendDly", "Delay", m_o.sDly, 0, 1, percent, [](sm::SynthOscillator& o, double v) { o.sDly = v; });
}

// Three equal columns; the cards given fill them from the left.
QWidget* threeColumns(const std::vector<QWidget*>& cards, QWidget* parent)
{
    auto* strip = new QWidget(parent);
    auto* columns = new QHBoxLayout(strip);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(10);
    // The loop always makes three cells. A missing or null card becomes an empty widget, which
    // keeps a lone card at a third of the width; a fourth card would not be placed.
    for (int i = 0; i < 3; ++i) {
        QWidget* cell = i < static_cast<int>(cards.size()) ? cards[static_cast<std::size_t>(i)] : nullptr;
        if (!cell)
            cell = new QWidget(strip);
        // Cards arrive with another parent. The strip takes them over, so they are laid out in it
        // and deleted with it.
        cell->setParent(strip);
        columns->addWidget(cell, 1, Qt::AlignTop);
    }
    return strip;
}

} // namespace

// The slot decides which oscillator is edited; the number serves just the default title and
// prefix. The prefix starts the object names of the card's controls and is the key of its open
// dynamics section, so it must differ between cards.
QWidget* oscillatorEditor(ToneGeneratorState& state, OscillatorTabView& view, int number, const OscillatorSlot& slot,
                          QWidget* parent, std::optional<std::string> title, std::optional<std::string> keyPrefix)
{
    const std::string prefix = keyPrefix ? *keyPrefix : "toneOsc" + std::to_string(number);
    auto* card = new QFrame(parent);
    card->setObjectName(qs(prefix));
    card->setFrameShape(QFrame::StyledPanel);
    card->setMinimumWidth(0);
    // With the width ignored, the column layout alone sets it, and a long text inside cannot push
    // one of the three columns wider than the others.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    CardBuilder builder(state, view, slot, prefix, card, column);
    builder.build();
    // top() made this label under the same prefix. The text is set here because the title is known
    // to this function and not to the builder.
    if (auto* label = card->findChild<QLabel*>(qs(prefix + "Title"))) {
        const QString text = qs(title ? *title : "OSC " + std::to_string(number));
        label->setToolTip(text);
        // The switch, the presets button and the wave picture share the line; the title takes what is left of a
        // third of the dialog and is cut with an ellipsis beyond it.
        QFont bold = label->font();
        bold.setBold(true);
        label->setText(QFontMetrics(bold).elidedText(text, Qt::ElideRight, 200));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    return card;
}

QWidget* oscillatorsTab(ToneGeneratorState& state, OscillatorTabView& view, QWidget* parent)
{
    const sm::SynthPatch& tone = state.tone();
    // Keeps the indexes below inside the oscillator array even when the tone carries a count
    // outside 1 to oscillatorSlots.
    const int count = std::clamp(tone.count, 1, sm::SynthPatch::oscillatorSlots);
    const int groups = oscillatorGroups(count);
    // Lowering the count can remove the selected group: when three groups become two, a selection
    // of 2 moves to 1. The fields are corrected without a notification, since the page is being
    // built at this moment and reads them right below.
    if (state.selectedGroup >= groups)
        state.selectedGroup = groups - 1;
    if (state.selectedGroup < 0)
        state.selectedGroup = 0;
    // A key without a title is not a dedicated oscillator, so the first one is taken; the help
    // text and the card below rely on a known key.
    if (dedicatedOscTitle(state.selectedDedicated).empty())
        state.selectedDedicated = sm::specialOscillatorKeys.front();
    const auto tr = [&](std::string_view text) { return qs(state.context().translate(text)); };
    // Handlers copy this pointer because they run after the function has returned. tr captures by
    // reference and is for use during the build alone.
    ToneGeneratorState* s = &state;

    auto* tab = new QWidget(parent);
    tab->setObjectName("toneOscTab");
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* countLine = new QWidget(tab);
    auto* flow = new shell::FlowLayout(countLine, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(heading(tr("OSHILATORË"), 12, countLine));
    auto* down = new QPushButton(QString::fromUtf8("\u2212"), countLine);
    down->setObjectName("toneOscCountDown");
    down->setFixedWidth(30);
    // One oscillator is the least a tone can have, so the button is off at 1. The handler asks for
    // the count of this build minus one, an absolute number.
    down->setEnabled(count >= 2);
    QObject::connect(down, &QPushButton::clicked, down, [s, count] { s->setOscillatorCount(count - 1); });
    flow->addWidget(down);
    auto* shown = heading(QString::number(count), 18, countLine);
    shown->setObjectName("toneOscCount");
    flow->addWidget(shown);
    auto* up = new QPushButton("+", countLine);
    up->setObjectName("toneOscCountUp");
    up->setFixedWidth(30);
    // At 12 the button is off, which matches the range given in the label beside it.
    up->setEnabled(count <= 11);
    QObject::connect(up, &QPushButton::clicked, up, [s, count] { s->setOscillatorCount(count + 1); });
    flow->addWidget(up);
    flow->addWidget(new QLabel(tr("nga 1 deri në 12"), countLine));
    for (int g = 0; g < groups; ++g) {
        auto* group = chip(qs(oscillatorGroupLabel(g, count)), "toneOscGroup" + std::to_string(g),
                           g == state.selectedGroup, countLine);
        // Choosing a group changes the view and not the tone, so it sets the field and notifies
        // without going through update().
        QObject::connect(group, &QPushButton::clicked, group, [s, g] {
            s->selectedGroup = g;
            s->changed().notify();
        });
        flow->addWidget(group);
    }
    column->addWidget(countLine);

    auto* overview = new QWidget(tab);
    auto* chips = new shell::FlowLayout(overview, 6);
    chips->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const sm::SynthOscillator& o = tone.oscillators[static_cast<std::size_t>(i)];
        // Groups are runs of three, so i / 3 puts indexes 0 to 2 in group 0 and index 6, shown as
        // oscillator 7, in group 2. An oscillator that is off gets an empty bar whatever its
        // stored level; the border follows isAudible().
        auto* c = new OscillatorChip(
            qs(oscillatorChipText(o, i + 1)), i / 3 == state.selectedGroup, o.isAudible(), o.on ? o.level : 0.0,
            [s, i] {
                s->selectedGroup = i / 3;
                s->changed().notify();
            },
            overview);
        c->setObjectName(qs("toneOscChip" + std::to_string(i + 1)));
        chips->addWidget(c);
    }
    column->addWidget(overview);

    std::vector<QWidget*> cards;
    // Slots count from 0 and titles from 1. With 4 oscillators and group 1 selected, j runs from 3
    // to 5: the first gives the card of oscillator 4, and the other two are null and become blank
    // cells.
    for (int j = 3 * state.selectedGroup; j < 3 * state.selectedGroup + 3; ++j)
        cards.push_back(j < count ? oscillatorEditor(state, view, j + 1, OscillatorSlot{j, {}}, tab) : nullptr);
    column->addWidget(threeColumns(cards, tab));

    column->addWidget(line(tab));
    column->addWidget(heading(tr("4 OSHILATORË TË DEDIKUAR"), 12, tab));
    auto* dedicated = new QWidget(tab);
    auto* keys = new shell::FlowLayout(dedicated, 6);
    keys->setContentsMargins(0, 0, 0, 0);
    for (const char* k : sm::specialOscillatorKeys) {
        const std::string key = k;
        auto* c = chip(tr(dedicatedOscTitle(key)), "toneSpecialTab_" + key, key == state.selectedDedicated, dedicated);
        // A slot without an index is looked up by its key, which is how the dedicated oscillators
        // are reached with the same type as the numbered ones.
        const bool sounds = OscillatorSlot{std::nullopt, key}.in(tone).isAudible();
        c->setIcon(c->style()->standardIcon(sounds ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
        c->setIconSize(QSize(16, 16));
        // Repeats the icon's state as a property, so it can be read from the button without
        // comparing icons.
        c->setProperty("sounds", sounds);
        QObject::connect(c, &QPushButton::clicked, c, [s, key] {
            s->selectedDedicated = key;
            s->changed().notify();
        });
        keys->addWidget(c);
    }
    column->addWidget(dedicated);
    auto* help = new QLabel(tr(dedicatedOscHelp(state.selectedDedicated)), tab);
    help->setObjectName("toneSpecialHelp");
    help->setWordWrap(true);
    help->setStyleSheet("font-size:11px;");
    column->addWidget(help);
    // One dedicated oscillator is edited at a time, and this copy names it for the slot, the title
    // and the prefix.
    const std::string key = state.selectedDedicated;
    // The number 0 is never shown, since both title and prefix are given. Going through
    // threeColumns() with one card makes it as wide as the cards above.
    column->addWidget(
        threeColumns({oscillatorEditor(state, view, 0, OscillatorSlot{std::nullopt, key}, tab,
                                       state.context().translate(dedicatedOscTitle(key)), "toneSpecial_" + key)},
                     tab));
    // Takes up the height left over, so the sections stay together at the top.
    column->addStretch(1);
    return tab;
}

} // namespace brovane::tone_generator
