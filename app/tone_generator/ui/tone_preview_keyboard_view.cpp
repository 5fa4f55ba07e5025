/*
 * Draws the preview keys and turns mouse and touch input into notes. The view makes one widget per
 * key of a shared key model. A key keeps no pressed state of its own: it calls press or release on
 * the model and asks the model again when it paints, and the model's change signal makes the keys
 * repaint. Geometry is set apart from creation, whenever the key area is resized, so the
 * constructor needs just the notes, colours and labels.
 */
#include "app/tone_generator/ui/tone_preview_keyboard_view.h"

#include "app/shell/ui/widgets.h"
#include "app/synth_model/ui/mini_keyboard.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::tone_generator {

namespace {

const QColor accent = shell::colour(shell::ColourRole::accent);

// One key: down sends the note, up or cancel releases it (the model sends the note off once).
class PreviewKeyWidget final : public QWidget {
  public:
    PreviewKeyWidget(TonePreviewKeyboard& keyboard, int note, bool black, QWidget* parent)
        : QWidget(parent), m_keyboard(keyboard), m_note(note), m_black(black)
    {
        setObjectName(QString("previewKey%1").arg(note));
        setAttribute(Qt::WA_AcceptTouchEvents);
    }
    void setLabel(QString label) { m_label = std::move(label); }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn in by a quarter pixel, half of the 0.5 pen, so the outline's stroke is not cut off
        // at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const QPainterPath path = synth_model::keyOutline(r, 3);
        const QColor fill = m_keyboard.isPressed(m_note) ? accent : (m_black ? Qt::black : Qt::white);
        p.fillPath(path, fill);
        QColor edge(0, 0, 0);
        edge.setAlphaF(0.54);
        p.setPen(QPen(edge, 0.5));
        p.drawPath(path);
        if (!m_label.isEmpty()) {
            QFont font = p.font();
            font.setPixelSize(8);
            p.setFont(font);
            p.drawText(QRectF(0, 0, width(), height() - 3), Qt::AlignHCenter | Qt::AlignBottom, m_label);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_keyboard.press(m_note);
    }
    // Qt keeps the mouse with the widget where the button went down, so the release arrives here
    // even when the pointer has left the key.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_keyboard.release(m_note);
    }
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // A second finger on the key comes as a TouchUpdate with a Pressed point, so the
            // points' states are read, not the event's type. Moved and resting points change
            // nothing.
            for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
                if (point.state() == QEventPoint::Pressed)
                    m_keyboard.press(m_note);
                else if (point.state() == QEventPoint::Released)
                    m_keyboard.release(m_note);
            }
            // Qt makes no mouse events from an accepted touch; ignored, it could press the same
            // note again through mousePressEvent.
            event->accept();
            return true;
        case QEvent::TouchCancel:
            // A cancelled touch brings no Released point to wait for, so the note is let go here.
            m_keyboard.release(m_note);
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

  private:
    TonePreviewKeyboard& m_keyboard;
    int m_note;
    bool m_black;
    QString m_label;
};

} // namespace

TonePreviewKeyboardView::TonePreviewKeyboardView(const shell::PageContext& context, TonePreviewKeyboard& keyboard,
                                                 QWidget* parent)
    : QWidget(parent), context_(context), m_keyboard(keyboard)
{
    setObjectName("tonePreviewKeyboard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_hint = new QLabel(
        QString::fromStdString(context_.translate("Ndize VexSynth që të dëgjosh tingullin ndërsa e ndërton.")), this);
    m_hint->setObjectName("previewHint");
    m_hint->setStyleSheet("color:#ff9800;");
    column->addWidget(m_hint);
    m_keysArea = new QWidget(this);
    m_keysArea->setFixedHeight(static_cast<int>(TonePreviewKeyboard::whiteHeight));
    m_keysArea->installEventFilter(this);
    column->addWidget(m_keysArea);
    // Whites first, so the blacks lie on top of them.
    for (const PreviewKey& key : m_keyboard.keys(1)) {
        auto* widget = new PreviewKeyWidget(m_keyboard, key.note, key.black, m_keysArea);
        widget->setLabel(QString::fromStdString(key.label));
        m_keys[key.note] = widget;
    }
    // Creation follows the model's order, so a white made after a black would cover it; raise()
    // lifts each black above its siblings.
    for (const PreviewKey& key : m_keyboard.keys(1))
        if (key.black)
            m_keys[key.note]->raise();
    changes_ = m_keyboard.changed().subscribe([this] {
        for (auto& [note, widget] : m_keys)
            widget->update();
    });
    refresh();
}

void TonePreviewKeyboardView::refresh()
{
    m_hint->setVisible(m_keyboard.showsHint());
}

bool TonePreviewKeyboardView::eventFilter(QObject* watched, QEvent* event)
{
    // The area's own resize is watched because its width, not the view's, sets the key positions.
    // The event is passed on, so the area still handles it.
    if (watched == m_keysArea && event->type() == QEvent::Resize)
        layoutKeys();
    return QWidget::eventFilter(watched, event);
}

void TonePreviewKeyboardView::layoutKeys()
{
    // The notes must be the same at any width: the lookup below expects a widget made in the
    // constructor.
    for (const PreviewKey& key : m_keyboard.keys(m_keysArea->width())) {
        // Edges on whole pixels from the model's positions, so neighbours meet without gaps.
        const int left = static_cast<int>(std::lround(key.x));
        // With x 10.4 and width 20.3 the key spans 10 to 31 and the next, at 30.7, starts at 31.
        // Rounding the width by itself would give 20 and leave a gap at 30.
        const int right = static_cast<int>(std::lround(key.x + key.width));
        m_keys[key.note]->setGeometry(left, 0, right - left, static_cast<int>(key.height));
    }
}

} // namespace brovane::tone_generator
