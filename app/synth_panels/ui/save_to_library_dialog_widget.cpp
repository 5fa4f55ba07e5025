/*
 * Lets the user name what is to be stored, pick a folder for it and see the place it will go. The
 * constructor builds the parts that stay: the title, the name field, an empty body and the two
 * buttons. rebuild() then fills the body and dresses the save button from state_; the handlers for
 * the name, the chips and the new folder write to state_ first and call rebuild() after it. The
 * answer leaves through m_chosen, which showToneNameDialog() returns once the modal loop has
 * ended.
 */
#include "app/synth_panels/ui/save_to_library_dialog_widget.h"

#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/flow_layout.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_panels {
namespace {

constexpr const char* amber = "#E0A030";

QLabel* iconLabel(QWidget* parent, QStyle::StandardPixmap icon, int size)
{
    auto* label = new QLabel(parent);
    label->setPixmap(parent->style()->standardIcon(icon).pixmap(size, size));
    return label;
}

} // namespace

SaveToLibraryDialogWidget::SaveToLibraryDialogWidget(shell::PageContext& context, const SaveToLibraryDialog& dialog,
                                                     QWidget* parent)
    : QDialog(parent), context_(context), state_(dialog)
{
    setObjectName("synthSaveDialog");
    setWindowTitle(qs(dialog.title));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    column->setFixedWidth(520);
    auto* layout = new QVBoxLayout(column);

    auto* titleRow = new QHBoxLayout;
    auto* icon = iconLabel(column, QStyle::SP_DialogSaveButton, 22);
    icon->setStyleSheet(QString("background:%1;border-radius:4px;padding:2px;").arg(amber));
    titleRow->addWidget(icon);
    titleRow->addWidget(boldLabel(qs(dialog.title), column), 1);
    layout->addLayout(titleRow);

    layout->addWidget(new QLabel(tr("Emri"), column));
    m_name = new QLineEdit(qs(state_.nameField), column);
    m_name->setObjectName("synthAskText");
    // textEdited fires for the user's typing but not for setText(). The name field sits outside
    // m_body, so the rebuild started here does not delete the field being typed in.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.nameField = text.toStdString();
        rebuild();
    });
    layout->addWidget(m_name);

    // The body starts empty and keeps its place between the name and the stretch; rebuild() swaps
    // only what is inside it.
    m_body = new QVBoxLayout;
    layout->addLayout(m_body);
    layout->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Anulo"), this);
    cancel->setObjectName("synthSaveCancel");
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_chosen.reset();
        reject();
    });
    buttons->addWidget(cancel);
    m_save = new QPushButton(this);
    m_save->setObjectName("synthAskOk");
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // result() may give nothing. The dialog then stays open with m_chosen empty, so an
        // accepted dialog has a value in it.
        m_chosen = state_.result();
        if (m_chosen) {
            accept();
        }
    });
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    resize(560, 560);
    // Comes last because rebuild() uses m_name, m_body and m_save, which have to exist by then.
    rebuild();
}

// Hides QObject::tr() inside this class, so the captions go through the page's translations and
// can carry named values such as {f}.
QString SaveToLibraryDialogWidget::tr(const char* source, const shell::TextParams& params) const
{
    return qs(context_.translate(source, params));
}

