/*
 * Builds the row of buttons once and from then on changes only their texts, dots and styles. A
 * click calls into LiveControls or its play state; the change comes back through onChanged, and
 * refresh reads the whole state again, so no button tracks its own lit state. The two
 * transposition buttons are separate widgets that report press, release and cancel themselves and
 * draw from their held flag alone.
 */
#include "app/synth_screen/ui/live_shortcut_bar.h"

#include "app/synth_panels/ui/synth_widgets.h"
#include "app/synth_screen/ui/live_side_column.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace brovane::synth_screen {

using synth_panels::qs;

namespace {

constexpr const char* accent = "#E0A030";
constexpr int barHeight = 58;
constexpr int smallWidth = 86;

// The ignored size policy with a minimum width of 0 lets the stretch factors of the row decide the
// width, so a longer text does not push the other buttons aside. The button is its own connection
// context, so the action goes when it does.
QPushButton* barButton(QWidget* parent, const char* key, std::function<void()> action)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(key);
    b->setFixedHeight(barHeight);
    b->setMinimumWidth(0);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// Lit: the accent colour with black content; else the tint when given, else the theme's.
void showBarButton(QPushButton* b, const QString& text, bool lit, const char* tint, int fontSize = 15)
{
    if (b->text() != text)
        b->setText(text);
    showLiveButtonLit(b, lit, tint, QString("padding:0 10px;font-weight:900;font-size:%1px;").arg(fontSize));
}

// The filled circle before TERCA and SCALA: green while they are in use, else the text colour.
QIcon dot(bool green, const QColor& off)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(green ? QColor("#69F0AE") : off);
    p.drawEllipse(0, 0, 12, 12);
    return QIcon(pixmap);
}

// A new icon or style sheet lays the button out and repaints it: set only when what it shows changed, since the
// bar refreshes at every change of the window.
void showDot(QPushButton* button, bool green, const QColor& off)
{
    // The property remembers what the icon shows, either green or the name of the off colour. A
    // theme change alters that name, so the dot is drawn again although the state is the same. On
    // a new button the property is empty and matches neither.
    const QString shown = green ? QStringLiteral("green") : off.name();
    if (button->property("dot").toString() == shown)
        return;
    button->setIcon(dot(green, off));
    button->setProperty("dot", shown);
}

void setStyleIfChanged(QWidget* widget, const QString& style)
{
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

} // namespace

TransposeButton::TransposeButton(LiveControls& live, const char* key, int step, QWidget* parent)
    : QWidget(parent), live_(live), m_step(step)
{
    setObjectName(key);
    setFixedSize(64, barHeight);
    setAttribute(Qt::WA_Hover, false);
}

void TransposeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(held_ ? palette().highlight() : palette().button());
    p.drawRoundedRect(rect(), 10, 10);
    p.setPen(palette().buttonText().color());
    QFont f = font();
    f.setPixelSize(30);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, m_step < 0 ? "▼" : "▲");
}

void TransposeButton::mousePressEvent(QMouseEvent* event)
{
    // A second press while held is dropped, so each press reported is followed by one release or
    // one cancel before the next.
    if (event->button() != Qt::LeftButton || held_)
        return;
    held_ = true;
    // A press that ends with the window losing its activation never gets its release.
    window()->installEventFilter(this);
    // The flags are down and cancelled: a press sends true, false, a release false, false and a
    // cancel false, true. held_ is set before the call, so an event that arrives from inside it
    // already finds the new state.
    live_.transposeButtonEvent(m_step, true, false);
    update();
}

void TransposeButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !held_)
        return;
    held_ = false;
    window()->removeEventFilter(this);
    live_.transposeButtonEvent(m_step, false, false);
    update();
}

// Ends a press that got no release. It may be called at any time and more than once: after a
// normal release, or a first cancel, held_ is false and nothing is sent.
void TransposeButton::cancel()
{
    if (!held_)
        return;
    held_ = false;
    window()->removeEventFilter(this);
    live_.transposeButtonEvent(m_step, false, true);
    update();
}

bool TransposeButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::UngrabMouse:
    case QEvent::Hide:
    case QEvent::TouchCancel:
        cancel();
        break;
    default:
        break;
    }
    // The event still goes to the base class, which also hands mouse events on to the press and
    // release handlers.
    return QWidget::event(event);
}

bool TransposeButton::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the window just while the button is held. The event is passed on, so the
    // window still handles its own deactivation.
    if (watched == window() && event->type() == QEvent::WindowDeactivate)
        cancel();
    return QWidget::eventFilter(watched, event);
}

