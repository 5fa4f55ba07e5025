/*
 * Draws the stored performances as tiles under a bar of folders, with the menus that act on them.
 * LiveGrid::refresh() reads the model, makes a new header, takes tiles from the pool by item id,
 * lays them out and only then fills them. Taps and menu choices go back to the LiveGridModel.
 * Menus and prompts are mostly opened through a zero timer, so the event that asked for them ends
 * before its widget can be replaced. The model must outlive these widgets, which hold it by
 * reference.
 */
#include "app/synth_screen/ui/live_grid.h"

#include "app/synth_panels/ui/synth_widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace brovane::synth_screen {

using synth_panels::buttonText;
using synth_panels::qs;

namespace {

constexpr int tileGap = 8;
constexpr int gridTileWidth = 220;
constexpr int gridTileHeight = 112;
constexpr int glideMs = 200;
// Shared by the tiles and the folder chips, so a long press feels the same on both.
constexpr int longPressMs = 550;

QString liveText(const LiveGridModel& model, const char* source, const shell::TextParams& params = {})
{
    return qs(model.text(source, params));
}

// A glyph drawn in a colour, for the star of the favourites and the signs of the tiles.
QIcon glyphIcon(const QString& glyph, const QColor& colour)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// A press held this long runs `action` instead of the click.
void onLongPress(QAbstractButton* button, std::function<void()> action)
{
    // A child of the button, so it goes with it. A release before the time is up stops it, and the
    // action does not run.
    auto* timer = new QTimer(button);
    timer->setSingleShot(true);
    timer->setInterval(longPressMs);
    QObject::connect(button, &QAbstractButton::pressed, timer, qOverload<>(&QTimer::start));
    QObject::connect(button, &QAbstractButton::released, timer, &QTimer::stop);
    QObject::connect(timer, &QTimer::timeout, button, [button, action = std::move(action)] {
        // The mark lets a click handler tell that the press was already used. The button is let up
        // first, so it does not stay drawn as pressed while the action runs.
        button->setProperty("longPressed", true);
        button->setDown(false);
        action();
    });
}

// Reads the mark and clears it in one step, so a long press swallows one click at most.
bool takeLongPress(QObject* button)
{
    const bool was = button->property("longPressed").toBool();
    button->setProperty("longPressed", false);
    return was;
}

QToolButton* iconButton(QWidget* parent, const std::string& key, const QString& tip, const QIcon& icon,
                        const QString& text = {})
{
    auto* b = new QToolButton(parent);
    b->setObjectName(qs(key));
    b->setToolTip(tip);
    if (!icon.isNull())
        b->setIcon(icon);
    if (!text.isEmpty())
        b->setText(text);
    b->setAutoRaise(true);
    b->setMinimumSize(30, 30);
    return b;
}

QString chipStyle()
{
    // arg replaces both places of %1, so the fill and the border of a checked chip get the same
    // colour.
    return QString("QPushButton{border:1px solid #777;border-radius:13px;padding:3px 10px;}"
                   "QPushButton:checked{background:%1;color:black;border-color:%1;}")
        .arg(liveAccent().name());
}

} // namespace

QColor liveTileColour(int index)
{
    static constexpr unsigned colours[] = {0x3A3F47, 0xB8862B, 0x2F6F9F, 0x2E7D5B, 0x8E3B46,
                                           0x6A4C93, 0x1F7A7A, 0xB0562C, 0x5C6B2E, 0x7A6A58};
    // An index outside the table takes the nearest end: -3 gives the first colour and 42 the last.
    // The upper limit has to follow the length of the table.
    return QColor::fromRgb(colours[std::clamp(index, 0, 9)]);
}

QColor liveAccent()
{
    return QColor::fromRgb(0xE0A030);
}

// ---- The tile ----

LiveTile::LiveTile(LiveGridModel& model, QWidget* parent) : QFrame(parent), model_(model)
{
    // Asks Qt to repaint the tile when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    // One animation from 0 to 1 moves the fill and the frame together; setLook() sets the two
    // ends.
    m_glide = new QVariantAnimation(this);
    m_glide->setDuration(glideMs);
    m_glide->setStartValue(0.0);
    m_glide->setEndValue(1.0);
    connect(m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // Adding 0.5 before the cut rounds to the nearest step: from 10 to 13 at half way, 11.5
        // becomes 12.
        const auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
        m_fill = QColor(mix(m_fillFrom.red(), m_fillTo.red()), mix(m_fillFrom.green(), m_fillTo.green()),
                        mix(m_fillFrom.blue(), m_fillTo.blue()), mix(m_fillFrom.alpha(), m_fillTo.alpha()));
        m_frame = m_frameFrom + (m_frameTo - m_frameFrom) * t;
        update();
    });
    m_menu = new QToolButton(this);
    m_menu->setText(QString::fromUtf8("⋯"));
    m_menu->setAutoRaise(true);
    // Hidden until rebuild() finds an item in the tile, as an empty one has no item menu.
    m_menu->hide();
    connect(m_menu, &QToolButton::clicked, this, [this] { openMenu(); });
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(longPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // Set before the menu opens, so the release that ends this press does not open the
        // performance too.
        m_pressHandled = true;
        openMenu();
    });
}

