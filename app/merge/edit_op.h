// One journalled edit of SET A: a JSON object whose "op" names the kind. Keys keep the order they are written in,
// "op" first and "digest" (the digest of SET A after the edit, a signed 64-bit integer) last.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/sound_address.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"

// Only the declarations: the JSON library stays out of the many files that include this header.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::merge {

using Json = nlohmann::ordered_json;
using EditOp = Json;

enum class EditOpKind {
    newA,
    openA,
    openB,
    plan,
    pads,
    sounds,
    file,
    add,
    style,
    meter,
    edit,
    pattern,
    move,
    moves,
    moveEntry,
    remove,
    rename,
    bankName,
    bankFile,
    purge,
    soundReplace,
    clean,
    timeSlice,
    undo,
    redo,
    saved,
    // Edits that write files or add a bank of SET A outside the kinds above; journalled so that no change of SET A
    // is lost to a crash or left out of the unsaved count.
    files,
    newBank,
    // A copy of styles converted from the other model: what it placed, since the converted set it came from lives
    // only in a temporary folder.
    crossCopy,
};

inline constexpr int kEditOpKindCount = 29;

// Styles and files a copy put into SET A, as they stand after it: a replay places them again without the set they
// came from.
struct PlacedStyle {
    std::string bank;
    int slot = 0;
    formats::KorfItem style;
};
struct PlacedCopy {
    std::string label;
    std::vector<PlacedStyle> styles;
    std::map<std::string, formats::SharedBytes> files; // relative path -> bytes
    bool empty() const { return styles.empty() && files.empty(); }
};

// The values of a step label's placeholders, by name, as the label holds them.
using LabelParams = std::vector<std::pair<std::string, std::string>>;

// The label of an op that carries one ("add", "style", "files"): its source text and values. An op keeps the line as
// written ("label") and, where the label has placeholders, the source text and their values beside it
// ("labelSource", "labelParams"), so that a replay says the step in the language of the session that replays it.
struct OpLabel {
    std::string source;
    LabelParams params;
};
// The source text and values when the op keeps them and they give its written line again; else the line as written
// (a journal from before they were kept, or one whose extra keys are not what the program writes): a label only
// names the step, so a doubtful one never stops a replay.
OpLabel opLabel(const Json& op);

std::string_view editOpName(EditOpKind kind);
std::optional<EditOpKind> editOpKind(std::string_view name);
// Every kind but the openings and "saved" carries a digest and counts as an unsaved edit.
bool editOpCarriesDigest(EditOpKind kind);

// The kind of an op object; none when "op" is missing or unknown.
std::optional<EditOpKind> editOpKindOf(const Json& op);
// The "digest" when it is a JSON integer that fits a signed 64-bit value; never read through a double.
std::optional<std::int64_t> editOpDigest(const Json& op);

// Builders, one per kind, writing the keys in the journal's order.
namespace ops {

// The track settings of an "edit" op are the style operations' own.
using TrackEdit = style_ops::TrackSettings;

struct SoundPlacement {
    int bank = 0;
    int slot = 0;
    int targetBank = 0;
    std::optional<int> targetSlot;
};

struct PurgeTarget {
    std::string kind; // element kind name
    std::string bank;
    int slot = 0;
    std::optional<std::string> id;
};

EditOp newA();
EditOp openA(const std::string& path);
EditOp openB(const std::string& path);
EditOp plan(const std::string& sourceBank, const std::vector<int>& slots, const std::string& targetBank,
            std::optional<int> startSlot, const std::optional<std::map<int, int>>& slotMap, bool skip);
EditOp pads(const std::vector<std::pair<std::string, int>>& picks);
EditOp sounds(const std::vector<std::array<int, 2>>& addrs, const std::optional<std::vector<SoundPlacement>>& place);
EditOp file(const std::string& rel);
// `label` is the label's source text, `labelParams` the values of its placeholders.
EditOp add(const std::string& bank, int slot, const std::string& label, const formats::KorfItem& style,
           const LabelParams& labelParams = {});
EditOp style(const std::string& bank, int slot, const std::string& label, const formats::KorfItem& style,
             const LabelParams& labelParams = {});
EditOp meter(const std::string& bank, int slot, int element, int numerator, int denominator);
EditOp edit(const std::string& bank, int slot, std::optional<int> element, int track, const TrackEdit& change);
EditOp pattern(const std::string& bank, int slot, int number, std::int64_t length, formats::ByteView data);
EditOp move(const std::string& bank, int slot, const std::string& toBank, int toSlot);
EditOp moves(const std::vector<std::pair<std::string, int>>& items, const std::string& toBank, int toSlot);
EditOp moveEntry(const std::string& file, int slot, const std::string& toFile, int toSlot);
EditOp remove(const std::string& bank, int slot);
EditOp rename(const std::string& bank, int slot, const std::string& name);
EditOp bankName(const std::string& bank, const std::string& name);
EditOp bankFile(const std::string& rel, const std::string& name);
EditOp purge(const std::vector<PurgeTarget>& targets);
EditOp soundReplace(formats::SoundAddress from, formats::SoundAddress to, const std::vector<std::string>& kinds);
EditOp clean(const std::vector<std::string>& sampleIds);
EditOp timeSlice(const std::string& wav, const std::vector<std::int64_t>& starts, const std::string& name,
                 formats::SoundAddress templateSound);
EditOp undo();
EditOp redo();
EditOp saved(const std::string& path);
EditOp files(const std::string& label, const std::map<std::string, formats::SharedBytes>& written,
             const LabelParams& labelParams = {});
EditOp newBank(const std::string& bank);
EditOp crossCopy(const PlacedCopy& placed);

} // namespace ops

// The placement an op "crossCopy" carries; shell::UserError for one checkJournalOp refuses.
PlacedCopy placedCopyOfOp(const Json& op);

// [Base64 of the record, Base64 of the chunk] per entry of a style, in entry order.
Json styleElementsJson(const formats::KorfItem& style);
// The style back from that form; shell::UserError when it is malformed.
formats::KorfItem styleFromElementsJson(const Json& elements);

// An op read back from a journal file, checked before anything uses it: a known kind, every field its kind carries of
// its type and every number in its range (style slots 0..47, other entries a record's slot byte, elements, tracks,
// meters with a power-of-two denominator, MIDI values), texts and lists of bounded length, an integer digest where
// one belongs, every set-relative path confined to its set folder, every bank or file name a plain file name, and
// the folders and audio file the user chose absolute and in normal form. shell::UserError with a text naming the
// fault otherwise.
void checkJournalOp(const Json& op);

// The refusal that stops a replay at the first op checkJournalOp refuses, naming its 1-based position in the journal;
// none when every op passes. Nothing of the journal is replayed when one op is refused.
std::optional<shell::UserError> firstRejectedJournalOp(const std::vector<EditOp>& ops);

} // namespace brovane::merge
