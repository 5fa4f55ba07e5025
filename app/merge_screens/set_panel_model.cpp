#include "app/merge_screens/set_panel_model.h"

#include "app/formats/korf_record.h"
#include "app/merge/style_sound_usage.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include <algorithm>
#include <cctype>

#include <filesystem>

namespace brovane::merge_screens {

namespace {

using shell::lowerAscii;
using shell::trimmed;

std::string withoutBlanks(const std::string& text)
{
    std::string result;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            result += c;
    return result;
}

std::string styleName(const formats::KorfItem& style)
{
    return style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record);
}

} // namespace

std::pair<std::string, shell::TextParams> dragLabel(const StyleDragData& data, const std::string& firstName)
{
    if (data.slots.size() >= 2)
        return {"{n} stile", {{"n", std::to_string(data.slots.size())}}};
    return {firstName, {}};
}

const formats::StyleBank* shownBank(const formats::SetDocument* document, int bankIndex)
{
    if (document == nullptr || document->banks.empty())
        return nullptr;
    const int last = static_cast<int>(document->banks.size()) - 1;
    return &document->banks[static_cast<std::size_t>(std::clamp(bankIndex, 0, last))];
}

std::string bankEntryText(const formats::StyleBank& bank, const shell::Translator& translate)
{
    const std::string base = shell::upperAscii(std::filesystem::path(bank.key).stem().string());
    std::string text = base + "  (" + std::to_string(bank.file.items.size()) + ")";
    if (bank.changed)
        text += "  •  " + translate("ndryshuar");
    return text;
}

std::optional<std::string> recordTag(formats::ByteView record)
{
    if (record.size() < 82)
        return std::nullopt;
    std::string tag;
    for (std::size_t i = 62; i <= 77; ++i)
        if (record[i] != 0)
            tag += static_cast<char>(record[i]);
    return tag;
}

SlotRow slotRow(const formats::KorfItem* style, int slot, merge::StyleMarks& marks,
                const std::set<std::int64_t>& contentHashesOfA, const shell::Translator& translate)
{
    SlotRow row;
    row.slot = slot;
    row.number = (slot + 1 < 10 ? "0" : "") + std::to_string(slot + 1);
    if (style == nullptr || style->entries.empty())
        return row;
    row.empty = false;
    row.name = styleName(*style);
    const auto fingerprint = marks.fingerprint(*style);
    if (fingerprint->style) {
        try {
            if (const auto tempo = fingerprint->style->tempo())
                row.subtitle.push_back("♩ " + std::to_string(*tempo));
        }
        catch (const std::exception&) {
            // A tempo that cannot be read is simply not shown.
        }
        row.subtitle.push_back(translate("{n} tinguj", {{"n", std::to_string(fingerprint->soundAddresses().size())}}));
        const auto& addresses = fingerprint->soundAddresses();
        if (std::any_of(addresses.begin(), addresses.end(),
                        [](const formats::SoundAddress& a) { return merge::isUserSoundBank(a.msb, a.lsb); }))
            row.subtitle.push_back("USER");
    }
    else {
        row.failed = true;
        row.subtitle.push_back("GABIM: " + fingerprint->error);
    }
    row.existsInA = contentHashesOfA.count(fingerprint->hash) != 0;
    if (row.existsInA)
        row.subtitle.push_back(translate("ekziston te A"));
    if (const auto tag = recordTag(style->entries.front().record))
        row.subtitle.push_back(*tag);
    return row;
}

std::set<std::int64_t> styleContentHashes(const formats::SetDocument& document, merge::StyleMarks& marks)
{
    std::set<std::int64_t> hashes;
    for (const formats::StyleBank& bank : document.banks)
        for (const formats::KorfItem& style : bank.file.items)
            hashes.insert(marks.fingerprint(style)->hash);
    return hashes;
}

std::optional<std::set<int>> matchingStyleSlots(const formats::SetDocument* document, const formats::StyleBank* bank,
                                                const std::string& query, merge::StyleMarks& marks)
{
    if (document == nullptr || query.empty())
        return std::nullopt;
    const std::string q = lowerAscii(trimmed(query));
    const std::string address = withoutBlanks(q);
    std::set<int> slots;
    for (const formats::StyleBank& each : document->banks) {
        for (const formats::KorfItem& style : each.file.items) {
            // Every style's fingerprint is made here, as the search of the whole set would.
            const auto fingerprint = marks.fingerprint(style);
            if (&each != bank)
                continue;
            bool match = q.empty() || lowerAscii(styleName(style)).find(q) != std::string::npos;
            if (!match && fingerprint->style) {
                match = lowerAscii(fingerprint->style->name).find(q) != std::string::npos;
                for (const formats::SoundAddress& a : fingerprint->soundAddresses())
                    match = match || a.toText() == address;
            }
            if (match)
                slots.insert(style.slot());
        }
    }
    return slots;
}

bool slotRowShown(const SlotRow& row, bool showEmptySlots, const std::optional<std::set<int>>& filter)
{
    if (row.empty)
        return showEmptySlots;
    return !filter || filter->count(row.slot) != 0;
}

} // namespace brovane::merge_screens
