// The Pa4X head row's edits of the whole style and of the shown chord variation, and the tools it opens.
#include "app/style_editor/page/head_row_actions.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/style_properties.h"
#include "app/style_ops/style_names.h"

#include <algorithm>

namespace brovane::style_editor {

void HeadRowActions::renameStyleAction()
{
    if (isReadOnlySource(m_links.selection.source) || !m_links.dialogs.askStyleName)
        return;
    const auto editable = m_links.onScreen.editablePa4xStyle();
    if (!editable)
        return;
    const auto& [style, bank] = *editable;
    const std::string current =
        style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view());
    std::optional<std::string> typed = m_links.dialogs.askStyleName(current);
    if (!typed)
        return;
    const auto first = typed->find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    const std::string name = typed->substr(first, typed->find_last_not_of(' ') - first + 1);
    if (const std::optional<std::string> problem = style_ops::validateStyleName(name)) {
        m_links.page.say(*problem);
        return;
    }
    try {
        m_links.workspace.renameStyle(bank, style.slot(), name);
        m_links.status.message.reset();
        ++m_links.status.generation;
    }
    catch (const std::exception& e) {
        m_links.showError(e);
    }
    m_links.page.rebuild();
}

void HeadRowActions::setPa4xStyleKey(int key, int chordType)
{
    m_links.page.editCurrentStyle(
        merge::StepLabel("Tonaliteti {k}", {{"k", keyLabel(key, chordType, m_links.context)}}),
        [key, chordType](const formats::KorfItem& style) { return setStyleKey(style, key, chordType); });
}

void HeadRowActions::setPa4xCvLength(int measures)
{
    const Pa4xView view = m_links.pa4xView();
    // The limit names the bars the meter allows, which the editing road's message cannot carry.
    if (measures >= 1 && measures <= 32 && view.ticksPerBar * measures > 65535) {
        m_links.page.say(kCvLengthLimit, {{"n", std::to_string(maxChordVariationMeasures(view.ticksPerBar))}});
        return;
    }
    const int element = m_links.selection.elementIndex;
    const int cv = m_links.selection.chordVariation;
    m_links.page.editCurrentStyle("CV Length " + std::to_string(measures),
                                  [element, cv, measures](const formats::KorfItem& style) {
                                      return setCvLengthInMeasures(style, element, cv, measures);
                                  });
}

void HeadRowActions::openStyleSounds()
{
    const formats::KorfItem* style = m_links.onScreen.currentStyle();
    const formats::StyleBank* bank = m_links.onScreen.currentBank();
    if (style == nullptr || bank == nullptr || !m_links.dialogs.showStyleSounds)
        return;
    m_links.link.runCommitHook();
    m_links.dialogs.showStyleSounds(bank->key, style->slot(),
                                    m_links.selection.source == kSourceSetB ? std::optional<formats::KorfItem>(*style)
                                                                            : std::nullopt);
}

void HeadRowActions::openVirtualArrangerAction()
{
    const formats::KorfItem* style = m_links.onScreen.currentStyle();
    if (style == nullptr || !m_links.dialogs.showVirtualArranger)
        return;
    if (auto playable = m_links.players.playableStyle(*style))
        m_links.dialogs.showVirtualArranger(playable->title, playable->style, std::move(playable->soundLines));
}

} // namespace brovane::style_editor