// Gives the tile an item, or makes it an empty box when view is null. The view is copied, so the
// caller's may go afterwards. The tile has to have its size already, since rebuild() picks the
// form from the height.
void LiveTile::showItem(const LiveGridModel::LiveItemView* view, int number, bool listRow)
{
    const std::optional<std::string> id = view ? std::optional(view->id) : std::nullopt;
    // Only the same item glides to a new look; a tile that now shows another item takes its look at once.
    const bool sameItem = m_id == id && m_list == listRow;
    m_id = id;
    m_view = view ? *view : LiveGridModel::LiveItemView{};
    m_number = number;
    m_list = listRow;
    // Named by item where there is one and by place otherwise, so a widget can be found by what it
    // shows.
    setObjectName(id ? qs("liveTile_" + *id) : qs("liveEmpty" + std::to_string(number)));
    QColor fill(Qt::transparent);
    bool framed = false;
    if (id) {
        // The current item is marked in two ways: a list row is filled with the accent colour,
        // while a grid tile keeps its own colour and gets a frame. An item whose view says it does
        // not exist is drawn paler, except for the current list row.
        const bool current = model_.liveSelected() == id;
        if (listRow) {
            fill = current ? liveAccent() : palette().color(QPalette::Base);
            if (!current && !m_view.exists)
                fill.setAlphaF(0.4);
        }
        else {
            fill = liveTileColour(m_view.colour);
            if (!m_view.exists)
                fill.setAlphaF(0.35);
            framed = current;
        }
    }
    // Before rebuild(), which sets m_built: the first look of a new tile is therefore taken at
    // once and does not glide in from nothing.
    setLook(fill, framed, sameItem);
    rebuild();
}

// Sets the look the tile should end with. It jumps there when the tile is new, hidden or showing
// another item, and glides otherwise.
void LiveTile::setLook(const QColor& fill, bool framed, bool glide)
{
    const double frame = framed ? 1.0 : 0.0;
    if (!m_built || !isVisible() || !glide) {
        // A glide still running would write over the new colour at its next step, so it ends
        // first.
        m_glide->stop();
        m_fill = m_fillTo = fill;
        m_frame = m_frameTo = frame;
        update();
        return;
    }
    // The target is the same, so a running glide goes on. Without this each refresh during a glide
    // would start it again.
    if (fill == m_fillTo && frame == m_frameTo)
        return;
    // Starts from what is drawn now and not from the old target, so a glide broken off half way
    // turns without a jump.
    m_fillFrom = m_fill;
    m_frameFrom = m_frame;
    m_fillTo = fill;
    m_frameTo = frame;
    // Starting an animation that is already running does nothing, so it is stopped first.
    m_glide->stop();
    m_glide->start();
}

// Settles what depends on the size and the item: the full or low form, the tooltip and the menu
// button. It runs after each change of either.
void LiveTile::rebuild()
{
    m_full = !m_list && height() >= liveTileFullHeight;
    m_built = true;
    setToolTip(m_id ? qs(m_view.name) : liveText(model_, "Kuti bosh"));
    m_menu->setVisible(m_id.has_value());
    if (!m_id) {
        update();
        return;
    }
    m_menu->setObjectName(qs("liveMenu_" + *m_id));
    const bool dark = m_list && model_.liveSelected() == m_id;
    QPalette menuPalette = m_menu->palette();
    // The button's sign follows the ground under it: black on the accent of the current row, the
    // normal text colour on other rows and white on a coloured tile.
    menuPalette.setColor(QPalette::ButtonText,
                         m_list ? (dark ? QColor(Qt::black) : palette().color(QPalette::Text)) : QColor(Qt::white));
    m_menu->setPalette(menuPalette);
    const int side = 26;
    // At the right edge, in the top corner of a full tile and centred on rows and low tiles. With
    // a width of 220 it starts at 190, past the 186 where paintEvent() ends its text on those.
    m_menu->setGeometry(width() - side - 4, m_list || !m_full ? (height() - side) / 2 : 3, side, side);
    update();
}

