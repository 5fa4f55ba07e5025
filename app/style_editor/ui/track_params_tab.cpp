/*
 * Builds a scrollable form for the track settings of one style element. Current values come from
 * two sources: the raw style item, through the reader functions, and the decoded style, for
 * pattern types and key ranges. A change never touches either of them here; a widget's callback
 * passes a label and a function from one style item to the next, and the edit helper queues that
 * pair for StyleEditorState to run. The widgets therefore show the values as they were when the
 * form was built. Where a value is missing, most columns show a dash so that the grid keeps its
 * shape.
 */
#include "app/style_editor/ui/track_params_tab.h"

#include "app/convert/clip_parameters.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/mixer_fx.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/track_params.h"
#include "app/style_editor/ui/mixer_fx_tab.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/track_parameters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace brovane::style_editor {

namespace {

// Stands in for a value that cannot be read or does not apply. It fills the grid cell, so the
// columns after it stay under their headers.
QLabel* dash(QWidget* parent)
{
    auto* label = new QLabel("—", parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* bold(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Gives the choices 0 to count - 1 as ints, so numbers(4) is 0, 1, 2, 3. The callback in
// addNumberChoice relies on the int alternative when it reads the choice back with std::get.
std::vector<Choice> numbers(int count)
{
    std::vector<Choice> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(i);
    return out;
}

// The position in this list is the stored value: the combo box index is written as the cue mode
// without any mapping, so the order must not change.
constexpr std::array<const char*, 4> kCueModes = {"Immediate, current measure", "Immediate, first measure",
                                                  "Next measure, first measure", "Next measure, current measure"};
constexpr std::array<const char*, 12> kScaleNotes = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
// Indexed by the pattern type, so "Guitar" is type 3. The editable dropdown further down repeats
// the same names in the same order, and the two have to stay in step.
constexpr std::array<const char*, 4> kTypes = {"Drum", "Bass", "Acc", "Guitar"};

} // namespace

// The style and the decoded style are needed only while the form is being built, because the
// callbacks receive the item to change as an argument when they run. The state is captured by
// reference and has to outlive the form. The returned widget belongs to parent.
QWidget* buildTrackParamsTab(StyleEditorState& state, const formats::KorfItem& style, const formats::SetStyle& decoded,
                             QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text, const shell::TextParams& params = {}) {
        return shell::qs(context.translate(text, params));
    };
    // The index is forced into 0 to 14 before it is used on the name table, so -1 shows element 0
    // and 20 shows element 14. Callbacks use the clamped value too.
    const int element = std::clamp(state.elementIndex, 0, 14);
    const std::string elementName = kElementNames[static_cast<std::size_t>(element)];
    const bool editable = !state.isReadOnly();
    // No value means all elements, a number means that one alone. The callbacks for NTT, NTR and
    // RX Noise copy it at build time, so a changed checkbox takes effect only in a newly built
    // form.
    const std::optional<int> scope = state.settings.paramsAllElements ? std::nullopt : std::optional(element);
    const auto edit = [&state, parent](const std::string& label, StyleEditorState::StyleTransform transform) {
        // The edit waits for the event loop because it can lead to a rebuild that deletes the
        // widget whose signal is still being handled. With parent as the timer's context, Qt drops
        // the call if parent is destroyed first.
        QTimer::singleShot(0, parent, [&state, label, transform] { state.editCurrentStyle(label, transform); });
    };
    // A callback only where the side may be edited.
    const auto when = [editable](auto callback) { return editable ? callback : decltype(callback){}; };

    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName("seTrackParams");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    const auto note = [&](const QString& text) {
        auto* label = new QLabel(text, content);
        label->setWordWrap(true);
        column->addWidget(label);
    };
    note(tr("Type, Trigger, Wrap Around, Sound Range dhe Tension vlejnë për gjithë stilin. NTT, NTR dhe RX Noise "
            "vlejnë për elementin {e}.",
            {{"e", elementName}}));
    note("\"?\"" + tr(" do të thotë se vendi në skedar nuk u vërtetua plotësisht; provoji në organo."));
    auto* all = new QCheckBox(tr("NTT, NTR dhe RX Noise te të gjitha elementet"), content);
    all->setObjectName("seParamsAllElements");
    // The state is set before the signal is connected. The other way round, ticking the box during
    // the build would already fire toggled and queue a refresh. The same order is kept for the
    // checkboxes below.
    all->setChecked(state.settings.paramsAllElements);
    QObject::connect(all, &QCheckBox::toggled, content, [&state, parent](bool on) {
        // Deferred for the same reason as an edit. The flag is changed inside the function given
        // to closeAndRefresh, not before it, so the state decides when the new scope begins to
        // apply.
        QTimer::singleShot(0, parent,
                           [&state, on] { state.closeAndRefresh([&] { state.settings.paramsAllElements = on; }); });
    });
    column->addWidget(all);

    // Two levels can be missing: the whole result, and single fields within it. The cells below
    // test both before they read an array.
    const auto elementParams = convert::readElementTrackParams(style, element);
    const auto modes = convert::readStyleTrackModes(style);
    // Stays null when the decoded style has fewer elements than the chosen index. Bottom and Top
    // then show dashes.
    const formats::StyleElement* shown = element < static_cast<int>(decoded.elements.size())
                                             ? &decoded.elements[static_cast<std::size_t>(element)]
                                             : nullptr;

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    // These 14 titles must follow the order in which the loop below adds its cells; nothing else
    // ties a column to its title.
    const std::array<const char*, 14> headers = {"Track",  "Mode", "Portamento", "Porta Time",  "Type",
                                                 "NTT",    "NTR",  "Trigger",    "Wrap Around", "Sound Range ?",
                                                 "Bottom", "Top",  "Tension",    "RX Noise ?"};
    for (std::size_t c = 0; c < headers.size(); ++c)
        grid->addWidget(bold(headers[c], content), 0, static_cast<int>(c));
    for (int t = 0; t < 8; ++t) {
        const int row = t + 1;
        // Every branch below has to add exactly one widget and advance col once. A branch that
        // skipped its cell would shift the rest of the row to the left.
        int col = 0;
        // Prefix for the object names of this row, which count tracks from 0: the mode box of the
        // fourth track is "seTp3_mode".
        const QString key = QString("seTp%1_").arg(t);
        grid->addWidget(new QLabel(formats::kStyleTrackNames[static_cast<std::size_t>(t)], content), row, col++);
        // Mode, Portamento, Porta Time: the style's track settings.
        const auto mode = readTrackParameter(style, -1, t, formats::kTrackPolyModeParameter);
        // Only 0, 1 and 2 have a name. A larger value such as 5 appears as a plain number without
        // a dropdown, and a missing one as a dash.
        if (mode && *mode <= 2) {
            const std::vector<Choice> names = {std::string("Drum"), std::string("Poly"), std::string("Mono")};
            grid->addWidget(
                choiceDropdown(names, names[static_cast<std::size_t>(*mode)], key + "mode",
                               when(std::function<void(const Choice&)>([edit, t, names](const Choice& c) {
                                   // The position of the chosen name is the value to write: "Mono"
                                   // is found at index 2, so 2 is stored.
                                   const int v =
                                       static_cast<int>(std::find(names.begin(), names.end(), c) - names.begin());
                                   edit("Poly/Mono", [t, v](const formats::KorfItem& i) {
                                       return writeTrackParameter(i, -1, t, formats::kTrackPolyModeParameter, v);
                                   });
                               })),
                               content),
                row, col++);
        }
        else
            grid->addWidget(mode ? new QLabel(QString::number(*mode), content) : dash(content), row, col++);
        if (const auto porta = readTrackParameter(style, -1, t, 48)) {
            auto* box = new QCheckBox(content);
            box->setObjectName(key + "porta");
            // Any stored value above 63 counts as on, so 64 and 127 both show a tick. Toggling
            // writes only 127 or 0; a value in between is kept until the box is used.
            box->setChecked(*porta > 63);
            box->setEnabled(editable);
            QObject::connect(box, &QCheckBox::toggled, content, [edit, t](bool on) {
                edit("Portamento",
                     [t, on](const formats::KorfItem& i) { return writeTrackParameter(i, -1, t, 48, on ? 127 : 0); });
            });
            grid->addWidget(box, row, col++);
        }
        else
            grid->addWidget(dash(content), row, col++);
        grid->addWidget(valueCell(key + "portaTime", readTrackParameter(style, -1, t, 49),
                                  when(std::function<void(int)>([edit, t](int v) {
                                      edit("Porta Time", [t, v](const formats::KorfItem& i) {
                                          return writeTrackParameter(i, -1, t, 49, v);
                                      });
                                  })),
                                  content),
                        row, col++);
        // Type.
        const auto type = convert::variationPatternType(decoded, t);
        // The first two tracks show their type as plain text and cannot change it here. A missing
        // type, or one outside 0 to 3, becomes a dash on any track, which also protects the lookup
        // in kTypes.
        if (t < 2 || !type || *type < 0 || *type > 3)
            grid->addWidget(type && *type >= 0 && *type <= 3
                                ? new QLabel(kTypes[static_cast<std::size_t>(*type)], content)
                                : dash(content),
                            row, col++);
        else {
            const std::vector<Choice> names = {std::string("Drum"), std::string("Bass"), std::string("Acc"),
                                               std::string("Guitar")};
            grid->addWidget(choiceDropdown(names, names[static_cast<std::size_t>(*type)], key + "type",
                                           when(std::function<void(const Choice&)>([edit, t, names](const Choice& c) {
                                               const int v = static_cast<int>(std::find(names.begin(), names.end(), c) -
                                                                              names.begin());
                                               edit("Track Type", [t, v](const formats::KorfItem& i) {
                                                   return setTrackTypeGuarded(i, t, v);
                                               });
                                           })),
                                           content),
                            row, col++);
        }
        // NTT, NTR of the element.
        const auto addNumberChoice = [&](const std::optional<std::array<int, 8>>& values, int count, const char* label,
                                         const QString& cellKey,
                                         std::function<formats::KorfItem(const formats::KorfItem&, int)> apply) {
            // Shared by the NTT, NTR, Trigger and Wrap Around columns. The helper uses row, col
            // and t of the current pass by reference, so it may only be called directly within the
            // loop; the callback it creates copies what it needs.
            if (!values) {
                grid->addWidget(dash(content), row, col++);
                return;
            }
            grid->addWidget(
                choiceDropdown(numbers(count), (*values)[static_cast<std::size_t>(t)], cellKey,
                               when(std::function<void(const Choice&)>([edit, label, apply](const Choice& c) {
                                   // The int in the choice is the value itself, so no search by
                                   // name is needed as it is for Mode and Type.
                                   const int v = std::get<int>(c);
                                   edit(label, [apply, v](const formats::KorfItem& i) { return apply(i, v); });
                               })),
                               content),
                row, col++);
        };
        addNumberChoice(elementParams ? elementParams->ntt : std::nullopt, 4, "NTT", key + "ntt",
                        [scope, t](const formats::KorfItem& i, int v) { return setNtt(i, scope, t, v); });
        addNumberChoice(elementParams ? elementParams->ntr : std::nullopt, 2, "NTR", key + "ntr",
                        [scope, t](const formats::KorfItem& i, int v) { return setNtr(i, scope, t, v); });
        // Both stay empty when the track modes cannot be read, and addNumberChoice turns that into
        // dashes. The functions that write them take no element, so the scope checkbox has no
        // influence on these columns.
        std::optional<std::array<int, 8>> trigger, wrap;
        if (modes) {
            trigger = modes->retrigger;
            wrap = modes->wrapAround;
        }
        addNumberChoice(trigger, 3, "Trigger", key + "trigger",
                        [t](const formats::KorfItem& i, int v) { return style_ops::setTrackTrigger(i, t, v); });
        addNumberChoice(wrap, 12, "Wrap Around", key + "wrap",
                        [t](const formats::KorfItem& i, int v) { return style_ops::setTrackWrapAround(i, t, v); });
        auto* range = new QCheckBox(content);
        range->setObjectName(key + "soundRange");
        // This column has no dash: the reader gives a plain yes or no for each track.
        range->setChecked(readSoundRange(style, t));
        range->setEnabled(editable);
        QObject::connect(range, &QCheckBox::toggled, content, [edit, t](bool on) {
            edit("Sound Range", [t, on](const formats::KorfItem& i) { return setSoundRange(i, t, on); });
        });
        grid->addWidget(range, row, col++);
        // Bottom and Top of the element, written to every element.
        for (const bool top : {false, true}) {
            // The first two tracks get no key range. The null test has to come before the track
            // count, since shown is missing for an element that the decoded style does not have.
            if (t < 2 || shown == nullptr || t >= static_cast<int>(shown->tracks.size())) {
                grid->addWidget(dash(content), row, col++);
                continue;
            }
            const formats::ElementTrack& track = shown->tracks[static_cast<std::size_t>(t)];
            grid->addWidget(valueCell(key + (top ? "top" : "bottom"), top ? track.highKey : track.lowKey,
                                      when(std::function<void(int)>([edit, t, top](int v) {
                                          edit(top ? "Top" : "Bottom", [t, top, v](const formats::KorfItem& i) {
                                              // Only the limit that was edited is filled in; the
                                              // other fields keep their defaults. Taking both
                                              // limits from the form would write back a second
                                              // value that the user did not touch.
                                              style_ops::TrackSettings settings;
                                              (top ? settings.highKey : settings.lowKey) = v;
                                              return style_ops::setTrackSettings(i, settings, t);
                                          });
                                      })),
                                      content),
                            row, col++);
        }
        // Tension is offered from the fourth track on (t = 3), and only if the modes were read.
        // Earlier tracks take the dash below.
        if (t >= 3 && modes) {
            auto* tension = new QCheckBox(content);
            tension->setObjectName(key + "tension");
            tension->setChecked(modes->tension[static_cast<std::size_t>(t)]);
            tension->setEnabled(editable);
            QObject::connect(tension, &QCheckBox::toggled, content, [edit, t](bool on) {
                edit("Tension",
                     [t, on](const formats::KorfItem& i) { return style_ops::setTrackSettingValue(i, t, on); });
            });
            grid->addWidget(tension, row, col++);
        }
        else
            grid->addWidget(dash(content), row, col++);
        // Stays empty unless both the element's parameters and their noise table are present. The
        // cell is added either way, so the last column keeps its place.
        std::optional<int> noise;
        if (elementParams && elementParams->noiseOffset)
            noise = (*elementParams->noiseOffset)[static_cast<std::size_t>(t)];
        grid->addWidget(valueCell(key + "rx", noise, when(std::function<void(int)>([edit, scope, t](int v) {
                                      edit("RX Noise", [scope, t, v](const formats::KorfItem& i) {
                                          return setRxNoise(i, scope, t, v);
                                      });
                                  })),
                                  content),
                        row, col++);
    }
    // The stretch after the grid takes up spare width, so the columns stay close together on the
    // left in a wide window.
    auto* gridRow = new QHBoxLayout;
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    column->addLayout(gridRow);

    column->addSpacing(8);
    auto* cueRow = new QHBoxLayout;
    cueRow->addWidget(bold(tr("Cue Mode te {e}", {{"e", elementName}}), content));
    if (elementParams && elementParams->cueMode) {
        // Only the low two bits select the mode. A byte of 6 gives 6 & 3 = 2, shown as "Next
        // measure, first measure". The mask already limits the result to 0 to 3, the valid indexes
        // of kCueModes.
        const int cue = std::clamp(*elementParams->cueMode & 3, 0, 3);
        auto* box = new QComboBox(content);
        box->setObjectName("seCueMode");
        for (const char* text : kCueModes)
            box->addItem(text);
        box->setCurrentIndex(cue);
        box->setEnabled(editable);
        // activated comes only from a choice by the user, not from setCurrentIndex above. It also
        // fires when the same entry is picked again, so an edit can be queued with an unchanged
        // mode.
        QObject::connect(box, &QComboBox::activated, content, [edit, element](int mode) {
            edit("Cue Mode", [element, mode](const formats::KorfItem& i) { return setCueMode(i, element, mode); });
        });
        cueRow->addWidget(box);
    }
    else
        cueRow->addWidget(dash(content));
    cueRow->addStretch(1);
    column->addLayout(cueRow);

    column->addWidget(bold(tr("Scale Tuning te {e} (centë për çdo notë)", {{"e", elementName}}), content));
    // The cents and the track mask are shown together or not at all. If either is missing, one
    // line of text replaces the whole block, so no cell can offer half of the setting.
    if (elementParams && elementParams->scaleTuning && elementParams->scaleTuningTracks) {
        auto* notes = new QGridLayout;
        // One cell for each semitone from C. An edit changes a single note of the shown element,
        // and the checkbox for all elements does not apply here.
        for (int n = 0; n < 12; ++n) {
            notes->addWidget(new QLabel(kScaleNotes[static_cast<std::size_t>(n)], content), 0, n);
            notes->addWidget(valueCell(QString("seScale%1").arg(n),
                                       (*elementParams->scaleTuning)[static_cast<std::size_t>(n)],
                                       when(std::function<void(int)>([edit, element, n](int cents) {
                                           edit("Scale Tuning", [element, n, cents](const formats::KorfItem& i) {
                                               return setScaleTuningNote(i, element, n, cents);
                                           });
                                       })),
                                       content),
                             1, n);
        }
        auto* notesRow = new QHBoxLayout;
        notesRow->addLayout(notes);
        notesRow->addStretch(1);
        column->addLayout(notesRow);
        auto* tracksRow = new QHBoxLayout;
        tracksRow->addWidget(new QLabel(tr("Vlen për"), content));
        // The toggles start at the third track; the first two have none.
        for (int t = 2; t < 8; ++t) {
            auto* toggle = new QCheckBox(formats::kStyleTrackNames[static_cast<std::size_t>(t)], content);
            toggle->setObjectName(QString("seScaleTrack%1").arg(t));
            // Bit t of the mask belongs to track t. A mask of 12 (binary 1100) ticks tracks 2 and
            // 3 and leaves 4 to 7 clear.
            toggle->setChecked((*elementParams->scaleTuningTracks >> t) & 1);
            toggle->setEnabled(editable);
            QObject::connect(toggle, &QCheckBox::toggled, content, [edit, element, t](bool on) {
                edit("Scale Tuning",
                     [element, t, on](const formats::KorfItem& i) { return setScaleTuningTrack(i, element, t, on); });
            });
            tracksRow->addWidget(toggle);
        }
        tracksRow->addStretch(1);
        column->addLayout(tracksRow);
    }
    else
        note(tr(kOldElementParameterText));
    column->addSpacing(8);
    note(tr("Guitar Mode: vendose Type në Guitar te track-u që do."));
    note(tr("Ende pa hapur, sepse s'u gjetën në skedarët që kemi: Fill Mode, Guitar Humanize dhe Fret/Strings te "
            "Guitar Mode."));
    column->addStretch(1);
    // The content is handed over after its layout is complete, and the scroll area owns it from
    // then on.
    scroll->setWidget(content);
    return scroll;
}

} // namespace brovane::style_editor
