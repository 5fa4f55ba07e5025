/*
 * Shows the pilot state as one scrolling column of cards and turns the user's actions into calls
 * on that state. A change the state reports reaches renderLater(), and render() then replaces the
 * whole column with one built from the state, so controls are rarely updated by hand. The level
 * slider is the exception: a rebuild would pull it from under the user's hand, so while it is held
 * only its figure follows. The page also tells the state when it is shown or hidden, and on its
 * first show may ask it to connect.
 */
#include "app/devices/ui/ridu_zadav_page.h"

#include "app/shell/translate.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::devices {

namespace {

constexpr int kColumnWidth = 760;

using shell::qs;

// One pass of the column: the page builds it anew on every change, so each control reads the state as it stands.
class CardBuilder {
  public:
    // The builder lives on render()'s stack and is gone when the column is finished. Handlers
    // passed to it must therefore capture the state pointer or plain values, never the builder
    // itself.
    CardBuilder(PilotPageState& state, QWidget* content) : state_(state), m_content(content) {}

    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return state_.context().translate(source, params);
    }

    // Starts a new card and makes its frame the parent of what label(), button(), chip(), check()
    // and combo() create from then on. Call it before building a card's contents; until the first
    // call that parent is null. An empty title leaves the heading out.
    QVBoxLayout* card(QVBoxLayout* column, const char* key, std::string_view title, QWidget* beside = nullptr)
    {
        auto* frame = new QFrame(m_content);
        frame->setObjectName(key);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* inner = new QVBoxLayout(frame);
        auto* head = new QHBoxLayout();
        if (!title.empty()) {
            auto* label = new QLabel(qs(tr(title)), frame);
            QFont font = label->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 1.2);
            label->setFont(font);
            head->addWidget(label);
        }
        // The caller has to create this widget before the frame exists, so it arrives without a
        // parent and the card takes it over here.
        if (beside != nullptr) {
            beside->setParent(frame);
            head->addWidget(beside);
        }
        head->addStretch(1);
        inner->addLayout(head);
        column->addWidget(frame);
        m_parent = frame;
        return inner;
    }

    QWidget* parent() const { return m_parent; }

    QLabel* label(const std::string& shown, const char* key = nullptr)
    {
        auto* l = new QLabel(qs(shown), m_parent);
        l->setWordWrap(true);
        if (key != nullptr) {
            l->setObjectName(key);
        }
        return l;
    }

    template <class Action> QPushButton* button(const std::string& shown, const std::string& key, Action action)
    {
        auto* b = new QPushButton(qs(shown), m_parent);
        b->setObjectName(qs(key));
        // The button is also the context of its own connection, so the handler goes away together
        // with the button when the column is replaced.
        QObject::connect(b, &QPushButton::clicked, b, action);
        return b;
    }

    template <class Action>
    QToolButton* chip(const std::string& shown, const std::string& key, bool marked, Action action)
    {
        auto* b = new QToolButton(m_parent);
        b->setText(qs(shown));
        b->setObjectName(qs(key));
        b->setCheckable(true);
        b->setChecked(marked);
        b->setMinimumWidth(36);
        // Qt passes a handler only as many signal arguments as it accepts, so an action may take
        // the new checked state, as the scan chip does, or nothing, as the tonic chips do.
        QObject::connect(b, &QToolButton::clicked, b, action);
        return b;
    }

    template <class Action> QCheckBox* check(const std::string& shown, const char* key, bool on, Action action)
    {
        auto* box = new QCheckBox(qs(shown), m_parent);
        box->setObjectName(key);
        // Set before connecting: toggled is raised by setChecked() too, so the other order would
        // run the action in the middle of a render.
        box->setChecked(on);
        QObject::connect(box, &QCheckBox::toggled, box, action);
        return box;
    }

    template <class Choose>
    QComboBox* combo(const char* key, const std::vector<std::string>& items, int chosen, Choose choose)
    {
        auto* box = new QComboBox(m_parent);
        box->setObjectName(key);
        for (const auto& item : items) {
            box->addItem(qs(item));
        }
        // An index of -1 leaves the box with nothing chosen. The handler listens to activated,
        // which answers the user's choice and not this call.
        box->setCurrentIndex(chosen);
        QObject::connect(box, &QComboBox::activated, box, choose);
        return box;
    }

    // A label and its control on one line.
    void row(QVBoxLayout* into, const std::string& shown, QWidget* control)
    {
        auto* line = new QHBoxLayout();
        auto* l = label(shown);
        l->setFixedWidth(170);
        line->addWidget(l);
        line->addWidget(control, 1);
        into->addLayout(line);
    }

  private:
    PilotPageState& state_;
    QWidget* m_content;
    QWidget* m_parent = nullptr;
};

