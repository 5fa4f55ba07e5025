#include "app/time_slice/ui/time_slice_dialog.h"

#include "app/formats/bytes.h"
#include "app/formats/korf_record.h"
#include "app/shell/task_runner.h"
#include "app/shell/translate.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"
#include "app/time_slice/ui/waveform_painter.h"
#include "app/viewers/wav_preview.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace brovane::style_ops {

namespace {

constexpr int kWaveHeight = 130;
constexpr int kSliderSteps = 100;

using shell::qs;

template <class W> W* named(W* widget, const char* key)
{
    widget->setObjectName(key);
    return widget;
}

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kWaveHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::CrossCursor);
}

void WaveformView::setMono(std::vector<std::int16_t> mono)
{
    m_mono = std::move(mono);
    update();
}

void WaveformView::setPoints(const std::vector<std::int64_t>& points)
{
    if (points != m_points) {
        m_points = points;
        update();
    }
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    WaveformPainter(m_mono, m_points, palette().color(QPalette::Highlight)).paint(painter, width(), height());
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && clicked) {
        clicked(event->position().x(), width());
    }
}

TimeSliceDialog::TimeSliceDialog(shell::PageContext& context, std::string elementName,
                                 TimeSliceState::OpenFile openFile, std::vector<TimeSliceTemplate> templates,
                                 double quartersPerBar, QWidget* parent)
    : QDialog(parent), m_context(context), m_elementName(std::move(elementName)), m_openFile(std::move(openFile)),
      m_templates(std::move(templates)), m_quartersPerBar(quartersPerBar)
{
    setObjectName("timeSlice");
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    m_noTemplates = wrapped(named(new QLabel(content), "tsNoTemplates"));
    shell::setTextRole(m_noTemplates, shell::ColourRole::error);
    column->addWidget(m_noTemplates);

    auto* fileRow = new QHBoxLayout;
    m_open = named(new QPushButton(content), "tsOpen");
    connect(m_open, &QPushButton::clicked, this, [this] { pickWav(); });
    fileRow->addWidget(m_open);
    m_file = named(new QLabel(content), "tsFile");
    m_file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileRow->addWidget(m_file, 1);
    m_play = named(new QToolButton(content), "tsPlay");
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(m_play, &QToolButton::clicked, this, [this] { play(); });
    fileRow->addWidget(m_play);
    m_stop = named(new QToolButton(content), "tsStop");
    m_stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    connect(m_stop, &QToolButton::clicked, this, [] { viewers::stopPlaySound(); });
    fileRow->addWidget(m_stop);
    column->addLayout(fileRow);

    m_error = wrapped(named(new QLabel(content), "tsError"));
    shell::setTextRole(m_error, shell::ColourRole::error);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);

    m_loopPart = named(new QWidget(content), "tsLoop");
    auto* loopColumn = new QVBoxLayout(m_loopPart);
    loopColumn->setContentsMargins(0, 0, 0, 0);
    m_wave = named(new WaveformView(m_loopPart), "tsWave");
    m_wave->clicked = [this](double x, double width) {
        m_state.toggleSliceAt(x, width);
        render();
    };
    loopColumn->addWidget(m_wave);
    m_hint = named(new QLabel(m_loopPart), "tsHint");
    loopColumn->addWidget(m_hint);
    auto* sensitivityRow = new QHBoxLayout;
    m_sensitivityLabel = named(new QLabel(m_loopPart), "tsSensitivityLabel");
    sensitivityRow->addWidget(m_sensitivityLabel);
    m_sensitivity = named(new QSlider(Qt::Horizontal, m_loopPart), "tsSensitivity");
    m_sensitivity->setRange(0, kSliderSteps);
    connect(m_sensitivity, &QSlider::valueChanged, this, [this](int value) {
        if (!m_rendering) {
            m_state.setSensitivity(static_cast<double>(value) / kSliderSteps);
            render();
        }
    });
    sensitivityRow->addWidget(m_sensitivity, 1);
    loopColumn->addLayout(sensitivityRow);
    m_info = named(new QLabel(m_loopPart), "tsInfo");
    loopColumn->addWidget(m_info);

    auto* fields = new QHBoxLayout;
    m_barsLabel = named(new QLabel(m_loopPart), "tsBarsLabel");
    fields->addWidget(m_barsLabel);
    m_bars = named(new QLineEdit(m_loopPart), "tsBars");
    m_bars->setInputMethodHints(Qt::ImhDigitsOnly);
    m_bars->setMaximumWidth(60);
    connect(m_bars, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.setBarsText(text.toStdString());
        render();
    });
    fields->addWidget(m_bars);
    fields->addSpacing(12);
    m_name = named(new QLineEdit(m_loopPart), "tsName");
    m_name->setMaxLength(static_cast<int>(kTimeSliceNameMax));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.nameField = text.toStdString();
        render();
    });
    fields->addWidget(m_name, 1);
    fields->addSpacing(12);
    m_kind = new QButtonGroup(this);
    auto* drum = named(new QRadioButton(m_loopPart), "tsDrum");
    auto* perc = named(new QRadioButton(m_loopPart), "tsPerc");
    m_kind->addButton(drum, 0);
    m_kind->addButton(perc, 1);
    connect(m_kind, &QButtonGroup::idClicked, this, [this](int id) {
        m_state.kind = id;
        render();
    });
    fields->addWidget(drum);
    fields->addWidget(perc);
    loopColumn->addLayout(fields);

    m_template = named(new QComboBox(m_loopPart), "tsTemplate");
    for (std::size_t i = 0; i < m_templates.size(); ++i) {
        m_template->addItem(QString());
    }
    connect(m_template, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_rendering && index >= 0) {
            m_state.templateIndex = static_cast<std::size_t>(index);
            render();
        }
    });
    loopColumn->addWidget(m_template);
    m_setTempo = named(new QCheckBox(m_loopPart), "tsSetTempo");
    connect(m_setTempo, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering) {
            m_state.setStyleTempo = checked;
            render();
        }
    });
    loopColumn->addWidget(m_setTempo);
    m_note = wrapped(named(new QLabel(m_loopPart), "tsNote"));
    m_note->setStyleSheet(QString("color: %1;").arg(kSliceMarkerColour.name()));
    loopColumn->addWidget(m_note);
    column->addWidget(m_loopPart);
    column->addStretch(1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = named(new QPushButton(this), "tsCancel");
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_cancel);
    m_create = named(new QPushButton(this), "tsCreate");
    m_create->setDefault(true);
    connect(m_create, &QPushButton::clicked, this, [this] {
        m_request = m_state.request(m_templates, m_quartersPerBar);
        if (m_request) {
            accept();
        }
    });
    actions->addWidget(m_create);
    outer->addLayout(actions);

    m_languageChanges = m_context.translator.onLanguageChanged([this] { render(); });
    resize(720, 640);
    render();
}

