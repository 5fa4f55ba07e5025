#include "app/analysis/ui/studio_tools_page.h"

#include "app/shell/app_modes.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/lazy_row_list.h"

#include "app/shell/ui/widgets.h"
#include "app/synth_model/library_sound_font.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace brovane::analysis {

namespace {

constexpr int kRowHeight = 46;
constexpr std::size_t kListedGroups = 300;

using shell::qs;

// A square tile in the amber accent beside the tool's title and what it does.
QWidget* toolHeader(QStyle::StandardPixmap icon, const QString& title, const QString& description, QStyle* style)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* tile = new QLabel;
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet("background: rgba(178, 106, 0, 40); border-radius: 10px;");
    tile->setPixmap(style->standardIcon(icon).pixmap(26, 26));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(title);
    name->setObjectName("studioToolTitle");
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);
    texts->addWidget(name);
    auto* about = new QLabel(description);
    about->setWordWrap(true);
    shell::setTextRole(about, shell::ColourRole::detail);
    texts->addWidget(about);
    row->addLayout(texts, 1);
    return header;
}

QWidget* figureCard(const QString& key, const QString& value, const QString& label,
                    shell::ColourRole colour = shell::ColourRole::caution)
{
    auto* card = new QFrame;
    card->setObjectName(key);
    card->setStyleSheet("#" + key + " { border: 1px solid #d0d4da; border-radius: 8px; }");
    card->setMinimumWidth(150);
    auto* layout = new QVBoxLayout(card);
    auto* number = new QLabel(value);
    number->setObjectName(key + "Value");
    QFont heavy = number->font();
    heavy.setBold(true);
    heavy.setWeight(QFont::Black);
    heavy.setPointSizeF(heavy.pointSizeF() * 1.6);
    number->setFont(heavy);
    shell::setTextRole(number, colour);
    layout->addWidget(number);
    auto* caption = new QLabel(label);
    caption->setWordWrap(true);
    shell::setTextRole(caption, shell::ColourRole::detail);
    layout->addWidget(caption);
    return card;
}

// One row of a result list: a bold leading figure, a title and a line under it, both cut with an ellipsis.
QWidget* resultRow(const QString& lead, std::optional<shell::ColourRole> leadColour, const QString& title,
                   const QString& detail)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* figure = new QLabel(lead);
    QFont bold = figure->font();
    bold.setBold(true);
    figure->setFont(bold);
    figure->setMinimumWidth(70);
    if (leadColour)
        shell::setTextRole(figure, *leadColour);
    layout->addWidget(figure);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new QLabel;
    name->setObjectName("studioRowTitle");
    auto* under = new QLabel;
    shell::setTextRole(under, shell::ColourRole::detail);
    texts->addWidget(name);
    texts->addWidget(under);
    layout->addLayout(texts, 1);
    // Cut to the width the row gets, once it has one.
    name->setText(name->fontMetrics().elidedText(title, Qt::ElideRight, 820));
    name->setToolTip(title);
    under->setText(under->fontMetrics().elidedText(detail, Qt::ElideRight, 820));
    under->setToolTip(detail);
    return row;
}

QWidget* cardRow(const std::vector<QWidget*>& cards)
{
    auto* row = new QWidget;
    auto* flow = new shell::FlowLayout(row, 8);
    for (QWidget* card : cards)
        flow->addWidget(card);
    return row;
}

QProgressBar* busyBar(const QString& name)
{
    auto* busy = new QProgressBar;
    busy->setObjectName(name);
    busy->setRange(0, 0);
    busy->setMaximumHeight(6);
    busy->setTextVisible(false);
    return busy;
}

QLabel* statusLine(const QString& name, const std::string& text)
{
    auto* status = new QLabel(qs(text));
    status->setObjectName(name);
    status->setWordWrap(true);
    return status;
}

QPushButton* button(const QString& key, const QString& text, bool enabled)
{
    auto* b = new QPushButton(text);
    b->setObjectName(key);
    b->setEnabled(enabled);
    return b;
}

} // namespace

namespace {

class ProcessWorker final : public CatalogueWorker {
  public:
    explicit ProcessWorker(QString program) : m_program(std::move(program)) {}
    ~ProcessWorker() override { stop(); }

