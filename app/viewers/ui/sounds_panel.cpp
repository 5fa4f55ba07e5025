#include "app/viewers/ui/sounds_panel.h"

#include "app/formats/keyboard_profiles.h"
#include "app/formats/korf_record.h"
#include "app/formats/sample_readers.h"
#include "app/merge/pad_banks.h"
#include "app/merge/unused_sample_clean.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"
#include "app/viewers/identical_samples.h"
#include "app/viewers/sample_cleanup.h"
#include "app/viewers/set_listings.h"
#include "app/viewers/ui/multisample_key_map_view.h"
#include "app/viewers/usage_map.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

namespace brovane::viewers {

namespace {

using shell::qs;

// One row of a list tab: icon (or the control given in its place), title over subtitle, and what the row carries at
// its end.
QWidget* listRow(QStyle::StandardPixmap icon, const QString& title, const QString& subtitle, QWidget* lead = nullptr)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    if (lead) {
        layout->addWidget(lead);
    }
    else {
        auto* iconLabel = new QLabel;
        iconLabel->setPixmap(row->style()->standardIcon(icon).pixmap(20, 20));
        layout->addWidget(iconLabel);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName("sndRowTitle");
    texts->addWidget(titleLabel);
    auto* subtitleLabel = shell::detailLabel(subtitle);
    subtitleLabel->setObjectName("sndRowSubtitle");
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
    return row;
}

constexpr int kRowHeight = 46;

} // namespace

SoundsPanel::SoundsPanel(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context, QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context), m_state(*m_workspace)
{
    setObjectName("soundsPage");
    m_hooks.log = [this](const std::string& text) { log(text); };
    m_hooks.saveFile = [this](const std::string& title, const std::string& name) {
        return m_context.fileDialogs.saveFile(m_context.translate(title), name);
    };
    auto* layout = new QVBoxLayout(this);
    m_title = shell::titleLabel({}, 1.4);
    m_title->setObjectName("sndTitle");
    layout->addWidget(m_title);
    buildToolbar();
    m_busy = new QProgressBar;
    m_busy->setObjectName("sndBusy");
    m_busy->setRange(0, 0);
    m_busy->setMaximumHeight(6);
    m_busy->setTextVisible(false);
    m_busy->hide();
    layout->addWidget(m_busy);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName("sndTabs");
    layout->addWidget(m_tabs, 1);
    m_status = new QLabel;
    m_status->setObjectName("sndStatus");
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_footer = shell::detailLabel({});
    m_footer->setObjectName("sndFooter");
    m_footer->setWordWrap(true);
    layout->addWidget(m_footer);

    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event != merge::WorkspaceEvent::leaving)
            rebuild();
    });
    m_languageEvents = m_context.translator.onLanguageChanged([this] { retranslate(); });
    retranslate();
}

SoundsPanel::~SoundsPanel()
{
    *m_alive = false;
}

void SoundsPanel::setAuditionSynthFactory(ViewerSynthFactory factory)
{
    m_audition = std::make_unique<SoundAudition>(std::move(factory));
}

void SoundsPanel::auditionSound(const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound)
{
    if (!m_audition) {
        setAuditionSynthFactory(settingsViewerSynthFactory(&m_context.settings));
    }
    if (!m_auditionEnd) {
        m_auditionEnd = new QTimer(this);
        m_auditionEnd->setSingleShot(true);
        connect(m_auditionEnd, &QTimer::timeout, this, [this] {
            if (m_audition)
                m_audition->stop();
        });
    }
    m_auditionEnd->stop();
    if (!m_audition->play(index, sound)) {
        log(m_context.translate(
            "Sound-i \"{n}\" s'u luajt: {e}",
            {{"n", sound.name()}, {"e", m_context.translate(m_audition->error().source, m_audition->error().params)}}));
        return;
    }
    m_auditionEnd->start(kAuditionMs);
}

void SoundsPanel::buildToolbar()
{
    auto* toolbar = new QWidget;
    toolbar->setObjectName("sndToolbar");
    auto* bar = new shell::FlowLayout(toolbar, 6);
    m_sideA = new QPushButton;
    m_sideA->setObjectName("sndSideA");
    m_sideB = new QPushButton;
    m_sideB->setObjectName("sndSideB");
    auto* group = new QButtonGroup(this);
    for (QPushButton* side : {m_sideA, m_sideB}) {
        side->setCheckable(true);
        group->addButton(side);
        bar->addWidget(side);
    }
    m_sideA->setChecked(true);
    connect(m_sideA, &QPushButton::clicked, this, [this] {
        if (!m_state.showSetA) {
            m_state.onSideChanged(true);
            rebuild();
        }
    });
    connect(m_sideB, &QPushButton::clicked, this, [this] {
        if (m_state.showSetA) {
            m_state.onSideChanged(false);
            rebuild();
        }
    });
    m_search = new QLineEdit;
    m_search->setObjectName("sndSearch");
    m_search->setFixedWidth(220);
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.onSearchChanged(text.toStdString());
        rebuild();
    });
    bar->addWidget(m_search);
    m_totalChip = shell::chipLabel({}, "sndTotalPcm");
    bar->addWidget(m_totalChip);
    m_capacity = new QFrame;
    m_capacity->setObjectName("sndCapacity");
    bar->addWidget(m_capacity);
    auto* capacityLayout = new QHBoxLayout(m_capacity);
    capacityLayout->setContentsMargins(6, 2, 6, 2);
    m_capacityIcon = new QLabel;
    capacityLayout->addWidget(m_capacityIcon);
    auto* capacityColumn = new QVBoxLayout;
    capacityColumn->setSpacing(1);
    m_capacityText = new QLabel;
    m_capacityText->setObjectName("sndCapacityText");
    QFont capacityFont = m_capacityText->font();
    capacityFont.setPixelSize(12);
    m_capacityText->setFont(capacityFont);
    capacityColumn->addWidget(m_capacityText);
    m_capacityFill = new QProgressBar;
    m_capacityFill->setObjectName("sndCapacityFill");
    m_capacityFill->setRange(0, 1000);
    m_capacityFill->setTextVisible(false);
    m_capacityFill->setFixedSize(200, 5);
    capacityColumn->addWidget(m_capacityFill);
    capacityLayout->addLayout(capacityColumn);
    m_unusedChip = shell::chipLabel({}, "sndUnusedPcm");
    bar->addWidget(m_unusedChip);
    m_findIdentical = new QPushButton;
    m_findIdentical->setObjectName("sndFindIdentical");
    connect(m_findIdentical, &QPushButton::clicked, this, [this] { findIdenticalSamplesAction(); });
    bar->addWidget(m_findIdentical);
    m_identicalCount = new QLabel;
    m_identicalCount->setObjectName("sndIdenticalCount");
    bar->addWidget(m_identicalCount);
    static_cast<QVBoxLayout*>(layout())->addWidget(toolbar);
}

