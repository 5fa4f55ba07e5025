/*
 * Builds the mixer window: a scrolling row of part strips on the left, and on the right a master
 * column with the level, the volume and a tab for effects or master bus. The constructor makes the
 * lasting frame, and render() empties and refills its layouts from the dialog state and the mixer
 * actions. Control callbacks write to the state, whose change notice comes back through
 * queueRender(), which merges notices and holds them while a slider is dragged. Level bars and
 * gain-reduction texts bypass that path: they subscribe to the state's meter ticks and redraw
 * themselves. Closing or destroying the dialog unmounts the state.
 */
#include "app/synth_panels/ui/synth_mixer_dialog.h"

#include "app/synth_model/factory_mixer_presets.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace brovane::synth_panels {

namespace {

// Shared by the title icon, the reduction texts, a closed lock and the middle zone of the level
// bar.
constexpr const char* amber = "#E0A030";
// QSlider holds whole numbers, so each slider runs over 0..1000 and sliderRow() maps that onto the
// real range. One step is a thousandth of the range: 1.46 for a slider from 40 to 1500.
constexpr int sliderSteps = 1000;
// Also the base for the tile wrapping in effectsPanel(), so a new width changes how many presets
// fit in a row.
constexpr int masterWidth = 360;

// Empties a layout without removing the layout itself, so its owner can refill it. takeAt(0)
// detaches an item and hands over its ownership, which is why the loop ends and why the item must
// be deleted here.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Widgets go through deleteLater(), so one that still has a handler running is not
        // destroyed under it. They stay children of their parent until the event loop gets to
        // them.
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* inner = item->layout()) {
            // A nested layout is emptied first, since deleting a layout does not delete the
            // widgets it arranges.
            clearLayout(inner);
        }
        // For a nested layout the item is the layout object, so this frees it too; for a widget it
        // frees just the wrapper.
        delete item;
    }
}

// Works on a copy, so the caller's font keeps its size.
QFont smallFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

QLabel* boldTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::ExtraBold);
    label->setFont(font);
    return label;
}

// The level bar: the level clamped to 0..1 over a dark track, red above 0.9, amber above 0.6, else light green.
class LevelBar final : public QWidget {
  public:
    // Takes a function rather than a number: a meter tick merely asks for a repaint, and the level
    // is read when the paint happens. Several ticks before one paint therefore cost a single
    // reading.
    LevelBar(SynthMixerDialogState& state, std::function<double()> level, QWidget* parent)
        : QWidget(parent), m_level(std::move(level))
    {
        setObjectName("mixLevelBar");
        setFixedHeight(6);
        setMinimumWidth(40);
        m_meters = state.onMeters([this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        // A missing level function counts as silence. The clamp keeps the fill inside the widget
        // when the level exceeds 1.
        const double value = std::clamp(m_level ? m_level() : 0.0, 0.0, 1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0x42));
        p.drawRoundedRect(rect(), 3, 3);
        // At zero the dark track is left alone, with no sliver of rounded fill.
        if (value <= 0)
            return;
        // Both limits are exclusive: 0.9 is still amber and 0.6 still light green. At 0.5 a bar
        // 200 pixels wide gets 100 pixels of light green.
        p.setBrush(QColor(value > 0.9 ? "#FF5252" : value > 0.6 ? amber : "#B2FF59"));
        p.drawRoundedRect(QRectF(0, 0, width() * value, height()), 3, 3);
    }

  private:
    std::function<double()> m_level;
    shell::Subscription m_meters;
};

// A gain-reduction text, rebuilt on every meter tick.
class MeterText final : public QLabel {
  public:
    // Fills the text once before subscribing, so the label is right before the first tick arrives.
    MeterText(SynthMixerDialogState& state, std::function<std::optional<std::string>()> text, QWidget* parent)
        : QLabel(parent), m_text(std::move(text))
    {
        setFont(smallFont(font()));
        setStyleSheet(QString("color:%1;").arg(amber));
        refresh();
        m_meters = state.onMeters([this] { refresh(); });
    }

