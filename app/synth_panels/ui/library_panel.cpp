/*
 * Draws the synth's library column over a LibraryPanelState, either as a list of tiles with action
 * buttons or, when hidden, as a narrow strip that opens it again. refresh() notes the scroll
 * position, takes down the old widgets and has one of two builders read names, counts, disk
 * folders and load errors afresh. Taps and buttons only call back into the state, so what they
 * change, as well as which buttons are enabled, shows at the next refresh().
 */
#include "app/synth_panels/ui/library_panel.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_panels/ui/synth_widgets.h"
#include "platform/drives.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <set>

namespace brovane::synth_panels {

namespace fs = std::filesystem;

namespace {

// The accent for the chosen tile's text and the main buttons. libraryTile() repeats it in decimal
// for its tinted background (E0, A0, 30 are 224, 160, 48), so the two change together.
constexpr const char* amber = "#E0A030";

// A tile that reports a tap; the buttons inside it take their own clicks.
class TapFrame final : public QFrame {
  public:
    TapFrame(std::function<void()> tap, QWidget* parent) : QFrame(parent), tap_(std::move(tap))
    {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap counts only if the left button is let go inside the tile, so dragging off cancels
        // it. An empty tap_ is allowed.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tap_)
            tap_();
        QFrame::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> tap_;
};

// "LIBRARIA" read upwards in the collapsed strip.
class UpwardLabel final : public QWidget {
  public:
    UpwardLabel(QString text, QWidget* parent) : QWidget(parent), m_text(std::move(text))
    {
        QFont f = font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        f.setWeight(QFont::DemiBold);
        // Set before measuring: the two sizes below come from this font. The text is turned, so
        // its length gives the height and its line height the width.
        setFont(f);
        setMinimumHeight(fontMetrics().horizontalAdvance(m_text) + 8);
        setFixedWidth(fontMetrics().height() + 4);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The origin goes to the bottom left corner and the axes turn by -90 degrees, so x runs up
        // and y runs right. That is why the rectangle has its sides swapped: a widget 20 wide and
        // 90 high draws into one 90 wide and 20 high.
        painter.translate(0, height());
        painter.rotate(-90);
        painter.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, m_text);
    }

  private:
    QString m_text;
};

QString elided(const QLabel* label, const std::string& text, int width)
{
    return label->fontMetrics().elidedText(qs(text), Qt::ElideRight, width);
}

// key becomes the object name by which the button can be found. action is called without a check,
// so it must not be empty.
QToolButton* iconButton(QWidget* parent, const std::string& key, const QString& glyph, const QString& tip, bool enabled,
                        std::function<void()> action)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(qs(key));
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setEnabled(enabled);
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

} // namespace

// The state is held by reference and read at once by refresh(), so it must be ready before the
// panel and outlive it. root_ is made once and refilled by each refresh().
LibraryPanel::LibraryPanel(LibraryPanelState& state, QWidget* parent) : QFrame(parent), state_(state)
{
    setObjectName("synthLibraryPanel");
    setFrameShape(QFrame::StyledPanel);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(6, 6, 6, 6);
    root_->setSpacing(6);
    refresh();
}

// Hides QObject::tr(): the text comes from the state's translation as std::string, hence the qs()
// around it where a widget takes it.
std::string LibraryPanel::tr(const char* source, const shell::TextParams& params) const
{
    return state_.translate(source, params);
}

void LibraryPanel::refresh()
{
    // The collapsed strip has no list, so m_listScroll then keeps the value noted from the last
    // expanded one.
    if (auto* list = findChild<QScrollArea*>("synthLibraries"))
        m_listScroll = list->verticalScrollBar()->value();
    while (QLayoutItem* item = root_->takeAt(0)) {
        // Out of the tree at once, so that nothing finds the old tiles by their keys before they go.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Not deleted on the spot: if a click in one of these tiles leads here, its handler is
            // still running and, in TapFrame, still calls its base class after the tap.
            widget->deleteLater();
        }
        delete item;
    }
    if (state_.hidden())
        buildCollapsed();
    else
        buildExpanded();
}