void SoundsPanel::retranslate()
{
    m_title->setText(qs(m_context.translate("Tingujt dhe samples")));
    m_sideA->setText("SET A");
    m_sideB->setText("SET B");
    m_search->setPlaceholderText(qs(m_context.translate("Kërko emër")));
    m_findIdentical->setText(qs(m_context.translate("Gjej samples identike")));
    m_footer->setText(qs(m_context.translate("Dëgjo samples 16-bit, ruaj WAV, shiko ku përdoret çdo Sound dhe "
                                             "pastro samples që s'përdoren.")));
    rebuild();
}

void SoundsPanel::log(const std::string& text)
{
    m_status->setText(qs(text));
    if (m_context.log)
        m_context.log(text);
}

QString SoundsPanel::lastLog() const
{
    return m_status->text();
}

QWidget* SoundsPanel::noResourcesView() const
{
    auto* label =
        new QLabel(qs(m_context.translate("Ky SET s'ka burime USER ose s'është hapur ende. Hape te Merge Pa4X.")));
    label->setObjectName("sndNoResources");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void SoundsPanel::rebuild()
{
    if (const auto pending = m_workspace->takePendingSoundSearch()) {
        m_state.searchText = *pending;
        const QSignalBlocker quiet(m_search);
        m_search->setText(qs(*pending));
    }
    const auto pendingView = m_workspace->takePendingSoundView();
    if (pendingView && pendingView->setA != m_state.showSetA)
        m_state.onSideChanged(pendingView->setA);
    m_sideA->setChecked(m_state.showSetA);
    m_sideB->setChecked(!m_state.showSetA);
    const merge::ResourceIndexPtr index = m_state.shownIndex();
    std::optional<SoundUsage> usage;
    if (index)
        usage = computeSoundUsage(*index, m_state.shownDocument(), &m_workspace->styleMarks());

    for (QWidget* figure : std::initializer_list<QWidget*>{m_totalChip, m_unusedChip, m_capacity})
        figure->setVisible(usage.has_value());
    if (index)
        updateCapacityBar(*index);
    m_findIdentical->setVisible(usage.has_value());
    m_identicalCount->setVisible(usage.has_value() && m_state.identicalGroups.has_value());
    if (usage) {
        m_totalChip->setText(
            qs(m_context.translate("PCM gjithsej: {x}", {{"x", formatMegabytesOneDecimal(usage->totalPcmBytes)}})));
        m_unusedChip->setText(
            qs(m_context.translate("Të papërdorura: {x}", {{"x", formatMegabytesOneDecimal(usage->unusedPcmBytes)}})));
        m_findIdentical->setEnabled(!m_state.findingIdentical);
        if (m_state.identicalGroups)
            m_identicalCount->setText(
                qs(m_context.translate("{n} grupe samples identike (verifikuar bajt për bajt)",
                                       {{"n", std::to_string(m_state.identicalGroups->size())}})));
    }
    m_busy->setVisible(m_state.findingIdentical);

    const int current = pendingView ? pendingView->tab : m_tabs->currentIndex();
    const QSignalBlocker quiet(m_tabs);
    while (m_tabs->count() > 0) {
        QWidget* old = m_tabs->widget(0);
        m_tabs->removeTab(0);
        old->deleteLater();
    }
    const SoundsTab lists[] = {SoundsTab::sounds, SoundsTab::drumKits, SoundsTab::multisamples, SoundsTab::samples};
    for (int i = 0; i < 4; ++i) {
        QWidget* view = nullptr;
        if (!index)
            view = noResourcesView();
        else if (lists[i] == SoundsTab::sounds || lists[i] == SoundsTab::drumKits)
            view = soundListTab(index, *usage, lists[i] == SoundsTab::drumKits);
        else if (lists[i] == SoundsTab::multisamples)
            view = multisamplesTab(index, *usage);
        else
            view = samplesTab(index, *usage);
        view->setObjectName(qs("sndTab" + std::to_string(i)));
        m_tabs->addTab(view, qs(SoundsPanelState::tabLabel(index.get(), lists[i])));
    }
    QWidget* keyboardSets = keyboardSetsTab();
    keyboardSets->setObjectName("sndTab4");
    m_tabs->addTab(keyboardSets, "Keyboard Sets");
    QWidget* pads = padsTab();
    pads->setObjectName("sndTab5");
    m_tabs->addTab(pads, "Pads");
    QWidget* usageMap = index ? usageMapTab(index, *usage) : noResourcesView();
    usageMap->setObjectName("sndTab6");
    m_tabs->addTab(usageMap, qs(m_context.translate("Harta e përdorimit")));
    m_tabs->setCurrentIndex(current < 0 ? 0 : current);
}

QWidget* SoundsPanel::soundListTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage, bool drumKits)
{
    auto rows = m_state.soundRows(*index, drumKits);
    if (rows.empty()) {
        auto* empty =
            new QLabel(qs(m_context.translate(drumKits ? "Ky SET s'ka Drum Kits USER." : "Ky SET s'ka Sounds USER.")));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto* list = new LazyRowList;
    // The usage model lives only for this build: the rows keep their own copy of the lines they show.
    auto shared = std::make_shared<SoundUsage>(usage);
    list->setRows(static_cast<int>(rows.size()), kRowHeight, [this, index, shared, rows, drumKits](int i) {
        const formats::SoundEntry& sound = *rows[static_cast<std::size_t>(i)];
        // The ▶ plays the Sound; a click elsewhere on the row opens its details.
        auto* play = new QToolButton;
        play->setObjectName("sndRowPlay");
        play->setIcon(style()->standardIcon(drumKits ? QStyle::SP_MediaVolume : QStyle::SP_MediaPlay));
        play->setIconSize(QSize(20, 20));
        play->setAutoRaise(true);
        play->setToolTip(qs(m_context.translate("Luaj")));
        connect(play, &QToolButton::clicked, this, [this, index, &sound] { auditionSound(index, sound); });
        QWidget* row = listRow(drumKits ? QStyle::SP_MediaVolume : QStyle::SP_MediaPlay, qs(soundRowTitle(sound)),
                               qs(soundRowSubtitle(m_context.translator, *index, *shared, sound, drumKits)), play);
        auto* info = new QPushButton("INFO");
        info->setObjectName("sndInfo");
        connect(info, &QPushButton::clicked, this,
                [this, index, shared, &sound] { showSoundDetails(index, *shared, sound); });
        row->layout()->addWidget(info);
        return row;
    });
    connect(list, &QListWidget::itemClicked, this, [this, index, shared, rows, list](QListWidgetItem* item) {
        showSoundDetails(index, *shared, *rows[static_cast<std::size_t>(list->row(item))]);
    });
    return list;
}

void SoundsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (const merge::ResourceIndexPtr index = m_state.shownIndex())
        updateCapacityBar(*index);
}