void SaveToLibraryDialogWidget::rebuild()
{
    // A rebuild is often started by a click on a chip or button in this very body, so the old
    // widgets have to outlive the signal that is still being delivered.
    shell::clearLayoutLater(m_body);
    QWidget* host = m_name->parentWidget();
    const SaveToLibraryDialog& dialog = state_.dialog();
    // Read once, so that the warning at the top and the button's caption at the bottom agree
    // within one rebuild.
    const bool taken = state_.taken();

    if (taken) {
        auto* warning = new QLabel(tr("Ky emër ekziston: do të mbishkruhet."), host);
        warning->setObjectName("synthSaveExists");
        warning->setStyleSheet("color:#FF9800;font-size:12px;");
        m_body->addWidget(warning);
    }
    m_body->addWidget(boldLabel(qs(dialog.folderSectionLabel), host));

    auto* chips = new QWidget(host);
    auto* flow = new shell::FlowLayout(chips, 6);
    // Builds one folder chip. The lambda borrows locals of this call, so it must not be kept; the
    // click handler it connects copies what it needs.
    const auto chip = [&](const std::string& key, const QString& label, bool selected, QStyle::StandardPixmap icon,
                          std::function<void()> pick) {
        auto* button = new QToolButton(chips);
        button->setObjectName(qs(key));
        button->setText(label);
        button->setIcon(style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setChecked(selected);
        if (selected) {
            button->setStyleSheet(QString("background:%1;color:black;border-radius:10px;padding:3px 8px;").arg(amber));
        }
        // A click flips a checkable button by itself, even the one already selected. pick() stores
        // the choice first and the rebuild then draws the checks from state_, so a second click on
        // the selected folder leaves it selected.
        connect(button, &QToolButton::clicked, this, [this, pick = std::move(pick)] {
            pick();
            rebuild();
        });
        flow->addWidget(button);
    };
    // No folder is an empty selectedFolder, not an empty name, and an empty optional equals none
    // of the folder names compared below.
    chip("synthSaveNoFolder", qs(dialog.noFolderLabel), !state_.selectedFolder, QStyle::SP_DialogNoButton,
         [this] { state_.selectedFolder.reset(); });
    // The folder is captured by value, since the reference belongs to folderList, which may change
    // before the chip is clicked. The object name carries the raw folder and the caption its shown
    // form.
    for (const std::string& folder : state_.folderList) {
        chip("synthSaveFolder_" + folder, buttonText(qs(state_.shown(folder))), state_.selectedFolder == folder,
             QStyle::SP_DirIcon, [this, folder] { state_.selectedFolder = folder; });
    }
    auto* newFolder = new QToolButton(chips);
    newFolder->setObjectName("synthSaveNewFolder");
    newFolder->setText(tr("E re..."));
    newFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    newFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(newFolder, &QToolButton::clicked, this, [this] {
        state_.newFolderRowShown = true;
        rebuild();
    });
    flow->addWidget(newFolder);
    m_body->addWidget(chips);

    if (state_.newFolderRowShown) {
        auto* row = new QWidget(host);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(new QLabel(tr("Emri i dosjes"), row));
        auto* field = new QLineEdit(qs(state_.newFolderField), row);
        field->setObjectName("synthSaveFolderName");
        // Typing here only stores the text. A rebuild would replace this field in the middle of a
        // word.
        connect(field, &QLineEdit::textEdited, this,
                [this](const QString& text) { state_.newFolderField = text.toStdString(); });
        auto* add = new QPushButton(tr("Shto"), row);
        add->setObjectName("synthSaveFolderOk");
        // Shared by Return in the field and by the button. addFolder() reads newFolderField, which
        // the edit handler above has kept up to date, and the rebuild then draws the new state.
        const auto take = [this] {
            state_.addFolder();
            rebuild();
        };
        connect(field, &QLineEdit::returnPressed, this, take);
        connect(add, &QPushButton::clicked, this, take);
        rowLayout->addWidget(field, 1);
        rowLayout->addWidget(add);
        m_body->addWidget(row);
        field->setFocus();
    }

    // The style names the object because QLabel is a QFrame too; a rule for plain QFrame would
    // draw the border around each label inside the box as well.
    auto* where = new QFrame(host);
    where->setObjectName("synthSaveWhere");
    where->setStyleSheet("QFrame#synthSaveWhere{background:rgba(224,160,48,26);border:1px solid rgba(224,160,48,128);"
                         "border-radius:8px;}");
    auto* whereLayout = new QVBoxLayout(where);
    auto* heading = new QLabel(tr("RUHET TE"), where);
    heading->setStyleSheet(QString("color:%1;font-weight:bold;").arg(amber));
    whereLayout->addWidget(heading);
    // The separator goes between steps only: two steps A and B read "A  ›  B", and a single step
    // stands alone.
    QStringList steps;
    for (const std::string& step : state_.path()) {
        steps << qs(step);
    }
    auto* path = new QLabel(steps.join(QString::fromUtf8("  ›  ")), where);
    path->setObjectName("synthSavePath");
    path->setWordWrap(true);
    path->setStyleSheet("font-weight:900;");
    whereLayout->addWidget(path);
    whereLayout->addWidget(new QLabel(tr("Skedari: {f}", {{"f", dialog.file}}), where));
    if (!dialog.note.empty()) {
        auto* note = new QLabel(qs(dialog.note), where);
        note->setWordWrap(true);
        whereLayout->addWidget(note);
    }
    m_body->addWidget(where);

    if (!dialog.savedContentLines.empty()) {
        auto* contentHeading = new QLabel(tr("ÇFARË RUHET"), host);
        contentHeading->setStyleSheet("font-weight:bold;");
        m_body->addWidget(contentHeading);
        for (const std::string& line : dialog.savedContentLines) {
            // Each line is a bare layout whose two labels belong to host, so removing the layout
            // alone would leave the labels on screen.
            auto* row = new QHBoxLayout;
            auto* mark = iconLabel(host, QStyle::SP_DialogApplyButton, 12);
            row->addWidget(mark);
            auto* text = new QLabel(qs(line), host);
            text->setWordWrap(true);
            row->addWidget(text, 1);
            m_body->addLayout(row);
        }
    }

    // A taken name does not block saving by itself; it turns the button into an overwrite. Whether
    // the button can be pressed is decided by canSave().
    m_save->setText(taken ? tr("Mbishkruaj") : tr("Ruaj"));
    m_save->setIcon(style()->standardIcon(taken ? QStyle::SP_BrowserReload : QStyle::SP_DialogSaveButton));
    m_save->setEnabled(state_.canSave());
}

std::optional<SaveToLibraryResult> showToneNameDialog(shell::PageContext& context, const SaveToLibraryDialog& dialog,
                                                      QWidget* parent)
{
    SaveToLibraryDialogWidget widget(context, dialog, parent);
    widget.setModal(true);
    widget.exec();
    // exec()'s own result is not needed, since m_chosen stays empty unless save went through. The
    // value is copied out before the widget on the stack is destroyed.
    return widget.chosen();
}

} // namespace brovane::synth_panels
