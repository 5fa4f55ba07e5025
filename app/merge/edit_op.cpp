#include "app/merge/edit_op.h"

#include "app/formats/set_folder.h"
#include "app/formats/style_content.h"
#include "app/merge/base64.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_copy_plan.h"
#include "app/shell/own_files.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>

namespace brovane::merge {

namespace {

struct KindName {
    EditOpKind kind;
    std::string_view name;
};

constexpr std::array<KindName, kEditOpKindCount> kKindNames{{
    {EditOpKind::newA, "newA"},
    {EditOpKind::openA, "openA"},
    {EditOpKind::openB, "openB"},
    {EditOpKind::plan, "plan"},
    {EditOpKind::pads, "pads"},
    {EditOpKind::sounds, "sounds"},
    {EditOpKind::file, "file"},
    {EditOpKind::add, "add"},
    {EditOpKind::style, "style"},
    {EditOpKind::meter, "meter"},
    {EditOpKind::edit, "edit"},
    {EditOpKind::pattern, "pattern"},
    {EditOpKind::move, "move"},
    {EditOpKind::moves, "moves"},
    {EditOpKind::moveEntry, "moveEntry"},
    {EditOpKind::remove, "remove"},
    {EditOpKind::rename, "rename"},
    {EditOpKind::bankName, "bankName"},
    {EditOpKind::bankFile, "bankFile"},
    {EditOpKind::purge, "purge"},
    {EditOpKind::soundReplace, "soundReplace"},
    {EditOpKind::clean, "clean"},
    {EditOpKind::timeSlice, "timeSlice"},
    {EditOpKind::undo, "undo"},
    {EditOpKind::redo, "redo"},
    {EditOpKind::saved, "saved"},
    {EditOpKind::files, "files"},
    {EditOpKind::newBank, "newBank"},
    {EditOpKind::crossCopy, "crossCopy"},
}};

EditOp start(EditOpKind kind)
{
    EditOp op = Json::object();
    op["op"] = std::string(editOpName(kind));
    return op;
}

Json addressJson(formats::SoundAddress a)
{
    return Json::array({a.msb, a.lsb, a.program});
}

Json optionalInt(std::optional<int> value)
{
    return value ? Json(*value) : Json(nullptr);
}

EditOp bankSlot(EditOpKind kind, const std::string& bank, int slot)
{
    EditOp op = start(kind);
    op["bank"] = bank;
    op["slot"] = slot;
    return op;
}

// The longest list of placeholder values a label keeps; labels hold a few.
constexpr std::size_t kLabelParamCap = 32;

void putLabel(EditOp& op, const std::string& source, const LabelParams& params)
{
    op["label"] = shell::fillPlaceholders(source, params);
    // Without values the line is its own source text.
    if (params.empty())
        return;
    op["labelSource"] = source;
    Json values = Json::array();
    for (const auto& [name, value] : params)
        values.push_back(Json::array({name, value}));
    op["labelParams"] = std::move(values);
}

EditOp styleOp(EditOpKind kind, const std::string& bank, int slot, const std::string& label,
               const formats::KorfItem& item, const LabelParams& labelParams)
{
    EditOp op = bankSlot(kind, bank, slot);
    putLabel(op, label, labelParams);
    op["elements"] = styleElementsJson(item);
    return op;
}

// --- reading back --------------------------------------------------------------------------------------------

[[noreturn]] void refuse(const std::string& source, shell::TextParams params = {})
{
    throw shell::UserError(source, std::move(params));
}

const Json& field(const Json& op, const char* key)
{
    const auto found = op.find(key);
    if (found == op.end())
        refuse("mungon \"{k}\"", {{"k", key}});
    return *found;
}

// Longest text a journal field holds: names are a few dozen bytes, paths a few hundred.
constexpr std::size_t kTextCap = 4096;
// Longest list an op holds; a session never moves or purges more entries than a set can hold.
constexpr std::size_t kListCap = 100000;
// Slots of a style bank; other entries address a slot by the one byte of their directory record.
constexpr std::int64_t kLastStyleSlot = 47;
constexpr std::int64_t kLastRecordSlot = 255;
constexpr std::int64_t kLastElement = formats::kStyleElementCount - 1;
constexpr std::int64_t kLastTrack = 7;
constexpr std::int64_t kLastMidiValue = 127;
constexpr std::int64_t kLastByte = 255;

std::int64_t intIn(const Json& value, const char* key, std::int64_t lo, std::int64_t hi)
{
    // Unsigned first: a value above the signed range must not read back wrapped into range.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (hi >= 0 && u <= static_cast<std::uint64_t>(hi) && static_cast<std::int64_t>(u) >= lo)
            return static_cast<std::int64_t>(u);
    }
    else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= lo && v <= hi)
            return v;
    }
    else {
        refuse("\"{k}\" nuk është numër i plotë", {{"k", key}});
    }
    refuse("\"{k}\" është jashtë kufijve {lo}..{hi}",
           {{"k", key}, {"lo", std::to_string(lo)}, {"hi", std::to_string(hi)}});
}