QString LiveTile::numberText() const
{
    if (!m_list)
        return QString::number(m_number);
    // Rows pad the number to four digits, 7 becoming "0007". A longer number is not cut.
    return QString::number(m_number).rightJustified(4, '0');
}

namespace {

QFont pixelFont(const QFont& base, int pixels, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Text in a box of at most `lines` lines, the rest cut with an ellipsis.
void drawFitted(QPainter& painter, const QRect& box, const QString& text, int lines, int flags = 0)
{
    const QFontMetrics metrics(painter.font());
    // Word wrap leaves unused room at the line ends, so text of several lines is cut about four
    // characters earlier. A box 204 wide with two lines and characters 8 wide allows 408 - 32 =
    // 376 pixels.
    const int room = lines == 1 ? box.width() : box.width() * lines - metrics.averageCharWidth() * 4;
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(1, room));
    painter.drawText(box, flags | (lines > 1 ? Qt::TextWordWrap : 0), shown);
}

} // namespace

// Draws from the values the glide moves, m_fill and m_frame, so each step of it needs just an
// update(). The three forms are a list row, a full tile and a low tile, with the empty box before
// them.
void LiveTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 3-pixel frame falls outside its line, so the box is drawn 1.5 pixels in to keep
    // it whole.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    if (!m_id) {
        QPen pen(palette().color(QPalette::Mid), 1, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 8, 8);
        QFont font = painter.font();
        // A third of the height within 14 to 30 pixels: a box 112 high gives 37 and is held at 30.
        font.setPixelSize(std::clamp(height() / 3, 14, 30));
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, "+");
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, 8, 8);
    // The row's fill tells whether it is current, so the item's own colour is shown as a strip on
    // the left.
    if (m_list) {
        QColor strip = liveTileColour(m_view.colour);
        painter.setBrush(strip);
        painter.drawRoundedRect(QRectF(box.left(), box.top(), 8, box.height()), 3, 3);
    }
    if (m_frame > 0.01) {
        QColor amber = liveAccent();
        // The frame fades in and out through its opacity. Near 0 it is not drawn at all.
        amber.setAlphaF(std::clamp(m_frame, 0.0, 1.0));
        painter.setPen(QPen(amber, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 8, 8);
    }
    // Read from the model and not from the glide, so the text colour changes at once while the
    // fill is still moving.
    const bool current = model_.liveSelected() == m_id;
    const QString name = qs(m_view.name);
    const QString summary = qs(m_view.summary);
    const int right = width() - 34; // the menu button's place
    const QFont base = font();
    if (m_list) {
        const QColor text = current ? QColor(Qt::black) : palette().color(QPalette::Text);
        painter.setFont(pixelFont(base, 13, true));
        painter.setPen(current ? QColor(Qt::black) : liveAccent());
        painter.drawText(QRect(16, 0, 46, height()), Qt::AlignVCenter | Qt::AlignLeft, numberText());
        const int x = 16 + 46 + 4;
        int end = right;
        if (m_view.favourite) {
            painter.setPen(liveAccent());
            painter.drawText(QRect(end - 18, 0, 18, height()), Qt::AlignCenter, QString::fromUtf8("★"));
            end -= 20;
        }
        // The room is shared 5 to 6 between name and summary. A row 600 wide without a star has
        // 566 - 66 = 500: the name gets 227 less a gap of 6, and the summary starts at 293 with
        // 272. The lower limit keeps the widths positive on a very narrow row.
        const int share = std::max(10, end - x);
        painter.setPen(text);
        painter.setFont(pixelFont(base, 16, true));
        drawFitted(painter, QRect(x, 0, share * 5 / 11 - 6, height()), name, 1, Qt::AlignVCenter);
        painter.setFont(pixelFont(base, 11, false));
        drawFitted(painter, QRect(x + share * 5 / 11, 0, share * 6 / 11, height()), summary, 1, Qt::AlignVCenter);
        return;
    }
    painter.setPen(Qt::white);
    painter.setFont(pixelFont(base, 13, true));
    const QFontMetrics numberMetrics(painter.font());
    const QString number = numberText();
    if (m_full) {
        // x moves on past the number and the sign, so the star follows them however many digits
        // the number has.
        int x = 8;
        painter.drawText(QRect(x, 4, 60, 24), Qt::AlignVCenter, number);
        x += numberMetrics.horizontalAdvance(number) + 6;
        painter.setFont(pixelFont(base, 13, false));
        painter.drawText(QRect(x, 4, 20, 24), Qt::AlignVCenter, QString::fromUtf8(m_id->starts_with("p:") ? "▦" : "♪"));
        x += 20;
        if (m_view.favourite) {
            painter.setPen(liveAccent());
            painter.drawText(QRect(x, 4, 20, 24), Qt::AlignVCenter, QString::fromUtf8("★"));
            painter.setPen(Qt::white);
        }
        const QFont nameFont = pixelFont(base, 14, true);
        painter.setFont(nameFont);
        const int nameHeight = QFontMetrics(nameFont).lineSpacing() * 2;
        const QRect nameBox(8, 30, width() - 16, nameHeight);
        drawFitted(painter, nameBox, name, 2);
        // The height the name really takes, two lines at most. A name on one line lets the summary
        // move up to it.
        const int nameUsed =
            std::min(nameHeight, QFontMetrics(nameFont).boundingRect(nameBox, Qt::TextWordWrap, name).height());
        painter.setFont(pixelFont(base, 11, false));
        const int top = 30 + nameUsed + 4;
        const int summaryHeight = QFontMetrics(painter.font()).lineSpacing() * 2;
        // The summary gets two lines, or less when the tile ends sooner.
        drawFitted(painter, QRect(8, top, width() - 16, std::min(summaryHeight, height() - top - 4)), summary, 2);
        return;
    }
    // A low tile has room for the number, the star and the name; the summary is left out.
    painter.drawText(QRect(8, 0, 40, height()), Qt::AlignVCenter, number);
    int end = right;
    if (m_view.favourite) {
        painter.setPen(liveAccent());
        painter.drawText(QRect(end - 18, 0, 18, height()), Qt::AlignCenter, QString::fromUtf8("★"));
        painter.setPen(Qt::white);
        end -= 20;
    }
    const int x = 14 + numberMetrics.horizontalAdvance(number);
    painter.setFont(pixelFont(base, 14, true));
    drawFitted(painter, QRect(x, 2, std::max(1, end - x), height() - 4), name, 2, Qt::AlignVCenter);
}

