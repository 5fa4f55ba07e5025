/*
 * Puts the controls of one style on screen and passes what the user does to a QuickPlayPanelState,
 * which holds the playing element, tempo, mixer levels and error. The handlers change no widget
 * themselves: they call the state, and its change callback runs render(), which sets the widgets
 * from the state again. The mixer's track columns are made only once the mixer is shown, and
 * remade when the displayed element changes. Music starts once, after the first show, and is
 * stopped when the panel is hidden, closed or destroyed.
 */
#include "app/players/ui/quick_play_panel.h"

#include "app/players/ui/element_player_panel.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace brovane::players {

namespace {

using shell::qs;

constexpr int kChipsPerRow = 8;
// The position bar counts in thousandths of the element's length, whatever that length is.
constexpr int kPositionSteps = 1000;

// Switching off sets an empty style sheet, so the button falls back to its normal look instead of
// keeping the bold text.
void highlight(QPushButton* button, bool on)
{
    button->setStyleSheet(on ? "font-weight: bold; " + shell::textStyle(shell::ColourRole::live) : QString());
}

// A fader's column: its value above, the fader, its name (two lines at most) below.
QWidget* faderColumn(QSlider* fader, QLabel* value, const QString& name, QPushButton* mute)
{
    // Adding the fader, value label and mute button to this layout makes them children of the
    // column, so deleting the column deletes them too.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    value->setAlignment(Qt::AlignCenter);
    layout->addWidget(value);
    fader->setMinimumHeight(90);
    layout->addWidget(fader, 1, Qt::AlignHCenter);
    auto* label = new QLabel(name);
    // Two whole lines at most: a longer name is cut at the bottom, never halfway through a line.
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFixedWidth(72);
    label->setFixedHeight(label->fontMetrics().lineSpacing() * 2);
    label->setToolTip(name);
    layout->addWidget(label);
    // The master fader passes null here, as it has no mute.
    if (mute)
        layout->addWidget(mute, 0, Qt::AlignHCenter);
    return column;
}

} // namespace

