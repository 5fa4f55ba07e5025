#include "app/viewers/ui/set_library_page.h"

#include "app/shell/text_helpers.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace brovane::viewers {

namespace {

using shell::qs;

std::string baseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

SetLibraryPage::SetLibraryPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                               std::function<void()> opened, QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context), m_opened(std::move(opened))
{
    setObjectName("libraryPage");
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* title = shell::titleLabel(qs(context.translate("Biblioteka e SET-eve")), 1.4);
    title->setObjectName("libTitle");
    bar->addWidget(title, 1);
    m_refresh = new QToolButton;
    m_refresh->setObjectName("libRefresh");
    m_refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_refresh->setToolTip(qs(context.translate("Rifresko")));
    bar->addWidget(m_refresh);
    column->addLayout(bar);

    m_chips = new QWidget;
    m_chips->setObjectName("libFolders");
    m_chipFlow = new shell::FlowLayout(m_chips, 6);
    column->addWidget(m_chips);
    m_search = new QLineEdit;
    m_search->setObjectName("libSearch");
    m_search->setFixedWidth(260);
    m_search->setPlaceholderText(qs(context.translate("Kërko stil në të gjitha SET-et")));
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);

    m_busy = new QProgressBar;
    m_busy->setObjectName("libBusy");
    m_busy->setRange(0, 0);
    m_busy->setMaximumHeight(6);
    m_busy->setTextVisible(false);
    column->addWidget(m_busy);
    m_status = new QLabel;
    m_status->setObjectName("libStatus");
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    auto* scroll = new QScrollArea;
    m_list = scroll;
    scroll->setObjectName("libList");
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    m_state = std::make_unique<SetLibraryPageState>(m_workspace, context);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_state->rescan(); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_focus && text != qs(m_focus->name))
            m_focus.reset(); // a query of the user's own marks nothing
        m_state->setQuery(text.toStdString());
    });
    m_changes = m_state->subscribe([this] { rebuild(); });
    // A style found by the home screen's search shows as the one hit of its name, marked.
    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            takeFocus();
    });
    takeFocus();
    rebuild();
}

void SetLibraryPage::takeFocus()
{
    std::optional<merge::MergeWorkspace::PendingLibraryStyle> focus = m_workspace->takePendingLibraryStyle();
    if (!focus)
        return;
    m_focus = std::move(focus);
    if (m_search->text() != qs(m_focus->name))
        m_search->setText(qs(m_focus->name)); // the query's rebuild marks it
    else
        rebuild();
}

QWidget* SetLibraryPage::setRow(const LibrarySet& set, int index)
{
    auto* row = new QFrame;
    row->setObjectName(qs("libSet" + std::to_string(index)));
    row->setFrameShape(QFrame::StyledPanel);
    auto* line = new QHBoxLayout(row);
    const bool kst = set.kind == formats::SetFolderKind::pa5xKst;
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(kst ? QStyle::SP_DriveNetIcon : QStyle::SP_DirIcon).pixmap(22, 22));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(qs(baseName(set.path))));
    texts->addWidget(shell::wrapped(shell::detailLabel(qs(SetLibraryPageState::setDetails(m_context, set)))));
    line->addLayout(texts, 1);
    const auto button = [&](const char* text, const std::string& key, std::function<void()> action) {
        auto* b = new QPushButton(qs(m_context.translate(text)));
        b->setObjectName(qs(key + std::to_string(index)));
        connect(b, &QPushButton::clicked, this, std::move(action));
        line->addWidget(b);
    };
    if (kst)
        button("Hap te Pa5X", "libOpenKst", [this, set] { m_state->openInKstBrowser(set); });
    else {
        button("Hap si A", "libOpenA", [this, set] { openLibrarySet(*m_workspace, set, true, m_opened); });
        button("Hap si B", "libOpenB", [this, set] { openLibrarySet(*m_workspace, set, false, m_opened); });
    }
    return row;
}

