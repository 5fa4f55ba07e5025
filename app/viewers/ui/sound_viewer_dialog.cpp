#include "app/viewers/ui/sound_viewer_dialog.h"

#include "app/formats/kmp_file.h"
#include "app/formats/sample_readers.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_engine/synth_zone.h"
#include "app/viewers/multisample_key_map.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace brovane::viewers {

namespace {

using shell::qs;

constexpr const char* kSetGreen = "#2e7d32";
constexpr const char* kFactoryBlue = "#1e88e5";
constexpr double kBlackHeight = 68.2;
constexpr int kBlackWidth = 14;
constexpr int kBlackOffset = 15;
constexpr int kContentWidth = 980;

// The position of a white key among the white keys, or of the white key below a black one.
int whiteIndex(int key)
{
    int whites = 0;
    for (int k = 0; k < key; ++k)
        whites += isBlackKey(k) ? 0 : 1;
    return isBlackKey(key) ? whites - 1 : whites;
}

struct ValueRow {
    const char* key;
    const char* label;
    int low, high;
};
constexpr std::array<ValueRow, 6> kValueRows = {{{"dkLevel", "Level", -99, 99},
                                                 {"dkTranspose", "Transpose", -64, 63},
                                                 {"dkTune", "Tune", -99, 99},
                                                 {"dkAttack", "Attack", -64, 63},
                                                 {"dkDecay", "Decay", -64, 63},
                                                 {"dkTop", "Velocity deri", 1, 127}}};

// The small dot of a layer chip: green for a set sample, blue for a factory sample, grey for an empty layer.
QIcon dotIcon(const char* colour)
{
    QPixmap dot(10, 10);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(colour));
    painter.drawEllipse(QRectF(1, 1, 8, 8));
    return QIcon(dot);
}

// A widget of an older rebuild: it may be the sender of the signal being handled, so it goes on the next turn of
// the event loop; nameless and hidden until then, so that nothing finds it.
void dropWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->setObjectName({});
    for (QObject* child : widget->findChildren<QObject*>())
        child->setObjectName({});
    widget->hide();
    widget->deleteLater();
}

QLabel* wrapped(const QString& text, const char* name = nullptr)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    if (name)
        label->setObjectName(name);
    return label;
}

} // namespace

// ---- keys

SoundViewerKeys::SoundViewerKeys(SoundViewerState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName("soundKeys");
    setFixedSize(75 * kWhiteStep, kHeight);
}

QRectF SoundViewerKeys::keyRect(int key) const
{
    const double left = whiteIndex(key) * kWhiteStep;
    if (isBlackKey(key))
        return {left + kBlackOffset, 0, kBlackWidth, kBlackHeight};
    return {left, 0, kWhiteStep - 1.0, static_cast<double>(kHeight)};
}

int SoundViewerKeys::keyAt(const QPointF& point) const
{
    for (int key = 0; key < 128; ++key)
        if (isBlackKey(key) && keyRect(key).contains(point))
            return key;
    for (int key = 0; key < 128; ++key)
        if (!isBlackKey(key) && keyRect(key).contains(point))
            return key;
    return -1;
}

void SoundViewerKeys::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto drawKey = [&](int key) {
        const QRectF r = keyRect(key);
        const bool lit = m_state.heldKeys().contains(key) || m_state.selectedKey() == key;
        painter.setPen(QColor("#757575"));
        painter.setBrush(lit               ? shell::colour(shell::ColourRole::selection)
                         : isBlackKey(key) ? QColor("#212121")
                                           : QColor("#fffff0"));
        painter.drawRect(r);
        const KeyStrip strip = m_state.keyStrip(key);
        if (strip != KeyStrip::none) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(strip == KeyStrip::setSample ? kSetGreen : kFactoryBlue));
            painter.drawRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, 5));
        }
        if (!isBlackKey(key) && key % 12 == 0) {
            painter.setPen(lit ? Qt::white : QColor("#424242"));
            QFont small = painter.font();
            small.setPointSizeF(7);
            painter.setFont(small);
            painter.drawText(QRectF(r.left(), r.bottom() - 16, r.width(), 14), Qt::AlignCenter,
                             qs(shell::keyNoteName(key)));
        }
    };
    for (int key = 0; key < 128; ++key)
        if (!isBlackKey(key))
            drawKey(key);
    for (int key = 0; key < 128; ++key)
        if (isBlackKey(key))
            drawKey(key);
}