TimeSliceDialog::~TimeSliceDialog()
{
    *m_alive = false;
}

void TimeSliceDialog::done(int result)
{
    viewers::stopPlaySound();
    QDialog::done(result);
}

void TimeSliceDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    render();
}

void TimeSliceDialog::pickWav()
{
    const std::optional<std::string> path = m_openFile(kTimeSlicePickTitle);
    if (!path) {
        return;
    }
    m_reading = true;
    render();
    const std::weak_ptr<bool> alive = m_alive;
    const std::string chosen = *path;
    shell::runTask<formats::SharedBytes>(
        m_context.tasks, [chosen](const shell::ProgressReport&) { return formats::readFileBytes(chosen); }, {},
        [this, alive, chosen](shell::TaskResult<formats::SharedBytes> result) {
            const auto still = alive.lock();
            if (!still || !*still) {
                return; // the dialog went while the file was read
            }
            m_reading = false;
            try {
                const formats::SharedBytes& bytes = result.get();
                m_state.loadWav(chosen, bytes.view(), m_quartersPerBar);
                if (m_state.loop && m_state.wavPath == chosen && !m_state.error) {
                    m_wave->setMono(m_state.loop->monoSamples());
                }
            }
            catch (const std::exception& e) {
                m_state.failLoad(shell::userErrorSource(e));
            }
            render();
        });
}

void TimeSliceDialog::play()
{
    if (!m_state.loop) {
        return;
    }
    if (!viewers::playWavPreview(writeLoopWav(*m_state.loop))) {
        m_state.failPlay();
        render();
    }
}

