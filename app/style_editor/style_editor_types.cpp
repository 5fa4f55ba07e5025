#include "app/style_editor/style_editor_types.h"

#include "app/midi_editor/editor_keys.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <array>

namespace brovane::style_editor {

namespace {

// The key as a whole message: a language names a key its own way ("Do maxhor (C)", "C major").
std::pair<std::string_view, shell::TextParams> keyLabelText(int root, int chordType)
{
    static constexpr std::array<const char*, 12> kSolfege = {"Do",  "Do#", "Re",  "Mi♭", "Mi",  "Fa",
                                                             "Fa#", "Sol", "La♭", "La",  "Si♭", "Si"};
    static constexpr std::array<const char*, 12> kLetters = {"C",  "C#", "D",  "Eb", "E",  "F",
                                                             "F#", "G",  "Ab", "A",  "Bb", "B"};
    const bool minor = chordType >= 7 && chordType <= 11;
    const auto r = static_cast<std::size_t>(std::clamp(root, 0, 11));
    return {minor ? "{s} minor ({l}m)" : "{s} maxhor ({l})", {{"s", kSolfege[r]}, {"l", kLetters[r]}}};
}

} // namespace

std::string keyLabel(int root, int chordType)
{
    const auto [text, params] = keyLabelText(root, chordType);
    return shell::fillPlaceholders(text, params);
}

std::string keyLabel(int root, int chordType, const shell::PageContext& context)
{
    const auto [text, params] = keyLabelText(root, chordType);
    return context.translate(text, params);
}

int keyValue(int root, int chordType)
{
    return root * 2 + (chordType >= 7 && chordType <= 11 ? 1 : 0);
}

std::optional<std::pair<int, int>> readStyleOriginalKey(const formats::SetStyle& style)
{
    for (const formats::StyleElement& element : style.elements)
        for (const formats::StyleChordVariation& cv : element.chordVariations)
            for (const formats::ChordVariationRef& ref : cv.refs) {
                if (ref.track <= 1 || ref.pattern < 1 || ref.pattern > static_cast<int>(style.patterns.size()))
                    continue;
                const auto& head = style.patterns[static_cast<std::size_t>(ref.pattern - 1)].tail;
                if (head.size() >= 2 && head[1] < 12)
                    return std::pair{int{head[1]}, int{head[0]}};
            }
    return std::nullopt;
}

std::optional<std::pair<int, int>> keyChoice(int picked, std::optional<std::pair<int, int>> current)
{
    if (picked < 0 || picked > 23 || (current && keyValue(current->first, current->second) == picked))
        return std::nullopt;
    return std::pair{picked / 2, (picked % 2) * 7};
}

SaveTarget saveTargetFor(const std::string& id)
{
    if (id == "as")
        return SaveTarget::as;
    if (id == "merge")
        return SaveTarget::merge;
    if (id == "bundle")
        return SaveTarget::bundle;
    return SaveTarget::pc;
}

std::vector<std::pair<int, int>> meterChoices(std::pair<int, int> current, bool pa4x)
{
    std::vector<std::pair<int, int>> fixed = {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4},  {7, 4}, {3, 8},
                                              {5, 8}, {6, 8}, {7, 8}, {9, 8}, {11, 8}, {12, 8}};
    if (!pa4x)
        std::erase_if(fixed, [](const auto& m) { return m == std::pair{3, 8} || m == std::pair{11, 8}; });
    std::vector<std::pair<int, int>> out = {current};
    for (const auto& meter : fixed)
        if (meter != current)
            out.push_back(meter);
    return out;
}

std::optional<std::string> shortcutActionForKey(const KeyPress& key, const shell::AppSettings* settings)
{
    if (key.key.empty())
        return std::nullopt;
    midi_editor::EditorKey pressed;
    pressed.key = key.key;
    pressed.ctrl = key.ctrl;
    pressed.shift = key.shift;
    pressed.alt = key.alt;
    return midi_editor::findEditorAction(pressed, settings);
}

int initialPickerFolder(const StylePickerModel& model)
{
    for (std::size_t i = 0; i < model.folders.size(); ++i)
        if (!model.folders[i].entries.empty())
            return static_cast<int>(i);
    return 0;
}

std::vector<const StylePickerEntry*> pickerRows(const StylePickerModel& model, int folder, const std::string& search)
{
    std::vector<const StylePickerEntry*> rows;
    if (search.empty()) {
        if (folder >= 0 && folder < static_cast<int>(model.folders.size()))
            for (const StylePickerEntry& entry : model.folders[static_cast<std::size_t>(folder)].entries)
                rows.push_back(&entry);
        return rows;
    }
    const std::string wanted = shell::lowerAscii(search);
    for (const StylePickerFolder& each : model.folders)
        for (const StylePickerEntry& entry : each.entries)
            if (shell::lowerAscii(entry.label).find(wanted) != std::string::npos)
                rows.push_back(&entry);
    return rows;
}

int measureForChoice(const MeasureChoice& choice, const MeasureRequest& request)
{
    if (choice.position == "start")
        return 1;
    if (choice.position == "here")
        return request.rulerMeasure;
    if (choice.remove)
        return std::clamp(request.length - choice.count + 1, 1, std::max(1, request.length));
    return request.length + 1;
}

} // namespace brovane::style_editor