void SoundViewerKeys::mousePressEvent(QMouseEvent* event)
{
    m_mouseKey = keyAt(event->position());
    if (m_mouseKey >= 0)
        m_state.noteOn(m_mouseKey, m_state.velocity());
}

void SoundViewerKeys::mouseReleaseEvent(QMouseEvent*)
{
    if (m_mouseKey >= 0)
        m_state.noteOff(m_mouseKey);
    m_mouseKey = -1;
}

// ---- dialog

SoundViewer::SoundViewer(merge::ResourceIndexPtr index, formats::SoundEntry sound, std::vector<std::string> usageLines,
                         SoundViewerState::OnSave onSave, ViewerSynthFactory synthFactory,
                         const SoundViewerState::InputOpener& openInput, shell::Interaction& interaction,
                         const shell::Translator& translate, QWidget* parent)
    : QDialog(parent), m_translate(translate), m_interaction(interaction),
      m_state(std::make_unique<SoundViewerState>(std::move(index), std::move(sound), std::move(usageLines),
                                                 std::move(onSave), std::move(synthFactory), translate))
{
    setObjectName("soundViewer");
    const SoundViewerState& s = *m_state;
    setWindowTitle(qs(s.sound().name()));
    const auto t = [this](const char* text, const shell::TextParams& params = {}) {
        return qs(m_translate(text, params));
    };

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget;
    content->setMaximumWidth(kContentWidth);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);

    auto* title = shell::titleLabel(qs(s.sound().name()), 1.4);
    column->addWidget(title);
    column->addWidget(wrapped(qs(s.header()), "soundHeader"));
    column->addWidget(
        wrapped(t("Luhet me samples origjinale të setit, pa efekte. Provoje me mouse ose me tastierën pilot.")));

    if (!s.sound().isUserDrumKit() && s.oscillatorNames().size() >= 2) {
        auto* chips = new QHBoxLayout;
        for (std::size_t i = 0; i < s.oscillatorNames().size(); ++i) {
            auto* chip = new QPushButton(QString::number(i + 1) + " " + qs(s.oscillatorNames()[i]));
            chip->setObjectName("oscillator" + QString::number(i));
            chip->setCheckable(true);
            connect(chip, &QPushButton::clicked, this, [this, i] {
                m_state->chooseOscillator(static_cast<int>(i));
                buildZones();
                render();
            });
            chips->addWidget(chip);
            m_oscillatorChips.push_back(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }

    auto* keyRow = new QHBoxLayout;
    m_keyTitle = new QLabel;
    m_keyTitle->setObjectName("soundKeyTitle");
    m_keyTitle->setStyleSheet(
        QString("color: %1; font-weight: bold;").arg(shell::colourName(shell::ColourRole::selection)));
    keyRow->addWidget(m_keyTitle);
    m_keySample = new QLabel;
    m_keySample->setObjectName("soundKeySample");
    keyRow->addWidget(m_keySample, 1);
    keyRow->addWidget(new QLabel("Velocity"));
    m_velocity = new QSlider(Qt::Horizontal);
    m_velocity->setObjectName("soundVelocity");
    m_velocity->setRange(1, 127);
    m_velocity->setFixedWidth(120);
    connect(m_velocity, &QSlider::valueChanged, this, [this](int v) { m_state->setVelocity(v); });
    keyRow->addWidget(m_velocity);
    keyRow->addWidget(new QLabel(t("Volumi")));
    m_volume = new QSlider(Qt::Horizontal);
    m_volume->setObjectName("soundVolume");
    m_volume->setRange(0, 100);
    m_volume->setFixedWidth(100);
    connect(m_volume, &QSlider::valueChanged, this, [this](int v) { m_state->setVolume(v / 100.0); });
    keyRow->addWidget(m_volume);
    auto* stop = new QPushButton("Stop all");
    stop->setObjectName("soundStopAll");
    connect(stop, &QPushButton::clicked, this, [this] { m_state->stopAll(); });
    keyRow->addWidget(stop);
    m_pilot = new QLabel;
    m_pilot->setObjectName("soundPilot");
    keyRow->addWidget(m_pilot);
    column->addLayout(keyRow);

    m_keys = new SoundViewerKeys(*m_state);
    m_keyScroll = new QScrollArea;
    m_keyScroll->setObjectName("soundKeyScroll");
    m_keyScroll->setWidget(m_keys);
    m_keyScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_keyScroll->setFixedHeight(SoundViewerKeys::kHeight + m_keyScroll->horizontalScrollBar()->sizeHint().height() + 4);
    column->addWidget(m_keyScroll);
    column->addWidget(wrapped(qs(s.legend()), "soundLegend"));
    m_note = wrapped({}, "soundNote");
    shell::setTextRole(m_note, shell::ColourRole::warning);
    column->addWidget(m_note);

    if (s.layout()) {
        m_layers = new QWidget;
        m_layers->setObjectName("drumLayers");
        auto* panel = new QVBoxLayout(m_layers);
        panel->setContentsMargins(0, 0, 0, 0);
        auto* heading = new QLabel(t("Layer-at e tastit"));
        heading->setStyleSheet("font-weight: bold;");
        panel->addWidget(heading);
        m_chips = new QWidget;
        new QHBoxLayout(m_chips);
        m_chips->layout()->setContentsMargins(0, 0, 0, 0);
        panel->addWidget(m_chips);
        m_source = wrapped({}, "drumSource");
        panel->addWidget(m_source);
        for (std::size_t r = 0; r < kValueRows.size(); ++r) {
            const ValueRow& row = kValueRows[r];
            auto* line = new QWidget;
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(r == 5 ? t(row.label) : QString(row.label));
            label->setFixedWidth(110);
            h->addWidget(label);
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(row.key);
            slider->setRange(row.low, row.high);
            const std::string key = row.key;
            connect(slider, &QSlider::valueChanged, this, [this, key](int v) { m_state->setLayerValue(key, v); });
            h->addWidget(slider, 1);
            auto* value = new QLabel;
            value->setObjectName(QString(row.key) + "Value");
            value->setFixedWidth(80);
            value->setStyleSheet(
                QString("color: %1; font-weight: bold;").arg(shell::colourName(shell::ColourRole::selection)));
            h->addWidget(value);
            panel->addWidget(line);
            m_valueRows[r] = line;
            m_valueSliders[r] = slider;
            m_valueTexts[r] = value;
        }
        m_readOnlyFormat = wrapped(t("Ky format Drum Kit lexohet, por vlerat e tij ende nuk ndryshohen."));
        panel->addWidget(m_readOnlyFormat);
        if (!s.canSave())
            panel->addWidget(
                wrapped(t("Ky set është burim: këtu vetëm dëgjohet. Ndryshimet bëhen te seti që po ndërton.")));
        auto* buttons = new QHBoxLayout;
        if (s.editable()) {
            m_restore = new QPushButton(t("Kthe tastin siç ishte"));
            m_restore->setObjectName("dkRestore");
            connect(m_restore, &QPushButton::clicked, this, [this] { m_state->restoreSelectedKey(); });
            buttons->addWidget(m_restore);
        }
        auto* report = new QPushButton(t("Kopjo raportin"));
        report->setObjectName("dkReport");
        connect(report, &QPushButton::clicked, this, &SoundViewer::copyReport);
        buttons->addWidget(report);
        m_notice = new QLabel;
        m_notice->setObjectName("dkNotice");
        buttons->addWidget(m_notice, 1);
        panel->addLayout(buttons);
        column->addWidget(m_layers);
    }
    else {
        m_zones = new QWidget;
        m_zones->setObjectName("soundZones");
        new QVBoxLayout(m_zones);
        m_zones->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_zones);
        buildZones();
    }

    auto* usage = new QLabel(t("Ku përdoret ({n})", {{"n", std::to_string(s.usageLines().size())}}));
    usage->setStyleSheet("font-weight: bold;");
    column->addWidget(usage);
    if (s.usageLines().empty())
        column->addWidget(wrapped(t("Asnjë stil i këtij seti s'e përdor.")));
    for (const std::string& line : s.usageLines())
        column->addWidget(wrapped(qs("• " + line)));
    column->addStretch(1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(t("Mbyll"));
    close->setObjectName("soundClose");
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &SoundViewer::requestClose);
    actions->addWidget(close);
    if (s.canSave() && s.layout()) {
        m_save = new QPushButton(t("Ruaj te seti"));
        m_save->setObjectName("dkSave");
        m_save->setDefault(true);
        connect(m_save, &QPushButton::clicked, this, [this] {
            m_state->saveToSet();
            m_closing = true;
            accept();
        });
        actions->addWidget(m_save);
    }
    outer->addLayout(actions);

    resize(std::min(kContentWidth + 40, parent ? parent->width() - 80 : kContentWidth + 40), 720);
    m_changes = m_state->subscribe([this] { render(); });
    m_state->open(openInput);
    render();
    m_keyScroll->horizontalScrollBar()->setValue(static_cast<int>(SoundViewerState::kInitialScroll));
}

