/*
 * Builds three Qt pages on one shared MergeWorkspace: an integrity check of a set, an A/B
 * comparison of two sets and a searchable style list, and registers them with the home screen.
 * Each page pairs widgets with a state object: a click changes the state or the workspace, and a
 * rebuild method then writes the state back into the widgets. Workspace changes and language
 * changes lead to the same rebuild, so translated texts are set there and not in the constructors.
 * A constructor therefore has to create its lasting widgets before it subscribes and runs the
 * first rebuild.
 */
#include "app/analysis/ui/analysis_pages.h"

#include "app/analysis/ui/studio_tools_page.h"
#include "app/shell/translate.h"

#include "app/shell/text_helpers.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/lazy_row_list.h"
#include "app/shell/ui/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace brovane::analysis {

namespace {

using shell::qs;

using shell::ColourRole;

// Starts with no text because the page's rebuild supplies it in the current language. The object
// name lets the label be looked up or styled without depending on that text.
QLabel* titleLabel(const QString& name)
{
    auto* label = shell::titleLabel({});
    label->setObjectName(name);
    return label;
}

// Detail text that wraps to the width it is given. Rows of fixed height have to turn wrapping off
// again, as the comparison subtitle does.
QLabel* smallLabel(const QString& text)
{
    return shell::wrapped(shell::detailLabel(text));
}

// Two buttons of which one is down: the SET A / SET B choice of the pages.
std::pair<QPushButton*, QPushButton*> sideButtons(QWidget* owner, const QString& prefix)
{
    auto* a = new QPushButton("SET A");
    a->setObjectName(prefix + "SideA");
    auto* b = new QPushButton("SET B");
    b->setObjectName(prefix + "SideB");
    // A QButtonGroup is exclusive by default, so checking one side releases the other. The group
    // belongs to the owner, while the two buttons get their parent later, when the caller puts
    // them in a layout.
    auto* group = new QButtonGroup(owner);
    for (QPushButton* side : {a, b}) {
        side->setCheckable(true);
        group->addButton(side);
    }
    // Gives the group a checked button from the start. The page's rebuild then sets the pair from
    // its own showSetA flag, so this is only the state before the first rebuild.
    a->setChecked(true);
    return {a, b};
}

QIcon listenIcon(QWidget* widget)
{
    return widget->style()->standardIcon(QStyle::SP_MediaVolume);
}

// Height in pixels of one row in the lazy lists. The comparison uses it as it is, and the style
// list adds 8 to make 60.
constexpr int kRowHeight = 52;

// Has no default label, so a compiler can warn when a new severity is left out. The ok case leaves
// the switch and shares the final return with values outside the enum.
QStyle::StandardPixmap severityIcon(Severity severity)
{
    switch (severity) {
    case Severity::error:
        return QStyle::SP_MessageBoxCritical;
    case Severity::warning:
        return QStyle::SP_MessageBoxWarning;
    case Severity::info:
        return QStyle::SP_MessageBoxInformation;
    case Severity::ok:
        break;
    }
    return QStyle::SP_DialogApplyButton;
}

} // namespace

// ---- Health Check ----------------------------------------------------------------------------------------------

HealthCheckPage::HealthCheckPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                                 QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context), m_state(m_workspace, context)
{
    // m_state is built from the member m_workspace because the parameter has already been moved
    // from. Members are initialised in declaration order, so m_workspace has to stay declared
    // before m_state.
    setObjectName("healthCheckPage");
    auto* layout = new QVBoxLayout(this);
    m_title = titleLabel("hcTitle");
    layout->addWidget(m_title);

    auto* row = new QWidget;
    auto* bar = new shell::FlowLayout(row, 6);
    std::tie(m_sideA, m_sideB) = sideButtons(this, "hc");
    bar->addWidget(m_sideA);
    bar->addWidget(m_sideB);
    // Uses clicked, which setChecked() does not emit. Rebuild can therefore set the two buttons
    // from the state without calling chooseSide() again.
    connect(m_sideA, &QPushButton::clicked, this, [this] { m_state.chooseSide(true); });
    connect(m_sideB, &QPushButton::clicked, this, [this] { m_state.chooseSide(false); });
    m_run = new QPushButton;
    m_run->setObjectName("hcRun");
    m_run->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    connect(m_run, &QPushButton::clicked, this, [this] { m_state.runCheck(); });
    bar->addWidget(m_run);
    m_clean = new QPushButton;
    m_clean->setObjectName("cleanSet");
    // The state runs the clean-up and calls back into askCleanUp() when it needs the user's
    // decision. That keeps the dialog in the page and the rules for what may be removed in the
    // state and the choice.
    connect(m_clean, &QPushButton::clicked, this,
            [this] { m_state.cleanSetA([this](CleanUpChoice& choice) { return askCleanUp(choice); }); });
    bar->addWidget(m_clean);
    layout->addWidget(row);

    m_busy = new QProgressBar;
    m_busy->setObjectName("hcBusy");
    // A range of 0 to 0 makes the bar an endless busy indicator, so no progress value is ever set.
    // Rebuild only shows or hides it.
    m_busy->setRange(0, 0);
    m_busy->setMaximumHeight(6);
    m_busy->setTextVisible(false);
    layout->addWidget(m_busy);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("hcScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    // Keeps a short report at the top of the scroll area instead of spreading its rows over the
    // full height.
    m_bodyLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_body);
    layout->addWidget(scroll, 1);

    // Any event from the state redraws the page, whatever its kind, whereas the workspace
    // subscription below reacts to changed alone. Both start after the widgets exist, since
    // rebuild() uses them without null checks.
    m_stateEvents = m_state.subscribe([this](HealthCheckEvent) { rebuild(); });
    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            rebuild();
    });
    m_languageEvents = m_context.translator.onLanguageChanged([this] { rebuild(); });
    rebuild();
}

