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

TransposeButton::TransposeButton(SynthScreenState& state, const char* key, int step, QWidget* parent)
    : QWidget(parent), state_(state), step_(step)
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
    p.drawText(rect(), Qt::AlignCenter, step_ < 0 ? "▼" : "▲");
}

void TransposeButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || held_)
        return;
    held_ = true;
    // A press that ends with the window losing its activation never gets its release.
    window()->installEventFilter(this);
    state_.transposeButtonEvent(step_, true, false);
    update();
}

void TransposeButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !held_)
        return;
    held_ = false;
    window()->removeEventFilter(this);
    state_.transposeButtonEvent(step_, false, false);
    update();
}

void TransposeButton::cancel()
{
    if (!held_)
        return;
    held_ = false;
    window()->removeEventFilter(this);
    state_.transposeButtonEvent(step_, false, true);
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
    return QWidget::event(event);
}

bool TransposeButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowDeactivate)
        cancel();
    return QWidget::eventFilter(watched, event);
}

LiveShortcutBar::LiveShortcutBar(SynthScreenState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("liveShortcuts");
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto& s = state_;
    auto& p = s.play();
    auto fixed = [](QPushButton* b, int width) {
        b->setFixedWidth(width);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return b;
    };
    iso_ = barButton(this, "barIso", [&s, &p] {
        p.toggleIso();
        s.setStateAndNotify({});
    });
    terca_ = barButton(this, "barTerca", [&s, &p] {
        p.toggleHarmony();
        s.setStateAndNotify({});
    });
    tercaScan_ =
        fixed(barButton(this, "barTercaScan", [&p] { p.setHarmonyScaleScan(!p.harmonyScaleScan, true); }), smallWidth);
    tercaHold_ = fixed(barButton(this, "barTercaHold", [&s] { s.setTercaHold(!s.tercaHold); }), smallWidth);
    down_ = new TransposeButton(s, "barTransDown", -1, this);
    transZero_ = fixed(barButton(this, "barTransZero", [&s] { s.setTranspose(0); }), 70);
    transValue_ = new QLabel(transZero_);
    transValue_->setObjectName("barTransValue");
    transValue_->setAlignment(Qt::AlignCenter);
    transValue_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* zeroLayout = new QHBoxLayout(transZero_);
    zeroLayout->setContentsMargins(0, 0, 0, 0);
    zeroLayout->addWidget(transValue_);
    up_ = new TransposeButton(s, "barTransUp", +1, this);
    scala_ = barButton(this, "barScala", [&s] { s.openMicroTuner(); });
    scalaScan_ = fixed(barButton(this, "barScalaScan", [&p] { p.setScaleScan(!p.scaleScan, true); }), smallWidth);
    scalaHold_ = fixed(barButton(this, "barScalaHold", [&s] { s.setScalaHold(!s.scalaHold); }), smallWidth);

    row->addWidget(iso_, 3);
    row->addSpacing(10);
    row->addWidget(terca_, 4);
    row->addSpacing(4);
    row->addWidget(tercaScan_);
    row->addSpacing(4);
    row->addWidget(tercaHold_);
    row->addSpacing(10);
    row->addWidget(down_);
    row->addSpacing(4);
    row->addWidget(transZero_);
    row->addSpacing(4);
    row->addWidget(up_);
    row->addSpacing(10);
    row->addWidget(scala_, 4);
    row->addSpacing(4);
    row->addWidget(scalaScan_);
    row->addSpacing(4);
    row->addWidget(scalaHold_);
    changes_ = state_.onChanged([this] { refresh(); });
    refresh();
}

void LiveShortcutBar::refresh()
{
    ++refreshes_;
    auto& s = state_;
    const auto& p = s.play();
    const auto tr = [&s](const char* text) { return qs(s.context().translate(text)); };
    const bool voiced = !p.harmony.voices.empty();
    showBarButton(iso_, "◉ " + tr("ISO"), p.harmony.iso, nullptr, 19);
    const QColor off = palette().buttonText().color();
    showDot(terca_, voiced, off);
    showBarButton(terca_, qs(s.tercaButtonText()), voiced, nullptr, 16);
    showBarButton(tercaScan_, tr("Scan"), p.harmonyScaleScan, "rgba(0,188,212,64)");
    showBarButton(tercaHold_, tr("HOLD"), s.tercaHold, "rgba(255,152,0,77)");
    const int count = s.microtunedNoteCount();
    showDot(scala_, count > 0, off);
    showBarButton(scala_, qs(s.scalaButtonText()), count > 0, nullptr, 16);
    showBarButton(scalaScan_, tr("Scan"), p.scaleScan, "rgba(156,39,176,64)");
    showBarButton(scalaHold_, tr("HOLD"), s.scalaHold, "rgba(255,152,0,77)");
    transValue_->setText(qs(s.transposeBarText()));
    setStyleIfChanged(transValue_, "font-size:22px;font-weight:900;");
    setStyleIfChanged(transZero_, QString("QPushButton{border-radius:10px;border:2px solid %1;}")
                                      .arg(p.transposeSemitones != 0 ? accent : "palette(mid)"));
}

} // namespace brovane::synth_screen