SoundViewer::~SoundViewer()
{
    m_changes.reset();
    m_state->close();
}

void SoundViewer::reject()
{
    requestClose();
}

void SoundViewer::requestClose()
{
    if (m_closing)
        return;
    QPointer<SoundViewer> self(this);
    const bool closes = m_state->requestClose(m_interaction);
    if (!self || !closes)
        return;
    m_closing = true;
    QDialog::reject();
}

void SoundViewer::copyReport()
{
    QApplication::clipboard()->setText(qs(m_state->layerReport()));
    QPointer<SoundViewer> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_state->reportCopied();
    });
}

void SoundViewer::buildZones()
{
    if (!m_zones)
        return;
    QLayout* list = m_zones->layout();
    while (QLayoutItem* item = list->takeAt(0)) {
        dropWidget(item->widget());
        delete item;
    }
    m_zoneRows.clear();
    m_zoneRanges.clear();
    const SoundViewerState& s = *m_state;
    const std::size_t oscillator = static_cast<std::size_t>(s.oscillator());
    if (oscillator >= s.oscillatorIds().size() || !s.index()->multisampleById(s.oscillatorIds()[oscillator]))
        return;
    const auto ranges = multisampleZoneRanges(*s.index(), s.sound(), s.oscillator());
    auto* heading = new QLabel(qs(m_translate("Zonat e Multisample ({n})", {{"n", std::to_string(ranges.size())}})));
    heading->setStyleSheet("font-weight: bold;");
    list->addWidget(heading);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(170);
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const formats::ZoneRange& range = ranges[i];
        const formats::KmpZone& zone = *range.zone;
        const bool factory = formats::zoneIsFactory(zone);
        const std::string sample = factory ? m_translate("Sample i fabrikës", {})
                                           : formats::readName16(zone.sample, zone.layout->sampleNameOffset);
        const std::string text =
            m_translate("{a}–{b} · rrënja {r} · {s} · {h} Hz",
                        {{"a", shell::keyNoteName(range.firstKey)},
                         {"b", shell::keyNoteName(range.lastKey)},
                         {"r", shell::keyNoteName(zone.rootKey())},
                         {"s", sample},
                         {"h", factory ? std::string("-") : std::to_string(formats::kmpZoneSampleRate(zone))}});
        auto* row = new QPushButton(qs(text));
        row->setObjectName("zoneRow" + QString::number(i));
        row->setCheckable(true);
        row->setFlat(true);
        row->setStyleSheet("text-align: left; padding: 2px 6px;");
        const int first = range.firstKey;
        const int last = range.lastKey;
        const int root = zone.rootKey();
        connect(row, &QPushButton::clicked, this,
                [this, first, last, root] { m_state->selectKey(std::clamp(root, first, last)); });
        column->addWidget(row);
        m_zoneRows.push_back(row);
        m_zoneRanges.emplace_back(first, last);
    }
    scroll->setWidget(rows);
    list->addWidget(scroll);
}