void LiveTile::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Before the first showItem() there is nothing to place. Later a new height may change the
    // tile between its full and low form.
    if (m_built)
        rebuild();
}

void LiveTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Each left press starts afresh. The timer runs for a tile with an item only, as an empty
        // box opens its menu on release.
        m_pressHandled = false;
        if (m_id)
            m_longPress->start();
    }
    QFrame::mousePressEvent(event);
}

void LiveTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped whatever the button. A release outside the tile then counts as a change of mind and
    // does nothing, like one after the menu was opened by the same press.
    m_longPress->stop();
    if (event->button() != Qt::LeftButton || m_pressHandled || !rect().contains(event->position().toPoint()))
        return;
    if (!m_id) {
        // The window may close before the timer fires, and the guarded pointer is then null. If
        // the tile itself goes first, the call is dropped.
        QPointer<QWidget> over = window();
        LiveGridModel* model = &model_;
        QTimer::singleShot(0, this, [model, over] {
            if (over)
                showEmptyTileMenu(*model, over);
        });
        return;
    }
    // A copy, because opening the item may refresh the grid and change or remove this tile while
    // the call is running.
    const std::string id = *m_id;
    model_.openLiveItem(id);
}

void LiveTile::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    // The same press must not open the menu a second time through the timer, nor the performance
    // on release.
    m_longPress->stop();
    m_pressHandled = true;
    if (m_id)
        openMenu();
}

void LiveTile::openMenu()
{
    if (!m_id)
        return;
    QPointer<QWidget> over = window();
    LiveGridModel* model = &model_;
    // The id is taken now, since the tile may show another item by the time the menu opens.
    QTimer::singleShot(0, this, [model, over, id = *m_id] {
        if (over)
            showLiveItemMenu(*model, id, over);
    });
}

// Hands out the tile that showed this key in the last round, or a new one, so that an item keeps
// its tile and can glide when it moves or changes. Take each key once a round, as the pool
// remembers one tile per key. A tile moved to another parent is hidden by Qt and has to be shown
// again.
LiveTile* LiveTilePool::take(const std::string& key, LiveGridModel& model, QWidget* parent)
{
    LiveTile* tile = nullptr;
    if (const auto it = m_previous.find(key); it != m_previous.end()) {
        tile = it->second;
        m_previous.erase(it);
    }
    if (tile == nullptr) {
        tile = new LiveTile(model, parent);
    }
    else if (tile->parentWidget() != parent) {
        tile->setParent(parent);
    }
    m_current[key] = tile;
    return tile;
}