void SoundsPanel::updateCapacityBar(const merge::ResourceIndex& index)
{
    const formats::KeyboardProfile& profile = formats::keyboardProfile(m_context.settings.targetModel());
    const auto usage = formats::SampleMemoryUsage::of(&index.samples, targetSampleCapacity(m_context.settings));
    const SampleCapacityView view =
        sampleCapacityView(usage, m_context.translate(profile.displayName), profile.capacityNote, m_context.translator);
    QColor colour;
    switch (view.state) {
    case SampleCapacityView::State::unknown:
        colour = palette().color(QPalette::WindowText);
        break;
    case SampleCapacityView::State::fits:
        colour = QColor(0x2e7d32);
        break;
    case SampleCapacityView::State::nearFull:
        colour = QColor(0xe65100);
        break;
    case SampleCapacityView::State::over:
        colour = QColor(0xc62828);
        break;
    }
    const bool over = view.state == SampleCapacityView::State::over;
    m_capacityIcon->setPixmap(
        style()->standardIcon(over ? QStyle::SP_MessageBoxCritical : QStyle::SP_DriveHDIcon).pixmap(18, 18));
    m_capacityText->setText(qs(view.text));
    m_capacityText->setStyleSheet(QString("color: %1;").arg(colour.name()));
    m_capacityFill->setVisible(view.state != SampleCapacityView::State::unknown);
    m_capacityFill->setValue(static_cast<int>(view.fill * 1000));
    m_capacityFill->setStyleSheet(QString("QProgressBar { border: none; background: palette(midlight); }"
                                          "QProgressBar::chunk { background: %1; }")
                                      .arg(colour.name()));
    QColor border = colour;
    border.setAlphaF(0.6F);
    m_capacity->setStyleSheet(QString("QFrame#sndCapacity { border: 1px solid rgba(%1, %2, %3, %4); "
                                      "border-radius: 8px; }")
                                  .arg(border.red())
                                  .arg(border.green())
                                  .arg(border.blue())
                                  .arg(border.alpha()));
    m_capacity->setToolTip(qs(view.tooltip));
}

