// The small operations on the style banks of a set that every style edit of the merge uses. They change the document
// in memory only; the undo journal wraps every change.
#pragma once

#include "app/formats/hashing.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"
#include "app/merge/style_marks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::merge {

inline constexpr int kStyleSlotsPerBank = 48;

// The bank whose key equals the given one when both are upper-cased; null when there is none. Never creates one, so a
// refused step leaves no empty bank behind.
formats::StyleBank* findBank(formats::SetDocument& document, std::string_view key);
const formats::StyleBank* findBank(const formats::SetDocument& document, std::string_view key);

// findBank, else a new empty bank with the key unchanged, marked changed, inserted at its place in key order. Its
// container is of the set's kind (newBanksAreCompact): compact ones copy the heads of the first compact bank, else
// those of an empty compact bank; long ones are the built-in empty container. A key that is not a plain file name is
// refused (shell::UserError): it becomes the bank's file name when the set is saved; so is the key of a bank
// file the set kept because it did not read, which the new bank would be written over.
// Call it only inside an undo step; the reference is valid until the bank list changes again.
formats::StyleBank& bankFor(formats::SetDocument& document, std::string_view key);
// True when the place a bank of that key is written holds a file the set kept as it was because it did not read (a
// damaged bank, or one of a kind no reader knows); keptFileText is the refusal that names it.
bool keptFileAt(const formats::SetDocument& document, std::string_view key);
std::string keptFileText(std::string_view key);
// A key bankFor takes for the first bank of a set without one: the first of USER01.STY .. USER99.STY that is no bank
// of the set and no file the set kept because it did not read. shell::UserError when none is left.
std::string newBankKey(const formats::SetDocument& document);

// The styles of every bank, banks in list order, each bank's styles in slot order.
std::vector<const formats::KorfItem*> allStyles(const formats::SetDocument& document);
// True when a style bank of the set was read from a compact directory.
bool hasCompactBank(const formats::SetDocument& document);
// Whether a style bank made in the set takes the compact kind (24-byte records, the Pa1000 family) rather than the
// long one (the Pa4X). The workspace has no other word for a set's model than the set's own files, so the files
// decide: the style banks when the set has any (compact when one of them is, as hasCompactBank); without a style
// bank, the set's other Korg banks (Sounds, samples, multisamples, pads and the rest, staged bytes first, else the
// file on disk), compact when one of their directories is; a set without any Korg bank, such as a new one, takes
// the long form.
bool newBanksAreCompact(const formats::SetDocument& document);
// The style a new empty style of the bank `key` starts from: the first style of the set held in a bank of the kind the
// bank is written in (the bank's own kind when it exists, else newBanksAreCompact), else the built-in template of that
// kind. A style of the other kind would not read back from the bank it is written into.
formats::KorfItem newStyleTemplateFor(const formats::SetDocument& document, std::string_view key);

// The bank number (the bank byte of its directory records) that a style placed in the bank takes: the number its
// records carry, the most common one when they disagree (a tie goes to the number of its file name when that is
// among the tied, else to the lowest); for a bank without records, the number its file name gives
// (formats::bankNumberOfFile); none when neither says.
std::optional<int> bankNumberFor(const formats::StyleBank& bank);
// The same over a container and its file name (a path or a plain name). A Sound bank (".PCG") without records takes
// the number of its USER bank (formats::userPcgBank).
std::optional<int> bankNumberFor(const formats::KorfContainer& container, std::string_view fileName);

// The first style bank number a keyboard does not keep for its own banks (BANK01.STY .. BANK17.STY are 0 .. 16).
inline constexpr int kFirstUserStyleBankNumber = 17;

// The number a new style bank of the set (one without records) takes: the number of its file name in the bank table
// (formats::bankNumberOfFile), also when another bank of the set already holds it; else the lowest number from
// kFirstUserStyleBankNumber that none holds and no name of the table owns (formats::isTableStyleBankNumber); none for a
// name that is no style bank's (formats::isStyleBankFileName), or when every number is held. A bank holds the numbers
// of its records, and an empty bank the number of its file name, which it will take.
//
// A table name keeps its number because the keyboards that know the name read the bank by that name and expect its
// number in the records: a FAVORITE04.STY numbered 30 is a misnumbered bank on each of them. Only a keyboard can have
// given a bank outside the table a table number (a Pa700 numbers USER07 .. USER12 23 .. 28, the table's FAVORITE04 ..
// FAVORITE09), and that keyboard has no bank of the table's name to confuse it with; the set it wrote keeps loading
// there, and loads on the others with the table bank where they look for it. The shared number is reported
// (sharedTableNumberHolders), never made by moving the table bank elsewhere.
std::optional<int> newStyleBankNumber(const formats::SetDocument& document, std::string_view key);
// The other style banks of the set that hold the table number of `key` (formats::bankNumberOfFile), in bank order:
// the banks a new bank of that name shares its number with. Empty for a name outside the table.
std::vector<std::string> sharedTableNumberHolders(const formats::SetDocument& document, std::string_view key);
// The number a style placed in the bank of the set takes: bankNumberFor when the bank has records (they are never
// rewritten), else newStyleBankNumber.
std::optional<int> bankNumberIn(const formats::SetDocument& document, const formats::StyleBank& bank);
// Every number that two or more style banks of the set hold (bankNumberFor of each), as "<number>: " + the banks'
// keys joined by ", " in bank order; empty when every bank has a number of its own.
std::vector<std::string> styleBankNumberClashes(const formats::SetDocument& document);
// The keys of the style banks with records that hold each number (bankNumberFor), in bank order.
std::map<int, std::vector<std::string>> styleBanksByNumber(const formats::SetDocument& document);
// The refusal of a style placed into a bank that has no number to give it.
std::string invalidBankNameText(std::string_view key);

