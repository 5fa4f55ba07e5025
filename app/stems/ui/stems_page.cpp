/*
 * Draws the Stems page and its mixer strips from a shared StemsPageState. Clicks, faders and keys
 * call methods of the state; its change notice, like a change of language, runs `render`, which
 * copies the state back into the widgets. Updates made while rendering must not be taken for user
 * input, so the strips compare values and block signals. The page shows either the result,
 * transport and strips of an open session or the intro panel. Strips are kept between renders and
 * rebuilt only when the shown tracks or the player change.
 */
#include "app/stems/ui/stems_page.h"

#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"
#include "app/stems/ui/export_dialog.h"
#include "app/stems/ui/stems_result_view.h"
#include "app/stems/ui/stems_timeline_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::stems {
namespace {

using shell::qs;

// One line cut with an ellipsis at whatever width the layout gives it; text() keeps the whole line.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // The text is cut anew on each paint, so a resize needs no extra work and the full line stays
    // available.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
    // QLabel would ask for room for its whole text; a 20 pixel minimum lets the layout squeeze the
    // line so that the ellipsis comes into play.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
};

// The kind's colour at `alpha` (0..1) as a style sheet colour.
QString rgba(const char* hex, double alpha)
{
    const QColor colour(hex);
    // Alpha is written as a whole number from 0 to 255: 0.25 gives 63.75, which rounds to 64.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(static_cast<int>(std::lround(alpha * 255.0)));
}

// A button that is on is filled with its colour and shows a dark letter; one that is off shows the letter in it.
void styleToggle(QPushButton& button, bool on, const QString& colour)
{
    button.setStyleSheet(on ? QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %1;"
                                             "border-radius:4px;font-weight:bold;}")
                                  .arg(colour, shell::colourName(shell::ColourRole::onAccent))
                            : QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %1;"
                                             "border-radius:4px;font-weight:bold;}")
                                  .arg(colour));
}

// Takes no focus, so a click leaves the keyboard with the page and its shortcuts go on working.
QPushButton* stemToggleButton(const QString& letter, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(letter, parent);
    button->setObjectName(key);
    button->setFixedSize(24, 30);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A one-letter sign of the kind in the badge; the fonts here carry no pictures of instruments.
QString kindSign(StemKind kind)
{
    switch (kind) {
    case StemKind::vocals:
        return QStringLiteral("♪");
    case StemKind::drums:
        return QStringLiteral("◉");
    case StemKind::bass:
        return QStringLiteral("≋");
    case StemKind::guitar:
        return QStringLiteral("♯");
    case StemKind::piano:
        return QStringLiteral("▥");
    case StemKind::other:
        return QStringLiteral("✦");
    }
    // Reached only by a value outside the enumerators, which then gets an empty badge.
    return {};
}

} // namespace

// The returned text is a string literal, so callers may keep the pointer. A value outside the
// enumerators gets the same colour as `other`.
const char* stemColour(StemKind kind)
{
    switch (kind) {
    case StemKind::vocals:
        return "#E0A030";
    case StemKind::drums:
        return "#E07A5F";
    case StemKind::bass:
        return "#5B8DEF";
    case StemKind::guitar:
        return "#4CB782";
    case StemKind::piano:
        return "#9B7BEA";
    case StemKind::other:
        return "#2EC4B6";
    }
    return "#2EC4B6";
}