// Updates the fixed controls in place and recreates the report body from nothing. It can run at
// any time and any number of times, because what it shows comes from m_state and the translator.
// An expanded detail closes again, as its open state lives only in the widget.
void HealthCheckPage::rebuild()
{
    const auto t = [this](std::string_view text, const shell::TextParams& params = {}) {
        return qs(m_context.translate(text, params));
    };
    m_title->setText(t("Kontrolli i SET-it (Health Check)"));
    // In an exclusive group Qt ignores unchecking the button that is down, so a change from A to B
    // takes effect on the second line: checking B releases A. From B to A the first line does it
    // and the second changes nothing.
    m_sideA->setChecked(m_state.showSetA);
    m_sideB->setChecked(!m_state.showSetA);
    m_run->setText(t("Kontrollo"));
    m_run->setEnabled(m_state.canCheck());
    m_clean->setText(t("Pastro SET A"));
    // The clean-up works on SET A only, so the button disappears while SET B is chosen. For SET A
    // it stays visible and is greyed out when canClean() says no.
    m_clean->setVisible(m_state.showSetA);
    m_clean->setEnabled(m_state.canClean());
    m_busy->setVisible(m_state.running);

    // Everything below appends to this layout, so the previous body has to go first or each
    // rebuild would add another report under the old one.
    shell::clearLayoutLater(m_bodyLayout);
    // Without a report the page shows one hint and stops. The hint depends on whether a set is
    // open: with one, the user is told to run the check, otherwise to open a set first.
    const IntegrityReport* report = m_state.currentReport();
    if (!report) {
        auto* empty = new QLabel(m_state.document() ? t("Zgjidh SET-in dhe shtyp \"Kontrollo\".")
                                                    : t("Hap një SET te Merge Pa4X, pastaj kthehu këtu."));
        empty->setObjectName("hcEmpty");
        empty->setWordWrap(true);
        m_bodyLayout->addWidget(empty);
        return;
    }
    // Only errors turn the card red. A report with three warnings and no error still gets the teal
    // card and the apply icon, while the warnings stand out in their own rows.
    const bool hasError = report->countBySeverity(Severity::error) > 0;
    auto* card = new QFrame;
    card->setObjectName("hcSummary");
    // The selector limits the style to the card itself. Without it the background and rounded
    // corners would also apply to the labels inside. An alpha of 64 out of 255 lets about three
    // quarters of the page colour through.
    card->setStyleSheet(hasError ? "#hcSummary { background: rgba(211, 47, 47, 64); border-radius: 8px; }"
                                 : "#hcSummary { background: rgba(0, 150, 136, 64); border-radius: 8px; }");
    auto* cardLayout = new QHBoxLayout(card);
    auto* icon = new QLabel;
    icon->setPixmap(
        style()->standardIcon(hasError ? QStyle::SP_MessageBoxCritical : QStyle::SP_DialogApplyButton).pixmap(32, 32));
    cardLayout->addWidget(icon, 0, Qt::AlignTop);
    auto* cardTexts = new QVBoxLayout;
    // The report delivers an untranslated text and its values separately, so the sentence is
    // translated here and follows a language change without a new check.
    const auto [source, values] = report->summary();
    auto* summary = new QLabel(t(source, shell::TextParams(values.begin(), values.end())));
    summary->setObjectName("hcSummaryTitle");
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    summary->setWordWrap(true);
    cardTexts->addWidget(summary);
    auto* counts = new QLabel(
        t("{s} stile · {n} Sounds USER · {p} samples", {{"s", std::to_string(report->styleCount)},
                                                        {"n", std::to_string(report->soundCount)},
                                                        {"p", std::to_string(report->sampleCount)}}) +
        "\n" + t("Kontrolli verifikon strukturën e skedarëve. Pranimi nga Pa4X provohet vetëm në instrument."));
    counts->setWordWrap(true);
    cardTexts->addWidget(counts);
    cardLayout->addLayout(cardTexts, 1);
    m_bodyLayout->addWidget(card);

    int index = 0;
    for (const IntegrityFinding& finding : report->findings) {
        auto* row = new QFrame;
        // Numbers the rows in report order from 0, so the first finding is hcFinding0.
        row->setObjectName(QString("hcFinding%1").arg(index++));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(4, 4, 4, 4);
        auto* head = new QHBoxLayout;
        auto* mark = new QLabel;
        mark->setPixmap(style()->standardIcon(severityIcon(finding.severity)).pixmap(20, 20));
        head->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* title =
            new QLabel(t(finding.title, shell::TextParams(finding.titleParams.begin(), finding.titleParams.end())));
        title->setWordWrap(true);
        // An info finding matches none of these branches and keeps the normal text colour. Its
        // icon alone sets it apart.
        if (finding.severity == Severity::error)
            shell::setTextRole(title, ColourRole::error);
        else if (finding.severity == Severity::warning)
            shell::setTextRole(title, ColourRole::caution);
        else if (finding.severity == Severity::ok)
            title->setStyleSheet("color: #00796b;");
        texts->addWidget(title);
        texts->addWidget(smallLabel(t(finding.hint)));
        head->addLayout(texts, 1);
        rowLayout->addLayout(head);
        // Findings without technical detail get no arrow. For the others the arrow goes into the
        // head line and the text below it, across the full row width.
        if (!finding.detail.empty()) {
            auto* more = new QToolButton;
            more->setObjectName("hcDetails");
            more->setArrowType(Qt::RightArrow);
            more->setCheckable(true);
            head->addWidget(more, 0, Qt::AlignTop);
            // The finding puts its detail together itself and receives the translator as a
            // callback, so the translated parts follow the page's language.
            const std::string shown =
                finding.translatedDetail([this](std::string_view text, const shell::TextParams& params) {
                    return m_context.translate(text, params);
                });
            auto* detail = new QLabel(t("Detaje teknike") + ": " + qs(shown));
            detail->setObjectName("hcDetail");
            detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
            detail->setWordWrap(true);
            // Hidden explicitly, so that showing the row later does not show the detail too. It
            // appears when the arrow is toggled.
            detail->hide();
            rowLayout->addWidget(detail);
            // The detail label is the connection's context, so the handler is dropped when the
            // label is destroyed. Both captured widgets belong to the same row and go away with
            // it.
            connect(more, &QToolButton::toggled, detail, [more, detail](bool open) {
                detail->setVisible(open);
                more->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            });
        }
        m_bodyLayout->addWidget(row);
    }
}

