#include "app/players/ui/virtual_arranger_screen.h"

#include "app/devices/midi_devices.h"
#include "app/formats/style_content.h"
#include "app/players/ui/element_player_panel.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/overlay_room.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::players {

namespace {

using shell::qs;

// The element that plays is lit, the one that comes next outlined.
QString lit()
{
    return shell::litStyle(shell::ColourRole::live) + " font-weight: bold;";
}

QString outlined()
{
    return QString("border: 2px solid %1;").arg(shell::colourName(shell::ColourRole::live));
}
const QColor kMelody(0x42, 0xa5, 0xf5);
const QColor kChord(0x66, 0xbb, 0x6a);

bool isBlack(int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    shell::setTextRole(label, shell::ColourRole::subtitle);
    return label;
}

QPushButton* button(const QString& text, const QString& key)
{
    auto* b = new QPushButton(text);
    b->setObjectName(key);
    b->setFocusPolicy(Qt::NoFocus); // the page keeps the keys for the melody
    return b;
}

QSlider* gainSlider(const QString& key)
{
    auto* slider = new QSlider(Qt::Vertical);
    slider->setObjectName(key);
    slider->setRange(0, 127);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setMinimumHeight(110);
    return slider;
}

} // namespace

ArrangerKeyboard::ArrangerKeyboard(VirtualArrangerState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName("arrangerKeyboard");
    // A floating card (the DJ decks) stands above the keys, never over them.
    shell::keepClearOfOverlays(*this);
    setFixedHeight(120);
    setMinimumWidth(36 * 14);
}

std::optional<int> ArrangerKeyboard::noteAt(QPoint point) const
{
    if (!rect().contains(point))
        return std::nullopt;
    const double w = width() / 36.0;
    if (point.y() < height() * 0.62) {
        int white = 0;
        for (int note = kLowest; note <= kHighest; ++note) {
            if (isBlack(note))
                continue;
            if (note + 1 <= kHighest && isBlack(note + 1)) {
                const double x = white * w + 0.65 * w;
                if (point.x() >= x && point.x() < x + 0.7 * w)
                    return note + 1;
            }
            ++white;
        }
    }
    int white = static_cast<int>(point.x() / w);
    for (int note = kLowest; note <= kHighest; ++note) {
        if (isBlack(note))
            continue;
        if (white-- == 0)
            return note;
    }
    return std::nullopt;
}

QPoint ArrangerKeyboard::keyCentre(int note) const
{
    const double w = width() / 36.0;
    int white = 0;
    for (int n = kLowest; n < note; ++n)
        if (!isBlack(n))
            ++white;
    if (isBlack(note))
        return {static_cast<int>((white - 1) * w + w), static_cast<int>(height() * 0.3)};
    return {static_cast<int>(white * w + w / 2), static_cast<int>(height() * 0.85)};
}

void ArrangerKeyboard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width() / 36.0;
    const double h = height();
    const auto& held = m_state.heldNotes();
    const auto pressed = [&](int note) { return held.contains(note); };
    const auto colourOf = [&](int note) { return note >= VirtualArrangerState::kSplit ? kMelody : kChord; };
    QFont font = p.font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
    p.setFont(font);
    int white = 0;
    double c4 = 0;
    for (int note = kLowest; note <= kHighest; ++note) {
        if (isBlack(note))
            continue;
        const QRectF key(white * w, 0, w, h);
        p.setPen(QColor("#9e9e9e"));
        p.setBrush(pressed(note) ? colourOf(note) : QColor(Qt::white));
        p.drawRect(key.adjusted(0.5, 0.5, -0.5, -0.5));
        if (note % 12 == 0) {
            p.setPen(shell::colour(shell::ColourRole::hint));
            p.drawText(key.adjusted(0, 0, 0, -4), Qt::AlignHCenter | Qt::AlignBottom,
                       "C" + QString::number(note / 12 - 1));
        }
        if (note == VirtualArrangerState::kSplit)
            c4 = white * w;
        ++white;
    }
    white = 0;
    for (int note = kLowest; note <= kHighest; ++note) {
        if (isBlack(note))
            continue;
        if (note + 1 <= kHighest && isBlack(note + 1)) {
            const QRectF key(white * w + 0.65 * w, 0, 0.7 * w, 0.62 * h);
            p.setPen(Qt::NoPen);
            p.setBrush(pressed(note + 1) ? colourOf(note + 1).darker(130) : QColor("#212121"));
            p.drawRoundedRect(key, 2, 2);
        }
        ++white;
    }
    // The split between chords and melody.
    p.setPen(QPen(shell::colour(shell::ColourRole::live), 2));
    p.drawLine(QPointF(c4, 0), QPointF(c4, h));
}

