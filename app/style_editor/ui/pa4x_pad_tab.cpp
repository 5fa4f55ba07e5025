/*
 * Builds a tab in two halves: rows that give each pad slot of the style its pad, volume and pan,
 * and an editor for one pad of the open set. Values are read from the style and from setPadEdits()
 * while the tab is built, and changes go back through setPadEdits(). The controls built here queue
 * their changes to the event loop; the event list instead hands its notes straight to
 * editSelectedPad. Without an open set, or when the set has no pads, building stops early with a
 * label.
 */
#include "app/style_editor/ui/pa4x_pad_tab.h"

#include "app/convert/style_pads.h"
#include "app/formats/set_folder.h"
#include "app/formats/style_content.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"
#include "app/style_editor/page/set_pad_actions.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/ui/event_list_view.h"
#include "app/style_editor/ui/mixer_fx_tab.h"
#include "app/style_ops/note_edits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <numeric>

namespace brovane::style_editor {

namespace {

// The notes moved by `by` semitones, each kept within 0..127.
formats::NoteClip transposed(formats::NoteClip clip, int by)
{
    // Each note is clamped on its own, so intervals can shrink at the ends: pitches 0 and 4 moved
    // by -1 become 0 and 3, and moving them back by +1 gives 1 and 4.
    for (formats::ClipNote& note : clip.notes)
        note.pitch = std::clamp(note.pitch + by, 0, 127);
    return clip;
}

} // namespace

QWidget* buildPa4xPadTab(StyleEditorState& state, const formats::KorfItem& style, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text, const shell::TextParams& params = {}) {
        return shell::qs(context.translate(text, params));
    };
    auto* tab = new QWidget(parent);
    tab->setObjectName("sePa4xPads");
    auto* column = new QVBoxLayout(tab);
    if (state.currentSet() == nullptr) {
        column->addWidget(new QLabel(tr("Hap një set."), tab), 1, Qt::AlignCenter);
        return tab;
    }
    const bool readOnly = state.isReadOnly();
    // Lets the signal handler return before the edit runs, because an edit can rebuild the page
    // and delete the control that sent the signal. The timer is tied to parent, not to tab, so the
    // call survives the loss of this tab and is dropped if parent goes first.
    const auto later = [parent](std::function<void()> run) { QTimer::singleShot(0, parent, std::move(run)); };

    auto* heading = new QLabel(tr("Pads të stilit"), tab);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    std::vector<convert::StylePadRef> refs;
    // A style whose pads cannot be read is treated like one without any: the list stays empty, the
    // label below says so, and the pad editor is still offered.
    try {
        refs = convert::stylePadRefs(style);
    }
    catch (const std::exception&) {
        refs.clear();
    }
    const std::vector<SetPad> pads = state.setPadEdits().setPads();
    if (refs.empty())
        column->addWidget(new QLabel(tr("Ky stil i vjetër s'e ka këtë parametër."), tab));
    auto* grid = new QGridLayout;
    for (std::size_t n = 0; n < refs.size(); ++n) {
        const convert::StylePadRef& ref = refs[n];
        const int row = static_cast<int>(n);
        grid->addWidget(new QLabel(tr("Pad {n}", {{"n", std::to_string(n + 1)}}), tab), row, 0);
        auto* choice = new QComboBox(tab);
        choice->setObjectName(QString("sePadAssign%1").arg(n));
        choice->addItem(tr("Pa Pad"), QString());
        const std::string current = stylePadChoice(ref.bank, ref.slot);
        // The style may point to a pad that is not among those of the open set. It then gets an
        // entry of its own, or the box would fall back to "Pa Pad" and misreport the assignment.
        const bool listed =
            std::any_of(pads.begin(), pads.end(), [&](const SetPad& pad) { return padChoiceKey(pad) == current; });
        if (!current.empty() && !listed) {
            const std::optional<std::string> user = ref.userPadFile();
            // Slots count from 0 but are shown from 1: a file with the stem USER01 and slot 4
            // reads "USER01/5".
            const std::string label =
                user ? std::filesystem::path(*user).stem().string() + "/" + std::to_string(ref.slot + 1)
                     : context.translate("Pad fabrike {b}/{s}",
                                         {{"b", std::to_string(ref.bank)}, {"s", std::to_string(ref.slot + 1)}});
            choice->addItem(shell::qs(label), shell::qs(current));
        }
        for (const SetPad& pad : pads)
            choice->addItem(shell::qs(padLabel(pad)), shell::qs(padChoiceKey(pad)));
        // findData gives -1 when nothing matches; max turns that into entry 0, "Pa Pad".
        choice->setCurrentIndex(std::max(0, choice->findData(shell::qs(current))));
        choice->setEnabled(!readOnly);
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // filling the box starts no edit. It also fires when the same entry is picked again, hence
        // the comparison with current.
        QObject::connect(choice, &QComboBox::activated, tab, [&state, later, choice, current, row](int at) {
            const std::string value = choice->itemData(at).toString().toStdString();
            if (value == current)
                return;
            later([&state, row, value] { state.setPadEdits().assignStylePad(row, value); });
        });
        grid->addWidget(choice, row, 1);
        grid->addWidget(new QLabel("Volume", tab), row, 2);
        // Both stay empty on a read-only source, so the value cells receive no commit to call.
        std::function<void(int)> onVolume;
        std::function<void(int)> onPan;
        if (!readOnly) {
            onVolume = [&state, later, row](int v) {
                // The flag tells the two levels apart: false sets the volume, true the pan.
                later([&state, row, v] { state.setPadEdits().setStylePadLevel(row, false, v); });
            };
            onPan = [&state, later, row](int v) {
                later([&state, row, v] { state.setPadEdits().setStylePadLevel(row, true, v); });
            };
        }
        grid->addWidget(valueCell(QString("sePadVolume%1").arg(n), ref.volume, onVolume, tab), row, 3);
        grid->addWidget(new QLabel("Pan", tab), row, 4);
        grid->addWidget(valueCell(QString("sePadPan%1").arg(n), ref.pan, onPan, tab), row, 5);
    }
    // Column 6 lies past the last used one and takes the spare width, which keeps the controls
    // together on the left.
    grid->setColumnStretch(6, 1);
    column->addLayout(grid);