// Ends the round once all tiles are taken. If the last round had A and B and this one took A and
// C, A was reused, C is new and B goes here.
void LiveTilePool::finish()
{
    for (auto& [key, tile] : m_previous)
        if (tile) {
            tile->hide();
            // Not deleted at once, as the refresh may have been started from an event of this very
            // tile.
            tile->deleteLater();
        }
    m_previous = std::move(m_current);
    m_current.clear();
}

// ---- Dialogs ----

void showLiveItemMenu(LiveGridModel& model, const std::string& id, QWidget* over)
{
    QDialog dialog(over);
    dialog.setObjectName("liveItemMenu");
    const QString name = qs(model.liveItemName(id));
    dialog.setWindowTitle(name);
    auto* column = new QVBoxLayout(&dialog);
    auto* title = new QLabel(name, &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    column->addWidget(title);
    // The buttons note the choice and close the dialog; it is carried out after exec() returns.
    // Closing in any other way leaves it empty and changes nothing.
    std::optional<std::string> choice;
    auto* swatches = new QHBoxLayout();
    const int present = model.liveTileColourIndex(id);
    auto* buttons = new QVBoxLayout();
    for (const auto& entry : model.liveItemMenu(id)) {
        QAbstractButton* button = nullptr;
        if (entry.key.starts_with("liveColour")) {
            // The prefix liveColour has ten characters, so liveColour7 gives 7. What follows the
            // prefix has to be a number.
            const int index = std::stoi(entry.key.substr(10));
            auto* swatch = new QToolButton(&dialog);
            swatch->setFixedSize(30, 30);
            const bool framed = index == present;
            swatch->setStyleSheet(QString("background:%1;border:%2px solid %3;border-radius:6px;")
                                      .arg(liveTileColour(index).name())
                                      .arg(framed ? 3 : 1)
                                      .arg(framed ? liveAccent().name() : QString("rgba(255,255,255,60)")));
            swatches->addWidget(swatch);
            button = swatch;
        }
        else {
            auto* b = new QPushButton(buttonText(qs(entry.label)), &dialog);
            b->setStyleSheet("text-align:left;padding:6px 10px;");
            buttons->addWidget(b);
            button = b;
        }
        button->setObjectName(qs(entry.key));
        // The choice is copied into the handler, while the dialog and the result are captured by
        // reference: both live on this stack until exec() is over.
        QObject::connect(button, &QAbstractButton::clicked, &dialog, [&dialog, &choice, value = entry.choice] {
            choice = value;
            dialog.accept();
        });
    }
    swatches->addStretch(1);
    column->addLayout(swatches);
    column->addLayout(buttons);
    dialog.exec();
    // exec() runs an event loop in which the window may have closed, so the model is asked again
    // before anything is changed.
    if (choice && model.shown())
        model.applyLiveItemChoice(id, *choice);
}

void showEmptyTileMenu(LiveGridModel& model, QWidget* over)
{
    QDialog dialog(over);
    dialog.setObjectName("liveEmptyMenu");
    dialog.setWindowTitle(liveText(model, "Kuti bosh"));
    auto* column = new QVBoxLayout(&dialog);
    auto* title = new QLabel(liveText(model, "Kuti bosh"), &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    std::optional<std::string> choice;
    for (const auto& entry : model.emptyTileMenu()) {
        auto* b = new QPushButton(buttonText(qs(entry.label)), &dialog);
        b->setObjectName(qs(entry.key));
        b->setStyleSheet("text-align:left;padding:6px 10px;");
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &choice, value = entry.choice] {
            choice = value;
            dialog.accept();
        });
        column->addWidget(b);
    }
    dialog.exec();
    // As with the item menu, the choice is applied after the dialog has gone and only if the
    // window is still shown.
    if (choice && model.shown())
        model.applyEmptyTileChoice(*choice);
}

