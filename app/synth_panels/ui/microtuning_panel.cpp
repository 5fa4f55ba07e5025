#include "app/synth_panels/ui/microtuning_panel.h"

#include "app/synth_panels/ui/synth_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_panels {

class MicroKeyEditor::Key final : public QWidget {
  public:
    Key(MicroKeyEditor& editor, int pitchClass) : QWidget(&editor), editor_(editor)
    {
        look_.pitchClass = pitchClass;
        setObjectName(qs("synthScaleNote" + std::to_string(pitchClass)));
        setCursor(Qt::PointingHandCursor);
    }
    // True when the key looks different now.
    bool take(const MicroKey& look)
    {
        const bool same = look.face == look_.face && look.frame == look_.frame && look.frameWidth == look_.frameWidth &&
                          look.offsetText == look_.offsetText && look.name == look_.name &&
                          look.nameColour == look_.nameColour;
        look_ = look;
        return !same;
    }
    const MicroKey& look() const { return look_; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double inset = look_.frameWidth / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
        painter.fillPath(path, QColor(qs(look_.face)));
        painter.setPen(QPen(QColor(qs(look_.frame)), look_.frameWidth));
        painter.drawPath(path);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
        painter.setFont(font);
        const int line = painter.fontMetrics().height();
        QRect name(0, height() - 3 - line, width(), line);
        painter.setPen(QColor(qs(look_.nameColour)));
        painter.drawText(name, Qt::AlignCenter, qs(look_.name));
        if (!look_.offsetText.empty()) {
            painter.setPen(Qt::black);
            painter.drawText(name.translated(0, -line), Qt::AlignCenter, qs(look_.offsetText));
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            editor_.state_.tapKey(look_.pitchClass);
    }

  private:
    MicroKeyEditor& editor_;
    MicroKey look_;
};

MicroKeyEditor::MicroKeyEditor(MicrotuningState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("synthMicroKeys");
    setFixedHeight(70);
    setMinimumWidth(210);
    // The white keys first: the black ones are raised over them as they are made.
    for (const auto& look : state_.keys(280))
        keys_[static_cast<std::size_t>(look.pitchClass)] = new Key(*this, look.pitchClass);
    refresh();
}

QWidget* MicroKeyEditor::key(int pitchClass) const
{
    return keys_[static_cast<std::size_t>(synth_model::pitchClass(pitchClass))];
}

void MicroKeyEditor::refresh()
{
    for (const auto& look : state_.keys(width()))
        if (keys_[static_cast<std::size_t>(look.pitchClass)]->take(look))
            keys_[static_cast<std::size_t>(look.pitchClass)]->update();
    place();
}

void MicroKeyEditor::place()
{
    for (auto* key : keys_) {
        const MicroKey& look = key->look();
        const QRect area(static_cast<int>(std::round(look.left)), 0, static_cast<int>(std::round(look.width)),
                         static_cast<int>(look.height));
        if (key->geometry() != area)
            key->setGeometry(area);
    }
}

void MicroKeyEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

MicrotuningPanel::MicrotuningPanel(synth_window::SynthTuning& tuning, QWidget* parent,
                                   std::function<void(bool)> dragging)
    : QWidget(parent), state_(tuning)
{
    setObjectName("synthMicrotuner");
    auto& s = state_.window();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* scaleRow = new QHBoxLayout();
    scale_ = new QComboBox(this);
    scale_->setObjectName("synthScale");
    connect(scale_, &QComboBox::activated, this,
            [this](int index) { state_.tuning().chooseScale(scale_->itemData(index).toString().toStdString()); });
    scaleRow->addWidget(scale_, 1);
    auto* save = new QToolButton(this);
    save->setObjectName("synthScaleSave");
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    save->setToolTip(tr("Ruaj këtë shkallë me emër"));
    connect(save, &QToolButton::clicked, this, [this] { state_.tuning().saveScale(); });
    scaleRow->addWidget(save);
    delete_ = new QToolButton(this);
    delete_->setObjectName("synthScaleDelete");
    delete_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    delete_->setToolTip(tr("Fshi këtë shkallë"));
    connect(delete_, &QToolButton::clicked, this, [this] { state_.tuning().deleteOwnScale(); });
    scaleRow->addWidget(delete_);
    scaleRow->addWidget(new QLabel(tr("Toniku"), this));
    root_ = new QComboBox(this);
    root_->setObjectName("synthScaleRoot");
    for (int pc = 0; pc < 12; ++pc)
        root_->addItem(synth_panels::qs(synth_window::pitchClassNames()[static_cast<std::size_t>(pc)]), pc);
    connect(root_, &QComboBox::activated, this,
            [this](int index) { state_.tuning().chooseScaleRoot(root_->itemData(index).toInt()); });
    scaleRow->addWidget(root_);
    column->addLayout(scaleRow);
    column->addSpacing(4);

    auto* modeRow = new QHBoxLayout();
    auto* mode = new QWidget(this);
    mode->setObjectName("synthMicroMode");
    auto* segments = new QHBoxLayout(mode);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(mode);
    const auto segment = [&](const char* key, const char* label, const char* value) {
        auto* button = new QPushButton(tr(label), mode);
        button->setObjectName(key);
        button->setCheckable(true);
        button->setStyleSheet("QPushButton{border:1px solid #8a8a8a;padding:2px 10px;}"
                              "QPushButton:checked{background:#E0A030;color:black;}");
        group->addButton(button);
        segments->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, value] { state_.tuning().setMicroEditMode(value); });
        return button;
    };
    quarter_ = segment("synthMicroModeQuarter", "Çerek-ton", "quarter");
    cent_ = segment("synthMicroModeCent", "Çdo cent", "cent");
    modeRow->addWidget(mode);
    fromKeys_ = switchChip(this, "synthMicroFromKeys", tr("Zgjidh notën nga tastiera"), s.play().pickNoteFromKeyboard,
                           [this](bool on) { state_.tuning().setMicroPickFromKeys(on); });
    modeRow->addWidget(fromKeys_);
    modeRow->addStretch(1);
    column->addLayout(modeRow);

    editor_ = new MicroKeyEditor(state_, this);
    column->addWidget(editor_);

    centRow_ = new QWidget(this);
    centRow_->setObjectName("synthMicroCentRow");
    auto* cents = new QHBoxLayout(centRow_);
    cents->setContentsMargins(0, 0, 0, 0);
    cents->setSpacing(2);
    centNote_ = boldLabel({}, centRow_);
    centNote_->setObjectName("synthMicroNote");
    centNote_->setFixedWidth(34);
    cents->addWidget(centNote_);
    const auto stepButton = [&](const char* key, const QString& text, const QString& tip, int delta) {
        auto* button = new QToolButton(centRow_);
        button->setObjectName(key);
        button->setText(text);
        if (!tip.isEmpty())
            button->setToolTip(tip);
        connect(button, &QToolButton::clicked, this, [this, delta] { state_.stepEditedOffset(delta); });
        cents->addWidget(button);
    };
    stepButton("synthMicroKomaDown", tr("−koma"), {}, -komaCents);
    stepButton("synthMicroDown", QString::fromUtf8("−"), tr("−1 cent"), -1);
    slider_ = valueSlider(
        centRow_, "synthMicroSlider", -100, 100, 0, [this](int v) { state_.setEditedOffset(v); }, std::move(dragging));
    slider_->setMinimumWidth(60);
    cents->addWidget(slider_, 1);
    stepButton("synthMicroUp", "+", tr("+1 cent"), 1);
    stepButton("synthMicroKomaUp", tr("+koma"), {}, komaCents);
    centValue_ = new QLabel(centRow_);
    centValue_->setObjectName("synthMicroValue");
    centValue_->setFixedWidth(44);
    centValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cents->addWidget(centValue_);
    auto* reset = new QToolButton(centRow_);
    reset->setObjectName("synthMicroReset");
    reset->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    reset->setToolTip(tr("Kthe në 0"));
    connect(reset, &QToolButton::clicked, this, [this] { state_.setEditedOffset(0); });
    cents->addWidget(reset);
    column->addWidget(centRow_);

    help_ = new QLabel(this);
    help_->setObjectName("synthMicroHelp");
    help_->setWordWrap(true);
    help_->setStyleSheet("font-size:11px;");
    column->addWidget(help_);

    auto* scans = new QHBoxLayout();
    scalaScan_ = switchChip(this, "microScalaScan", tr("Scan: notat nga tastiera"), s.play().scaleScan,
                            [this](bool on) { state_.window().play().setScaleScan(on, true); });
    scalaScan_->setToolTip(tr("Ndize, pastaj shtyp notat te tastiera/organoja: shënohen këtu me çerek-ton (prekja "
                              "e dytë e heq)."));
    tercaScan_ = switchChip(this, "microTercaScan", tr("Scan: shkalla e harmonisë"), s.play().harmonyScaleScan,
                            [this](bool on) { state_.window().play().setHarmonyScaleScan(on, true); });
    tercaScan_->setToolTip(tr("Ndize, pastaj shtyp tonikun dhe notat e shkallës për tercën."));
    scans->addWidget(scalaScan_);
    scans->addWidget(tercaScan_);
    scans->addStretch(1);
    column->addLayout(scans);
    block_ = switchChip(this, "synthBlockScale", tr("Blloko notat jashtë shkallës"), s.play().blockOutOfScale,
                        [this](bool on) { state_.tuning().setBlockOutsideScale(on); });
    column->addWidget(block_, 0, Qt::AlignLeft);

    changes_ = s.onChanged([this] { render(); });
    render();
}