// Shows the clean-up dialog and edits choice directly as boxes are ticked. The return value alone
// says whether to go ahead: after a cancel the edits are still in choice, so the caller must not
// act on them.
bool HealthCheckPage::askCleanUp(CleanUpChoice& choice)
{
    const auto t = [this](std::string_view text, const shell::TextParams& params = {}) {
        return qs(m_context.translate(text, params));
    };
    // The dialog lives on the stack and exec() blocks until it closes. That is what allows the
    // handlers below to hold choice by reference: the dialog and its connections are gone before
    // this method returns.
    QDialog dialog(this);
    dialog.setObjectName("hcCleanDialog");
    dialog.setWindowTitle(t("Pastro SET A"));
    auto* outer = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setAlignment(Qt::AlignTop);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Created before the check boxes because their handlers need it through refresh. It joins the
    // window only at the end, when it is added to the button row.
    auto* clean = new QPushButton(t("Pastro"));
    clean->setObjectName("hcClean");
    const auto refresh = [clean, &choice] { clean->setEnabled(choice.canClean()); };

    auto* heading =
        new QLabel(t("Stile identike të dyfishta ({n})", {{"n", std::to_string(choice.duplicates.size())}}));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (choice.duplicates.empty())
        layout->addWidget(new QLabel(t("Asnjë stil i dyfishtë.")));
    for (std::size_t i = 0; i < choice.duplicates.size(); ++i) {
        const DuplicateStyle& duplicate = choice.duplicates[i];
        auto* box = new QCheckBox(qs(duplicateStyleLabel(duplicate.bank, duplicate.slot, duplicate.name)));
        box->setObjectName(QString("hcDup%1").arg(i));
        // The box is set before its signal is connected, so showing the initial selection does not
        // call choice.toggle().
        box->setChecked(choice.selected.contains(duplicate.key()));
        layout->addWidget(box);
        auto* kept =
            smallLabel(t("identik me {k}, që mbetet",
                         {{"k", duplicateStyleLabel(duplicate.keptBank, duplicate.keptSlot, duplicate.keptName)}}));
        kept->setContentsMargins(24, 0, 0, 4);
        layout->addWidget(kept);
        // The handler runs long after this pass of the loop, so it keeps its own copy of the key
        // and does not depend on the loop's variables.
        const std::string key = duplicate.key();
        connect(box, &QCheckBox::toggled, &dialog, [&choice, key, refresh](bool on) {
            choice.toggle(key, on);
            refresh();
        });
    }
    auto* samplesHeading = new QLabel(t("Samples të papërdorura"));
    samplesHeading->setFont(bold);
    layout->addWidget(samplesHeading);
    // Three cases exclude one another. A file that could not be read comes first and replaces the
    // check box with a message naming it, then come samples on offer, and last the note that there
    // are none.
    if (choice.plan && choice.plan->unreadFile) {
        layout->addWidget(new QLabel(t("Pastrimi s'bëhet: {f} nuk u lexua.", {{"f", *choice.plan->unreadFile}})));
    }
    else if (choice.offersSamples()) {
        // Converts bytes to units of 1024 x 1024 with one decimal, so 5767168 bytes show as 5.5.
        // This branch dereferences plan without a test of its own, so offersSamples() may be true
        // only when a plan exists.
        char megabytes[32];
        std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(choice.plan->totalBytes()) / 1048576.0);
        auto* samples = new QCheckBox(t("{n} samples ({mb} MB) që s'i përdor asnjë multisample ose Drum Kit",
                                        {{"n", std::to_string(choice.plan->samples.size())}, {"mb", megabytes}}));
        samples->setObjectName("hcSamples");
        samples->setChecked(choice.removeSamples);
        // The box can be shown but locked. Whether it may change is decided by the choice, not by
        // the dialog.
        samples->setEnabled(choice.samplesCanChange());
        layout->addWidget(samples);
        connect(samples, &QCheckBox::toggled, &dialog, [&choice, refresh](bool on) {
            choice.setRemoveSamples(on);
            refresh();
        });
    }
    else {
        layout->addWidget(new QLabel(t("Asnjë sample i papërdorur.")));
    }
    auto* note = smallLabel(t("Asgjë nuk fshihet nga disku tani: ndryshimet ruhen kur shtyp Ruaj te Merge Pa4X dhe "
                              "mund t'i kthesh me Undo."));
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(t("Anulo"));
    cancel->setObjectName("hcCancel");
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(clean, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(clean);
    outer->addLayout(buttons);
    // Sets the button for the initial selection. The handlers only refresh it after a change, so
    // otherwise it would start enabled even with nothing to clean.
    refresh();
    dialog.resize(620, 420);
    // The optional hook has to run before exec(), which does not return until the dialog closes.
    // By now the dialog is complete, so the hook can find its widgets by name.
    if (m_cleanUpShown)
        m_cleanUpShown(dialog);
    // Closing the window or pressing Escape rejects the dialog, which counts the same as the
    // cancel button.
    return dialog.exec() == QDialog::Accepted;
}

