#include "app/style_editor/ui/kst_track_params_tab.h"

#include "app/convert/clip_parameters.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/kst_track_params.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/ui/mixer_fx_tab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace brovane::style_editor {

namespace {

constexpr std::array<const char*, 8> kScaleTrackChips = {"Bass", "Drum", "Perc", "Acc1",
                                                         "Acc2", "Acc3", "Acc4", "Acc5"};

QLabel* bold(const QString& text, QWidget* parent)
{
    return boldLabel(text, parent);
}

QLabel* dash(const QString& key, QWidget* parent)
{
    auto* label = new QLabel("—", parent);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

std::vector<Choice> numberTexts(int from, int to)
{
    std::vector<Choice> out;
    for (int n = from; n <= to; ++n)
        out.emplace_back(std::to_string(n));
    return out;
}

std::vector<Choice> numbers(int from, int to)
{
    std::vector<Choice> out;
    for (int n = from; n <= to; ++n)
        out.emplace_back(n);
    return out;
}

std::string choiceString(const Choice& choice)
{
    if (const auto* number = std::get_if<int>(&choice))
        return std::to_string(*number);
    return std::get<std::string>(choice);
}

// Commits after the signal that asked for it has returned: the edit rebuilds the page and the sender with it.
void commitLater(StyleEditorState& state, QWidget* parent, const std::string& label,
                 StyleEditorState::BytesTransform transform)
{
    QTimer::singleShot(
        0, parent, [&state, label, transform = std::move(transform)] { state.editCurrentKstStyle(label, transform); });
}

} // namespace

QWidget* buildKstTrackParamsTab(StyleEditorState& state, const formats::KstElement& element,
                                const formats::SharedBytes& bytes, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text) { return shell::qs(context.translate(text)); };
    const bool editable = !state.isReadOnly();
    const std::string elementName = element.name;
    auto* scroll = tabScrollArea("seKstTrackParams", parent);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    auto* intro = new QLabel(tr("Vlerat janë ato që ruan vetë skedari i Pa5X. Ruhen te stili dhe zbatohen në organo. "
                                "NTT, NTR, Wrap Around dhe Original Chord veprojnë kur ndryshon akordi, ndaj te Play "
                                "i Editorit, që luan pattern-in si është shkruar, nuk dëgjohen."),
                             content);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    const std::array<const char*, 15> headers = {"Track", "Mode",   "Portamento", "Porta Time",  "Type",
                                                 "NTT",   "NTR",    "Trigger",    "Wrap Around", "Sound Range",
                                                 "Top",   "Bottom", "Tension",    "RX Noise",    "Original Key/Chord"};
    for (std::size_t c = 0; c < headers.size(); ++c)
        grid->addWidget(bold(tr(headers[c]), content), 0, static_cast<int>(c));