QString MicrotuningPanel::tr(const char* source) const
{
    return qs(const_cast<MicrotuningState&>(state_).window().context().translate(source));
}

void MicrotuningPanel::render()
{
    ++renders_;
    const auto& play = state_.play();
    const auto entries = state_.scaleEntries();
    {
        const QSignalBlocker blocker(scale_);
        if (entries != shownEntries_) {
            scale_->clear();
            for (const auto& entry : entries)
                scale_->addItem(qs(entry.label), qs(entry.value));
            shownEntries_ = entries;
        }
        const auto chosen = state_.chosenScaleEntry();
        scale_->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
        scale_->setPlaceholderText(qs(play.scaleName));
    }
    delete_->setVisible(state_.deleteShown());
    {
        const QSignalBlocker blocker(root_);
        root_->setCurrentIndex(play.scaleRoot);
    }
    const bool centMode = state_.centMode();
    quarter_->setChecked(!centMode);
    cent_->setChecked(centMode);
    const auto setChip = [](QAbstractButton* chip, bool on) {
        const QSignalBlocker blocker(chip);
        chip->setChecked(on);
    };
    setChip(fromKeys_, play.pickNoteFromKeyboard);
    editor_->refresh();

    const auto edited = state_.editedKey();
    centRow_->setVisible(edited.has_value());
    if (edited) {
        const int offset = state_.editedOffset();
        centNote_->setText(qs(synth_window::pitchClassNames()[static_cast<std::size_t>(*edited)]));
        if (!slider_->isSliderDown()) {
            const QSignalBlocker blocker(slider_);
            slider_->setValue(offset);
        }
        centValue_->setText(qs(centsValueText(offset)));
    }
    help_->setText(qs(state_.helpText()));
    setChip(scalaScan_, play.scaleScan);
    setChip(tercaScan_, play.harmonyScaleScan);
    setChip(block_, play.blockOutOfScale);
}

} // namespace brovane::synth_panels