QWidget* SoundsPanel::keyboardSetsTab()
{
    std::vector<KeyboardSetRow> rows;
    for (auto& row : listKeyboardSetEntries(m_state.shownDocument(), m_context.translator))
        if (m_state.matchesSearch(row.name))
            rows.push_back(std::move(row));
    if (rows.empty()) {
        auto* empty = new QLabel(qs(m_context.translate("Ky SET s'ka Keyboard Sets USER.")));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto* list = new LazyRowList;
    list->setRows(static_cast<int>(rows.size()), 40, [rows](int i) {
        const KeyboardSetRow& row = rows[static_cast<std::size_t>(i)];
        return listRow(QStyle::SP_ComputerIcon, qs(row.name), qs(keyboardSetRowSubtitle(row)));
    });
    return list;
}

const SoundsPanel::PadsMemo* SoundsPanel::padsOfShownSet()
{
    const formats::SetDocument* document = m_state.shownDocument();
    if (!document)
        return nullptr;
    const merge::UndoJournal* journal = m_workspace->undoJournal();
    const std::size_t history = journal ? journal->history().size() : 0;
    if (m_pads && m_pads->document == document && m_pads->staged == document->fileBytes.size() &&
        m_pads->history == history && m_pads->revision == m_workspace->revision())
        return m_pads.get();
    auto memo = std::make_shared<PadsMemo>();
    memo->document = document;
    memo->staged = document->fileBytes.size();
    memo->history = history;
    memo->revision = m_workspace->revision();
    m_pads = memo;
    // The worker reads a copy of what the banks need (the file list and the staged files), never the document
    // that the page's edits change meanwhile.
    auto files = std::make_shared<formats::SetDocument>(document->path, document->name, document->styleFolderName,
                                                        std::vector<formats::StyleBank>{}, document->files,
                                                        std::vector<std::string>{});
    files->fileBytes = document->fileBytes;
    std::weak_ptr<PadsMemo> weak = memo;
    std::weak_ptr<bool> alive = m_alive;
    shell::runTask<std::vector<PadEntry>>(
        m_context.tasks, [files](const shell::ProgressReport&) { return listPads(merge::padBanksChecked(*files)); }, {},
        [this, weak, alive](shell::TaskResult<std::vector<PadEntry>> result) {
            const auto open = alive.lock();
            const auto target = weak.lock();
            if (!open || !*open || !target)
                return; // the page went, or a newer reading replaced this one
            try {
                target->pads = std::move(result.get());
            }
            catch (const std::exception& e) {
                target->error = shell::translatedUserError(m_context.translator, e);
            }
            target->pending = false;
            if (m_pads == target)
                QMetaObject::invokeMethod(
                    this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
    return m_pads.get();
}

QWidget* SoundsPanel::padsTab()
{
    const PadsMemo* memo = padsOfShownSet();
    if (!memo)
        return new QWidget;
    if (memo->pending) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        auto* busy = new QProgressBar;
        busy->setObjectName("sndPadsPending");
        busy->setRange(0, 0);
        busy->setMaximumWidth(240);
        layout->addWidget(busy, 0, Qt::AlignCenter);
        return box;
    }
    if (!memo->error.empty()) {
        auto* failed = new QLabel(qs(m_context.translate("Gabim: {e}", {{"e", memo->error}})));
        failed->setObjectName("sndPadsError");
        failed->setAlignment(Qt::AlignCenter);
        failed->setWordWrap(true);
        return failed;
    }
    const formats::SetDocument* document = m_state.shownDocument();
    std::vector<const PadEntry*> shown;
    std::vector<PadEntry> selected;
    for (const PadEntry& pad : memo->pads) {
        if (m_state.matchesSearch(pad.name()))
            shown.push_back(&pad);
        if (m_state.selectedPads.contains(padSelectionKey(pad)))
            selected.push_back(pad);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* header = new QLabel(qs(m_context.translate(
        m_state.showSetA ? "Pads e SET A, bashkë me ato të kopjuara që s'janë ruajtur ende."
                         : "Zgjidh Pads dhe kopjoji te A. Çdo pad shkon në të njëjtin skedar dhe slot si te B, me të "
                           "dhëna të pandryshuara.")));
    header->setObjectName("sndPadsHeader");
    header->setWordWrap(true);
    layout->addWidget(header);
    if (!m_state.showSetA && !shown.empty()) {
        auto* controls = new QHBoxLayout;
        auto* all = new QPushButton(qs(m_context.translate("Zgjidh / hiq të gjitha")));
        all->setObjectName("sndPadsAll");
        all->setFlat(true);
        std::vector<std::string> shownKeys;
        for (const PadEntry* pad : shown)
            shownKeys.push_back(padSelectionKey(*pad));
        connect(all, &QPushButton::clicked, this, [this, shownKeys] {
            const bool every = std::all_of(shownKeys.begin(), shownKeys.end(), [this](const std::string& key) {
                return m_state.selectedPads.contains(key);
            });
            for (const std::string& key : shownKeys)
                every ? (void)m_state.selectedPads.erase(key) : (void)m_state.selectedPads.insert(key);
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
        controls->addWidget(all);
        auto* copy =
            new QPushButton(style()->standardIcon(QStyle::SP_ArrowLeft),
                            qs(m_context.translate("Kopjo te A ({n})", {{"n", std::to_string(selected.size())}})));
        copy->setObjectName("sndPadsCopy");
        copy->setEnabled(m_state.canCopyToA() && !selected.empty());
        connect(copy, &QPushButton::clicked, this, [this, selected] {
            QMetaObject::invokeMethod(
                this, [this, selected] { copyPadsToA(selected); }, Qt::QueuedConnection);
        });
        controls->addWidget(copy);
        if (!m_workspace->setA().document) {
            auto* hint = shell::detailLabel(qs(m_context.translate("Hap ose krijo SET A te Merge Pa4X.")));
            hint->setObjectName("sndPadsNoSetA");
            controls->addWidget(hint);
        }
        controls->addStretch(1);
        layout->addLayout(controls);
    }
    for (const PadEntry* pad : shown) {
        if (m_state.showSetA) {
            std::string subtitle = padRowSubtitle(*pad);
            if (document && document->fileBytes.contains(pad->bankFile))
                subtitle += m_context.translate(" · i pa ruajtur");
            QWidget* row = listRow(QStyle::SP_MediaPlay, qs(pad->name()), qs(subtitle));
            row->setObjectName("sndPadRow");
            layout->addWidget(row);
            continue;
        }
        QWidget* row = listRow(QStyle::SP_MediaPlay, qs(pad->name()), qs(padRowSubtitle(*pad)));
        row->setObjectName("sndPadRow");
        auto* tick = new QCheckBox;
        tick->setObjectName("sndPadTick");
        const std::string key = padSelectionKey(*pad);
        tick->setChecked(m_state.selectedPads.contains(key));
        connect(tick, &QCheckBox::toggled, this, [this, key](bool on) {
            on ? (void)m_state.selectedPads.insert(key) : (void)m_state.selectedPads.erase(key);
            QMetaObject::invokeMethod(
                this, [this] { rebuild(); }, Qt::QueuedConnection);
        });
        static_cast<QHBoxLayout*>(row->layout())->insertWidget(0, tick);
        layout->addWidget(row);
    }
    if (document)
        for (const CompactPadRow& compact : listCompactDirectoryPads(*document)) {
            if (!m_state.matchesSearch(compact.name))
                continue;
            QWidget* row =
                listRow(QStyle::SP_MediaPlay, qs(compact.name),
                        qs(m_context.translate("{f} · {s} · format i ngjeshur: lexohet dhe konvertohet, s'kopjohet",
                                               {{"f", std::filesystem::path(compact.bankFile).filename().string()},
                                                {"s", std::to_string(compact.slot + 1)}})));
            row->setObjectName("sndCompactPadRow");
            layout->addWidget(row);
        }
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

std::optional<bool> SoundsPanel::padCopyDialog(const merge::PadCopyPlan& plan)
{
    const PadCopySummary summary = padCopySummary(plan);
    QDialog dialog(this);
    dialog.setObjectName("sndPadCopyDialog");
    dialog.setWindowTitle(qs(m_context.translate("Kopjo Pads te A")));
    auto* outer = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(520);
    auto* body = new QWidget;
    auto* lines = new QVBoxLayout(body);
    const auto line = [&](const std::string& text, std::optional<shell::ColourRole> colour, const char* name) {
        auto* label = new QLabel(qs(text));
        label->setObjectName(name);
        label->setWordWrap(true);
        if (colour)
            shell::setTextRole(label, *colour);
        lines->addWidget(label);
    };
    line(m_context.translate("{c} pads kopjohen, {s} janë identike te A dhe anashkalohen.",
                             {{"c", std::to_string(summary.toWrite)}, {"s", std::to_string(summary.identical)}}),
         std::nullopt, "sndPadCopySummary");
    for (const auto& problem : plan.problems)
        line(problem, shell::ColourRole::error, "sndPadCopyProblem");
    for (const auto& overwrite : plan.overwrites)
        line(overwrite, shell::ColourRole::warning, "sndPadCopyOverwrite");
    for (const auto& note : plan.notes)
        line(note, std::nullopt, "sndPadCopyNote");
    lines->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(m_context.translate("Anulo")));
    cancel->setObjectName("sndPadCopyCancel");
    auto* go = new QPushButton(qs(m_context.translate("Kopjo")));
    go->setObjectName("sndPadCopyGo");
    go->setDefault(true);
    go->setEnabled(summary.canCopy);
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    outer->addLayout(buttons);
    std::optional<bool> answer;
    connect(cancel, &QPushButton::clicked, &dialog, [&] {
        answer = false;
        dialog.reject();
    });
    connect(go, &QPushButton::clicked, &dialog, [&] {
        answer = true;
        dialog.accept();
    });
    dialog.resize(560, 320);
    if (m_padCopyShown)
        m_padCopyShown(dialog);
    dialog.exec();
    return answer;
}

void SoundsPanel::copyPadsToA(const std::vector<PadEntry>& rows)
{
    if (!m_state.canCopyToA() || rows.empty())
        return;
    std::vector<const PadEntry*> chosen;
    for (const PadEntry& row : rows)
        chosen.push_back(&row);
    const std::vector<merge::PadPick> picks = padPicks(chosen);
    m_state.copyingPads = true;
    rebuild();
    std::weak_ptr<bool> alive = m_alive;
    try {
        const merge::PadCopyPlan plan = merge::previewPadCopy(*m_workspace, picks);
        if (padCopyDialog(plan) == true) {
            merge::copyPads(*m_workspace, picks);
            m_state.selectedPads.clear();
            const std::string done =
                m_context.translate("U kopjuan {n} pads te A. Ruaje SET A për t'i shkruar në disk.",
                                    {{"n", std::to_string(padCopySummary(plan).toWrite)}});
            m_workspace->log(done);
            log(done);
        }
    }
    catch (const std::exception& e) {
        const std::string failed =
            m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}});
        m_workspace->log(failed);
        log(failed);
    }
    if (const auto open = alive.lock(); open && *open) {
        m_state.copyingPads = false;
        rebuild();
    }
}

namespace {

QColor rgb(std::uint32_t value)
{
    return QColor::fromRgb(static_cast<QRgb>(value));
}

QWidget* summaryCard(const QString& title, const QString& value, const QColor& colour, const QString& name)
{
    auto* card = new QFrame;
    card->setObjectName(name);
    card->setFixedWidth(190);
    card->setStyleSheet(QString("QFrame#%1 { background: rgba(%2, %3, %4, 31); border: 1px solid rgba(%2, %3, %4, "
                                "102); border-radius: 8px; }")
                            .arg(name)
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue()));
    auto* layout = new QVBoxLayout(card);
    auto* titleLabel = shell::detailLabel(title);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    auto* valueLabel = new QLabel(value);
    valueLabel->setObjectName(name + "Value");
    QFont font = valueLabel->font();
    font.setBold(true);
    valueLabel->setFont(font);
    valueLabel->setStyleSheet(QString("color: %1;").arg(colour.name()));
    layout->addWidget(valueLabel);
    return card;
}

// The stacked bar of used, style-less and unlinked sample memory.
class UsageBar : public QWidget {
  public:
    UsageBar(const UsageMapModel& model) : m_model(model)
    {
        setObjectName("sndUsageBar");
        setFixedHeight(14);
        setMinimumWidth(200);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 7, 7);
        p.setClipPath(clip);
        p.fillRect(rect(), palette().color(QPalette::Midlight));
        const double scale = m_model.total > 0 ? width() / static_cast<double>(m_model.total) : 0.0;
        QColor styleless = rgb(0xef6c00);
        styleless.setAlphaF(0.7F);
        const std::pair<std::int64_t, QColor> segments[] = {
            {m_model.usedByStyles(), rgb(0xd98a00)},
            {m_model.stylelessInBar(), styleless},
            {m_model.unlinkedInBar(), rgb(0xc62828)},
        };
        double x = 0;
        for (const auto& [bytes, colour] : segments) {
            const double w = bytes * scale;
            p.fillRect(QRectF(x, 0, w, height()), colour);
            x += w;
        }
    }

  private:
    UsageMapModel m_model;
};

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

QWidget* SoundsPanel::usageMapTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage)
{
    const UsageMapModel model = usageMapModel(*index, usage);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    const auto mb = [](std::int64_t bytes) { return qs(formatMegabytesOneDecimal(bytes)); };

    auto* cards = new QWidget;
    auto* cardFlow = new shell::FlowLayout(cards, 8);
    cardFlow->addWidget(summaryCard(qs(m_context.translate("Samples gjithsej")), mb(model.total),
                                    palette().color(QPalette::WindowText), "sndCardTotal"));
    cardFlow->addWidget(
        summaryCard(qs(m_context.translate("Të përdorur")), mb(model.used), rgb(0xd98a00), "sndCardUsed"));
    cardFlow->addWidget(summaryCard(qs(m_context.translate("Pa asnjë lidhje")), mb(model.unlinked),
                                    model.unlinked == 0 ? rgb(0x2e7d32) : rgb(0xc62828), "sndCardUnlinked"));
    cardFlow->addWidget(summaryCard(qs(m_context.translate("Te Sounds pa stil")), mb(model.styleless),
                                    model.styleless == 0 ? rgb(0x2e7d32) : rgb(0xef6c00), "sndCardStyleless"));
    const auto memory = formats::SampleMemoryUsage::of(&index->samples, targetSampleCapacity(m_context.settings));
    if (memory.capacityBytes) {
        const std::string model_name = formats::keyboardProfile(m_context.settings.targetModel()).displayName;
        cardFlow->addWidget(summaryCard(qs(m_context.translate("Kapaciteti ({m})", {{"m", model_name}})),
                                        qs(wholePercent(memory.usedBytes, *memory.capacityBytes) + "%"),
                                        *memory.capacityBytes < memory.usedBytes ? rgb(0xc62828) : rgb(0x2e7d32),
                                        "sndCardCapacity"));
    }
    layout->addWidget(cards);
    if (model.total >= 1)
        layout->addWidget(new UsageBar(model));

    auto* mapHead = new QHBoxLayout;
    mapHead->addWidget(heading(qs(m_context.translate("Sounds dhe Drum Kits sipas madhësisë dhe përdorimit"))));
    mapHead->addStretch(1);
    for (const UsageClass usageClass :
         {UsageClass::noStyle, UsageClass::oneStyle, UsageClass::fewStyles, UsageClass::manyStyles}) {
        QPixmap swatch(14, 14);
        swatch.fill(rgb(usageClassColour(usageClass)));
        auto* swatchLabel = new QLabel;
        swatchLabel->setPixmap(swatch);
        mapHead->addWidget(swatchLabel);
        mapHead->addWidget(new QLabel(qs(m_context.translate(usageClassLabel(usageClass)))));
    }
    layout->addLayout(mapHead);

    auto* tiles = new QWidget;
    tiles->setObjectName("sndUsageTiles");
    auto* tileFlow = new shell::FlowLayout(tiles, 6);
    for (const auto& tile : model.tiles) {
        auto* button = new QPushButton;
        button->setObjectName("sndUsageTile");
        button->setFixedSize(usageTileWidth(tile.bytes), 74);
        const QColor colour = rgb(usageClassColour(usageClassOf(tile.styles)));
        button->setStyleSheet(QString("QPushButton#sndUsageTile { background: %1; border: none; border-radius: 8px; "
                                      "text-align: left; padding: 6px; }")
                                  .arg(colour.name()));
        auto* inner = new QVBoxLayout(button);
        inner->setContentsMargins(6, 4, 6, 4);
        inner->setSpacing(2);
        auto* firstLine = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setPixmap(style()
                            ->standardIcon(tile.sound->isUserDrumKit() ? QStyle::SP_MediaVolume : QStyle::SP_MediaPlay)
                            .pixmap(14, 14));
        firstLine->addWidget(icon);
        auto* name = new QLabel;
        name->setObjectName("sndUsageTileName");
        name->setStyleSheet("color: white; font-weight: 600;");
        name->setText(
            name->fontMetrics().elidedText(qs(tile.sound->name()), Qt::ElideRight, usageTileWidth(tile.bytes) - 34));
        firstLine->addWidget(name, 1);
        inner->addLayout(firstLine);
        auto* figures = new QLabel(qs(formatMegabytesOneDecimal(tile.bytes) + "  ·  " +
                                      m_context.translate("{n} stile", {{"n", std::to_string(tile.styles)}})));
        figures->setObjectName("sndUsageTileFigures");
        figures->setStyleSheet("color: rgba(255, 255, 255, 179); font-size: 12px;");
        figures->setWordWrap(true); // a narrow tile puts the style count under the size
        inner->addWidget(figures);
        inner->addStretch(1);
        for (QLabel* label : {icon, name, figures})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setToolTip(qs(usageTileTooltip(m_context.translator, usage.usesOf(*tile.sound))));
        const formats::SoundEntry* sound = tile.sound;
        auto shared = std::make_shared<SoundUsage>(usage);
        connect(button, &QPushButton::clicked, this,
                [this, index, shared, sound] { showSoundDetails(index, *shared, *sound); });
        tileFlow->addWidget(button);
    }
    layout->addWidget(tiles);

    auto* unusedHead = new QHBoxLayout;
    unusedHead->addWidget(heading(
        qs(m_context.translate("Samples pa asnjë lidhje ({n})", {{"n", std::to_string(model.unusedSamples.size())}}))));
    unusedHead->addStretch(1);
    auto* clean = new QPushButton(qs(m_context.translate("Pastro të papërdorurat")));
    clean->setObjectName("sndClean");
    clean->setEnabled(m_state.showSetA && !model.unusedSamples.empty());
    connect(clean, &QPushButton::clicked, this, [this] { cleanUnusedSamples(); });
    unusedHead->addWidget(clean);
    layout->addLayout(unusedHead);
    if (!m_state.showSetA)
        layout->addWidget(shell::detailLabel(qs(m_context.translate("Pastrimi bëhet te SET A."))));
    if (model.unusedSamples.empty())
        layout->addWidget(new QLabel(qs(m_context.translate("Çdo sample përdoret nga një multisample ose Drum Kit."))));
    for (std::size_t i = 0; i < model.unusedSamples.size() && i < 60; ++i) {
        const auto& sample = *model.unusedSamples[i];
        QWidget* row = listRow(QStyle::SP_MessageBoxWarning, qs(formats::korfEntryName(sample.entry)),
                               qs(std::filesystem::path(sample.path).filename().string() + "  ·  " +
                                  formatMegabytesOneDecimal(static_cast<std::int64_t>(sample.size))));
        row->setObjectName("sndUnusedRow");
        layout->addWidget(row);
    }
    if (!model.stylelessSounds.empty()) {
        layout->addWidget(
            heading(qs(m_context.translate("Sounds dhe Drum Kits që s'i përdor asnjë stil i këtij SET-i ({n})",
                                           {{"n", std::to_string(model.stylelessSounds.size())}}))));
        auto* note =
            shell::detailLabel(qs(m_context.translate("Mund të përdoren nga Keyboard Sets ose drejtpërdrejt në "
                                                      "organo, ndaj nuk fshihen automatikisht.")));
        note->setWordWrap(true);
        layout->addWidget(note);
        for (std::size_t i = 0; i < model.stylelessSounds.size() && i < 60; ++i) {
            const auto* sound = model.stylelessSounds[i];
            QWidget* row = listRow(sound->isUserDrumKit() ? QStyle::SP_MediaVolume : QStyle::SP_MediaPlay,
                                   qs(sound->name()), qs(formatMegabytesOneDecimal(soundSampleBytes(*index, *sound))));
            row->setObjectName("sndStylelessRow");
            layout->addWidget(row);
        }
    }
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

void SoundsPanel::cleanUnusedSamples()
{
    const std::size_t linesBefore = m_workspace->logLines().size();
    cleanUnusedSamplesAction(*m_workspace, [this](const std::string& text) {
        shell::Question question;
        question.key = "sndClean";
        question.kind = shell::MessageKind::warning;
        question.title = "Pastro të papërdorurat";
        question.text = text;
        question.choices = {{"sndCleanCancel", "Anulo"}, {"sndCleanGo", "Pastro"}};
        question.defaultChoice = "sndCleanGo";
        question.escapeChoice = "sndCleanCancel";
        return shell::confirm(m_context.interaction, question, "sndCleanGo");
    });
    // "Anulo" logs nothing, so an older status line must not show as this one's answer.
    if (const auto& lines = m_workspace->logLines(); lines.size() > linesBefore)
        log(lines.front());
}

QWidget* SoundsPanel::multisamplesTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage)
{
    auto* tab = new QWidget;
    auto* layout = new QHBoxLayout(tab);
    const auto rows = m_state.multisampleRows(*index);
    const formats::Multisample* selected = m_state.selectedMultisample(rows);
    auto* list = new QListWidget;
    list->setObjectName("sndMultisampleList");
    list->setFixedWidth(320);
    list->setSpacing(3);
    for (const auto* multisample : rows) {
        auto* item = new QListWidgetItem(
            qs(multisample->name() + "\n" + multisampleRowSubtitle(m_context.translator, usage, *multisample)), list);
        item->setData(Qt::UserRole, qs(multisample->idHex()));
        if (multisample == selected)
            list->setCurrentItem(item);
    }
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_state.selectedMultisampleId = item->data(Qt::UserRole).toString().toStdString();
        // Rebuilding from the click's own handler would delete the list under it.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    layout->addWidget(list);
    if (selected) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(new MultisampleKeyMapView(*selected, *index, m_context.translator));
        layout->addWidget(scroll, 1);
    }
    else {
        layout->addStretch(1);
    }
    return tab;
}