// A record whose bank byte is not its bank's number: its label FILE + "/" + (slot + 1) + " \"" + name + "\"", its own
// number and the bank's.
struct BankNumberDisagreement {
    std::string label;
    int own = 0;
    int expected = 0;
    // label + ": banka " + own + " në vend të " + expected
    std::string text() const;
};

// The records of a bank file whose bank byte is not the bank's number (bankNumberFor): a file the keyboard reads as
// two banks; empty when they agree.
std::vector<BankNumberDisagreement> bankNumberDisagreementsOf(const formats::KorfContainer& container,
                                                              std::string_view fileName);
// The same, each as its text().
std::vector<std::string> bankNumberDisagreements(const formats::KorfContainer& container, std::string_view fileName);
// The records of a bank file as written that do not carry the number new records of the bank were to take
// (bankNumberFor of `before`, the bank as it was before the writing, or of an empty bank of that file when there was
// none; of the written bank when neither says), texts as
// bankNumberDisagreements. A record the bank already held byte for byte is left out: records that disagreed before
// the writing are kept as they are.
std::vector<std::string> misnumberedRecords(const formats::KorfContainer* before, const formats::KorfContainer& written,
                                            std::string_view fileName);
std::set<formats::SoundAddress> styleSoundAddresses(const formats::SetDocument& document, StyleMarks& marks);

using FingerprintIndex =
    std::map<std::int64_t, std::vector<std::pair<formats::SlotRef, std::shared_ptr<const formats::StyleFingerprint>>>>;
FingerprintIndex stylesByFingerprint(const formats::SetDocument& document, StyleMarks& marks);

// Equal hashes and equal payloads (parsed styles) or equal chunks entry by entry (styles that did not parse).
bool sameContent(const formats::StyleFingerprint& a, const formats::StyleFingerprint& b);

// A new item whose entries carry the slot (entries that already hold it are shared, not copied).
formats::KorfItem styleAtSlot(const formats::KorfItem& style, int slot);
// A new item whose entries carry the bank number (when given) and the slot; entries that already hold both are
// shared, not copied.
formats::KorfItem styleAtPlace(const formats::KorfItem& style, std::optional<int> bank, int slot);
// Replaces whatever holds the slot by the style re-slotted there, its bank byte kept; the items stay sorted by slot.
// For a style edited in its own place (renamed, re-metered, committed by the editor).
void putStyleAtSlot(formats::KorfContainer& container, const formats::KorfItem& style, int slot);
// Replaces whatever holds the slot by styleAtPlace of the style; the items stay sorted by slot.
void putStyleAtPlace(formats::KorfContainer& container, const formats::KorfItem& style, std::optional<int> bank,
                     int slot);
// As putStyleAtSlot, but every record of the style takes the bank's number in the set (bankNumberIn, taken before the
// slot is emptied): for a style that comes from another place, a copy, a move, a conversion, a new style. A keyboard
// reads each record's bank byte, and a bank file whose records name another bank is a damaged bank. A bank without a
// number to give is refused (shell::UserError, invalidBankNameText) before anything changes.
void putStyleInBank(const formats::SetDocument& document, formats::StyleBank& bank, const formats::KorfItem& style,
                    int slot);
// As putStyleInBank with the number the bank held before the same step emptied it (a move within a bank, or out of
// and back into it): a bank keeps its number while its styles move, whatever its name.
void putStyleInBank(formats::StyleBank& bank, const formats::KorfItem& style, int slot, std::optional<int> heldNumber);
void removeSlot(formats::KorfContainer& container, int slot);

// The style's name as lists and labels show it: the name of its first entry's record.
std::string styleName(const formats::KorfItem& style);

} // namespace brovane::merge
