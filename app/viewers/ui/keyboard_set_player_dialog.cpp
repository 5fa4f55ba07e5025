#include "app/viewers/ui/keyboard_set_player_dialog.h"

#include "app/formats/pcg_sounds.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace brovane::viewers {

namespace {

using shell::qs;

bool isBlack(int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

constexpr std::array<const char*, 4> kPartNames = {"Upper 1", "Upper 2", "Upper 3", "Lower"};
constexpr int kWhiteHeight = 90;
constexpr int kBlackHeight = 56;

int whiteKeyCount()
{
    int count = 0;
    for (int n = KeyboardSetKeys::kFirstNote; n <= KeyboardSetKeys::kLastNote; ++n)
        count += isBlack(n) ? 0 : 1;
    return count;
}

} // namespace

KeyboardSetKeys::KeyboardSetKeys(KeyboardSetPlayerState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName("kbdKeys");
    setFixedHeight(kWhiteHeight);
    setMinimumWidth(whiteKeyCount() * 12);
}

int KeyboardSetKeys::noteAt(const QPoint& point) const
{
    const double width = static_cast<double>(this->width()) / whiteKeyCount();
    int white = 0;
    int whiteNote = -1;
    for (int n = kFirstNote; n <= kLastNote; ++n) {
        if (isBlack(n))
            continue;
        const double left = white * width;
        if (point.y() < kBlackHeight && n < kLastNote && isBlack(n + 1)) {
            const double centre = left + width;
            if (std::abs(point.x() - centre) <= width * 0.3)
                return n + 1;
        }
        if (point.x() >= left && point.x() < left + width)
            whiteNote = n;
        ++white;
    }
    return point.y() >= 0 && point.y() < kWhiteHeight ? whiteNote : -1;
}

void KeyboardSetKeys::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double width = static_cast<double>(this->width()) / whiteKeyCount();
    const auto& pressed = m_state.pressedKeys();
    int white = 0;
    for (int n = kFirstNote; n <= kLastNote; ++n) {
        if (isBlack(n))
            continue;
        QColor colour = Qt::white;
        if (pressed.contains(n))
            colour = shell::colour(shell::ColourRole::accent);
        else if (m_state.splitOn() && n < m_state.splitKey())
            colour = QColor("#DCE6F0");
        painter.setPen(Qt::gray);
        painter.setBrush(colour);
        painter.drawRect(QRectF(white * width, 0, width, kWhiteHeight - 1));
        ++white;
    }
    white = 0;
    for (int n = kFirstNote; n <= kLastNote; ++n) {
        if (isBlack(n))
            continue;
        if (n < kLastNote && isBlack(n + 1)) {
            painter.setBrush(pressed.contains(n + 1) ? shell::colour(shell::ColourRole::accent) : QColor(Qt::black));
            painter.drawRect(QRectF((white + 1) * width - width * 0.3, 0, width * 0.6, kBlackHeight));
        }
        ++white;
    }
}

void KeyboardSetKeys::mousePressEvent(QMouseEvent* event)
{
    m_mouseNote = noteAt(event->position().toPoint());
    if (m_mouseNote >= 0)
        m_state.noteOn(m_mouseNote, 100);
}

void KeyboardSetKeys::mouseReleaseEvent(QMouseEvent*)
{
    if (m_mouseNote >= 0)
        m_state.noteOff(m_mouseNote);
    m_mouseNote = -1;
}