// `track` is an index into the player's stems, not a position among the visible strips. The strip
// stores the index and looks the stem up again each time, so the player must exist and still have
// that track whenever the strip is used.
StemStrip::StemStrip(StemsPageState& state, std::size_t track, QWidget* parent)
    : QWidget(parent), m_state(state), m_track(track)
{
    const StemTrack& stem = state.player->stems().at(track);
    const QString member = qs(std::string(memberName(stem.info.kind)));
    // The kind's name makes the object names of the strip and its controls; `render` also uses the
    // strip's name as its style sheet selector.
    setObjectName("stemStrip_" + member);
    // A QWidget subclass does not paint a style sheet border or background by itself; this
    // attribute turns that on.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(108);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);

    m_badge = new QLabel(kindSign(stem.info.kind), this);
    m_badge->setFixedSize(30, 30);
    m_badge->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_badge, 0, Qt::AlignHCenter);

    m_label = new ElidedLabel(this);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setStyleSheet("font-weight:bold;background:transparent;border:none;");
    layout->addWidget(m_label);
    m_kind = new QLabel(this);
    m_kind->setAlignment(Qt::AlignHCenter);
    m_kind->setStyleSheet("color:gray;background:transparent;border:none;");
    layout->addWidget(m_kind);

    m_fader = new QSlider(Qt::Vertical, this);
    m_fader->setObjectName("stemFader_" + member);
    // The fader counts in percent, so its top of 127 stands for a level of 1.27.
    m_fader->setRange(0, 127);
    m_fader->setFocusPolicy(Qt::NoFocus);
    m_fader->setMinimumHeight(40);
    layout->addWidget(m_fader, 1, Qt::AlignHCenter);
    // Writes only when the fader differs from the stored level as the fader would show it. A level
    // of 1.5 shows as 127, so a report of 127 leaves 1.5 alone, while 85 stores 0.85.
    connect(m_fader, &QSlider::valueChanged, this, [this](int value) {
        const StemTrack& current = m_state.player->stems().at(m_track);
        if (std::lround(std::clamp(current.level, 0.0, 1.27) * 100.0) != value)
            m_state.setStemLevel(m_track, value / 100.0);
    });

    m_level = new QLabel(this);
    m_level->setObjectName("stemLevel_" + member);
    m_level->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_level);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_mute = stemToggleButton("M", "stemMute_" + member, this);
    m_solo = stemToggleButton("S", "stemSolo_" + member, this);
    buttons->addStretch();
    buttons->addWidget(m_mute);
    buttons->addWidget(m_solo);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_mute, &QPushButton::clicked, this, [this] { m_state.toggleMute(m_track); });
    connect(m_solo, &QPushButton::clicked, this, [this] { m_state.toggleSolo(m_track); });

    // The box beside a wrapped line: the strip is too narrow for the text on one.
    auto* includeRow = new QHBoxLayout;
    includeRow->setSpacing(4);
    m_include = new QCheckBox(this);
    m_include->setObjectName("stemInclude_" + member);
    m_include->setFocusPolicy(Qt::NoFocus);
    includeRow->addWidget(m_include, 0, Qt::AlignTop);
    m_includeText = new QLabel(this);
    m_includeText->setWordWrap(true);
    m_includeText->setStyleSheet("background:transparent;border:none;font-size:11px;");
    includeRow->addWidget(m_includeText, 1);
    layout->addLayout(includeRow);
    // The comparison stops a change that came from the state from being sent back to it.
    connect(m_include, &QCheckBox::toggled, this, [this](bool on) {
        const std::string& file = m_state.player->stems().at(m_track).info.file;
        if (m_state.included(file) != on)
            m_state.setIncluded(file, on);
    });
}

