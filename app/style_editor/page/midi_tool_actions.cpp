// The Edit tab's tools on the page state: one run of the chosen tool on the shown element, chord variation and track
// of either model, and the Quantize switch, which keeps the notes as they were before ON so that OFF puts them back.
#include "app/style_editor/page/midi_tool_actions.h"

#include "app/formats/korf_record.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_ops/note_edits.h"

#include <stdexcept>

namespace brovane::style_editor {

namespace {

constexpr const char* kQuantizeOn = "Quantize ON. Shtyp OFF për ta kthyer si ishte.";
constexpr const char* kQuantizeOff = "Quantize OFF: notat u kthyen në vendin origjinal.";

std::string toolLabel(MidiToolKind tool, const std::string& element)
{
    switch (tool) {
    case MidiToolKind::cutMeasure:
        return "Cut " + element;
    case MidiToolKind::insertMeasure:
        return "Insert " + element;
    default:
        return std::string(midiToolName(tool)) + " " + element;
    }
}

int statusKindOf(style_ops::TrackCleanKind kind)
{
    switch (kind) {
    case style_ops::TrackCleanKind::afterTouch:
        return 0xD0;
    case style_ops::TrackCleanKind::pitchBend:
        return 0xE0;
    default:
        return 0xB0;
    }
}

} // namespace

std::optional<std::string> MidiToolActions::selectedKstTrackFile() const
{
    if (!m_links.selection.trackIndex)
        return std::nullopt;
    const Pa5xView view = m_links.pa5xView();
    if (view.element == nullptr || *m_links.selection.trackIndex < 0 ||
        *m_links.selection.trackIndex >= static_cast<int>(view.element->clips.size()))
        return std::nullopt;
    return view.element->clips[static_cast<std::size_t>(*m_links.selection.trackIndex)].name();
}

NoteRange MidiToolActions::toolRange(int numerator, int denominator) const
{
    std::int64_t leadIn = 0;
    if (m_links.selection.source == kSourceKstA || m_links.selection.source == kSourceKstB) {
        const Pa5xView view = m_links.pa5xView();
        if (view.element != nullptr)
            leadIn = formats::leadInTicks(*view.element);
    }
    return toolRangeOf(m_links.settings.rangeStartText, m_links.settings.rangeEndText, m_links.settings.rangeBottomKey,
                       m_links.settings.rangeTopKey, numerator, denominator, leadIn);
}

void MidiToolActions::runMidiTool()
{
    const int amount = wholeNumber(m_links.settings.valueText).value_or(0);
    const int fromMeasure = wholeNumber(m_links.settings.fromMeasureText).value_or(1);
    const int count = wholeNumber(m_links.settings.measureCountText).value_or(1);
    const int controller = wholeNumber(m_links.settings.controllerText).value_or(0);
    const MidiToolKind tool = m_links.settings.midiTool;
    const SectionSettings s = m_links.settings;

    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB) {
        const Pa4xView view = m_links.pa4xView();
        if (view.item == nullptr || !view.style)
            return;
        const auto [numerator, denominator] = view.meter;
        const NoteRange range = toolRange(numerator, denominator);
        const int element = m_links.selection.elementIndex;
        const int cv = m_links.selection.chordVariation;
        const std::optional<int> track = m_links.selection.trackIndex;
        const std::string label = toolLabel(tool, kElementNames[static_cast<std::size_t>(element)]);
        m_links.page.editCurrentStyle(label, [=](const formats::KorfItem& item) {
            switch (tool) {
            case MidiToolKind::quantize:
                return style_ops::quantizeNotes(item, element, cv, track, s.quantizeGrid, s.quantizeSwing,
                                                s.quantizeLengths, s.quantizeStrength, range);
            case MidiToolKind::transpose:
                return style_ops::transposeNotes(item, element, cv, track, amount, range);
            case MidiToolKind::velocity:
                return style_ops::offsetVelocities(item, element, cv, track, amount, range);
            case MidiToolKind::remove:
                return style_ops::cleanTrackEvents(item, element, cv, track, s.deleteKind, controller, range);
            case MidiToolKind::cutMeasure:
            case MidiToolKind::insertMeasure:
                break;
            }
            return editChordVariationMeasures(item, element, cv, track, tool == MidiToolKind::cutMeasure, count,
                                              fromMeasure);
        });
        return;
    }
    const Pa5xView view = m_links.pa5xView();
    if (view.element == nullptr)
        return;
    const std::string element = view.element->name;
    const std::optional<std::string> track = selectedKstTrackFile();
    const NoteRange range = toolRange(view.meter.first, view.meter.second);
    const bool leadIn = formats::leadInTicks(*view.element) > 0;
    m_links.kstEdits.editCurrentStyle(
        toolLabel(tool, element), [=](const formats::SharedBytes& bytes) -> formats::SharedBytes {
            switch (tool) {
            case MidiToolKind::quantize:
                return quantizeKstNotes(bytes, element, track, s.quantizeGrid, s.quantizeSwing, s.quantizeStrength,
                                        s.quantizeLengths, range);
            case MidiToolKind::transpose:
                return transposeKstNotes(bytes, element, track, amount, range);
            case MidiToolKind::velocity:
                return offsetKstVelocities(bytes, element, track, amount, range);
            case MidiToolKind::remove:
                switch (s.deleteKind) {
                case style_ops::TrackCleanKind::notes:
                    return removeKstNotes(bytes, element, track, range, false);
                case style_ops::TrackCleanKind::duplicates:
                    return removeKstNotes(bytes, element, track, range, true);
                case style_ops::TrackCleanKind::control:
                    return removeKstClipEvents(bytes, element, track, 0xB0, controller, range);
                case style_ops::TrackCleanKind::any: {
                    // Every event in range, as its name says: notes, control changes, pitch bend and aftertouch.
                    formats::SharedBytes out = removeKstNotes(bytes, element, track, range, false);
                    for (const int kind : {0xB0, 0xE0, 0xD0})
                        out = removeKstClipEvents(out, element, track, kind, std::nullopt, range);
                    return out;
                }
                default:
                    return removeKstClipEvents(bytes, element, track, statusKindOf(s.deleteKind), std::nullopt, range);
                }
            case MidiToolKind::cutMeasure:
            case MidiToolKind::insertMeasure:
                break;
            }
            return editKstElementMeasures(bytes, element, track, tool == MidiToolKind::cutMeasure, count,
                                          fromMeasure + (leadIn ? 1 : 0));
        });
}