  private:
    void refresh()
    {
        // No function and no value both give an empty text; the label itself stays in the layout.
        const auto shown = m_text ? m_text() : std::nullopt;
        setText(shown ? qs(*shown) : QString());
    }
    std::function<std::optional<std::string>()> m_text;
    shell::Subscription m_meters;
};

// The tight column a tab's panel is built in.
QVBoxLayout* panelColumn(QWidget* panel, const char* key)
{
    // The key becomes the panel's object name, by which it can be found or styled.
    panel->setObjectName(key);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    return column;
}

// Gives "#rrggbb", dropping anything above the low 24 bits and padding with zeros: 0x00FF80 and
// 0xFF00FF80 both become "#00ff80". Without the padding the first would be "#ff80", which is not a
// six-digit colour.
QString hexColour(std::uint32_t rgb)
{
    return QString("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

} // namespace

// Creates the parts that outlive a render: the layouts, the two scroll areas and the Close button.
// The content comes from render() at the end, so the members it fills must all exist by then.
SynthMixerDialog::SynthMixerDialog(synth_window::MixerActions& mixer, QWidget* parent)
    : QDialog(parent), m_mixer(mixer), state_(std::make_unique<SynthMixerDialogState>(mixer))
{
    setObjectName("synthMixer");
    setWindowTitle(tr("Mikseri i VexSynth"));
    // 1240 x 780, kept 20 inside the window it opens over.
    QSize size(1240, 780);
    if (parent) {
        // The 40 is 20 for each side. A parent of 1000 x 700 gives 960 x 660; a parent of 600 x
        // 400 would leave 560 x 360, which the floor raises to 720 x 480, so the dialog may then
        // be larger than its parent.
        const QSize room = parent->window()->size() - QSize(40, 40);
        size = size.boundedTo(room.expandedTo(QSize(720, 480)));
    }
    resize(size);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    m_titleRow = new QHBoxLayout;
    root->addLayout(m_titleRow);

    auto* body = new QHBoxLayout;
    m_channels = new QScrollArea(this);
    m_channels->setObjectName("mixChannels");
    m_channels->setWidgetResizable(true);
    m_channels->setFrameShape(QFrame::NoFrame);
    // Kept visible even when the strips fit, so the height left for them does not change with the
    // number of parts. Vertical scrolling is off, so a strip has to fit the height it gets.
    m_channels->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_channels->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_channels->horizontalScrollBar()->setStyleSheet(
        "QScrollBar:horizontal{height:14px;border-radius:7px;background:rgba(0,0,0,0.15);}"
        "QScrollBar::handle:horizontal{min-width:40px;border-radius:7px;background:rgba(128,128,128,0.7);}"
        "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0px;}");
    m_stripRow = new QWidget(m_channels);
    m_stripRow->setObjectName("mixStrips");
    auto* strips = new QHBoxLayout(m_stripRow);
    strips->setContentsMargins(0, 0, 0, 18);
    strips->setSpacing(0);
    m_channels->setWidget(m_stripRow);
    // Each move of the bar is recorded in the state, whether it comes from a drag or from the
    // animation in scrollChannels().
    connect(m_channels->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { state_->scrollOffset = value; });
    body->addWidget(m_channels, 1);

    auto* master = new QFrame(this);
    master->setObjectName("mixMaster");
    master->setFrameShape(QFrame::StyledPanel);
    master->setFixedWidth(masterWidth);
    auto* masterColumn = new QVBoxLayout(master);
    masterColumn->setContentsMargins(8, 8, 8, 8);
    // Sits above the scroll area, so the level, the master volume and the tab buttons stay in view
    // while the panel below scrolls.
    m_masterTop = new QVBoxLayout;
    masterColumn->addLayout(m_masterTop);
    m_masterScroll = new QScrollArea(master);
    m_masterScroll->setObjectName("mixMasterScroll");
    m_masterScroll->setWidgetResizable(true);
    m_masterScroll->setFrameShape(QFrame::NoFrame);
    m_masterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panelHolder = new QWidget(m_masterScroll);
    // This local hides the helper function of the same name for the rest of the constructor.
    // render() casts this layout back to QVBoxLayout, so its type must not change.
    auto* panelColumn = new QVBoxLayout(panelHolder);
    panelColumn->setContentsMargins(0, 0, 4, 0);
    m_masterScroll->setWidget(panelHolder);
    masterColumn->addWidget(m_masterScroll, 1);
    body->addWidget(master);
    root->addLayout(body, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* close = new QPushButton(tr("Mbyll"), this);
    close->setObjectName("fxClose");
    // Buttons in a QDialog are auto-default unless told otherwise, so Enter could press one of
    // them. The push buttons built by the dialog switch this off for that reason.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    root->addLayout(bottom);

    // Subscribed before the first render, so a change raised while rendering is not lost; it
    // queues another one.
    changes_ = state_->onChanged([this] { queueRender(); });
    render();
}

// The change subscription goes first, so nothing raised while unmounting can queue a render on a
// dialog that is being destroyed. A dialog deleted without being closed is unmounted here; after
// done() this is a second unmount(), which the state has to accept.
SynthMixerDialog::~SynthMixerDialog()
{
    changes_.reset();
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    state_->unmount();
}

// accept() and reject() both end here, so the Close button and Escape share this path.
void SynthMixerDialog::done(int result)
{
    // Closed: the meters stop; nothing is undone.
    state_->unmount();
    QDialog::done(result);
}

// Takes the place of QObject::tr inside the dialog: an unqualified tr() looks its text up through
// the state, not through Qt's translation files. The source text is the lookup key, so rewording a
// literal also changes its key.
QString SynthMixerDialog::tr(const char* source, const shell::TextParams& params) const
{
    return qs(state_->translate(source, params));
}

// Turns any number of change notices into one later render: three changes within one handler set
// the flag once and rebuild once. Rendering directly would replace the control whose signal is
// still being handled.
void SynthMixerDialog::queueRender()
{
    // A rebuild during a drag would delete the slider under the mouse. The change is just noted,
    // and sliderRow() queues the render on release.
    if (m_dragging) {
        m_dirty = true;
        return;
    }
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    // With the dialog as context object, Qt drops the pending call if the dialog is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rendering, so a change raised during render() can queue the next one.
            m_renderQueued = false;
            render();
        },
        Qt::QueuedConnection);
}

// Rebuilds all content from the current state; the controls keep nothing of their own between
// renders. Whatever must survive, such as the chosen tab, has to live in the state or in the
// lasting frame.
void SynthMixerDialog::render()
{
    ++m_renders;
    // This render shows the latest values, so a change noted earlier in a drag needs no further
    // one.
    m_dirty = false;
    buildTitleRow();
    buildStrips();
    buildMasterTop();
    auto* column = static_cast<QVBoxLayout*>(m_masterScroll->widget()->layout());
    clearLayout(column);
    QWidget* holder = m_masterScroll->widget();
    // Any tab value other than "bus" shows the effects, so an unknown value still gives a usable
    // panel.
    QWidget* panel = state_->tab() == "bus" ? masterBusPanel(holder) : effectsPanel(holder);
    column->addWidget(panel);
    panel->show();
    // The stretch takes the spare height, which keeps a short panel at the top. clearLayout()
    // removes it again on the next render.
    column->addStretch(1);
}

void SynthMixerDialog::buildTitleRow()
{
    clearLayout(m_titleRow);
    auto* icon = new QLabel(QString::fromUtf8("\u2261"), this);
    icon->setObjectName("mixIcon");
    QFont iconFont = icon->font();
    iconFont.setPixelSize(26);
    iconFont.setBold(true);
    icon->setFont(iconFont);
    icon->setStyleSheet(QString("color:%1;").arg(amber));
    m_titleRow->addWidget(icon);

    auto* title = boldTitle(tr("Mikseri i VexSynth"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(titleFont);
    m_titleRow->addWidget(title);

    const QString subtitleText = tr("Çdo pjesë: volumi, pan, Mute/Solo, EQ me Mid të lëvizshëm, 3 Insert dhe "
                                    "dërgimet. Djathtas efektet dhe Master Bus.");
    auto* subtitle = new QLabel(this);
    subtitle->setObjectName("mixSubtitle");
    subtitle->setToolTip(subtitleText);
    subtitle->setMinimumWidth(80);
    // With the Ignored policy the long text does not push the window wider: the label takes the
    // width the title and the arrows leave, down to its minimum of 80.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Whole in every language: a longer text takes a second line rather than losing its end.
    subtitle->setWordWrap(true);
    subtitle->setText(subtitleText);
    m_titleRow->addWidget(subtitle, 1);

    // Three parts get no arrows, four get both. The count is read again at each render, so the
    // arrows come and go with the parts.
    if (m_mixer.activePartIndexes().size() > 3) {
        const auto arrow = [this](const char* key, QStyle::StandardPixmap pixmap, const char* tip, int direction) {
            auto* button = new QToolButton(this);
            button->setObjectName(key);
            button->setIcon(style()->standardIcon(pixmap));
            button->setToolTip(tr(tip));
            connect(button, &QToolButton::clicked, this, [this, direction] { scrollChannels(direction); });
            m_titleRow->addWidget(button);
        };
        arrow("mixLeft", QStyle::SP_ArrowLeft, "Kanalet majtas", -1);
        arrow("mixRight", QStyle::SP_ArrowRight, "Kanalet djathtas", 1);
    }
}

void SynthMixerDialog::buildStrips()
{
    // The row keeps its place: the strips are replaced inside it, so the scroll offset stays.
    auto* row = static_cast<QHBoxLayout*>(m_stripRow->layout());
    clearLayout(row);
    // The strips follow the order of the active part indexes, and a part that is not active has no
    // strip.
    for (int part : m_mixer.activePartIndexes()) {
        QWidget* strip = buildMixerStrip(*this, part, m_stripRow);
        strip->setFixedWidth(mixerStripWidth);
        row->addWidget(strip);
        // Shown now: a strip still hidden at the next layout would shrink the list and lose its scroll offset.
        strip->show();
    }
    // Keeps a few strips together on the left instead of spreading them over the width.
    row->addStretch(1);
}

// Moves the strip row one stage in the given direction, -1 for left and 1 for right, by animating
// the scroll bar's value.
void SynthMixerDialog::scrollChannels(int direction)
{
    QScrollBar* bar = m_channels->horizontalScrollBar();
    if (!m_channels->isVisible() || !m_channels->widget())
        return;
    // Measured from where the bar stands now, so a second click during an animation continues from
    // the position reached, not from the first click's target. The result is rounded because the
    // bar holds whole numbers.
    const int target = static_cast<int>(std::lround(mixerScrollTarget(bar->value(), bar->maximum(), direction)));
    // Two animations on the same property would fight over the bar, so the running one is stopped
    // before another may start.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // At either end there is nothing to animate; a running no-op animation would undo the user's next drag.
    if (target == bar->value())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(180);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A single curve from (0, 0) to (1, 1) that starts fast and slows towards the end.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation->setEasingCurve(curve);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    m_scrollAnimation = animation;
    // The animation deletes itself when it ends or is stopped, so the null checks on
    // m_scrollAnimation rely on that member clearing itself at that moment.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SynthMixerDialog::buildMasterTop()
{
    clearLayout(m_masterTop);
    // The master frame, reached through the scroll area it contains; the frame has no member of
    // its own.
    QWidget* master = m_masterScroll->parentWidget();
    m_masterTop->addWidget(boldTitle("MASTER", master));
    m_masterTop->addWidget(levelMeter(master, [this] { return state_->masterLevel(); }));
    synth_window::MixerActions& mixer = m_mixer;
    // The value text reads the volume from the mixer after the setter has run, so it shows what
    // was kept rather than what the slider asked for.
    m_masterTop->addWidget(sliderRow(
        master, "mixMasterVol", tr("Volumi"), [this](double v) { state_->setMasterVolume(v); },
        [&mixer] { return formatMixerPercent(mixer.play().masterVolume); }, mixer.play().masterVolume, 0, 1));

    auto* tabs = new QWidget(master);
    tabs->setObjectName("mixTab");
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 4, 0, 4);
    tabRow->setSpacing(0);
    auto* group = new QButtonGroup(tabs);
    group->setExclusive(true);
    for (const auto& [value, caption] : {std::pair{"fx", "Efektet"}, std::pair{"bus", "Master Bus"}}) {
        auto* segment = new QPushButton(tr(caption), tabs);
        segment->setObjectName(QString("mixTab_") + value);
        segment->setCheckable(true);
        // The buttons are new at each render, so the pressed one has to come from the state; the
        // button group merely keeps the choice exclusive between renders.
        segment->setChecked(state_->tab() == value);
        segment->setAutoDefault(false);
        group->addButton(segment);
        connect(segment, &QPushButton::clicked, this, [this, tab = std::string(value)] { state_->setTab(tab); });
        tabRow->addWidget(segment, 1);
    }
    m_masterTop->addWidget(tabs);
}

// Builds a caption, a slider and a value text for one number. The caller gives the real range, a
// callback for new values and a function for the text; either function may be empty. The key names
// the slider, with "Row" and "Value" added for the other two.
QWidget* SynthMixerDialog::sliderRow(QWidget* parent, const std::string& key, const QString& caption,
                                     std::function<void(double)> changed, std::function<std::string()> valueText,
                                     double value, double min, double max)
{
    auto* row = new QWidget(parent);
    row->setObjectName(qs(key + "Row"));
    row->setFixedHeight(26);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    auto* label = new QLabel(row);
    label->setFont(smallFont(label->font()));
    label->setFixedWidth(64);
    // A long caption is cut with an ellipsis at the label's 64 pixels; the tooltip keeps it whole.
    label->setText(label->fontMetrics().elidedText(caption, Qt::ElideRight, 64));
    label->setToolTip(caption);
    line->addWidget(label);

    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(qs(key));
    slider->setRange(0, sliderSteps);
    const double span = max - min;
    // Maps the value onto 0..1: 50 in a range of 0 to 200 gives 0.25, which is step 250. A value
    // outside the range shows at the nearer end, and an empty range shows 0 instead of dividing by
    // zero.
    const double shown = span > 0 ? (std::clamp(value, min, max) - min) / span : 0;
    // Set before valueChanged is connected, so filling in the slider does not write the rounded
    // step back as a user's change.
    slider->setValue(static_cast<int>(std::lround(shown * sliderSteps)));
    line->addWidget(slider, 1);

    auto* text = new QLabel(row);
    text->setObjectName(qs(key + "Value"));
    text->setFont(smallFont(text->font()));
    // A fixed size: a new text on every drag step repaints the label without laying the strip out again.
    text->setFixedSize(48, 26);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setText(qs(valueText ? valueText() : std::string()));
    line->addWidget(text);

    // The inverse mapping: step 250 over 0 to 200 gives 50. The change is stored first and the
    // text read afterwards, so a value the callback rounds appears rounded. The functions are
    // moved into the handler, as it outlives this call.
    connect(slider, &QSlider::valueChanged, this,
            [changed = std::move(changed), valueText = std::move(valueText), text, min, span](int step) {
                if (changed)
                    changed(min + span * step / sliderSteps);
                if (valueText)
                    text->setText(qs(valueText()));
            });
    // The flag belongs to the whole dialog and holds back the render for all its content. Key and
    // wheel steps do not press the slider, so their changes do not wait for a release.
    connect(slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(slider, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        if (m_dirty)
            queueRender();
    });
    return row;
}

// Builds a section's title line with its on/off box and, if a meter function is given, a live text
// beside it. An empty function leaves that label out altogether.
QWidget* SynthMixerDialog::sectionHeader(QWidget* parent, const std::string& key, const QString& title, bool on,
                                         std::function<void(bool)> changed,
                                         std::function<std::optional<std::string>()> meterText)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 2);
    line->addWidget(boldTitle(title, row));
    line->addStretch(1);
    if (meterText) {
        auto* meter = new MeterText(*state_, std::move(meterText), row);
        meter->setObjectName(qs(key + "Meter"));
        line->addWidget(meter);
    }
    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(qs(key));
    // Set before the signal is connected, so building the header does not report a switch.
    toggle->setChecked(on);
    connect(toggle, &QCheckBox::toggled, this, [changed = std::move(changed)](bool value) {
        if (changed)
            changed(value);
    });
    line->addWidget(toggle);
    return row;
}

// The caller has to place the bar in a layout; until then the parent just owns it.
QWidget* SynthMixerDialog::levelMeter(QWidget* parent, std::function<double()> level)
{
    return new LevelBar(*state_, std::move(level), parent);
}

// Draws the lock as it stood when the button was built. The button holds no state of its own, so
// the new state appears with the next render.
QWidget* SynthMixerDialog::lockButton(QWidget* parent, const std::string& key, bool locked,
                                      std::function<void(bool)> toggle)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(qs(key));
    button->setText(tr("Lock"));
    button->setFont(smallFont(button->font()));
    button->setIcon(QIcon(lockIcon(locked)));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setProperty("locked", locked);
    if (locked)
        button->setStyleSheet(QString("color:%1;").arg(amber));
    // Sends the opposite of the drawn state: a button built unlocked asks for true.
    connect(button, &QToolButton::clicked, this, [toggle = std::move(toggle), locked] {
        if (toggle)
            toggle(!locked);
    });
    return button;
}

