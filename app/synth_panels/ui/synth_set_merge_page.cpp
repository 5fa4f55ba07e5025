/*
 * Draws the two panes, the section list and the dialogs over a SynthSetMergeState, which holds the
 * documents, the selection and the search. Clicks and typing in the page are passed to that state;
 * a change there comes back through the subscription as render(), which sets the widgets from the
 * state again. When the state needs an answer from the user it calls one of the functions made by
 * windowDialogs(), which runs a dialog and returns the choice or the cancel. The constructor has
 * to create the state first, then the pane structs, then the widgets, and only then subscribe and
 * render.
 */
#include "app/synth_panels/ui/synth_set_merge_page.h"

#include "app/shell/text_helpers.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "platform/text.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_panels {

namespace {

using Side = SynthSetPaneSide;

// Used in two forms: style sheets take it as text through name(), here "#e09a1b", and renderPane
// copies it before lowering the alpha for the row tint.
const QColor warningColour(0xE0, 0x9A, 0x1B);

using shell::qs;

// Each declaration ends in a semicolon, so the result can be appended to other rules, as
// renderPane does after "font-size:11px;". Without bold it is just "color:#e09a1b;".
QString warningStyle(bool bold)
{
    return QString("color:%1;%2").arg(warningColour.name(), bold ? "font-weight:bold;" : "");
}

QLabel* wrappedLabel(const QString& text, QWidget* parent, const QString& style = {})
{
    // The caller never deletes the label: the parent owns it, and a layout that takes it in may
    // hand it to another parent.
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// The copy dialog passes the document the item is to be read from, the source for extras and the
// destination for clashes; the delete dialog passes null.
QString itemLine(const shell::PageContext& context, const SynthSetItem& item, const SynthSetDocument* sizes)
{
    return qs(synthSetItemLine(context, item, sizes));
}

// A modal dialog of a fixed width whose content scrolls, with its two buttons under it.
QVBoxLayout* scrollingBody(QDialog& dialog, int width, const QString& title, const QString& cancel,
                           const QString& accept, const char* acceptKey)
{
    // Builds the frame shared by the copy and delete dialogs and returns the empty column inside
    // the scroll area. The caller fills it from the top and closes it with a stretch, so that a
    // short list stays at the upper edge.
    dialog.setWindowTitle(title);
    // Equal minimum and maximum pin the width, so long lines wrap and only the height can vary.
    dialog.setMinimumWidth(width);
    dialog.setMaximumWidth(width);
    auto* outer = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea(&dialog);
    // Lets the content follow the width of the viewport; without it the wrapped labels would keep
    // the width of their own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    // The content must already have its layout here: QScrollArea does not show a widget whose
    // layout is set after setWidget.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* no = buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    no->setObjectName("mergeSynthDialogCancel");
    auto* yes = buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    // The accept button is named by the caller because each dialog has its own name for it, while
    // the cancel button shares one name across the dialogs.
    yes->setObjectName(acceptKey);
    // Enter presses this button unless another button has the focus, in the delete dialog too.
    yes->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    return column;
}

std::string subtitleOf(const shell::PageContext& context, const SynthSetDocument& doc, SynthSetSection section,
                       const std::string& name)
{
    // Gives the second line of a list row. The name must exist in the section, because the lookups
    // go through at(); renderPane passes names it has just got from visibleNames together with the
    // state's current section.
    switch (section) {
    case SynthSetSection::performances: {
        int parts = 0;
        const Json& item = doc.items(section).at(name);
        // Only parts with a non-null id count, so a list of {"id":"a"}, {"id":null} and {} gives
        // 1. A missing list, or one that is not an array, gives 0.
        if (const auto list = item.find("parts"); list != item.end() && list->is_array())
            for (const Json& part : *list)
                if (part.is_object() && part.contains("id") && !part.at("id").is_null())
                    ++parts;
        return context.translate("{n} pjesë", {{"n", std::to_string(parts)}});
    }
    case SynthSetSection::patches: {
        const Json& item = doc.items(section).at(name);
        const auto cat = item.find("cat");
        // A category that is missing, empty or not a string falls through to the "no category"
        // text. A real one goes through translate as its own key.
        if (cat != item.end() && cat->is_string() && !cat->get<std::string>().empty())
            return context.translate(cat->get<std::string>());
        return context.translate("Pa kategori");
    }
    case SynthSetSection::libraries:
        return shell::formatMemorySize(doc.libraries.at(name)->size);
    case SynthSetSection::live: {
        // Stays 0 when no folder has the name; with two folders of the same name the first one
        // counts.
        std::size_t count = 0;
        for (const auto& folder : doc.live.folders)
            if (folder.name == name) {
                count = folder.items.size();
                break;
            }
        return context.translate("{n} elementë", {{"n", std::to_string(count)}});
    }
    case SynthSetSection::tracks: {
        // A track is looked up by its key, and the title inside it is a separate "name" field,
        // which may be missing or not a string; the subtitle is then empty.
        const Json& item = doc.items(section).at(name);
        const auto title = item.find("name");
        return title != item.end() && title->is_string() ? title->get<std::string>() : std::string();
    }
    default:
        // Sections without a subtitle of their own get an empty one; renderPane still joins it
        // after a line break.
        return {};
    }
}

} // namespace

// Wrapped text of at most `maxLines` lines, the last cut with an ellipsis when the text needs more.
class ClippedLabel final : public QLabel {
  public:
    // maxLines must be at least 1: refresh() cuts when it reaches line maxLines - 1, a count that
    // would never match for 0.
    ClippedLabel(int maxLines, QWidget* parent) : QLabel(parent), m_maxLines(maxLines)
    {
        // Ignoring the width hint keeps a long name or path from widening the page. The layout
        // decides the width and the text is cut to it, not the other way round.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setWordWrap(true);
    }
    // Keeps the whole text besides the cut one that text() returns, so a later, wider size can
    // show more of it again. The tooltip always carries the whole.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        refresh();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The lines depend on the width, and the Ignored policy keeps the width free of the text,
        // so calling setText from a resize does not set off an endless round of resizes.
        QLabel::resizeEvent(event);
        refresh();
    }

