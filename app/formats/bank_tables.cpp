/*
 * Translates between bank numbers, bank selects and file names by means of two fixed tables. One
 * ties each user sound bank to its bank select and its PCG file; the other gives the runs of
 * numbers that families of Style and Pad files stand for. Lookups go through a table in order and
 * take the first match, and an unknown bank or name gives an empty result, not an error. File
 * names are compared by their last path component in upper case, so folders and letter case do not
 * matter.
 */
#include "app/formats/bank_tables.h"

#include <algorithm>
#include <cctype>

namespace brovane::formats {

namespace {

// The path's last component in upper case.
std::string upperFileName(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

} // namespace

const std::vector<UserBank>& pa4xUserBanks()
{
    // The LSBs count up separately under MSB 121 (64 to 75) and MSB 120 (64 to 69), so an LSB
    // alone does not tell the bank: 64 belongs to both 9 and 11. Bank numbers have gaps, such as
    // 14 to 19, which no row covers.
    static const std::vector<UserBank> banks{
        {9, 121, 64, "USER01.PCG"},    {10, 121, 65, "USER02.PCG"},   {11, 120, 64, "USERDK01.PCG"},
        {12, 121, 66, "USER03.PCG"},   {13, 121, 67, "USER04.PCG"},   {20, 120, 65, "USERDK02.PCG"},
        {24, 121, 68, "USER05.PCG"},   {25, 121, 69, "USER06.PCG"},   {26, 120, 66, "USERDK03.PCG"},
        {27, 121, 70, "USER07.PCG"},   {28, 121, 71, "USER08.PCG"},   {29, 121, 72, "USER09.PCG"},
        {30, 121, 73, "USER10.PCG"},   {31, 121, 74, "USER11.PCG"},   {32, 121, 75, "USER12.PCG"},
        {33, 120, 67, "USERDK04.PCG"}, {34, 120, 68, "USERDK05.PCG"}, {35, 120, 69, "USERDK06.PCG"},
    };
    return banks;
}

const UserBank* pa4xBankSelect(int bank)
{
    const auto& banks = pa4xUserBanks();
    const auto it = std::find_if(banks.begin(), banks.end(), [bank](const UserBank& b) { return b.bank == bank; });
    // Points into the static table, so it stays valid after the call and must not be deleted.
    return it == banks.end() ? nullptr : &*it;
}

bool isDrumKitBank(int bank)
{
    const UserBank* row = pa4xBankSelect(bank);
    // MSB 120 marks the drum kit rows: bank 11 is one, bank 9 with MSB 121 is not, and a bank
    // without a row counts as none.
    return row && row->msb == 120;
}

std::optional<std::string> userPcgFile(int bank)
{
    const UserBank* row = pa4xBankSelect(bank);
    return row ? std::optional<std::string>(row->pcgFile) : std::nullopt;
}

std::optional<int> userPcgBank(std::string_view path)
{
    const std::string name = upperFileName(path);
    for (const auto& row : pa4xUserBanks()) {
        if (name == row.pcgFile) {
            return row.bank;
        }
    }
    return std::nullopt;
}

std::optional<SoundAddress> userSoundAddress(int bank, int slot)
{
    const UserBank* row = pa4xBankSelect(bank);
    if (!row) {
        return std::nullopt;
    }
    // The slot becomes the program number as it is, without a range check: bank 12, slot 5 gives
    // 121, 66, 5.
    return SoundAddress{row->msb, row->lsb, slot};
}

namespace {

struct NumberedBanks {
    std::string_view extension;
    std::string_view prefix;
    int first = 0; // the bank byte of the file numbered 01
    int count = 0;
};

// Within one extension the runs must not overlap, or two files would share a number. Styles take 0
// to 16, 17 to 19, 20 to 29 and 100 to 255, leaving 30 to 99 to no family; Pads take 0 to 255
// without a gap.
constexpr NumberedBanks kNumberedBanks[] = {
    {".STY", "BANK", 0, 17}, {".STY", "USER", 17, 3},  {".STY", "FAVORITE", 20, 10}, {".STY", "LOCAL", 100, 156},
    {".PAD", "BANK", 0, 20}, {".PAD", "USER", 20, 10}, {".PAD", "LOCAL", 30, 226},
};

} // namespace

std::optional<int> bankNumberOfFile(std::string_view path)
{
    const std::string name = upperFileName(path);
    for (const NumberedBanks& banks : kNumberedBanks) {
        // The prefix, two digits, the extension.
        if (name.size() != banks.prefix.size() + 2 + banks.extension.size() || !name.starts_with(banks.prefix) ||
            !name.ends_with(banks.extension))
            continue;
        // The exact length checked above guarantees that these two characters lie between prefix
        // and extension.
        const char tens = name[banks.prefix.size()];
        const char ones = name[banks.prefix.size() + 1];
        if (!std::isdigit(static_cast<unsigned char>(tens)) || !std::isdigit(static_cast<unsigned char>(ones)))
            continue;
        const int number = (tens - '0') * 10 + (ones - '0');
        // Files count from 01: "USER02.STY" gives 17 + 2 - 1 = 18, while "BANK00.STY" and
        // "BANK18.STY" match nothing.
        if (number >= 1 && number <= banks.count)
            return banks.first + number - 1;
    }
    return std::nullopt;
}

bool isTableStyleBankNumber(int number)
{
    // For the LOCAL Styles this accepts 100 to 198, though their run is 156 long.
    return std::any_of(std::begin(kNumberedBanks), std::end(kNumberedBanks), [number](const NumberedBanks& banks) {
        // Names carry two digits: no name reaches past 99 of a family.
        return banks.extension == ".STY" && number >= banks.first && number < banks.first + std::min(banks.count, 99);
    });
}

bool isStyleBankFileName(std::string_view path)
{
    // Looser than bankNumberOfFile(): any count of digits and any number will do, so "USER7.STY"
    // and "BANK123.STY" pass here but have no bank number there.
    const std::string name = upperFileName(path);
    constexpr std::string_view kExtension = ".STY";
    if (!name.ends_with(kExtension))
        return false;
    const std::string_view stem = std::string_view(name).substr(0, name.size() - kExtension.size());
    for (const std::string_view prefix : {"BANK", "USER", "FAVORITE", "LOCAL"}) {
        // A bare prefix has to be turned away here, since all_of is true for an empty range and
        // "BANK.STY" would pass.
        if (!stem.starts_with(prefix) || stem.size() == prefix.size())
            continue;
        const std::string_view digits = stem.substr(prefix.size());
        // The answer is final at the first matching prefix, as none of the four begins with
        // another.
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    }
    return false;
}

} // namespace brovane::formats
