#include "app/style_editor/ui/parts_panel.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/style_editor_state.h"

#include "app/shell/text_helpers.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_editor/ui/mixer_fx_tab.h"
#include "app/style_editor/ui/mixer_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::style_editor {

namespace {

constexpr const char* kSelectedFill = "#ffd54f";

// Runs after the click that asked for it: the change rebuilds the page and the clicked control with it.
void later(QWidget* parent, std::function<void()> action)
{
    QTimer::singleShot(0, parent, std::move(action));
}

// A row that selects its track when tapped outside its buttons.
class PartRow : public QFrame {
  public:
    PartRow(std::function<void()> tap, QWidget* parent) : QFrame(parent), m_tap(std::move(tap)) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_tap)
            m_tap();
        QFrame::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> m_tap;
};

std::optional<int> trackListPosition(const std::vector<std::pair<std::string, int>>& trackList, const std::string& name)
{
    for (std::size_t i = 0; i < trackList.size(); ++i)
        if (trackList[i].first == name)
            return static_cast<int>(i);
    return std::nullopt;
}

} // namespace

QWidget* buildPartsPanel(StyleEditorState& state, const std::vector<TrackRow>& parts,
                         std::function<void(int)> changeSound, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const bool editable = !state.isReadOnly();
    auto* panel = new QWidget(parent);
    panel->setObjectName("seParts");
    panel->setFixedWidth(230);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->addWidget(boldLabel("PARTS", panel));
    head->addStretch(1);
    if (!state.mutedTracks.empty() || !state.soloTracks.empty()) {
        auto* clear = new QPushButton(shell::qs(context.translate("Hiq M/S")), panel);
        clear->setObjectName("seClearMarks");
        clear->setFlat(true);
        clear->setStyleSheet("QPushButton { color: #f9a825; font-weight: bold; }");
        QObject::connect(clear, &QPushButton::clicked, panel,
                         [&state, panel] { later(panel, [&state] { state.tracks().clearTrackMarks(); }); });
        head->addWidget(clear);
    }
    column->addLayout(head);

    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    const int selected = state.trackIndex.value_or(0);
    const auto trackList = state.trackList();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int index = static_cast<int>(i);
        const TrackRow& part = parts[i];
        const QString key = QString("sePart%1").arg(index);
        auto* row =
            new PartRow([&state, panel, index] { later(panel, [&state, index] { state.selectTrack(index); }); }, list);
        row->setObjectName(key);
        const bool isSelected = index == selected;
        row->setProperty("selected", isSelected);
        row->setStyleSheet(isSelected
                               ? QString("#%1 { background: %2; } #%1 QLabel { color: black; }").arg(key, kSelectedFill)
                               : QString("#%1 { background: rgba(0, 0, 0, 12); }").arg(key));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(6, 4, 6, 4);
        auto* first = new QHBoxLayout;
        auto* name = boldLabel(shell::qs(part.name), row);
        first->addWidget(name, 1);
        auto* count = new QLabel(QString::number(part.events), row);
        count->setObjectName(key + "count");
        first->addWidget(count);
        if (const auto position = trackListPosition(trackList, part.name)) {
            const int p = *position;
            for (const bool solo : {false, true}) {
                QPushButton* mark = trackMarkButton(key + (solo ? "solo" : "mute"), solo,
                                                    (solo ? state.soloTracks : state.mutedTracks).contains(p), row);
                QObject::connect(mark, &QPushButton::clicked, row, [&state, panel, p, solo] {
                    later(panel, [&state, p, solo] { state.tracks().toggleTrackMark(solo, p); });
                });
                first->addWidget(mark);
            }
        }
        const std::string lower = shell::lowerAscii(part.name);
        if (lower.starts_with("drum") || lower.starts_with("perc")) {
            auto* full = new QToolButton(row);
            full->setObjectName(key + "full");
            full->setIcon(row->style()->standardIcon(QStyle::SP_TitleBarMaxButton));
            full->setToolTip(shell::qs(context.translate("Hape në gjithë ekranin")));
            full->setAutoRaise(true);
            QObject::connect(full, &QToolButton::clicked, row, [&state, panel, index] {
                later(panel, [&state, index] { state.tracks().openTrackInFullScreen(index); });
            });
            first->addWidget(full);
        }
        lines->addLayout(first);
        const bool canChange = editable && static_cast<bool>(changeSound);
        auto* sound = new QPushButton(row);
        sound->setObjectName(key + "sound");
        sound->setFlat(true);
        sound->setStyleSheet("QPushButton { text-align: left; border: none; }");
        if (editable)
            sound->setIcon(row->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        sound->setText(QFontMetrics(sound->font()).elidedText(shell::qs(part.sound), Qt::ElideRight, 170));
        sound->setToolTip(editable ? shell::qs(context.translate("Kliko për të ndryshuar tingullin"))
                                   : shell::qs(context.translate("Shtyp \"Hape për redaktim\" për ta ndryshuar")));
        if (canChange)
            QObject::connect(sound, &QPushButton::clicked, row, [panel, changeSound, index] {
                later(panel, [changeSound, index] { changeSound(index); });
            });
        lines->addWidget(sound);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return panel;
}

QWidget* buildTrackChips(StyleEditorState& state, const std::vector<std::string>& names, const std::set<int>& withNotes,
                         QWidget* parent)
{
    auto* bar = new QWidget(parent);
    bar->setObjectName("seTrackChips");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const auto chip = [&](const QString& key, const QString& text, std::optional<int> track, bool bold) {
        auto* button = new QPushButton(text, bar);
        button->setObjectName(key);
        button->setCheckable(true);
        button->setChecked(state.trackIndex == track);
        QFont font = button->font();
        font.setBold(bold);
        font.setWeight(bold ? QFont::Bold : QFont::Light);
        button->setFont(font);
        if (button->isChecked())
            button->setStyleSheet(QString("QPushButton { background: %1; color: black; }").arg(kSelectedFill));
        QObject::connect(button, &QPushButton::clicked, bar, [&state, bar, track] {
            later(bar, [&state, track] { state.tracks().chooseTrackChip(track); });
        });
        row->addWidget(button);
    };
    chip("seChipAll", "All", std::nullopt, true);
    for (std::size_t i = 0; i < names.size(); ++i)
        chip(QString("seChip%1").arg(i), shell::qs(names[i]), static_cast<int>(i),
             withNotes.contains(static_cast<int>(i)));
    row->addStretch(1);
    return bar;
}

std::vector<QWidget*> buildFullScreenHeaderControls(StyleEditorState& state, const std::string& styleName,
                                                    const std::vector<std::pair<int, std::string>>& elements,
                                                    const std::string& currentElement,
                                                    std::function<void(int)> chooseElement,
                                                    const std::vector<TrackRow>& parts, QWidget* parent)
{
    std::vector<QWidget*> controls;
    if (!state.link.fullScreen)
        return controls;
    const shell::PageContext& context = state.context();
    if (state.isReadOnly()) {
        auto* reopen = new QPushButton(shell::qs(context.translate("Hape për redaktim")), parent);
        reopen->setObjectName("seFsOpenForEditing");
        QObject::connect(reopen, &QPushButton::clicked, parent,
                         [&state, parent] { later(parent, [&state] { state.opening().openSourceForEditing(); }); });
        controls.push_back(reopen);
    }
    controls.push_back(boldLabel(shell::qs(styleName), parent));
    const auto menuButton = [parent](const char* key, const std::string& label) {
        auto* button = new QToolButton(parent);
        button->setObjectName(key);
        button->setText(shell::qs(label));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(new QMenu(button));
        return button;
    };
    QToolButton* element = menuButton("seFsElement", currentElement);
    for (const auto& [index, label] : elements) {
        QAction* action = element->menu()->addAction(shell::qs(label));
        action->setObjectName(QString("seFsElement%1").arg(index));
        const int chosen = index;
        QObject::connect(action, &QAction::triggered, parent, [parent, chooseElement, chosen] {
            later(parent, [chooseElement, chosen] { chooseElement(chosen); });
        });
    }
    controls.push_back(element);
    if (parts.size() > 1) {
        const int shown = std::clamp(state.trackIndex.value_or(0), 0, static_cast<int>(parts.size()) - 1);
        QToolButton* track = menuButton("seFsTrack", parts[static_cast<std::size_t>(shown)].name);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            QAction* action = track->menu()->addAction(shell::qs(parts[i].name));
            action->setObjectName(QString("seFsTrack%1").arg(i));
            const int index = static_cast<int>(i);
            QObject::connect(action, &QAction::triggered, parent,
                             [&state, parent, index] { later(parent, [&state, index] { state.selectTrack(index); }); });
        }
        controls.push_back(track);
    }
    auto* toggle = new QPushButton(parent->style()->standardIcon(QStyle::SP_FileDialogListView), "PARTS", parent);
    toggle->setObjectName("seFsParts");
    if (state.partsInFullScreen)
        toggle->setStyleSheet(QString("QPushButton { background: %1; color: black; }").arg(kSelectedFill));
    QObject::connect(toggle, &QPushButton::clicked, parent,
                     [&state, parent] { later(parent, [&state] { state.tracks().togglePartsInFullScreen(); }); });
    controls.push_back(toggle);
    return controls;
}

} // namespace brovane::style_editor