  private:
    void refresh()
    {
        // A label that has not been laid out yet may have no width; at least 1 keeps the line
        // breaking below on a positive number.
        const int width = std::max(1, contentsRect().width());
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // a long path breaks too
        layout.setTextOption(option);
        // createLine may only be called between beginLayout and endLayout, which is why the loop
        // leaves by break and not by return.
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width decides where this line ends, and so where the next createLine starts;
            // textLength() below also depends on it.
            line.setLineWidth(width);
            // On the last allowed line the whole rest of the text is taken, not just what the
            // layout would put there, and elidedText shortens it only if it is too wide. With
            // maxLines 4 and text for six lines, the first three break normally and the rest
            // becomes the fourth. With 1, the pane title, this happens at once.
            if (lines.size() == m_maxLines - 1) {
                lines << fontMetrics().elidedText(m_full.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            // The break leaves the space between two words at the end of the line; trimming drops
            // it before the lines are joined.
            lines << m_full.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        setText(lines.join('\n'));
    }
    int m_maxLines;
    QString m_full;
};

// ----- dialogs -----

SynthSetCopyDialog::SynthSetCopyDialog(const shell::PageContext& context, const SynthSetCopyPreview& preview,
                                       const SynthSetDocument& destination, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("mergeSynthCopyDialog");
    // The labels below are made with the dialog as parent, but adding them to this column moves
    // them under the scrolled content.
    QVBoxLayout* column = scrollingBody(
        *this, 520, qs(context.translate("Kopjo te destinacioni ({n})", {{"n", std::to_string(preview.selected)}})),
        qs(context.translate("Anulo")), qs(context.translate("Kopjo")), "mergeSynthCopyConfirm");
    // Extras are items that were not selected themselves but are used by the selected ones, so the
    // title counts preview.selected alone.
    if (preview.extras.empty()) {
        column->addWidget(wrappedLabel(qs(context.translate("Nuk ka varësi të tjera.")), this));
    }
    else {
        column->addWidget(wrappedLabel(qs(context.translate("Bashkë me to vijnë edhe {n} elementë që përdorin:",
                                                            {{"n", std::to_string(preview.extras.size())}})),
                                       this, "font-weight:bold;"));
        for (const SynthSetItem& item : preview.extras)
            column->addWidget(wrappedLabel(itemLine(context, item, preview.source), this));
    }
    // This is a notice only: the copy can still be confirmed with sounds missing.
    if (!preview.missing.empty())
        column->addWidget(wrappedLabel(
            qs(context.translate("Disa tinguj vijnë nga setet e organos ose biblioteka që s'janë në këtë set: {s}. "
                                 "Ato duhet të hapen edhe te Vex Synth.",
                                 {{"s", shell::joined(preview.missing, ", ")}})),
            this, warningStyle(false)));
    // The choice of policy is built only when there is something to decide. Without clashes
    // m_policies stays null, and policy() and choose() test for that.
    if (!preview.clashes.empty()) {
        column->addSpacing(8);
        column->addWidget(wrappedLabel(qs(context.translate("{n} me emër që ekziston te destinacioni:",
                                                            {{"n", std::to_string(preview.clashes.size())}})),
                                       this, "font-weight:bold;"));
        // These lines are built from the destination document, so they describe the items already
        // there and not the ones coming in.
        for (const SynthSetItem& item : preview.clashes)
            column->addWidget(wrappedLabel(itemLine(context, item, &destination), this));
        m_policies = new QButtonGroup(this);
        auto* rename =
            new QRadioButton(qs(context.translate("Mbaji të dyja: të rejat marrin emrin \"Emri (2)\"")), this);
        rename->setObjectName("mergeSynthCopyRename");
        // Keeping both is the preset, so confirming without a choice does not overwrite anything
        // in the destination.
        rename->setChecked(true);
        auto* replace = new QRadioButton(qs(context.translate("Zëvendëso ato te destinacioni")), this);
        replace->setObjectName("mergeSynthCopyReplace");
        // The enum values serve as button ids, which lets policy() compare checkedId() with them
        // and choose() find the button. A further policy needs its own button here.
        m_policies->addButton(rename, static_cast<int>(SynthSetClashPolicy::rename));
        m_policies->addButton(replace, static_cast<int>(SynthSetClashPolicy::replace));
        column->addWidget(rename);
        column->addWidget(replace);
        column->addWidget(
            wrappedLabel(qs(context.translate("Ato që janë njësoj nuk kopjohen dy herë.")), this, "font-size:11px;"));
    }
    column->addStretch(1);
}

SynthSetClashPolicy SynthSetCopyDialog::policy() const
{
    // Replace is returned only if its button is checked. With no clashes there are no buttons and
    // the answer is rename, which then has no name to act on.
    return m_policies && m_policies->checkedId() == static_cast<int>(SynthSetClashPolicy::replace)
               ? SynthSetClashPolicy::replace
               : SynthSetClashPolicy::rename;
}

void SynthSetCopyDialog::choose(SynthSetClashPolicy policy)
{
    // Checking one button unchecks the other, since a QButtonGroup is exclusive by default.
    // Without clashes the call does nothing.
    if (m_policies)
        m_policies->button(static_cast<int>(policy))->setChecked(true);
}

SynthSetDeleteDialog::SynthSetDeleteDialog(const shell::PageContext& context, const SynthSetDeletePreview& preview,
                                           QWidget* parent)
    : QDialog(parent)
{
    setObjectName("mergeSynthDeleteDialog");
    QVBoxLayout* column = scrollingBody(
        *this, 480, qs(context.translate("Fshi {n} elementë?", {{"n", std::to_string(preview.selected.size())}})),
        qs(context.translate("Anulo")), qs(context.translate("Fshi")), "mergeSynthDeleteConfirm");
    // In the delete preview, selected is the list of items itself; in the copy preview it is only
    // a number.
    for (const SynthSetItem& item : preview.selected)
        column->addWidget(wrappedLabel(itemLine(context, item, nullptr), this));
    // Users are the items that depend on the ones being deleted. They are listed as a warning and
    // do not disable the confirm button.
    if (!preview.users.empty()) {
        column->addSpacing(8);
        column->addWidget(wrappedLabel(qs(context.translate("Kujdes: këto i përdorin dhe do të mbeten pa tingull:")),
                                       this, warningStyle(true)));
        for (const SynthSetItem& item : preview.users)
            column->addWidget(wrappedLabel(itemLine(context, item, nullptr), this));
    }
    column->addStretch(1);
}

SynthSetRenameDialog::SynthSetRenameDialog(const shell::PageContext& context, const std::string& initial,
                                           QWidget* parent)
    : QDialog(parent)
{
    setObjectName("mergeSynthRenameDialog");
    setWindowTitle(qs(context.translate("Riemërto")));
    // Only a minimum, so this dialog can be widened for a long name, unlike the two built on
    // scrollingBody.
    setMinimumWidth(360);
    auto* column = new QVBoxLayout(this);
    m_field = new QLineEdit(qs(initial), this);
    m_field->setObjectName("mergeSynthRenameField");
    // With the old name selected, the first key typed replaces it.
    m_field->selectAll();
    column->addWidget(m_field);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(qs(context.translate("Anulo")), QDialogButtonBox::RejectRole)
        ->setObjectName("mergeSynthDialogCancel");
    auto* yes = buttons->addButton(qs(context.translate("Riemërto")), QDialogButtonBox::AcceptRole);
    yes->setObjectName("mergeSynthRenameConfirm");
    yes->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    column->addWidget(buttons);
}

std::string SynthSetRenameDialog::text() const
{
    // Returned as typed, in UTF-8, without trimming; it can be empty or equal to the old name, so
    // the receiver of askRename has to deal with both.
    return m_field->text().toStdString();
}

// ----- the page -----

struct SynthSetMergePage::PaneWidgets {
    // The pointers here do not own anything: the widgets belong to their Qt parents, and the
    // struct only lets renderPane reach them.
    QLabel* tag = nullptr;
    ClippedLabel* title = nullptr;
    QPushButton* openSet = nullptr;
    QPushButton* openArchive = nullptr;
    std::vector<QPushButton*> fileButtons; // disabled while busy
    // Save and send exist in the destination pane only and are null in the source. They are
    // created together, so renderPane tests just save.
    QPushButton* save = nullptr;
    QPushButton* send = nullptr;
    QPushButton* selectAll = nullptr;
    QPushButton* clear = nullptr;
    // Exists in the source pane only.
    QPushButton* copy = nullptr;
    // Rename and remove exist in the destination pane only, again as a pair with one null test.
    QToolButton* rename = nullptr;
    QToolButton* remove = nullptr;
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    // Takes the place of the list when there is nothing to show; exactly one of the two is visible
    // after a render.
    QLabel* empty = nullptr;
    QLabel* summary = nullptr;
};

SynthSetMergeDialogs SynthSetMergePage::windowDialogs()
{
    // The functions capture the page and read state_ when they are called. That matters because
    // this runs while the state is still being constructed and state_ is null.
    SynthSetMergeDialogs dialogs;
    dialogs.confirmCopy = [this](const SynthSetCopyPreview& preview) -> std::optional<SynthSetClashPolicy> {
        // The destination model is dereferenced, so a set must be open there before a copy asks
        // for confirmation.
        SynthSetCopyDialog dialog(context_, preview, *state_->pane(Side::destination).model, this);
        if (shell::showLightDialog(dialog) != QDialog::Accepted)
            return std::nullopt;
        return dialog.policy();
    };
    dialogs.askRename = [this](const std::string& initial) -> std::optional<std::string> {
        SynthSetRenameDialog dialog(context_, initial, this);
        if (shell::showLightDialog(dialog) != QDialog::Accepted)
            return std::nullopt;
        return dialog.text();
    };
    dialogs.confirmDelete = [this](const SynthSetDeletePreview& preview) {
        SynthSetDeleteDialog dialog(context_, preview, this);
        return shell::showLightDialog(dialog) == QDialog::Accepted;
    };
    return dialogs;
}

SynthSetMergePage::SynthSetMergePage(shell::PageContext& context, std::function<void(const std::string&)> openInSynth,
                                     QWidget* parent, std::optional<SynthSetMergeDialogs> dialogs)
    : QWidget(parent), context_(context)
{
    setObjectName("mergeSynthPage");
    // Must come before buildPane and render, which both rely on state_. Callers that pass dialogs
    // of their own get those, and no window from here is shown.
    state_ = std::make_unique<SynthSetMergeState>(context, dialogs ? std::move(*dialogs) : windowDialogs(),
                                                  std::move(openInSynth));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 8, 12, 8);
    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(qs(context.translate("Merge Vex Synth")), this);
    title->setStyleSheet("font-size:17px;font-weight:bold;");
    bar->addWidget(title);
    bar->addStretch(1);
    const auto iconButton = [this](const char* key, QStyle::StandardPixmap icon, const std::string& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(key);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(qs(context_.translate(tip)));
        button->setAutoRaise(true);
        return button;
    };
    undo_ = iconButton("mergeSynthUndo", QStyle::SP_ArrowBack, "Zhbëj");
    redo_ = iconButton("mergeSynthRedo", QStyle::SP_ArrowForward, "Ribëj");
    connect(undo_, &QToolButton::clicked, this, [this] { state_->undo(); });
    connect(redo_, &QToolButton::clicked, this, [this] { state_->redo(); });
    bar->addWidget(undo_);
    bar->addWidget(redo_);
    root->addLayout(bar);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("mergeSynthBusy");
    // An empty range makes QProgressBar show a moving busy indicator instead of a percentage;
    // render() shows it only while the state is busy.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    root->addWidget(m_progress);

    auto* row = new QHBoxLayout;
    auto* sectionColumn = new QWidget(this);
    sectionColumn->setFixedWidth(220);
    m_sections = new QVBoxLayout(sectionColumn);
    m_sections->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sectionColumn);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    row->addWidget(divider);
    // buildPane dereferences these structs, so they have to exist before the two calls below.
    m_source = std::make_unique<PaneWidgets>();
    m_dest = std::make_unique<PaneWidgets>();
    row->addWidget(buildPane(Side::source), 1);
    row->addWidget(buildPane(Side::destination), 1);
    root->addLayout(row, 1);

