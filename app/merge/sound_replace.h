// Replacing one Sound address by another in every style, Keyboard Set and Pad of SET A: where the references lie,
// the plan of rewritten styles and bank files (each rewrite read back and checked), the use counts the replace
// dialog offers, and the one undo step that applies a plan.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/keyboard_set_layout.h"
#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/formats/sound_address.h"
#include "app/merge/style_marks.h"
#include "app/merge/undo_journal.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::merge {

class MergeWorkspace;

enum class SoundPlaceKind { style, keyboardSet, pad };

std::string_view soundPlaceKindName(SoundPlaceKind kind);
std::optional<SoundPlaceKind> soundPlaceKindFromName(std::string_view name);
const std::vector<SoundPlaceKind>& allSoundPlaceKinds();

struct SoundPlace {
    SoundPlaceKind kind = SoundPlaceKind::style;
    std::string bank; // style bank key, or the Keyboard Set or Pad bank's path (Pa5X: the element's file)
    int slot = 0;
    std::string name;
    std::string label; // the part of the element: "Var1 · BASS", "Upper 2", "Pad · #2" ...
};

struct SoundReplacePlan {
    formats::SoundAddress from;
    formats::SoundAddress to;
    std::vector<SoundPlace> places;
    std::map<std::string, std::map<int, formats::KorfItem>> styleEdits;
    std::map<std::string, formats::SharedBytes> fileWrites;
    std::vector<std::string> problems;
    bool applicable = true;
};

inline constexpr std::string_view kReplaceValuesOutOfRange = "Tingulli duhet të ketë vlera 0–127";
inline constexpr std::string_view kReplaceSameSound = "Sound-i zëvendësues është i njëjtë me atë që zëvendësohet";
inline constexpr std::string_view kReplaceCountMismatch = "Numri i ndryshimeve nuk përputhet";
inline constexpr std::string_view kReplaceTouchedOthers = "Zëvendësimi preku bajte të tjerë";
inline constexpr std::string_view kReplaceReadBackMismatch = "Leximi pas zëvendësimit nuk përputhet";
inline constexpr std::string_view kBankReadBackMismatch = "Banka nuk u rilexua njësoj";

// The labels of the places in a style that call the address: element tracks ("Var1 · BASS"), then the settings
// ("Style Settings · DRUM", "STS 2 · Upper 1", or "Style Settings · #n" in the old form).
std::vector<std::string> styleSoundReferences(const formats::KorfItem& style, const formats::SoundAddress& address);

// The offsets of the four keyboard parts' Sound fields (MSB, LSB, one other byte, program), as keyboardSetSounds reads
// them. KorgFormatException "Keyboard Set-i s'ka 4 pjesë tastiere" with fewer than four.
std::vector<std::size_t> keyboardSetSoundReferences(formats::ByteView payload);
// The MSB offsets of a Pad payload's Sound references (MSB, LSB, program in a row); the first is the main part.
std::vector<std::size_t> padSoundReferences(formats::ByteView payload);

// The entry's payload with `from` replaced by `to` in its references, the labels of the replaced parts appended;
// none when it does not call `from`. KorgFormatException when the rewrite touched other bytes or does not read back.
std::optional<formats::ByteVector> replaceSoundInPads(const formats::KorfEntry& entry, bool keyboardSet,
                                                      const formats::SoundAddress& from,
                                                      const formats::SoundAddress& to,
                                                      std::vector<std::string>& labels);

// The bank with the entries at those slots carrying new payloads, in its own directory form, read back and compared
// entry by entry. KorgFormatException "Hyrja N nuk u gjet" or kBankReadBackMismatch.
formats::ByteVector patchKorfEntriesVerified(const formats::SharedBytes& file,
                                             const std::map<int, formats::ByteVector>& payloads);

// KEYBOARDSET/*.PRF.
bool isKeyboardSetFile(std::string_view relativePath);
// The set's Pad (PAD/*.PAD) and Keyboard Set bank files, staged ones first, each once, sorted.
std::vector<std::string> padFiles(const formats::SetDocument& set);

// Every reference of every style, Pad and Keyboard Set (PERFORM left out) counted once.
std::map<formats::SoundAddress, int> setSoundUseCounts(const formats::SetDocument& set);

// The plan of replacing `from` by `to` in the places of the kinds given; problems instead of edits when a value is
// outside 0..127, when both are the same, or when a style or file cannot be rewritten and verified.
SoundReplacePlan planSoundReplace(const formats::SetDocument& set, const formats::SoundAddress& from,
                                  const formats::SoundAddress& to, const std::set<SoundPlaceKind>& kinds);

// One undo step: every rewritten style at its slot (marked edited), every file written. Nothing with no edits.
void applySoundReplacePlan(UndoJournal& journal, StyleMarks& marks, const StepLabel& label,
                           const std::map<std::string, std::map<int, formats::KorfItem>>& styleEdits,
                           const std::map<std::string, formats::SharedBytes>& fileWrites);

// Plans on SET A and, when the plan has no problems and places, applies it as one step journalled "soundReplace".
// SET A's resources must have been read. Returns the plan.
SoundReplacePlan replaceSound(MergeWorkspace& workspace, const formats::SoundAddress& from,
                              const formats::SoundAddress& to, const std::vector<SoundPlaceKind>& kinds);

} // namespace brovane::merge