QWidget* SoundsPanel::sampleRow(const merge::ResourceIndexPtr& index, const SoundUsage& usage,
                                const std::set<std::string>& unusedIds, const formats::PcmSampleRef& sample)
{
    const bool unused = unusedIds.contains(sample.idHex());
    QWidget* row =
        listRow(unused ? QStyle::SP_MessageBoxWarning : QStyle::SP_FileIcon, qs(formats::korfEntryName(sample.entry)),
                qs(sampleRowSubtitle(m_context.translator, usage, unusedIds, sample)));
    if (canDecodeSample(sample)) {
        auto* play = new QPushButton(qs(m_context.translate("Dëgjo")));
        play->setObjectName("sndPlay");
        connect(play, &QPushButton::clicked, this, [this, index, &sample] { previewSample(m_hooks, *index, sample); });
        auto* save = new QPushButton(qs(m_context.translate("Ruaj WAV")));
        save->setObjectName("sndSaveWav");
        connect(save, &QPushButton::clicked, this, [this, index, &sample] { saveSampleWav(m_hooks, *index, sample); });
        row->layout()->addWidget(play);
        row->layout()->addWidget(save);
    }
    else {
        auto* mark = new QLabel;
        mark->setObjectName("sndUnknownFormat");
        mark->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(18, 18));
        mark->setToolTip(qs(m_context.translate("Format i panjohur i sample-it: s'luhet dhe s'eksportohet")));
        row->layout()->addWidget(mark);
    }
    return row;
}