// The state takes over the style, while the translator is kept by reference and must outlive the
// panel. The widgets are all made before the subscription at the end, because render() uses them
// without null checks.
QuickPlayPanel::QuickPlayPanel(QuickPlayStyle style, shell::UiThread& ui, const shell::Translator& translate,
                               std::function<void()> onClose, QuickPlayPanelState::LeaseOpener openLease,
                               QWidget* parent)
    : QFrame(parent), m_translate(translate),
      m_state(std::make_unique<QuickPlayPanelState>(
          ui, std::move(style),
          openLease ? std::move(openLease) : QuickPlayPanelState::LeaseOpener(leaseSharedMidiOutput)))
{
    setObjectName("quickPlayPanel");
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);

    auto* top = new QHBoxLayout;
    m_stop = new QPushButton(qs(m_translate("Ndalo")));
    m_stop->setObjectName("fastStop");
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state->stop(); });
    top->addWidget(m_stop);
    m_loop = new QPushButton(qs(m_translate("Loop")));
    m_loop->setObjectName("fastLoop");
    connect(m_loop, &QPushButton::clicked, this, [this] { m_state->toggleLoop(); });
    top->addWidget(m_loop);
    auto* title = new QLabel(qs(m_state->style().title));
    title->setObjectName("fastTitle");
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* heading = new QHBoxLayout;
    heading->addWidget(title, 1);
    m_meter = new QLabel;
    m_meter->setObjectName("fastMeter");
    heading->addWidget(m_meter);
    column->addLayout(heading);
    top->addStretch(1);
    auto* tempoDown = new QPushButton(qs(m_translate("Tempo –")));
    tempoDown->setObjectName("fastTempoDown");
    connect(tempoDown, &QPushButton::clicked, this, [this] { m_state->setTempo(m_state->tempo() - 1); });
    top->addWidget(tempoDown);
    m_tempo = new QLabel;
    m_tempo->setObjectName("fastTempo");
    // Room for three digits is reserved, so the buttons beside the label do not shift when the
    // tempo goes from 99 to 100.
    m_tempo->setMinimumWidth(m_tempo->fontMetrics().horizontalAdvance("300 BPM") + 4);
    m_tempo->setAlignment(Qt::AlignCenter);
    top->addWidget(m_tempo);
    auto* tempoUp = new QPushButton(qs(m_translate("Tempo +")));
    tempoUp->setObjectName("fastTempoUp");
    connect(tempoUp, &QPushButton::clicked, this, [this] { m_state->setTempo(m_state->tempo() + 1); });
    top->addWidget(tempoUp);
    m_mixerButton = new QPushButton(qs(m_translate("Mikser")));
    m_mixerButton->setObjectName("fastMixer");
    connect(m_mixerButton, &QPushButton::clicked, this, [this] { m_state->toggleMixer(); });
    top->addWidget(m_mixerButton);
    if (onClose) {
        auto* close = new QPushButton(qs(m_translate("Mbyll")));
        close->setObjectName("fastClose");
        // The state is stopped before the callback runs, and the callback comes last, so nothing
        // here touches the panel after the owner has been told to close it.
        connect(close, &QPushButton::clicked, this, [this, onClose = std::move(onClose)] {
            m_state->stop();
            onClose();
        });
        top->addWidget(close);
    }
    column->addLayout(top);

    m_position = new QProgressBar;
    m_position->setObjectName("fastPos");
    m_position->setRange(0, kPositionSteps);
    m_position->setTextVisible(false);
    m_position->setMaximumHeight(6);
    column->addWidget(m_position);

    auto* chips = new QGridLayout;
    chips->setSpacing(4);
    const auto& elements = m_state->style().elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto* chip = new QPushButton(qs(elements[i].name));
        chip->setObjectName("fastEl" + QString::number(i));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, i] { m_state->tapElement(static_cast<int>(i)); });
        // Chips fill rows from the left: with eight to a row, element 9 lands in row 1, column 1,
        // both counted from 0.
        chips->addWidget(chip, static_cast<int>(i) / kChipsPerRow, static_cast<int>(i) % kChipsPerRow);
        m_chips.push_back(chip);
    }
    column->addLayout(chips);

    m_problem = shell::errorLabel("fastProblem");
    m_problem->setWordWrap(true);
    column->addWidget(m_problem);

    m_mixer = new QWidget;
    m_mixer->setObjectName("fastMixerRow");
    m_mixerRow = new QHBoxLayout(m_mixer);
    m_mixerRow->setContentsMargins(0, 4, 0, 0);
    m_master = new QSlider(Qt::Vertical);
    m_master->setObjectName("fastMaster");
    m_master->setRange(0, 100);
    // The slider works in whole percent and the state in fractions, so 75 becomes 0.75;
    // renderMixer() converts back.
    connect(m_master, &QSlider::valueChanged, this, [this](int value) { m_state->moveMaster(value / 100.0); });
    m_masterValue = new QLabel;
    m_mixerRow->addWidget(faderColumn(m_master, m_masterValue, "MASTER", nullptr));
    m_mixerRow->addStretch(1);
    column->addWidget(m_mixer);
    column->addStretch(1);

    // Later changes arrive through the subscription; the direct call after it fills the widgets
    // with the initial state.
    m_changes = m_state->subscribe([this] { render(); });
    render();
}

QuickPlayPanel::~QuickPlayPanel()
{
    // The subscription goes first, so that a change reported by stop() cannot call render() on a
    // panel that is being destroyed.
    m_changes.reset();
    m_state->stop();
}

void QuickPlayPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (m_started)
        return;
    // Set before the timer fires, so a second show event cannot queue another start. It is never
    // cleared: a panel hidden and shown again stays silent until the user taps a chip.
    m_started = true;
    // After the first frame, so that the panel is on screen when the music starts.
    QTimer::singleShot(0, this, [this] { m_state->start(); });
}

void QuickPlayPanel::hideEvent(QHideEvent* event)
{
    if (m_state->playing())
        m_state->stop();
    QFrame::hideEvent(event);
}