void ArrangerKeyboard::mousePressEvent(QMouseEvent* event)
{
    releasePointer();
    if (const std::optional<int> note = noteAt(event->position().toPoint())) {
        m_pointerNote = note;
        m_state.playNote(*note, true);
    }
}

void ArrangerKeyboard::mouseReleaseEvent(QMouseEvent*)
{
    releasePointer();
}

void ArrangerKeyboard::leaveEvent(QEvent* event)
{
    releasePointer();
    QWidget::leaveEvent(event);
}

void ArrangerKeyboard::releasePointer()
{
    if (const std::optional<int> note = std::exchange(m_pointerNote, std::nullopt))
        m_state.playNote(*note, false);
}

VirtualArrangerScreen::VirtualArrangerScreen(VirtualArrangerParams params, shell::UiThread& ui,
                                             const shell::Translator& translate, QWidget* parent,
                                             std::function<void()> onClosed)
    : QWidget(parent), m_translate(translate), m_onClosed(std::move(onClosed))
{
    if (!params.outputs.list)
        params.outputs.list = [] { return devices::listMidiOutputs(); };
    if (!params.outputs.open)
        params.outputs.open = [] { return leaseSharedMidiOutput(); };
    m_state = std::make_unique<VirtualArrangerState>(ui, translate, params.style, params.outputs, params.input);
    setObjectName("virtualArranger");
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* heading = new QLabel(qs(translate("Organo virtuale")));
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    heading->setFont(big);
    bar->addWidget(heading);
    auto* chip = new QLabel(qs(params.title));
    chip->setObjectName("arrangerTitleChip");
    chip->setStyleSheet("background: #eeeeee; border-radius: 8px; padding: 2px 8px;");
    bar->addWidget(chip);
    m_error = shell::errorLabel("arrangerError");
    m_error->setMinimumWidth(40);
    bar->addWidget(m_error, 1);
    auto* close = button("✕ " + qs(translate("Mbyll")), "arrangerClose");
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    bar->addWidget(close);
    column->addLayout(bar);

    auto* middle = new QHBoxLayout;
    middle->addWidget(mixerPanel());
    auto* centre = new QVBoxLayout;
    centre->addWidget(headerPanel(params));
    centre->addWidget(transportPanel());
    centre->addStretch(1);
    middle->addLayout(centre, 1);
    middle->addWidget(controlsPanel());
    column->addLayout(middle, 1);
    m_keyboard = new ArrangerKeyboard(*m_state);
    column->addWidget(m_keyboard);

    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    m_changes = m_state->subscribe([this] { render(); });
    render();
}

VirtualArrangerScreen::~VirtualArrangerScreen()
{
    m_changes.reset();
    m_state->close();
}

QWidget* VirtualArrangerScreen::mixerPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("arrangerMixer");
    panel->setFixedWidth(8 * 38 + 56);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(caption("MIXER"));
    m_masterValue = new QLabel;
    top->addStretch(1);
    top->addWidget(m_masterValue);
    column->addLayout(top);
    auto* strips = new QGridLayout;
    strips->setSpacing(2);
    for (int t = 0; t < 8; ++t) {
        m_gains[static_cast<std::size_t>(t)] = gainSlider("arrangerGain" + QString::number(t));
        connect(m_gains[static_cast<std::size_t>(t)], &QSlider::valueChanged, this,
                [this, t](int v) { m_state->setTrackGain(t, v / 100.0); });
        strips->addWidget(m_gains[static_cast<std::size_t>(t)], 0, t, Qt::AlignHCenter);
        auto* label = new QLabel(qs(formats::kStyleTrackNames[static_cast<std::size_t>(t)]));
        label->setAlignment(Qt::AlignCenter);
        m_trackLabels[static_cast<std::size_t>(t)] = label;
        strips->addWidget(label, 1, t);
        auto* mute = button("M", "arrangerMute" + QString::number(t));
        mute->setFixedWidth(34);
        connect(mute, &QPushButton::clicked, this, [this, t] { m_state->toggleTrackMute(t); });
        m_mutes[static_cast<std::size_t>(t)] = mute;
        strips->addWidget(mute, 2, t, Qt::AlignHCenter);
    }
    m_master = gainSlider("arrangerMaster");
    connect(m_master, &QSlider::valueChanged, this, [this](int v) { m_state->setMaster(v / 100.0); });
    strips->addWidget(m_master, 0, 8, Qt::AlignHCenter);
    auto* masterLabel = new QLabel(qs(m_translate("MASTER")));
    masterLabel->setAlignment(Qt::AlignCenter);
    strips->addWidget(masterLabel, 1, 8);
    column->addLayout(strips);
    column->addStretch(1);
    return panel;
}