// Gives -1 both for no name and for a name that is not in the list, for example a remembered port
// that is unplugged; the port boxes then show no choice. With equal names the first one wins.
int indexOf(const std::vector<std::string>& items, const std::optional<std::string>& name)
{
    if (!name) {
        return -1;
    }
    const auto it = std::find(items.begin(), items.end(), *name);
    return it != items.end() ? static_cast<int>(it - items.begin()) : -1;
}

} // namespace

RiduZadavPage::RiduZadavPage(shell::PageContext& context, PilotPorts ports, QWidget* parent)
    : QWidget(parent), state_(std::make_unique<PilotPageState>(context, ports))
{
    setObjectName("riduZadavPage");
    auto* root = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("pilotScroll");
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    root->addWidget(m_scroll, 1);
    changes_ = state_->changed.subscribe([this] {
        // The flag is set by the slider's press and cleared by its release in render(). Without
        // this early return the first step of a drag would queue a rebuild and replace the slider
        // being held.
        if (m_levelDragging) {
            // The slider being dragged stays; only its figure follows.
            if (m_levelText != nullptr) {
                m_levelText->setText(QString::number(state_->model().level) + "%");
            }
            return;
        }
        renderLater();
    });
    language_ = context.translator.onLanguageChanged([this] { renderLater(); });
    // Built directly, not queued, so that the page has its column as soon as the constructor
    // returns.
    render();
}

RiduZadavPage::~RiduZadavPage()
{
    // Both callbacks capture this page, so they are dropped before any of its members go.
    changes_.reset();
    language_.reset();
}

void RiduZadavPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    state_->setShown(true);
    // The lists as they are now: the page may have been built before the MIDI layer listed anything, and ports
    // come and go while it is away.
    state_->refreshPorts();
    // Cleared on the first show whether or not a connection is wanted, so later shows refresh the
    // ports and rebuild but never connect by themselves.
    if (m_firstShow) {
        m_firstShow = false;
        if (state_->connectsAtStart()) {
            // After the first frame has been drawn, and only if the page is still on show then.
            QTimer::singleShot(0, this, [this] {
                if (isVisible()) {
                    state_->connect();
                }
            });
        }
    }
    renderLater(); // what the keyboard changed while the page was away
}

void RiduZadavPage::hideEvent(QHideEvent* event)
{
    state_->setShown(false);
    QWidget::hideEvent(event);
}

// Gathers several changes into one rebuild: three changes reported during one click find the flag
// set after the first and add nothing to the queue.
void RiduZadavPage::renderLater()
{
    if (m_renderQueued) {
        return;
    }
    m_renderQueued = true;
    // Rebuilt after the control that caused the change has returned from its signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before render(), so that a change reported while the column is being built
            // queues another pass instead of being lost.
            m_renderQueued = false;
            render();
        },
        Qt::QueuedConnection);
}