    void start(const std::string& argumentsJson, std::function<void(const std::string&)> line,
               std::function<void(const std::optional<std::string>&)> ended) override
    {
        m_process = new QProcess;
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setStandardErrorFile(QProcess::nullDevice());
        const std::weak_ptr<bool> alive = m_alive;
        QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process, [this, alive, line] {
            while (!alive.expired() && m_process->canReadLine()) {
                const QByteArray bytes = m_process->readLine();
                line(bytes.trimmed().toStdString()); // may stop this worker
            }
        });
        QObject::connect(
            m_process, &QProcess::finished, m_process, [this, alive, ended](int code, QProcess::ExitStatus) {
                if (alive.expired())
                    return;
                ended(code == 0
                          ? std::nullopt
                          : std::optional<std::string>("the catalogue job ended with code " + std::to_string(code)));
            });
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [this, alive, ended](QProcess::ProcessError) {
            if (alive.expired() || m_process->state() != QProcess::NotRunning)
                return;
            ended(m_process->errorString().toStdString());
        });
        m_process->start(m_program, {QString::fromUtf8(kCatalogueJobArgument)});
        m_process->write(QByteArray::fromStdString(argumentsJson));
        m_process->closeWriteChannel();
    }

    void stop() override
    {
        if (!m_process)
            return;
        m_alive = std::make_shared<bool>(true); // the old flag expires: no callback after this
        QProcess* process = std::exchange(m_process, nullptr);
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
        process->deleteLater();
    }

  private:
    QString m_program;
    QProcess* m_process = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<CatalogueWorker> catalogueProcessWorker(const QString& program)
{
    return std::make_unique<ProcessWorker>(program);
}

StudioToolsPage::StudioToolsPage(shell::PageContext& context, QString jobProgram, QWidget* parent)
    : QWidget(parent), m_context(context),
      m_state(context, [program = jobProgram.isEmpty() ? QCoreApplication::applicationFilePath() : jobProgram] {
          return catalogueProcessWorker(program);
      })
{
    m_state.soundFontPaths = catalogueSoundFontPaths(context.settings, synth_model::synthDesignsFolder());
    m_state.settingsFile = context.settings.file().string();
    setObjectName("studioToolsPage");
    auto* layout = new QVBoxLayout(this);
    auto* title = shell::titleLabel("Vex Studio", 1.4);
    title->setObjectName("studioTitle");
    layout->addWidget(title);

    auto* bar = new QWidget;
    auto* tabs = new QHBoxLayout(bar);
    tabs->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(this);
    const std::pair<const char*, QStyle::StandardPixmap> keys[3] = {{"studioTabCatalog", QStyle::SP_FileDialogListView},
                                                                    {"studioTabOwn", QStyle::SP_FileDialogContentsView},
                                                                    {"studioTabMem", QStyle::SP_DriveHDIcon}};
    for (int i = 0; i < 3; ++i) {
        m_tabs[i] = new QToolButton;
        m_tabs[i]->setObjectName(keys[i].first);
        m_tabs[i]->setCheckable(true);
        m_tabs[i]->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_tabs[i]->setIcon(style()->standardIcon(keys[i].second));
        group->addButton(m_tabs[i]);
        tabs->addWidget(m_tabs[i]);
        connect(m_tabs[i], &QToolButton::clicked, this, [this, i] { m_state.selectTab(static_cast<StudioTab>(i)); });
    }
    tabs->addStretch(1);
    layout->addWidget(bar);

    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(body, 1);

    m_stateEvents = m_state.subscribe([this] { rebuild(); });
    m_languageEvents = m_context.translator.onLanguageChanged([this] { rebuild(); });
    rebuild();
}

void StudioToolsPage::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        m_state.stopCatalogue();
    QWidget::hideEvent(event);
}

QString StudioToolsPage::t(std::string_view text, const shell::TextParams& params) const
{
    return qs(m_context.translate(text, params));
}

void StudioToolsPage::rebuild()
{
    m_tabs[0]->setText(t("Katalog shitjeje"));
    m_tabs[1]->setText(t("Gjurmë pronari"));
    m_tabs[2]->setText(t("Optimizues memorie"));
    m_tabs[static_cast<int>(m_state.tab)]->setChecked(true);
    shell::clearLayoutLater(m_body);
    switch (m_state.tab) {
    case StudioTab::catalogue:
        buildCatalogueTab();
        break;
    case StudioTab::ownerTrace:
        buildOwnerTraceTab();
        break;
    case StudioTab::memory:
        buildMemoryTab();
        break;
    }
}

