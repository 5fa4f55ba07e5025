// The Edit tab's tools on the page state: one run of the chosen tool on the shown element, chord variation and track
// of either model, and the Quantize switch, which keeps the notes as they were before ON so that OFF puts them back.
#include "app/formats/korf_record.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/style_editor_state.h"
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

std::optional<std::string> StyleEditorState::selectedKstTrackFile() const
{
    if (!trackIndex)
        return std::nullopt;
    const Pa5xView view = pa5xView();
    if (view.element == nullptr || *trackIndex < 0 || *trackIndex >= static_cast<int>(view.element->clips.size()))
        return std::nullopt;
    return view.element->clips[static_cast<std::size_t>(*trackIndex)].name();
}

NoteRange StyleEditorState::toolRange(int numerator, int denominator) const
{
    std::int64_t leadIn = 0;
    if (source == kSourceKstA || source == kSourceKstB) {
        const Pa5xView view = pa5xView();
        if (view.element != nullptr)
            leadIn = formats::leadInTicks(*view.element);
    }
    return toolRangeOf(settings.rangeStartText, settings.rangeEndText, settings.rangeBottomKey, settings.rangeTopKey,
                       numerator, denominator, leadIn);
}

void StyleEditorState::runMidiTool()
{
    const int amount = wholeNumber(settings.valueText).value_or(0);
    const int fromMeasure = wholeNumber(settings.fromMeasureText).value_or(1);
    const int count = wholeNumber(settings.measureCountText).value_or(1);
    const int controller = wholeNumber(settings.controllerText).value_or(0);
    const MidiToolKind tool = settings.midiTool;
    const SectionSettings s = settings;

    if (source == kSourceSetA || source == kSourceSetB) {
        const Pa4xView view = pa4xView();
        if (view.item == nullptr || !view.style)
            return;
        const auto [numerator, denominator] = view.meter;
        const NoteRange range = toolRange(numerator, denominator);
        const int element = elementIndex;
        const int cv = chordVariation;
        const std::optional<int> track = trackIndex;
        const std::string label = toolLabel(tool, kElementNames[static_cast<std::size_t>(element)]);
        editCurrentStyle(label, [=](const formats::KorfItem& item) {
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
    const Pa5xView view = pa5xView();
    if (view.element == nullptr)
        return;
    const std::string element = view.element->name;
    const std::optional<std::string> track = selectedKstTrackFile();
    const NoteRange range = toolRange(view.meter.first, view.meter.second);
    const bool leadIn = formats::leadInTicks(*view.element) > 0;
    editCurrentKstStyle(toolLabel(tool, element), [=](const formats::SharedBytes& bytes) -> formats::SharedBytes {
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

std::optional<EditTarget> StyleEditorState::currentEditTarget() const
{
    if (source == kSourceSetA || source == kSourceSetB) {
        if (const formats::KorfItem* item = currentStyle())
            return EditTarget(*item);
        return std::nullopt;
    }
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile)
        return std::nullopt;
    try {
        return EditTarget(m_workspace.readKstBytes(*kst, *kstStyleFile));
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string StyleEditorState::quantizeSelectionKey() const
{
    const std::string track = trackIndex ? std::to_string(*trackIndex) : "all";
    if (source == kSourceSetA || source == kSourceSetB) {
        const formats::StyleBank* bank = currentBank();
        return std::to_string(source) + "|" + (bank != nullptr ? bank->key : "") + "|" +
               (slot ? std::to_string(*slot) : "") + "|" + std::to_string(elementIndex) + "|" +
               std::to_string(chordVariation) + "|" + track;
    }
    const Pa5xView view = pa5xView();
    return kstStyleFile.value_or("") + "|" + (view.element != nullptr ? view.element->name : "") + "|" +
           selectedKstTrackFile().value_or("");
}

bool StyleEditorState::quantizeIsOn() const
{
    if (!quantizeKey || !quantizePrevious || !quantizeResult || *quantizeKey != quantizeSelectionKey())
        return false;
    const auto target = currentEditTarget();
    return target && sameEditTarget(*target, *quantizeResult);
}

void StyleEditorState::switchQuantizeOn()
{
    const auto before = currentEditTarget();
    if (!before)
        return;
    const MidiToolKind chosen = settings.midiTool;
    settings.midiTool = MidiToolKind::quantize;
    runMidiTool();
    settings.midiTool = chosen;
    const auto after = currentEditTarget();
    if (!after || sameEditTarget(*after, *before)) {
        quantizeKey.reset();
        quantizePrevious.reset();
        quantizeResult.reset();
        return;
    }
    quantizeKey = quantizeSelectionKey();
    quantizePrevious = before;
    quantizeResult = after;
    say(kQuantizeOn);
}

void StyleEditorState::switchQuantizeOff()
{
    link.runCommitHook();
    if (isReadOnly() || !quantizeIsOn())
        return;
    const EditTarget kept = *quantizePrevious;
    quantizeKey.reset();
    quantizePrevious.reset();
    quantizeResult.reset();
    restorePreQuantize(kept, kQuantizeOff);
}

void StyleEditorState::restorePreQuantize(const EditTarget& kept, const std::string& text)
{
    try {
        if (const auto* item = std::get_if<formats::KorfItem>(&kept)) {
            const formats::StyleBank* bank = currentBank();
            const formats::KorfItem* now = currentStyle();
            if (bank == nullptr || now == nullptr)
                return;
            const std::string name =
                now->entries.empty() ? std::string() : formats::korfRecordName(now->entries.front().record.view());
            m_workspace.commitStyleEdit(bank->key, now->slot(), *item,
                                        merge::StepLabel(text).then(": \"{style}\"", {{"style", name}}));
        }
        else if (kstStyleFile) {
            recordKstEdit(*kstStyleFile, stagedBytes(*kstStyleFile), std::get<formats::SharedBytes>(kept));
        }
        ++generation;
        message = text.empty() ? std::string() : m_context.translate(text);
    }
    catch (const std::exception& e) {
        showError(e);
    }
    rebuild();
}

void StyleEditorState::changeQuantizeSetting(const std::function<void(SectionSettings&)>& change)
{
    const bool wasOn = quantizeIsOn();
    change(settings);
    if (!wasOn) {
        rebuild();
        return;
    }
    const EditTarget kept = *quantizePrevious;
    quantizeKey.reset();
    quantizePrevious.reset();
    quantizeResult.reset();
    restorePreQuantize(kept, "");
    switchQuantizeOn();
}

} // namespace brovane::style_editor