void showLiveFolderGrid(LiveGridModel& model, QWidget* over)
{
    QDialog dialog(over);
    dialog.setObjectName("liveFolderGrid");
    dialog.setWindowTitle(liveText(model, "Dosjet e performancave"));
    auto* column = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout();
    grid->setSpacing(tileGap);
    // The live page has its own list of folders and its own labels, so both are chosen by the same
    // condition.
    const auto folders = model.liveMode() ? model.livePageFolders() : model.liveFolderNames();
    std::optional<std::string> chosen;
    int at = 0;
    for (const auto& folder : folders) {
        const QString label = qs(model.liveMode() ? model.livePageFolderLabel(folder) : model.liveFolderLabel(folder));
        const auto count = model.liveItemsOf(folder).size();
        auto* tile = new QPushButton(&dialog);
        tile->setObjectName(qs("folderTile_" + folder));
        // The name is cut to 300 pixels before the count is added below it, so a long name cannot
        // widen the whole grid.
        tile->setText(buttonText(tile->fontMetrics().elidedText(label, Qt::ElideRight, 2 * 150)) + "\n" +
                      liveText(model, "{n} performanca", {{"n", std::to_string(count)}}));
        tile->setMinimumSize(160, 64);
        const bool current = folder == model.currentLiveFolder();
        tile->setStyleSheet(current ? QString("background:%1;color:black;font-weight:bold;").arg(liveAccent().name())
                                    : QString("font-weight:bold;"));
        QObject::connect(tile, &QPushButton::clicked, &dialog, [&dialog, &chosen, folder] {
            chosen = folder;
            dialog.accept();
        });
        // Three tiles to a row: the fifth, with at = 4, goes to row 1, column 1.
        grid->addWidget(tile, at / 3, at % 3);
        ++at;
    }
    column->addLayout(grid);
    auto* close = new QPushButton(liveText(model, "Mbyll"), &dialog);
    close->setObjectName("liveFolderGridClose");
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    dialog.exec();
    if (chosen && model.shown())
        model.showLiveFolder(*chosen, true);
}

// ---- The folder bar ----

LiveFolderRow::LiveFolderRow(LiveGridModel& model, const LiveFolderBar& bar, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const std::string current = model.currentLiveFolder();
    auto* previous = iconButton(this, bar.prefix + "FolderPrev", liveText(model, "Dosja e mëparshme"),
                                style()->standardIcon(QStyle::SP_ArrowLeft));
    // stepped is called before the folder changes, because the change can refresh the grid, and
    // that refresh reads the flag stepped sets. It is copied, as bar need not outlive the
    // constructor.
    connect(previous, &QToolButton::clicked, this, [this, stepped = bar.stepped] {
        if (stepped)
            stepped();
        model_.stepLiveFolder(-1);
    });
    row->addWidget(previous);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(qs(bar.prefix + "Folders"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    auto* chips = new QWidget(m_scroll);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 2, 0, 2);
    chipRow->setSpacing(6);
    const QIcon star = glyphIcon(QString::fromUtf8("★"), liveAccent());
    const QIcon folderSign = style()->standardIcon(QStyle::SP_DirIcon);
    m_count = static_cast<int>(bar.folders.size());
    for (int i = 0; i < m_count; ++i) {
        const std::string& folder = bar.folders[static_cast<std::size_t>(i)];
        // The three signs are folders of the program and not the user's, so they get no folder
        // icon and cannot be renamed by a long press.
        const bool user = folder != "*" && folder != "★" && folder != "♪";
        auto* chip = new QPushButton(chips);
        chip->setObjectName(qs(bar.prefix + "Folder_" + folder));
        chip->setCheckable(true);
        chip->setChecked(folder == current);
        // Remembered for scrollToCurrent(), which works out the place of the chip from it.
        if (folder == current)
            m_currentIndex = i;
        chip->setText(buttonText(qs(bar.label(folder))) + "  " + QString::number(model.liveItemsOf(folder).size()));
        if (folder == "★")
            chip->setIcon(star);
        else if (user)
            chip->setIcon(folderSign);
        chip->setStyleSheet(chipStyle());
        connect(chip, &QPushButton::clicked, this, [this, chip, folder, first = bar.chipTurnsToFirstPage] {
            // A click flips a checkable button by itself. The chip is set back to what the model
            // says, so it stays right even if the folder does not change.
            chip->setChecked(folder == model_.currentLiveFolder());
            if (takeLongPress(chip))
                return;
            model_.showLiveFolder(folder, first);
        });
        if (bar.chipRenames && user)
            onLongPress(chip, [this, folder] {
                // Posted, so that the press is dealt with before a rename can replace the row and
                // this chip with it.
                QTimer::singleShot(0, this, [this, folder] { model_.renameLiveFolder(folder); });
            });
        chipRow->addWidget(chip);
    }
    auto* create = iconButton(chips, bar.prefix + "NewFolder", liveText(model, "Dosje e re"),
                              style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    connect(create, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { model_.createLiveFolder(); }); });
    chipRow->addWidget(create);
    // These two buttons act on the current folder and appear only if it belongs to the user. Each
    // keeps the name it was made with.
    if (bar.folderEdits && model.isUserLiveFolder(current)) {
        auto* rename = iconButton(chips, bar.prefix + "RenameFolder", liveText(model, "Riemërto dosjen"), {},
                                  QString::fromUtf8("✎"));
        connect(rename, &QToolButton::clicked, this, [this, current] {
            QTimer::singleShot(0, this, [this, current] { model_.renameLiveFolder(current); });
        });
        chipRow->addWidget(rename);
        auto* remove = iconButton(chips, bar.prefix + "DeleteFolder", liveText(model, "Fshi dosjen"),
                                  style()->standardIcon(QStyle::SP_TrashIcon));
        connect(remove, &QToolButton::clicked, this, [this, current] { model_.deleteLiveFolder(current); });
        chipRow->addWidget(remove);
    }
    chipRow->addStretch(1);
    m_scroll->setWidget(chips);
    m_scroll->setFixedHeight(chips->sizeHint().height() + 4);
    // The wheel arrives at the viewport and not at this widget, so eventFilter() has to listen
    // there.
    m_scroll->viewport()->installEventFilter(this);
    row->addWidget(m_scroll, 1);

    auto* next = iconButton(this, bar.prefix + "FolderNext", liveText(model, "Dosja tjetër"),
                            style()->standardIcon(QStyle::SP_ArrowRight));
    connect(next, &QToolButton::clicked, this, [this, stepped = bar.stepped] {
        if (stepped)
            stepped();
        model_.stepLiveFolder(1);
    });
    row->addWidget(next);
    auto* all = iconButton(this, bar.prefix + "FolderGrid", liveText(model, "Të gjitha dosjet"),
                           style()->standardIcon(QStyle::SP_FileDialogListView));
    connect(all, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { showLiveFolderGrid(model_, window()); }); });
    row->addWidget(all);
    // Refreshing the grid makes a new row each time, so the scroll position is kept in the model
    // for the next one to take up.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { model_.setGridFolderScroll(value); });
}