    for (std::size_t t = 0; t < element.clips.size(); ++t) {
        const formats::KstClip& clip = element.clips[t];
        const std::string track = clip.name();
        const int row = static_cast<int>(t) + 1;
        const QString key = QString("seKtp%1_").arg(t);
        const auto edit = [&state, parent](const std::string& label,
                                           std::function<formats::ByteVector(const formats::SharedBytes&)> write) {
            commitLater(state, parent, label,
                        [write](const formats::SharedBytes& b) { return formats::SharedBytes(write(b)); });
        };
        const auto attributeEdit = [&edit, elementName, track](const std::string& label, const std::string& tag,
                                                               const std::string& attribute) {
            return [edit, label, elementName, track, tag, attribute](const std::string& value) {
                edit(label, [=](const formats::SharedBytes& b) {
                    return setKstClipAttribute(b, elementName, track, tag, attribute, value);
                });
            };
        };
        int col = 0;
        std::string shownName = track;
        if (shownName.size() > 4 && shownName.ends_with(".pdc"))
            shownName.resize(shownName.size() - 4);
        grid->addWidget(new QLabel(shell::qs(shownName), content), row, col++);

        // Mode, Portamento and Porta Time come from the clip's MIDI.
        const std::vector<Choice> modes = {std::string("Drum"), std::string("Poly"), std::string("Mono")};
        if (const auto mode = readKstClipMode(clip)) {
            std::function<void(const Choice&)> onMode;
            if (editable)
                onMode = [edit, modes, elementName, track](const Choice& chosen) {
                    const int index = static_cast<int>(std::find(modes.begin(), modes.end(), chosen) - modes.begin());
                    edit("Poly/Mono",
                         [=](const formats::SharedBytes& b) { return setKstClipMode(b, elementName, track, index); });
                };
            grid->addWidget(
                choiceDropdown(modes, modes[static_cast<std::size_t>(*mode)], key + "mode", onMode, content), row,
                col++);
        }
        else {
            grid->addWidget(dash(key + "mode", content), row, col++);
        }
        auto* portamento = new QCheckBox(content);
        portamento->setObjectName(key + "portamento");
        portamento->setChecked(clip.controllerValue(65).value_or(0) > 63);
        portamento->setEnabled(editable);
        QObject::connect(portamento, &QCheckBox::toggled, content, [edit, elementName, track](bool on) {
            edit("Portamento", [=](const formats::SharedBytes& b) {
                return setKstClipController(b, elementName, track, 65, on ? 127 : 0);
            });
        });
        grid->addWidget(portamento, row, col++, Qt::AlignCenter);
        std::function<void(int)> onPortaTime;
        if (editable)
            onPortaTime = [edit, elementName, track](int value) {
                edit("Porta Time", [=](const formats::SharedBytes& b) {
                    return setKstClipController(b, elementName, track, 5, value);
                });
            };
        grid->addWidget(valueCell(key + "portaTime", clip.controllerValue(5).value_or(0), onPortaTime, content), row,
                        col++);

        // The rest reads the description.
        const std::optional<std::string> description = readKstClipDescription(bytes, elementName, track);
        const auto read = [&description](const char* tag, const char* attribute) -> std::optional<std::string> {
            return description ? readXmlAttribute(*description, tag, attribute) : std::nullopt;
        };
        const auto type = read("Pattern", "type");
        grid->addWidget(type ? new QLabel(shell::qs(*type), content) : dash(key + "type", content), row, col++);
        struct ListColumn {
            const char* key;
            const char* tag;
            const char* attribute;
            const char* label;
            std::vector<Choice> choices;
        };
        const auto listCell = [&](const ListColumn& c) {
            const auto value = read(c.tag, c.attribute);
            if (!value) {
                grid->addWidget(dash(key + c.key, content), row, col++);
                return;
            }
            std::function<void(const Choice&)> onChosen;
            if (editable)
                onChosen = [write = attributeEdit(c.label, c.tag, c.attribute)](const Choice& chosen) {
                    write(choiceString(chosen));
                };
            grid->addWidget(choiceDropdown(c.choices, *value, key + c.key, onChosen, content), row, col++);
        };
        const auto checkCell = [&](const char* cellKey, const char* tag, const char* label) {
            const auto value = read(tag, "enabled");
            if (!value) {
                grid->addWidget(dash(key + cellKey, content), row, col++);
                return;
            }
            auto* box = new QCheckBox(content);
            box->setObjectName(key + cellKey);
            box->setChecked(*value == "true");
            box->setEnabled(editable);
            QObject::connect(box, &QCheckBox::toggled, content,
                             [write = attributeEdit(label, tag, "enabled")](bool on) { write(on ? "true" : "false"); });
            grid->addWidget(box, row, col++, Qt::AlignCenter);
        };
        const auto keyCell = [&](const char* cellKey, const char* tag, const char* label) {
            const auto value = parseWholeNumber(read(tag, "value"));
            if (!value) {
                grid->addWidget(dash(key + cellKey, content), row, col++);
                return;
            }
            std::function<void(const Choice&)> onChosen;
            if (editable)
                onChosen = [write = attributeEdit(label, tag, "value")](const Choice& chosen) {
                    write(choiceString(chosen));
                };
            grid->addWidget(choiceDropdown(numbers(0, 127), *value, key + cellKey, onChosen, content), row, col++);
        };
        listCell({"ntt", "NTT", "value", "NTT", numberTexts(0, 5)});
        listCell({"ntr", "NTR", "value", "NTR", numberTexts(0, 2)});
        listCell({"trigger", "ReTrigger", "mode", "ReTrigger", numberTexts(0, 2)});
        listCell({"wrap", "WrapAroundDegree", "value", "WrapAroundDegree", numberTexts(1, 12)});
        checkCell("range", "KeyRange", "KeyRange");
        keyCell("top", "KeyHigh", "KeyHigh");
        keyCell("bottom", "KeyLow", "KeyLow");
        checkCell("tension", "Tension", "Tension");
        listCell({"rx", "NoiseOffset", "value", "NoiseOffset", numberTexts(-10, 10)});

        // Original Key/Chord: the root as the file spells it first, the chords of the track's own table.
        const auto root = read("CV1", "root");
        if (!root) {
            grid->addWidget(dash(key + "root", content), row, col++);
            continue;
        }
        auto* pair = new QWidget(content);
        auto* pairLayout = new QHBoxLayout(pair);
        pairLayout->setContentsMargins(0, 0, 0, 0);
        // Roots are written as the files and the converter spell them ("Cs") and shown as C#; a spelling of
        // another kind shows as it is stored.
        std::vector<Choice> roots;
        for (const std::string_view name : kScaleNoteDisplayNames)
            roots.emplace_back(std::string(name));
        const auto stored = std::find(convert::kRootNoteNames.begin(), convert::kRootNoteNames.end(), *root);
        const Choice shownRoot =
            stored == convert::kRootNoteNames.end()
                ? Choice(*root)
                : Choice(std::string(
                      kScaleNoteDisplayNames[static_cast<std::size_t>(stored - convert::kRootNoteNames.begin())]));
        std::function<void(const Choice&)> onRoot;
        std::function<void(const Choice&)> onChord;
        if (editable) {
            onRoot = [write = attributeEdit("CV1", "CV1", "root")](const Choice& c) {
                const std::string shown = choiceString(c);
                const auto at = std::find(kScaleNoteDisplayNames.begin(), kScaleNoteDisplayNames.end(), shown);
                write(
                    at == kScaleNoteDisplayNames.end()
                        ? shown
                        : std::string(
                              convert::kRootNoteNames[static_cast<std::size_t>(at - kScaleNoteDisplayNames.begin())]));
            };
            onChord = [write = attributeEdit("CV1", "CV1", "chord")](const Choice& c) { write(choiceString(c)); };
        }
        pairLayout->addWidget(choiceDropdown(roots, shownRoot, key + "root", onRoot, pair));
        std::vector<Choice> chords;
        for (const auto& [name, cv] : parseKstChordTable(description.value_or("")))
            chords.emplace_back(name);
        if (const auto chord = read("CV1", "chord"); chord || !chords.empty())
            pairLayout->addWidget(
                choiceDropdown(chords, chord ? Choice(*chord) : chords.front(), key + "chord", onChord, pair));
        grid->addWidget(pair, row, col++);
    }
    grid->setColumnStretch(static_cast<int>(headers.size()), 1);
    column->addLayout(grid);
    column->addSpacing(12);
    column->addWidget(buildKstScaleTuningPanel(state, element, bytes, content));
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget* buildKstScaleTuningPanel(StyleEditorState& state, const formats::KstElement& element,
                                  const formats::SharedBytes& bytes, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const bool editable = !state.isReadOnly();
    const std::string elementName = element.name;
    const KstOctaveTuning tuning = readKstOctaveTuning(bytes, elementName);
    auto* panel = new QWidget(parent);
    panel->setObjectName("seKstScale");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(
        bold(shell::qs(context.translate("Scale (Quarter Tone) te {e}: centë për çdo notë, nga -99 deri 99",
                                         {{"e", elementName}})),
             panel));
    auto* note =
        new QLabel(shell::qs(context.translate("Ruhet te stili dhe dëgjohet në organo. Tingujt e bibliotekës së "
                                               "programit luhen pa këtë akordim.")),
                   panel);
    note->setWordWrap(true);
    column->addWidget(note);
    const auto write = [&state, panel, elementName](std::optional<std::array<int, 12>> cents,
                                                    std::optional<int> tracks) {
        commitLater(state, panel, "Scale", [=](const formats::SharedBytes& b) {
            return formats::SharedBytes(writeKstOctaveTuning(b, elementName, cents, tracks));
        });
    };
    auto* notes = new QGridLayout;
    for (std::size_t n = 0; n < tuning.cents.size(); ++n) {
        const int at = static_cast<int>(n);
        auto* cell = new QVBoxLayout;
        cell->addWidget(new QLabel(shell::qs(std::string(kScaleNoteDisplayNames[n])), panel), 0, Qt::AlignHCenter);
        std::function<void(int)> onCents;
        if (editable)
            onCents = [write, tuning, n](int value) {
                std::array<int, 12> cents = tuning.cents;
                cents[n] = value;
                write(cents, std::nullopt);
            };
        cell->addWidget(valueCell(QString("seKstScale%1").arg(at), tuning.cents[n], onCents, panel));
        auto* quarter = new QPushButton("¼", panel);
        quarter->setObjectName(QString("seKstQuarter%1").arg(at));
        quarter->setEnabled(editable);
        if (tuning.cents[n] == -50)
            quarter->setStyleSheet("QPushButton { background: rgba(255, 191, 0, 96); }");
        QObject::connect(quarter, &QPushButton::clicked, panel, [write, tuning, n] {
            std::array<int, 12> cents = tuning.cents;
            cents[n] = cents[n] == -50 ? 0 : -50;
            write(cents, std::nullopt);
        });
        cell->addWidget(quarter);
        notes->addLayout(cell, 0, at);
    }
    notes->setColumnStretch(12, 1);
    column->addLayout(notes);
    auto* chips = new QHBoxLayout;
    chips->addWidget(new QLabel(shell::qs(context.translate("Vlen për")), panel));
    for (std::size_t i = 0; i < kScaleTrackChips.size(); ++i) {
        auto* chip = new QPushButton(kScaleTrackChips[i], panel);
        chip->setObjectName(QString("seKstScaleTrack%1").arg(i));
        chip->setCheckable(true);
        chip->setChecked((tuning.tracks & (1 << i)) != 0);
        chip->setEnabled(editable);
        QObject::connect(chip, &QPushButton::toggled, panel, [write, tuning, i](bool on) {
            write(std::nullopt, on ? (tuning.tracks | (1 << i)) : (tuning.tracks & ~(1 << i)));
        });
        chips->addWidget(chip);
    }
    auto* zero = new QPushButton(shell::qs(context.translate("Kthe në zero")), panel);
    zero->setObjectName("seKstScaleZero");
    zero->setEnabled(editable);
    QObject::connect(zero, &QPushButton::clicked, panel, [write] { write(std::array<int, 12>{}, std::nullopt); });
    chips->addWidget(zero);
    chips->addStretch(1);
    column->addLayout(chips);
    return panel;
}

} // namespace brovane::style_editor
