/*
 * Keeps a top-level window inside the free area of its screen, and lets the wheel roll a column
 * past controls without focus. fitOnScreen picks the screen, gets a frame from windowFrame, has
 * sizeWithinScreen cut the wanted size and then clamps the position. The wheel part is an event
 * filter set on the controls the panel holds at the time of the call; controls added later are not
 * covered.
 */
#include "app/shell/ui/screen_fit.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace brovane::shell {

QSize sizeWithinScreen(QSize wanted, const QRect& available, const QMargins& frame)
{
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    // In a free area of 1366 by 728 with the frame {4, 32, 4, 4}, a wanted 1000 by 900 becomes
    // 1000 by 692. Neither side goes below 1.
    return {std::max(1, std::min(wanted.width(), width)), std::max(1, std::min(wanted.height(), height))};
}

QMargins windowFrame(const QWidget* shownWindow)
{
    if (shownWindow != nullptr && shownWindow->isVisible()) {
        const QRect outer = shownWindow->frameGeometry();
        const QRect inner = shownWindow->geometry();
        const QMargins measured(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                                outer.bottom() - inner.bottom());
        // A shown window without a title bar in its measure gets the fixed margins below as well.
        if (measured.top() > 0)
            return measured;
    }
    // Before a window is mapped its frame is not known yet: a title bar and borders as the common desktops draw.
    return {4, 32, 4, 4};
}

void fitOnScreen(QWidget& window, QSize wanted)
{
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = parent && parent->screen() ? parent->screen() : window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window.resize(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrame(parent);
    const QSize size = sizeWithinScreen(wanted, available, frame);
    window.resize(size);
    // A window placed earlier (or by its own code) keeps its place when it fits there; else it moves in.
    const QRect inside = available.marginsRemoved(frame);
    QPoint at = window.pos();
    // QRect::right() is left + width - 1, hence the + 1: with inside from 4 to 1361 and a width of
    // 1000, x may be 362 at most. The inner max keeps the upper bound from dropping under the
    // lower one, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), inside.left(), std::max(inside.left(), inside.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), inside.top(), std::max(inside.top(), inside.bottom() + 1 - size.height())));
    if (window.testAttribute(Qt::WA_Moved) || window.isVisible())
        window.move(at);
}

namespace {

class WheelScrollsColumn final : public QObject {
  public:
    WheelScrollsColumn(QScrollArea* column, QObject* parent) : QObject(parent), column_(column) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* control = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Wheel || control == nullptr || control->hasFocus() || column_ == nullptr)
            return false;
        QCoreApplication::sendEvent(column_->verticalScrollBar(), event);
        // Stops the event here, so that the control doesn't change its value too.
        return true;
    }

  private:
    QPointer<QScrollArea> column_;
};

} // namespace

void wheelScrollsColumn(QWidget* panel, QScrollArea* column)
{
    auto* guard = new WheelScrollsColumn(column, panel);
    const auto guardAll = [guard](QWidget* control) {
        // StrongFocus takes the focus by click and Tab but not by wheel; otherwise rolling could
        // itself give the control the focus.
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(guard);
    };
    for (auto* combo : panel->findChildren<QComboBox*>())
        guardAll(combo);
    // Scroll bars are QAbstractSliders too. They are left out, as the column's own bar, if the
    // panel holds it, would pass its wheel events to itself without end.
    for (auto* slider : panel->findChildren<QAbstractSlider*>())
        if (qobject_cast<QScrollBar*>(slider) == nullptr)
            guardAll(slider);
    for (auto* spin : panel->findChildren<QAbstractSpinBox*>())
        guardAll(spin);
}

} // namespace brovane::shell