KeyboardSetPlayer::KeyboardSetPlayer(std::string name, KeyboardSetParts parts, merge::ResourceIndexPtr resources,
                                     const std::string& model, const shell::Translator& translate,
                                     const KeyboardSetPlayerState::LeaseOpener& openOutput,
                                     const KeyboardSetPlayerState::InputOpener& openInput,
                                     KeyboardSetPlayerState::SoundEditorOpener soundEditor,
                                     KeyboardSetPlayerState::SoundFontBuilder buildSoundFont, QWidget* parent)
    : QDialog(parent), m_translate(translate),
      m_state(std::make_unique<KeyboardSetPlayerState>(std::move(name), parts, std::move(resources))),
      m_soundEditor(std::move(soundEditor)), m_buildSoundFont(std::move(buildSoundFont))
{
    setObjectName("keyboardSetPlayer");
    setWindowTitle(qs(m_translate("Keyboard Set: {n}", {{"n", m_state->name()}})));
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(qs(m_translate(
        "Luaje me MIDI IN ose me miun për të zgjedhur çfarë kalon te seti i ri. Tingujt USER dëgjohen me multisamples "
        "e setit; tingujt e fabrikës me tingujt GM të programit.")));
    intro->setWordWrap(true);
    column->addWidget(intro);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout;
        m_parts[static_cast<std::size_t>(i)] = new QCheckBox;
        QCheckBox* box = m_parts[static_cast<std::size_t>(i)];
        box->setObjectName("kbdPart" + QString::number(i));
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) { m_state->setPartEnabled(i, on); });
        row->addWidget(box);
        auto* label = new QLabel(kPartNames[static_cast<std::size_t>(i)]);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setFixedWidth(70);
        row->addWidget(label);
        const KeyboardSetPlayerState& state = *m_state;
        const std::string sound = formats::soundLabel(
            state.parts()[static_cast<std::size_t>(i)],
            [&state](const formats::SoundAddress& address) -> std::optional<std::string> {
                if (!state.resources())
                    return std::nullopt;
                const auto& sounds = state.resources()->userSoundsByAddress();
                const auto found = sounds.find(address);
                return found == sounds.end() ? std::nullopt : std::optional<std::string>(found->second->name());
            },
            model,
            [this](std::string_view source, const shell::TextParams& params) { return m_translate(source, params); });
        auto* soundText = new QLabel(qs(sound));
        soundText->setObjectName("kbdSound" + QString::number(i));
        soundText->setMinimumWidth(80);
        row->addWidget(soundText, 1);
        if (m_soundEditor && m_state->userSound(i)) {
            auto* editor = new QPushButton(QIcon::fromTheme("document-edit"), "Sound Editor");
            editor->setObjectName("kbdSoundEditor" + QString::number(i));
            connect(editor, &QPushButton::clicked, this, [this, i] { m_state->openSoundEditor(i, m_soundEditor); });
            row->addWidget(editor);
        }
        column->addLayout(row);
    }
    auto* split = new QHBoxLayout;
    m_split = new QCheckBox("Split");
    m_split->setObjectName("kbdSplit");
    connect(m_split, &QCheckBox::clicked, this, [this](bool on) { m_state->setSplitOn(on); });
    split->addWidget(m_split);
    split->addWidget(new QLabel(qs(m_translate("Pika e split-it"))));
    auto* down = new QPushButton("–");
    down->setObjectName("kbdSplitDown");
    connect(down, &QPushButton::clicked, this, [this] { m_state->moveSplitKey(-1); });
    split->addWidget(down);
    m_splitKey = new QLabel;
    m_splitKey->setObjectName("kbdSplitKey");
    split->addWidget(m_splitKey);
    auto* up = new QPushButton("+");
    up->setObjectName("kbdSplitUp");
    connect(up, &QPushButton::clicked, this, [this] { m_state->moveSplitKey(1); });
    split->addWidget(up);
    split->addStretch(1);
    m_input = new QLabel;
    m_input->setObjectName("kbdMidiIn");
    split->addWidget(m_input);
    column->addLayout(split);
    m_keys = new KeyboardSetKeys(*m_state);
    column->addWidget(m_keys);
    m_error = shell::errorLabel("kbdError");
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    auto* actions = new QHBoxLayout;
    m_status = new QLabel;
    m_status->setObjectName("kbdStatus");
    m_status->setWordWrap(true);
    actions->addWidget(m_status, 1);
    if (m_buildSoundFont) {
        m_send = new QPushButton(qs(m_translate("Dërgo te Brovane Synth")));
        m_send->setObjectName("kbdSend");
        connect(m_send, &QPushButton::clicked, this, [this] { m_state->sendSoundsToSynth(m_buildSoundFont); });
        actions->addWidget(m_send);
    }
    auto* close = new QPushButton(qs(m_translate("Mbyll")));
    close->setObjectName("kbdClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    column->addLayout(actions);

    m_changes = m_state->subscribe([this] { render(); });
    m_state->openDevices(openOutput, openInput);
    render();
}

KeyboardSetPlayer::~KeyboardSetPlayer()
{
    m_changes.reset();
    m_state->closeDevices();
}

void KeyboardSetPlayer::hideEvent(QHideEvent* event)
{
    m_state->allNotesOff();
    QDialog::hideEvent(event);
}

void KeyboardSetPlayer::render()
{
    for (int i = 0; i < 4; ++i) {
        QCheckBox* box = m_parts[static_cast<std::size_t>(i)];
        box->setChecked(m_state->partEnabled(i));
        box->setEnabled(m_state->hasSound(i));
    }
    m_split->setChecked(m_state->splitOn());
    m_splitKey->setText(qs(shell::keyNoteName(m_state->splitKey())));
    const auto& input = m_state->inputName();
    // Whole, in the user's language: the row keeps room for it rather than cutting it.
    const QString inputText =
        qs(input ? m_translate("MIDI IN: {n}", {{"n", *input}}) : m_translate("MIDI IN: s'u gjet"));
    m_input->setText(inputText);
    m_input->setToolTip(inputText);
    m_input->setMinimumWidth(m_input->fontMetrics().horizontalAdvance(inputText) + 4);
    const auto& error = m_state->error();
    m_error->setText(error ? qs(m_translate(error->source, error->params)) : QString());
    m_error->setVisible(error.has_value());
    const auto& status = m_state->status();
    m_status->setText(status ? qs(*status) : QString());
    if (m_send)
        m_send->setEnabled(m_state->canSend());
    m_keys->update();
}

} // namespace brovane::viewers