std::optional<EditTarget> MidiToolActions::currentEditTarget() const
{
    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB) {
        if (const formats::KorfItem* item = m_links.onScreen.currentStyle())
            return EditTarget(*item);
        return std::nullopt;
    }
    const formats::KstDocument* kst = m_links.onScreen.kstDocument();
    if (kst == nullptr || !m_links.kstStyleFile)
        return std::nullopt;
    try {
        return EditTarget(m_links.workspace.readKstBytes(*kst, *m_links.kstStyleFile));
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string MidiToolActions::quantizeSelectionKey() const
{
    const std::string track = m_links.selection.trackIndex ? std::to_string(*m_links.selection.trackIndex) : "all";
    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB) {
        const formats::StyleBank* bank = m_links.onScreen.currentBank();
        return std::to_string(m_links.selection.source) + "|" + (bank != nullptr ? bank->key : "") + "|" +
               (m_links.slot ? std::to_string(*m_links.slot) : "") + "|" +
               std::to_string(m_links.selection.elementIndex) + "|" + std::to_string(m_links.selection.chordVariation) +
               "|" + track;
    }
    const Pa5xView view = m_links.pa5xView();
    return m_links.kstStyleFile.value_or("") + "|" + (view.element != nullptr ? view.element->name : "") + "|" +
           selectedKstTrackFile().value_or("");
}

bool MidiToolActions::quantizeIsOn() const
{
    if (!m_quantizeKey || !m_quantizePrevious || !m_quantizeResult || *m_quantizeKey != quantizeSelectionKey())
        return false;
    const auto target = currentEditTarget();
    return target && sameEditTarget(*target, *m_quantizeResult);
}

void MidiToolActions::switchQuantizeOn()
{
    const auto before = currentEditTarget();
    if (!before)
        return;
    const MidiToolKind chosen = m_links.settings.midiTool;
    m_links.settings.midiTool = MidiToolKind::quantize;
    runMidiTool();
    m_links.settings.midiTool = chosen;
    const auto after = currentEditTarget();
    if (!after || sameEditTarget(*after, *before)) {
        m_quantizeKey.reset();
        m_quantizePrevious.reset();
        m_quantizeResult.reset();
        return;
    }
    m_quantizeKey = quantizeSelectionKey();
    m_quantizePrevious = before;
    m_quantizeResult = after;
    m_links.page.say(kQuantizeOn);
}

void MidiToolActions::switchQuantizeOff()
{
    m_links.link.runCommitHook();
    if (isReadOnlySource(m_links.selection.source) || !quantizeIsOn())
        return;
    const EditTarget kept = *m_quantizePrevious;
    m_quantizeKey.reset();
    m_quantizePrevious.reset();
    m_quantizeResult.reset();
    restorePreQuantize(kept, kQuantizeOff);
}

void MidiToolActions::restorePreQuantize(const EditTarget& kept, const std::string& text)
{
    try {
        if (const auto* item = std::get_if<formats::KorfItem>(&kept)) {
            const formats::StyleBank* bank = m_links.onScreen.currentBank();
            const formats::KorfItem* now = m_links.onScreen.currentStyle();
            if (bank == nullptr || now == nullptr)
                return;
            const std::string name =
                now->entries.empty() ? std::string() : formats::korfRecordName(now->entries.front().record.view());
            m_links.workspace.commitStyleEdit(bank->key, now->slot(), *item,
                                              merge::StepLabel(text).then(": \"{style}\"", {{"style", name}}));
        }
        else if (m_links.kstStyleFile) {
            m_links.kstEdits.recordEdit(*m_links.kstStyleFile, m_links.kstEdits.stagedBytes(*m_links.kstStyleFile),
                                        std::get<formats::SharedBytes>(kept));
        }
        ++m_links.status.generation;
        m_links.status.message = text.empty() ? std::string() : m_links.context.translate(text);
    }
    catch (const std::exception& e) {
        m_links.showError(e);
    }
    m_links.page.rebuild();
}

void MidiToolActions::changeQuantizeSetting(const std::function<void(SectionSettings&)>& change)
{
    const bool wasOn = quantizeIsOn();
    change(m_links.settings);
    if (!wasOn) {
        m_links.page.rebuild();
        return;
    }
    const EditTarget kept = *m_quantizePrevious;
    m_quantizeKey.reset();
    m_quantizePrevious.reset();
    m_quantizeResult.reset();
    restorePreQuantize(kept, "");
    switchQuantizeOn();
}

} // namespace brovane::style_editor