QWidget* SynthMixerDialog::heading(QWidget* parent, const QString& text)
{
    auto* label = boldTitle(text, parent);
    label->setContentsMargins(0, 4, 0, 2);
    return label;
}

QWidget* SynthMixerDialog::divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Builds the preset tiles and then the reverb, delay and chorus controls. The values are read once
// to place the controls, while the value texts ask the state again on each move.
QWidget* SynthMixerDialog::effectsPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    QVBoxLayout* column = panelColumn(panel, "mixEffects");
    SynthMixerDialogState& st = *state_;
    const synth_engine::SynthEffects& fx = st.effects();
    // Adapts an edit of the form (effects, value) to the callback sliderRow() expects and sends it
    // through applyEffectChange(). The edit is copied, because the slider calls it long after this
    // method has returned.
    const auto change = [this](auto edit) {
        return
            [this, edit](double v) { state_->applyEffectChange([&](synth_engine::SynthEffects& e) { edit(e, v); }); };
    };

    column->addWidget(heading(panel, tr("PRESETE TË REVERB DHE DELAY")));
    // The tiles wrap into rows as wide as the panel.
    const int room = masterWidth - 16 - 24;
    QHBoxLayout* tileRow = nullptr;
    int used = 0;
    for (const auto& preset : synth_model::factoryEffectsPresets()) {
        auto* tile = new QPushButton(tr(preset.name.c_str()), panel);
        tile->setObjectName(qs("fxPreset_" + preset.name));
        tile->setFont(smallFont(tile->font()));
        tile->setAutoDefault(false);
        const QString colour = hexColour(preset.colour);
        const QColor c(colour);
        tile->setStyleSheet(QString("QPushButton{background:rgba(%1,%2,%3,0.35);border:1px solid %4;"
                                    "border-radius:4px;padding:2px 6px;}")
                                .arg(c.red())
                                .arg(c.green())
                                .arg(c.blue())
                                .arg(colour));
        // A tile wider than the room counts as just fitting, so it takes a row of its own instead
        // of widening the panel.
        const int w = std::min(room, tile->sizeHint().width());
        tile->setMaximumWidth(room);
        // The first tile always opens a row. Tiles of 120, 100 and 90 share one: 0 + 120, 124 +
        // 100 and 228 + 90 = 318 all stay within 320; used is then 322, so the next tile starts a
        // new row.
        if (!tileRow || used + w > room) {
            tileRow = new QHBoxLayout;
            tileRow->setSpacing(4);
            tileRow->setContentsMargins(0, 0, 0, 0);
            column->addLayout(tileRow);
            used = 0;
        }
        // The row's stretch goes last, after its tiles.
        if (tileRow->count() > 0)
            delete tileRow->takeAt(tileRow->count() - 1);
        tileRow->addWidget(tile);
        tileRow->addStretch(1);
        // The 4 matches the row's spacing; if one changes, so must the other.
        used += w + 4;
        // The untranslated name identifies the preset, so the choice works in any language.
        connect(tile, &QPushButton::clicked, this, [this, name = preset.name] { state_->applyEffectsPreset(name); });
    }

    column->addWidget(divider(panel));
    auto* reverbRow = new QHBoxLayout;
    reverbRow->addWidget(heading(panel, tr("REVERB")));
    reverbRow->addStretch(1);
    reverbRow->addWidget(
        lockButton(panel, "fxLockReverb", st.reverbLocked(), [this](bool on) { state_->setReverbLock(on); }));
    column->addLayout(reverbRow);

    auto* types = new QWidget(panel);
    types->setObjectName("fxType");
    auto* typeRow = new QHBoxLayout(types);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->setSpacing(0);
    auto* typeGroup = new QButtonGroup(types);
    for (std::string_view type : synth_engine::reverbTypes()) {
        std::string caption(type);
        // Capitalises the caption for display; the object name and the stored value keep the type
        // as listed. The cast to unsigned char is needed because toupper() is undefined for
        // negative char values.
        caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
        auto* segment = new QPushButton(tr(caption.c_str()), types);
        segment->setObjectName(qs("fxType_" + std::string(type)));
        segment->setCheckable(true);
        segment->setChecked(fx.rtype == type);
        segment->setFont(smallFont(segment->font()));
        segment->setAutoDefault(false);
        // Five to a row in the panel's width, whatever the style's button padding.
        segment->setMinimumWidth(0);
        segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        segment->setStyleSheet("padding:2px 0px;");
        typeGroup->addButton(segment);
        // The type is copied into a string, so the handler does not depend on the view it came
        // from.
        connect(segment, &QPushButton::clicked, this, [this, value = std::string(type)] {
            state_->applyEffectChange([&](synth_engine::SynthEffects& e) { e.rtype = value; });
        });
        typeRow->addWidget(segment, 1);
    }
    column->addWidget(types);

    column->addWidget(sliderRow(
        panel, "fxRoom", tr("Madhësia"), change([](auto& e, double v) { e.room = v; }),
        [&st] { return formatMixerPercent(st.effects().room); }, fx.room, 0.5, 0.98));
    column->addWidget(sliderRow(
        panel, "fxDamp", tr("Ngrohtësia"), change([](auto& e, double v) { e.damp = v; }),
        [&st] { return formatMixerPercent(st.effects().damp); }, fx.damp, 0, 1));
    column->addWidget(sliderRow(
        panel, "fxPre", tr("Pre Delay"), change([](auto& e, double v) { e.pre = v; }),
        [&st] { return formatMixerMs(st.effects().pre); }, fx.pre, 0, 200));

    column->addWidget(divider(panel));
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(heading(panel, tr("DELAY (JEHONA)")));
    delayRow->addWidget(
        lockButton(panel, "fxLockDelay", st.delayLocked(), [this](bool on) { state_->setDelayLock(on); }));
    delayRow->addStretch(1);
    auto* pingCaption = new QLabel(tr("Ping-Pong"), panel);
    pingCaption->setFont(smallFont(pingCaption->font()));
    delayRow->addWidget(pingCaption);
    auto* ping = new QCheckBox(panel);
    ping->setObjectName("fxPing");
    ping->setChecked(fx.ping);
    connect(ping, &QCheckBox::toggled, this,
            [this](bool on) { state_->applyEffectChange([&](synth_engine::SynthEffects& e) { e.ping = on; }); });
    delayRow->addWidget(ping);
    column->addLayout(delayRow);

    auto* tempoRow = new QHBoxLayout;
    auto* tempoCaption = new QLabel(tr("Tempo"), panel);
    tempoCaption->setFont(smallFont(tempoCaption->font()));
    tempoCaption->setFixedWidth(64);
    tempoRow->addWidget(tempoCaption);
    auto* sync = new QComboBox(panel);
    sync->setObjectName("fxSync");
    sync->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sync->setMinimumContentsLength(8);
    for (const auto& [note, factor] : synth_engine::delaySyncTable()) {
        const std::string key(note);
        // The visible text is translated, while the item's data carries the key that is stored,
        // with "off" standing for a delay time set freely in milliseconds.
        sync->addItem(key == "off" ? tr("Lirë (ms)") : tr(key.c_str()), qs(key));
        if (fx.sync == note)
            sync->setCurrentIndex(sync->count() - 1);
    }
    // activated reports the user's choice and not setCurrentIndex(), so selecting the current note
    // above writes nothing back.
    connect(sync, &QComboBox::activated, this, [this, sync](int index) {
        const std::string note = sync->itemData(index).toString().toStdString();
        state_->applyEffectChange([&](synth_engine::SynthEffects& e) { e.sync = note; });
    });
    tempoRow->addWidget(sync, 1);
    const bool synced = fx.sync != "off";
    if (synced) {
        auto* bpm = new QLabel(qs(std::to_string(std::lround(fx.bpm)) + " BPM"), panel);
        bpm->setObjectName("fxTempoText");
        bpm->setFont(smallFont(bpm->font()));
        tempoRow->addWidget(bpm);
    }
    column->addLayout(tempoRow);
    // The sync choice decides which slider exists: a free delay is set in milliseconds, a synced
    // one by tempo. The tempo slider stores whole BPM, so step 502 of 40 to 240 gives 140.4 and is
    // kept as 140; its text shows the resulting delay time, since the BPM has its own label above.
    if (!synced)
        column->addWidget(sliderRow(
            panel, "fxDelay", tr("Koha"), change([](auto& e, double v) { e.delay = v; }),
            [&st] { return formatMixerMs(st.effects().delay); }, fx.delay, 40, 1500));
    else
        column->addWidget(sliderRow(
            panel, "fxBpm", "BPM", change([](auto& e, double v) { e.bpm = std::round(v); }),
            [&st] { return formatMixerMs(st.effects().delayTimeMs()); }, fx.bpm, 40, 240));
    column->addWidget(sliderRow(
        panel, "fxFeedback", tr("Përsëritjet"), change([](auto& e, double v) { e.fb = v; }),
        [&st] { return formatMixerPercent(st.effects().fb); }, fx.fb, 0, 0.9));
    column->addWidget(sliderRow(
        panel, "fxLowCut", tr("Low Cut"), change([](auto& e, double v) { e.dlow = v; }),
        [&st] { return std::to_string(std::lround(st.effects().dlow)) + " Hz"; }, fx.dlow, 20, 2000));
    // The value is kept in Hz and divided by 1000 just for the text, so 8000 is shown as 8
    // thousand.
    column->addWidget(sliderRow(
        panel, "fxHighCut", tr("High Cut"), change([](auto& e, double v) { e.dhigh = v; }),
        [&st] { return formatMixerDecimal(st.effects().dhigh / 1000) + " k"; }, fx.dhigh, 1000, 20000));

    column->addWidget(divider(panel));
    column->addWidget(heading(panel, tr("CHORUS")));
    column->addWidget(sliderRow(
        panel, "fxChoRate", tr("Shpejtësia"), change([](auto& e, double v) { e.rate = v; }),
        [&st] { return formatMixerDecimal(st.effects().rate) + " Hz"; }, fx.rate, 0.1, 5));
    column->addWidget(sliderRow(
        panel, "fxChoDepth", tr("Thellësia"), change([](auto& e, double v) { e.depth = v; }),
        [&st] { return formatMixerMs(st.effects().depth, true); }, fx.depth, 0.5, 8));
    return panel;
}

