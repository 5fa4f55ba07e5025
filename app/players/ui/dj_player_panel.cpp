/*
 * Shows the two-deck player as a panel floating towards the bottom right of its parent, either as
 * a small chip or as the full card. Control runs in a circle: a widget's signal calls the player,
 * the player notifies its listeners, and the panel's subscription redraws the widgets from the
 * player's state. Sliders are written back with their signals blocked, so a redraw is not taken
 * for a user's move. Collapsing and dragging live in the panel's own state, not the player's, so
 * their handlers redraw or place the panel themselves.
 */
#include "app/players/ui/dj_player_panel.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/overlay_room.h"
#include "app/shell/ui/widgets.h"

#include <QApplication>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace brovane::players {

namespace {

using Deck = TwoDeckPlayer::Deck;
constexpr int kCardWidth = 560;
constexpr int kSteps = 1000; // slider steps of 0..1 values

using shell::qs;

const char* letterOf(Deck deck)
{
    return deck == Deck::A ? "A" : "B";
}

// The slider has no parent yet: the layout it is added to gives it one. Callers turn its steps
// into a fraction by dividing by kSteps, so step 250 means 0.25.
QSlider* unitSlider(Qt::Orientation orientation, const QString& key)
{
    auto* slider = new QSlider(orientation);
    slider->setObjectName(key);
    slider->setRange(0, kSteps);
    return slider;
}

} // namespace

// Sees every widget of the program show, hide, move or resize, and says when one that keeps clear of the card did.
class KeepClearWatch : public QObject {
  public:
    KeepClearWatch(std::function<void()> changed, QObject* parent) : QObject(parent), m_changed(std::move(changed)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // As a filter on the application this runs for events of every kind, so the cheap type
        // test comes before the question about the widget.
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize) &&
            shell::keepsClearOfOverlays(watched))
            m_changed();
        // Never swallows the event: the watched widget still has to handle it.
        return false;
    }

  private:
    std::function<void()> m_changed;
};

// Leaving the dialog without a file changes nothing: the deck keeps its song and goes on playing.
void DjPlayerPanelState::chooseSong(Deck deck)
{
    const std::optional<std::string> path =
        m_files.pickFile(m_translate("Zgjidh këngën për deck-un {d}", {{"d", letterOf(deck)}}));
    if (path)
        m_player.loadDeck(deck, *path);
}

// Stopping both decks also closes the sound output, since none is left playing. The songs stay
// loaded, rewound to the start, for when the panel is shown again.
void DjPlayerPanelState::close()
{
    m_player.stopDeck(Deck::A);
    m_player.stopDeck(Deck::B);
    m_player.setVisible(false);
}