    m_message = new ClippedLabel(4, this);
    m_message->setObjectName("mergeSynthMessage");
    m_message->setStyleSheet("font-size:11px;");
    root->addWidget(m_message);
    m_pending = new QLabel(this);
    m_pending->setObjectName("mergeSynthPending");
    m_pending->setWordWrap(true);
    m_pending->setStyleSheet(warningStyle(false));
    root->addWidget(m_pending);

    // Any kind of change redraws the whole page; the kind is ignored. m_watch is declared after
    // state_ and so is destroyed before it, which ends the subscription while the state still
    // exists.
    m_watch = state_->subscribe([this](SynthSetMergeState::Change) { render(); });
    // The widgets have no content of their own yet, so the first state is drawn without waiting
    // for a change.
    render();
}

// Defined here because PaneWidgets is incomplete in the header, and unique_ptr needs the full type
// to delete it.
SynthSetMergePage::~SynthSetMergePage() = default;

QWidget* SynthSetMergePage::buildPane(Side side)
{
    const bool source = side == Side::source;
    // The reference is filled in as the widgets are made. Fields that do not apply to this side
    // keep their null.
    PaneWidgets& w = source ? *m_source : *m_dest;
    const QString prefix = source ? "src" : "dst";
    auto* frame = new QFrame(this);
    frame->setObjectName(prefix + "Pane");
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    auto* captionRow = new QHBoxLayout;
    auto* caption = new QLabel(qs(context_.translate(source ? "01 / BURIMI" : "02 / DESTINACIONI")), frame);
    caption->setStyleSheet("font-size:11px;font-weight:bold;");
    captionRow->addWidget(caption);
    captionRow->addStretch(1);
    w.tag = new QLabel(frame);
    w.tag->setObjectName(prefix + "Tag");
    w.tag->setStyleSheet("font-size:11px;");
    captionRow->addWidget(w.tag);
    column->addLayout(captionRow);
    w.title = new ClippedLabel(1, frame); // one line, cut with an ellipsis
    w.title->setObjectName(prefix + "Title");
    w.title->setStyleSheet("font-size:15px;font-weight:bold;");
    column->addWidget(w.title);

    // prefix is captured by reference, so this helper must not outlive the function; the click
    // handlers therefore capture side by value and not the prefix.
    const auto button = [frame, &prefix, this](const char* key, const std::string& text) {
        auto* b = new QPushButton(qs(context_.translate(text)), frame);
        b->setObjectName(prefix + key);
        return b;
    };
    auto* first = new QHBoxLayout;
    w.openSet = button("OpenSet", "Open Set");
    w.openArchive = button("OpenArchive", "Hap .vexsynth");
    connect(w.openSet, &QPushButton::clicked, this, [this, side] { state_->pickAndOpenSet(side, false); });
    connect(w.openArchive, &QPushButton::clicked, this, [this, side] { state_->pickAndOpenSet(side, true); });
    // Save and send stay out of this vector: renderPane enables them by canSave(), while the
    // buttons in it depend on busy alone.
    w.fileButtons = {w.openSet, w.openArchive};
    if (source) {
        auto* local = button("LocalSynth", "Vex Synth i këtij kompjuteri");
        connect(local, &QPushButton::clicked, this, [this] { state_->openLocalSynth(); });
        w.fileButtons.push_back(local);
    }
    else {
        auto* fresh = button("NewSet", "New Set");
        connect(fresh, &QPushButton::clicked, this, [this] { state_->newSet(); });
        w.fileButtons.push_back(fresh);
        w.save = button("SaveSetAs", "Save Set As...");
        w.send = button("SendToSynth", "Dërgo te Vex Synth");
        connect(w.save, &QPushButton::clicked, this, [this] { state_->saveSetAs(); });
        connect(w.send, &QPushButton::clicked, this, [this] { state_->sendToSynth(); });
    }
    // Two rows of file buttons in the destination: six do not fit half a window side by side.
    auto* firstWrap = new QVBoxLayout;
    for (QPushButton* b : w.fileButtons)
        first->addWidget(b);
    first->addStretch(1);
    firstWrap->addLayout(first);
    if (!source) {
        auto* more = new QHBoxLayout;
        more->addWidget(w.save);
        more->addWidget(w.send);
        more->addStretch(1);
        firstWrap->addLayout(more);
    }
    column->addLayout(firstWrap);

    auto* second = new QHBoxLayout;
    w.selectAll = button("SelectAll", "Select all");
    w.clear = button("ClearSelection", "Hiq zgjedhjen");
    connect(w.selectAll, &QPushButton::clicked, this, [this, side] { state_->selectAll(side); });
    connect(w.clear, &QPushButton::clicked, this, [this, side] { state_->clearSelection(side); });
    second->addWidget(w.selectAll);
    second->addWidget(w.clear);
    second->addStretch(1);
    if (source) {
        // The placeholder in the text is filled by renderPane, which sets the number of selected
        // items at each render.
        w.copy = button("Copy", "Copy ({n})");
        connect(w.copy, &QPushButton::clicked, this, [this] { state_->copySelected(); });
        second->addWidget(w.copy);
    }
    else {
        // Takes the full object name instead of a suffix, since these buttons exist on one side
        // only.
        const auto tool = [frame, this](const char* key, QStyle::StandardPixmap icon, const std::string& tip) {
            auto* b = new QToolButton(frame);
            b->setObjectName(key);
            b->setIcon(style()->standardIcon(icon));
            b->setToolTip(qs(context_.translate(tip)));
            return b;
        };
        w.rename = tool("dstRename", QStyle::SP_FileDialogDetailedView, "Riemërto");
        w.remove = tool("dstDelete", QStyle::SP_TrashIcon, "Fshi");
        connect(w.rename, &QToolButton::clicked, this, [this] { state_->renameSelected(); });
        connect(w.remove, &QToolButton::clicked, this, [this] { state_->deleteSelected(); });
        second->addWidget(w.rename);
        second->addWidget(w.remove);
    }
    column->addLayout(second);

    w.search = new QLineEdit(frame);
    w.search->setObjectName(prefix + "Search");
    w.search->setPlaceholderText(qs(context_.translate("Kërko...")));
    w.search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    // textEdited fires for typing only, not for setText, so when renderPane writes the state's
    // search into the field it does not call setSearch again.
    connect(w.search, &QLineEdit::textEdited, this,
            [this, side](const QString& text) { state_->setSearch(side, text.toStdString()); });
    column->addWidget(w.search);
    w.list = new QListWidget(frame);
    w.list->setObjectName(prefix + "List");
    // The list's own selection is turned off because the selection lives in the state and is shown
    // by check marks and a tint. A click anywhere on a row toggles it.
    w.list->setSelectionMode(QAbstractItemView::NoSelection);
    w.list->setTextElideMode(Qt::ElideRight);
    w.list->setWordWrap(false);
    connect(w.list, &QListWidget::itemClicked, this, [this, side](QListWidgetItem* item) {
        // The name is copied out of the item before the call, because a change leads to render(),
        // whose list->clear() deletes the clicked item.
        state_->toggleSelected(side, item->data(Qt::UserRole).toString().toStdString());
    });
    column->addWidget(w.list, 1);
    w.empty = wrappedLabel({}, frame, "color:palette(mid);");
    w.empty->setObjectName(prefix + "Empty");
    w.empty->setAlignment(Qt::AlignCenter);
    column->addWidget(w.empty, 1);
    w.summary = new QLabel(frame);
    w.summary->setObjectName(prefix + "Summary");
    w.summary->setStyleSheet("font-size:11px;");
    column->addWidget(w.summary);
    return frame;
}