// Safe to repeat at any time, since it reads the state and does not depend on what the widgets
// showed before.
void QuickPlayPanel::render()
{
    const auto& playing = m_state->playingIndex();
    m_stop->setEnabled(playing.has_value());
    highlight(m_stop, playing.has_value());
    highlight(m_loop, m_state->loop());
    highlight(m_mixerButton, m_state->mixerShown());
    m_tempo->setText(QString::number(m_state->tempo()) + " BPM");
    // With nothing playing the bar is empty. Position 96 in a length of 384 gives 0.25, which sets
    // the bar to 250 of its 1000 steps.
    const double fraction =
        playing ? static_cast<double>(m_state->position()) / static_cast<double>(m_state->lengthShown()) : 0.0;
    m_position->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kPositionSteps)));
    if (playing) {
        const QuickPlayElement& element = m_state->style().elements.at(static_cast<std::size_t>(*playing));
        m_meter->setText(QString::number(element.meterNumerator) + "/" + QString::number(element.meterDenominator));
    }
    m_meter->setVisible(playing.has_value());
    // A click on a checkable button flips its check mark by itself; this puts the marks back in
    // line with the state, with at most one chip checked.
    for (std::size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(playing && static_cast<std::size_t>(*playing) == i);
    const auto& error = m_state->error();
    m_problem->setText(error ? qs(m_translate(error->source, error->params)) : QString());
    m_problem->setVisible(error.has_value());
    m_mixer->setVisible(m_state->mixerShown());
    if (m_state->mixerShown())
        renderMixer();
}

// Replaces the track columns with those of `element`; null leaves only the master.
void QuickPlayPanel::buildMixerColumns(const QuickPlayElement* element)
{
    // Deleting a column also takes it out of the layout and destroys its fader, label and mute, so
    // the pointers in m_columns are dead from here until it is cleared.
    for (QWidget* widget : m_columnWidgets)
        delete widget;
    m_columnWidgets.clear();
    m_columns.clear();
    m_columnsOf = element;
    m_columnsBuilt = true;
    if (!element)
        return;
    for (const QuickPlayTrack& track : element->tracks) {
        TrackColumn c;
        // Keeps the low four bits, giving a channel from 0 to 15. Faders and mutes are addressed
        // by this channel, not by track, so tracks on one channel share them.
        c.channel = track.channel & 0x0F;
        // Kept within the fader's range: a volume of 140 becomes 127.
        c.volume = std::clamp(track.volume, 0, 127);
        c.fader = new QSlider(Qt::Vertical);
        c.fader->setObjectName("fastFader" + QString::number(c.channel));
        c.fader->setRange(0, 127);
        c.value = new QLabel;
        c.mute = new QPushButton("M");
        c.mute->setObjectName("fastMute" + QString::number(c.channel));
        c.mute->setFixedWidth(32);
        const int channel = c.channel;
        connect(c.fader, &QSlider::valueChanged, this,
                [this, channel](int value) { m_state->moveFader(channel, value); });
        connect(c.mute, &QPushButton::clicked, this, [this, channel] { m_state->toggleMute(channel); });
        QWidget* widget = faderColumn(c.fader, c.value, qs(track.name), c.mute);
        // The layout's last item is the stretch, so inserting before it keeps the tracks in order
        // after the master: the first goes to index 1, the second to 2.
        m_mixerRow->insertWidget(m_mixerRow->count() - 1, widget);
        m_columnWidgets.push_back(widget);
        m_columns.push_back(c);
    }
}

void QuickPlayPanel::renderMixer()
{
    const QuickPlayElement* element = m_state->displayedElement();
    // Columns are kept while the element stays the same, so a fader being dragged is not destroyed
    // by the render its own movement causes.
    if (!m_columnsBuilt || element != m_columnsOf)
        buildMixerColumns(element);
    {
        // Without the blocker, setValue() would emit valueChanged and send the level back to the
        // state as if the user had moved the fader.
        const QSignalBlocker block(m_master);
        // Rounded, not truncated: 0.29 * 100 comes out just under 29 in floating point and would
        // otherwise show as 28.
        m_master->setValue(static_cast<int>(std::lround(m_state->masterLevel() * 100)));
    }
    m_masterValue->setText(QString::number(std::lround(m_state->masterLevel() * 100)) + "%");
    for (const TrackColumn& c : m_columns) {
        // A channel with no fader value in the state shows the volume its track came with.
        const int value = m_state->fader(c.channel).value_or(c.volume);
        {
            const QSignalBlocker block(c.fader);
            c.fader->setValue(value);
        }
        c.value->setText(QString::number(value));
        c.mute->setStyleSheet(m_state->mutedChannels().contains(c.channel)
                                  ? shell::textStyle(shell::ColourRole::error) + " font-weight: bold;"
                                  : "");
    }
}

} // namespace brovane::players