// Replaces the column from top to bottom and puts the scroll position back. Each handler made here
// captures the state pointer and plain values, since the widgets around it do not outlive the next
// render.
void RiduZadavPage::render()
{
    int scrollAt = 0;
    // Null on the first render. Otherwise takeWidget() hands the old column over to this method,
    // which then has to get rid of it.
    if (QWidget* old = m_scroll->takeWidget()) {
        scrollAt = m_scroll->verticalScrollBar() != nullptr ? m_scroll->verticalScrollBar()->value() : 0;
        old->hide();
        // Deleted once control is back in the event loop, not here. Until the harmoniser card
        // below assigns a new label, m_levelText still points into this old column.
        old->deleteLater();
    }
    // Has no parent while it is being filled; the scroll area becomes its owner at setWidget()
    // below.
    auto* content = new QWidget();
    content->setObjectName("pilotContent");
    content->setMaximumWidth(kColumnWidth);
    auto* column = new QVBoxLayout(content);
    PilotPageState* s = state_.get();
    // Only read while building. Edits go through changeHarmony(), which hands the handler the
    // harmoniser to alter.
    const TercaHarmonizer& m = s->model();
    CardBuilder b(*s, content);

    // Connection.
    {
        auto* title = new QLabel(qs(b.tr("Ridu Zadav")), content);
        title->setObjectName("pilotTitle");
        QFont font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.5);
        title->setFont(font);
        column->addWidget(title);
        QVBoxLayout* card = b.card(column, "pilotConnection", "");
        b.row(card, b.tr("MIDI IN (nga organoja)"),
              b.combo("pilotIn", s->inputs(), indexOf(s->inputs(), s->inName()), [s](int i) {
                  // The list is read again when the user chooses, and refreshPorts() may have
                  // changed it since the box was filled, so the index is checked against the
                  // present size.
                  if (i >= 0 && i < static_cast<int>(s->inputs().size())) {
                      s->chooseInput(s->inputs()[static_cast<std::size_t>(i)]);
                  }
              }));
        b.row(card, b.tr("MIDI OUT (drejt organos)"),
              b.combo("pilotOut", s->outputs(), indexOf(s->outputs(), s->outName()), [s](int i) {
                  if (i >= 0 && i < static_cast<int>(s->outputs().size())) {
                      s->chooseOutput(s->outputs()[static_cast<std::size_t>(i)]);
                  }
              }));
        auto* actions = new QHBoxLayout();
        actions->addWidget(b.button(b.tr(s->connected() ? "Rilidhu" : "Lidhu"), "pilotConnect", [s] { s->connect(); }));
        // refreshPorts() is followed by an explicit notification so that the page is rebuilt with
        // the new lists; showEvent() follows the same call with renderLater() for that purpose.
        actions->addWidget(b.button(b.tr("Rilexo pajisjet"), "pilotRefresh", [s] {
            s->refreshPorts();
            s->changed.notify();
        }));
        actions->addWidget(b.button(b.tr("Panic"), "pilotPanic", [s] { s->panic(); }));
        actions->addStretch(1);
        card->addLayout(actions);
        if (s->status()) {
            card->addWidget(b.label(showText(*s->status(), s->context().translator), "pilotStatus"));
        }
    }

    // Microtuner.
    {
        // Created without a parent because its card does not exist yet; card() below places it
        // beside the title.
        auto* scan = new QToolButton();
        scan->setObjectName("pilotMicroScan");
        scan->setText(qs(b.tr("Scan")));
        scan->setCheckable(true);
        scan->setChecked(m.microScan);
        scan->setToolTip(qs(b.tr("Ndize, pastaj shtyp notat te organoja: shënohen këtu me çerek-ton (prekja e dytë e "
                                 "heq).")));
        QObject::connect(scan, &QToolButton::clicked, scan, [s](bool on) { s->setMicroScan(on); });
        QVBoxLayout* card = b.card(column, "pilotMicrotuner", "Mikrotuner", scan);
        card->addWidget(
            b.check(b.tr("Dërgo vetë"), "pilotAutoSend", s->autoSend(), [s](bool on) { s->setAutoSend(on); }));
        card->addWidget(b.label(b.tr("Toniku dhe shkalla (maqam)")));
        auto* tonics = new shell::FlowLayout();
        for (int pc = 0; pc < 12; ++pc) {
            tonics->addWidget(b.chip(pilotNoteName(pc), "pilotTuneTonic" + std::to_string(pc), s->tuneTonic() == pc,
                                     [s, pc] { s->chooseTuneTonic(pc); }));
        }
        card->addLayout(tonics);
        auto* presets = new shell::FlowLayout();
        for (const auto& preset : maqamPresets()) {
            // A copy of its own, since the handler captures the name and runs long after this loop
            // has ended.
            const std::string name(preset.name);
            presets->addWidget(
                b.chip(name, "pilotPreset:" + name, s->tunePreset() == name, [s, name] { s->choosePreset(name); }));
        }
        card->addLayout(presets);
        card->addWidget(b.label(b.tr("Prek notën: 0 → −50 → +50. Shigjetat: ±5 cent.")));
        auto* cells = new QGridLayout();
        // Twelve notes in two rows of six: pc 7 lands in row 7 / 6 = 1, column 7 % 6 = 1. A cell
        // is marked as soon as its offset differs from 0 cent, and its arrows move it by 5 cent
        // either way.
        for (int pc = 0; pc < 12; ++pc) {
            const int cents = m.cents[static_cast<std::size_t>(pc)];
            auto* holder = new QWidget(b.parent());
            auto* stack = new QVBoxLayout(holder);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(2);
            auto* cell = b.chip(pilotNoteName(pc) + "\n" + centsText(cents), "pilotNote" + std::to_string(pc),
                                cents != 0, [s, pc] { s->tapCell(pc); });
            cell->setMinimumSize(56, 50);
            cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            stack->addWidget(cell);
            auto* arrows = new QHBoxLayout();
            arrows->setSpacing(2);
            arrows->addWidget(b.button("▼", "pilotDown" + std::to_string(pc), [s, pc] { s->nudgeCell(pc, -5); }));
            arrows->addWidget(b.button("▲", "pilotUp" + std::to_string(pc), [s, pc] { s->nudgeCell(pc, 5); }));
            stack->addLayout(arrows);
            cells->addWidget(holder, pc / 6, pc % 6);
        }
        card->addLayout(cells);
        auto* actions = new QHBoxLayout();
        actions->addWidget(b.button(b.tr("Dërgo akordimin te organoja"), "pilotSend", [s] { s->sendTuning(); }));
        actions->addWidget(b.button(b.tr("Rivendos (Equal)"), "pilotReset", [s] { s->resetTuning(); }));
        actions->addStretch(1);
        card->addLayout(actions);
    }

    // The harmoniser.
    {
        auto* on = new QCheckBox();
        on->setObjectName("pilotTerca");
        // Set before connecting, as in check(), so that showing the present value does not change
        // the harmoniser.
        on->setChecked(m.on);
        QObject::connect(on, &QCheckBox::toggled, on,
                         [s](bool v) { s->changeHarmony([v](TercaHarmonizer& h) { h.on = v; }); });
        QVBoxLayout* card = b.card(column, "pilotTercaCard", "Terca MIDI", on);
        auto* scanLine = new QHBoxLayout();
        auto* scan = b.chip(b.tr("Scan"), "pilotScan", m.tercaScan, [s](bool v) { s->setHarmonyScan(v); });
        scan->setToolTip(qs(b.tr("Shtyp Scan, pastaj te organoja: nota e parë = toniku, notat e tjera = shkalla e "
                                 "harmonisë. Scan përsëri për ta mbyllur.")));
        scanLine->addWidget(scan);
        // A negative last note means there is none to show yet.
        if (s->lastNote() >= 0) {
            scanLine->addWidget(b.label(pilotNoteNameWithOctave(s->lastNote()), "pilotLastNote"));
        }
        scanLine->addStretch(1);
        card->addLayout(scanLine);
        card->addWidget(b.label(b.tr("Notat që luan te organoja kthehen me tercën, me tingullin e vetë organos. "
                                     "Organoja: MIDI OUT → telefoni → MIDI IN.")));
        auto* tonics = new shell::FlowLayout();
        for (int pc = 0; pc < 12; ++pc) {
            tonics->addWidget(b.chip(pilotNoteName(pc), "pilotTonic" + std::to_string(pc), m.tonic == pc,
                                     [s, pc] { s->changeHarmony([pc](TercaHarmonizer& h) { h.tonic = pc; }); }));
        }
        card->addLayout(tonics);

        // The names the harmoniser stores, in the same order as the shown texts built from them
        // below. The handler keeps a copy, so the chosen index still fits the list that was on
        // show.
        const std::vector<std::string> scales = m.scaleChoices();
        std::vector<std::string> scaleTexts;
        for (const auto& name : scales) {
            scaleTexts.push_back(scaleChoiceText(m, name));
        }
        int scaleAt = indexOf(scales, m.scale);
        // Affects the box alone: a scale name that is not among the choices shows as the first
        // entry, while the harmoniser keeps its name until the user picks another.
        if (scaleAt < 0) {
            scaleAt = 0; // "Major"
        }
        auto* choices = new QHBoxLayout();
        choices->addWidget(b.combo("pilotScale", scaleTexts, scaleAt, [s, scales](int i) {
            if (i >= 0 && i < static_cast<int>(scales.size())) {
                const std::string name = scales[static_cast<std::size_t>(i)];
                s->changeHarmony([name](TercaHarmonizer& h) { h.scale = name; });
            }
        }));
        // Entry 0 is the upper voice, so both the shown index and the handler turn the flag
        // around: true gives 0, false gives 1.
        choices->addWidget(b.combo("pilotDirection", {b.tr("↑ Sipër"), b.tr("↓ Poshtë")}, m.upper ? 0 : 1,
                                   [s](int i) { s->changeHarmony([i](TercaHarmonizer& h) { h.upper = i == 0; }); }));
        // Entries start at 0 and steps at 1, so a third, which is 2 steps, is entry 1 and choosing
        // entry 1 stores 2. The clamp keeps the index inside the five entries and does not change
        // the stored steps.
        choices->addWidget(b.combo("pilotInterval",
                                   {b.tr("Sekondë"), b.tr("Tercë"), b.tr("Kuartë"), b.tr("Kuintë"), b.tr("Sekstë")},
                                   std::clamp(m.steps, 1, 5) - 1,
                                   [s](int i) { s->changeHarmony([i](TercaHarmonizer& h) { h.steps = i + 1; }); }));
        // Octaves -1, 0 and +1 are entries 0, 1 and 2, hence the shift by one in both directions.
        choices->addWidget(b.combo("pilotOctave", {b.tr("−1 Okt"), "0", b.tr("+1 Okt")}, m.octave + 1,
                                   [s](int i) { s->changeHarmony([i](TercaHarmonizer& h) { h.octave = i - 1; }); }));
        choices->addStretch(1);
        card->addLayout(choices);

        auto* levelLine = new QHBoxLayout();
        auto* slider = new QSlider(Qt::Horizontal, b.parent());
        slider->setObjectName("pilotLevel");
        slider->setRange(10, 127);
        slider->setSingleStep(1);
        // The clamp moves just the handle: a stored level of 5 puts it at 10, while the text
        // beside it reads "5%". Setting it before the connections keeps this from counting as a
        // drag.
        slider->setValue(std::clamp(m.level, 10, 127));
        m_levelText = b.label(std::to_string(m.level) + "%", "pilotLevelText");
        m_levelText->setMinimumWidth(48);
        // From here until the release the subscription made in the constructor rewrites the figure
        // instead of queueing a rebuild.
        QObject::connect(slider, &QSlider::sliderPressed, this, [this] { m_levelDragging = true; });
        QObject::connect(slider, &QSlider::valueChanged, this, [s, slider](int v) {
            s->dragLevel(v);
            if (!slider->isSliderDown()) {
                s->endLevelDrag(); // a step by key or by a click beside the handle is a whole change
            }
        });
        // The flag is cleared first, so that a change reported by endLevelDrag() takes the normal
        // way to a rebuild. The renderLater() after it makes up for the rebuilds held back during
        // the drag, and two requests still give one pass.
        QObject::connect(slider, &QSlider::sliderReleased, this, [this, s] {
            m_levelDragging = false;
            s->endLevelDrag();
            renderLater();
        });
        levelLine->addWidget(slider, 1);
        levelLine->addWidget(m_levelText);
        // row() takes a widget, so the slider and its figure are wrapped into one.
        auto* levelHolder = new QWidget(b.parent());
        levelHolder->setLayout(levelLine);
        levelLine->setContentsMargins(0, 0, 0, 0);
        b.row(card, b.tr("Niveli"), levelHolder);

        // Entry 0 follows the note's own channel and is stored as -1. The others are stored from
        // 0: entry "1" is index 1 and stored as 0, entry "16" is stored as 15.
        std::vector<std::string> channels{b.tr("si nota")};
        for (int c = 1; c <= 16; ++c) {
            channels.push_back(std::to_string(c));
        }
        b.row(card, b.tr("Kanali i tercës"), b.combo("pilotChannel", channels, m.outChannel + 1, [s](int i) {
            s->changeHarmony([i](TercaHarmonizer& h) { h.outChannel = i - 1; });
        }));

        const std::vector<SplitChoice> splits = splitChoices(m.split);
        std::vector<std::string> splitTexts;
        // Stays at the first entry when none of the choices carries the present split note.
        int splitAt = 0;
        for (std::size_t i = 0; i < splits.size(); ++i) {
            splitTexts.push_back(splits[i].translated ? b.tr(splits[i].label) : splits[i].label);
            if (splits[i].note == m.split) {
                splitAt = static_cast<int>(i);
            }
        }
        b.row(card, b.tr("Split"), b.combo("pilotSplit", splitTexts, splitAt, [s, splits](int i) {
            if (i >= 0 && i < static_cast<int>(splits.size())) {
                const int note = splits[static_cast<std::size_t>(i)].note;
                s->changeHarmony([note](TercaHarmonizer& h) { h.split = note; });
            }
        }));
        auto* splitLine = new QHBoxLayout();
        // The side matters only with a split set, and a negative split means none. The button
        // names the side in force, and a click switches to the other one.
        if (m.split >= 0) {
            splitLine->addWidget(
                b.button(b.tr(m.splitBelow ? "poshtë split-it" : "sipër split-it"), "pilotSplitSide",
                         [s] { s->changeHarmony([](TercaHarmonizer& h) { h.splitBelow = !h.splitBelow; }); }));
        }
        // Shown as soon as there is a split or a last note. With a split but no note yet it stands
        // there disabled, since there is nothing to take over.
        if (m.split >= 0 || s->lastNote() >= 0) {
            auto* fromNote = b.button(b.tr("split = nota e fundit"), "pilotSplitFromNote", [s] {
                // Read at the click, so it takes the latest note even if one came in after the
                // button was built.
                const int note = s->lastNote();
                s->changeHarmony([note](TercaHarmonizer& h) { h.split = note; });
            });
            fromNote->setEnabled(s->lastNote() >= 0);
            splitLine->addWidget(fromNote);
        }
        splitLine->addStretch(1);
        card->addLayout(splitLine);
        card->addWidget(b.check(b.tr("Kthe edhe notat origjinale (vetëm me Local Off)"), "pilotPass", m.pass,
                                [s](bool v) { s->changeHarmony([v](TercaHarmonizer& h) { h.pass = v; }); }));
    }
    column->addStretch(1);
    // Done last, when the column has its layout and all its cards, so the scroll area measures the
    // finished content.
    m_scroll->setWidget(content);
    if (m_scroll->verticalScrollBar() != nullptr) {
        // Asks for the position the old column had. If the new column is shorter, the scroll bar
        // limits the value to its own range.
        m_scroll->verticalScrollBar()->setValue(scrollAt);
    }
}

void registerRiduZadavPage(shell::HomeScreen& home, PilotPorts ports)
{
    // The factory captures the ports by value, because the parameter is gone by the time the home
    // screen calls it to build a page.
    home.registerPage("riduZadav", "Ridu Zadav", [ports](shell::PageContext& context, QWidget* parent) {
        return new RiduZadavPage(context, ports, parent);
    });
}

} // namespace brovane::devices
