/*
 * Builds the sound designer's dialog and keeps its widgets in step with one ToneGeneratorState.
 * The controls pass each edit to the state, whose change notice queues a render() for the next
 * turn of the event loop; render() then refills the header, the note, the keyboard view and the
 * oscillator page. The filter and voices tabs are built once, from the state they are given, and
 * render() leaves them alone. Leaving goes through save() or reject(), which accept the dialog
 * when the state holds a result, and done() closes the state before the dialog ends.
 */
#include "app/tone_generator/ui/tone_generator_dialog.h"

#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/screen_fit.h"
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

// Looked up once, when the program's statics are initialised, so the menu headers, the icon, the
// tabs and the save button share one fixed colour.
const QColor accent = shell::colour(shell::ColourRole::accent);
// The roles of the two header menus: the state's own untranslated value, and the mark of a
// category row. itemData() reads Qt::UserRole unless told otherwise, so every lookup has to name
// its role.
constexpr int valueRole = Qt::UserRole + 1;
constexpr int headerRole = Qt::UserRole + 2;

// Tones sit 12 in from their category's header.
class StartMenuDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // Only the left edge moves: a row at x 0 and 220 wide is drawn at x 12 and 208 wide. A row
    // without headerRole data reads as false and is indented like a tone.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(headerRole).toBool())
            option->rect.adjust(12, 0, 0, 0);
    }
};

} // namespace

// The order matters here: the dialogs are chosen while `inputs` is still whole, the state takes
// `inputs` over, and the widgets are built on the state. The first render() comes last, as it
// touches nearly all of them.
ToneGeneratorDialog::ToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs, QWidget* parent)
    : QDialog(parent), context_(context)
{
    setObjectName("toneGeneratorDialog");
    setWindowTitle(tr("Tone Generator"));
    setModal(true);
    // Reads `inputs` before it is moved into the state below. Dialogs handed in by the caller win
    // over the Qt ones, which open over this window.
    m_dialogs =
        inputs.dialogs ? inputs.dialogs : std::make_shared<QtToneGeneratorDialogs>(context, this, inputs.openSampler);
    // A borrowed pointer: m_dialogs shares the ownership and keeps the object alive for as long as
    // the oscillator page can use it.
    m_oscView.dialogs = m_dialogs.get();
    state_ = std::make_unique<ToneGeneratorState>(context, std::move(inputs));
    // The hooks come from the state, because the local `inputs` has been moved from by now.
    m_keyboard = std::make_unique<TonePreviewKeyboard>(state_->inputs().hooks, 48, 84);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("toneScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    // Below the design size the tabs and the keys scroll rather than squeeze; Close and Save stay in sight under them.
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 4);
    column->setSpacing(10);
    column->addWidget(buildHeader(body));
    column->addWidget(buildTabs(body), 1);
    m_keys = new TonePreviewKeyboardView(context_, *m_keyboard, body);
    column->addWidget(m_keys);
    QWidget* bottom = buildBottomBar(this);
    auto* bottomRow = new QHBoxLayout();
    bottomRow->setContentsMargins(14, 6, 14, 10);
    bottomRow->addWidget(bottom);
    outer->addLayout(bottomRow);
    // The 16 is the bottom row's own margins, 6 above and 10 below. With a bar 40 high the body
    // asks for 800 - 40 - 16 = 744, so at the design size the whole fits without scrolling.
    body->setMinimumSize(designWidth, designHeight - bottom->sizeHint().height() - 16);
    shell::fitOnScreen(*this, {designWidth, designHeight});

    // Subscribed only once the widgets exist. The first render() is called directly, so the dialog
    // is filled before it is shown.
    changes_ = state_->changed().subscribe([this] { queueRender(); });
    render();
}

ToneGeneratorDialog::~ToneGeneratorDialog()
{
    // Dropped first, so that nothing close() announces can queue a render on a dialog being
    // destroyed. After a normal end done() has closed the state already, so close() must bear a
    // second call; for a dialog that was never shown this is the only one.
    changes_.reset();
    state_->close();
}