QWidget* SoundsPanel::samplesTab(const merge::ResourceIndexPtr& index, const SoundUsage& usage)
{
    auto unusedIds = std::make_shared<std::set<std::string>>();
    for (const auto* sample : merge::unusedSamples(*index))
        unusedIds->insert(sample->idHex());
    const auto rows = m_state.sampleRows(*index);
    auto* list = new LazyRowList;
    auto shared = std::make_shared<SoundUsage>(usage);
    list->setRows(static_cast<int>(rows.size()), kRowHeight, [this, index, shared, unusedIds, rows](int i) {
        return sampleRow(index, *shared, *unusedIds, *rows[static_cast<std::size_t>(i)]);
    });
    return list;
}

void SoundsPanel::showSoundDetails(const merge::ResourceIndexPtr& index, const SoundUsage& usage,
                                   const formats::SoundEntry& sound)
{
    const SoundDetails details = collectSoundDetails(*index, usage, sound);
    const bool drumKit = sound.isUserDrumKit();
    QDialog dialog(this);
    dialog.setObjectName("sndDetails");
    dialog.setWindowTitle(qs(m_context.translate(drumKit ? "Drum Kit USER" : "Sound USER") + ": " + sound.name()));
    auto* outer = new QVBoxLayout(&dialog);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(560);
    auto* body = new QWidget;
    auto* lines = new QVBoxLayout(body);
    const auto line = [&](const std::string& text) {
        auto* label = new QLabel(qs(text));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
        return label;
    };
    const auto heading = [&](const std::string& text) {
        QLabel* label = line(text);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    };
    line(m_context.translate("Adresa (MSB/LSB/PC): {a}", {{"a", soundAddressText(sound)}}));
    line(
        m_context.translate("Skedari: {f}  ·  slot {n}", {{"f", sound.path}, {"n", std::to_string(sound.slot() + 1)}}));
    heading(m_context.translate("Përbërja"));
    if (details.multisamples.empty() && details.drumSamples.empty())
        line(m_context.translate(drumKit ? "Ky Drum Kit përdor vetëm drum samples të fabrikës (ROM), jo samples USER."
                                         : "S'ka multisamples USER: përdor vetëm tingujt e fabrikës."));
    if (!details.drumSamples.empty()) {
        line(m_context.translate("{n} drum samples USER", {{"n", std::to_string(details.drumSamples.size())}}));
        for (const auto* drum : details.drumSamples) {
            auto* row = new QHBoxLayout;
            auto* text = new QLabel(qs(drumSampleLine(m_context.translator, *index, *drum)));
            row->addWidget(text, 1);
            const auto ids = drum->sampleIds();
            const auto* first = ids.empty() ? nullptr : index->sampleById(ids.front());
            if (first && canDecodeSample(*first)) {
                auto* play = new QPushButton(qs(m_context.translate("Dëgjo")));
                play->setObjectName("sndDrumPlay");
                connect(play, &QPushButton::clicked, &dialog,
                        [this, index, first] { previewSample(m_hooks, *index, *first); });
                row->addWidget(play);
            }
            lines->addLayout(row);
        }
    }
    for (const auto& [id, multisample] : details.multisamples)
        line(multisample
                 ? m_context.translate("Multisample \"{n}\": {z} zona",
                                       {{"n", multisample->name()}, {"z", std::to_string(multisample->zones.size())}})
                 : m_context.translate("Multisample mungon: {id}", {{"id", id}}));
    if (!details.samples.empty())
        line(m_context.translate(
            "{n} samples PCM, {s} gjithsej",
            {{"n", std::to_string(details.samples.size())}, {"s", formatMegabytesOneDecimal(details.totalBytes)}}));
    if (details.drumSamples.empty())
        for (std::size_t i = 0; i < details.samples.size() && i < 40; ++i) {
            line(sampleDetailLine(*details.samples[i]));
        }
    heading(m_context.translate("Ku përdoret"));
    if (details.uses.empty())
        line(m_context.translate("Nuk përdoret nga asnjë stil i këtij SET-i."));
    for (const auto& use : details.uses)
        line("   • " + use);
    lines->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto* close = new QPushButton(qs(m_context.translate("Mbyll")));
    close->setObjectName("sndDetailsClose");
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    outer->addWidget(close, 0, Qt::AlignRight);
    dialog.resize(600, 520);
    if (m_detailsShown)
        m_detailsShown(dialog);
    dialog.exec();
}