void StudioToolsPage::buildCatalogueTab()
{
    m_body->addWidget(toolHeader(QStyle::SP_FileDialogListView, t("Katalog shitjeje"),
                                 t("Për çdo stil krijon një demo audio (Intro 1, Variation 1-4, Ending 1) me samples e "
                                   "vetë setit dhe një faqe katalogu me kërkim. E hap në çdo telefon ose kompjuter dhe "
                                   "e dërgon kur shet setin."),
                                 style()));
    const bool busy = m_state.catalogueBusy;
    auto* controls = new QWidget;
    auto* flow = new shell::FlowLayout(controls, 6);
    auto* open = button("catSet", t("Zgjidh setin"), !busy);
    connect(open, &QPushButton::clicked, this, [this] { m_state.openCatalogueSet(); });
    flow->addWidget(open);
    if (m_state.catalogueSetPath) {
        auto* which = new QLabel(qs(setFolderName(*m_state.catalogueSetPath) + " · " + m_state.catalogueKind));
        which->setObjectName("catSetName");
        flow->addWidget(which);
    }
    const bool hasRows = !m_state.catalogueRows.empty();
    if (hasRows) {
        auto* all = button("catAll", t("Zgjidh të gjitha"), !busy);
        connect(all, &QPushButton::clicked, this, [this] { m_state.selectShownRows(true); });
        flow->addWidget(all);
        auto* none = button("catNone", t("Hiq zgjedhjen"), !busy);
        connect(none, &QPushButton::clicked, this, [this] { m_state.selectShownRows(false); });
        flow->addWidget(none);
        auto* count = new QLabel(qs(m_state.catalogueSelectionText()));
        count->setObjectName("catCountText");
        flow->addWidget(count);
    }
    if (m_state.catalogueJobRunning()) {
        auto* stop = button("catStop", t("Ndal"), true);
        connect(stop, &QPushButton::clicked, this, [this] { m_state.stopCatalogue(); });
        flow->addWidget(stop);
    }
    else {
        auto* create = button("catCreate", t("Krijo katalogun"), !busy && !m_state.catalogueSelection.empty());
        connect(create, &QPushButton::clicked, this, [this] { m_state.createCatalogue(); });
        flow->addWidget(create);
    }
    if (m_state.catalogueHtmlPath) {
        auto* show = button("catOpen", t("Hap katalogun"), true);
        connect(show, &QPushButton::clicked, this, [path = *m_state.catalogueHtmlPath] {
            // The page's path is the one argument: nothing a shell could read into it.
            if (!shell::testModeEnabled())
                QProcess::startDetached("xdg-open", {QString::fromStdString(path)});
        });
        flow->addWidget(show);
    }
    m_body->addWidget(controls);
    if (busy) {
        auto* progress = busyBar("catProgress");
        if (m_state.catalogueTotal > 0) {
            progress->setRange(0, static_cast<int>(m_state.catalogueTotal));
            progress->setValue(static_cast<int>(m_state.catalogueStep));
            progress->setMaximumHeight(10);
        }
        m_body->addWidget(progress);
    }
    if (m_state.catalogueStatus)
        m_body->addWidget(statusLine("catStatus", *m_state.catalogueStatus));
    if (!hasRows) {
        m_body->addStretch(1);
        return;
    }
    auto* search = new QLineEdit(qs(m_state.catalogueFilter));
    search->setObjectName("catSearch");
    search->setPlaceholderText(t("Kërko..."));
    connect(search, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state.setCatalogueFilter(text.toStdString()); });
    m_body->addWidget(search);
    auto* list = new shell::LazyRowList;
    list->setObjectName("catList");
    const std::vector<int> shown = m_state.shownCatalogueRows();
    list->setRows(static_cast<int>(shown.size()), kRowHeight,
                  [this, shown](int at) { return catalogueRow(shown[static_cast<std::size_t>(at)]); });
    m_body->addWidget(list, 1);
    if (m_state.catalogueFilter.size() > 0)
        QMetaObject::invokeMethod(
            search, [search] { search->setFocus(); }, Qt::QueuedConnection);
}

QWidget* StudioToolsPage::catalogueRow(int index)
{
    const CatalogueRow& row = m_state.catalogueRows[static_cast<std::size_t>(index)];
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* tick = new QCheckBox;
    tick->setObjectName("catRow" + QString::number(index));
    tick->setChecked(m_state.catalogueSelection.contains(index));
    tick->setEnabled(!m_state.catalogueBusy);
    connect(tick, &QCheckBox::clicked, this, [this, index] { m_state.toggleCatalogueRow(index); });
    layout->addWidget(tick);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = new QLabel;
    QFont semi = name->font();
    semi.setWeight(QFont::DemiBold);
    name->setFont(semi);
    name->setText(name->fontMetrics().elidedText(qs(row.name), Qt::ElideRight, 820));
    texts->addWidget(name);
    auto* under =
        new QLabel(qs(row.bankLabel + " · " + std::to_string(row.tempo) + " BPM · " + std::to_string(row.elementCount) +
                      " el. · " + std::to_string(row.userSoundCount) + " USER"));
    shell::setTextRole(under, shell::ColourRole::detail);
    texts->addWidget(under);
    layout->addLayout(texts, 1);
    return widget;
}