// Builds the preset list, the save and delete buttons and the sections of the master bus. The
// sections with a switch add their sliders only if they are on at the time of the render.
QWidget* SynthMixerDialog::masterBusPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    QVBoxLayout* column = panelColumn(panel, "mixBus");
    SynthMixerDialogState& st = *state_;
    const synth_engine::MasterBusSettings& bus = st.masterBus();
    using Bus = synth_engine::MasterBusSettings;
    // Makes one slider row from a pointer to a member, which serves to read the start value, to
    // store the new one and to format the text. The handlers copy the pointer, the flag and the
    // formatter, since they outlive this call. With whole set, the stored value is rounded: step
    // 333 of 30 to 500 gives 186.51, kept as 187.
    const auto row = [&](const char* key, const QString& caption, double Bus::*field, bool whole,
                         std::function<std::string(double)> format, double min, double max) {
        column->addWidget(sliderRow(
            panel, key, caption,
            [this, field, whole](double v) {
                state_->applyEffectChange(
                    [&](synth_engine::SynthEffects& e) { e.bus.*field = whole ? std::round(v) : v; });
            },
            [&st, field, format] { return format(st.masterBus().*field); }, bus.*field, min, max));
    };
    const auto hz = [](double v) { return formatMixerHz(v); };
    const auto db = [](double v) { return formatMixerDb(v); };
    // Captures the unit as a bare pointer, so it must be given string literals, which live as long
    // as the program.
    const auto withUnit = [](const char* unit) { return [unit](double v) { return formatMixerDecimal(v) + unit; }; };
    // The counterpart of row() for switches: returns a callback that writes one bool of the bus.
    const auto onOff = [this](bool Bus::*field) {
        return [this, field](bool on) {
            state_->applyEffectChange([&](synth_engine::SynthEffects& e) { e.bus.*field = on; });
        };
    };

    auto* presets = new QComboBox(panel);
    presets->setObjectName("busPreset");
    presets->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    presets->setMinimumContentsLength(12);
    presets->setPlaceholderText(tr("Preset i Master Bus"));
    for (const auto& [value, caption] : st.busPresetItems())
        presets->addItem(qs(caption), qs(value));
    // Adding the first item selects it, so the selection is cleared after filling; the placeholder
    // text shows while nothing is selected.
    presets->setCurrentIndex(-1);
    connect(presets, &QComboBox::activated, this, [this, presets](int index) {
        // Read before the selection is cleared, and the preset is applied last. Clearing does not
        // emit activated, so the handler does not call itself.
        const std::string value = presets->itemData(index).toString().toStdString();
        // The list shows its hint again whatever was chosen.
        presets->setCurrentIndex(-1);
        state_->chooseBusPreset(value);
    });
    column->addWidget(presets);

    auto* actions = new QHBoxLayout;
    auto* save = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Ruaj Master Bus-in"), panel);
    save->setObjectName("busSave");
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { state_->saveBusPreset(); });
    actions->addWidget(save);
    const auto userNames = m_mixer.userBusPresetNames();
    // Without user presets there is nothing to delete, so the button is left out rather than
    // opening an empty menu.
    if (!userNames.empty()) {
        auto* remove = new QToolButton(panel);
        remove->setObjectName("busDelete");
        remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        remove->setToolTip(tr("Fshi një preset të Master Bus"));
        remove->setPopupMode(QToolButton::InstantPopup);
        // The menu is a child of the button, so it goes when a render replaces the button.
        auto* menu = new QMenu(remove);
        for (const auto& name : userNames) {
            QAction* action = menu->addAction(qs(name));
            action->setObjectName(qs("busDelete_" + name));
            connect(action, &QAction::triggered, this, [this, name] { state_->deleteBusPreset(name); });
        }
        remove->setMenu(menu);
        actions->addWidget(remove);
    }
    actions->addStretch(1);
    column->addLayout(actions);

    // Read once for this build: whether the reduction meters exist is settled here, while their
    // values are read on each tick.
    const bool engine = m_mixer.engineOn();
    column->addWidget(sectionHeader(panel, "busEq", tr("EQ PARAMETRIK (4 BANDA)"), bus.eqOn, onOff(&Bus::eqOn)));
    if (bus.eqOn) {
        row("busLowG", tr("Low"), &Bus::lowG, false, db, -15, 15);
        row("busLowF", tr("Low Hz"), &Bus::lowF, true, hz, 30, 500);
        row("busLmG", tr("Low Mid"), &Bus::lmG, false, db, -15, 15);
        row("busLmF", tr("LM Hz"), &Bus::lmF, true, hz, 150, 1500);
        row("busHmG", tr("High Mid"), &Bus::hmG, false, db, -15, 15);
        row("busHmF", tr("HM Hz"), &Bus::hmF, true, hz, 1000, 8000);
        row("busHighG", tr("High"), &Bus::highG, false, db, -15, 15);
        row("busHighF", tr("High Hz"), &Bus::highF, true, hz, 2500, 16000);
    }

    column->addWidget(divider(panel));
    std::function<std::optional<std::string>()> compMeter;
    // The meter needs both the compressor and the engine on. Otherwise the function stays empty
    // and sectionHeader() adds no label. While it exists, a missing reading counts as a reduction
    // of 0.
    if (bus.compOn && engine)
        compMeter = [&st]() -> std::optional<std::string> {
            return formatGainReduction(st.compressorReduction().value_or(0));
        };
    column->addWidget(sectionHeader(panel, "busComp", tr("KOMPRESOR"), bus.compOn, onOff(&Bus::compOn), compMeter));
    if (bus.compOn) {
        row("busThr", tr("Threshold"), &Bus::thr, false, withUnit(" dB"), -40, 0);
        row("busRatio", tr("Ratio"), &Bus::ratio, false, withUnit(":1"), 1, 20);
        row("busAtt", tr("Attack"), &Bus::att, false, withUnit(" ms"), 0.5, 100);
        row(
            "busRel", "Release", &Bus::rel, false, [](double v) { return formatMixerMs(v); }, 20, 1000);
        row(
            "busMake", "Makeup", &Bus::make, false, [](double v) { return "+" + formatMixerDecimal(v) + " dB"; }, 0,
            18);
    }

    column->addWidget(divider(panel));
    column->addWidget(sectionHeader(panel, "busExc", tr("EXCITER (SHKËLQIM)"), bus.excOn, onOff(&Bus::excOn)));
    if (bus.excOn) {
        row(
            "busExcAmt", tr("Sasia"), &Bus::excAmt, false, [](double v) { return formatMixerPercent(v); }, 0, 1);
        row("busExcF", tr("Nga"), &Bus::excF, true, hz, 1000, 8000);
    }

    column->addWidget(divider(panel));
    column->addWidget(heading(panel, tr("STEREO DHE DALJA")));
    // Width runs from 0 to 2, so the value 1 lies at the middle of the slider, at step 500.
    row(
        "busWidth", tr("Gjerësia"), &Bus::width, false, [](double v) { return formatMixerPercent(v); }, 0, 2);
    row(
        "busOut", tr("Dalja"), &Bus::out, false, [](double v) { return formatMixerDb(v) + " dB"; }, -12, 12);

    column->addWidget(divider(panel));
    std::function<std::optional<std::string>()> limMeter;
    // The limiter follows the compressor's rule: a live text while it and the engine are on, none
    // otherwise.
    if (bus.limOn && engine)
        limMeter = [&st]() -> std::optional<std::string> {
            return formatGainReduction(st.limiterReduction().value_or(0));
        };
    column->addWidget(sectionHeader(panel, "busLim", tr("LIMITER"), bus.limOn, onOff(&Bus::limOn), limMeter));
    if (bus.limOn) {
        row("busCeil", tr("Ceiling"), &Bus::ceiling, false, withUnit(" dB"), -12, 0);
        row(
            "busLimRel", "Release", &Bus::limRel, false, [](double v) { return formatMixerMs(v); }, 10, 500);
    }
    return panel;
}

} // namespace brovane::synth_panels
