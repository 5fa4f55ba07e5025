#include "app/synth_model/ui/mini_keyboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brovane::synth_model {

QPainterPath keyOutline(const QRectF& r, double radius)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - radius);
    path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    path.lineTo(r.left() + radius, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
    path.closeSubpath();
    return path;
}

class MiniKeyboard::Key : public QWidget {
  public:
    Key(MiniKeyboard& board, int note) : QWidget(&board), board_(board), note_(note)
    {
        setObjectName(board.prefix_ + QString::number(note));
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    int note() const { return note_; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool black = MiniKeyboard::isBlack(note_);
        const auto colour = board_.colours_.find(note_);
        const bool coloured = colour != board_.colours_.end();
        const QColor face = coloured ? colour->second : (black ? QColor("#1E1E1E") : QColor(Qt::white));

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Square tops, rounded feet.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = std::min(4.0, r.width() / 4);
        const QPainterPath path = keyOutline(r, radius);
        p.fillPath(path, face);
        p.setPen(QPen(QColor(0, 0, 0, 138), 1));
        p.drawPath(path);

        const auto label = board_.labels_.find(note_);
        QFont font = p.font();
        if (label != board_.labels_.end()) {
            font.setBold(true);
            font.setPixelSize(std::max(8, std::min(12, width() / 2 + 2)));
            p.setFont(font);
            p.setPen(black && !coloured ? Qt::white : Qt::black);
            p.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom, label->second);
        }
        else if (note_ % 12 == 0) {
            font.setPixelSize(std::max(7, std::min(9, width() / 2)));
            p.setFont(font);
            p.setPen(QColor("#8A8A8A"));
            p.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom,
                       QStringLiteral("C%1").arg(note_ / 12 - 1));
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (board_.onTap_ && event->button() == Qt::LeftButton) {
            // The tap may rebuild the keyboard; keep the note and the callback before calling out.
            const auto tap = board_.onTap_;
            tap(note_);
            return;
        }
        QWidget::mousePressEvent(event);
    }

  private:
    MiniKeyboard& board_;
    int note_;
};

MiniKeyboard::MiniKeyboard(QString keyPrefix, int lowest, std::map<int, QColor> colours, std::map<int, QString> labels,
                           OnTap onTap, int height, QWidget* parent)
    : QWidget(parent), prefix_(std::move(keyPrefix)), lowest_(lowest)
{
    setFixedHeight(height);
    setMinimumWidth(21 * 12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setKeys(lowest, std::move(colours), std::move(labels), std::move(onTap));
}

bool MiniKeyboard::isBlack(int note)
{
    switch (((note % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

void MiniKeyboard::setKeys(int lowest, std::map<int, QColor> colours, std::map<int, QString> labels, OnTap onTap)
{
    colours_ = std::move(colours);
    labels_ = std::move(labels);
    onTap_ = std::move(onTap);
    if (keys_.empty() || lowest != lowest_) {
        lowest_ = lowest;
        makeKeys();
    }
    for (auto* key : keys_) {
        key->setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        key->update();
    }
}

void MiniKeyboard::makeKeys()
{
    for (auto* key : keys_)
        key->deleteLater();
    keys_.clear();
    // White keys first so the black ones lie on top of them.
    for (const bool black : {false, true})
        for (int note = lowest_; note < lowest_ + keyCount; ++note)
            if (isBlack(note) == black) {
                auto* key = new Key(*this, note);
                key->show();
                keys_.push_back(key);
            }
    placeKeys();
}

void MiniKeyboard::placeKeys()
{
    int whites = 0;
    for (int note = lowest_; note < lowest_ + keyCount; ++note)
        whites += isBlack(note) ? 0 : 1;
    if (whites == 0)
        return;
    const double w = static_cast<double>(width()) / whites;
    const int h = height();
    std::map<int, QRect> places;
    int white = 0;
    for (int note = lowest_; note < lowest_ + keyCount; ++note) {
        if (isBlack(note))
            continue;
        const int left = static_cast<int>(std::lround(white * w));
        const int right = static_cast<int>(std::lround((white + 1) * w));
        places[note] = QRect(left, 0, right - left, h);
        ++white;
        // The black key after this white one straddles the border to the next white key.
        const int next = note + 1;
        if (next < lowest_ + keyCount && isBlack(next)) {
            const double nextLeft = white * w;
            places[next] = QRect(static_cast<int>(std::lround(nextLeft - 0.32 * w)), 0,
                                 static_cast<int>(std::lround(0.64 * w)), static_cast<int>(std::lround(0.6 * h)));
        }
    }
    for (auto* key : keys_)
        if (const auto hit = places.find(key->note()); hit != places.end())
            key->setGeometry(hit->second);
        else
            key->hide(); // a black key as the first of the 36 has no white key before it
}

QSize MiniKeyboard::sizeHint() const
{
    return {21 * 26, height()};
}

void MiniKeyboard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeKeys();
}

} // namespace brovane::synth_model