void SoundsPanel::findIdenticalSamplesAction()
{
    const merge::ResourceIndexPtr index = m_state.shownIndex();
    if (!index || m_state.findingIdentical)
        return;
    m_state.findingIdentical = true;
    rebuild();
    std::weak_ptr<bool> alive = m_alive;
    shell::runTask<std::vector<std::vector<std::string>>>(
        m_context.tasks,
        [index](const shell::ProgressReport&) {
            std::vector<std::vector<std::string>> groups;
            for (const auto& group : findIdenticalSamples(index)) {
                std::vector<std::string> texts;
                for (const auto* sample : group)
                    texts.push_back(identicalSampleText(*sample));
                groups.push_back(std::move(texts));
            }
            return groups;
        },
        {},
        [this, alive](shell::TaskResult<std::vector<std::vector<std::string>>> result) {
            const auto open = alive.lock();
            if (!open || !*open)
                return; // the page went meanwhile
            try {
                m_state.identicalGroups = std::move(result.get());
            }
            catch (const std::exception& e) {
                log(m_context.translate("Gabim: {e}",
                                        {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}}));
            }
            m_state.findingIdentical = false;
            rebuild();
        });
}

void registerSoundsPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace)
{
    home.registerPage("sounds", "Tingujt", [workspace](shell::PageContext& context, QWidget* parent) {
        return new SoundsPanel(workspace, context, parent);
    });
}

} // namespace brovane::viewers
