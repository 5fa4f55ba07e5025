/*
 * Lays a page over its parent widget: a bar with a back button and the title, above an
 * ElementPlayerPanel that does the playing. push() shows the built page with an opacity fade, and
 * close(), which the back button calls, stops the player and then runs the onClosed callback. An
 * event filter on the parent keeps both at the same size.
 */
#include "app/players/ui/virtual_organ_screen.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::players {

VirtualOrganScreen::VirtualOrganScreen(ElementPlayerParams params, shell::UiThread& ui,
                                       const shell::Translator& translate, QWidget* parent,
                                       std::function<void()> onClosed)
    : QWidget(parent), m_onClosed(std::move(onClosed))
{
    setObjectName("virtualOrgan");
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* back = new QPushButton(QString::fromStdString("‹ " + translate("Kthehu")));
    back->setObjectName("organBack");
    connect(back, &QPushButton::clicked, this, [this] { close(); });
    bar->addWidget(back);
    auto* title = new QLabel(QString::fromStdString(translate("Organo virtuale") + "  ·  " + params.title));
    title->setObjectName("organTitle");
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    bar->addWidget(title, 1);
    column->addLayout(bar);
    // params is moved only here because the title above still reads params.title.
    m_player = new ElementPlayerPanel(std::move(params), ui, translate, this);
    column->addWidget(m_player, 0, Qt::AlignHCenter);
    column->addStretch(1);
    if (parent) {
        // The page sits in no layout of its parent, so eventFilter() repeats this setGeometry when
        // the parent is resized.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

void VirtualOrganScreen::push()
{
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The effect goes once the page stands: text renders sharper without it.
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    show();
    raise();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The callback runs while the page still exists. Deletion is deferred because the call can come
// from the clicked signal of a child button, which must outlive its own handler.
void VirtualOrganScreen::close()
{
    m_player->state().stop();
    hide();
    if (m_onClosed)
        m_onClosed();
    deleteLater();
}

bool VirtualOrganScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace brovane::players
