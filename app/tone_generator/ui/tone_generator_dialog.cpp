#include "app/tone_generator/ui/tone_generator_dialog.h"

#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/tone_generator/ui/filter_envelope_tab.h"
#include "app/tone_generator/ui/tone_dialog_widgets.h"
#include "app/tone_generator/ui/tone_preview_keyboard_view.h"
#include "app/tone_generator/ui/voices_tab.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace brovane::tone_generator {

namespace {

using shell::qs;

const QColor accent = shell::colour(shell::ColourRole::accent);
constexpr int valueRole = Qt::UserRole + 1;
constexpr int headerRole = Qt::UserRole + 2;

// Tones sit 12 in from their category's header.
class StartMenuDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(headerRole).toBool())
            option->rect.adjust(12, 0, 0, 0);
    }
};

} // namespace

ToneGeneratorDialog::ToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs, QWidget* parent)
    : QDialog(parent), context_(context)
{
    setObjectName("toneGeneratorDialog");
    setWindowTitle(tr("Tone Generator"));
    setModal(true);
    dialogs_ =
        inputs.dialogs ? inputs.dialogs : std::make_shared<QtToneGeneratorDialogs>(context, this, inputs.openSampler);
    oscView_.dialogs = dialogs_.get();
    state_ = std::make_unique<ToneGeneratorState>(context, std::move(inputs));
    keyboard_ = std::make_unique<TonePreviewKeyboard>(state_->inputs().hooks, 48, 84);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("toneScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    // Below the design size the whole dialog scrolls rather than squeezing the tabs and the keys.
    auto* body = new QWidget(scroll);
    body->setMinimumSize(designWidth, designHeight);
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(buildHeader(body));
    column->addWidget(buildTabs(body), 1);
    keys_ = new TonePreviewKeyboardView(context_, *keyboard_, body);
    column->addWidget(keys_);
    column->addWidget(buildBottomBar(body));
    resize(designWidth, designHeight);

    changes_ = state_->changed().subscribe([this] { queueRender(); });
    render();
}

ToneGeneratorDialog::~ToneGeneratorDialog()
{
    changes_.reset();
    state_->close();
}

QString ToneGeneratorDialog::tr(const char* source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

QWidget* ToneGeneratorDialog::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* flow = new shell::FlowLayout(header, 12);
    flow->setContentsMargins(0, 0, 0, 0);

    auto* icon = new QLabel(QString::fromUtf8("\u266A"), header);
    icon->setStyleSheet(QString("color:%1;font-size:24px;").arg(accent.name()));
    flow->addWidget(icon);
    auto* title = new QLabel(tr("Tone Generator"), header);
    title->setStyleSheet("font-size:18px;font-weight:bold;");
    flow->addWidget(title);

    auto* nameBox = new QWidget(header);
    auto* nameColumn = new QVBoxLayout(nameBox);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(2);
    auto* nameLabel = new QLabel(tr("Emri i tingullit"), nameBox);
    nameLabel->setStyleSheet("font-size:10px;");
    nameColumn->addWidget(nameLabel);
    name_ = new QLineEdit(nameBox);
    name_->setObjectName("toneName");
    name_->setFixedWidth(200);
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_->setNameField(text.toStdString()); });
    nameColumn->addWidget(name_);
    flow->addWidget(nameBox);

    preset_ = new QComboBox(header);
    preset_->setObjectName("tonePreset");
    preset_->setPlaceholderText(tr("Nis nga..."));
    preset_->setMinimumWidth(220);
    preset_->setMaxVisibleItems(24);
    preset_->setItemDelegate(new StartMenuDelegate(preset_));
    connect(preset_, &QComboBox::activated, this, [this](int index) {
        const QString value = preset_->itemData(index, valueRole).toString();
        // The menu never keeps a choice: it always offers where to start from.
        preset_->setCurrentIndex(-1);
        state_->chooseStart(value.toStdString());
    });
    flow->addWidget(preset_);

    category_ = new QComboBox(header);
    category_->setObjectName("toneCategory");
    category_->setPlaceholderText(tr("Kategoria"));
    category_->setMinimumWidth(160);
    connect(category_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = category_->itemData(index, valueRole);
        state_->chooseCategory(value.isValid() ? std::optional<std::string>(value.toString().toStdString())
                                               : std::nullopt);
    });
    flow->addWidget(category_);

    auto* surprise = new QPushButton(tr("Surprizë"), header);
    surprise->setObjectName("toneSurprise");
    connect(surprise, &QPushButton::clicked, this, [this] { state_->surpriseTone(); });
    flow->addWidget(surprise);
    return header;
}

