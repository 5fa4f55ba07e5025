// The USER banks of a Pa4X set: bank byte of a directory record, Bank Select address and .PCG file name.
#pragma once

#include "app/formats/sound_address.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

// The Bank Select MSB of the USER Drum Kit banks and of the USER Sound banks.
inline constexpr int kDrumKitBankMsb = 120;
inline constexpr int kSoundBankMsb = 121;

struct UserBank {
    int bank = 0; // the bank byte of a directory record
    int msb = 0;  // 120 Drum Kit banks, 121 Sound banks
    int lsb = 0;
    const char* pcgFile = ""; // "USER01.PCG" .. "USER12.PCG", "USERDK01.PCG" .. "USERDK06.PCG"
};

// The 18 USER banks in bank-number order (pa4xBankSelect and userPcgFiles in one table).
const std::vector<UserBank>& pa4xUserBanks();
const UserBank* pa4xBankSelect(int bank);
bool isDrumKitBank(int bank);
// The .PCG file name of a USER bank; none outside the table.
std::optional<std::string> userPcgFile(int bank);
// The bank whose file name equals the path's last component in upper case; none else.
std::optional<int> userPcgBank(std::string_view path);

// The address a USER Sound of that bank and slot answers at; none for a bank outside the table.
std::optional<SoundAddress> userSoundAddress(int bank, int slot);

// The bank byte that the directory records of a style (".STY") or pad (".PAD") bank file carry, by the file's name
// (the path's last component, any case): styles BANKnn nn - 1, USERnn 17 + nn - 1, FAVORITEnn 20 + nn - 1, LOCALnn
// 100 + nn - 1; pads BANKnn nn - 1, USERnn 20 + nn - 1, LOCALnn 30 + nn - 1. The USER style banks are USER01 ..
// USER03 and the FAVORITE ones FAVORITE01 .. FAVORITE10, as the keyboards have them. The Pa4X, Pa1000 and Pa600 number
// their style and pad banks alike, so one table serves every set of the SET family. Names past a family's end have no
// number of the table (USER04.STY would be FAVORITE01's 20); none for a name outside the table.
std::optional<int> bankNumberOfFile(std::string_view path);
// True when the name (the path's last component, any case) is a style bank's: BANK, USER, FAVORITE or LOCAL, one or
// more digits, ".STY". Such a name may lie outside the table (a Pa700 writes USER07.STY .. USER12.STY); any other
// name (NOTES.STY) is no bank a keyboard reads by its name.
bool isStyleBankFileName(std::string_view path);
// True when a style bank name of the table owns that number (bankNumberOfFile of some ".STY" name gives it): 0 .. 29
// and 100 .. 198. A bank named outside the table must not take one, or the bank of that name, merged later, would
// find its own number held.
bool isTableStyleBankNumber(int number);

} // namespace brovane::formats