// Copies the stem's current values into the widgets. It may run at any time, even during a drag,
// because the fader and the box are touched only when they differ.
void StemStrip::render()
{
    const StemTrack& stem = m_state.player->stems().at(m_track);
    const char* colour = stemColour(stem.info.kind);
    const bool audible = m_state.player->isStemAudible(stem);
    // Selecting by object name limits the border to the strip itself; a bare rule would reach the
    // child widgets too.
    setStyleSheet(QStringLiteral("#%1{border:1px solid %2;border-radius:10px;}")
                      .arg(objectName(), audible ? rgba(colour, 0.7) : palette().color(QPalette::Mid).name()));
    m_badge->setStyleSheet(
        QStringLiteral("background:%1;color:%2;border-radius:15px;font-size:15px;")
            .arg(rgba(colour, audible ? 1.0 : 0.25), shell::colourName(shell::ColourRole::onAccent)));
    const QString label = qs(stem.info.label);
    m_label->setText(label);
    m_label->setToolTip(label);
    m_kind->setText(qs(m_state.context().translate(displayName(stem.info.kind))));

    // Two roundings of one level: `percent` is the true value for the text, `shown` is held to the
    // fader's range. A level of 1.5 reads "150%" with the fader at 127.
    const int percent = static_cast<int>(std::lround(stem.level * 100.0));
    const int shown = static_cast<int>(std::lround(std::clamp(stem.level, 0.0, 1.27) * 100.0));
    if (m_fader->value() != shown) {
        // Without the blocker, moving the fader here would run its handler in the middle of a
        // render.
        const QSignalBlocker quiet(m_fader);
        m_fader->setValue(shown);
    }
    m_level->setText(QString::number(percent) + "%");
    // Levels above 100% stand out in the accent colour; exactly 100% does not.
    m_level->setStyleSheet(percent > 100 ? QStringLiteral("color:%1;background:transparent;border:none;")
                                               .arg(shell::colourName(shell::ColourRole::accent))
                                         : QStringLiteral("background:transparent;border:none;"));
    m_mute->setChecked(stem.muted);
    styleToggle(*m_mute, stem.muted, "#E07A5F");
    styleToggle(*m_solo, stem.solo, shell::colourName(shell::ColourRole::accent));
    m_includeText->setText(qs(m_state.context().translate("Përfshi në eksport dhe MIDI")));
    if (m_include->isChecked() != m_state.included(stem.info.file)) {
        // Keeps `toggled` from firing for a change that is already in the state.
        const QSignalBlocker quiet(m_include);
        m_include->setChecked(m_state.included(stem.info.file));
    }
}

