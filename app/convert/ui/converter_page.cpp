/*
 * Builds the converter screen as one tree of Qt widgets in the constructor, then keeps it in step
 * with a state object that does the work. User actions are handed to ConverterScreenState, and its
 * change notifications come back through a subscription to render(), which copies texts,
 * visibility and enabled flags into the widgets. The fixed controls are updated in place, while
 * the contents of the folder table are thrown away and built again when what they show has
 * changed. A language change sets the fixed texts anew and redraws the rest. While render() runs,
 * m_rendering keeps its own changes to the fixed controls from being taken for user input.
 */
#include "app/convert/ui/converter_page.h"

#include "app/convert/folder_table_card.h"
#include "app/convert/ui/converter_dialogs.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brovane::convert {

namespace {

namespace k = converter_keys;

// An uncoloured text gives an empty string, and setting that as a style sheet also removes a
// colour set earlier. The switch has no default, so a compiler can warn when a new CardColour is
// not handled.
QString colourStyle(CardColour colour)
{
    switch (colour) {
    case CardColour::green:
        return shell::textStyle(shell::ColourRole::success);
    case CardColour::orange:
        return shell::textStyle(shell::ColourRole::notice);
    case CardColour::red:
        return shell::textStyle(shell::ColourRole::error);
    case CardColour::normal:
        break;
    }
    return {};
}

// The parent owns the label. With an empty key the objectName stays unset, so the label cannot be
// looked up by name.
QLabel* wrapped(const QString& text, QWidget* parent, const QString& key = {})
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// Empties a layout together with its widgets. Taking an item out of a layout does not delete the
// widget it holds, because the widget belongs to its parent, so both have to be disposed of here.
// takeAt(0) gives null once nothing is left, which ends the loop.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The control being clicked may be among them: it goes once its click is handled, and leaves the page
            // now, so that nothing finds it by its key meanwhile.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        else if (QLayout* inner = item->layout()) {
            // The widgets of a nested layout are children of the host widget, not of that layout.
            // Without this recursion they would stay on the page after the layout itself is gone.
            clearLayout(inner);
        }
        // takeAt() handed the item over to us. For a nested layout the item is the layout itself,
        // so this deletes it, which is why it has to be emptied first. Stretches come straight
        // here.
        delete item;
    }
}

