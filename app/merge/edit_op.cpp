#include "app/merge/edit_op.h"

#include "app/formats/set_folder.h"
#include "app/merge/base64.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_copy_plan.h"

#include <nlohmann/json.hpp>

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

EditOp styleOp(EditOpKind kind, const std::string& bank, int slot, const std::string& label,
               const formats::KorfItem& item)
{
    EditOp op = bankSlot(kind, bank, slot);
    op["label"] = label;
    op["elements"] = styleElementsJson(item);
    return op;
}

// --- reading back --------------------------------------------------------------------------------------------

[[noreturn]] void refuse(const std::string& text)
{
    throw std::invalid_argument(text);
}

const Json& field(const Json& op, const char* key)
{
    const auto found = op.find(key);
    if (found == op.end())
        refuse(std::string("mungon \"") + key + "\"");
    return *found;
}

void needInt(const Json& op, const char* key)
{
    if (!field(op, key).is_number_integer())
        refuse(std::string("\"") + key + "\" nuk është numër i plotë");
}

void needIntOrNull(const Json& op, const char* key)
{
    const Json& value = field(op, key);
    if (!value.is_null() && !value.is_number_integer())
        refuse(std::string("\"") + key + "\" nuk është numër i plotë");
}

const std::string& needText(const Json& value, const char* key)
{
    if (!value.is_string())
        refuse(std::string("\"") + key + "\" nuk është tekst");
    return value.get_ref<const std::string&>();
}

void needPath(const Json& value, const char* key)
{
    const std::string& text = needText(value, key);
    if (!formats::confinedRelativePath(text))
        refuse(std::string("\"") + key + "\" del jashtë dosjes së setit: " + text);
}

void needName(const Json& value, const char* key)
{
    const std::string& text = needText(value, key);
    if (!isSafeFileName(text))
        refuse(std::string("\"") + key + "\" nuk është emër skedari: " + text);
}

const Json& needArray(const Json& op, const char* key)
{
    const Json& value = field(op, key);
    if (!value.is_array())
        refuse(std::string("\"") + key + "\" nuk është listë");
    return value;
}