// Builds every widget once, without texts that depend on language or state, and leaves those to
// `render`. The subscriptions come last because a render touches all the members created here.
StemsPage::StemsPage(shell::PageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_state(std::make_shared<StemsPageState>(context))
{
    setObjectName("stemsPage");
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(QStringLiteral("♫"), this);
    icon->setStyleSheet(QStringLiteral("color:%1;font-size:22px;").arg(shell::colourName(shell::ColourRole::accent)));
    header->addWidget(icon);
    m_title = new QLabel(this);
    m_title->setStyleSheet("font-size:18px;font-weight:bold;");
    header->addWidget(m_title);
    m_songLine = new ElidedLabel(this);
    m_songLine->setObjectName("stemsSong");
    // The ignored width keeps a long file name from widening the page; the label takes whatever
    // the header has left.
    m_songLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_songLine, 1);
    layout->addLayout(header);

    auto* buttons = new QHBoxLayout;
    // Makes a button and adds it to the row at once, so the order of the calls below is the order
    // on screen.
    auto button = [&](const char* key) {
        auto* b = new QPushButton(this);
        b->setObjectName(key);
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
        return b;
    };
    m_open = button("stemsOpen");
    m_split = button("stemsSplit");
    m_chords = button("stemsChords");
    m_midi = button("stemsMidi");
    m_export = button("stemsExport");
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_open, &QPushButton::clicked, this, [this] { m_state->pickSong(); });
    connect(m_export, &QPushButton::clicked, this, [this] {
        // The state prepares the dialog's values and calls back for the answer, so it needs no
        // knowledge of the widget that asks.
        m_state->exportStems([this](ExportDialogState& dialog) { return ExportDialog(dialog, m_context, this).ask(); });
    });
    // The flag is true when a session already exists, the same condition under which `render`
    // labels the button as splitting again.
    connect(m_split, &QPushButton::clicked, this, [this] { m_state->splitStems(m_state->session.has_value()); });
    connect(m_midi, &QPushButton::clicked, this, [this] { m_state->stemsToMidi(); });
    connect(m_chords, &QPushButton::clicked, this, [this] { m_state->scanChords(); });

    m_busyRow = new QWidget(this);
    m_busyRow->setObjectName("stemsBusy");
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_busyRow);
    m_progress->setObjectName("stemsProgress");
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(220);
    busy->addWidget(m_progress);
    m_busyText = new QLabel(m_busyRow);
    m_busyText->setObjectName("stemsBusyText");
    busy->addWidget(m_busyText, 1);
    m_cancel = new QPushButton(m_busyRow);
    m_cancel->setObjectName("stemsCancel");
    m_cancel->setFlat(true);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    busy->addWidget(m_cancel);
    layout->addWidget(m_busyRow);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_state->cancelSeparation(); });

    m_message = new QLabel(this);
    m_message->setObjectName("stemsMessage");
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    // What the chord scan found, each chord at its time, also when no separation is open to draw the chord lane.
    m_chordRow = new QWidget(this);
    m_chordRow->setObjectName("stemsChordRow");
    auto* chordRow = new QHBoxLayout(m_chordRow);
    chordRow->setContentsMargins(0, 0, 0, 0);
    m_chordTitle = new QLabel(m_chordRow);
    chordRow->addWidget(m_chordTitle);
    m_chordList = new QListWidget(m_chordRow);
    m_chordList->setObjectName("stemsChordList");
    m_chordList->setFlow(QListView::LeftToRight);
    m_chordList->setWrapping(false);
    m_chordList->setSpacing(2);
    m_chordList->setSelectionMode(QAbstractItemView::NoSelection);
    m_chordList->setFocusPolicy(Qt::NoFocus);
    // One row that scrolls sideways: the page keeps its height however many chords a song has.
    m_chordList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chordList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for one line of text, 8 pixels of padding and the horizontal scroll bar: a 17 pixel
    // font with a 12 pixel bar gives 37.
    m_chordList->setFixedHeight(m_chordList->fontMetrics().height() + 8 +
                                m_chordList->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    chordRow->addWidget(m_chordList, 1);
    layout->addWidget(m_chordRow);

    // The result view and the intro panel both stretch, but `render` shows only one of them, so
    // that one gets the free space.
    m_result = buildResultView(*m_state, this);
    layout->addWidget(m_result, 1);
    m_transport = buildStemsTransport(*m_state, this);
    layout->addWidget(m_transport);
    m_intro = buildIntroPanel(context, this);
    layout->addWidget(m_intro, 1);

    m_stripBand = new QWidget(this);
    m_stripBand->setObjectName("stemStrips");
    m_stripBand->setFixedHeight(250);
    auto* band = new QHBoxLayout(m_stripBand);
    band->setContentsMargins(0, 0, 0, 0);
    m_stripScroll = new QScrollArea(m_stripBand);
    m_stripScroll->setWidgetResizable(true);
    m_stripScroll->setFrameShape(QFrame::NoFrame);
    m_stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setFocusPolicy(Qt::NoFocus);
    // Made without a parent, because the scroll area takes ownership of it in setWidget below.
    m_stripRow = new QWidget;
    m_stripLayout = new QHBoxLayout(m_stripRow);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(8);
    // This stretch must stay the last item: it pushes the strips to the left, and renderStrips
    // inserts each new one just before it.
    m_stripLayout->addStretch();
    m_stripScroll->setWidget(m_stripRow);
    band->addWidget(m_stripScroll, 1);
    m_quietNote = new QWidget(m_stripBand);
    auto* note = new QVBoxLayout(m_quietNote);
    note->addStretch();
    m_quietText = new QLabel(m_quietNote);
    m_quietText->setObjectName("stemsQuietNote");
    m_quietText->setWordWrap(true);
    m_quietText->setFixedWidth(140);
    note->addWidget(m_quietText);
    m_quietToggle = new QPushButton(m_quietNote);
    m_quietToggle->setObjectName("stemsQuietToggle");
    m_quietToggle->setFlat(true);
    m_quietToggle->setFocusPolicy(Qt::NoFocus);
    note->addWidget(m_quietToggle, 0, Qt::AlignLeft);
    note->addStretch();
    band->addWidget(m_quietNote);
    layout->addWidget(m_stripBand);
    connect(m_quietToggle, &QPushButton::clicked, this, [this] { m_state->toggleShowQuietStems(); });

    // Both subscriptions are kept as members, and their callbacks use the page, so they must not
    // outlive it.
    m_subscription = m_state->onChanged([this] { render(); });
    m_languageSubscription = context.translator.onLanguageChanged([this] { render(); });
    // Fills in the texts and visibility at once, without waiting for a first change.
    render();
}