void LibraryPanel::buildCollapsed()
{
    setFixedWidth(40);
    root_->setContentsMargins(2, 6, 2, 6);
    root_->addWidget(
        iconButton(this, "synthLibShow", "›", qs(tr("Shfaq librarinë")), true, [this] { state_.setHidden(false); }), 0,
        Qt::AlignHCenter);
    root_->addWidget(new UpwardLabel(qs(tr("LIBRARIA")), this), 0, Qt::AlignHCenter);
    root_->addStretch(1);
}

void LibraryPanel::buildExpanded()
{
    setFixedWidth(270);
    root_->setContentsMargins(6, 6, 6, 6);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(qs(tr("LIBRARIA")), header);
    QFont f = title->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    headerRow->addWidget(title, 1);
    headerRow->addWidget(iconButton(header, "synthLibHide", "‹",
                                    qs(tr("Fshih librarinë: më shumë vend për performancat")), true,
                                    [this] { state_.setHidden(true); }));
    root_->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("synthLibraries");
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);

    rows->addWidget(libraryTile(std::nullopt, tr("Të gjitha libraritë"), state_.soundCount(std::nullopt), true,
                                QStyle::SP_FileDialogListView, list));
    // Banks with a stream path, gathered by name just to pick the icon below; banks of other kinds
    // fail the cast and are passed over.
    std::set<std::string> streamed;
    for (const auto& source : synth_model::loadedLibraryBanks())
        if (const auto* bank = dynamic_cast<const synth_model::SoundFontBank*>(source.get());
            bank && bank->streamPath())
            streamed.insert(bank->name());
    for (const std::string& name : state_.names()) {
        const bool set = state_.isSetLibrary(name);
        // A file library loses its extension (Folk.sf2 reads Folk); a set keeps its whole name, as
        // stem() would cut Live 2.1 to Live 2. The tile still gets the full name for the filter
        // and its buttons.
        const std::string label = name == synth_model::defaultLibraryName ? tr("Libraria e programit")
                                  : set                                   ? name
                                                                          : fs::path(name).stem().string();
        const int icon = set                       ? QStyle::SP_FileDialogDetailedView
                         : streamed.contains(name) ? QStyle::SP_DriveHDIcon
                                                   : QStyle::SP_DirIcon;
        rows->addWidget(libraryTile(name, label, state_.soundCount(name), state_.isReadOnly(name), icon, list));
    }
    // A null setting has size 0 and adds no tiles. An entry that is no string is skipped but keeps
    // its index, so the keys below go by the position in the setting.
    const shell::Json roots = state_.context().settings.get("streamPaths");
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!roots[i].is_string())
            continue;
        const std::string root = roots[i].get<std::string>();
        const fs::path path(root);
        // The last folder's name is the title: /mnt/kits gives kits. With a slash at the end
        // filename() is empty, so the parent is asked and /mnt/kits/ gives kits too. A bare root
        // such as / has no relative part and is shown whole.
        const std::string titleText = path.has_relative_path() && !path.filename().empty()
                                          ? path.filename().string()
                                          : (path.has_relative_path() ? path.parent_path().filename().string() : root);
        auto* off = iconButton(list, "synthStreamOff_" + std::to_string(i), "⏏", qs(tr("Shkëput")), !state_.busy(),
                               [this, root] { state_.disconnectStreamRoot(root); });
        const int icon = platform::driveTypeOf(path) == 2 ? QStyle::SP_DriveFDIcon : QStyle::SP_DriveHDIcon;
        QWidget* tile =
            infoTile("synthStreamRoot_" + std::to_string(i), icon, titleText, tr("Lexim direkt nga disku"), off, list);
        tile->setStyleSheet("QLabel{color:#6FB7E8;}");
        rows->addWidget(tile);
    }
    int errorIndex = 0;
    for (const auto& [path, error] : synth_model::libraryLoadErrors()) {
        const std::string file = fs::path(path).filename().empty() ? path : fs::path(path).filename().string();
        QWidget* remove = nullptr;
        if (state_.brokenRemovable(path))
            remove = iconButton(list, "synthLibErrorRemove_" + file, "✕", qs(tr("Hiq")), !state_.busy(),
                                [this, path] { state_.removeBroken(path); });
        QWidget* tile = infoTile("synthLibError_" + std::to_string(errorIndex++), QStyle::SP_MessageBoxWarning, file,
                                 tr(error.text.c_str(), error.params), remove, list);
        rows->addWidget(tile);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->verticalScrollBar()->setValue(m_listScroll);
    root_->addWidget(scroll, 1);

    std::string memory =
        tr("Samples në RAM: {r} · Nga disku: {d}", {{"r", shell::formatMemorySize(state_.librariesRamBytes())},
                                                    {"d", shell::formatMemorySize(synth_model::librarySampleBytes())}});
    if (const std::uint64_t prefetched = synth_model::prefetchedSampleBytes(); prefetched > 0)
        memory += " · " + tr("të paralexuara: {p}", {{"p", shell::formatMemorySize(prefetched)}});
    auto* memoryLine = new QLabel(qs(memory), this);
    memoryLine->setObjectName("synthMemory");
    memoryLine->setStyleSheet("font-size:11px;");
    memoryLine->setWordWrap(true);
    root_->addWidget(memoryLine);
    root_->addWidget(buttons(this));
}