LiveShortcutBar::LiveShortcutBar(LiveControls& live, QWidget* parent) : QWidget(parent), live_(live)
{
    setObjectName("liveShortcuts");
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto& s = live_;
    // The click handlers keep references to these objects, not copies, so a toggle reads the value
    // at the time of the click. play() has to go on returning the same object for as long as the
    // bar lives.
    auto& p = s.play();
    auto fixed = [](QPushButton* b, int width) {
        b->setFixedWidth(width);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return b;
    };
    m_iso = barButton(this, "barIso", [&s] { s.toggleIso(); });
    m_terca = barButton(this, "barTerca", [&s] { s.toggleHarmony(); });
    m_tercaScan =
        fixed(barButton(this, "barTercaScan", [&p] { p.setHarmonyScaleScan(!p.harmonyScaleScan, true); }), smallWidth);
    m_tercaHold = fixed(barButton(this, "barTercaHold", [&s] { s.setTercaHold(!s.tercaHold()); }), smallWidth);
    m_down = new TransposeButton(s, "barTransDown", -1, this);
    m_transZero = fixed(barButton(this, "barTransZero", [&s] { s.setTranspose(0); }), 70);
    m_transValue = new QLabel(m_transZero);
    m_transValue->setObjectName("barTransValue");
    m_transValue->setAlignment(Qt::AlignCenter);
    // The label covers the button it lies on; letting the mouse through makes a click on the
    // number reach the button, which sets the transposition to 0.
    m_transValue->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* zeroLayout = new QHBoxLayout(m_transZero);
    zeroLayout->setContentsMargins(0, 0, 0, 0);
    zeroLayout->addWidget(m_transValue);
    m_up = new TransposeButton(s, "barTransUp", +1, this);
    m_scala = barButton(this, "barScala", [&s] { s.openMicroTuner(); });
    m_scalaScan = fixed(barButton(this, "barScalaScan", [&p] { p.setScaleScan(!p.scaleScan, true); }), smallWidth);
    m_scalaHold = fixed(barButton(this, "barScalaHold", [&s] { s.setScalaHold(!s.scalaHold()); }), smallWidth);

    // The fixed widths and gaps take 596 pixels, and ISO, TERCA and SCALA share the rest as 3 : 4
    // : 4. A bar of 1146 pixels leaves 550, which gives 150, 200 and 200.
    row->addWidget(m_iso, 3);
    row->addSpacing(10);
    row->addWidget(m_terca, 4);
    row->addSpacing(4);
    row->addWidget(m_tercaScan);
    row->addSpacing(4);
    row->addWidget(m_tercaHold);
    row->addSpacing(10);
    row->addWidget(m_down);
    row->addSpacing(4);
    row->addWidget(m_transZero);
    row->addSpacing(4);
    row->addWidget(m_up);
    row->addSpacing(10);
    row->addWidget(m_scala, 4);
    row->addSpacing(4);
    row->addWidget(m_scalaScan);
    row->addSpacing(4);
    row->addWidget(m_scalaHold);
    // Subscribed after all the buttons exist, since refresh touches them. The call that follows
    // shows the present state without waiting for a change.
    changes_ = live_.onChanged([this] { refresh(); });
    refresh();
}

void LiveShortcutBar::refresh()
{
    ++m_refreshes;
    auto& s = live_;
    const auto& p = s.play();
    const auto tr = [&s](const char* text) { return qs(s.context().translate(text)); };
    const bool voiced = !p.harmony.voices.empty();
    showBarButton(m_iso, "◉ " + tr("ISO"), p.harmony.iso, nullptr, 19);
    const QColor off = palette().buttonText().color();
    showDot(m_terca, voiced, off);
    showBarButton(m_terca, qs(s.tercaButtonText()), voiced, nullptr, 16);
    // The tint colours the button while it is off; when lit, the accent takes its place.
    showBarButton(m_tercaScan, tr("Scan"), p.harmonyScaleScan, "rgba(0,188,212,64)");
    showBarButton(m_tercaHold, tr("HOLD"), s.tercaHold(), "rgba(255,152,0,77)");
    const int count = s.microtunedNoteCount();
    showDot(m_scala, count > 0, off);
    showBarButton(m_scala, qs(s.scalaButtonText()), count > 0, nullptr, 16);
    showBarButton(m_scalaScan, tr("Scan"), p.scaleScan, "rgba(156,39,176,64)");
    showBarButton(m_scalaHold, tr("HOLD"), s.scalaHold(), "rgba(255,152,0,77)");
    m_transValue->setText(qs(s.transposeBarText()));
    setStyleIfChanged(m_transValue, "font-size:22px;font-weight:900;");
    // The border takes the accent colour for any transposition other than 0, up or down.
    setStyleIfChanged(m_transZero, QString("QPushButton{border-radius:10px;border:2px solid %1;}")
                                       .arg(p.transposeSemitones != 0 ? accent : "palette(mid)"));
}

} // namespace brovane::synth_screen