// Sets the widgets from the state without remembering what was shown before, so it may be called
// at any time after the constructor has built them.
void SynthSetMergePage::render()
{
    const bool busy = state_->busy();
    undo_->setEnabled(state_->canUndo());
    redo_->setEnabled(state_->canRedo());
    m_progress->setVisible(busy);
    renderSections();
    renderPane(Side::source);
    renderPane(Side::destination);
    const auto& message = state_->message();
    m_message->setVisible(message.has_value());
    // Without a message the text is emptied as well as hidden, which also clears the old tooltip.
    m_message->setFullText(message ? qs(renderMessage(context_, *message)) : QString());
    const std::size_t pending = state_->pendingCount();
    m_pending->setVisible(pending > 0);
    m_pending->setText(
        qs(context_.translate("{n} ndryshime në pritje te destinacioni: ruaji me Save Set As ose dërgoji te Vex Synth.",
                              {{"n", std::to_string(pending)}})));
}

void SynthSetMergePage::renderSections()
{
    // This can run inside the click of one of these rows, by way of setSection and the
    // subscription, so the old buttons must not be deleted on the spot.
    shell::clearLayoutLater(m_sections);
    auto* heading = new QLabel(qs(context_.translate("PËRMBAJTJA E SETIT")), m_sections->parentWidget());
    heading->setStyleSheet("font-size:11px;font-weight:bold;");
    m_sections->addWidget(heading);
    for (const SynthSetSection section : allSynthSetSections) {
        // A side with no set open counts as 0.
        const auto countIn = [this, section](Side side) {
            const auto& model = state_->pane(side).model;
            return model ? model->countOf(section) : 0;
        };
        const std::size_t source = countIn(Side::source);
        const std::size_t dest = countIn(Side::destination);
        // The counts are shown as soon as either side has something: 3 in the source and none in
        // the destination gives "3 | 0". With nothing on both sides the row is a greyed label
        // without numbers.
        const bool any = source > 0 || dest > 0;
        QString text = qs(context_.translate(sectionLabel(section)));
        if (any)
            text += "\n" + QString::number(source) + " | " + QString::number(dest);
        auto* row = new QPushButton(text, m_sections->parentWidget());
        row->setObjectName(QString("section:") + sectionJsonKey(section));
        row->setFlat(section != state_->section());
        row->setCheckable(true);
        row->setChecked(section == state_->section());
        row->setStyleSheet(QString("text-align:left;padding:4px 8px;%1")
                               .arg(any ? "font-weight:bold;" : "font-weight:normal;color:palette(mid);"));
        connect(row, &QPushButton::clicked, this, [this, section] { state_->setSection(section); });
        m_sections->addWidget(row);
    }
    m_sections->addStretch(1);
}