QWidget* VirtualArrangerScreen::headerPanel(const VirtualArrangerParams& params)
{
    auto* panel = new QWidget;
    panel->setObjectName("arrangerHeader");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 0, 8, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(caption("STYLE"));
    for (std::size_t i = 0; i < m_lamps.size(); ++i) {
        m_lamps[i] = new QLabel;
        m_lamps[i]->setObjectName("arrangerBeat" + QString::number(i));
        m_lamps[i]->setFixedSize(12, 12);
        top->addWidget(m_lamps[i]);
    }
    top->addStretch(1);
    column->addLayout(top);
    auto* title = new QLabel(qs(params.title));
    title->setObjectName("arrangerTitle");
    title->setWordWrap(true);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.8);
    title->setFont(font);
    title->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2 + 4);
    column->addWidget(title);
    auto* readouts = new QGridLayout;
    const auto readout = [&](int at, const char* label, QLabel*& value, const char* unit, const char* key) {
        readouts->addWidget(caption(label), 0, at);
        value = new QLabel;
        value->setObjectName(key);
        QFont f = value->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        value->setFont(f);
        readouts->addWidget(value, 1, at);
        if (unit)
            readouts->addWidget(caption(unit), 2, at);
    };
    readout(0, "TEMPO", m_tempoValue, "BPM", "arrangerTempoValue");
    readout(1, "ELEMENT", m_elementValue, nullptr, "arrangerElement");
    readout(2, "CHORD", m_chordValue, nullptr, "arrangerChord");
    readout(3, "UPPER", m_upperValue, nullptr, "arrangerUpperValue");
    column->addLayout(readouts);
    if (!params.userSoundLines.empty()) {
        std::vector<std::string> first(
            params.userSoundLines.begin(),
            params.userSoundLines.begin() +
                static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, params.userSoundLines.size())));
        std::string joined;
        for (const std::string& line : first)
            joined += (joined.empty() ? "" : "   ·   ") + line;
        auto* sounds = new QLabel(qs(joined));
        sounds->setObjectName("arrangerSounds");
        sounds->setWordWrap(true);
        sounds->setMaximumHeight(sounds->fontMetrics().lineSpacing() * 2 + 2);
        shell::setTextRole(sounds, shell::ColourRole::subtitle);
        column->addWidget(sounds);
    }
    return panel;
}

QWidget* VirtualArrangerScreen::transportPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("arrangerTransport");
    auto* row = new QHBoxLayout(panel);
    row->setSpacing(8); // the groups apart, as on a panel
    auto* start = new QVBoxLayout;
    start->addWidget(caption("START"), 0, Qt::AlignHCenter);
    m_start = button("", "arrangerStart");
    m_start->setFixedSize(64, 64);
    connect(m_start, &QPushButton::clicked, this, [this] { m_state->startStop(); });
    start->addWidget(m_start);
    start->addStretch(1);
    row->addLayout(start);
    for (const ArrangerElementGroup& group : arrangerElementGroups()) {
        auto* column = new QVBoxLayout;
        column->addWidget(caption(qs(group.name)));
        auto* grid = new QGridLayout;
        grid->setSpacing(3);
        int at = 0;
        for (const ArrangerElementButton& b : group.buttons) {
            auto* element = button(qs(b.label), "arrangerEl" + QString::number(b.element));
            element->setMinimumWidth(64);
            connect(element, &QPushButton::clicked, this, [this, index = b.element] { m_state->selectElement(index); });
            grid->addWidget(element, at / 2, at % 2);
            m_elementButtons.push_back({b.element, element});
            ++at;
        }
        column->addLayout(grid);
        column->addStretch(1);
        row->addLayout(column);
    }
    row->addStretch(1);
    return panel;
}