DjPlayerPanel::DjPlayerPanel(TwoDeckPlayer& player, shell::FileDialogs& files, const shell::Translator& translate,
                             QWidget* parent)
    : QFrame(parent), m_translate(translate), m_state(player, files, translate)
{
    setObjectName("djPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_chip = new QPushButton("DJ");
    m_chip->setObjectName("djShow");
    m_chip->setStyleSheet("QPushButton { background: #263238; color: white; border-radius: 14px; padding: 6px 14px; "
                          "font-weight: bold; }");
    // The player knows nothing of collapsing and will not notify, so the click has to redraw the
    // panel itself.
    connect(m_chip, &QPushButton::clicked, this, [this] {
        m_state.setCollapsed(false);
        render();
    });
    outer->addWidget(m_chip, 0, Qt::AlignRight | Qt::AlignBottom);

    m_card = new QFrame;
    m_card->setObjectName("djCard");
    m_card->setFixedWidth(kCardWidth);
    m_card->setStyleSheet("#djCard { background: #fafafa; border: 1px solid #9e9e9e; border-radius: 8px; }");
    auto* column = new QVBoxLayout(m_card);
    m_titleRow = new QWidget;
    m_titleRow->setCursor(Qt::SizeAllCursor);
    // The row is a plain widget without drag handling of its own; its mouse events are read in
    // eventFilter().
    m_titleRow->installEventFilter(this);
    auto* title = new QHBoxLayout(m_titleRow);
    title->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(qs(translate("DJ PLAYER")));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    title->addWidget(heading, 1);
    auto* hide = new QPushButton("–");
    hide->setObjectName("djHide");
    hide->setFixedWidth(30);
    connect(hide, &QPushButton::clicked, this, [this] {
        m_state.setCollapsed(true);
        render();
    });
    title->addWidget(hide);
    auto* close = new QPushButton("✕");
    close->setObjectName("djClose");
    close->setFixedWidth(30);
    connect(close, &QPushButton::clicked, this, [this] { m_state.close(); });
    title->addWidget(close);
    column->addWidget(m_titleRow);

    auto* decks = new QHBoxLayout;
    decks->addWidget(deckCard(Deck::A, m_decks[0]));
    decks->addWidget(deckCard(Deck::B, m_decks[1]));
    column->addLayout(decks);

    auto* cross = new QHBoxLayout;
    cross->addWidget(new QLabel("A"));
    m_cross = unitSlider(Qt::Horizontal, "djCross");
    connect(m_cross, &QSlider::valueChanged, this,
            [this](int v) { m_state.player().setCrossfade(static_cast<double>(v) / kSteps); });
    cross->addWidget(m_cross, 1);
    cross->addWidget(new QLabel("B"));
    column->addLayout(cross);
    // The button's name as the MIDI Map shows it, inside the one message.
    auto* hint = shell::hintLabel(qs(
        translate("Potenciometrat e jashtëm: Vex Synth › MIDI Map › \"{l}\", pastaj zgjidh DJ A / DJ B / Crossfader.",
                  {{"l", translate("Mëso")}})));
    hint->setWordWrap(true); // a whole line does not fit the card in every language
    column->addWidget(hint);
    outer->addWidget(m_card, 0, Qt::AlignRight | Qt::AlignBottom);

    // The panel is placed by its distance from the parent's far edges, so it must hear when the
    // parent is resized.
    if (parent)
        parent->installEventFilter(this);
    // Subscribes only once the widgets exist, because render() touches them all. The direct call
    // after it fills them in the first time, without waiting for a change in the player.
    m_changes = player.subscribe([this] { render(); });
    render();
}

DjPlayerPanel::~DjPlayerPanel()
{
    // The player can outlive the panel, so the subscription ends here, before any member that
    // render() uses is destroyed.
    m_changes.reset();
}

// Builds one deck's widgets, keeps in `card` those that render() updates later, and returns the
// frame for the caller to lay out. The deck's letter ends each object name, which keeps the two
// decks' names apart.
QFrame* DjPlayerPanel::deckCard(Deck deck, DeckCard& card)
{
    const QString d = letterOf(deck);
    card.frame = new QFrame;
    card.frame->setObjectName("djDeck" + d);
    auto* column = new QVBoxLayout(card.frame);
    auto* top = new QHBoxLayout;
    auto* letter = new QLabel(d);
    QFont big = letter->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    letter->setFont(big);
    top->addWidget(letter);
    card.name = new QLabel;
    card.name->setObjectName("djName" + d);
    card.name->setWordWrap(true);
    // Two lines are reserved whatever the text, so a long title or an error does not change the
    // card's height; the tooltip carries the full text.
    card.name->setFixedHeight(card.name->fontMetrics().lineSpacing() * 2);
    card.name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(card.name, 1);
    card.load = new QPushButton("⏏");
    card.load->setObjectName("djLoad" + d);
    card.load->setFixedWidth(34);
    connect(card.load, &QPushButton::clicked, this, [this, deck] { m_state.chooseSong(deck); });
    top->addWidget(card.load);
    column->addLayout(top);
    card.position = unitSlider(Qt::Horizontal, "djPos" + d);
    // render() moves this slider with its signals blocked, so playback does not end up here. Step
    // 250 in a 200-second song seeks to 200 * 250 / 1000 = 50 seconds.
    connect(card.position, &QSlider::valueChanged, this, [this, deck](int v) {
        TwoDeckPlayer& player = m_state.player();
        player.seek(deck, player.deck(deck).duration() * v / kSteps);
    });
    column->addWidget(card.position);
    auto* transport = new QHBoxLayout;
    card.time = new QLabel;
    card.time->setObjectName("djTime" + d);
    transport->addWidget(card.time, 1);
    card.stop = new QPushButton("■");
    card.stop->setObjectName("djStop" + d);
    connect(card.stop, &QPushButton::clicked, this, [this, deck] { m_state.player().stopDeck(deck); });
    transport->addWidget(card.stop);
    card.play = new QPushButton;
    card.play->setObjectName("djPlay" + d);
    connect(card.play, &QPushButton::clicked, this, [this, deck] { m_state.player().togglePlay(deck); });
    transport->addWidget(card.play);
    column->addLayout(transport);
    auto* mix = new QHBoxLayout;
    card.volume = unitSlider(Qt::Horizontal, "djVol" + d);
    connect(card.volume, &QSlider::valueChanged, this,
            [this, deck](int v) { m_state.player().setDeckVolume(deck, static_cast<double>(v) / kSteps); });
    mix->addWidget(card.volume, 1);
    card.level = new QProgressBar;
    card.level->setObjectName("djLevel" + d);
    card.level->setRange(0, kSteps);
    card.level->setTextVisible(false);
    card.level->setFixedSize(60, 8);
    mix->addWidget(card.level);
    column->addLayout(mix);
    return card.frame;
}

// Runs on every notification, which while a deck plays means several times a second, and also
// inside a slider's own signal, since the player's setters notify before they return. It must
// therefore not set off those setters itself.
void DjPlayerPanel::render()
{
    TwoDeckPlayer& player = m_state.player();
    setVisible(player.visible());
    m_chip->setVisible(m_state.collapsed());
    m_card->setVisible(!m_state.collapsed());
    const bool anyPlaying = player.deck(Deck::A).playing || player.deck(Deck::B).playing;
    m_chip->setText(anyPlaying ? "♪ DJ" : "DJ");
    for (Deck deck : {Deck::A, Deck::B}) {
        const DjDeck& d = player.deck(deck);
        DeckCard& card = m_decks[deck == Deck::A ? 0 : 1];
        // The rule names the frame by its object name, such as #djDeckA, so the border does not
        // spread to the widgets inside it.
        card.frame->setStyleSheet(QString("#%1 { border: 2px solid %2; border-radius: 6px; }")
                                      .arg(card.frame->objectName(), d.playing
                                                                         ? shell::colourName(shell::ColourRole::live)
                                                                         : QString("#e0e0e0")));
        // Loading hides an error, and an error hides the title. After a failed load the old song
        // is still on the deck and playable, though the error stands in place of its name.
        std::string name;
        if (d.loading)
            name = m_translate("Duke hapur...");
        else if (d.error)
            name = d.errorFor(m_translate);
        else if (d.title)
            name = *d.title;
        else
            name = m_translate("Pa këngë");
        card.name->setText(qs(name));
        card.name->setStyleSheet(d.error && !d.loading ? shell::textStyle(shell::ColourRole::error) : "");
        card.name->setToolTip(qs(name));
        card.load->setEnabled(!d.loading);
        const bool song = d.samples != nullptr;
        const double duration = d.duration();
        // Position is counted in frames: 96000 frames at 48000 a second are 2 seconds.
        const double seconds = d.sampleRate > 0 ? d.position / d.sampleRate : 0.0;
        {
            // Without the block, each redraw during playback would seek the deck to the slider's
            // nearest step, which in a 200-second song is 0.2 seconds wide, and the seek would
            // notify and redraw again.
            const QSignalBlocker block(card.position);
            card.position->setValue(
                duration > 0 ? static_cast<int>(std::lround(std::clamp(seconds / duration, 0.0, 1.0) * kSteps)) : 0);
        }
        card.position->setEnabled(song);
        card.time->setText(qs(formatMinutesSeconds(seconds) + " / " + formatMinutesSeconds(duration)));
        card.stop->setEnabled(song);
        card.play->setEnabled(song);
        card.play->setText(d.playing ? "❚❚" : "▶");
        {
            // The volume can also be set from outside the panel, to values between two steps.
            // Unblocked, 0.1234 would come back to the player as 0.123.
            const QSignalBlocker block(card.volume);
            card.volume->setValue(static_cast<int>(std::lround(d.volume * kSteps)));
        }
        // Decoded samples may go beyond 1, so the peak is clamped to the bar's range.
        card.level->setValue(static_cast<int>(std::lround(std::clamp(player.peak(deck), 0.0, 1.0) * kSteps)));
    }
    {
        const QSignalBlocker block(m_cross);
        m_cross->setValue(static_cast<int>(std::lround(player.crossfade() * kSteps)));
    }
    // Comes last because switching between chip and card changes the size that the placing works
    // from.
    place();
}

void DjPlayerPanel::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    adjustSize();
    // The chip keeps a fixed 16-pixel margin and ignores where the card was dragged; the card goes
    // back to its own distance when it opens again.
    const QPoint distance = m_state.collapsed() ? QPoint(16, 16) : m_state.distance();
    const QSize size = sizeHint();
    // In a parent 1200 by 800, a chip of 60 by 30 lands at 1200 - 60 - 16 = 1124 and 800 - 30 - 16
    // = 754. When the parent is too small the result stops at 0, so the top left corner stays
    // inside.
    const QPoint corner(std::max(0, host->width() - size.width() - distance.x()),
                        std::max(0, host->height() - size.height() - distance.y()));
    // Keys on screen stay in sight and under the mouse: the card stands above them.
    move(shell::overlayPlaceClearOfMarked(*host, QRect(corner, size)));
    resize(size);
    raise();
}