// Brings a new row to the stored scroll position and, after a step, glides on towards the current
// folder.
void LiveFolderRow::scrollToCurrent(bool animate)
{
    // Waits for one turn of the event loop, because the scroll bar has no proper range until the
    // row is laid out.
    QTimer::singleShot(0, this, [this, animate] {
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        // A single folder has nowhere to glide to, and the count minus one below would be a
        // division by zero.
        if (!animate || m_count < 2 || !isVisible()) {
            bar->setValue(static_cast<int>(model_.gridFolderScroll()));
            return;
        }
        bar->setValue(static_cast<int>(model_.gridFolderScroll()));
        // No start value is set, so the glide begins at the position just restored.
        auto* glide = new QPropertyAnimation(bar, "value", this);
        glide->setDuration(220);
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        glide->setEasingCurve(easeOut);
        // The folder's place in the list as a share of the full range: with a maximum of 600 and
        // five folders, index 2 goes to 600 * 2 / 4 = 300. The first lands at 0 and the last at
        // the maximum.
        glide->setEndValue(bar->maximum() * m_currentIndex / (m_count - 1));
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

bool LiveFolderRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // An ordinary wheel moves the row sideways. The horizontal angle counts only when there is
        // no vertical one.
        const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        // Taken here, so the scroll area does not handle the same turn of the wheel again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The grid ----

LiveGrid::LiveGrid(LiveGridModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName("perfPanel");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("perfGrid");
    // layoutTiles() sets the size of the tile area itself, from the number of rows.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_tiles = new QWidget(m_scroll);
    m_scroll->setWidget(m_tiles);
    // The columns depend on the width of the viewport, so its resizing is watched and not that of
    // the grid.
    m_scroll->viewport()->installEventFilter(this);
    column_->addWidget(m_scroll, 1);
}

// Redraws everything from the model. The header is made anew, while the tiles are kept by item so
// that they can glide.
void LiveGrid::refresh()
{
    LiveGridModel& s = model_;
    // The live page may have left "♪" current, or a folder may be gone.
    const auto folders = s.liveFolderNames();
    // Done before anything below asks for the current folder, so that the bar, the count and the
    // tiles agree.
    if (std::find(folders.begin(), folders.end(), s.currentLiveFolder()) == folders.end())
        s.setLiveFolder("*");
    if (m_head != nullptr) {
        // Hidden at once and deleted later, as the click that led here may come from a button
        // inside it.
        m_head->hide();
        m_head->deleteLater();
    }
    m_head = new QWidget(this);
    auto* head = new QVBoxLayout(m_head);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(6);
    auto* buttons = new QHBoxLayout();
    auto* livePlay = new QPushButton(liveText(s, "LIVE PLAY"), m_head);
    livePlay->setObjectName("perfLivePlay");
    livePlay->setStyleSheet(
        QString("background:%1;color:black;font-weight:bold;padding:4px 14px;").arg(liveAccent().name()));
    connect(livePlay, &QPushButton::clicked, this, [this] { model_.openLivePage(); });
    buttons->addWidget(livePlay);
    auto* save =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), liveText(s, "Ruaj performancën"), m_head);
    save->setObjectName("perfSave");
    connect(save, &QPushButton::clicked, this, [this] { model_.savePerformance(); });
    buttons->addWidget(save);
    buttons->addStretch(1);
    head->addLayout(buttons);
    LiveFolderBar bar;
    bar.folders = folders;
    bar.label = [&s](const std::string& f) { return s.liveFolderLabel(f); };
    bar.prefix = "perf";
    // Marks that the folder was reached with an arrow; only then does the new bar glide to it.
    bar.stepped = [this] { m_stepScroll = true; };
    auto* folderRow = new LiveFolderRow(s, bar, m_head);
    head->addWidget(folderRow);
    const auto items = s.liveItemsOf();
    auto* count =
        new QLabel(liveText(s,
                            "{n} performanca · prek kutinë për ta hapur me mikserin dhe Master Bus-in; ... për dosje, "
                            "ngjyrë, emër",
                            {{"n", std::to_string(items.size())}}),
                   m_head);
    count->setObjectName("perfCount");
    count->setWordWrap(true);
    head->addWidget(count);
    column_->insertWidget(0, m_head);
    // The flag is read and cleared together, so the next refresh without a step leaves the bar
    // where it was.
    folderRow->scrollToCurrent(std::exchange(m_stepScroll, false));

    shown_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        LiveTile* tile = m_pool.take(items[i], s, m_tiles);
        shown_.push_back(tile);
    }
    // After the last take(): tiles of items that have left the folder go now.
    m_pool.finish();
    // The text of the last refresh goes before a new one is made, so that layoutTiles() finds one
    // label of this name at most.
    if (auto* old = m_tiles->findChild<QLabel*>("perfEmpty", Qt::FindDirectChildrenOnly))
        delete old;
    if (items.empty()) {
        // An empty folder and a store with no performance at all get different texts; the second
        // explains how to make one.
        const bool nothingStored = !s.anyPerformanceStored();
        auto* empty = new QLabel(
            nothingStored
                ? liveText(s, "Ende s'ka performanca. Bashko tingujt te Upper-at dhe shtyp \"Ruaj performancën\".")
                : liveText(s, "Kjo dosje është bosh."),
            m_tiles);
        empty->setObjectName("perfEmpty");
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->show();
    }
    // Comes before showItem(), because a tile chooses its form and places its menu button by its
    // size.
    layoutTiles();
    const auto views = s.liveItemViews(items);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // The views come in the order of the items, as the tiles do, so one index serves both. The
        // number shown counts from 1.
        shown_[i]->showItem(&views[i], static_cast<int>(i) + 1, false);
        shown_[i]->show();
    }
}