// ---- A/B comparison --------------------------------------------------------------------------------------------

SetComparePage::SetComparePage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                               EarComparisonHook earComparison, QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context), m_earComparison(std::move(earComparison))
{
    // The ear comparison hook may be empty. The page then works as usual but leaves out its listen
    // buttons.
    setObjectName("comparePage");
    m_layout = new QVBoxLayout(this);
    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            rebuild();
    });
    m_languageEvents = m_context.translator.onLanguageChanged([this] { rebuild(); });
    rebuild();
}

// Returns a button without a parent, which the caller has to place in a layout. The style name is
// copied into the handler and goes to the hook unchanged; the general buttons pass nullopt and a
// row passes its own name.
QPushButton* SetComparePage::listenButton(const QString& name, const std::optional<std::string>& firstStyle)
{
    auto* button = new QPushButton(listenIcon(this), {});
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, firstStyle] {
        if (m_earComparison)
            m_earComparison(m_context, firstStyle);
    });
    return button;
}

// Compares the two sets again and replaces the whole content widget, with title, chips and list.
// Only m_state survives, so the chosen filter has to be kept there and not in the chips.
void SetComparePage::rebuild()
{
    const auto t = [this](std::string_view text, const shell::TextParams& params = {}) {
        return qs(m_context.translate(text, params));
    };
    const formats::SetDocument* a = m_workspace->setA().document.get();
    const formats::SetDocument* b = m_workspace->setB().document.get();
    // Runs before the test for missing sets, so the state has to accept null for either document.
    // This way it is also brought up to date when a set is closed.
    m_state.rebuild(a, b, m_workspace->styleMarks());

    // The call may come from a chip inside this very widget. Deleting it at once would destroy the
    // button while its click is still being delivered, so the deletion waits for the event loop.
    if (m_content)
        m_content->deleteLater();
    m_content = new QWidget;
    m_layout->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(titleLabel("compareTitle"));
    // Item 0 is the title added just above. The cast is right only while that label remains the
    // first item in this row.
    static_cast<QLabel*>(top->itemAt(0)->widget())->setText(t("Krahasimi A / B"));
    top->addStretch(1);
    if (m_earComparison) {
        auto* listen = listenButton("compareListen", std::nullopt);
        listen->setText(t("Krahaso me vesh (A/B)"));
        top->addWidget(listen);
    }
    layout->addLayout(top);

    // A comparison needs both sets, so one missing set is enough to show the hints. The listen
    // button is still offered here, as its call names no style from the workspace.
    if (!a || !b) {
        // One part of stretch above and two below place the hints about a third of the way down:
        // 300 spare pixels become 100 above and 200 below.
        layout->addStretch(1);
        for (const char* text : {"Hap SET A dhe SET B te faqja Merge Pa4X.",
                                 "Ose dëgjo dy sete çfarëdo (Pa4X SET ose Pa5X KST) me luajtësin A/B:"}) {
            auto* label = new QLabel(t(text));
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        if (m_earComparison) {
            auto* listen = listenButton("compareListenEmpty", std::nullopt);
            listen->setText(t("Krahaso me vesh (A/B)"));
            layout->addWidget(listen, 0, Qt::AlignCenter);
        }
        layout->addStretch(2);
        return;
    }

    auto* heading = new QLabel(qs(a->name + "  ↔  " + b->name));
    heading->setObjectName("compareHeading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // A bank that did not read has no rows: the page says so rather than compare as if the set ended before it.
    for (const auto& [side, lines] : {std::pair{"A", &m_state.unreadA}, std::pair{"B", &m_state.unreadB}})
        for (const std::string& line : *lines) {
            auto* unread = new QLabel(t("Banka e {s} që s'u lexua nuk krahasohet: {b}", {{"s", side}, {"b", line}}));
            unread->setObjectName("compareUnreadBank");
            unread->setWordWrap(true);
            shell::setTextRole(unread, ColourRole::caution);
            layout->addWidget(unread);
        }

    auto* chips = new QWidget;
    chips->setObjectName("compareChips");
    auto* chipLayout = new shell::FlowLayout(chips, 6);
    auto* group = new QButtonGroup(chips);
    // An empty outcome stands for the chip that shows all rows. Two empty optionals compare equal,
    // so that chip is down exactly when no filter is set, and otherwise the chip with the matching
    // outcome is.
    const auto addChip = [&](const QString& name, const QString& text, std::optional<CompareOutcome> outcome) {
        auto* chip = new QPushButton(text);
        chip->setObjectName(name);
        chip->setCheckable(true);
        chip->setChecked(m_state.filter == outcome);
        group->addButton(chip);
        chipLayout->addWidget(chip);
        // Saves the filter first, because rebuild() creates new chips and reads from
        // m_state.filter which one is down.
        connect(chip, &QPushButton::clicked, this, [this, outcome] {
            m_state.filter = outcome;
            rebuild();
        });
    };
    // Shows the number of all rows, not of those passing the filter, so the figure stays the same
    // when another chip is chosen.
    addChip("compareChipAll", t("Të gjitha ({n})", {{"n", std::to_string(m_state.rows.size())}}), std::nullopt);
    // The chips are numbered in the order of kCompareOutcomes, so reordering that list also
    // changes which outcome a name such as compareChip0 refers to.
    int chipIndex = 0;
    for (const CompareOutcome outcome : kCompareOutcomes)
        addChip(QString("compareChip%1").arg(chipIndex++),
                t(compareOutcomeLabel(outcome)) + " (" + QString::number(m_state.count(outcome)) + ")", outcome);
    layout->addWidget(chips);

    const std::vector<const SetCompareRow*> visible = m_state.visibleRows();
    auto* list = new shell::LazyRowList;
    list->setObjectName("compareList");
    // The list calls this function later, when it needs a row, so the vector is captured by value
    // and outlives this method. It holds pointers, so the rows themselves are not copied.
    list->setRows(static_cast<int>(visible.size()), kRowHeight, [this, visible, t](int index) -> QWidget* {
        const SetCompareRow& row = *visible[static_cast<std::size_t>(index)];
        auto* widget = new QWidget;
        auto* rowLayout = new QHBoxLayout(widget);
        rowLayout->setContentsMargins(8, 2, 8, 2);
        const bool amber = row.outcome == CompareOutcome::sameNameDifferent;
        // Indexed by the numeric value of the outcome, so the order has to match the enum: value 1
        // gets the left arrow and value 3 the warning sign. A fifth outcome needs a fifth icon, or
        // the lookup reads past the end.
        static constexpr QStyle::StandardPixmap kIcons[] = {QStyle::SP_DialogApplyButton, QStyle::SP_ArrowLeft,
                                                            QStyle::SP_ArrowRight, QStyle::SP_MessageBoxWarning};
        auto* icon = new QLabel;
        icon->setPixmap(style()->standardIcon(kIcons[static_cast<int>(row.outcome)]).pixmap(20, 20));
        rowLayout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new QLabel(qs(row.name));
        name->setObjectName("compareRowTitle");
        if (amber)
            shell::setTextRole(name, ColourRole::caution);
        texts->addWidget(name);
        // The outcome label comes first, followed by the places in A and B. Empty texts are
        // skipped, so a row with nothing to say for B has two parts and one separator, with none
        // left dangling at the end.
        std::vector<std::string> parts{m_context.translate(compareOutcomeLabel(row.outcome))};
        for (const std::string& part :
             {comparePlacesText("A", row.placesA, row.tempoA), comparePlacesText("B", row.placesB, row.tempoB)})
            if (!part.empty())
                parts.push_back(part);
        auto* subtitle = smallLabel(qs(shell::joined(parts, "   ·   ")));
        subtitle->setObjectName("compareRowSubtitle");
        // The row height is fixed, so a long list of places has to stay on one line; a wrapped one
        // would not fit.
        subtitle->setWordWrap(false);
        texts->addWidget(subtitle);
        rowLayout->addLayout(texts, 1);
        // Only these two outcomes get a listen button, and only when there is a hook to call. The
        // row's name goes along as the style to begin with.
        if (m_earComparison &&
            (row.outcome == CompareOutcome::identical || row.outcome == CompareOutcome::sameNameDifferent)) {
            auto* listen = listenButton(qs("compareListen" + row.name), row.name);
            listen->setToolTip(t("Dëgjo A/B"));
            // QString::arg() replaces every occurrence of %1, so one colour fills both the text
            // and the border.
            if (amber)
                listen->setStyleSheet(QString("QPushButton { color: %1; border: 1px solid %1; }")
                                          .arg(shell::colourName(ColourRole::caution)));
            rowLayout->addWidget(listen);
        }
        return widget;
    });
    layout->addWidget(list, 1);
    auto* foot = smallLabel(t("\"Identike\" = e njëjta përmbajtje bajt për bajt, edhe me emër ose slot tjetër."));
    foot->setObjectName("compareFoot");
    layout->addWidget(foot);
}

// ---- Style catalogue -------------------------------------------------------------------------------------------

StyleCataloguePage::StyleCataloguePage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                                       QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context), m_state(m_workspace, context)
{
    // The controls are created once and kept for the life of the page. Only the list is refilled
    // while the user types or drags, so the search field keeps its focus and cursor.
    setObjectName("stylesPage");
    m_layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_title = titleLabel("catTitle");
    top->addWidget(m_title);
    top->addStretch(1);
    m_csv = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), "CSV");
    m_csv->setObjectName("catExportCsv");
    // The flag picks the format: false saves CSV, true saves HTML.
    connect(m_csv, &QPushButton::clicked, this, [this] { m_state.saveCatalogue(false); });
    m_html = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), "HTML");
    m_html->setObjectName("catExportHtml");
    connect(m_html, &QPushButton::clicked, this, [this] { m_state.saveCatalogue(true); });
    top->addWidget(m_csv);
    top->addWidget(m_html);
    m_layout->addLayout(top);

    m_bar = new QWidget;
    m_bar->setObjectName("catBar");
    auto* bar = new shell::FlowLayout(m_bar, 6);
    std::tie(m_sideA, m_sideB) = sideButtons(this, "cat");
    bar->addWidget(m_sideA);
    bar->addWidget(m_sideB);
    // A side change goes through the full rebuild(), which sets both buttons and then refreshes
    // the list. The filters below need only rebuildList().
    connect(m_sideA, &QPushButton::clicked, this, [this] {
        m_state.showSetA = true;
        rebuild();
    });
    connect(m_sideB, &QPushButton::clicked, this, [this] {
        m_state.showSetA = false;
        rebuild();
    });
    m_search = new QLineEdit;
    m_search->setObjectName("catSearch");
    m_search->setFixedWidth(220);
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    // textEdited reports typing but not setText(). When rebuildList() writes the query back into
    // the field, this handler therefore does not run again.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.query = text.toStdString();
        rebuildList();
    });
    bar->addWidget(m_search);
    m_tempoText = new QLabel;
    m_tempoText->setObjectName("catTempo");
    bar->addWidget(m_tempoText);
    // The tempo range as two sliders side by side, each on the 10 BPM steps from 30 to 250.
    auto* range = new QWidget;
    range->setFixedWidth(200);
    auto* rangeLayout = new QHBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    for (const bool low : {true, false}) {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(low ? "catTempoLow" : "catTempoHigh");
        slider->setRange(3, 25);
        slider->setPageStep(1);
        // Range and value are set before the signal is connected, so placing the handles at 30 and
        // 250 does not write to m_state.
        slider->setValue(low ? 3 : 25);
        rangeLayout->addWidget(slider);
        // Each end is held at the other so the range cannot turn round. With the upper end at 120,
        // dragging the lower slider to step 15 gives 150, and min() stores 120; the tempo label
        // then shows the range in force, 120–120.
        connect(slider, &QSlider::valueChanged, this, [this, low](int step) {
            const double tempo = step * 10.0;
            if (low)
                m_state.tempoLow = std::min(tempo, m_state.tempoHigh);
            else
                m_state.tempoHigh = std::max(tempo, m_state.tempoLow);
            rebuildList();
        });
    }
    bar->addWidget(range);
    // The member pointer lets one handler serve three filter flags. These chips are in no group,
    // so several can be down together. Their captions are set in rebuild(), which finds them by
    // the names given here.
    const auto addToggle = [&](const char* name, bool StyleCataloguePageState::*field) {
        auto* chip = new QPushButton;
        chip->setObjectName(name);
        chip->setCheckable(true);
        connect(chip, &QPushButton::toggled, this, [this, field](bool on) {
            m_state.*field = on;
            rebuildList();
        });
        bar->addWidget(chip);
    };
    addToggle("catFavourites", &StyleCataloguePageState::favouritesOnly);
    addToggle("catUserSounds", &StyleCataloguePageState::userSoundsOnly);
    addToggle("catDuplicates", &StyleCataloguePageState::duplicatesOnly);
    m_tagBox = new QComboBox;
    m_tagBox->setObjectName("catTags");
    // activated is emitted for a user's choice only. Clearing, filling and selecting in
    // rebuildList() do not trigger it, which keeps the two from calling each other endlessly.
    connect(static_cast<QComboBox*>(m_tagBox), &QComboBox::activated, this, [this](int index) {
        auto* box = static_cast<QComboBox*>(m_tagBox);
        // Entry 0 is the one for all tags and clears the filter. The remaining entries carry the
        // tags as stored, untranslated, so the item text can be used directly: index 2 is the
        // second tag in allTags.
        m_state.tagFilter = index <= 0 ? std::nullopt : std::optional<std::string>(box->itemText(index).toStdString());
        rebuildList();
    });
    bar->addWidget(m_tagBox);
    m_layout->addWidget(m_bar);

    m_count = new QLabel;
    m_count->setObjectName("catCount");
    m_layout->addWidget(m_count);
    m_list = new shell::LazyRowList;
    m_list->setObjectName("catList");
    m_layout->addWidget(m_list, 1);
    m_foot = smallLabel({});
    m_foot->setObjectName("catFoot");
    m_layout->addWidget(m_foot);

    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            rebuild();
    });
    m_languageEvents = m_context.translator.onLanguageChanged([this] { rebuild(); });
    rebuild();
}

