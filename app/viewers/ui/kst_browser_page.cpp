#include "app/viewers/ui/kst_browser_page.h"

#include "app/devices/midi_devices.h"
#include "app/shell/translate.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace brovane::viewers {

namespace {

using shell::qs;

QLabel* centred(const QString& text, const char* key)
{
    auto* label = new QLabel(text);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void addFileRows(QListWidget* list, const std::vector<formats::KstFileRef>& files, const shell::Translator& translate)
{
    list->clear();
    for (const formats::KstFileRef& file : files) {
        const std::string subtitle = file.error ? "KUJDES: " + translate(*file.error) : file.relativePath;
        list->addItem(qs(file.name + "\n" + subtitle));
    }
}

std::string withoutPdc(const std::string& name)
{
    return name.ends_with(".pdc") ? name.substr(0, name.size() - 4) : name;
}

int noteOnCount(const formats::KstClip& clip)
{
    int count = 0;
    for (const formats::MidiEvent& event : clip.events())
        if ((event.status & 0xF0) == 0x90 && event.data.size() >= 2 && event.data[1] > 0)
            ++count;
    return count;
}

std::string valueOrDash(const std::optional<int>& value)
{
    return value ? std::to_string(*value) : "—";
}

} // namespace

KstBrowserPage::KstBrowserPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                               KstBrowserState::Hooks hooks, QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context)
{
    setObjectName("kstBrowserPage");
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_title = shell::titleLabel({}, 1.4);
    m_title->setObjectName("kstTitle");
    bar->addWidget(m_title, 1);
    m_open = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), qs(context.translate("Hap KST")));
    m_open->setObjectName("kstOpen");
    bar->addWidget(m_open);
    column->addLayout(bar);

    m_stack = new QStackedWidget;
    m_stack->addWidget(centred(qs(context.translate("Hap një dosje .KST të Pa5X: Brovane lexon stilet, elementet, "
                                                    "track-et, tingujt, Keyboard Sets dhe Pads.")),
                               "kstHint"));
    auto* busyPage = new QWidget;
    auto* busyColumn = new QVBoxLayout(busyPage);
    auto* busy = new QProgressBar;
    busy->setObjectName("kstBusy");
    busy->setRange(0, 0);
    busy->setMaximumWidth(240);
    busyColumn->addStretch(1);
    busyColumn->addWidget(busy, 0, Qt::AlignCenter);
    busyColumn->addStretch(1);
    m_stack->addWidget(busyPage);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName("kstTabs");
    m_tabs->tabBar()->setUsesScrollButtons(true);
    auto* stylesTab = new QWidget;
    auto* stylesRow = new QHBoxLayout(stylesTab);
    auto* left = new QWidget;
    left->setFixedWidth(320);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit;
    m_search->setObjectName("kstSearch");
    m_search->setPlaceholderText(qs(context.translate("Kërko emër")));
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    leftColumn->addWidget(m_search);
    m_styles = new QListWidget;
    m_styles->setObjectName("kstStyles");
    m_styles->setSelectionMode(QAbstractItemView::NoSelection);
    m_styles->setSpacing(3);
    leftColumn->addWidget(m_styles, 1);
    stylesRow->addWidget(left);
    auto* pane = new QWidget;
    pane->setObjectName("kstStylePane");
    m_pane = new QVBoxLayout(pane);
    stylesRow->addWidget(pane, 1);
    m_tabs->addTab(stylesTab, {});
    m_keyboardSets = new QListWidget;
    m_keyboardSets->setObjectName("kstKeyboardSets");
    m_keyboardSets->setSpacing(3);
    m_tabs->addTab(m_keyboardSets, {});
    m_pads = new QListWidget;
    m_pads->setObjectName("kstPads");
    m_pads->setSpacing(3);
    m_tabs->addTab(m_pads, {});
    auto* soundsTab = new QWidget;
    m_sounds = new QVBoxLayout(soundsTab);
    m_tabs->addTab(soundsTab, {});
    m_stack->addWidget(m_tabs);
    column->addWidget(m_stack, 1);
    m_status = new QLabel;
    m_status->setObjectName("kstStatus");
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    if (!hooks.openLease)
        hooks.openLease = [] { return std::unique_ptr<devices::MidiOutPort>(devices::acquireSharedMidiOutput()); };
    if (!hooks.listOutputs)
        hooks.listOutputs = [] { return devices::listMidiOutputs(); };
    m_state = std::make_unique<KstBrowserState>(m_workspace, context, std::move(hooks));
    connect(m_open, &QPushButton::clicked, this, [this] { m_state->pickAndOpenKst(); });
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state->setSearchText(text.toStdString()); });
    connect(m_styles, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_state->selectStyle(item->data(Qt::UserRole).toInt()); });
    m_changes = m_state->subscribe([this] { rebuild(); });
    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            rebuild();
    });
    rebuild();
}