// The icon, the semi-bold title cut to `titleWidth` and the small subtitle of a tile; the row is the tile's layout.
QHBoxLayout* LibraryPanel::tileRow(QFrame* tile, int icon, const std::string& title, int titleWidth,
                                   const std::string& subtitle)
{
    // Built on the tile itself, so it becomes the tile's layout and the tile must not have one
    // yet. Callers add their buttons to the returned row, after the texts, which take the spare
    // width.
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(6);
    auto* iconLabel = new QLabel(tile);
    iconLabel->setPixmap(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)).pixmap(18, 18));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* titleLabel = new QLabel(tile);
    QFont f = titleLabel->font();
    f.setWeight(QFont::DemiBold);
    titleLabel->setFont(f);
    // Cut only now that the semi-bold font is set, as elided() measures with the label's font; the
    // tooltip keeps the full title.
    titleLabel->setText(elided(titleLabel, title, titleWidth));
    titleLabel->setToolTip(qs(title));
    texts->addWidget(titleLabel);
    auto* sub = new QLabel(qs(subtitle), tile);
    sub->setStyleSheet("font-size:11px;");
    sub->setWordWrap(true);
    // A long load error gets four lines at most, so one tile cannot take over the list.
    sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 4 + 2);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    return row;
}

QWidget* LibraryPanel::libraryTile(const std::optional<std::string>& name, const std::string& label, int count,
                                   bool readOnly, int icon, QWidget* parent)
{
    auto* tile = new TapFrame(
        [this, name] {
            if (state_.browser().libraryFilter() != name)
                state_.browser().setLibraryFilter(name);
        },
        parent);
    tile->setObjectName(qs("synthLib_" + name.value_or("all")));
    if (state_.browser().libraryFilter() == name)
        tile->setStyleSheet(QString("#%1{background:rgba(224,160,48,36);border-radius:4px;} QLabel{color:%2;}")
                                .arg(tile->objectName(), amber));
    // The title is cut at 150 to leave room for rename and remove, and at 190 for a read-only
    // library or the tile of all libraries.
    QHBoxLayout* row =
        tileRow(tile, icon, label, readOnly || !name ? 190 : 150, tr("{n} tinguj", {{"n", std::to_string(count)}}));
    // Asked before readOnly, so a set gets its close button either way, and unlike rename and
    // remove it stays enabled while the state is busy.
    if (name && state_.hasSetLibrary(*name)) {
        row->addWidget(iconButton(tile, "synthSetClose_" + *name, "✕", qs(tr("Mbyll")), true,
                                  [this, n = *name] { state_.closeSetLibrary(n); }));
    }
    else if (name && !readOnly) {
        row->addWidget(iconButton(tile, "synthLibRename_" + *name, "✎", qs(tr("Riemërto bibliotekën")), !state_.busy(),
                                  [this, n = *name] { state_.rename(n); }));
        row->addWidget(iconButton(tile, "synthLibRemove_" + *name, "✕", qs(tr("Hiq")), !state_.busy(),
                                  [this, n = *name] { state_.remove(n); }));
    }
    return tile;
}