void LiveGrid::layoutTiles()
{
    const int width = std::max(1, m_scroll->viewport()->width());
    // n tiles have n - 1 gaps, so one gap is added to the width before dividing: 700 gives 708 /
    // 228 = 3 columns. A viewport of 180 gives 0, raised to 1, and the tile narrows to 180.
    const int columns = std::max(1, (width + tileGap) / (gridTileWidth + tileGap));
    const int tileWidth = std::min(gridTileWidth, (width - (columns - 1) * tileGap) / columns);
    // Rounded up: 7 tiles in 3 columns make (7 + 2) / 3 = 3 rows, and no tiles make none.
    const int rows = (static_cast<int>(shown_.size()) + columns - 1) / columns;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const int r = static_cast<int>(i) / columns;
        const int c = static_cast<int>(i) % columns;
        shown_[i]->setGeometry(c * (tileWidth + tileGap), r * (gridTileHeight + tileGap), tileWidth, gridTileHeight);
    }
    // At least as high as the viewport, so the area fills it even with few tiles.
    const int height = std::max(m_scroll->viewport()->height(), rows * (gridTileHeight + tileGap));
    m_tiles->resize(width, height);
    if (auto* empty = m_tiles->findChild<QLabel*>("perfEmpty", Qt::FindDirectChildrenOnly))
        empty->setGeometry(0, 0, width, std::max(80, m_scroll->viewport()->height()));
}

bool LiveGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        layoutTiles();
    return QWidget::eventFilter(watched, event);
}

} // namespace brovane::synth_screen