void DjPlayerPanel::showEvent(QShowEvent* event)
{
    // While the card is up it follows what it must leave uncovered as that opens, closes or moves.
    if (!m_clearWatch)
        m_clearWatch = new KeepClearWatch([this] { placeSoon(); }, this);
    // The watch is made once and reused. Installing it again while it is still installed does not
    // make it run twice.
    qApp->installEventFilter(m_clearWatch);
    QFrame::showEvent(event);
}

void DjPlayerPanel::hideEvent(QHideEvent* event)
{
    // A hidden panel needs no placing, so the program's events stop passing through the watch
    // until the next show.
    if (m_clearWatch)
        qApp->removeEventFilter(m_clearWatch);
    QFrame::hideEvent(event);
}

// Gathers a burst of changes into one placing. The watch sees an event before its widget has
// handled it, so the zero timer also lets the widgets settle first.
void DjPlayerPanel::placeSoon()
{
    if (m_placeSoon)
        return;
    m_placeSoon = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before placing, so a change that the placing itself causes can ask for another
        // round.
        m_placeSoon = false;
        // The panel may have been hidden between the request and the timer.
        if (isVisible())
            place();
    });
}

bool DjPlayerPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Falls through to the base class afterwards, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == m_titleRow) {
        // The pointer is meaningful only for mouse events, so each use of it comes after a test of
        // the event's type.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // Screen coordinates are used because the panel moves along with the mouse, which
            // would shift positions measured inside it.
            m_dragFrom = mouse->globalPosition().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragFrom) {
            const QPoint now = mouse->globalPosition().toPoint();
            m_state.drag(now - *m_dragFrom);
            // Each move hands over only the step since the last one: going from 500 to 510 and
            // then to 515 gives 10 and then 5.
            m_dragFrom = now;
            place();
            return true;
        }
        // Releasing any button ends the drag, and later moves are ignored until the next left
        // press.
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragFrom.reset();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace brovane::players