// Works on a copy. Callers pass the widget's present font, so family and size are kept and only
// the weight changes.
QFont bold(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

// The state is built from *m_workspace, not from the parameter, which has been moved from by then;
// this relies on m_workspace being declared before m_state in the class. The context is kept as a
// reference and read at every translation, so it has to outlive the page.
ConverterPage::ConverterPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                             QWidget* parent, ConverterReaders readers)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context),
      m_state(std::make_shared<ConverterScreenState>(
          *m_workspace, context, std::make_shared<QtConverterDialogs>(context.translator, this), std::move(readers)))
{
    setObjectName("converter");
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the view, so that the word-wrapped labels reflow when
    // the window is resized.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    // Created without a parent because setWidget() makes the scroll area its owner.
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);

    auto* title = new QLabel(content);
    title->setObjectName("convTitle");
    QFont titleFont = title->font();
    // Scaled from the default font rather than fixed: a 10 point default gives a 15 point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(bold(titleFont));
    column->addWidget(title);

    auto* directions = new QHBoxLayout;
    m_toPa5x = new QPushButton(content);
    m_toPa5x->setObjectName(shell::qs(k::toPa5x));
    m_toPa4x = new QPushButton(content);
    m_toPa4x->setObjectName(shell::qs(k::toPa4x));
    // The two buttons are not in an exclusive group. render() sets their checked flags as
    // opposites from the state, which alone holds the direction.
    for (QPushButton* button : {m_toPa5x, m_toPa4x}) {
        button->setCheckable(true);
        // The chosen direction is drawn filled, the other outlined.
        button->setStyleSheet(QString("QPushButton:checked { %1 border-radius: 4px; padding: 6px 12px; }"
                                      " QPushButton { padding: 6px 12px; }")
                                  .arg(shell::litStyle(shell::ColourRole::selection)));
        directions->addWidget(button);
    }
    directions->addStretch(1);
    column->addLayout(directions);
    // clicked is used and not toggled, because setChecked() in render() emits toggled but not
    // clicked. A redraw therefore cannot switch the direction.
    connect(m_toPa5x, &QPushButton::clicked, this, [this] { m_state->switchDirection(true); });
    connect(m_toPa4x, &QPushButton::clicked, this, [this] { m_state->switchDirection(false); });

    auto* pa1000 = card(content);
    pa1000->setObjectName("convPa1000Card");
    auto* pa1000Column = new QVBoxLayout(pa1000);
    auto* pa1000Title = new QLabel(pa1000);
    pa1000Title->setFont(bold(pa1000Title->font()));
    pa1000Column->addWidget(pa1000Title);
    auto* pa1000Text = wrapped({}, pa1000);
    pa1000Column->addWidget(pa1000Text);
    m_pa1000 = new QPushButton("KONVERTO", pa1000);
    m_pa1000->setObjectName(shell::qs(k::pa1000));
    connect(m_pa1000, &QPushButton::clicked, this, [this] { m_state->convertPa1000(); });
    pa1000Column->addWidget(m_pa1000, 0, Qt::AlignLeft);
    column->addWidget(pa1000);
    m_pa1000Progress = new QProgressBar(content);
    m_pa1000Progress->setObjectName("convPa1000Progress");
    m_pa1000Progress->setRange(0, 1000);
    column->addWidget(m_pa1000Progress);
    m_pa1000Message = wrapped({}, content, "convPa1000Message");
    column->addWidget(m_pa1000Message);

    auto* main = card(content);
    auto* mainColumn = new QVBoxLayout(main);
    m_heading = new QLabel(main);
    m_heading->setObjectName("convHeading");
    m_heading->setFont(bold(m_heading->font()));
    mainColumn->addWidget(m_heading);
    auto* actions = new QHBoxLayout;
    m_open = new QPushButton("OPEN", main);
    m_open->setObjectName(shell::qs(k::open));
    connect(m_open, &QPushButton::clicked, this, [this] { m_state->open(); });
    actions->addWidget(m_open);
    m_start = new QPushButton("START CONVERTING", main);
    m_start->setObjectName(shell::qs(k::start));
    connect(m_start, &QPushButton::clicked, this, [this] { m_state->start(); });
    actions->addWidget(m_start);
    m_save = new QPushButton("SAVE", main);
    m_save->setObjectName(shell::qs(k::save));
    connect(m_save, &QPushButton::clicked, this, [this] { m_state->save(); });
    actions->addWidget(m_save);
    actions->addStretch(1);
    mainColumn->addLayout(actions);
    m_progress = new QProgressBar(main);
    m_progress->setObjectName("convProgress");
    // An empty range makes the bar show activity without a percentage. render() only shows or
    // hides this bar and never gives it a value.
    m_progress->setRange(0, 0);
    mainColumn->addWidget(m_progress);
    m_message = wrapped({}, main, "convMessage");
    mainColumn->addWidget(m_message);

    m_folderTable = card(main);
    m_folderTable->setObjectName("convFolderTable");
    m_folderTableLayout = new QVBoxLayout(m_folderTable);
    mainColumn->addWidget(m_folderTable);

    m_keepNames = new QCheckBox(main);
    m_keepNames->setObjectName(shell::qs(k::keepNames));
    // toggled also fires when render() calls setChecked(). Without the m_rendering check a redraw
    // would write the value back to the state as if the user had ticked the box.
    connect(m_keepNames, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_rendering)
            m_state->setKeepBankNames(on);
    });
    mainColumn->addWidget(m_keepNames);
    m_keepNamesNote = wrapped({}, main);
    mainColumn->addWidget(m_keepNamesNote);

    m_singleFolderCard = card(main);
    m_singleFolderCard->setObjectName("convSingleFolder");
    auto* single = new QVBoxLayout(m_singleFolderCard);
    auto* singleTitle = new QLabel(m_singleFolderCard);
    singleTitle->setObjectName("convSingleFolderTitle");
    singleTitle->setFont(bold(singleTitle->font()));
    single->addWidget(singleTitle);
    auto* singleRow = new QHBoxLayout;
    m_folderList = new QComboBox(m_singleFolderCard);
    m_folderList->setObjectName(shell::qs(k::folderList));
    // The choice is read from the item data, which holds the folder name as raw bytes, and not
    // from the visible text, which may have lost bytes in the conversion to QString.
    connect(m_folderList, &QComboBox::activated, this, [this](int index) {
        if (!m_rendering && index >= 0)
            m_state->chooseSingleFolder(m_folderList->itemData(index).toByteArray().toStdString());
    });
    singleRow->addWidget(m_folderList, 1);
    m_folderRun = new QPushButton(m_singleFolderCard);
    m_folderRun->setObjectName(shell::qs(k::folderRun));
    // start() takes no folder. The choice has already reached the state through
    // chooseSingleFolder(), so this button and START CONVERTING make the same call.
    connect(m_folderRun, &QPushButton::clicked, this, [this] { m_state->start(); });
    singleRow->addWidget(m_folderRun);
    m_folderClear = new QPushButton(m_singleFolderCard);
    m_folderClear->setObjectName(shell::qs(k::folderClear));
    // nullopt stands for no single folder. The list itself is not touched here;
    // renderSingleFolder() sets its selection from the state.
    connect(m_folderClear, &QPushButton::clicked, this, [this] { m_state->chooseSingleFolder(std::nullopt); });
    singleRow->addWidget(m_folderClear);
    single->addLayout(singleRow);
    mainColumn->addWidget(m_singleFolderCard);

    auto* templateRow = new QHBoxLayout;
    m_templateLine = wrapped({}, main, "convTemplateLine");
    templateRow->addWidget(m_templateLine, 1);
    m_template = new QPushButton(main);
    m_template->setObjectName(shell::qs(k::chooseTemplate));
    connect(m_template, &QPushButton::clicked, this, [this] { m_state->chooseTemplate(); });
    templateRow->addWidget(m_template);
    mainColumn->addLayout(templateRow);
    auto* templateNote = wrapped({}, main, "convTemplateNote");
    mainColumn->addWidget(templateNote);
    column->addWidget(main);

    auto* singleStyle = card(content);
    singleStyle->setObjectName("convSingleStyle");
    auto* singleStyleColumn = new QVBoxLayout(singleStyle);
    auto* singleStyleTitle = new QLabel(singleStyle);
    singleStyleTitle->setFont(bold(singleStyleTitle->font()));
    singleStyleColumn->addWidget(singleStyleTitle);
    // Row 0 is the style to convert and row 1 the template style. renderSingleStyle() and the two
    // connections below rely on the same indexes.
    for (int i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        auto* number = new QLabel(QString::number(i + 1), singleStyle);
        number->setFont(bold(number->font()));
        row->addWidget(number);
        auto* texts = new QVBoxLayout;
        m_singleTitles[i] = new QLabel(singleStyle);
        m_singleChoices[i] = new QLabel(singleStyle);
        m_singleChoices[i]->setObjectName(i == 0 ? "convStyleChoice" : "convTemplateStyleChoice");
        texts->addWidget(m_singleTitles[i]);
        texts->addWidget(m_singleChoices[i]);
        row->addLayout(texts, 1);
        m_singlePick[i] = new QPushButton(singleStyle);
        const std::string_view key = i == 0 ? k::pickStyle : k::pickTemplateStyle;
        m_singlePick[i]->setObjectName(shell::qs(key));
        row->addWidget(m_singlePick[i]);
        singleStyleColumn->addLayout(row);
    }
    // The direction is asked at the moment of the click, so the same connection stays right after
    // the user switches it. The same holds for the next two buttons.
    connect(m_singlePick[0], &QPushButton::clicked, this,
            [this] { m_state->toPa5x() ? m_state->pickPa4xStyle() : m_state->pickPa5xStyle(); });
    connect(m_singlePick[1], &QPushButton::clicked, this,
            [this] { m_state->toPa5x() ? m_state->pickPa5xTemplateStyle() : m_state->pickPa4xTemplateStyle(); });
    m_singleRun = new QPushButton(singleStyle);
    m_singleRun->setObjectName(shell::qs(k::singleRun));
    connect(m_singleRun, &QPushButton::clicked, this,
            [this] { m_state->toPa5x() ? m_state->convertSingleToPa5x() : m_state->convertSingleToPa4x(); });
    singleStyleColumn->addWidget(m_singleRun, 0, Qt::AlignLeft);
    column->addWidget(singleStyle);

    auto* how = card(content);
    auto* howColumn = new QVBoxLayout(how);
    auto* howTitle = new QLabel(how);
    howTitle->setObjectName("convHowTitle");
    howTitle->setFont(bold(howTitle->font()));
    howColumn->addWidget(howTitle);
    auto* howOne = wrapped({}, how, "convHowOne");
    auto* howTwo = wrapped({}, how, "convHowTwo");
    howColumn->addWidget(howOne);
    howColumn->addWidget(howTwo);
    column->addWidget(how);
    column->addStretch(1);

    // Texts that change only with the language.
    const auto staticTexts = [=, this] {
        title->setText(tr("Konvertuesi"));
        m_toPa5x->setText(tr("Korg PA4X to Korg PA5X"));
        m_toPa4x->setText(tr("Korg PA5X to Korg PA4X"));
        pa1000Title->setText(tr("Korg PA4X \u21c4 Korg PA1000 (stilet)"));
        m_pa1000->setText(tr("KONVERTO"));
        pa1000Text->setText(tr("Zgjidh një set: stilet e tij kthehen në formatin e organos tjetër dhe ruhen si SET i "
                               "ri. Te Merge Pa4X kjo bëhet vetë kur kopjon stile mes një seti Pa4X dhe një seti "
                               "Pa1000."));
        m_keepNames->setText(tr("Mbaj emrat e dosjeve si emra bankash"));
        m_keepNamesNote->setText(tr("Pa këtë, bankat dalin FAVORITE01 - 10 dhe USER01 - 03, si te setet e Pa4X. Mbaje "
                                    "të fikur nëse seti nuk hapet."));
        singleTitle->setText(tr("Konverto vetëm një dosje (User / Favorite)"));
        singleStyleTitle->setText(tr("Konverto vetëm një stil"));
        for (QPushButton* pick : m_singlePick)
            pick->setText(tr("Zgjidh"));
        m_folderClear->setText(tr("Hiq zgjedhjen"));
        m_folderRun->setText(tr("Konverto këtë dosje"));
        templateNote->setText(tr("Nga shablloni merret vetëm struktura që kërkon organoja tjetër, jo stilet dhe as "
                                 "emri i setit. Zgjidhet një herë dhe mbahet mend."));
        howTitle->setText(tr("Si funksionon"));
        howOne->setText(
            tr("OPEN hap setin, START CONVERTING e konverton dhe tregon raportin, SAVE e ruan si set të ri. "
               "Origjinali nuk preket. Kalojnë stilet, Pads, Keyboard Sets, Sounds, Drum Kits, "
               "Multisamples dhe samples."));
        howTwo->setText(tr("Notat e çdo elementi (Intro, Var, Fill, Ending, Count-In) dhe e çdo track-u (Drum, Perc, "
                           "Bass, Acc1–5) kalojnë në formatin tjetër, bashkë me tingullin (MSB/LSB/PC), "
                           "Expression-in dhe tempon. Struktura që organoja pret (efektet, tabelat e akordeve, "
                           "gjatësitë) merret nga shablloni: zgjidh si shabllon një stil të ngjashëm të organos së "
                           "destinacionit. Raporti në fund tregon çdo track që u konvertua dhe çdo gjë që s'kaloi. "
                           "Tingujt që s'ekzistojnë në organon tjetër duhen zgjedhur me dorë te Style Editor."));
    };
    // The lambda holds copies of the widget pointers. Several of these labels, such as howTitle
    // and templateNote, have no member, so this is the only way they are reached after the
    // constructor. The page owns them through the widget tree, which keeps the pointers valid
    // while it lives.
    staticTexts();
    // The order matters: the remembered table is dropped before render(), because the table model
    // holds source texts that are translated only when drawn. It could compare equal after a
    // language change, and the old labels would then stay.
    m_languageSubscription = context.translator.onLanguageChanged([this, staticTexts] {
        staticTexts();
        m_drawnTable.reset(); // the same lines in another language
        render();
    });
    m_subscription = m_state->subscribe([this] { render(); });
    render();
}

