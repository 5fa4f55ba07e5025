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
    Key(MiniKeyboard& board, int note) : QWidget(&board), m_board(board), m_note(note)
    {
        setObjectName(board.m_prefix + QString::number(note));
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    int note() const { return m_note; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool black = MiniKeyboard::isBlack(m_note);
        const auto colour = m_board.m_colours.find(m_note);
        const bool coloured = colour != m_board.m_colours.end();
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

        const auto label = m_board.m_labels.find(m_note);
        QFont font = p.font();
        if (label != m_board.m_labels.end()) {
            font.setBold(true);
            font.setPixelSize(std::max(8, std::min(12, width() / 2 + 2)));
            p.setFont(font);
            p.setPen(black && !coloured ? Qt::white : Qt::black);
            p.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom, label->second);
        }
        else if (m_note % 12 == 0) {
            font.setPixelSize(std::max(7, std::min(9, width() / 2)));
            p.setFont(font);
            p.setPen(QColor("#8A8A8A"));
            p.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom,
                       QStringLiteral("C%1").arg(m_note / 12 - 1));
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (m_board.onTap_ && event->button() == Qt::LeftButton) {
            // The tap may rebuild the keyboard; keep the note and the callback before calling out.
            const auto tap = m_board.onTap_;
            tap(m_note);
            return;
        }
        QWidget::mousePressEvent(event);
    }

  private:
    MiniKeyboard& m_board;
    int m_note;
};

MiniKeyboard::MiniKeyboard(QString keyPrefix, int lowest, std::map<int, QColor> colours, std::map<int, QString> labels,
                           OnTap onTap, int height, QWidget* parent)
    : QWidget(parent), m_prefix(std::move(keyPrefix)), m_lowest(lowest)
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
    m_colours = std::move(colours);
    m_labels = std::move(labels);
    onTap_ = std::move(onTap);
    if (m_keys.empty() || lowest != m_lowest) {
        m_lowest = lowest;
        makeKeys();
    }
    for (auto* key : m_keys) {
        key->setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        key->update();
    }
}

void MiniKeyboard::makeKeys()
{
    for (auto* key : m_keys)
        key->deleteLater();
    m_keys.clear();
    // White keys first so the black ones lie on top of them.
    for (const bool black : {false, true})
        for (int note = m_lowest; note < m_lowest + keyCount; ++note)
            if (isBlack(note) == black) {
                auto* key = new Key(*this, note);
                key->show();
                m_keys.push_back(key);
            }
    placeKeys();
}

void MiniKeyboard::placeKeys()
{
    int whites = 0;
    for (int note = m_lowest; note < m_lowest + keyCount; ++note)
        whites += isBlack(note) ? 0 : 1;
    if (whites == 0)
        return;
    const double w = static_cast<double>(width()) / whites;
    const int h = height();
    std::map<int, QRect> places;
    int white = 0;
    for (int note = m_lowest; note < m_lowest + keyCount; ++note) {
        if (isBlack(note))
            continue;
        const int left = static_cast<int>(std::lround(white * w));
        const int right = static_cast<int>(std::lround((white + 1) * w));
        places[note] = QRect(left, 0, right - left, h);
        ++white;
        // The black key after this white one straddles the border to the next white key.
        const int next = note + 1;
        if (next < m_lowest + keyCount && isBlack(next)) {
            const double nextLeft = white * w;
            places[next] = QRect(static_cast<int>(std::lround(nextLeft - 0.32 * w)), 0,
                                 static_cast<int>(std::lround(0.64 * w)), static_cast<int>(std::lround(0.6 * h)));
        }
    }
    for (auto* key : m_keys)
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