void StudioToolsPage::buildOwnerTraceTab()
{
    m_body->addWidget(toolHeader(QStyle::SP_FileDialogContentsView, t("Gjurmë pronari"),
                                 t("Krahason setin tënd me një set që qarkullon dhe tregon cilat stile, tinguj dhe "
                                   "samples janë marrë nga i yti, edhe kur u kanë ndërruar emrin, vendin ose kur është "
                                   "kthyer nga Pa4X në Pa5X. Vetëm lexon, s'prek asgjë."),
                                 style()));
    auto* row = new QWidget;
    auto* flow = new shell::FlowLayout(row, 6);
    const bool busy = m_state.ownerTraceBusy;
    auto* mine = button("ownMine", m_state.mySetPath ? qs(setFolderName(*m_state.mySetPath)) : t("Seti im"), !busy);
    connect(mine, &QPushButton::clicked, this, [this] { m_state.pickMySet(); });
    flow->addWidget(mine);
    auto* between = new QLabel;
    between->setPixmap(style()->standardIcon(QStyle::SP_ArrowRight).pixmap(16, 16));
    flow->addWidget(between);
    auto* theirs =
        button("ownTheirs", m_state.otherSetPath ? qs(setFolderName(*m_state.otherSetPath)) : t("Seti tjetër"), !busy);
    connect(theirs, &QPushButton::clicked, this, [this] { m_state.pickOtherSet(); });
    flow->addWidget(theirs);
    auto* run = button("ownRun", t("Krahaso"), m_state.canRunOwnerTrace());
    connect(run, &QPushButton::clicked, this, [this] { m_state.runOwnerTraceFromPage(); });
    flow->addWidget(run);
    if (m_state.ownerTraceResult) {
        auto* save = button("ownSave", t("Ruaj raportin"), true);
        connect(save, &QPushButton::clicked, this, [this] { m_state.saveOwnerTraceReport(); });
        flow->addWidget(save);
    }
    m_body->addWidget(row);
    if (busy)
        m_body->addWidget(busyBar("ownBusy"));
    if (m_state.ownerTraceStatus)
        m_body->addWidget(statusLine("ownStatus", *m_state.ownerTraceStatus));
    if (const auto& result = m_state.ownerTraceResult) {
        const auto ratio = [](std::size_t a, std::size_t b) {
            return qs(std::to_string(a) + " / " + std::to_string(b));
        };
        m_body->addWidget(
            cardRow({figureCard("ownStyles", ratio(result->styleMatches.size(), result->mine.styles.size()),
                                t("stile të tua gjenden te seti tjetër")),
                     figureCard("ownRenamed", QString::number(result->otherNameCount()), t("prej tyre me emër tjetër")),
                     figureCard("ownSounds", ratio(result->soundMatches.size(), result->mine.sounds.size()),
                                t("Sounds / Drum Kits me të njëjtat samples")),
                     figureCard("ownSamples", qs(shell::formatMemorySize(result->sharedSampleBytes)),
                                t("{n} samples të njëjta", {{"n", std::to_string(result->sharedSampleCount)}}))}));
        auto* list = new shell::LazyRowList;
        list->setObjectName("ownList");
        const std::size_t styles = result->styleMatches.size();
        const QString otherName = t("me emër tjetër");
        const QIcon soundIcon = style()->standardIcon(QStyle::SP_MediaVolume);
        list->setRows(static_cast<int>(styles + result->soundMatches.size()), kRowHeight,
                      [&result = *result, styles, otherName, soundIcon](int at) -> QWidget* {
                          const auto i = static_cast<std::size_t>(at);
                          if (i < styles) {
                              const StyleTraceMatch& match = result.styleMatches[i];
                              QString detail = qs(match.mine.place + "  →  " + match.theirs.place);
                              if (normalizeStyleName(match.mine.name) != normalizeStyleName(match.theirs.name))
                                  detail += " · " + otherName;
                              return resultRow(QString::number(similarityPercent(match.similarity)) + "%",
                                               match.similarity > 0.9 ? shell::ColourRole::error
                                                                      : shell::ColourRole::caution,
                                               qs(match.mine.name + "  →  " + match.theirs.name), detail);
                          }
                          const auto& [my, their] = result.soundMatches[i - styles];
                          auto* soundRow = resultRow({}, std::nullopt, qs(my + "  →  " + their), {});
                          if (auto* lead = soundRow->findChild<QLabel*>())
                              lead->setPixmap(soundIcon.pixmap(18, 18));
                          return soundRow;
                      });
        m_body->addWidget(list, 1);
    }
    else {
        m_body->addStretch(1);
    }
    auto* hint = new QLabel(t("Përqindja tregon sa nga pattern-et e stilit gjenden te tjetri: 100% = i njëjti stil; "
                              "60-90% = stil i marrë dhe i ndryshuar ose i kthyer në format tjetër."));
    hint->setObjectName("ownHint");
    hint->setWordWrap(true);
    shell::setTextRole(hint, shell::ColourRole::detail);
    m_body->addWidget(hint);
}

