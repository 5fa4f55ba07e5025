#include "app/players/ui/quick_play_panel.h"

#include "app/players/ui/element_player_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brovane::players {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

constexpr int kChipsPerRow = 8;

} // namespace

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
    auto* title = new QLabel(qs(m_state->style().title));
    title->setObjectName("fastTitle");
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    top->addWidget(title, 1);
    m_meter = new QLabel;
    m_meter->setObjectName("fastMeter");
    top->addWidget(m_meter);
    m_tempo = new QLabel(QString::number(m_state->tempo()) + " BPM");
    m_tempo->setObjectName("fastTempo");
    top->addWidget(m_tempo);
    if (onClose) {
        auto* close = new QPushButton(qs(m_translate("Mbyll")));
        close->setObjectName("fastClose");
        connect(close, &QPushButton::clicked, this, [this, onClose = std::move(onClose)] {
            m_state->stop();
            onClose();
        });
        top->addWidget(close);
    }
    column->addLayout(top);

    auto* chips = new QGridLayout;
    chips->setSpacing(4);
    const auto& elements = m_state->style().elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto* chip = new QPushButton(qs(elements[i].name));
        chip->setObjectName("fastEl" + QString::number(i));
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, i] { m_state->tapElement(static_cast<int>(i)); });
        chips->addWidget(chip, static_cast<int>(i) / kChipsPerRow, static_cast<int>(i) % kChipsPerRow);
        m_chips.push_back(chip);
    }
    column->addLayout(chips);

    m_problem = new QLabel;
    m_problem->setObjectName("fastProblem");
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet("color: #c62828;");
    column->addWidget(m_problem);

    m_changes = m_state->subscribe([this] { render(); });
    render();
}

QuickPlayPanel::~QuickPlayPanel()
{
    m_changes.reset();
    m_state->stop();
}

void QuickPlayPanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (m_started)
        return;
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

void QuickPlayPanel::render()
{
    const auto& playing = m_state->playingIndex();
    m_stop->setEnabled(playing.has_value());
    m_stop->setStyleSheet(playing ? "font-weight: bold; color: #ef6c00;" : "");
    if (playing) {
        const QuickPlayElement& element = m_state->style().elements.at(static_cast<std::size_t>(*playing));
        m_meter->setText(QString::number(element.meterNumerator) + "/" + QString::number(element.meterDenominator));
    }
    m_meter->setVisible(playing.has_value());
    for (std::size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setChecked(playing && static_cast<std::size_t>(*playing) == i);
    const auto& error = m_state->errorText();
    m_problem->setText(error ? qs(m_translate(*error)) : QString());
    m_problem->setVisible(error.has_value());
}

} // namespace brovane::players