ConverterPage::~ConverterPage() = default;

// Hides QObject::tr(), so the texts of this class go through the page's translator and can change
// while the program runs. The source text serves as the lookup key, and params fill placeholders
// such as {n}.
QString ConverterPage::tr(const std::string& source, const shell::TextParams& params) const
{
    return QString::fromStdString(m_context.translate(source, params));
}

// Brings the whole page in line with the state and is called for each change the state announces.
// m_rendering has to be cleared again on the way out: an early return added in between would leave
// the keep-names box and the folder list deaf to the user.
void ConverterPage::render()
{
    m_rendering = true;
    const ConverterScreenState& s = *m_state;
    const bool toPa5x = s.toPa5x();
    m_toPa5x->setChecked(toPa5x);
    m_toPa4x->setChecked(!toPa5x);
    // The chosen direction stays drawn as chosen; while work runs neither can be pressed.
    m_toPa5x->setEnabled(!s.busy());
    m_toPa4x->setEnabled(!s.busy());

    // A loaded set shows its own name, untranslated. Without one, the heading asks for the kind of
    // set that the direction needs.
    m_heading->setText(s.sourceName() ? QString::fromStdString(*s.sourceName())
                       : toPa5x       ? tr("Hap setin Korg PA4X që do të konvertosh")
                                      : tr("Hap setin Korg PA5X që do të konvertosh"));
    m_open->setEnabled(s.enabled(k::open));
    m_start->setEnabled(s.enabled(k::start));
    m_save->setEnabled(s.enabled(k::save));
    m_pa1000->setEnabled(s.enabled(k::pa1000));
    // The Pa1000 run shows its progress and its lines under its own card.
    const bool reading = s.busy() && s.message() && s.message()->text == "Duke lexuar setin...";
    // A run belongs to the Pa1000 card once there is a progress value, or while the state is busy
    // with the reading message. That message is compared in its source form, so the test works in
    // every language, but the wording here has to stay identical to the one the state uses.
    const bool pa1000Run = s.progress().has_value() || reading;
    m_pa1000Progress->setVisible(pa1000Run);
    if (s.progress()) {
        // The range is set again each time because the other branch leaves it at 0 to 0, where the
        // bar shows activity but no percentage. The progress is a fraction: 0.4567 becomes 456 of
        // 1000, with the rest cut off.
        m_pa1000Progress->setRange(0, 1000);
        m_pa1000Progress->setValue(static_cast<int>(*s.progress() * 1000));
    }
    else {
        m_pa1000Progress->setRange(0, 0);
    }
    // At most one of the two message labels is visible, depending on whose run it is. Both receive
    // the text below; with no message the old text stays in them, but they are hidden.
    m_pa1000Message->setVisible(pa1000Run && s.message());
    m_progress->setVisible(s.busy() && !pa1000Run);
    m_message->setVisible(s.message().has_value() && !pa1000Run);
    if (s.message()) {
        const QString text = tr(s.message()->text, s.message()->params);
        m_message->setText(text);
        m_pa1000Message->setText(text);
    }

    // The table needs both the direction towards Pa4X and a source for which kstSource() holds.
    // While it is hidden it is not redrawn, and its widgets stay as last built, so it can reappear
    // without a rebuild if nothing in it changed.
    const bool table = !toPa5x && s.kstSource();
    m_folderTable->setVisible(table);
    if (table)
        renderFolderTable();
    m_keepNames->setVisible(!toPa5x);
    m_keepNamesNote->setVisible(!toPa5x);
    m_keepNames->setChecked(s.keepBankNames());
    m_keepNames->setEnabled(s.enabled(k::keepNames));

    m_singleFolderCard->setVisible(s.sourceName().has_value());
    renderSingleFolder();
    renderSingleStyle();

    const std::optional<std::filesystem::path> templatePath = s.templatePath();
    if (templatePath) {
        // Only the file name is shown, not the whole path.
        m_templateLine->setText(tr("Seti shabllon (vetëm struktura): {n}", {{"n", templatePath->filename().string()}}));
        // Removes the orange that the other branch may have left from the time when no template
        // was chosen.
        m_templateLine->setStyleSheet({});
    }
    else {
        m_templateLine->setText(toPa5x ? tr("Shablloni: duhet një set Korg PA5X")
                                       : tr("Shablloni: duhet një set Korg PA4X"));
        m_templateLine->setStyleSheet(colourStyle(CardColour::orange));
    }
    m_template->setText(templatePath ? tr("Ndrysho") : tr("Zgjidh"));
    m_template->setEnabled(s.enabled(k::chooseTemplate));
    m_rendering = false;
}