QWidget* VirtualArrangerScreen::controlsPanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("arrangerControls");
    panel->setFixedWidth(260);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(caption("TEMPO"));
    auto* tempo = new QHBoxLayout;
    auto* down = button("–", "arrangerTempoDown");
    connect(down, &QPushButton::clicked, this, [this] { m_state->setTempo(std::round(m_state->tempoBpm()) - 1); });
    tempo->addWidget(down);
    m_tempoText = new QLabel;
    m_tempoText->setObjectName("arrangerTempoText");
    m_tempoText->setAlignment(Qt::AlignCenter);
    tempo->addWidget(m_tempoText, 1);
    auto* up = button("+", "arrangerTempoUp");
    connect(up, &QPushButton::clicked, this, [this] { m_state->setTempo(std::round(m_state->tempoBpm()) + 1); });
    tempo->addWidget(up);
    column->addLayout(tempo);
    m_tempoSlider = new QSlider(Qt::Horizontal);
    m_tempoSlider->setObjectName("arrangerTempo");
    m_tempoSlider->setRange(VirtualArrangerState::kMinTempo, VirtualArrangerState::kMaxTempo);
    m_tempoSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_tempoSlider, &QSlider::valueChanged, this, [this](int v) { m_state->setTempo(v); });
    column->addWidget(m_tempoSlider);

    column->addWidget(caption("CHORD"));
    auto* chord = new QHBoxLayout;
    m_root = new QComboBox;
    m_root->setObjectName("arrangerRoot");
    for (std::string_view name : kArrangerRootNames)
        m_root->addItem(qs(name));
    m_type = new QComboBox;
    m_type->setObjectName("arrangerType");
    for (const ChordType& type : chordTypes())
        m_type->addItem(qs(type.displayName()));
    for (QComboBox* box : {m_root, m_type})
        box->setFocusPolicy(Qt::NoFocus);
    connect(m_root, &QComboBox::activated, this, [this](int root) {
        m_state->applyChord({root, m_state->chord().type});
    });
    connect(m_type, &QComboBox::activated, this, [this](int type) {
        m_state->applyChord({m_state->chord().root, type});
    });
    chord->addWidget(m_root);
    chord->addWidget(m_type, 1);
    column->addLayout(chord);

    column->addWidget(caption("UPPER"));
    m_upper = new QComboBox;
    m_upper->setObjectName("arrangerUpper");
    m_upper->setFocusPolicy(Qt::NoFocus);
    for (const ArrangerProgram& p : arrangerPrograms())
        m_upper->addItem(qs(p.label), p.program);
    connect(m_upper, &QComboBox::activated, this,
            [this](int at) { m_state->setUpperProgram(m_upper->itemData(at).toInt()); });
    column->addWidget(m_upper);

    column->addWidget(caption("OCTAVE"));
    auto* octave = new QHBoxLayout;
    auto* octDown = button("–", "arrangerOctDown");
    connect(octDown, &QPushButton::clicked, this, [this] { m_state->shiftOctave(-1); });
    octave->addWidget(octDown);
    m_octave = new QLabel;
    m_octave->setObjectName("arrangerOctave");
    m_octave->setAlignment(Qt::AlignCenter);
    octave->addWidget(m_octave, 1);
    auto* octUp = button("+", "arrangerOctUp");
    connect(octUp, &QPushButton::clicked, this, [this] { m_state->shiftOctave(1); });
    octave->addWidget(octUp);
    column->addLayout(octave);

    auto* hint = new QLabel(qs(m_translate("Tastiera e kompjuterit: A W S E D F T G Y H U J K = melodia; Space = "
                                           "Start/Stop. Akordet: tastet poshtë C4 ose tastiera pilot.")));
    hint->setWordWrap(true);
    shell::setTextRole(hint, shell::ColourRole::hint);
    column->addWidget(hint);
    column->addStretch(1);
    return panel;
}

