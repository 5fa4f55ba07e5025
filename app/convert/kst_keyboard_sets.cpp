#include "app/convert/kst_keyboard_sets.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/keyboard_set_layout.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/shell/text_helpers.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace brovane::convert {

using formats::ByteVector;
using formats::ChunkRef;

namespace {

constexpr std::uint16_t kStsList = formats::kKstStsListChunk;
constexpr std::uint16_t kSts = formats::kKstStsChunk;
constexpr std::uint16_t kStsBody = formats::kKstStsBodyChunk;
constexpr std::uint16_t kStsName = formats::kKstStsNameChunk;
// Chunk offsets of a part's Sound: body bytes 12, 13 and 15.
constexpr std::size_t kPartMsb = 20;
constexpr std::size_t kPartLsb = 21;
constexpr std::size_t kPartProgram = 23;
// Where a name field starts in its chunk: after the head and 4 bytes that stay.
constexpr std::size_t kNameField = 12;

// The last four part chunks take the present Sounds.
void writePartSounds(ByteVector& payload, const std::vector<ChunkRef>& parts, const KeyboardSetPartSounds& sounds)
{
    const std::size_t from = parts.size() - sounds.size();
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (!sounds[i])
            continue;
        const ChunkRef& part = parts[from + i];
        if (part.end() < part.offset() + kPartProgram + 1)
            throw formats::KorgFormatException("Chunk overrun at " + std::to_string(part.offset()),
                                               {"keyboard part", part.offset(), {}});
        payload[part.offset() + kPartMsb] = static_cast<std::uint8_t>(sounds[i]->msb);
        payload[part.offset() + kPartLsb] = static_cast<std::uint8_t>(sounds[i]->lsb);
        payload[part.offset() + kPartProgram] = static_cast<std::uint8_t>(sounds[i]->program);
    }
}

// One byte per character of the UTF-8 text: printable ASCII kept, anything else "_", a character outside the basic
// plane "__" (the field was made for 16-bit characters); bytes that are not UTF-8 one "_" each.
std::string printableAscii(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out += '_';
            ++i;
            continue;
        }
        if (length == 1)
            out += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '_';
        else
            out += length == 4 ? "__" : "_";
        i += length;
    }
    return out;
}

void writeStsName(ByteVector& payload, const ChunkRef& nameChunk, const std::string& name)
{
    const std::size_t size = nameChunk.bodySize();
    if (size < 5)
        throw std::out_of_range("Fusha e emrit të STS-së ka vetëm " + std::to_string(size) + " bajt");
    const std::size_t field = nameChunk.offset() + kNameField;
    std::fill(payload.begin() + static_cast<std::ptrdiff_t>(field),
              payload.begin() + static_cast<std::ptrdiff_t>(nameChunk.end()), std::uint8_t{0});
    const std::string bytes = printableAscii(name);
    std::copy_n(bytes.begin(), std::min(bytes.size(), size - 5), payload.begin() + static_cast<std::ptrdiff_t>(field));
}

} // namespace

ByteVector convertKstKeyboardSetToPa4x(formats::ByteView archive, formats::ByteView templatePayload,
                                       const formats::SoundAddressMap& soundMap)
{
    KeyboardSetPartSounds sounds = kstKeyboardSetSoundsOfBytes(archive);
    for (auto& sound : sounds)
        if (sound)
            if (const auto mapped = soundMap.find(*sound); mapped != soundMap.end())
                sound = mapped->second;
    ByteVector result(templatePayload.begin(), templatePayload.end());
    const std::vector<ChunkRef> parts = formats::keyboardSetPartChunks(result);
    if (parts.size() < sounds.size())
        throw formats::KorgFormatException("Shablloni i Keyboard Set-it s'ka 4 pjesë");
    writePartSounds(result, parts, sounds);
    return result;
}

std::vector<StyleKeyboardSet> kstStyleKeyboardSets(formats::ByteView stg)
{
    const formats::KstNode root = formats::parseKstArchive(stg);
    const formats::KstNode* session = root.child("Main.ssn");
    std::vector<StyleKeyboardSet> sets;
    for (int n = 1; n <= 4 && session; ++n) {
        const formats::KstNode* scene = session->child("KbdSet" + std::to_string(n) + ".scn");
        const formats::KstNode* set =
            scene ? scene->childWhere([](std::string_view name) { return shell::lowerAscii(name).ends_with(".ksc"); })
                  : nullptr;
        if (!set)
            continue;
        std::string name = formats::kstNameToText(std::string_view(set->name).substr(0, set->name.size() - 4));
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        sets.push_back({std::move(name), kstKeyboardSetSounds(*set)});
    }
    return sets;
}

formats::KorfItem writeStyleKeyboardSets(const formats::KorfItem& style, const std::vector<StyleKeyboardSet>& sets)
{
    ByteVector payload = style_ops::styleSettingsPayload(style);
    const ChunkRef top(payload, 0);
    std::vector<ChunkRef> stsList;
    for (const ChunkRef& child : top.child(kStsList).children())
        if (child.id() == kSts)
            stsList.push_back(child);
    for (std::size_t j = 0; j < std::min(stsList.size(), sets.size()); ++j) {
        const ChunkRef body = stsList[j].child(kStsBody);
        writeStsName(payload, body.child(kStsName), sets[j].name);
        const std::vector<ChunkRef> parts = body.descendantsWithId(formats::kKeyboardSetPartChunk);
        if (parts.size() >= sets[j].sounds.size())
            writePartSounds(payload, parts, sets[j].sounds);
    }
    return style_ops::withSettingsPayload(style, payload);
}

} // namespace brovane::convert