KstBrowserPage::~KstBrowserPage()
{
    m_workspaceEvents = {};
    m_changes = {};
    m_state->close();
}

void KstBrowserPage::rebuild()
{
    const auto& document = m_state->document();
    m_title->setText(document ? qs("Pa5X  ·  " + document->path.filename().string()) : qs("Pa5X (KST)"));
    m_open->setEnabled(!m_state->busy());
    const auto& lines = m_workspace->logLines();
    m_status->setText(lines.empty() ? QString() : qs(lines.front()));
    if (m_state->busy()) {
        m_stack->setCurrentIndex(1);
        return;
    }
    if (!document) {
        m_stack->setCurrentIndex(0);
        return;
    }
    m_stack->setCurrentIndex(2);
    const auto count = [](std::size_t n) { return shell::TextParams{{"n", std::to_string(n)}}; };
    const std::size_t sounds = m_state->resourceIndex() ? m_state->resourceIndex()->sounds.size() : 0;
    m_tabs->setTabText(0, qs(m_context.translate("Stilet ({n})", count(document->styles.size()))));
    m_tabs->setTabText(1, qs(m_context.translate("Keyboard Sets ({n})", count(document->keyboardSetFiles.size()))));
    m_tabs->setTabText(2, qs(m_context.translate("Pads ({n})", count(document->padFiles.size()))));
    m_tabs->setTabText(3, qs(m_context.translate("Sounds ({n})", count(sounds))));

    m_styles->clear();
    const int selected = m_state->selectedStyleIndex();
    for (const int i : m_state->filteredStyles()) {
        const formats::KstStyle& style = document->styles[static_cast<std::size_t>(i)];
        auto* item = new QListWidgetItem(qs(style.name + "\n" + m_state->styleSubtitle(style)), m_styles);
        item->setData(Qt::UserRole, i);
        if (i == selected) {
            QColor tint = palette().color(QPalette::Highlight);
            tint.setAlphaF(0.18);
            item->setBackground(tint);
        }
    }
    rebuildStylePane();
    addFileRows(m_keyboardSets, document->keyboardSetFiles, m_context.translator);
    addFileRows(m_pads, document->padFiles, m_context.translator);
    rebuildSounds();
}