QWidget* SetLibraryPage::hitRow(const LibrarySet& set, const LibraryStyle& style, int index)
{
    auto* row = new QFrame;
    row->setObjectName(qs("libHit" + std::to_string(index)));
    row->setFrameShape(QFrame::StyledPanel);
    const bool focused =
        m_focus && m_focus->setFolder == set.path && m_focus->bankName == style.bankName && m_focus->slot == style.slot;
    row->setProperty("focused", focused);
    if (focused) {
        row->setStyleSheet(QString("QFrame#%1 { border: 2px solid %2; border-radius: 4px; }")
                               .arg(row->objectName(), shell::colourName(shell::ColourRole::selection)));
        m_focusedRow = row;
    }
    auto* line = new QHBoxLayout(row);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(qs(style.name)));
    texts->addWidget(shell::wrapped(
        shell::detailLabel(qs(baseName(set.path) + "  ·  " + style.bankName + "/" + std::to_string(style.slot + 1)))));
    line->addLayout(texts, 1);
    // A style of a KST opens where KST sets open; a Pa4X style's set becomes SET B.
    if (set.kind == formats::SetFolderKind::pa5xKst) {
        auto* open = new QPushButton(qs(m_context.translate("Hap te Pa5X")));
        open->setObjectName(qs("libHitKst" + std::to_string(index)));
        connect(open, &QPushButton::clicked, this, [this, set] { m_state->openInKstBrowser(set); });
        line->addWidget(open);
        return row;
    }
    auto* open = new QPushButton(qs(m_context.translate("Hap si B")));
    open->setObjectName(qs("libHitB" + std::to_string(index)));
    connect(open, &QPushButton::clicked, this, [this, set] { openLibrarySet(*m_workspace, set, false, m_opened); });
    line->addWidget(open);
    return row;
}

void SetLibraryPage::rebuild()
{
    m_refresh->setEnabled(!m_state->scanning());
    m_busy->setVisible(m_state->scanning());
    m_status->setText(qs(m_state->statusText()));

    // The search field stays in the row across rebuilds: it keeps its focus and text while the user types.
    m_chipFlow->removeWidget(m_search);
    shell::clearLayoutLater(m_chipFlow);
    auto* add =
        new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), qs(m_context.translate("Shto dosje")));
    add->setObjectName("libAdd");
    connect(add, &QPushButton::clicked, this, [this] { m_state->addFolder(); });
    m_chipFlow->addWidget(add);
    const std::vector<std::string> folders = m_state->folders();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto* chip = new QFrame;
        chip->setObjectName(qs("libFolder" + std::to_string(i)));
        chip->setStyleSheet(
            QString("QFrame#%1 { border: 1px solid palette(mid); border-radius: 12px; }").arg(chip->objectName()));
        auto* chipLine = new QHBoxLayout(chip);
        chipLine->setContentsMargins(10, 2, 4, 2);
        chipLine->addWidget(new QLabel(qs(folders[i])));
        auto* remove = new QToolButton;
        remove->setObjectName(qs("libRemove" + std::to_string(i)));
        remove->setAutoRaise(true);
        remove->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        connect(remove, &QToolButton::clicked, this, [this, folder = folders[i]] { m_state->removeFolder(folder); });
        chipLine->addWidget(remove);
        m_chipFlow->addWidget(chip);
    }
    m_chipFlow->addWidget(m_search);
    m_search->show();

    shell::clearLayoutLater(m_rows);
    m_focusedRow = nullptr;
    if (const auto& sets = m_state->sets()) {
        if (shell::trimmed(m_state->query()).empty())
            for (std::size_t i = 0; i < sets->size(); ++i)
                m_rows->addWidget(setRow((*sets)[i], static_cast<int>(i)));
        else {
            const auto hits = searchLibraryStyles(*sets, m_state->query());
            for (std::size_t i = 0; i < hits.size(); ++i)
                m_rows->addWidget(hitRow(*hits[i].first, *hits[i].second, static_cast<int>(i)));
        }
    }
    m_rows->addStretch(1);
    // The marked hit in sight, once the list has its new rows laid out.
    if (m_focusedRow)
        QTimer::singleShot(0, this, [this, row = QPointer<QWidget>(m_focusedRow)] {
            if (row)
                m_list->ensureWidgetVisible(row);
        });
}

void registerSetLibraryPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace)
{
    home.registerPage("library", "Biblioteka", [workspace, &home](shell::PageContext& context, QWidget* parent) {
        return new SetLibraryPage(
            workspace, context, [&home] { home.state().showPage("mergePa4x"); }, parent);
    });
}

} // namespace brovane::viewers