std::int64_t needInt(const Json& op, const char* key, std::int64_t lo, std::int64_t hi)
{
    return intIn(field(op, key), key, lo, hi);
}

void needIntOrNull(const Json& op, const char* key, std::int64_t lo, std::int64_t hi)
{
    if (const Json& value = field(op, key); !value.is_null())
        intIn(value, key, lo, hi);
}

const std::string& needText(const Json& value, const char* key)
{
    if (!value.is_string())
        refuse("\"{k}\" nuk është tekst", {{"k", key}});
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > kTextCap)
        refuse("\"{k}\" është më i gjatë se {n} bajt", {{"k", key}, {"n", std::to_string(kTextCap)}});
    return text;
}

void needPath(const Json& value, const char* key)
{
    const std::string& text = needText(value, key);
    if (!formats::confinedRelativePath(text))
        refuse("\"{k}\" del jashtë dosjes së setit: {t}", {{"k", key}, {"t", text}});
}

// A folder or file the user chose outside any set: absolute, already in its normal form, no NUL.
void needAbsolutePath(const Json& value, const char* key)
{
    const std::string& text = needText(value, key);
    const std::filesystem::path path(text);
    if (text.find('\0') != std::string::npos || !path.is_absolute() || path.lexically_normal().string() != text)
        refuse("\"{k}\" nuk është shteg i plotë i rregullt: {t}", {{"k", key}, {"t", text}});
}

void needName(const Json& value, const char* key)
{
    const std::string& text = needText(value, key);
    if (!isSafeFileName(text))
        refuse("\"{k}\" nuk është emër skedari: {t}", {{"k", key}, {"t", text}});
}

const Json& needArray(const Json& op, const char* key)
{
    const Json& value = field(op, key);
    if (!value.is_array())
        refuse("\"{k}\" nuk është listë", {{"k", key}});
    if (value.size() > kListCap)
        refuse("\"{k}\" ka më shumë se {n} hyrje", {{"k", key}, {"n", std::to_string(kListCap)}});
    return value;
}

void needTuple(const Json& value, const char* key, std::size_t size)
{
    if (!value.is_array() || value.size() != size)
        refuse("\"{k}\" ka një hyrje të gabuar", {{"k", key}});
}

void needAddress(const Json& value, const char* key)
{
    if (!value.is_array() || value.size() != 3)
        refuse("\"{k}\" nuk është adresë tingulli", {{"k", key}});
    for (const Json& part : value)
        intIn(part, key, 0, kLastMidiValue);
}

void needBool(const Json& op, const char* key)
{
    if (!field(op, key).is_boolean())
        refuse("\"{k}\" nuk është po/jo", {{"k", key}});
}

