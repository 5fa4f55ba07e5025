#include "app/players/ui/ear_compare_dialog.h"

#include "app/devices/midi_devices.h"
#include "app/players/style_player_state.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

namespace brovane::players {

namespace {

constexpr const char* kQuietCard = "QFrame { border: 1px solid #bdbdbd; border-radius: 6px; }";

using shell::qs;

using shell::ColourRole;

// A difference between the sides is written in the error red, an empty row dimmed.
constexpr ColourRole kTint = ColourRole::error;

QLabel* label(const QString& text, const QString& objectName = {}, std::optional<ColourRole> role = std::nullopt)
{
    auto* l = new QLabel(text);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    if (role)
        shell::setTextRole(l, *role);
    return l;
}

template <class Button> Button* keyless(Button* button)
{
    // The keys belong to the screen: Space, Tab and Enter must not press or leave a control.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A side card that asks for its side when tapped.
class SideCard final : public QFrame {
  public:
    explicit SideCard(std::function<void()> tapped) : m_tapped(std::move(tapped)) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tapped();
        QFrame::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> m_tapped;
};

} // namespace

EarCompareDevices systemEarCompareDevices()
{
    EarCompareDevices d;
    d.acquireOutput = []() -> std::unique_ptr<devices::MidiOutPort> { return devices::acquireSharedMidiOutput(); };
    d.listInputs = [] {
        try {
            return devices::midiIn().devices();
        }
        catch (const std::logic_error&) {
            return std::vector<std::string>{}; // no MIDI devices in this process
        }
    };
    d.listen = [](int position, devices::MidiListener listener) {
        auto subscription =
            std::make_shared<devices::MidiInputSubscription>(devices::listenMidiInput(position, std::move(listener)));
        return std::function<void()>([subscription] { subscription->close(); });
    };
    return d;
}

EarCompareDialog::EarCompareDialog(EarCompareScreen screen, EarCompareDevices devices, shell::PageContext& context,
                                   QWidget* parent)
    : QDialog(parent), m_context(context),
      m_state(std::make_unique<EarCompareScreenState>(context.uiThread, context.tasks, context.translator,
                                                      std::move(screen), std::move(devices)))
{
    setObjectName("earCompareDialog");
    setWindowTitle(tr_("Krahaso me vesh (A/B)"));
    setModal(true);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);