// The state is shared and may have other holders, so it is told to shut down here instead of
// relying on the last reference going away.
StemsPage::~StemsPage()
{
    m_state->dispose();
}

// Hides Qt's own `tr`, so every text in this class goes through the context's translator.
QString StemsPage::tr(const std::string& source, const shell::TextParams& params) const
{
    return qs(m_context.translate(source, params));
}

void StemsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the keyboard each time the page appears, since the shortcuts arrive through
    // keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

// Handles plain keys only. Combinations such as Ctrl+A go to the base class, so they stay free for
// others; the keypad flag is let through because it marks where a key sits, not a held modifier.
void StemsPage::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        m_state->togglePlayback();
        break;
    case Qt::Key_A:
        m_state->setLoopStartHere();
        break;
    case Qt::Key_B:
        m_state->setLoopEndHere();
        break;
    case Qt::Key_L:
        m_state->toggleLoop();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Sets everything from the state on each call, with no record of what changed, so it can be called
// at any moment and as often as needed.
void StemsPage::render()
{
    const StemsPageState& s = *m_state;
    m_title->setText(tr("Stems Splitter"));
    const QString song = s.songPath
                             ? qs(s.songPath->filename().string())
                             : tr("Hap një këngë në çdo format audio për ta ndarë në Vocal, Drums, Bass dhe Acc.");
    m_songLine->setText(song);
    m_songLine->setToolTip(song);

    // While a job runs, all five action buttons are off; apart from opening a song, each also
    // needs a song or a session.
    const bool busy = s.busy();
    m_open->setText(tr("Hap audio"));
    m_open->setEnabled(!busy);
    m_split->setText(tr(s.session ? "Ndaj sërish" : "Ndaj stems"));
    m_split->setEnabled(s.songPath.has_value() && !busy);
    m_chords->setText(tr("Skano akordet"));
    m_chords->setEnabled(s.songPath.has_value() && !busy);
    m_midi->setText(tr("Stems → MIDI"));
    m_midi->setEnabled(s.session.has_value() && !busy);
    m_export->setText(tr("Eksporto"));
    m_export->setEnabled(s.session.has_value() && !busy);

    m_busyRow->setVisible(busy);
    if (busy) {
        // A progress of zero or more is a fraction, shown in thousandths: 0.4567 becomes 457. A
        // negative one means the amount is unknown, and the range 0 to 0 makes Qt draw a moving
        // bar.
        if (s.progress >= 0.0) {
            // Set each time, because an earlier render may have left the range at 0 to 0.
            m_progress->setRange(0, 1000);
            m_progress->setValue(static_cast<int>(std::lround(std::clamp(s.progress, 0.0, 1.0) * 1000.0)));
        }
        else {
            m_progress->setRange(0, 0);
        }
        m_busyText->setText(qs(s.busyLine()));
        m_cancel->setText(tr("Anulo"));
        // The button appears only when the running job has a token through which it can be
        // cancelled.
        m_cancel->setVisible(s.cancelToken != nullptr);
    }
    // The state keeps the message as source text and parameters, so a message already on screen
    // follows a change of language.
    m_message->setVisible(s.message.has_value());
    if (s.message)
        m_message->setText(tr(s.message->source, s.message->params));

    renderChordList();

    const bool open = s.sessionOpen();
    m_stripBand->setVisible(open);
    m_result->setVisible(open);
    m_transport->setVisible(open);
    m_intro->setVisible(!open);
    // Only the visible half is rendered. renderStrips reads the player without a check, so it must
    // not be called while no session is open.
    if (open) {
        renderStrips();
        m_transport->render();
        m_result->render();
    }
    else {
        m_intro->render();
    }
}