void needAddress(const Json& value, const char* key)
{
    if (!value.is_array() || value.size() != 3 || !value[0].is_number_integer() || !value[1].is_number_integer() ||
        !value[2].is_number_integer())
        refuse(std::string("\"") + key + "\" nuk është adresë tingulli");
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

EditOp add(const std::string& bank, int slot, const std::string& label, const formats::KorfItem& item)
{
    return styleOp(EditOpKind::add, bank, slot, label, item);
}

EditOp style(const std::string& bank, int slot, const std::string& label, const formats::KorfItem& item)
{
    return styleOp(EditOpKind::style, bank, slot, label, item);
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

EditOp files(const std::string& label, const std::map<std::string, formats::SharedBytes>& written)
{
    EditOp op = start(EditOpKind::files);
    op["label"] = label;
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

} // namespace ops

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
        // Folders the user chose, outside any set: the replay asks the folder reader, which checks them.
        needText(field(op, "path"), "path");
        break;
    case EditOpKind::plan:
        needName(field(op, "sourceBank"), "sourceBank");
        needName(field(op, "targetBank"), "targetBank");
        for (const Json& slot : needArray(op, "slots"))
            if (!slot.is_number_integer())
                refuse("\"slots\" ka një vend që s'është numër");
        needIntOrNull(op, "startSlot");
        if (const Json& map = field(op, "slotMap"); !map.is_null()) {
            if (!map.is_object())
                refuse("\"slotMap\" nuk është objekt");
            for (const auto& [key, value] : map.items())
                if (key.empty() || key.find_first_not_of("0123456789") != std::string::npos ||
                    !value.is_number_integer())
                    refuse("\"slotMap\" ka një çift të gabuar");
        }
        if (!field(op, "skip").is_boolean())
            refuse("\"skip\" nuk është po/jo");
        break;
    case EditOpKind::pads:
        for (const Json& pick : needArray(op, "picks")) {
            if (!pick.is_object())
                refuse("\"picks\" ka një hyrje të gabuar");
            needPath(field(pick, "file"), "file");
            needInt(pick, "slot");
        }
        break;
    case EditOpKind::sounds:
        for (const Json& addr : needArray(op, "addrs"))
            if (!addr.is_array() || addr.size() != 2 || !addr[0].is_number_integer() || !addr[1].is_number_integer())
                refuse("\"addrs\" ka një adresë të gabuar");
        if (const auto place = op.find("place"); place != op.end() && !place->is_array())
            refuse("\"place\" nuk është listë");
        break;
    case EditOpKind::file:
        needPath(field(op, "rel"), "rel");
        break;
    case EditOpKind::add:
    case EditOpKind::style:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
        needText(field(op, "label"), "label");
        styleFromElementsJson(field(op, "elements"));
        break;
    case EditOpKind::meter:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
        needInt(op, "element");
        needInt(op, "n");
        needInt(op, "d");
        break;
    case EditOpKind::edit:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
        needIntOrNull(op, "element");
        needInt(op, "track");
        if (!field(op, "edit").is_object())
            refuse("\"edit\" nuk është objekt");
        break;
    case EditOpKind::pattern:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
        needInt(op, "number");
        needInt(op, "length");
        if (!decodeBase64(needText(field(op, "data"), "data")))
            refuse("\"data\" ka Base64 të gabuar");
        break;
    case EditOpKind::move:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
        needName(field(op, "toBank"), "toBank");
        needInt(op, "toSlot");
        break;
    case EditOpKind::moves:
        for (const Json& item : needArray(op, "items")) {
            if (!item.is_array() || item.size() != 2 || !item[1].is_number_integer())
                refuse("\"items\" ka një hyrje të gabuar");
            needName(item[0], "items");
        }
        needName(field(op, "toBank"), "toBank");
        needInt(op, "toSlot");
        break;
    case EditOpKind::moveEntry:
        needPath(field(op, "file"), "file");
        needInt(op, "slot");
        needPath(field(op, "toFile"), "toFile");
        needInt(op, "toSlot");
        break;
    case EditOpKind::remove:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
        break;
    case EditOpKind::rename:
        needName(field(op, "bank"), "bank");
        needInt(op, "slot");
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
            needText(field(target, "c"), "c");
            needPath(field(target, "bank"), "bank");
            needInt(target, "slot");
        }
        break;
    case EditOpKind::soundReplace:
        needAddress(field(op, "from"), "from");
        needAddress(field(op, "to"), "to");
        needArray(op, "kinds");
        break;
    case EditOpKind::clean:
        for (const Json& id : needArray(op, "ids"))
            needText(id, "ids");
        break;
    case EditOpKind::timeSlice:
        // The audio file lies anywhere the user chose; it is only read, never written.
        needText(field(op, "wav"), "wav");
        needArray(op, "starts");
        needText(field(op, "name"), "name");
        needAddress(field(op, "template"), "template");
        break;
    case EditOpKind::files:
        needText(field(op, "label"), "label");
        for (const Json& written : needArray(op, "files")) {
            if (!written.is_array() || written.size() != 2)
                refuse("\"files\" ka një hyrje të gabuar");
            needPath(written[0], "files");
            if (!decodeBase64(needText(written[1], "files")))
                refuse("\"files\" ka Base64 të gabuar");
        }
        break;
    case EditOpKind::newBank:
        needName(field(op, "bank"), "bank");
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
    const auto refuse = [](const std::string& what) {
        throw std::invalid_argument("Kërkesë kopjimi e gabuar: " + what);
    };
    if (!json.is_object())
        refuse("nuk është objekt");
    StyleCopyRequest request;
    const auto text = [&](const char* key) {
        if (!json.contains(key) || !json[key].is_string())
            refuse(std::string("\"") + key + "\" mungon");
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

} // namespace brovane::merge