void SoundViewer::renderLayers()
{
    if (!m_layers)
        return;
    const SoundViewerState& s = *m_state;
    const auto& layers = s.layout()->keys[static_cast<std::size_t>(s.selectedKey())];
    const formats::ByteVector& data = s.data();
    if (m_chipsKey != s.selectedKey() || m_chipsCount != layers.size()) {
        QLayout* row = m_chips->layout();
        while (QLayoutItem* item = row->takeAt(0)) {
            dropWidget(item->widget());
            delete item;
        }
        m_chipButtons.clear();
        for (std::size_t i = 0; i < layers.size(); ++i) {
            auto* chip = new QPushButton;
            m_chipButtons.push_back(chip);
            chip->setObjectName("drumLayer" + QString::number(i));
            chip->setCheckable(true);
            chip->setStyleSheet(QString("QPushButton { padding: 3px 10px; } QPushButton:checked { border: 2px solid "
                                        "%1; background: %2; }")
                                    .arg(shell::colourName(shell::ColourRole::selection),
                                         shell::colourName(shell::ColourRole::selectionTint)));
            connect(chip, &QPushButton::clicked, this, [this, i] { m_state->chooseLayer(static_cast<int>(i)); });
            row->addWidget(chip);
        }
        static_cast<QHBoxLayout*>(row)->addStretch(1);
        m_chipsKey = s.selectedKey();
        m_chipsCount = layers.size();
    }
    for (std::size_t i = 0; i < layers.size() && i < m_chipButtons.size(); ++i) {
        QPushButton* chip = m_chipButtons[i];
        const formats::DrumLayer& layer = layers[i];
        const char* dot = layer.sampleId ? kSetGreen : layer.isEmptyFactory(data) ? "#9e9e9e" : kFactoryBlue;
        chip->setText(qs(m_translate("Layer {i} · deri {v}",
                                     {{"i", std::to_string(i + 1)}, {"v", std::to_string(layer.topVelocity)}})));
        chip->setIcon(dotIcon(dot));
        chip->setChecked(static_cast<int>(i) == s.shownLayer());
    }
    const formats::DrumLayer* shown = s.shownDrumLayer();
    m_source->setVisible(shown != nullptr);
    if (shown)
        m_source->setText(qs(s.layerSource(*shown)));
    const auto values = s.shownValues();
    const bool editable = s.editable();
    const std::array<int, 5> numbers =
        values ? std::array<int, 5>{static_cast<int>(std::lround(values->level * 8)), values->transpose, values->tune,
                                    values->attack, values->decay}
               : std::array<int, 5>{};
    for (std::size_t r = 0; r < 5; ++r) {
        m_valueRows[r]->setVisible(values.has_value());
        if (!values)
            continue;
        const QSignalBlocker block(m_valueSliders[r]);
        m_valueSliders[r]->setValue(std::clamp(numbers[r], kValueRows[r].low, kValueRows[r].high));
        m_valueSliders[r]->setEnabled(editable);
        m_valueTexts[r]->setText(qs(r == 0 ? levelText(values->level) : signedNumber(numbers[r])));
    }
    const bool hasTop = shown && s.shownLayer() + 1 < static_cast<int>(layers.size()) && shown->velocityOffset >= 0;
    m_valueRows[5]->setVisible(hasTop);
    if (hasTop) {
        const QSignalBlocker block(m_valueSliders[5]);
        m_valueSliders[5]->setValue(shown->topVelocity);
        m_valueSliders[5]->setEnabled(editable);
        m_valueTexts[5]->setText(QString::number(shown->topVelocity));
    }
    m_readOnlyFormat->setVisible(!s.layout()->isKnownFormat());
    if (m_restore)
        m_restore->setEnabled(s.dirty());
    m_notice->setText(s.notice() ? qs(*s.notice()) : QString());
}

