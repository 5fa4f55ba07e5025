#include "app/style_editor/ui/chord_table_tab.h"

#include "app/formats/style_content.h"
#include "app/players/chords.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/chord_table.h"
#include "app/style_editor/kst_track_params.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/ui/mixer_fx_tab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace brovane::style_editor {

namespace {

// Yellow fill, yellow frame and neither must stay apart at a glance.
constexpr const char* kYellow = "#ffd54f";
constexpr const char* kFaintFill = "#eceff1";
constexpr const char* kFaintFrame = "#cfd8dc";

constexpr std::array<const char*, 12> kKeyNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

int selectedElement(const StyleEditorState& state)
{
    return std::clamp(state.elementIndex, 0, 14);
}

// Commits after the signal that asked for it has returned: the edit rebuilds the page and the sender with it.
void commitLater(StyleEditorState& state, QWidget* parent, const std::string& label,
                 StyleEditorState::StyleTransform transform)
{
    QTimer::singleShot(0, parent,
                       [&state, label, transform = std::move(transform)] { state.editCurrentStyle(label, transform); });
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QComboBox* dropdown(const QString& key, const std::vector<QString>& items, std::optional<int> selected, bool enabled,
                    QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    for (const QString& item : items)
        box->addItem(item);
    box->setCurrentIndex(selected.value_or(-1));
    box->setEnabled(enabled);
    return box;
}

} // namespace

QWidget* buildChordTableTab(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const int element = selectedElement(state);
    auto* scroll = tabScrollArea("seChordTable", parent);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->addWidget(note(shell::qs(context.translate(
                               "Te {e}: kur njihet ky akord, luhet ky Chord Variation. (cv) në kllapa është bosh dhe e "
                               "hesht elementin për atë akord. Te SET-i i Pa4X tabela vlen për të gjitha track-et e "
                               "elementit.",
                               {{"e", kElementNames[static_cast<std::size_t>(element)]}})),
                           content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    constexpr int kPerRow = 6;
    const std::vector<ChordTableEntry> entries =
        chordTableEntries(style.elements.at(static_cast<std::size_t>(element)), element);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int at = static_cast<int>(i);
        auto* cell = new QHBoxLayout;
        auto* label = new QLabel(shell::qs(entries[i].label), content);
        label->setMinimumWidth(56);
        cell->addWidget(label);
        std::vector<QString> items;
        for (const std::string& item : entries[i].items)
            items.push_back(shell::qs(item));
        QComboBox* box =
            dropdown(QString("seChordEntry%1").arg(at), items, entries[i].selected, !state.isReadOnly(), content);
        QObject::connect(box, &QComboBox::activated, content, [&state, parent, element, at](int k) {
            commitLater(state, parent, "Chord Table", [element, at, k](const formats::KorfItem& item) {
                return setChordTableEntry(item, element, at, k);
            });
        });
        cell->addWidget(box);
        cell->addStretch(1);
        grid->addLayout(cell, at / kPerRow, at % kPerRow);
    }
    // A short table keeps its cells together at the left.
    grid->setColumnStretch(kPerRow, 1);
    column->addLayout(grid);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget* buildChordVariationGrid(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    auto* scroll = tabScrollArea("seChordVariationGrid", parent);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->addWidget(
        note(shell::qs(context.translate("E verdhë: CV ka të dhëna te track-u i zgjedhur. Kornizë e verdhë: ka "
                                         "të dhëna te track-e të tjera. Gri: bosh.")),
             content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    int row = 0;
    // Rows as the element menu orders them: Intro1..3, Var1..4, Fill1..4, Break, End1..3.
    for (const int e : kElementMenuOrder) {
        grid->addWidget(new QLabel(kElementNames[static_cast<std::size_t>(e)], content), row, 0);
        const formats::StyleElement& element = style.elements.at(static_cast<std::size_t>(e));
        for (int k = 0; k < chordVariationCount(e); ++k) {
            const ChordVariationCellView view = chordVariationCell(element, k, state.trackIndex);
            auto* cell = new QLabel(shell::qs(view.label), content);
            cell->setObjectName(QString("seCvCell%1_%2").arg(e).arg(k));
            cell->setAlignment(Qt::AlignCenter);
            cell->setMinimumSize(64, 26);
            cell->setProperty("dataOnTrack", view.dataOnTrack);
            cell->setProperty("dataAtAll", view.dataAtAll);
            cell->setStyleSheet(
                QString("QLabel { background: %1; color: %2; border: %3 solid %4; border-radius: 3px; }")
                    .arg(view.dataOnTrack ? kYellow : kFaintFill)
                    .arg(view.dataOnTrack ? "black" : "#546e7a")
                    .arg(view.dataAtAll ? "2px" : "1px")
                    .arg(view.dataAtAll ? shell::colourName(shell::ColourRole::marker) : QString(kFaintFrame)));
            grid->addWidget(cell, row, k + 1);
        }
        ++row;
    }
    grid->setColumnStretch(7, 1);
    column->addLayout(grid);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget* buildMixerCvControls(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const int element = selectedElement(state);
    const int cv = state.chordVariation;
    const bool editable = !state.isReadOnly();
    auto* row = new QWidget(parent);
    row->setObjectName("seMixerCvControls");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool present = chordVariationOf(style.elements.at(static_cast<std::size_t>(element)), cv) != nullptr;
    auto* remove = new QPushButton(row->style()->standardIcon(QStyle::SP_TrashIcon),
                                   shell::qs(context.translate("Delete Current Chord Variation")), row);
    remove->setObjectName("seDeleteCv");
    remove->setEnabled(editable && present);
    QObject::connect(remove, &QPushButton::clicked, row, [&state, parent, element, cv] {
        commitLater(state, parent, "Delete CV" + std::to_string(cv + 1), [element, cv](const formats::KorfItem& item) {
            return deleteChordVariationEvents(item, element, cv);
        });
    });
    layout->addWidget(remove);
    if (const auto current = originalKeyChordOf(style, element, cv, state.trackIndex)) {
        const int track = *state.trackIndex;
        layout->addSpacing(16);
        layout->addWidget(new QLabel(
            shell::qs(context.translate("Original Key/Chord të {t}",
                                        {{"t", formats::kStyleTrackNames[static_cast<std::size_t>(track)]}})),
            row));
        std::vector<QString> keys(kKeyNames.begin(), kKeyNames.end());
        QComboBox* key = dropdown("seOriginalKey", keys, current->key, editable, row);
        std::vector<QString> chords;
        for (const players::ChordType& type : players::chordTypes())
            chords.push_back(shell::qs(std::string(type.displayName())));
        QComboBox* chord = dropdown("seOriginalChord", chords, std::clamp(current->chord, 0, 23), editable, row);
        const OriginalKeyChord stored = *current;
        QObject::connect(key, &QComboBox::activated, row, [&state, parent, element, cv, track, stored](int n) {
            commitLater(state, parent, "Original Key", [=](const formats::KorfItem& item) {
                return setTrackOriginalKeyChord(item, element, cv, track, n, stored.chord);
            });
        });
        QObject::connect(chord, &QComboBox::activated, row, [&state, parent, element, cv, track, stored](int c) {
            commitLater(state, parent, "Original Chord", [=](const formats::KorfItem& item) {
                return setTrackOriginalKeyChord(item, element, cv, track, stored.key, c);
            });
        });
        layout->addWidget(key);
        layout->addWidget(chord);
    }
    layout->addStretch(1);
    return row;
}

QWidget* buildKstChordTableTab(StyleEditorState& state, const formats::KstElement& element,
                               const formats::SharedBytes& bytes, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    auto* scroll = tabScrollArea("seKstChordTable", parent);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    scroll->setWidget(content);
    if (element.clips.empty())
        return scroll;
    const int shown =
        state.trackIndex && *state.trackIndex < static_cast<int>(element.clips.size()) ? *state.trackIndex : 0;
    const std::string track = element.clips[static_cast<std::size_t>(shown)].name();
    const auto description = readKstClipDescription(bytes, element.name, track);
    const auto table = parseKstChordTable(description.value_or(""));
    if (table.empty()) {
        auto* none = new QLabel(shell::qs(context.translate("Ky track s'ka Chord Table.")), content);
        none->setObjectName("seKstNoChordTable");
        column->addWidget(none);
        column->addStretch(1);
        return scroll;
    }
    auto* head = new QHBoxLayout;
    std::string trackName = track;
    if (trackName.size() > 4 && trackName.ends_with(".pdc"))
        trackName.resize(trackName.size() - 4);
    head->addWidget(
        new QLabel(shell::qs(context.translate("Te {t}, {e}", {{"t", trackName}, {"e", element.name}})), content));
    auto* all = new QPushButton("All tracks", content);
    all->setObjectName("seKstChordAllTracks");
    all->setCheckable(true);
    all->setChecked(state.settings.chordTableAllTracks);
    if (state.settings.chordTableAllTracks)
        all->setStyleSheet(QString("QPushButton { background: %1; color: black; }").arg(kYellow));
    QObject::connect(all, &QPushButton::clicked, content, [&state, parent] {
        QTimer::singleShot(0, parent, [&state] {
            state.closeAndRefresh(
                [&state] { state.settings.chordTableAllTracks = !state.settings.chordTableAllTracks; });
        });
    });
    head->addWidget(all);
    head->addStretch(1);
    column->addLayout(head);

    std::vector<std::string> tracks;
    if (state.settings.chordTableAllTracks)
        for (const formats::KstClip& clip : element.clips)
            tracks.push_back(clip.name());
    else
        tracks.push_back(track);
    const std::string elementName = element.name;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    constexpr int kPerRow = 6;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [chord, current] = table[i];
        std::vector<int> numbers{current};
        for (int cv = 1; cv <= 6; ++cv)
            if (cv != current)
                numbers.push_back(cv);
        std::vector<QString> items;
        for (const int cv : numbers)
            items.push_back(QString("CV%1").arg(cv));
        auto* cell = new QHBoxLayout;
        auto* label = new QLabel(shell::qs(chord), content);
        label->setMinimumWidth(72);
        cell->addWidget(label);
        QComboBox* box = dropdown(QString("seKstChordEntry%1").arg(i), items, 0, !state.isReadOnly(), content);
        QObject::connect(
            box, &QComboBox::activated, content, [&state, parent, numbers, elementName, tracks, chord = chord](int at) {
                const int cv = numbers.at(static_cast<std::size_t>(at));
                QTimer::singleShot(0, parent, [&state, elementName, tracks, chord, cv] {
                    state.editCurrentKstStyle("Chord Table", [=](const formats::SharedBytes& b) {
                        return formats::SharedBytes(setKstChordVariation(b, elementName, tracks, chord, cv));
                    });
                });
            });
        cell->addWidget(box);
        cell->addStretch(1);
        const int at = static_cast<int>(i);
        grid->addLayout(cell, at / kPerRow, at % kPerRow);
    }
    // A short table keeps its cells together at the left.
    grid->setColumnStretch(kPerRow, 1);
    column->addLayout(grid);
    column->addStretch(1);
    return scroll;
}

} // namespace brovane::style_editor