// Fills the list afresh at every redraw. clear() also drops the selection, so it is restored from
// the state afterwards; index -1 selects nothing and lets the placeholder text show. The chosen
// folder is dereferenced only when the state says it is among the choices.
void ConverterPage::renderSingleFolder()
{
    const ConverterScreenState& s = *m_state;
    m_folderList->clear();
    m_folderList->setPlaceholderText(tr("Zgjidh dosjen"));
    for (const std::string& folder : s.singleFolderChoices())
        m_folderList->addItem(QString::fromStdString(folder), QByteArray::fromStdString(folder));
    // The folder is kept as its bytes: a name from the disk need not be UTF-8.
    m_folderList->setCurrentIndex(
        s.singleFolderIsAChoice() ? m_folderList->findData(QByteArray::fromStdString(*s.singleFolder())) : -1);
    m_folderList->setEnabled(!s.busy());
    m_folderClear->setEnabled(s.enabled(k::folderClear));
    m_folderRun->setEnabled(s.enabled(k::folderRun));
}

// Shows the pair of picks that belongs to the present direction: entry 0 is the style to convert,
// entry 1 its template. With a Pa4X style picked and no Pa5X template, the first row shows the
// style's label and the second the translated text for nothing chosen. Names and labels are shown
// as they are.
void ConverterPage::renderSingleStyle()
{
    const ConverterScreenState& s = *m_state;
    const bool toPa5x = s.toPa5x();
    m_singleTitles[0]->setText(toPa5x ? tr("Stili Pa4X që konvertohet") : tr("Stili Pa5X që konvertohet"));
    m_singleTitles[1]->setText(toPa5x ? tr("Shablloni Pa5X (struktura e stilit të ri)")
                                      : tr("Shablloni Pa4X (struktura e stilit të ri)"));
    std::optional<std::string> choices[2];
    if (toPa5x) {
        if (s.pa4xStyle())
            choices[0] = s.pa4xStyleLabel();
        if (s.pa5xTemplateStylePath())
            choices[1] = s.pa5xTemplateStylePath()->filename().string();
    }
    else {
        if (s.pa5xStyle())
            choices[0] = s.pa5xStyle()->name;
        if (s.pa4xTemplateStyle())
            choices[1] = s.pa4xTemplateStyleLabel();
    }
    for (int i = 0; i < 2; ++i) {
        m_singleChoices[i]->setText(choices[i] ? QString::fromStdString(*choices[i]) : tr("pa zgjedhur"));
        m_singlePick[i]->setEnabled(!s.busy());
    }
    m_singleRun->setText(toPa5x ? tr("Konverto në Pa5X") : tr("Konverto në Pa4X"));
    m_singleRun->setEnabled(s.enabled(k::singleRun));
}