void SynthSetMergePage::renderPane(Side side)
{
    const bool source = side == Side::source;
    PaneWidgets& w = source ? *m_source : *m_dest;
    const SynthSetPane& pane = state_->pane(side);
    const bool busy = state_->busy();
    // Points into the state's own model, so it is good for this call only and must not be kept.
    const SynthSetDocument* doc = pane.model ? &*pane.model : nullptr;

    if (!doc) {
        w.tag->setText(qs(context_.translate("ASNJË SET I HAPUR")));
        w.tag->setStyleSheet("font-size:11px;");
    }
    else if (doc->hasPendingChanges()) {
        w.tag->setText(qs(context_.translate("I PARUAJTUR")));
        w.tag->setStyleSheet("font-size:11px;" + warningStyle(true));
    }
    else {
        w.tag->setText(qs(context_.translate("VEX SYNTH · SET")));
        w.tag->setStyleSheet("font-size:11px;");
    }
    const QString title =
        doc ? qs(doc->name)
            : qs(context_.translate(source ? "Hap setin nga do të marrësh" : "Hap ose krijo setin ku do të punosh"));
    w.title->setFullText(title);
    for (QPushButton* b : w.fileButtons)
        b->setEnabled(!busy);
    if (w.save) {
        w.save->setEnabled(state_->canSave());
        w.send->setEnabled(state_->canSave());
    }
    const std::vector<std::string> names = state_->visibleNames(side);
    w.selectAll->setEnabled(doc && !names.empty());
    w.clear->setVisible(!pane.selection.empty());
    if (w.copy) {
        w.copy->setText(qs(context_.translate("Copy ({n})", {{"n", std::to_string(pane.selection.size())}})));
        w.copy->setEnabled(state_->canCopy());
    }
    if (w.rename) {
        w.rename->setEnabled(state_->canRename());
        w.remove->setEnabled(state_->canDelete());
    }
    // Writing the field only when it differs keeps the cursor in place: typing itself leads here
    // through setSearch, and setText would move the cursor to the end.
    if (w.search->text().toStdString() != pane.search)
        w.search->setText(qs(pane.search));

    w.list->clear();
    // Separates two empty cases: with no set open the label says how to open one, and with a set
    // but no names to list it says it is empty.
    const bool showList = doc && !names.empty();
    w.list->setVisible(showList);
    w.empty->setVisible(!showList);
    if (!doc)
        w.empty->setText(qs(context_.translate(source ? "Hap një .vexsynth ose Vex Synth i këtij kompjuteri."
                                                      : "Hap një .vexsynth ose krijo New Set.")));
    else if (names.empty())
        w.empty->setText(qs(context_.translate("Bosh")));
    const SynthSetSection section = state_->section();
    QColor tint = warningColour;
    tint.setAlphaF(0.14);
    // The test of doc in the condition is what allows the body to dereference it.
    for (std::size_t i = 0; doc && i < names.size(); ++i) {
        const std::string& name = names[i];
        // Names come from other people's sets: shown with their hidden characters written out, kept as they are.
        auto* item = new QListWidgetItem(
            qs(synthSetItemName(context_, section, name) + "\n" + subtitleOf(context_, *doc, section, name)), w.list);
        // The displayed text has a subtitle and may have characters written out, so it cannot
        // serve as a key. The click handler reads the unchanged name from here.
        item->setData(Qt::UserRole, qs(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool selected = pane.selection.contains(name);
        // The mark is taken from the state's selection at each render, so it does not matter what
        // a click did to the box itself.
        item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
        if (selected)
            item->setBackground(tint);
        // Only the destination is checked for unmet dependencies. The std::set gives the tooltip
        // each missing name once, in sorted order.
        if (!source) {
            std::set<std::string> missing;
            doc->dependenciesOf(section, name, &missing);
            if (!missing.empty()) {
                item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
                item->setToolTip(qs(context_.translate(
                    "Kërkon: {s}",
                    {{"s", shell::joined(std::vector<std::string>(missing.begin(), missing.end()), ", ")}})));
            }
        }
    }
    // These totals cover the whole document, whatever section or search the list is showing.
    w.summary->setVisible(doc != nullptr);
    if (doc)
        w.summary->setText(qs(context_.translate("{p} performanca · {t} tinguj · {l} biblioteka ({b})",
                                                 {{"p", std::to_string(doc->countOf(SynthSetSection::performances))},
                                                  {"t", std::to_string(doc->countOf(SynthSetSection::patches))},
                                                  {"l", std::to_string(doc->countOf(SynthSetSection::libraries))},
                                                  {"b", shell::formatMemorySize(doc->librarySize())}})));
}

void registerMergeSynthPage(shell::HomeScreen& home)
{
    home.registerPage("mergeSynth", "Merge Synth", [&home](shell::PageContext& context, QWidget* parent) {
        // No dialogs are passed, so the page uses its own windows. home is captured by reference,
        // here and in the callback the page keeps, so it must outlive both the registration and
        // the page.
        return new SynthSetMergePage(
            context, [&home](const std::string& path) { home.state().openPerformanceInSynth(path); }, parent);
    });
}

} // namespace brovane::synth_panels