void SoundViewer::render()
{
    const SoundViewerState& s = *m_state;
    const int key = s.selectedKey();
    m_keyTitle->setText(qs(shell::keyNoteName(key) + " · MIDI " + std::to_string(key)));
    const auto sample = s.keySampleName(key);
    m_keySample->setText(sample ? qs(*sample) : QString());
    {
        const QSignalBlocker a(m_velocity);
        const QSignalBlocker b(m_volume);
        m_velocity->setValue(s.velocity());
        m_volume->setValue(static_cast<int>(std::lround(s.volume() * 100)));
    }
    m_pilot->setText(s.pilotActive() ? qs(m_translate("Tastiera pilot: aktive", {}))
                                     : qs(m_translate("Pa tastierë pilot", {})));
    for (std::size_t i = 0; i < m_oscillatorChips.size(); ++i)
        m_oscillatorChips[i]->setChecked(static_cast<int>(i) == s.oscillator());
    const std::string note = s.keyNote(key);
    m_note->setText(qs(note));
    m_note->setVisible(!note.empty());
    for (std::size_t i = 0; i < m_zoneRows.size(); ++i)
        m_zoneRows[i]->setChecked(key >= m_zoneRanges[i].first && key <= m_zoneRanges[i].second);
    renderLayers();
    if (m_save)
        m_save->setEnabled(s.dirty());
    m_keys->update();
}

} // namespace brovane::viewers