// Turns the state into a FolderTableCard and builds the widgets from it. Value equality of that
// model, together with the busy flag, decides whether anything is rebuilt. Something new that
// should affect the drawing has to be part of one of them, or its change alone will not refresh
// the table.
void ConverterPage::renderFolderTable()
{
    const ConverterScreenState& s = *m_state;
    FolderTableCard model = folderTableCard(s);
    // Every change of the page comes here (a keystroke in the save dialog too): a table of many folders is rebuilt
    // only when what it shows changed.
    if (m_drawnTable && m_drawnTable->first == model && m_drawnTable->second == s.busy())
        return;
    m_drawnTable = std::pair{model, s.busy()};
    clearLayout(m_folderTableLayout);
    QWidget* host = m_folderTable;
    // Adds one text of the model as a full-width line, translated at this moment and coloured as
    // the model says. The label is returned so that a caller can change it further, as the section
    // headers do to become bold.
    const auto line = [&](const CardText& text, const QString& key = {}) {
        QLabel* label =
            wrapped(QString::fromStdString(shownCardText(
                        text, [this](std::string_view source,
                                     const shell::TextParams& params) { return m_context.translate(source, params); })),
                    host, key);
        label->setStyleSheet(colourStyle(text.colour));
        m_folderTableLayout->addWidget(label);
        return label;
    };
    QLabel* title = wrapped(tr("Tabela e dosjeve: çfarë nxë seti Pa4X"), host);
    title->setFont(bold(title->font()));
    m_folderTableLayout->addWidget(title);
    line(model.intro);
    if (model.resources)
        line(*model.resources, "convResources");

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Ndaje në:"), host));
    auto* count = new QComboBox(host);
    count->setObjectName("convSplitCount");
    count->addItem(tr("1 set"), 1);
    count->addItem(tr("2 sete"), 2);
    count->addItem(tr("3 sete"), 3);
    // The list index is one less than the number of sets: 3 sets select index 2. The item data
    // holds the number itself, and the handler below passes that on.
    count->setCurrentIndex(s.outputSetCount() - 1);
    count->setEnabled(!s.busy());
    // The state may answer with a redraw that removes this very list. Its data is read before the
    // call, and clearLayout() deletes widgets only later, so the list still exists while its own
    // signal is being handled.
    connect(count, &QComboBox::activated, this,
            [this, count](int index) { m_state->setOutputSetCount(count->itemData(index).toInt()); });
    controls->addWidget(count);
    // Adds a button to the controls row. The enabled argument is the button's own condition; busy
    // disables it in any case. Automatik, for instance, also needs the statistics to be there.
    const auto button = [&](const std::string& text, const char* key, bool enabled, auto action) {
        auto* b = new QPushButton(tr(text), host);
        b->setObjectName(key);
        b->setEnabled(enabled && !s.busy());
        connect(b, &QPushButton::clicked, this, action);
        controls->addWidget(b);
    };
    button("Automatik", "convAutoSplit", s.stats().has_value(), [this] { m_state->autoSplit(); });
    button("Zgjidh të gjitha", "convSelectAll", true, [this] { m_state->selectAllFolders(); });
    button("Hiq të gjitha", "convClearAll", true, [this] { m_state->clearAllFolders(); });
    controls->addStretch(1);
    m_folderTableLayout->addLayout(controls);
    if (model.splitNote)
        line(*model.splitNote, "convSplitNote");

    for (const FolderCardSection& section : model.sections) {
        QLabel* header = line(section.header);
        header->setFont(bold(header->font()));
        line(section.need);
        line(section.occupancy);
        if (section.overflow)
            line(*section.overflow);
        if (section.templateNote)
            line(*section.templateNote);
        auto* grid = new QGridLayout;
        int column = 0;
        // The headings take row 0 and columns 0 to 6. The rows below place their cells with
        // literal column numbers, so a heading inserted or moved here means changing those numbers
        // too.
        for (const char* heading :
             {"Konverto", "Dosja", "Sasia", "Banka Pa4X", "Samples MB", "Seti", "Ku shkon në Pa4X"}) {
            auto* label = new QLabel(tr(heading), host);
            label->setFont(bold(label->font()));
            grid->addWidget(label, 0, column++);
        }
        int r = 1;
        for (const FolderCardRow& row : section.rows) {
            auto* tick = new QCheckBox(host);
            tick->setObjectName(QString::fromStdString("convRow:" + row.key));
            // Set before the signal is connected, so that showing the present tick does not report
            // it back to the state.
            tick->setChecked(row.ticked);
            tick->setEnabled(!s.busy());
            // The key is copied into the handler, because the model it comes from is local to this
            // method and gone by the time of a click.
            connect(tick, &QCheckBox::toggled, this, [this, key = row.key](bool on) { m_state->tickFolder(key, on); });
            grid->addWidget(tick, r, 0);
            grid->addWidget(new QLabel(QString::fromStdString(row.folder), host), r, 1);
            // The three figures go to columns 2, 3 and 4, aligned right so that they can be
            // compared down the column. The megabytes already come as text from the model.
            for (const auto& [value, col] :
                 {std::pair{std::to_string(row.count), 2}, std::pair{std::to_string(row.banks), 3},
                  std::pair{row.sampleMegabytes, 4}}) {
                auto* figure = new QLabel(QString::fromStdString(value), host);
                figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                grid->addWidget(figure, r, col);
            }
            // A row without set choices leaves column 5 empty; its placement still goes to column
            // 6.
            if (!row.setChoices.empty()) {
                auto* sets = new QComboBox(host);
                sets->setObjectName(QString::fromStdString("convRowSet:" + row.key));
                for (int choice : row.setChoices) {
                    const CardText text = setChoiceText(choice);
                    sets->addItem(tr(text.text, text.params), choice);
                }
                // The selection is found by the set number in the item data, not by position. If
                // the shown set is not among the choices, findData() gives -1 and nothing is
                // selected.
                sets->setCurrentIndex(sets->findData(row.shownSet));
                sets->setEnabled(!s.busy());
                connect(sets, &QComboBox::activated, this, [this, sets, key = row.key](int index) {
                    m_state->chooseFolderSet(key, sets->itemData(index).toInt());
                });
                grid->addWidget(sets, r, 5);
            }
            // A folder can have several placement lines, each with its own colour, so they are
            // stacked in a nested layout inside one grid cell.
            auto* placement = new QVBoxLayout;
            for (const CardText& text : row.placement) {
                auto* label = new QLabel(tr(text.text, text.params), host);
                label->setStyleSheet(colourStyle(text.colour));
                placement->addWidget(label);
            }
            grid->addLayout(placement, r, 6);
            ++r;
        }
        // Spare width goes to the placement column, and the ticks and figures stay compact.
        grid->setColumnStretch(6, 1);
        m_folderTableLayout->addLayout(grid);
    }
    for (const CardText& load : model.loads)
        line(load, "convLoad");
    line(model.closing);
    // Lays out the new widgets now instead of at the next pass of the event loop, then tells the
    // surrounding layout that the size of the card may have changed.
    m_folderTableLayout->activate();
    m_folderTable->updateGeometry();
}

// The factory keeps its own shared pointer to the workspace, so the workspace lives as long as the
// registration, and each page it creates works on the same one. The pages get the default readers.
void registerConverterPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace)
{
    home.registerPage("converter", "Konvertuesi", [workspace](shell::PageContext& context, QWidget* parent) {
        return new ConverterPage(workspace, context, parent);
    });
}

} // namespace brovane::convert