// Hides QObject::tr, so the texts of this dialog are looked up through the page context and not in
// Qt's own translation catalogues.
QString ToneGeneratorDialog::tr(const char* source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

// Creates the header's controls empty; render() fills in the name, the two menus and their
// choices.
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
    m_name = new QLineEdit(nameBox);
    m_name->setObjectName("toneName");
    m_name->setFixedWidth(200);
    // textEdited reports typing only, not setText(), so render() can write the field without the
    // text coming back as an edit.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_->setNameField(text.toStdString()); });
    nameColumn->addWidget(m_name);
    flow->addWidget(nameBox);

    m_preset = new QComboBox(header);
    m_preset->setObjectName("tonePreset");
    m_preset->setPlaceholderText(tr("Nis nga..."));
    m_preset->setMinimumWidth(220);
    m_preset->setMaxVisibleItems(24);
    m_preset->setItemDelegate(new StartMenuDelegate(m_preset));
    // activated is sent for the user's picks only, and also when the same entry is picked twice,
    // so a start can be chosen again. Resetting the index does not send it.
    connect(m_preset, &QComboBox::activated, this, [this](int index) {
        const QString value = m_preset->itemData(index, valueRole).toString();
        // The menu never keeps a choice: it always offers where to start from.
        m_preset->setCurrentIndex(-1);
        state_->chooseStart(value.toStdString());
    });
    flow->addWidget(m_preset);

    m_category = new QComboBox(header);
    m_category->setObjectName("toneCategory");
    m_category->setPlaceholderText(tr("Kategoria"));
    m_category->setMinimumWidth(160);
    connect(m_category, &QComboBox::activated, this, [this](int index) {
        // The state gets the untranslated category held under valueRole, not the caption shown; a
        // row without one counts as no category.
        const QVariant value = m_category->itemData(index, valueRole);
        state_->chooseCategory(value.isValid() ? std::optional<std::string>(value.toString().toStdString())
                                               : std::nullopt);
    });
    flow->addWidget(m_category);

    auto* surprise = new QPushButton(tr("Surprizë"), header);
    surprise->setObjectName("toneSurprise");
    connect(surprise, &QPushButton::clicked, this, [this] { state_->surpriseTone(); });
    flow->addWidget(surprise);
    return header;
}

// A button's id in the group is the index of its page in the stack, so the click signal can drive
// setCurrentIndex() directly. Buttons and pages must therefore be added in the same order.
QWidget* ToneGeneratorDialog::buildTabs(QWidget* parent)
{
    auto* area = new QWidget(parent);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setSpacing(2);
    m_tabs = new QButtonGroup(area);
    m_tabs->setExclusive(true);
    m_tabPages = new QStackedWidget(area);
    m_tabPages->setObjectName("toneTabs");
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
        m_tabs->addButton(button, index);
        bar->addWidget(button);
        // Each tab scrolls on its own; the editors inside them come with the oscillator and filter pages.
        auto* page = new QScrollArea(m_tabPages);
        page->setObjectName(QString(key) + "Page");
        page->setWidgetResizable(true);
        // A placeholder: the scroll area deletes it when setWidget() later hands over the real
        // content, below for two of the tabs and in renderOscillators() for the first.
        page->setWidget(new QWidget(page));
        if (index == 0)
            m_oscPage = page;
        m_tabPages->addWidget(page);
        ++index;
    }
    // Found by the names made in the loop, such as "toneTabFilter" + "Page", so a key changed in
    // the table has to be changed here too.
    m_tabPages->findChild<QScrollArea*>("toneTabFilterPage")->setWidget(filterEnvelopeTab(*state_, m_tabPages));
    m_tabPages->findChild<QScrollArea*>("toneTabVoicePage")->setWidget(voicesTab(*state_, m_tabPages));
    bar->addStretch(1);
    // Checking from code sends no idClicked; the stack already shows page 0, the first one added.
    m_tabs->button(0)->setChecked(true);
    connect(m_tabs, &QButtonGroup::idClicked, m_tabPages, &QStackedWidget::setCurrentIndex);
    column->addLayout(bar);
    column->addWidget(m_tabPages, 1);
    return area;
}

QWidget* ToneGeneratorDialog::buildBottomBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_note = new QLabel(bar);
    m_note->setObjectName("toneNote");
    m_note->setWordWrap(true);
    m_note->setStyleSheet("font-size:11px;");
    // Two lines of text plus 4, so a long status cannot push the bar up into the tabs: a line
    // spacing of 14 gives 32.
    m_note->setMaximumHeight(m_note->fontMetrics().lineSpacing() * 2 + 4);
    row->addWidget(m_note, 1);

    auto* close = new QPushButton(tr("Mbyll"), bar);
    close->setObjectName("toneClose");
    // The slot is named through the base class but is virtual, so the override below runs and asks
    // about a changed design.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    auto* exportButton = new QPushButton(tr("Eksporto .sf2"), bar);
    exportButton->setObjectName("toneExport");
    connect(exportButton, &QPushButton::clicked, this, [this] { state_->exportSoundFont(); });
    row->addWidget(exportButton);
    auto* save = new QPushButton(QString::fromUtf8("\u2714 ") + tr("Ruaj"), bar);
    save->setObjectName("toneSave");
    save->setStyleSheet(QString("QPushButton{background:%1;color:black;padding:4px 14px;}").arg(accent.name()));
    // `this->` is needed, as the plain name would find the local button.
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    row->addWidget(save);
    return bar;
}