QWidget* ToneGeneratorDialog::buildTabs(QWidget* parent)
{
    auto* area = new QWidget(parent);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(2);
    tabs_ = new QButtonGroup(area);
    tabs_->setExclusive(true);
    tabPages_ = new QStackedWidget(area);
    tabPages_->setObjectName("toneTabs");
    const std::pair<const char*, const char*> tabs[] = {
        {"toneTabOsc", "Oshilatorët"}, {"toneTabFilter", "Filtri dhe zarfi"}, {"toneTabVoice", "Zërat dhe Glide"}};
    int index = 0;
    for (const auto& [key, caption] : tabs) {
        auto* button = new QPushButton(tr(caption), area);
        button->setObjectName(key);
        button->setCheckable(true);
        button->setStyleSheet(QString("QPushButton{padding:6px 16px;}"
                                      "QPushButton:checked{border-bottom:2px solid %1;color:%1;}")
                                  .arg(accent.name()));
        tabs_->addButton(button, index);
        bar->addWidget(button);
        // Each tab scrolls on its own; the editors inside them come with the oscillator and filter pages.
        auto* page = new QScrollArea(tabPages_);
        page->setObjectName(QString(key) + "Page");
        page->setWidgetResizable(true);
        page->setWidget(new QWidget(page));
        if (index == 0)
            oscPage_ = page;
        tabPages_->addWidget(page);
        ++index;
    }
    tabPages_->findChild<QScrollArea*>("toneTabFilterPage")->setWidget(filterEnvelopeTab(*state_, tabPages_));
    tabPages_->findChild<QScrollArea*>("toneTabVoicePage")->setWidget(voicesTab(*state_, tabPages_));
    bar->addStretch(1);
    tabs_->button(0)->setChecked(true);
    connect(tabs_, &QButtonGroup::idClicked, tabPages_, &QStackedWidget::setCurrentIndex);
    column->addLayout(bar);
    column->addWidget(tabPages_, 1);
    return area;
}

QWidget* ToneGeneratorDialog::buildBottomBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    note_ = new QLabel(bar);
    note_->setObjectName("toneNote");
    note_->setWordWrap(true);
    note_->setStyleSheet("font-size:11px;");
    note_->setMaximumHeight(note_->fontMetrics().lineSpacing() * 2 + 4);
    row->addWidget(note_, 1);

    auto* close = new QPushButton(tr("Mbyll"), bar);
    close->setObjectName("toneClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    auto* exportButton = new QPushButton(tr("Eksporto .sf2"), bar);
    exportButton->setObjectName("toneExport");
    connect(exportButton, &QPushButton::clicked, this, [this] { state_->exportSoundFont(); });
    row->addWidget(exportButton);
    auto* save = new QPushButton(QString::fromUtf8("\u2714 ") + tr("Ruaj"), bar);
    save->setObjectName("toneSave");
    save->setStyleSheet(QString("QPushButton{background:%1;color:black;padding:4px 14px;}").arg(accent.name()));
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    row->addWidget(save);
    return bar;
}

void ToneGeneratorDialog::queueRender()
{
    if (renderQueued_)
        return;
    renderQueued_ = true;
    // After the control that caused the change has returned: a menu is never rebuilt under its own signal.
    QTimer::singleShot(0, this, [this] {
        renderQueued_ = false;
        render();
    });
}

void ToneGeneratorDialog::render()
{
    const ToneGeneratorState& s = *state_;
    if (name_->text().toStdString() != s.nameField())
        name_->setText(qs(s.nameField()));

    {
        auto* model = new QStandardItemModel(preset_);
        for (const StartMenuItem& item : s.startMenu()) {
            auto* row = new QStandardItem(qs(item.text));
            row->setData(qs(item.value), valueRole);
            row->setData(item.header, headerRole);
            if (item.header) {
                row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
                QFont font = preset_->font();
                font.setBold(true);
                font.setPixelSize(12);
                row->setFont(font);
                row->setForeground(accent);
            }
            model->appendRow(row);
        }
        const QSignalBlocker block(preset_);
        // The box deletes the model it replaces, as that one is its child too.
        preset_->setModel(model);
        preset_->setCurrentIndex(-1);
    }
    {
        const QSignalBlocker block(category_);
        category_->clear();
        int current = -1;
        for (const std::string& category : s.categoryMenu()) {
            if (category == s.tone().cat)
                current = category_->count();
            category_->addItem(qs(context_.translate(category)));
            category_->setItemData(category_->count() - 1, qs(category), valueRole);
        }
        category_->setCurrentIndex(current);
    }
    note_->setText(s.status() ? qs(*s.status())
                              : tr("Ruaj e vendos tingullin te libraria \"Vex Patches\" për çdo pjesë. Eksporto .sf2 e "
                                   "jep për programe të tjera."));
    keys_->refresh();
    renderOscillators();
}

void ToneGeneratorDialog::renderOscillators()
{
    // Rebuilt whole from the state; the page keeps where it was scrolled to and the control that had the keys.
    const int scrolled = oscPage_->verticalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    const QString focusKey = focused && oscPage_->isAncestorOf(focused) ? focused->objectName() : QString();
    oscPage_->setWidget(oscillatorsTab(*state_, oscView_, oscPage_));
    oscPage_->widget()->adjustSize();
    oscPage_->verticalScrollBar()->setValue(scrolled);
    if (!focusKey.isEmpty())
        if (auto* again = oscPage_->widget()->findChild<QWidget*>(focusKey))
            again->setFocus();
}

void ToneGeneratorDialog::save()
{
    // The name is the save dialog's to change while it is up.
    name_->setReadOnly(true);
    state_->saveTone();
    name_->setReadOnly(false);
    if (state_->result())
        accept();
}

void ToneGeneratorDialog::reject()
{
    if (!state_->closeAsked())
        return;
    // "Ruaj" in the question saved and closed the state with its name as the result.
    if (state_->result())
        accept();
    else
        QDialog::reject();
}

void ToneGeneratorDialog::done(int result)
{
    state_->close();
    QDialog::done(result);
}

std::optional<std::string> showToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs,
                                                   QWidget* parent)
{
    ToneGeneratorDialog dialog(context, std::move(inputs), parent);
    shell::showLightDialog(dialog);
    return dialog.state().result();
}

} // namespace brovane::tone_generator