// Sets the texts that depend on the language and the side buttons, then hands over to
// rebuildList(). Filter changes skip this part, since none of it depends on them.
void StyleCataloguePage::rebuild()
{
    const auto t = [this](std::string_view text) { return qs(m_context.translate(text)); };
    m_title->setText(t("Stilet"));
    m_csv->setToolTip(t("Eksporto katalogun CSV"));
    m_html->setToolTip(t("Eksporto katalogun për printim (HTML)"));
    m_search->setPlaceholderText(t("Kërko emër ose etiketë"));
    // Finds the chips by the names passed to addToggle(). The result is used unchecked, so a name
    // has to be changed in both places together.
    m_bar->findChild<QPushButton*>("catFavourites")->setText(t("★ Favoritë"));
    m_bar->findChild<QPushButton*>("catUserSounds")->setText(t("Me tinguj USER"));
    m_bar->findChild<QPushButton*>("catDuplicates")->setText(t("Dublikata"));
    m_foot->setText(t("Favoritët dhe etiketat ruhen te Brovane dhe nuk shkruhen kurrë brenda SET-it."));
    m_sideA->setChecked(m_state.showSetA);
    m_sideB->setChecked(!m_state.showSetA);
    rebuildList();
}

// Lets the state work out the visible entries again and then updates the count, tag box and rows
// from it. Every filter, favourite and tag handler ends here after changing m_state.
void StyleCataloguePage::rebuildList()
{
    // On true, the search field and side buttons are set from the state again. Otherwise they are
    // left alone, because setText() moves the cursor to the end and would disturb someone typing
    // in the middle of a word.
    if (m_state.rebuild()) {
        m_search->setText(qs(m_state.query));
        m_sideA->setChecked(m_state.showSetA);
        m_sideB->setChecked(!m_state.showSetA);
    }
    const bool shown = m_state.shownSet() != nullptr;
    m_csv->setEnabled(shown);
    m_html->setEnabled(shown);
    m_tempoText->setText(qs(m_context.translate(
        "Tempo {a}–{b}", {{"a", std::to_string(static_cast<int>(std::lround(m_state.tempoLow)))},
                          {"b", std::to_string(static_cast<int>(std::lround(m_state.tempoHigh)))}})));

    auto* tags = static_cast<QComboBox*>(m_tagBox);
    // Refilled on each pass, as adding or removing a tag can change the list. With no tags at all
    // the box is hidden.
    tags->clear();
    tags->setVisible(!m_state.allTags.empty());
    tags->setPlaceholderText(qs(m_context.translate("Etiketa")));
    if (!m_state.allTags.empty()) {
        tags->addItem(qs(m_context.translate("Të gjitha etiketat")));
        for (const std::string& tag : m_state.allTags)
            tags->addItem(qs(tag));
        // Index -1 selects nothing and lets the placeholder show. That happens without a filter,
        // even after choosing the entry for all tags, and also when findText() no longer finds the
        // filtered tag.
        tags->setCurrentIndex(m_state.tagFilter ? tags->findText(qs(*m_state.tagFilter)) : -1);
    }

    m_count->setText(shown
                         ? qs(m_context.translate("{n} nga {m} stile", {{"n", std::to_string(m_state.visible.size())},
                                                                        {"m", std::to_string(m_state.entries.size())}}))
                         : qs(m_context.translate("Hap një SET te faqja Merge Pa4X.")));
    // The row function reads m_state.visible when it is called, not now. The row count given here
    // has to match that vector, so setRows() must follow each rebuild of the state.
    m_list->setRows(static_cast<int>(m_state.visible.size()), kRowHeight + 8,
                    [this](int row) { return entryRow(*m_state.visible[static_cast<std::size_t>(row)]); });
}