// The title is set before the early return, so that it is translated again even when the chords
// are the same.
void StemsPage::renderChordList()
{
    const StemsPageState& s = *m_state;
    m_chordRow->setVisible(s.scanResult.has_value());
    m_chordTitle->setText(tr(foundChordsTitle));
    std::vector<std::string> entries = s.scanResult ? foundChordEntries(*s.scanResult) : std::vector<std::string>{};
    // Refilling an unchanged list would throw away the user's sideways scroll on every render.
    // With no scan result the entries are empty, which clears chords left from an earlier scan.
    if (entries == m_chordEntries)
        return;
    m_chordList->clear();
    for (const std::string& entry : entries)
        m_chordList->addItem(qs(entry));
    m_chordEntries = std::move(entries);
}

// Rebuilds the strips if needed, then renders each of them. Reusing them matters because a strip
// deleted on every change would take a fader away in the middle of a drag.
void StemsPage::renderStrips()
{
    const StemsPageState& s = *m_state;
    const std::vector<std::size_t> tracks = s.shownTracks();
    // The generation is compared too: a new player can show the same indexes, say 0, 1 and 2, for
    // other stems, while badges and object names are fixed when a strip is built.
    if (tracks != m_stripTracks || s.playerGeneration != m_stripGeneration) {
        // Deleting a strip also takes it out of its parent and the layout, so only the list of
        // pointers is left to clear.
        for (StemStrip* strip : m_strips)
            delete strip;
        m_strips.clear();
        for (std::size_t track : tracks) {
            auto* strip = new StemStrip(*m_state, track, m_stripRow);
            // The index count() - 1 is that of the trailing stretch, so strips line up in track
            // order ahead of it.
            m_stripLayout->insertWidget(m_stripLayout->count() - 1, strip);
            // A child created after its parent is on screen starts hidden.
            strip->show();
            m_strips.push_back(strip);
        }
        m_stripTracks = tracks;
        m_stripGeneration = s.playerGeneration;
    }
    for (StemStrip* strip : m_strips)
        strip->render();
    const bool hidden = tracks.size() < s.player->stems().size();
    // With 4 of 6 stems shown the note offers to show the rest. It stays once all are shown, as
    // the button is then the way to hide them again.
    m_quietNote->setVisible(hidden || s.showQuietStems);
    m_quietText->setText(tr("{n} stems pothuajse të heshtur", {{"n", std::to_string(s.quietStemCount())}}));
    m_quietToggle->setText(tr(s.showQuietStems ? "Fshihi" : "Shfaqi"));
}

// Registers a factory, so a page is built when `home` asks for one. The workspace is shared by
// value with each page, while `home` is captured by reference and must outlive both the factory
// and the pages.
void registerStemsPage(shell::HomeScreen& home, std::shared_ptr<merge::MergeWorkspace> workspace)
{
    home.registerPage("stems", "Stems", [&home, workspace](shell::PageContext& context, QWidget* parent) {
        auto* page = new StemsPage(context, parent);
        // Set after construction, so the constructor and its first render run without the
        // workspace and the style editor callback.
        page->state().workspace = workspace;
        page->state().showStyleEditor = [&home] { home.state().showPage("styleEditor"); };
        return page;
    });
}

} // namespace brovane::stems