// Gathers a burst of changes into one render: three changes within one event find the flag set
// twice and start a single timer. With `this` as its context, the timer is dropped if the dialog
// is destroyed first.
void ToneGeneratorDialog::queueRender()
{
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    // After the control that caused the change has returned: a menu is never rebuilt under its own signal.
    QTimer::singleShot(0, this, [this] {
        // Cleared before render(), so a change made while rendering queues another pass instead of
        // being lost.
        m_renderQueued = false;
        render();
    });
}

void ToneGeneratorDialog::render()
{
    const ToneGeneratorState& s = *state_;
    // Written only when different, since setText() moves the cursor to the end, which would
    // disturb typing in the middle of the name.
    if (m_name->text().toStdString() != s.nameField())
        m_name->setText(qs(s.nameField()));

    {
        auto* model = new QStandardItemModel(m_preset);
        for (const StartMenuItem& item : s.startMenu()) {
            auto* row = new QStandardItem(qs(item.text));
            row->setData(qs(item.value), valueRole);
            row->setData(item.header, headerRole);
            if (item.header) {
                // A header can be neither highlighted nor picked, so its value does not reach
                // chooseStart().
                row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
                QFont font = m_preset->font();
                font.setBold(true);
                font.setPixelSize(12);
                row->setFont(font);
                row->setForeground(accent);
            }
            model->appendRow(row);
        }
        const QSignalBlocker block(m_preset);
        // The box deletes the model it replaces, as that one is its child too.
        m_preset->setModel(model);
        // setModel() selects the first enabled row by itself; without this the box would show a
        // tone instead of its placeholder.
        m_preset->setCurrentIndex(-1);
    }
    {
        const QSignalBlocker block(m_category);
        m_category->clear();
        int current = -1;
        // The count before a row is added is that row's index: a match found with two rows in
        // place gives 2. The comparison uses the untranslated name, and a tone whose category is
        // not in the menu leaves -1, which shows the placeholder.
        for (const std::string& category : s.categoryMenu()) {
            if (category == s.tone().cat)
                current = m_category->count();
            m_category->addItem(qs(context_.translate(category)));
            m_category->setItemData(m_category->count() - 1, qs(category), valueRole);
        }
        m_category->setCurrentIndex(current);
    }
    m_note->setText(s.status()
                        ? qs(*s.status())
                        : tr("Ruaj e vendos tingullin te libraria \"Vex Patches\" për çdo pjesë. Eksporto .sf2 e "
                             "jep për programe të tjera."));
    m_keys->refresh();
    renderOscillators();
}

void ToneGeneratorDialog::renderOscillators()
{
    // Rebuilt whole from the state; the page keeps where it was scrolled to and the control that had the keys.
    const int scrolled = m_oscPage->verticalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    // The focused control is about to be deleted with the old page, so its object name is kept and
    // looked up in the new one. Editors must keep the same names from one rebuild to the next; a
    // control without a name loses the focus.
    const QString focusKey = focused && m_oscPage->isAncestorOf(focused) ? focused->objectName() : QString();
    m_oscPage->setWidget(oscillatorsTab(*state_, m_oscView, m_oscPage));
    // Sized before the scroll position is restored, because the bar clamps a value to its range,
    // and that range follows the size of the page.
    m_oscPage->widget()->adjustSize();
    m_oscPage->verticalScrollBar()->setValue(scrolled);
    if (!focusKey.isEmpty())
        if (auto* again = m_oscPage->widget()->findChild<QWidget*>(focusKey))
            again->setFocus();
}

void ToneGeneratorDialog::save()
{
    // The name is the save dialog's to change while it is up.
    m_name->setReadOnly(true);
    // The result is read as soon as this returns, so saving has to be finished by then. Without a
    // result the dialog stays open and the name can be edited again.
    state_->saveTone();
    m_name->setReadOnly(false);
    if (state_->result())
        accept();
}

// A refusal from closeAsked() leaves the dialog open and untouched.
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

// Both accept() and reject() end here, so the state is closed on either way out, before QDialog
// reports the end.
void ToneGeneratorDialog::done(int result)
{
    state_->close();
    QDialog::done(result);
}

// The name is taken from the state and not from the dialog's result code, while the dialog is
// still alive on the stack.
std::optional<std::string> showToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs,
                                                   QWidget* parent)
{
    ToneGeneratorDialog dialog(context, std::move(inputs), parent);
    shell::showLightDialog(dialog);
    return dialog.state().result();
}

} // namespace brovane::tone_generator