void StudioToolsPage::buildMemoryTab()
{
    m_body->addWidget(toolHeader(QStyle::SP_DriveHDIcon, t("Optimizues memorie"),
                                 t("Gjen samples me të njëjtin zë të ruajtur disa herë dhe samples që s'i përdor asnjë "
                                   "Sound ose asnjë stil, dhe tregon sa memorie lirohet. Vetëm lexon; fshirjen e bën "
                                   "te Merge me Skano setin."),
                                 style()));
    auto* row = new QWidget;
    auto* flow = new shell::FlowLayout(row, 6);
    auto* open = button("memOpen", t("Analizo setin"), !m_state.memoryBusy);
    connect(open, &QPushButton::clicked, this, [this] { m_state.runMemoryScan(); });
    flow->addWidget(open);
    const auto& result = m_state.memoryResult;
    if (result) {
        auto* which = new QLabel(qs(setFolderName(result->setPath) + " · " + result->kind));
        which->setObjectName("memSet");
        flow->addWidget(which);
        auto* save = button("memSave", t("Ruaj raportin"), true);
        connect(save, &QPushButton::clicked, this, [this] { m_state.saveMemoryReport(); });
        flow->addWidget(save);
    }
    m_body->addWidget(row);
    if (m_state.memoryBusy)
        m_body->addWidget(busyBar("memBusy"));
    if (m_state.memoryStatus)
        m_body->addWidget(statusLine("memStatus", *m_state.memoryStatus));
    if (!result) {
        m_body->addStretch(1);
        return;
    }
    if (const std::string note = unreadFilesNote(*result); !note.empty())
        m_body->addWidget(statusLine("memUnread", note));
    const auto size = [](std::uint64_t bytes) { return qs(shell::formatMemorySize(bytes)); };
    const auto count = [](std::size_t n) { return shell::TextParams{{"n", std::to_string(n)}}; };
    m_body->addWidget(cardRow(
        {figureCard("memTotal", size(result->totalBytes), t("{n} samples gjithsej", count(result->sampleCount))),
         figureCard("memFree", size(result->freeableBytes()), t("mund të lirohen"), shell::ColourRole::success),
         figureCard("memDup", size(result->duplicateBytes()),
                    t("{n} zëra të ruajtur dy ose më shumë herë", count(result->duplicateGroups.size()))),
         figureCard("memNoSound", size(result->noSoundBytes()),
                    t("{n} samples pa asnjë Sound", count(result->noSoundSamples.size()))),
         figureCard("memNoStyle", size(result->noStyleBytes()),
                    t("{n} samples me Sound, por pa stil që i luan", count(result->noStyleSamples.size())))}));
    auto* list = new shell::LazyRowList;
    list->setObjectName("memList");
    const auto shown = static_cast<int>(std::min(result->duplicateGroups.size(), kListedGroups));
    list->setRows(shown, kRowHeight, [this, &groups = result->duplicateGroups](int at) -> QWidget* {
        const auto& group = groups[static_cast<std::size_t>(at)];
        std::vector<std::string> names;
        std::string files;
        for (const SampleRow& member : group) {
            if (std::find(names.begin(), names.end(), member.name) == names.end())
                names.push_back(member.name);
            files += (files.empty() ? "" : ", ") + member.fileName;
        }
        std::string title;
        for (const std::string& name : names)
            title += (title.empty() ? "" : "  =  ") + name;
        return resultRow(qs(shell::formatMemorySize((group.size() - 1) * group.front().size)),
                         shell::ColourRole::caution, qs(title),
                         t("{n} kopje: {f}", {{"n", std::to_string(group.size())}, {"f", files}}));
    });
    m_body->addWidget(list, 1);
}

void registerStudioToolsPage(shell::HomeScreen& home, QString jobProgram)
{
    home.registerPage("vexStudio", "Vex Studio", [jobProgram](shell::PageContext& context, QWidget* parent) {
        return new StudioToolsPage(context, jobProgram, parent);
    });
}

} // namespace brovane::analysis