// Builds one row from the entry as it is at this moment. The handlers capture entry by value,
// because a click refreshes the state's entries and the reference might not stay valid until then.
QWidget* StyleCataloguePage::entryRow(const StyleCatalogueEntry& entry)
{
    const auto t = [this](std::string_view text, const shell::TextParams& params = {}) {
        return qs(m_context.translate(text, params));
    };
    auto* widget = new QWidget;
    // Bank and slot identify the row, so two styles with the same name still have different object
    // names.
    widget->setObjectName(qs("catRow" + entry.bank + "#" + std::to_string(entry.slot)));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(8, 2, 8, 2);
    const bool favourite = m_state.isFavourite(entry);
    auto* star = new QToolButton;
    star->setObjectName("catStar");
    star->setText(favourite ? "★" : "☆");
    star->setToolTip(favourite ? t("Hiq nga favoritët") : t("Shto te favoritët"));
    if (favourite)
        shell::setTextRole(star, ColourRole::caution);
    // The star is not changed here. The list is refilled and the new row asks isFavourite() again,
    // which also drops the row at once when only favourites are shown.
    connect(star, &QToolButton::clicked, this, [this, entry] {
        m_state.toggleFavourite(entry);
        rebuildList();
    });
    layout->addWidget(star);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel(qs(entry.title()));
    title->setObjectName("catRowTitle");
    texts->addWidget(title);
    auto* marks = new QWidget;
    auto* marksLayout = new QHBoxLayout(marks);
    marksLayout->setContentsMargins(0, 0, 0, 0);
    marksLayout->setSpacing(8);
    const auto addMark = [&](const QString& text, std::optional<ColourRole> colour = std::nullopt) {
        auto* label = shell::detailLabel(text);
        if (colour)
            shell::setTextRole(label, *colour);
        marksLayout->addWidget(label);
    };
    // A style without a tempo simply has no tempo mark, rather than a zero.
    if (entry.tempo)
        addMark("♩ " + QString::number(*entry.tempo));
    addMark(t("{n} tinguj", {{"n", std::to_string(entry.soundCount)}}));
    if (entry.usesUserSounds)
        addMark("USER");
    if (entry.duplicateInSet)
        addMark(t("dublikatë brenda SET-it"));
    // Makes sense only while SET B is shown, where it tells the user that SET A already has this
    // style.
    if (!m_state.showSetA && entry.inSetA)
        addMark(t("ekziston te A"));
    // A fingerprint without a style carries an error text instead. The entry stays in the list
    // with that text in the error colour, so the user sees that it is there and what went wrong.
    if (!entry.fingerprint->style)
        addMark(t("GABIM") + ": " + qs(entry.fingerprint->error), ColourRole::error);
    // The whole chip is the remove button, not just the cross. It captures the tag by value, as
    // the loop variable is gone by the time of the click.
    for (const std::string& tag : m_state.tagsOf(entry)) {
        auto* chip = new QToolButton;
        chip->setObjectName(qs("catTag" + tag));
        chip->setText(qs(tag) + "  ✕");
        chip->setStyleSheet("QToolButton { border: 1px solid palette(mid); border-radius: 8px; padding: 0 6px; }");
        connect(chip, &QToolButton::clicked, this, [this, entry, tag] {
            m_state.removeTag(entry, tag);
            rebuildList();
        });
        marksLayout->addWidget(chip);
    }
    marksLayout->addStretch(1);
    texts->addWidget(marks);
    layout->addLayout(texts, 1);

    auto* addTag = new QToolButton;
    addTag->setObjectName("catAddTag");
    addTag->setText("#");
    addTag->setToolTip(t("Shto etiketë"));
    connect(addTag, &QToolButton::clicked, this, [this, entry] {
        // The test is for a result, not for a non-empty one: cancelling adds nothing, while
        // confirming an empty field still reaches addTag(). The 0 means no length limit and a
        // trimmed answer.
        if (const auto tag = askText("Shto etiketë", "p.sh. dasma, ballad, koncert", {}, "catTagOk", "Shto", 0)) {
            m_state.addTag(entry, *tag);
            rebuildList();
        }
    });
    layout->addWidget(addTag);
    // Renaming is offered for SET A only; rows of SET B have no such button.
    if (m_state.showSetA) {
        auto* rename = new QToolButton;
        rename->setObjectName("catRename");
        rename->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        rename->setToolTip(t("Riemërto"));
        connect(rename, &QToolButton::clicked, this, [this, entry] {
            // Starts from the present name and accepts at most 28 characters. Because a limit is
            // given, the name comes back with its leading and trailing spaces.
            if (const auto name = askText("Riemërto stilin", {}, entry.name, "catRenameOk", "Riemërto", 28))
                m_state.rename(entry, *name); // the workspace's change rebuilds the page
        });
        layout->addWidget(rename);
    }
    return widget;
}

