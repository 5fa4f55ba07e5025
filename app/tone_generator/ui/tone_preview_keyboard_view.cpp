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
        : QWidget(parent), keyboard_(keyboard), note_(note), black_(black)
    {
        setObjectName(QString("previewKey%1").arg(note));
        setAttribute(Qt::WA_AcceptTouchEvents);
    }
    void setLabel(QString label) { label_ = std::move(label); }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const QPainterPath path = synth_model::keyOutline(r, 3);
        const QColor fill = keyboard_.isPressed(note_) ? accent : (black_ ? Qt::black : Qt::white);
        p.fillPath(path, fill);
        QColor edge(0, 0, 0);
        edge.setAlphaF(0.54);
        p.setPen(QPen(edge, 0.5));
        p.drawPath(path);
        if (!label_.isEmpty()) {
            QFont font = p.font();
            font.setPixelSize(8);
            p.setFont(font);
            p.drawText(QRectF(0, 0, width(), height() - 3), Qt::AlignHCenter | Qt::AlignBottom, label_);
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            keyboard_.press(note_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            keyboard_.release(note_);
    }
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
                if (point.state() == QEventPoint::Pressed)
                    keyboard_.press(note_);
                else if (point.state() == QEventPoint::Released)
                    keyboard_.release(note_);
            }
            event->accept();
            return true;
        case QEvent::TouchCancel:
            keyboard_.release(note_);
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

  private:
    TonePreviewKeyboard& keyboard_;
    int note_;
    bool black_;
    QString label_;
};

} // namespace

TonePreviewKeyboardView::TonePreviewKeyboardView(const shell::PageContext& context, TonePreviewKeyboard& keyboard,
                                                 QWidget* parent)
    : QWidget(parent), context_(context), keyboard_(keyboard)
{
    setObjectName("tonePreviewKeyboard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    hint_ = new QLabel(
        QString::fromStdString(context_.translate("Ndize VexSynth që të dëgjosh tingullin ndërsa e ndërton.")), this);
    hint_->setObjectName("previewHint");
    hint_->setStyleSheet("color:#ff9800;");
    column->addWidget(hint_);
    keysArea_ = new QWidget(this);
    keysArea_->setFixedHeight(static_cast<int>(TonePreviewKeyboard::whiteHeight));
    keysArea_->installEventFilter(this);
    column->addWidget(keysArea_);
    // Whites first, so the blacks lie on top of them.
    for (const PreviewKey& key : keyboard_.keys(1)) {
        auto* widget = new PreviewKeyWidget(keyboard_, key.note, key.black, keysArea_);
        widget->setLabel(QString::fromStdString(key.label));
        keys_[key.note] = widget;
    }
    for (const PreviewKey& key : keyboard_.keys(1))
        if (key.black)
            keys_[key.note]->raise();
    changes_ = keyboard_.changed().subscribe([this] {
        for (auto& [note, widget] : keys_)
            widget->update();
    });
    refresh();
}

void TonePreviewKeyboardView::refresh()
{
    hint_->setVisible(keyboard_.showsHint());
}

bool TonePreviewKeyboardView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == keysArea_ && event->type() == QEvent::Resize)
        layoutKeys();
    return QWidget::eventFilter(watched, event);
}

void TonePreviewKeyboardView::layoutKeys()
{
    for (const PreviewKey& key : keyboard_.keys(keysArea_->width())) {
        // Edges on whole pixels from the model's positions, so neighbours meet without gaps.
        const int left = static_cast<int>(std::lround(key.x));
        const int right = static_cast<int>(std::lround(key.x + key.width));
        keys_[key.note]->setGeometry(left, 0, right - left, static_cast<int>(key.height));
    }
}

} // namespace brovane::tone_generator