void TimeSliceDialog::render()
{
    if (m_rendering) {
        return;
    }
    m_rendering = true;
    const auto tr = [this](const char* source, const shell::TextParams& params = {}) {
        return qs(m_context.translate(source, params));
    };
    setWindowTitle(tr("Time Slice · {e}", {{"e", m_elementName}}));
    m_noTemplates->setVisible(m_templates.empty());
    m_noTemplates->setText(tr("Ky SET s'ka asnjë Time Slice real që të shërbejë si shabllon. Krijo një Time Slice në "
                              "organo ose kopjo te SET-i një stil që ka Time Slice, pastaj provo sërish."));
    m_open->setText(tr("Zgjidh WAV"));
    m_open->setEnabled(!m_reading);
    const QString file =
        m_state.wavPath ? qs(std::filesystem::path(*m_state.wavPath).filename().string()) : tr("Asnjë skedar");
    m_file->setText(m_file->fontMetrics().elidedText(file, Qt::ElideMiddle, std::max(60, m_file->width())));
    m_file->setToolTip(file);
    const bool hasLoop = m_state.loop.has_value();
    m_play->setVisible(hasLoop);
    m_play->setToolTip(tr("Dëgjo loop-in"));
    m_stop->setVisible(hasLoop);
    m_stop->setToolTip(tr("Ndalo"));
    m_error->setVisible(m_state.error.has_value());
    if (m_state.error) {
        // Whole in the chosen language: the reader's reason is one of its own texts or a system's words.
        m_error->setText(
            m_state.errorSource.empty()
                ? qs(*m_state.error)
                : tr(m_state.errorSource.c_str(),
                     {{"e", m_context.translate(m_state.errorReason.source, m_state.errorReason.params)}}));
    }

    m_loopPart->setVisible(hasLoop);
    if (hasLoop) {
        const int tempo = m_state.loopTempo(m_quartersPerBar).value_or(0);
        const std::string tempoText = std::to_string(tempo);
        m_wave->setPoints(m_state.points);
        m_hint->setText(tr("Kliko mbi valë për të shtuar ose hequr një prerje."));
        m_sensitivityLabel->setText(tr("Ndjeshmëria"));
        m_sensitivity->setValue(static_cast<int>(std::lround(m_state.sensitivity * kSliderSteps)));
        const SlicedAudio slicing = *m_state.slicing();
        const int count = static_cast<int>(slicing.sliceCount());
        const int first = slicing.firstKey();
        m_info->setText(
            tr("Pjesë: {n} · tastet {a}–{b} · tempo e loop-it: {t} BPM", {{"n", std::to_string(count)},
                                                                          {"a", std::to_string(first)},
                                                                          {"b", std::to_string(first + count - 1)},
                                                                          {"t", tempoText}}));
        m_barsLabel->setText(tr("Masa"));
        if (m_bars->text().toStdString() != m_state.barsField) {
            m_bars->setText(qs(m_state.barsField));
        }
        m_name->setPlaceholderText(tr("Emri i tingullit"));
        if (m_name->text().toStdString() != m_state.nameField) {
            m_name->setText(qs(m_state.nameField));
        }
        m_kind->button(0)->setText(tr("Drum"));
        m_kind->button(1)->setText(tr("Perc"));
        m_kind->button(m_state.kind == 0 ? 0 : 1)->setChecked(true);
        m_template->setVisible(!m_templates.empty());
        for (std::size_t i = 0; i < m_templates.size(); ++i) {
            const TimeSliceTemplate& t = m_templates[i];
            m_template->setItemText(static_cast<int>(i),
                                    tr("Shablloni: {n} ({s})", {{"n", formats::korfEntryName(t.sound.entry)},
                                                                {"s", t.isStereo() ? "stereo" : "mono"}}));
        }
        m_template->setCurrentIndex(static_cast<int>(m_state.templateIndex));
        m_setTempo->setText(tr("Vendos tempon e stilit sipas loop-it ({t} BPM)", {{"t", tempoText}}));
        m_setTempo->setChecked(m_state.setStyleTempo);
        m_note->setText(tr("Krijohet te seti i Merge dhe luhet këtu me çdo tempo. Ruajtja për organo mbetet e mbyllur "
                           "derisa Time Slice të provohet në organo."));
    }
    m_cancel->setText(tr("Anulo"));
    m_create->setText(tr("Krijo"));
    m_create->setEnabled(m_state.canCreate(m_templates.size()));
    // Wrapped texts grow with a narrower window: the loop's part keeps the height they need at its width rather than
    // squeezing its rows over each other.
    if (hasLoop && m_loopPart->width() > 0) {
        m_loopPart->setMinimumHeight(m_loopPart->layout()->totalHeightForWidth(m_loopPart->width()));
    }
    m_rendering = false;
}

std::optional<TimeSliceRequest> showTimeSliceDialog(shell::PageContext& context, const std::string& elementName,
                                                    const TimeSliceState::OpenFile& openFile,
                                                    const std::vector<TimeSliceTemplate>& templates,
                                                    double quartersPerBar, QWidget* parent)
{
    TimeSliceDialog dialog(context, elementName, openFile, templates, quartersPerBar, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.request();
}

} // namespace brovane::style_ops
