// The Pa4X head row's edits of the whole style and of the shown chord variation, and the tools it opens.
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/style_properties.h"
#include "app/style_ops/style_names.h"

#include <algorithm>

namespace brovane::style_editor {

void StyleEditorState::renameStyleAction()
{
    if (isReadOnly() || !dialogs.askStyleName)
        return;
    const auto editable = editablePa4xStyle();
    if (!editable)
        return;
    const auto& [style, bank] = *editable;
    const std::string current =
        style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view());
    std::optional<std::string> typed = dialogs.askStyleName(current);
    if (!typed)
        return;
    const auto first = typed->find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    const std::string name = typed->substr(first, typed->find_last_not_of(' ') - first + 1);
    if (const std::optional<std::string> problem = style_ops::validateStyleName(name)) {
        say(*problem);
        return;
    }
    try {
        m_workspace.renameStyle(bank, style.slot(), name);
        message.reset();
        ++generation;
    }
    catch (const std::exception& e) {
        showError(e);
    }
    rebuild();
}

void StyleEditorState::setPa4xStyleKey(int key, int chordType)
{
    editCurrentStyle(merge::StepLabel("Tonaliteti {k}", {{"k", keyLabel(key, chordType, m_context)}}),
                     [key, chordType](const formats::KorfItem& style) { return setStyleKey(style, key, chordType); });
}

void StyleEditorState::setPa4xCvLength(int measures)
{
    const Pa4xView view = pa4xView();
    // The limit names the bars the meter allows, which the editing road's message cannot carry.
    if (measures >= 1 && measures <= 32 && view.ticksPerBar * measures > 65535) {
        say(kCvLengthLimit, {{"n", std::to_string(maxChordVariationMeasures(view.ticksPerBar))}});
        return;
    }
    const int element = elementIndex;
    const int cv = chordVariation;
    editCurrentStyle("CV Length " + std::to_string(measures), [element, cv, measures](const formats::KorfItem& style) {
        return setCvLengthInMeasures(style, element, cv, measures);
    });
}

void StyleEditorState::openStyleSounds()
{
    const formats::KorfItem* style = currentStyle();
    const formats::StyleBank* bank = currentBank();
    if (style == nullptr || bank == nullptr || !dialogs.showStyleSounds)
        return;
    link.runCommitHook();
    dialogs.showStyleSounds(bank->key, style->slot(),
                            source == kSourceSetB ? std::optional<formats::KorfItem>(*style) : std::nullopt);
}

void StyleEditorState::openVirtualArrangerAction()
{
    const formats::KorfItem* style = currentStyle();
    if (style == nullptr || !dialogs.showVirtualArranger)
        return;
    if (auto playable = playableStyle(*style))
        dialogs.showVirtualArranger(playable->title, playable->style, std::move(playable->soundLines));
}

} // namespace brovane::style_editor