    if (pads.empty()) {
        column->addWidget(new QLabel(tr("Këto sete s'kanë Pads."), tab));
        column->addStretch(1);
        return tab;
    }
    auto* editHeading = new QLabel("Pad Edit", tab);
    editHeading->setFont(bold);
    column->addWidget(editHeading);
    const std::optional<SetPad> selected = state.setPadEdits().selectedSetPad();
    auto* row = new QHBoxLayout;
    auto* choice = new QComboBox(tab);
    choice->setObjectName("sePa4xPadChoice");
    for (const SetPad& pad : pads) {
        choice->addItem(shell::qs(padLabel(pad)), shell::qs(padChoiceKey(pad)));
        // The entry just added is the last one, so count() - 1 is its index.
        if (selected && padChoiceKey(pad) == padChoiceKey(*selected))
            choice->setCurrentIndex(choice->count() - 1);
    }
    QObject::connect(choice, &QComboBox::activated, tab, [&state, later, choice](int at) {
        const std::string key = choice->itemData(at).toString().toStdString();
        // The choice is stored as a key and not as a position in the box; the next build marks the
        // entry whose key matches.
        later([&state, key] { state.closeAndRefresh([&] { state.setPadEdits().selectedPadKey = key; }); });
    });
    row->addWidget(choice);
    // Adds a button to the editing row, disabled on a read-only source. The click handler copies
    // later and run, because the local variables captured here are gone once the tab is built.
    const auto button = [&](const QString& text, const QString& key, std::function<void()> run) {
        auto* b = new QPushButton(text, tab);
        b->setObjectName(key);
        b->setEnabled(!readOnly);
        QObject::connect(b, &QPushButton::clicked, tab, [later, run] { later(run); });
        row->addWidget(b);
    };
    button("Transpose -1", "sePa4xPadDown", [&state] {
        state.setPadEdits().editSelectedPad("Transpose -1",
                                            [](formats::NoteClip clip) { return transposed(std::move(clip), -1); });
    });
    button("Transpose +1", "sePa4xPadUp", [&state] {
        state.setPadEdits().editSelectedPad("Transpose +1",
                                            [](formats::NoteClip clip) { return transposed(std::move(clip), 1); });
    });
    button("Quantize", "sePa4xPadQuantize", [&state] {
        // Grid and swing are read at the click, not when the tab is built, and then copied into
        // the edit.
        const int step = state.settings.quantizeGrid;
        const double swing = state.settings.quantizeSwing;
        state.setPadEdits().editSelectedPad("Quantize", [step, swing](formats::NoteClip clip) {
            // quantizeClipNotes works on a list of note indexes; filling it with 0, 1, 2 and so on
            // selects the whole clip. An empty clip gives an empty list.
            std::vector<std::size_t> all(clip.notes.size());
            std::iota(all.begin(), all.end(), std::size_t{0});
            style_ops::quantizeClipNotes(clip, all, step, swing, 1.0, false);
            return clip;
        });
    });
    // These names serve the button text alone, since copyFromPad() takes no arguments. The clamps
    // keep the array access in range: element 20 reads as 14, and a missing track as 0.
    const std::string element = kElementNames[static_cast<std::size_t>(std::clamp(state.elementIndex, 0, 14))];
    const std::string track =
        formats::kStyleTrackNames[static_cast<std::size_t>(std::clamp(state.trackIndex.value_or(0), 0, 7))];
    button(tr("Copy from Pad te {e} {t}", {{"e", element}, {"t", track}}), "sePa4xCopyFromPad",
           [&state] { state.setPadEdits().copyFromPad(); });
    row->addStretch(1);
    column->addLayout(row);
    if (selected) {
        // Reading the pad can throw. The failure is then shown in place of the event list, and the
        // rest of the tab stays usable.
        try {
            const formats::NoteClip padClip = state.setPadEdits().setPadClip(*selected);
            column->addWidget(buildEventList(
                                  state, padClip, 4, 4,
                                  [&state](const formats::NoteClip& edited) {
                                      state.setPadEdits().editSelectedPad("Event Edit",
                                                                          [edited](formats::NoteClip clip) {
                                                                              // Only the notes are replaced in the clip that
                                                                              // editSelectedPad passes in; its other fields stay
                                                                              // as they are.
                                                                              clip.notes = edited.notes;
                                                                              return clip;
                                                                          });
                                  },
                                  tab),
                              1);
        }
        catch (const std::exception& e) {
            const shell::FailureText failure = shell::userErrorSource(e);
            auto* error = new QLabel(tr("Gabim: {e}", {{"e", context.translate(failure.source, failure.params)}}), tab);
            error->setObjectName("sePa4xPadError");
            column->addWidget(error, 1);
        }
    }
    return tab;
}

} // namespace brovane::style_editor