void KstBrowserPage::rebuildStylePane()
{
    shell::clearLayoutLater(m_pane);
    const formats::KstStyle* style = m_state->selectedStyle();
    if (!style) {
        m_pane->addWidget(centred("Ky KST s'ka stile USER.", "kstNoStyles"));
        return;
    }
    auto* name = new QLabel(qs(style->name));
    name->setObjectName("kstStyleName");
    QFont font = name->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    name->setFont(font);
    m_pane->addWidget(name);
    std::string line;
    if (style->tempo)
        line = m_context.translate("Tempo {t} BPM", {{"t", std::to_string(*style->tempo)}}) + "  ·  ";
    m_pane->addWidget(shell::wrapped(shell::detailLabel(qs(line + style->fileName))));

    auto* chips = new QWidget;
    auto* chipFlow = new shell::FlowLayout(chips, 6);
    const int chosen = m_state->selectedElementIndex();
    for (std::size_t e = 0; e < style->elements.size(); ++e) {
        auto* chip = new QPushButton(qs(style->elements[e].name));
        chip->setObjectName(qs("kstElement" + std::to_string(e)));
        chip->setCheckable(true);
        chip->setChecked(static_cast<int>(e) == chosen);
        connect(chip, &QPushButton::clicked, this, [this, e] { m_state->selectElement(static_cast<int>(e)); });
        chipFlow->addWidget(chip);
    }
    m_pane->addWidget(chips);

    auto* buttons = new QHBoxLayout;
    const bool playing = m_state->playing();
    auto* play = new QPushButton(QWidget::style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay),
                                 qs(m_context.translate(playing ? "Ndalo" : "Dëgjo elementin")));
    play->setObjectName("kstPlay");
    play->setEnabled(chosen >= 0);
    connect(play, &QPushButton::clicked, this, [this] {
        if (m_state->playing())
            m_state->stopElementPlayback();
        else
            m_state->playElement();
    });
    buttons->addWidget(play);
    auto* exportOne = new QPushButton(qs(m_context.translate("Eksporto MIDI")));
    exportOne->setObjectName("kstExportMidi");
    exportOne->setEnabled(chosen >= 0);
    connect(exportOne, &QPushButton::clicked, this, [this] { m_state->exportMidi(false); });
    buttons->addWidget(exportOne);
    auto* exportAll = new QPushButton(qs(m_context.translate("Konverto stilin në MIDI (të gjitha elementet)")));
    exportAll->setObjectName("kstExportAll");
    connect(exportAll, &QPushButton::clicked, this, [this] { m_state->exportMidi(true); });
    buttons->addWidget(exportAll);
    buttons->addStretch(1);
    m_pane->addLayout(buttons);

    if (const formats::KstElement* element = m_state->selectedElement()) {
        auto* table = new QTableWidget(static_cast<int>(element->clips.size()), 5);
        table->setObjectName("kstTracks");
        QStringList headers;
        for (const char* header : {"Track", "Tingulli (MSB,LSB,PC)", "Vol", "Exp", "Nota"})
            headers << qs(m_context.translate(header));
        table->setHorizontalHeaderLabels(headers);
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        for (int r = 0; r < static_cast<int>(element->clips.size()); ++r) {
            const formats::KstClip& clip = element->clips[static_cast<std::size_t>(r)];
            const std::string cells[] = {withoutPdc(clip.name()), m_state->soundCellLabel(clip.programSelection()),
                                         valueOrDash(clip.controllerValue(7)), valueOrDash(clip.controllerValue(11)),
                                         std::to_string(noteOnCount(clip))};
            for (int c = 0; c < 5; ++c) {
                auto* cell = new QTableWidgetItem(qs(cells[c]));
                if (c >= 2)
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table->setItem(r, c, cell);
            }
        }
        m_pane->addWidget(table, 1);
    }
    else
        m_pane->addStretch(1);
    m_pane->addWidget(shell::wrapped(
        shell::detailLabel(qs(m_context.translate("Me Brovane Synth tingujt USER luhen me samples e setit. Tingujt e "
                                                  "fabrikës Korg luhen me bibliotekën e programit, jo me tingujt e "
                                                  "organos.")))));
}

void KstBrowserPage::rebuildSounds()
{
    shell::clearLayoutLater(m_sounds);
    const auto& index = m_state->resourceIndex();
    if (!index || index->sounds.empty()) {
        m_sounds->addWidget(centred(qs(m_context.translate("Ky SET s'ka Sounds USER.")), "kstNoSounds"));
        return;
    }
    auto* list = new QListWidget;
    list->setObjectName("kstSounds");
    list->setSpacing(3);
    for (const formats::SoundEntry& sound : index->sounds) {
        const bool kit = sound.isUserDrumKit();
        auto* item = new QListWidgetItem(
            style()->standardIcon(kit ? QStyle::SP_DriveCDIcon : QStyle::SP_MediaVolume),
            qs(sound.name() + (kit ? "  ·  Drum Kit" : "") + "\n" + m_state->soundSubtitle(sound)), list);
        item->setFlags(Qt::ItemIsEnabled);
    }
    m_sounds->addWidget(list);
}

void registerKstBrowserPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                            KstBrowserState::Hooks hooks)
{
    home.registerPage("kstBrowser", "Pa5X", [workspace, hooks](shell::PageContext& context, QWidget* parent) {
        return new KstBrowserPage(workspace, context, hooks, parent);
    });
    // A KST folder handed over by another page (the library, a folder chosen where a Pa4X set was expected) shows
    // this page, which takes the folder and opens it.
    auto* watcher = new QObject(&home);
    auto subscription =
        std::make_shared<shell::Subscription>(workspace->subscribe([&home](merge::WorkspaceEvent event) {
            if (event == merge::WorkspaceEvent::kstFolderChosen)
                home.state().showPage("kstBrowser");
        }));
    QObject::connect(watcher, &QObject::destroyed, [subscription]() mutable { subscription.reset(); });
}

} // namespace brovane::viewers
