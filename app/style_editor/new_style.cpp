#include "app/style_editor/new_style.h"

#include "app/formats/kst_style.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/style_editor/midi_tools.h"

#include <filesystem>
#include <set>

namespace brovane::style_editor {
namespace fs = std::filesystem;

std::pair<std::string, int> nextKstStyleNumber(const formats::KstDocument& document,
                                               const formats::KstStyle& templateStyle)
{
    const fs::path folder = fs::path(templateStyle.fileName).parent_path();
    std::set<int> taken;
    for (const formats::KstStyle& style : document.styles) {
        const fs::path file(style.fileName);
        if (file.parent_path() != folder)
            continue;
        const std::string stem = file.filename().string();
        const std::string head = stem.substr(0, stem.find(' '));
        std::size_t used = 0;
        try {
            const int number = std::stoi(head, &used);
            if (used == head.size())
                taken.insert(number);
        }
        catch (const std::exception&) {
            // Not a number: it takes none.
        }
    }
    int number = 0;
    while (taken.contains(number))
        ++number;
    return {folder.generic_string(), number};
}

std::string kstStyleFileName(const std::string& folder, int number, const std::string& name)
{
    std::string digits = std::to_string(number);
    while (digits.size() < 3)
        digits = "0" + digits;
    const std::string file = digits + " " + name + ".stg";
    return folder.empty() ? file : folder + "/" + file;
}

formats::ByteVector emptyKstStyleBytes(const formats::SharedBytes& templateBytes, const std::string& name)
{
    const formats::KstStyle style = formats::readKstStyle("", templateBytes);
    formats::SharedBytes bytes = templateBytes;
    for (const formats::KstElement& element : style.elements)
        bytes = formats::SharedBytes(editKstClips(
            bytes, element.name, std::nullopt,
            [](formats::NoteClip& clip) {
                const bool held = !clip.notes.empty();
                clip.notes.clear();
                return held;
            },
            false));
    return formats::renameKstStyle(bytes, name);
}

formats::MidiFile readMidiFileAt(const std::string& path)
{
    const std::string text = shell::readWholeFile(fs::path(path));
    return formats::readMidiFile(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string songStyleName(const std::string& fileStem, bool forFile)
{
    std::string name;
    for (std::size_t i = 0; i < fileStem.size(); ++i) {
        const auto c = static_cast<unsigned char>(fileStem[i]);
        if (c >= 0x80) {
            // One "_" for each character, however many bytes it takes.
            if ((c & 0xC0) != 0x80)
                name.push_back('_');
            continue;
        }
        const bool unsafe =
            forFile && std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
        name.push_back(c < 0x20 || c > 0x7E || unsafe ? '_' : static_cast<char>(c));
    }
    name = shell::trimmed(name);
    if (name.empty())
        return "MIDI STYLE";
    if (name.size() > 16)
        name = forFile ? shell::trimmed(name.substr(0, 16)) : name.substr(0, 16);
    return name;
}

} // namespace brovane::style_editor