// Asks for one line of text in a modal dialog and returns nullopt unless it is confirmed. Title,
// hint and button text are translated here, so callers pass the source texts; okKey is the object
// name of the confirm button, and initial is shown unchanged.
std::optional<std::string> StyleCataloguePage::askText(const std::string& title, const std::string& hint,
                                                       const std::string& initial, const std::string& okKey,
                                                       const std::string& okText, int maxLength)
{
    QDialog dialog(this);
    dialog.setObjectName("catTextDialog");
    dialog.setWindowTitle(qs(m_context.translate(title)));
    auto* layout = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit(qs(initial));
    field->setObjectName("catText");
    if (!hint.empty())
        field->setPlaceholderText(qs(m_context.translate(hint)));
    if (maxLength > 0)
        field->setMaxLength(maxLength);
    layout->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(m_context.translate("Anulo")));
    cancel->setObjectName("catTextCancel");
    auto* ok = new QPushButton(qs(m_context.translate(okText)));
    ok->setObjectName(qs(okKey));
    // As the default button it is pressed by Enter, so the text can be confirmed from the
    // keyboard.
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    dialog.resize(380, dialog.sizeHint().height());
    field->setFocus();
    // Called before exec() blocks, with the dialog finished and the field already filled.
    if (m_textShown)
        m_textShown(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const std::string text = field->text().toStdString();
    // The length limit also decides about trimming. Without one, " dasma " becomes "dasma"; with a
    // limit of 28 the same input is returned with both spaces.
    return maxLength > 0 ? text : shell::trimmed(text);
}

// Hands the home screen a factory for each page, so no page is created here. Each factory holds
// its own shared_ptr to the one workspace, which keeps it alive and lets an edit made through one
// page reach the others.
void registerAnalysisPages(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                           EarComparisonHook earComparison)
{
    home.registerPage("healthCheck", "Kontrolli", [workspace](shell::PageContext& context, QWidget* parent) {
        return new HealthCheckPage(workspace, context, parent);
    });
    // The factory can run more than once, so it passes a copy of the hook to each page and keeps
    // its own.
    home.registerPage("compare", "Krahaso", [workspace, earComparison](shell::PageContext& context, QWidget* parent) {
        return new SetComparePage(workspace, context, earComparison, parent);
    });
    home.registerPage("styles", "Stilet", [workspace](shell::PageContext& context, QWidget* parent) {
        return new StyleCataloguePage(workspace, context, parent);
    });
    registerStudioToolsPage(home);
}

} // namespace brovane::analysis