// Only the keys an op of its kind carries.
void onlyKeys(const Json& object, std::initializer_list<std::string_view> keys, const char* where)
{
    for (const auto& [key, value] : object.items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            refuse("\"{k}\" ka një fushë të panjohur: {t}", {{"k", where}, {"t", key.substr(0, 64)}});
}

void needSlotMapKey(const std::string& key)
{
    // The decimal text of a slot, as the request writes it: no sign, no leading zero.
    if (key.empty() || key.size() > 2 || key.find_first_not_of("0123456789") != std::string::npos ||
        (key.size() > 1 && key[0] == '0') || std::stoi(key) > kLastStyleSlot)
        refuse("\"slotMap\" ka një çift të gabuar");
}

void needSampleId(const Json& value)
{
    const std::string& text = needText(value, "ids");
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        refuse("\"ids\" ka një identifikues të gabuar: {t}", {{"t", text.substr(0, 64)}});
}

// The Base64 text of `bytes` bytes.
constexpr std::size_t base64Length(std::size_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

// Bytes carried in Base64, no more than the largest element of their kind the program writes: whole files and
// chunks as large as the journal file holds, a directory record its 16-bit length and that length's bytes. Refused
// before anything is decoded.
constexpr std::size_t kLongestRecord = 0xFFFF;
constexpr std::size_t kLongestElement = shell::kJournalFileCap;

void needBase64(const Json& value, const char* key, std::size_t longest = kLongestElement)
{
    if (value.is_string() && value.get_ref<const std::string&>().size() > base64Length(longest))
        refuse("\"{k}\" ka një element më të madh se çdo element që shkruan programi", {{"k", key}});
    if (!value.is_string() || !decodeBase64(value.get_ref<const std::string&>()))
        refuse("\"{k}\" ka Base64 të gabuar", {{"k", key}});
}

void needStyleBankSlot(const Json& op)
{
    needName(field(op, "bank"), "bank");
    needInt(op, "slot", 0, kLastStyleSlot);
}

} // namespace

std::string_view editOpName(EditOpKind kind)
{
    for (const auto& row : kKindNames)
        if (row.kind == kind)
            return row.name;
    return {};
}

std::optional<EditOpKind> editOpKind(std::string_view name)
{
    for (const auto& row : kKindNames)
        if (row.name == name)
            return row.kind;
    return std::nullopt;
}

bool editOpCarriesDigest(EditOpKind kind)
{
    return kind != EditOpKind::newA && kind != EditOpKind::openA && kind != EditOpKind::openB &&
           kind != EditOpKind::saved;
}

std::optional<EditOpKind> editOpKindOf(const Json& op)
{
    if (!op.is_object())
        return std::nullopt;
    const auto found = op.find("op");
    if (found == op.end() || !found->is_string())
        return std::nullopt;
    return editOpKind(found->get_ref<const std::string&>());
}

std::optional<std::int64_t> editOpDigest(const Json& op)
{
    if (!op.is_object())
        return std::nullopt;
    const auto found = op.find("digest");
    if (found == op.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        // The parser keeps non-negative integers unsigned; one above the signed range is not a digest.
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

Json styleElementsJson(const formats::KorfItem& style)
{
    Json elements = Json::array();
    for (const formats::KorfEntry& entry : style.entries)
        elements.push_back(Json::array({encodeBase64(entry.record), encodeBase64(entry.chunk)}));
    return elements;
}

formats::KorfItem styleFromElementsJson(const Json& elements)
{
    if (!elements.is_array() || elements.empty())
        refuse("\"elements\" nuk është listë hyrjesh");
    formats::KorfItem item;
    for (const Json& pair : elements) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            refuse("\"elements\" ka një hyrje të gabuar");
        if (pair[0].get_ref<const std::string&>().size() > base64Length(kLongestRecord) ||
            pair[1].get_ref<const std::string&>().size() > base64Length(kLongestElement))
            refuse("\"elements\" ka një element më të madh se çdo element që shkruan programi");
        auto record = decodeBase64(pair[0].get_ref<const std::string&>());
        auto chunk = decodeBase64(pair[1].get_ref<const std::string&>());
        if (!record || !chunk)
            refuse("\"elements\" ka Base64 të gabuar");
        item.entries.push_back({formats::SharedBytes(std::move(*record)), formats::SharedBytes(std::move(*chunk))});
    }
    return item;
}

namespace ops {

EditOp newA()
{
    return start(EditOpKind::newA);
}

EditOp openA(const std::string& path)
{
    EditOp op = start(EditOpKind::openA);
    op["path"] = path;
    return op;
}

EditOp openB(const std::string& path)
{
    EditOp op = start(EditOpKind::openB);
    op["path"] = path;
    return op;
}

EditOp plan(const std::string& sourceBank, const std::vector<int>& slots, const std::string& targetBank,
            std::optional<int> startSlot, const std::optional<std::map<int, int>>& slotMap, bool skip)
{
    EditOp op = start(EditOpKind::plan);
    op["sourceBank"] = sourceBank;
    op["slots"] = slots;
    op["targetBank"] = targetBank;
    op["startSlot"] = optionalInt(startSlot);
    if (slotMap) {
        Json map = Json::object();
        for (const auto& [from, to] : *slotMap)
            map[std::to_string(from)] = to;
        op["slotMap"] = std::move(map);
    }
    else {
        op["slotMap"] = nullptr;
    }
    op["skip"] = skip;
    return op;
}

EditOp pads(const std::vector<std::pair<std::string, int>>& picks)
{
    EditOp op = start(EditOpKind::pads);
    Json list = Json::array();
    for (const auto& [file, slot] : picks) {
        Json pick = Json::object();
        pick["file"] = file;
        pick["slot"] = slot;
        list.push_back(std::move(pick));
    }
    op["picks"] = std::move(list);
    return op;
}

EditOp sounds(const std::vector<std::array<int, 2>>& addrs, const std::optional<std::vector<SoundPlacement>>& place)
{
    EditOp op = start(EditOpKind::sounds);
    Json list = Json::array();
    for (const auto& addr : addrs)
        list.push_back(Json::array({addr[0], addr[1]}));
    op["addrs"] = std::move(list);
    if (place) {
        Json places = Json::array();
        for (const SoundPlacement& p : *place)
            places.push_back(Json::array({p.bank, p.slot, p.targetBank, optionalInt(p.targetSlot)}));
        op["place"] = std::move(places);
    }
    return op;
}

EditOp file(const std::string& rel)
{
    EditOp op = start(EditOpKind::file);
    op["rel"] = rel;
    return op;
}

EditOp add(const std::string& bank, int slot, const std::string& label, const formats::KorfItem& item,
           const LabelParams& labelParams)
{
    return styleOp(EditOpKind::add, bank, slot, label, item, labelParams);
}

EditOp style(const std::string& bank, int slot, const std::string& label, const formats::KorfItem& item,
             const LabelParams& labelParams)
{
    return styleOp(EditOpKind::style, bank, slot, label, item, labelParams);
}

EditOp meter(const std::string& bank, int slot, int element, int numerator, int denominator)
{
    EditOp op = bankSlot(EditOpKind::meter, bank, slot);
    op["element"] = element;
    op["n"] = numerator;
    op["d"] = denominator;
    return op;
}

EditOp edit(const std::string& bank, int slot, std::optional<int> element, int track, const TrackEdit& change)
{
    EditOp op = bankSlot(EditOpKind::edit, bank, slot);
    op["element"] = optionalInt(element);
    op["track"] = track;
    Json values = Json::object();
    if (change.expression)
        values["exp"] = *change.expression;
    if (change.sound)
        values["sound"] = addressJson(*change.sound);
    if (change.lowKey)
        values["low"] = *change.lowKey;
    if (change.highKey)
        values["high"] = *change.highKey;
    op["edit"] = std::move(values);
    return op;
}

EditOp pattern(const std::string& bank, int slot, int number, std::int64_t length, formats::ByteView data)
{
    EditOp op = bankSlot(EditOpKind::pattern, bank, slot);
    op["number"] = number;
    op["length"] = length;
    op["data"] = encodeBase64(data);
    return op;
}

EditOp move(const std::string& bank, int slot, const std::string& toBank, int toSlot)
{
    EditOp op = bankSlot(EditOpKind::move, bank, slot);
    op["toBank"] = toBank;
    op["toSlot"] = toSlot;
    return op;
}

EditOp moves(const std::vector<std::pair<std::string, int>>& items, const std::string& toBank, int toSlot)
{
    EditOp op = start(EditOpKind::moves);
    Json list = Json::array();
    for (const auto& [bank, slot] : items)
        list.push_back(Json::array({bank, slot}));
    op["items"] = std::move(list);
    op["toBank"] = toBank;
    op["toSlot"] = toSlot;
    return op;
}

EditOp moveEntry(const std::string& fileRel, int slot, const std::string& toFile, int toSlot)
{
    EditOp op = start(EditOpKind::moveEntry);
    op["file"] = fileRel;
    op["slot"] = slot;
    op["toFile"] = toFile;
    op["toSlot"] = toSlot;
    return op;
}

EditOp remove(const std::string& bank, int slot)
{
    return bankSlot(EditOpKind::remove, bank, slot);
}

EditOp rename(const std::string& bank, int slot, const std::string& name)
{
    EditOp op = bankSlot(EditOpKind::rename, bank, slot);
    op["name"] = name;
    return op;
}

EditOp bankName(const std::string& bank, const std::string& name)
{
    EditOp op = start(EditOpKind::bankName);
    op["bank"] = bank;
    op["name"] = name;
    return op;
}

EditOp bankFile(const std::string& rel, const std::string& name)
{
    EditOp op = start(EditOpKind::bankFile);
    op["rel"] = rel;
    op["name"] = name;
    return op;
}

EditOp purge(const std::vector<PurgeTarget>& targets)
{
    EditOp op = start(EditOpKind::purge);
    Json list = Json::array();
    for (const PurgeTarget& t : targets) {
        Json target = Json::object();
        target["c"] = t.kind;
        target["bank"] = t.bank;
        target["slot"] = t.slot;
        target["id"] = t.id ? Json(*t.id) : Json(nullptr);
        list.push_back(std::move(target));
    }
    op["targets"] = std::move(list);
    return op;
}

EditOp soundReplace(formats::SoundAddress from, formats::SoundAddress to, const std::vector<std::string>& kinds)
{
    EditOp op = start(EditOpKind::soundReplace);
    op["from"] = addressJson(from);
    op["to"] = addressJson(to);
    op["kinds"] = kinds;
    return op;
}

EditOp clean(const std::vector<std::string>& sampleIds)
{
    EditOp op = start(EditOpKind::clean);
    op["ids"] = sampleIds;
    return op;
}

EditOp timeSlice(const std::string& wav, const std::vector<std::int64_t>& starts, const std::string& name,
                 formats::SoundAddress templateSound)
{
    EditOp op = start(EditOpKind::timeSlice);
    op["wav"] = wav;
    op["starts"] = starts;
    op["name"] = name;
    op["template"] = addressJson(templateSound);
    return op;
}

EditOp undo()
{
    return start(EditOpKind::undo);
}
EditOp redo()
{
    return start(EditOpKind::redo);
}

EditOp saved(const std::string& path)
{
    EditOp op = start(EditOpKind::saved);
    op["path"] = path;
    return op;
}

EditOp files(const std::string& label, const std::map<std::string, formats::SharedBytes>& written,
             const LabelParams& labelParams)
{
    EditOp op = start(EditOpKind::files);
    putLabel(op, label, labelParams);
    Json list = Json::array();
    for (const auto& [rel, bytes] : written)
        list.push_back(Json::array({rel, encodeBase64(bytes)}));
    op["files"] = std::move(list);
    return op;
}

EditOp newBank(const std::string& bank)
{
    EditOp op = start(EditOpKind::newBank);
    op["bank"] = bank;
    return op;
}

EditOp crossCopy(const PlacedCopy& placed)
{
    EditOp op = start(EditOpKind::crossCopy);
    op["label"] = placed.label;
    Json styles = Json::array();
    for (const PlacedStyle& style : placed.styles)
        styles.push_back(Json::array({style.bank, style.slot, styleElementsJson(style.style)}));
    op["styles"] = std::move(styles);
    Json list = Json::array();
    for (const auto& [rel, bytes] : placed.files)
        list.push_back(Json::array({rel, encodeBase64(bytes)}));
    op["files"] = std::move(list);
    return op;
}

} // namespace ops

OpLabel opLabel(const Json& op)
{
    const auto written = op.find("label");
    if (written == op.end() || !written->is_string())
        return {};
    OpLabel asWritten{written->get<std::string>(), {}};
    const auto source = op.find("labelSource");
    const auto values = op.find("labelParams");
    if (source == op.end() || values == op.end() || !source->is_string() || !values->is_array() ||
        source->get_ref<const std::string&>().size() > kTextCap || values->size() > kLabelParamCap)
        return asWritten;
    OpLabel label{source->get<std::string>(), {}};
    for (const Json& value : *values) {
        if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string() ||
            value[0].get_ref<const std::string&>().size() > kTextCap ||
            value[1].get_ref<const std::string&>().size() > kTextCap)
            return asWritten;
        label.params.emplace_back(value[0].get<std::string>(), value[1].get<std::string>());
    }
    // Kept only when it says what the journal wrote: anything else would name the step as it was not done.
    if (shell::fillPlaceholders(label.source, label.params) != asWritten.source)
        return asWritten;
    return label;
}

PlacedCopy placedCopyOfOp(const Json& op)
{
    checkJournalOp(op);
    if (editOpKindOf(op) != EditOpKind::crossCopy)
        refuse("nuk është \"crossCopy\"");
    PlacedCopy placed;
    placed.label = op["label"].get<std::string>();
    for (const Json& style : op["styles"])
        placed.styles.push_back({style[0].get<std::string>(), style[1].get<int>(), styleFromElementsJson(style[2])});
    for (const Json& written : op["files"])
        placed.files[written[0].get<std::string>()] =
            formats::SharedBytes(*decodeBase64(written[1].get<std::string>()));
    return placed;
}

void checkJournalOp(const Json& op)
{
    const auto kind = editOpKindOf(op);
    if (!kind)
        refuse("veprim i panjohur");
    if (editOpCarriesDigest(*kind) && !editOpDigest(op))
        refuse("mungon \"digest\" ose nuk është numër i plotë 64-bitësh");
    switch (*kind) {
    case EditOpKind::newA:
    case EditOpKind::undo:
    case EditOpKind::redo:
        break;
    case EditOpKind::openA:
    case EditOpKind::openB:
    case EditOpKind::saved:
        // Folders the user chose, outside any set; the folder reader checks what they hold.
        needAbsolutePath(field(op, "path"), "path");
        break;
    case EditOpKind::plan: {
        needName(field(op, "sourceBank"), "sourceBank");
        needName(field(op, "targetBank"), "targetBank");
        const Json& slots = needArray(op, "slots");
        if (slots.size() > static_cast<std::size_t>(kLastStyleSlot + 1))
            refuse("\"slots\" ka më shumë vende se një bankë");
        for (const Json& slot : slots)
            intIn(slot, "slots", 0, kLastStyleSlot);
        needIntOrNull(op, "startSlot", 0, kLastStyleSlot);
        if (const Json& map = field(op, "slotMap"); !map.is_null()) {
            if (!map.is_object())
                refuse("\"slotMap\" nuk është objekt");
            for (const auto& [key, value] : map.items()) {
                needSlotMapKey(key);
                intIn(value, "slotMap", 0, kLastStyleSlot);
            }
        }
        // Replay reads a missing "skip" as true.
        if (const auto skip = op.find("skip"); skip != op.end() && !skip->is_boolean())
            needBool(op, "skip");
        break;
    }
    case EditOpKind::pads:
        for (const Json& pick : needArray(op, "picks")) {
            if (!pick.is_object())
                refuse("\"picks\" ka një hyrje të gabuar");
            onlyKeys(pick, {"file", "slot"}, "picks");
            needPath(field(pick, "file"), "file");
            needInt(pick, "slot", 0, kLastRecordSlot);
        }
        break;
    case EditOpKind::sounds:
        for (const Json& addr : needArray(op, "addrs")) {
            needTuple(addr, "addrs", 2);
            for (const Json& part : addr)
                intIn(part, "addrs", 0, kLastByte);
        }
        if (op.contains("place")) {
            for (const Json& place : needArray(op, "place")) {
                needTuple(place, "place", 4);
                for (std::size_t i = 0; i < 3; ++i)
                    intIn(place[i], "place", 0, kLastByte);
                if (!place[3].is_null())
                    intIn(place[3], "place", 0, kLastByte);
            }
        }
        break;
    case EditOpKind::file:
        needPath(field(op, "rel"), "rel");
        break;
    case EditOpKind::add:
    case EditOpKind::style:
        needStyleBankSlot(op);
        needText(field(op, "label"), "label");
        styleFromElementsJson(field(op, "elements"));
        break;
    case EditOpKind::meter: {
        needStyleBankSlot(op);
        needInt(op, "element", 0, kLastElement);
        needInt(op, "n", 1, 31);
        const std::int64_t d = needInt(op, "d", 1, 128);
        if ((d & (d - 1)) != 0)
            refuse("\"d\" nuk është fuqi e dyshit");
        break;
    }
    case EditOpKind::edit: {
        needStyleBankSlot(op);
        needIntOrNull(op, "element", 0, kLastElement);
        needInt(op, "track", 0, kLastTrack);
        const Json& change = field(op, "edit");
        if (!change.is_object())
            refuse("\"edit\" nuk është objekt");
        onlyKeys(change, {"exp", "sound", "low", "high"}, "edit");
        for (const char* key : {"exp", "low", "high"})
            if (change.contains(key))
                needInt(change, key, 0, kLastMidiValue);
        if (change.contains("sound"))
            needAddress(change["sound"], "sound");
        break;
    }
    case EditOpKind::pattern:
        needStyleBankSlot(op);
        needInt(op, "number", 0, kLastByte);
        needInt(op, "length", 0, INT32_MAX);
        needBase64(field(op, "data"), "data");
        break;
    case EditOpKind::move:
        needStyleBankSlot(op);
        needName(field(op, "toBank"), "toBank");
        needInt(op, "toSlot", 0, kLastStyleSlot);
        break;
    case EditOpKind::moves:
        for (const Json& item : needArray(op, "items")) {
            needTuple(item, "items", 2);
            needName(item[0], "items");
            intIn(item[1], "items", 0, kLastStyleSlot);
        }
        needName(field(op, "toBank"), "toBank");
        needInt(op, "toSlot", 0, kLastStyleSlot);
        break;
    case EditOpKind::moveEntry:
        needPath(field(op, "file"), "file");
        needInt(op, "slot", 0, kLastRecordSlot);
        needPath(field(op, "toFile"), "toFile");
        needInt(op, "toSlot", 0, kLastRecordSlot);
        break;
    case EditOpKind::remove:
        needStyleBankSlot(op);
        break;
    case EditOpKind::rename:
        needStyleBankSlot(op);
        needText(field(op, "name"), "name");
        break;
    case EditOpKind::bankName:
        needName(field(op, "bank"), "bank");
        needName(field(op, "name"), "name");
        break;
    case EditOpKind::bankFile:
        needPath(field(op, "rel"), "rel");
        needName(field(op, "name"), "name");
        break;
    case EditOpKind::purge:
        for (const Json& target : needArray(op, "targets")) {
            if (!target.is_object())
                refuse("\"targets\" ka një hyrje të gabuar");
            onlyKeys(target, {"c", "bank", "slot", "id"}, "targets");
            needText(field(target, "c"), "c");
            needPath(field(target, "bank"), "bank");
            needInt(target, "slot", 0, kLastRecordSlot);
            if (const Json& id = field(target, "id"); !id.is_null())
                needText(id, "id");
        }
        break;
    case EditOpKind::soundReplace: {
        needAddress(field(op, "from"), "from");
        needAddress(field(op, "to"), "to");
        for (const Json& kindName : needArray(op, "kinds")) {
            const std::string& text = needText(kindName, "kinds");
            if (text != "style" && text != "keyboardSet" && text != "pad")
                refuse("\"kinds\" ka një lloj të panjohur: {t}", {{"t", text.substr(0, 64)}});
        }
        break;
    }
    case EditOpKind::clean:
        for (const Json& id : needArray(op, "ids"))
            needSampleId(id);
        break;
    case EditOpKind::timeSlice:
        // The audio file lies anywhere the user chose; it is only read, never written.
        needAbsolutePath(field(op, "wav"), "wav");
        for (const Json& start : needArray(op, "starts"))
            intIn(start, "starts", 0, INT64_MAX);
        needText(field(op, "name"), "name");
        needAddress(field(op, "template"), "template");
        break;
    case EditOpKind::files:
        needText(field(op, "label"), "label");
        for (const Json& written : needArray(op, "files")) {
            needTuple(written, "files", 2);
            needPath(written[0], "files");
            needBase64(written[1], "files");
        }
        break;
    case EditOpKind::newBank:
        needName(field(op, "bank"), "bank");
        break;
    case EditOpKind::crossCopy:
        needText(field(op, "label"), "label");
        for (const Json& style : needArray(op, "styles")) {
            needTuple(style, "styles", 3);
            needName(style[0], "styles");
            intIn(style[1], "styles", 0, kLastStyleSlot);
            styleFromElementsJson(style[2]);
        }
        for (const Json& written : needArray(op, "files")) {
            needTuple(written, "files", 2);
            needPath(written[0], "files");
            needBase64(written[1], "files");
        }
        break;
    }
}

// The request of a style copy is journalled as the op "plan".
EditOp StyleCopyRequest::toJson() const
{
    return ops::plan(sourceBank, slots, targetBank, startSlot, slotMap, skip);
}

StyleCopyRequest StyleCopyRequest::fromJson(const Json& json)
{
    // The reason reads inside "Kërkesë kopjimi e gabuar: {@r}" in the language of the screen that shows it.
    const auto refuse = [](const std::string& what, shell::TextParams params = {}) {
        throw shell::UserError("Kërkesë kopjimi e gabuar: {@r}", shell::nestedText("r", {what, std::move(params)}));
    };
    if (!json.is_object())
        refuse("nuk është objekt");
    StyleCopyRequest request;
    const auto text = [&](const char* key) {
        if (!json.contains(key) || !json[key].is_string())
            refuse("\"{k}\" mungon", {{"k", key}});
        return json[key].get<std::string>();
    };
    request.sourceBank = text("sourceBank");
    request.targetBank = text("targetBank");
    if (!json.contains("slots") || !json["slots"].is_array())
        refuse("\"slots\" mungon");
    for (const Json& slot : json["slots"]) {
        if (!slot.is_number_integer())
            refuse("\"slots\" ka një vend që s'është numër");
        request.slots.push_back(slot.get<int>());
    }
    if (json.contains("startSlot") && !json["startSlot"].is_null()) {
        if (!json["startSlot"].is_number_integer())
            refuse("\"startSlot\" s'është numër");
        request.startSlot = json["startSlot"].get<int>();
    }
    if (json.contains("slotMap") && !json["slotMap"].is_null()) {
        if (!json["slotMap"].is_object())
            refuse("\"slotMap\" nuk është objekt");
        std::map<int, int> map;
        for (const auto& [key, value] : json["slotMap"].items()) {
            if (key.empty() || key.size() > 3 || key.find_first_not_of("0123456789") != std::string::npos ||
                !value.is_number_integer())
                refuse("\"slotMap\" ka një çift të gabuar");
            map[std::stoi(key)] = value.get<int>();
        }
        request.slotMap = std::move(map);
    }
    if (json.contains("skip")) {
        if (!json["skip"].is_boolean())
            refuse("\"skip\" nuk është po/jo");
        request.skip = json["skip"].get<bool>();
    }
    return request;
}

std::optional<shell::UserError> firstRejectedJournalOp(const std::vector<EditOp>& ops)
{
    for (std::size_t i = 0; i < ops.size(); ++i) {
        try {
            checkJournalOp(ops[i]);
        }
        catch (const shell::UserError& error) {
            shell::TextParams params = shell::nestedText("r", shell::userErrorSource(error));
            params.emplace_back("n", std::to_string(i + 1));
            return shell::UserError("Rikthimi u ndal te veprimi {n} i ditarit: {@r}", std::move(params));
        }
    }
    return std::nullopt;
}

} // namespace brovane::merge