    auto* titleRow = new QHBoxLayout;
    auto* title = label(tr_("Krahaso me vesh (A/B)"), "abTitle");
    title->setStyleSheet("font-size: 16px; font-weight: bold;");
    titleRow->addWidget(title, 1);
    auto* close = keyless(new QToolButton);
    close->setObjectName("abClose");
    close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    close->setToolTip(tr_("Mbyll"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    auto* cards = new QHBoxLayout;
    cards->addWidget(sideCard(AbSide::a), 1);
    cards->addWidget(sideCard(AbSide::b), 1);
    column->addLayout(cards);

    auto* pairRow = new QHBoxLayout;
    pairRow->addWidget(new QLabel(tr_("Stili  ")));
    m_pairs = keyless(new QComboBox);
    m_pairs->setObjectName("abPair");
    pairRow->addWidget(m_pairs, 1);
    column->addLayout(pairRow);
    connect(m_pairs, &QComboBox::activated, this, [this](int index) { m_state->selectPairAt(index); });

    m_loading = new QProgressBar;
    m_loading->setObjectName("abLoading");
    m_loading->setRange(0, 0);
    column->addWidget(m_loading);
    m_message = label({}, "abMessage", ColourRole::error);
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("abScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* holder = new QWidget;
    m_bodyHolder = new QVBoxLayout(holder);
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    m_bodyHolder->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    m_changes = m_state->subscribe([this] { render(); });
    m_state->onOpen();
    render();
}

EarCompareDialog::~EarCompareDialog()
{
    m_changes = {};
    m_state->onClose();
}

QString EarCompareDialog::tr_(const char* source) const
{
    return qs(m_context.translate(source));
}

QWidget* EarCompareDialog::sideCard(AbSide side)
{
    const std::size_t i = side == AbSide::a ? 0 : 1;
    auto* card = new SideCard([this, side] { m_state->requestSide(side); });
    card->setObjectName(side == AbSide::a ? "abCardA" : "abCardB");
    auto* row = new QHBoxLayout(card);
    auto* letter = label(side == AbSide::a ? "A" : "B");
    letter->setStyleSheet("font-size: 22px; font-weight: bold; border: none; background: transparent;");
    row->addWidget(letter);
    auto* texts = new QVBoxLayout;
    m_cardStyle[i] = label({}, side == AbSide::a ? "abStyleA" : "abStyleB");
    m_cardSet[i] = label({}, side == AbSide::a ? "abSetA" : "abSetB");
    m_cardPending[i] = label({}, side == AbSide::a ? "abPendingA" : "abPendingB");
    for (QLabel* l : {m_cardStyle[i], m_cardSet[i], m_cardPending[i]}) {
        l->setStyleSheet("border: none; background: transparent;");
        texts->addWidget(l);
    }
    row->addLayout(texts, 1);
    m_open[i] = keyless(new QPushButton(tr_("Hap")));
    m_open[i]->setObjectName(side == AbSide::a ? "abOpenA" : "abOpenB");
    connect(m_open[i], &QPushButton::clicked, this, [this, side] { m_state->openSet(side); });
    row->addWidget(m_open[i]);
    m_cards[i] = card;
    return card;
}

std::string EarCompareDialog::bodyKey()
{
    const AbStylePlayer* p = m_state->player();
    if (!p)
        return {};
    // The pair's shared playable styles tell pairs apart even where a new player takes the old one's address.
    const StylePair& pair = *m_state->selectedPair();
    std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(pair.entryA.playable.get())) + "|" +
                      std::to_string(reinterpret_cast<std::uintptr_t>(pair.entryB.playable.get())) + "|" +
                      (p->playing() ? "1" : "0") + "|" + p->element() + "|" + p->pendingElement().value_or("") + "|" +
                      std::to_string(m_state->chordRoot()) + "|" + std::to_string(m_state->chordType()) + "|" +
                      std::to_string(m_state->tempo()) + "|" + (p->quant == AbQuant::beat ? "b" : "B") + "|" +
                      std::to_string(m_state->inputIndex().value_or(-1)) + "|";
    for (int t : p->soloTracks())
        key += std::to_string(t) + ",";
    return key;
}

void EarCompareDialog::rebuildBody()
{
    if (m_body) {
        // Later: a control of the old body may be the one whose signal brought us here. Out of the dialog now, so
        // nothing finds it meanwhile.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    m_body = nullptr;
    m_position = nullptr;
    m_elementLine = nullptr;
    const AbStylePlayer* player = m_state->player();
    if (!player)
        return;
    EarCompareScreenState& s = *m_state;
    m_body = new QWidget;
    m_body->setObjectName("abBody");
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);

    auto* transport = new QHBoxLayout;
    auto* start = keyless(new QPushButton(tr_(s.playing() ? "Stop" : "Start")));
    start->setObjectName("abStart");
    start->setIcon(style()->standardIcon(s.playing() ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    connect(start, &QPushButton::clicked, this, [this] {
        if (m_state->playing()) {
            m_state->stopPlayback();
            render();
        }
        else {
            m_state->startPlayback(std::nullopt);
        }
    });
    transport->addWidget(start);
    auto* side = keyless(new QPushButton(tr_("A ↔ B (Tab / Space)")));
    side->setObjectName("abSide");
    connect(side, &QPushButton::clicked, this, [this] { m_state->toggleSide(); });
    transport->addWidget(side);
    auto* quant = keyless(new QComboBox);
    quant->setObjectName("abQuant");
    quant->addItem(tr_("Goditja tjetër"));
    quant->addItem(tr_("Takti tjetër"));
    quant->setCurrentIndex(player->quant == AbQuant::beat ? 0 : 1);
    connect(quant, &QComboBox::activated, this,
            [this](int index) { m_state->setQuant(index == 0 ? AbQuant::beat : AbQuant::bar); });
    transport->addWidget(quant);
    transport->addStretch(1);
    const auto tempoButton = [this, transport](const char* key, const char* tip, QStyle::StandardPixmap icon,
                                               int delta) {
        auto* button = keyless(new QToolButton);
        button->setObjectName(key);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(tr_(tip));
        connect(button, &QToolButton::clicked, this, [this, delta] { m_state->changeTempo(delta); });
        transport->addWidget(button);
    };
    tempoButton("abTempoDown", "Tempo –", QStyle::SP_ArrowDown, -1);
    transport->addWidget(label(QString("%1 BPM").arg(s.tempo()), "abTempo"));
    tempoButton("abTempoUp", "Tempo +", QStyle::SP_ArrowUp, +1);
    column->addLayout(transport);

    m_position = new QProgressBar;
    m_position->setObjectName("abPosition");
    m_position->setRange(0, 1000);
    m_position->setTextVisible(false);
    m_position->setMaximumHeight(8);
    column->addWidget(m_position);
    m_elementLine = label({}, "abElementLine");
    column->addWidget(m_elementLine);

    auto* chips = new QWidget;
    auto* flow = new shell::FlowLayout(chips, 6);
    for (const EarElementChip& chip : s.elementChips()) {
        QString text = qs(chip.label);
        if (chip.differing > 0)
            text += QString("  [%1]").arg(chip.differing);
        auto* button = keyless(new QPushButton(text));
        button->setObjectName(qs("abElement" + chip.name));
        if (chip.current)
            button->setStyleSheet(shell::litStyle(ColourRole::selection));
        connect(button, &QPushButton::clicked, this, [this, name = chip.name] { m_state->chooseElement(name); });
        flow->addWidget(button);
    }
    column->addWidget(chips);

    auto* chordRow = new QHBoxLayout;
    chordRow->addWidget(new QLabel(tr_("Akordi  ")));
    auto* root = keyless(new QComboBox);
    root->setObjectName("abRoot");
    for (std::string_view name : kChordRootNames)
        root->addItem(qs(std::string(name)));
    root->setCurrentIndex(s.chordRoot());
    auto* type = keyless(new QComboBox);
    type->setObjectName("abType");
    for (int t = 0; t < formats::kChordTypeCount; ++t)
        type->addItem(qs(chordTypeLabel(t)));
    type->setCurrentIndex(s.chordType());
    connect(root, &QComboBox::activated, this, [this](int index) { m_state->setChord(index, m_state->chordType()); });
    connect(type, &QComboBox::activated, this, [this](int index) { m_state->setChord(m_state->chordRoot(), index); });
    chordRow->addWidget(root);
    chordRow->addWidget(type);
    chordRow->addSpacing(16);
    chordRow->addWidget(new QLabel(tr_("Hyrja (akordet)  ")));
    auto* input = keyless(new QComboBox);
    input->setObjectName("abInput");
    input->addItem(tr_("Pa hyrje MIDI"));
    for (const std::string& name : s.inputNames())
        input->addItem(qs(name));
    input->setCurrentIndex(s.inputIndex() ? *s.inputIndex() + 1 : 0);
    connect(input, &QComboBox::activated, this,
            [this](int index) { m_state->selectMidiInput(index <= 0 ? std::nullopt : std::optional<int>(index - 1)); });
    chordRow->addWidget(input, 1);
    column->addLayout(chordRow);

    auto* help = label(tr_("Tastiera: A W S E D F T G Y H U J = C…B; Shift = minor, Ctrl = 7. Tab ose Space = A/B, "
                           "Enter = Start/Stop, 1–4 = Var1–4."),
                       "abHelp", ColourRole::hint);
    help->setWordWrap(true);
    column->addWidget(help);
    auto* summary = label(qs(s.summaryLine()), "abSummary");
    summary->setStyleSheet("font-weight: bold;");
    summary->setWordWrap(true);
    column->addWidget(summary);

    auto* table = new QWidget;
    table->setObjectName("abTrackTable");
    auto* grid = new QGridLayout(table);
    grid->setHorizontalSpacing(14);
    const std::array<const char*, 4> headers{"Track", "A: tingulli · volumi · notat", "B: tingulli · volumi · notat",
                                             "Ndryshon"};
    const std::array<int, 4> headerColumns{1, 2, 5, 8};
    const std::array<int, 4> headerSpans{1, 3, 3, 1};
    for (std::size_t h = 0; h < headers.size(); ++h) {
        auto* head = label(tr_(headers[h]));
        head->setStyleSheet("font-weight: bold;");
        grid->addWidget(head, 0, headerColumns[h], 1, headerSpans[h]);
    }
    for (const EarTrackRow& row : s.trackTable()) {
        const int r = row.index + 1;
        auto* solo = keyless(new QToolButton);
        solo->setObjectName(QString("abSolo%1").arg(row.index));
        solo->setText("S");
        solo->setToolTip(tr_("Solo në të dyja anët"));
        solo->setCheckable(true);
        solo->setChecked(row.soloActive);
        solo->setEnabled(row.soloEnabled);
        connect(solo, &QToolButton::clicked, this, [this, track = row.index] { m_state->toggleSolo(track); });
        grid->addWidget(solo, r, 0);
        const auto rowStyle = row.empty ? std::optional(ColourRole::dim) : std::nullopt;
        grid->addWidget(label(qs(row.name), {}, rowStyle), r, 1);
        for (std::size_t at = 0; at < 2; ++at) {
            const int c = at == 0 ? 2 : 5;
            const auto cell = [&](const std::string& text, bool tinted) {
                return label(qs(text), {},
                             row.empty ? std::optional(ColourRole::dim)
                             : tinted  ? std::optional(kTint)
                                       : std::nullopt);
            };
            grid->addWidget(cell(row.sound[at], row.soundDiffers), r, c);
            grid->addWidget(cell(row.volume[at], row.volumeDiffers), r, c + 1);
            grid->addWidget(cell(row.notes[at], row.notesDiffer), r, c + 2);
        }
        auto* verdict = label(qs(row.verdict), QString("abVerdict%1").arg(row.index),
                              row.empty     ? std::optional(ColourRole::dim)
                              : row.differs ? std::optional(kTint)
                                            : std::nullopt);
        if (row.differs) {
            QFont bold = verdict->font();
            bold.setBold(true);
            verdict->setFont(bold);
        }
        grid->addWidget(verdict, r, 8);
    }
    grid->setColumnStretch(9, 1);
    column->addWidget(table);

    auto* note = label(tr_("Të dyja anët luhen me të njëjtën orë, tempo, element dhe akord. Kalimi bëhet pa ndalur, "
                           "në goditjen ose taktin tjetër. Solo vlen për A dhe B njësoj."),
                       "abNote", ColourRole::hint);
    note->setWordWrap(true);
    column->addWidget(note);
    m_bodyHolder->insertWidget(0, m_body);
}

void EarCompareDialog::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    EarCompareScreenState& s = *m_state;
    const AbStylePlayer* player = s.player();
    for (const AbSide side : {AbSide::a, AbSide::b}) {
        const std::size_t i = side == AbSide::a ? 0 : 1;
        m_cardStyle[i]->setText(qs(s.sideStyleName(side)));
        m_cardSet[i]->setText(qs(s.sideSetText(side)));
        const std::optional<std::string> pending = s.sidePendingText(side);
        m_cardPending[i]->setVisible(pending.has_value());
        m_cardPending[i]->setText(qs(pending.value_or("")));
        m_cards[i]->setStyleSheet(
            player && player->side() == side
                ? QString("QFrame { border: 2px solid %1; border-radius: 6px; background: %2; }")
                      .arg(shell::colourName(ColourRole::selection), shell::colourName(ColourRole::selectionTint))
                : kQuietCard);
        m_open[i]->setEnabled(s.canOpenSet());
    }
    QStringList items;
    for (const StylePair& pair : s.pairs())
        items.push_back(qs(s.pairItemText(pair)));
    // Refilled only when the pairs change: the picker may be in the middle of reporting a choice.
    if (items != m_pairItems) {
        m_pairItems = items;
        m_pairs->clear();
        m_pairs->addItems(items);
    }
    m_pairs->setPlaceholderText(qs(s.pairHint()));
    m_pairs->setCurrentIndex(s.selectedPairIndex().value_or(-1));
    m_pairs->setEnabled(!s.playing() && !s.pairs().empty());
    m_loading->setVisible(s.loading());
    m_message->setVisible(s.message().has_value());
    m_message->setText(qs(s.message().value_or("")));

    if (std::string key = bodyKey(); key != m_bodyKey || (player != nullptr) != (m_body != nullptr)) {
        m_bodyKey = std::move(key);
        rebuildBody();
    }
    if (m_position)
        m_position->setValue(static_cast<int>(s.positionFraction() * 1000));
    if (m_elementLine) {
        const std::optional<std::string> line = s.elementLine();
        m_elementLine->setVisible(line.has_value());
        m_elementLine->setText(qs(line.value_or("")));
    }
    m_rendering = false;
}

bool EarCompareDialog::focusNextPrevChild(bool)
{
    return false; // Tab switches sides here
}

void EarCompareDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    char code = '\0';
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        code = '\t';
    else if (key == Qt::Key_Space)
        code = ' ';
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        code = '\r';
    else if (key >= Qt::Key_1 && key <= Qt::Key_4)
        code = static_cast<char>('1' + (key - Qt::Key_1));
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        code = static_cast<char>('A' + (key - Qt::Key_A));
    if (code != '\0' && !event->isAutoRepeat() &&
        m_state->onKey(code, mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::ControlModifier))) {
        event->accept();
        return;
    }
    if (code != '\0' && event->isAutoRepeat()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void EarCompareDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The program's window, also when opened over another dialog (the Style Player).
    QWidget* window = parentWidget();
    while (window && window->parentWidget())
        window = window->parentWidget();
    if (window)
        setGeometry(window->geometry().adjusted(12, 12, -12, -12));
    setFocus(Qt::OtherFocusReason);
}

void EarCompareDialog::done(int result)
{
    m_state->onClose();
    clearFocus();
    QDialog::done(result);
}

void showEarCompareDialog(EarCompareScreen screen, EarCompareDevices devices, shell::PageContext& context,
                          QWidget* parent)
{
    EarCompareDialog dialog(std::move(screen), std::move(devices), context, parent);
    dialog.exec();
}

} // namespace brovane::players