void VirtualArrangerScreen::render()
{
    const VirtualArrangerState& s = *m_state;
    const QString error = s.errorText() ? qs(*s.errorText()) : QString();
    m_error->setText(m_error->fontMetrics().elidedText(error, Qt::ElideRight, std::max(40, m_error->width())));
    m_error->setToolTip(error);
    const bool running = s.isRunning();
    for (std::size_t i = 0; i < m_lamps.size(); ++i) {
        const bool lit = running && static_cast<int>(i) == s.beat();
        m_lamps[i]->setStyleSheet(QString("border-radius: 6px; background: %1;")
                                      .arg(!lit     ? "#424242"
                                           : i == 0 ? "#e53935"
                                                    : "#ffb300"));
    }
    const int tempo = static_cast<int>(std::lround(s.tempoBpm()));
    m_tempoValue->setText(QString::number(tempo));
    m_tempoText->setText(QString::number(tempo));
    {
        const QSignalBlocker block(m_tempoSlider);
        m_tempoSlider->setValue(std::clamp(tempo, VirtualArrangerState::kMinTempo, VirtualArrangerState::kMaxTempo));
    }
    m_elementValue->setText(qs(s.elementReadout()));
    m_chordValue->setText(qs(std::string(kArrangerRootNames[static_cast<std::size_t>(s.chord().root % 12)]) +
                             std::string(chordTypes().at(static_cast<std::size_t>(s.chord().type)).name)));
    m_upperValue->setText(qs(s.upperReadout()));
    m_start->setText(running ? "■" : "▶");
    m_start->setStyleSheet(
        QString("border-radius: 32px; font-size: 22px; %1")
            .arg(running ? shell::litStyle(shell::ColourRole::live) : QString("background: #e0e0e0;")));
    for (const auto& [element, b] : m_elementButtons)
        b->setStyleSheet(element == s.currentElement()   ? lit()
                         : s.pendingElement() == element ? outlined()
                                                         : QString());
    m_root->setCurrentIndex(s.chord().root % 12);
    m_type->setCurrentIndex(s.chord().type);
    for (int i = 0; i < m_upper->count(); ++i)
        if (m_upper->itemData(i).toInt() == s.upperProgram())
            m_upper->setCurrentIndex(i);
    m_octave->setText((s.octave() > 0 ? "+" : "") + QString::number(s.octave()));
    for (std::size_t t = 0; t < 8; ++t) {
        const QSignalBlocker block(m_gains[t]);
        m_gains[t]->setValue(static_cast<int>(std::lround(s.trackGains()[t] * 100)));
        const bool muted = s.mutedTracks().contains(static_cast<int>(t));
        m_trackLabels[t]->setStyleSheet(muted ? "color: #bdbdbd;" : "");
        m_mutes[t]->setStyleSheet(muted ? lit() : QString());
    }
    {
        const QSignalBlocker block(m_master);
        m_master->setValue(static_cast<int>(std::lround(s.master() * 100)));
    }
    m_masterValue->setText(QString::number(std::lround(s.master() * 100)) + "%");
    m_keyboard->update();
}

void VirtualArrangerScreen::push()
{
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    show();
    raise();
    setFocus();
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VirtualArrangerScreen::close()
{
    m_state->close();
    hide();
    if (m_onClosed)
        m_onClosed();
    deleteLater();
}

bool VirtualArrangerScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool VirtualArrangerScreen::handleKey(QKeyEvent* event, bool down)
{
    char key = '\0';
    if (event->key() == Qt::Key_Space)
        key = ' ';
    else if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        key = static_cast<char>('A' + (event->key() - Qt::Key_A));
    return key != '\0' && m_state->onKey(key, down, event->isAutoRepeat());
}

void VirtualArrangerScreen::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event, true))
        QWidget::keyPressEvent(event);
}

void VirtualArrangerScreen::keyReleaseEvent(QKeyEvent* event)
{
    if (!handleKey(event, false))
        QWidget::keyReleaseEvent(event);
}

VirtualArrangerScreen* openVirtualArranger(VirtualArrangerParams params, shell::UiThread& ui,
                                           const shell::Translator& translate, QWidget* parent,
                                           std::function<void()> onClosed)
{
    auto* screen = new VirtualArrangerScreen(std::move(params), ui, translate, parent, std::move(onClosed));
    screen->push();
    return screen;
}

} // namespace brovane::players