QWidget* LibraryPanel::infoTile(const std::string& key, int icon, const std::string& title, const std::string& subtitle,
                                QWidget* trailing, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(qs(key));
    QHBoxLayout* row = tileRow(tile, icon, title, trailing ? 160 : 190, subtitle);
    if (trailing) {
        trailing->setParent(tile);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    return tile;
}

QWidget* LibraryPanel::buttons(QWidget* parent)
{
    auto* area = new QWidget(parent);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // One entry of the button table, which is in screen order. caption is also what tr() looks up,
    // key is the object name that the special cases below test, and a null tip means no tooltip.
    struct Action {
        const char* caption;
        const char* key;
        std::function<void()> run;
        bool enabled;
        const char* tip = nullptr;
    };
    const bool idle = !state_.busy();
    const bool anySet = state_.anySetOpen();
    const std::vector<Action> actions = {
        {"Tone Generator", "synthToneGen", [this] { state_.openToneGenerator(); }, idle},
        {"Sampler", "synthSampler", [this] { state_.openSampler(); }, idle},
        {"Importo Korg KMP", "synthKorgKmp", [this] { state_.importKorgKmp(); }, idle},
        {"Importo Kontakt (.nki)", "synthKontakt", [this] { state_.addLibrary(true); }, idle},
        {"Hap set (PCG + KMP)", "synthOpenSet", [this] { state_.openSetAsSoundSource(); }, idle},
        {"Shto bibliotekë", "synthAdd", [this] { state_.addLibrary(); }, idle},
        {"Nga disku (pa RAM)", "synthStream", [this] { state_.linkDiskLibraries(); }, idle},
        {"Save Set (gjithçka)", "synthSaveAll", [this] { state_.saveSynthSet(); }, idle},
        {"Seti Korg → .sf2", "synthFromSet", [this] { state_.buildLibraryFromSets(); }, idle && anySet,
         "Kthen tingujt USER të setit Korg të hapur (PCG + KMP) në një bibliotekë .sf2. Performancat, tingujt dhe "
         "presetet ruhen me \"Save Set\"."},
        {"Hap dosjen", "synthFolder", [this] { state_.openLibraryFolder(); }, true},
    };
    // Wrapped as words are: a button goes on the row while it fits the column's width.
    constexpr int rowWidth = 258;
    // 258 is the panel's 270 less the margins of 6 on either side, both set in buildExpanded(), so
    // they change together.
    QHBoxLayout* row = nullptr;
    int used = 0;
    for (const Action& action : actions) {
        auto* button = new QPushButton(qs(tr(action.caption)), area);
        button->setObjectName(action.key);
        button->setEnabled(action.enabled);
        if (action.tip)
            button->setToolTip(qs(tr(action.tip)));
        if (std::string_view(action.key) == "synthFolder")
            button->setFlat(true);
        if (std::string_view(action.key) == "synthSampler" || std::string_view(action.key) == "synthToneGen" ||
            std::string_view(action.key) == "synthSaveAll")
            button->setStyleSheet(QString("QPushButton:enabled{background:%1;color:black;}").arg(amber));
        // run is copied, as the table is gone by the time of a click.
        QObject::connect(button, &QPushButton::clicked, button, [run = action.run] { run(); });
        const int width = button->sizeHint().width();
        // Buttons of 120 and 100 use 226 with the gap; one of 40 would make 272, over 258, so it
        // starts a new row. A button wider than the row gets one to itself.
        if (!row || used + 6 + width > rowWidth) {
            row = new QHBoxLayout();
            row->setSpacing(6);
            column->addLayout(row);
            used = 0;
        }
        else {
            used += 6;
        }
        row->addWidget(button);
        used += width;
    }
    // The stretch goes in last, when the rows are complete, and keeps the buttons to the left.
    for (int i = 0; i < column->count(); ++i)
        if (auto* line = dynamic_cast<QHBoxLayout*>(column->itemAt(i)->layout()))
            line->addStretch(1);
    return area;
}

} // namespace brovane::synth_panels
