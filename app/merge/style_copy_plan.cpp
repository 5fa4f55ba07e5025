/*
 * Plans how styles picked from one set's bank land in another set's bank, then carries a finished
 * plan out. planStyleCopy builds lookup tables of the target set, walks the requested slots in
 * ascending order, converts a style when the two banks differ in kind, and gives it a slot or
 * skips it. Sound usage and resources are worked out after that walk, since they depend on which
 * styles remain. Problems are collected in the plan instead of thrown, and applyStyleCopyPlan
 * refuses a plan that has one. StyleMarks supplies the fingerprints throughout and receives the
 * marks of the placed styles.
 */
#include "app/merge/style_copy_plan.h"

#include "app/formats/bank_tables.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/style_ops/element_meter.h"
#include "app/style_ops/style_names.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/style_structure.h"
#include "app/style_ops/style_templates.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace brovane::merge {

using formats::KorfItem;
using formats::SetDocument;
using formats::SlotRef;
using formats::SoundAddress;
using formats::StyleBank;
using formats::StyleFingerprint;
using FingerprintPtr = std::shared_ptr<const StyleFingerprint>;

namespace {

// A format error reads without its type's name; any other error as it is.
std::string errorText(const std::exception& e)
{
    // The pointer form of dynamic_cast gives null for an exception of another type, so what()
    // serves as the fallback and no second exception can arise here.
    if (const auto* format = dynamic_cast<const formats::KorgFormatException*>(&e))
        return format->message();
    return e.what();
}

using shell::inQuotes;
using shell::joined;

// Key under which style names count as equal: outer blanks removed and letters lowered, so "  Slow
// Rock " and "slow rock" both become "slow rock". Blanks inside the name stay and still tell names
// apart.
std::string nameKey(const std::string& name)
{
    const auto first = name.find_first_not_of(" \t\r\n");
    // A name of blanks alone gets the empty key. Without this exit substr would be called with
    // npos and throw std::out_of_range.
    if (first == std::string::npos)
        return {};
    std::string key = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

// Each style is copied into shared ownership, so the list stays valid whatever later happens to
// the document. The price is a full copy of every style in the set, so call it once and reuse the
// list.
std::vector<StyleItemPtr> sharedStyles(const SetDocument& document)
{
    std::vector<StyleItemPtr> styles;
    for (const KorfItem* style : allStyles(document))
        styles.push_back(std::make_shared<const KorfItem>(*style));
    return styles;
}

// Step 8: the Sound usage of the copied styles and the plan of the resources they need.
void planResources(StyleCopyPlan& plan, const SetDocument& source, StyleMarks& marks, const StyleCopyOptions& options)
{
    // These are the styles as they will be stored, after any format conversion, and not as the
    // source bank holds them. Skipped duplicates bring nothing along and must not pull in
    // resources.
    std::vector<StyleItemPtr> kept;
    for (const StyleCopyItem& item : plan.items)
        if (item.action != StyleCopyAction::skipDuplicate)
            kept.push_back(std::make_shared<const KorfItem>(item.style));
    const std::vector<StyleItemPtr> everyStyle = sharedStyles(source);
    plan.usage =
        styleSoundUsage(everyStyle, options.sourceIndex, kept, {options.targetIndex, options.playedOnly, &marks});

    // Usage is computed a second time with the played-only filter off; Sounds in this wider result
    // but missing from plan.usage are those the setting leaves out. They are matched by pointer,
    // which works because both runs read the same source index.
    if (options.playedOnly) {
        const StyleSoundUsage all =
            styleSoundUsage(everyStyle, options.sourceIndex, kept, {options.targetIndex, false, &marks});
        const auto used = plan.usage->usedSounds();
        std::vector<std::string> dropped;
        for (const SoundEntry* sound : all.usedSounds())
            if (std::find(used.begin(), used.end(), sound) == used.end())
                dropped.push_back(sound->name());
        if (!dropped.empty())
            plan.notes.push_back(
                shell::translate("Cilësimi \"Mos kopjo të papërdorurat\": {n} Sounds USER nuk "
                                 "kopjohen, sepse stili i përdor vetëm në track-e pa nota ose me "
                                 "Expression 0 ({names}).",
                                 {{"n", std::to_string(dropped.size())}, {"names", joined(dropped, ", ")}}));
    }
    for (const std::string& line : styleUsageWarnings(*plan.usage))
        plan.notes.push_back(line);

    // With no used Sound, plan.resources stays unset, and soundRemap then returns an empty map.
    const std::vector<const SoundEntry*> usedSounds = plan.usage->usedSounds();
    if (usedSounds.empty())
        return;

    ResourcePlanOptions resourceOptions;
    if (options.usedDrumSamplesOnly) {
        // Collects, for each USER drum kit the styles call, the union of the notes played on it.
        // If one style plays 36 and 38 and another 38 and 42, the kit ends with the three keys 36,
        // 38 and 42.
        const auto& byAddress = options.sourceIndex->userSoundsByAddress();
        std::set<const SoundEntry*> fromSettings;
        // Remembers the order in which kits are first met. The map is sorted by pointer value, so
        // listing kits from it could order the user's note differently from run to run.
        std::vector<const SoundEntry*> order;
        std::map<const SoundEntry*, std::set<int>> keys;
        for (const StyleItemPtr& style : kept) {
            // A style whose fingerprint holds no decoded form offers neither settings nor notes to
            // read, so it adds nothing to the key lists.
            const FingerprintPtr print = marks.fingerprint(*style);
            if (!print->style)
                continue;
            for (const SoundAddress& address : settingsSoundAddresses(*print->style))
                if (const auto hit = byAddress.find(address); hit != byAddress.end())
                    fromSettings.insert(hit->second);
            for (const auto& [address, notes] : soundNotesUsed(*print->style)) {
                const auto hit = byAddress.find(address);
                if (hit == byAddress.end() || !hit->second->isUserDrumKit())
                    continue;
                if (!keys.contains(hit->second))
                    order.push_back(hit->second);
                keys[hit->second].insert(notes.begin(), notes.end());
            }
        }
        std::vector<std::string> entries;
        for (const SoundEntry* kit : order) {
            // A kit that the style settings also refer to gets no key list, because the notes
            // gathered above say nothing about that use. Its entry is erased rather than left
            // empty, since an empty set would read as a kit with no used keys.
            if (fromSettings.contains(kit)) {
                keys.erase(kit);
                continue;
            }
            entries.push_back(shell::translate(
                "{kit} {n} taste", {{"kit", inQuotes(kit->name())}, {"n", std::to_string(keys[kit].size())}}));
        }
        if (!entries.empty())
            plan.notes.push_back(shell::translate("Cilësimi \"Vetëm drum samples që përdor stili\": {kits}.",
                                                  {{"kits", joined(entries, ", ")}}));
        // Moved out after the note text is built, because the loop above still reads the key
        // counts from this map.
        resourceOptions.usedKeys = std::move(keys);
    }

    plan.resources = planResourceCopy(options.targetIndex, options.sourceIndex, usedSounds, resourceOptions);
    const ResourcePlan& resources = *plan.resources;
    plan.notes.push_back(shell::translate("Burimet USER: {summary}", {{"summary", resources.summary()}}));
    for (const std::string& line : resources.carried)
        plan.notes.push_back(line);
    // Resource problems become notes here and warnings at the end of planStyleCopy. They do not
    // enter plan.problems, so they do not stop applyStyleCopyPlan.
    for (const std::string& problem : resources.problems)
        plan.notes.push_back(problem);
    if (resources.movesSounds()) {
        std::vector<std::string> moves;
        // A Sound counts as moved when either its bank or its slot changes. Slots are stored from
        // 0 and shown from 1, so a move from index 4 to index 9 reads "5 → 10".
        for (const SoundCopyItem& item : resources.sounds)
            if (item.bank != item.sound->bank() || item.slot != item.sound->slot())
                moves.push_back(inQuotes(item.sound->name()) + " " + std::to_string(item.sound->slot() + 1) + " → " +
                                std::to_string(item.slot + 1));
        plan.notes.push_back(
            shell::translate("Referencat e stileve duhet të ridrejtohen: {moves}", {{"moves", joined(moves, ", ")}}));
    }
    plan.notes.push_back(shell::translate(
        options.copyResources ? "Burimet USER kopjohen dhe referencat ridrejtohen. Ky rezultat s'është provuar ende "
                                "në organo: provoje me një kopje të SET-it."
                              : "Kopjimi i burimeve dhe ridrejtimi i referencave janë të çaktivizuar derisa të "
                                "verifikohen në Pa Manager/Pa4X; stilet kopjohen pa to."));
}

} // namespace

SoundRemap StyleCopyPlan::soundRemap() const
{
    return resources ? soundRemapOf(*resources) : SoundRemap{};
}

std::string StyleCopyPlan::problemsText() const
{
    return shell::translate("Plani ka probleme: {problems}", {{"problems", joined(problems, "; ")}});
}

int StyleCopyPlan::copiedCount() const
{
    // A requested style that ran into a problem never becomes an item, so it is not counted
    // either.
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const StyleCopyItem& item) {
        return item.action != StyleCopyAction::skipDuplicate;
    }));
}

KorfItem convertStyleFormat(const KorfItem& style, const KorfItem& templateStyle)
{
    // Decoding comes first, so an unreadable source throws before any work is done on the
    // template. Everything below except the music itself and the name is read from this decoded
    // form.
    const formats::SetStyle parsed = formats::decodeSetStyle(style);
    // A style of SET A used as the template gives its structure and settings, never its notes: emptied first, all
    // of its chord variations are then dropped, so the result plays only the source's music.
    KorfItem result = style_ops::renameStyle(
        style_ops::clearEmptyChordVariations(style_ops::clearMusic(style_ops::ensureFifteenElements(templateStyle))),
        styleName(style));

    const std::size_t elements = std::min<std::size_t>(parsed.elements.size(), 15);
    for (std::size_t e = 0; e < elements; ++e) {
        // The byte's upper five bits are the numerator (the reader gives 4/4 for a byte without one): a byte without
        // one would keep the template's meter, and the element's music would then not be copied (meters must match).
        const int meter = parsed.elements[e].meterByte;
        // The low three bits are the power of two of the denominator. Byte 51 gives 51 >> 3 = 6
        // and 51 & 7 = 3, so 1 << 3 = 8 and the meter is 6/8; byte 34 gives 4 and 2, which is 4/4.
        const int numerator = meter >> 3;
        if (numerator < 1 || numerator > 31)
            continue;
        result = style_ops::setElementTimeSignature(result, static_cast<int>(e), numerator, 1 << (meter & 7));
    }
    // Must follow the meter loop above. The source is brought to fifteen elements just as the
    // template was, so that element n of one side meets element n of the other.
    result = style_ops::copyMusicFrom(result, style_ops::ensureFifteenElements(style));

    // Chord tables and track settings are gathered for all elements and then written in one call
    // each, instead of rebuilding the style for every track.
    std::map<int, std::vector<int>> tables;
    std::vector<std::tuple<int, int, style_ops::TrackSettings>> tracks;
    for (std::size_t e = 0; e < elements; ++e) {
        tables[static_cast<int>(e)] = parsed.elements[e].chordTable;
        const auto& from = parsed.elements[e].tracks;
        for (std::size_t t = 0; t < std::min<std::size_t>(from.size(), 8); ++t) {
            style_ops::TrackSettings settings{from[t].expression, from[t].sound, std::nullopt, std::nullopt};
            // The first two tracks pass no key range, so their two fields stay unset; tracks with
            // index 2 to 7 take the source's low and high key.
            if (t >= 2) {
                settings.lowKey = from[t].lowKey;
                settings.highKey = from[t].highKey;
            }
            tracks.emplace_back(static_cast<int>(e), static_cast<int>(t), settings);
        }
    }
    result = style_ops::setChordVariationTables(result, tables);
    result = style_ops::setTrackSettingsBatch(result, tracks).style;

    // Sounds in the settings are carried over field by field, and the remaining settings bytes
    // stay the template's. Offsets are looked up separately in both payloads because a reference
    // need not sit at the same place in each: if the first one starts at 20 in the source and 24
    // in the result, field byte 1 goes from 21 to 25.
    formats::ByteVector settings = style_ops::styleSettingsPayload(result);
    const auto sourceRefs = soundRefOffsets(parsed.settingsPayload);
    const auto targetRefs = soundRefOffsets(settings);
    // References are paired by position up to the shorter list, so surplus ones on either side are
    // left alone. The bounds test drops a field that would run past the end of either payload.
    for (std::size_t i = 0; i < std::min(sourceRefs.size(), targetRefs.size()); ++i)
        for (const std::size_t field : formats::kSettingsSoundFieldBytes)
            if (sourceRefs[i] + field < parsed.settingsPayload.size() && targetRefs[i] + field < settings.size())
                settings[targetRefs[i] + field] = parsed.settingsPayload[sourceRefs[i] + field];
    result = style_ops::withSettingsPayload(result, settings);

    // Without a tempo in the source, the template's tempo remains.
    if (const auto tempo = parsed.tempo())
        result = style_ops::withTempo(result, *tempo);
    // Comes last, once no later step can alter the elements the mask is refreshed from.
    return style_ops::refreshElementMask(result);
}

StyleCopyPlan planStyleCopy(const SetDocument& target, const SetDocument& source, const std::string& sourceBank,
                            const std::vector<int>& slots, const std::string& targetBank, StyleMarks& marks,
                            const StyleCopyOptions& options)
{
    StyleCopyPlan plan;
    // Failures that concern a whole bank return at once with a single problem and no items.
    // Failures of a single slot, further down, let the loop go on so that the user sees them
    // together.
    const StyleBank* from = findBank(source, sourceBank);
    if (from == nullptr) {
        plan.problems.push_back(shell::translate("Banka {bank} nuk ekziston te B", {{"bank", sourceBank}}));
        return plan;
    }
    // A null result is not an error in itself: the plan may aim at a bank that does not exist yet.
    // It is refused when keptFileAt reports that the set already keeps a file under that name.
    const StyleBank* to = findBank(target, targetBank);
    if (to == nullptr && keptFileAt(target, targetBank)) {
        plan.problems.push_back(keptFileText(targetBank));
        return plan;
    }
    // A bank without records takes its number now; a name that gives none is refused before anything is planned.
    if ((to == nullptr || to->file.items.empty()) && !newStyleBankNumber(target, targetBank)) {
        // Tells two refusals apart: a valid bank file name for which no number is left, and a name
        // that is no bank file name at all.
        plan.problems.push_back(formats::isStyleBankFileName(targetBank)
                                    ? shell::translate("S'ka numër të lirë banke për {bank}", {{"bank", targetBank}})
                                    : invalidBankNameText(targetBank));
        return plan;
    }
    // This repeats the condition of the check above, which has already returned if no number could
    // be given. That is why the optional from newStyleBankNumber can be dereferenced in the
    // message.
    if (to == nullptr || to->file.items.empty())
        if (const std::vector<std::string> sharing = sharedTableNumberHolders(target, targetBank); !sharing.empty())
            plan.warnings.push_back(shell::translate(
                "{bank} merr numrin e vet {n}, që organoja ia ka dhënë edhe {others}; asnjë bankë nuk ndryshon.",
                {{"bank", targetBank},
                 {"n", std::to_string(*newStyleBankNumber(target, targetBank))},
                 {"others", shell::joined(sharing, ", ")}}));

    // Maps a fingerprint hash to the places holding such content. A hash match is just a
    // candidate, and sameContent decides. Planned styles are added as the loop runs, whereas the
    // name index below keeps describing the target set as it was before planning.
    FingerprintIndex contents = stylesByFingerprint(target, marks);
    std::map<std::string, std::vector<std::pair<SlotRef, FingerprintPtr>>> names;
    for (const auto& [hash, pairs] : contents)
        for (const auto& pair : pairs)
            if (const StyleBank* bank = findBank(target, pair.first.bank))
                if (const KorfItem* style = bank->file.itemAtSlot(pair.first.slot))
                    names[nameKey(styleName(*style))].push_back(pair);
    // The name index keeps bank and slot order, as the content index does.
    for (auto& [key, pairs] : names)
        std::sort(pairs.begin(), pairs.end(), [&target](const auto& a, const auto& b) {
            // Orders by the bank's position in the set, then by slot: slot 4 of the third bank
            // ranks (2, 4) and precedes slot 0 of the fourth, (3, 0). A bank that is not found
            // ranks after all the others.
            const auto rank = [&target](const SlotRef& ref) {
                for (std::size_t i = 0; i < target.banks.size(); ++i)
                    if (target.banks[i].key == ref.bank)
                        return std::make_pair(i, ref.slot);
                return std::make_pair(target.banks.size(), ref.slot);
            };
            return rank(a.first) < rank(b.first);
        });
    // Taken before the loop, so a planned style does not change it. Two copied styles that share
    // an address new to the target set therefore both list it in soundsNewToA.
    const std::set<SoundAddress> addressesOfA = styleSoundAddresses(target, marks);

    // Sorting makes the outcome independent of the order in which slots were picked. Repeated slot
    // numbers stay in this list, while the requested set below holds each once.
    std::vector<int> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    std::set<int> free;
    for (int slot = 0; slot < kStyleSlotsPerBank; ++slot)
        if (to == nullptr || to->file.itemAtSlot(slot) == nullptr)
            free.insert(slot);
    const std::set<int> requested(sorted.begin(), sorted.end());

    // An existing target bank dictates its own record kind, and a bank still to be created follows
    // the kind used for new banks in this set. A style converts when its source bank is of the
    // other kind.
    const bool targetCompact = to != nullptr ? to->file.fromCompactDirectory : newBanksAreCompact(target);
    std::optional<KorfItem> convertTemplate;
    if (from->file.fromCompactDirectory != targetCompact) {
        // The first style of the first non-empty bank of the right kind serves as template, which
        // keeps the result close to what the target set already holds. The built-in templates are
        // used when the set has no such bank.
        for (const StyleBank& bank : target.banks)
            if (bank.file.fromCompactDirectory == targetCompact && !bank.file.items.empty()) {
                convertTemplate = bank.file.items.front();
                break;
            }
        if (!convertTemplate)
            convertTemplate = targetCompact ? style_ops::newStyleTemplateV5() : style_ops::newStyleTemplateV4();
    }
    const std::string direction = targetCompact ? "Pa4X → Pa1000" : "Pa1000 → Pa4X";

    std::set<int> targeted;
    // Advances once for each style that takes its slot from it. Missing source slots, failed
    // conversions and skipped duplicates do not use up a number.
    std::optional<int> nextStart = options.startSlot;
    for (const int s : sorted) {
        const KorfItem* found = from->file.itemAtSlot(s);
        if (found == nullptr) {
            plan.problems.push_back(
                shell::translate("B {place} është bosh", {{"place", sourceBank + "/" + std::to_string(s + 1)}}));
            continue;
        }
        KorfItem style = *found;
        const std::string qname = inQuotes(styleName(style));
        if (convertTemplate) {
            try {
                style = convertStyleFormat(style, *convertTemplate);
                plan.warnings.push_back(shell::translate("{style}: u konvertua {direction}.",
                                                         {{"style", qname}, {"direction", direction}}));
            }
            catch (const std::exception& e) {
                // Copied as it is, a style of the other kind would put records of two kinds into one bank file,
                // which the keyboard cannot read: it is not copied.
                plan.problems.push_back(
                    shell::translate("{style}: konvertimi {direction} dështoi ({e})",
                                     {{"style", qname}, {"direction", direction}, {"e", errorText(e)}}));
                continue;
            }
        }
        // Taken after conversion, so the comparison with the target set's styles is made on the
        // form that would be stored.
        const FingerprintPtr print = marks.fingerprint(style);
        if (!print->style)
            plan.warnings.push_back(shell::translate(
                "{style} është në format të vjetër: kopjohet siç është, por tingujt e tij nuk merren vetë.",
                {{"style", qname}}));
        std::optional<SlotRef> identical;
        if (const auto hit = contents.find(print->hash); hit != contents.end())
            for (const auto& [ref, other] : hit->second)
                if (sameContent(*print, *other)) {
                    identical = ref;
                    break;
                }

        StyleCopyItem item;
        item.source = SlotRef{sourceBank, s};
        item.style = style;
        item.referencedSounds = print->soundAddresses();
        // A skipped style points at the place of its twin and reserves no slot. With skipping
        // turned off, the style is planned like any other and identicalWith stays empty.
        if (options.skipDuplicates && identical) {
            item.action = StyleCopyAction::skipDuplicate;
            item.target = *identical;
            item.identicalWith = identical;
            plan.items.push_back(std::move(item));
            continue;
        }

        // An explicit map entry wins, then the running start slot, then the automatic choice. The
        // first two may name an occupied slot, which leads to an overwrite; the automatic choice
        // picks from free slots. With startSlot 4, source slots 0, 2 and 7 go to 4, 5 and 6.
        std::optional<int> t;
        if (options.slotMap && options.slotMap->contains(s)) {
            t = options.slotMap->at(s);
        }
        else if (nextStart) {
            t = (*nextStart)++;
        }
        else if (free.contains(s) && !targeted.contains(s)) {
            t = s;
        }
        else {
            // Slots that another requested style could keep are avoided at first. If slot 0 is
            // taken, 1 and 2 are free, and slots 0 and 1 are requested, style 0 goes to 2 and
            // style 1 stays at 1. The second pass gives up this courtesy when nothing else is
            // free.
            for (const int slot : free)
                if (!targeted.contains(slot) && !requested.contains(slot)) {
                    t = slot;
                    break;
                }
            if (!t)
                for (const int slot : free)
                    if (!targeted.contains(slot)) {
                        t = slot;
                        break;
                    }
        }
        // Also catches values from the slot map or the running start slot that fall outside the
        // bank, such as a start slot that has run past the last one.
        if (!t || *t < 0 || *t >= kStyleSlotsPerBank) {
            plan.problems.push_back(
                shell::translate("S'ka slot të lirë për {style} në {bank}", {{"style", qname}, {"bank", targetBank}}));
            continue;
        }
        // Arises with a slot map or start slot, since the automatic choice passes over slots that
        // are already targeted.
        if (targeted.contains(*t)) {
            plan.problems.push_back(shell::translate("Dy stile synojnë të njëjtin slot {place}",
                                                     {{"place", targetBank + "/" + std::to_string(*t + 1)}}));
            continue;
        }
        targeted.insert(*t);
        // An item skipped earlier counts on its twin staying where it is. Overwriting that place
        // would leave the user without the content the skip relied on, so this is a problem and
        // not a warning.
        const bool clashesWithSkipped = std::any_of(plan.items.begin(), plan.items.end(), [&](const StyleCopyItem& e) {
            return e.action == StyleCopyAction::skipDuplicate && e.identicalWith &&
                   e.identicalWith->bank == targetBank && e.identicalWith->slot == *t;
        });
        if (clashesWithSkipped) {
            plan.problems.push_back(
                shell::translate("{style} do të mbishkruante {place}, që është i njëjtë me një stil të anashkaluar",
                                 {{"style", qname}, {"place", targetBank + "/" + std::to_string(*t + 1)}}));
            continue;
        }

        item.target = SlotRef{targetBank, *t};
        const KorfItem* there = to != nullptr ? to->file.itemAtSlot(*t) : nullptr;
        item.action = there != nullptr ? StyleCopyAction::overwrite : StyleCopyAction::copy;
        if (there != nullptr)
            item.overwrittenName = styleName(*there);
        for (const SoundAddress& address : item.referencedSounds)
            if (!addressesOfA.contains(address))
                item.soundsNewToA.insert(address);
        // Makes the planned copy visible to the rest of the loop. If source slots 3 and 8 hold the
        // same style and 3 is planned for target slot 3, then 8 is skipped as identical to that
        // place. Put at the front, the planned place is found before older ones.
        auto& sameHash = contents[print->hash];
        sameHash.insert(sameHash.begin(), {item.target, print});

        std::vector<std::string> others;
        // Same name with the same content is not worth a warning, so such places are filtered out
        // and just those with differing content are listed.
        if (const auto hit = names.find(nameKey(styleName(style))); hit != names.end())
            for (const auto& [ref, other] : hit->second)
                if (!sameContent(*print, *other))
                    others.push_back(ref.text());
        if (!others.empty())
            plan.warnings.push_back(shell::translate(
                "{style} ekziston te A me përmbajtje tjetër ({places}); në tastierë do të shihen dy stile me të "
                "njëjtin emër",
                {{"style", qname}, {"places", joined(others, ", ")}}));
        if (item.overwrittenName)
            plan.warnings.push_back(shell::translate("{place}: {old} do të mbishkruhet nga {style} (mund të zhbëhet)",
                                                     {{"place", targetBank + "/" + std::to_string(*t + 1)},
                                                      {"old", inQuotes(*item.overwrittenName)},
                                                      {"style", qname}}));
        plan.items.push_back(std::move(item));
    }

    // Without a source index neither usage nor resources can be planned; both stay unset, and the
    // user gets the source set's general resource file warnings instead.
    if (options.sourceIndex)
        planResources(plan, source, marks, options);
    else
        for (const std::string& line : userResourceFileWarnings(source))
            plan.notes.push_back(line);

    // Compares slot numbers alone: going to the same slot of a differently named bank does not
    // count as a move.
    const auto moved = std::count_if(plan.items.begin(), plan.items.end(), [](const StyleCopyItem& item) {
        return item.action != StyleCopyAction::skipDuplicate && item.target.slot != item.source.slot;
    });
    if (moved > 0)
        plan.notes.push_back(
            shell::translate("{n} stile shkojnë në slot tjetër nga B: hyrja e tyre ndryshon (slot) dhe checksum-i i "
                             "hyrjes rillogaritet (algoritmi i verifikuar në 1178 hyrje Korg; pranimi në Pa4X ende i "
                             "paprovuar). Rrezik minimal: i njëjti slot si te B.",
                             {{"n", std::to_string(moved)}}));
    // The count covers all the addresses, but at most six are spelled out: with nine, the text
    // says 9 and lists the first six.
    if (plan.usage && !plan.usage->foreignAddresses.empty()) {
        std::vector<std::string> firstSix;
        for (const SoundAddress& address : plan.usage->foreignAddresses) {
            if (firstSix.size() == 6)
                break;
            firstSix.push_back(address.toText());
        }
        plan.warnings.push_back(shell::translate(
            "Stili thërret {n} tinguj USER që s'janë te seti burim ({addresses}): këta track-e në organo marrin "
            "tingullin që ka ajo adresë.",
            {{"n", std::to_string(plan.usage->foreignAddresses.size())}, {"addresses", joined(firstSix, ", ")}}));
    }
    if (plan.resources)
        for (const std::string& problem : plan.resources->problems)
            plan.warnings.push_back(problem);
    return plan;
}

StyleCopyPlan StyleCopyRequest::plan(const SetDocument& setA, const SetDocument& setB, StyleMarks& marks,
                                     const ResourceIndexPtr& indexA, const ResourceIndexPtr& indexB,
                                     const MergeResourceSettings& settings) const
{
    // SET A is the target and SET B the source. A null indexB leads planStyleCopy to leave out
    // usage and resources, and then both merge settings have no effect.
    StyleCopyOptions options;
    options.copyResources = true;
    options.targetIndex = indexA;
    options.sourceIndex = indexB;
    options.skipDuplicates = skip;
    options.slotMap = slotMap;
    options.startSlot = startSlot;
    options.playedOnly = settings.playedOnly;
    options.usedDrumSamplesOnly = settings.usedDrumSamplesOnly;
    return planStyleCopy(setA, setB, sourceBank, slots, targetBank, marks, options);
}

void applyStyleCopyPlan(SetDocument& document, const StyleCopyPlan& plan, StyleMarks& marks)
{
    // Checked before the first write, so a refused plan leaves the document as it was.
    if (!plan.problems.empty())
        throw std::logic_error(plan.problemsText());
    for (const StyleCopyItem& item : plan.items) {
        if (item.action == StyleCopyAction::skipDuplicate)
            continue;
        StyleBank& bank = bankFor(document, item.target.bank);
        putStyleInBank(document, bank, item.style, item.target.slot);
        // The marks go to the item now stored in the bank, which is why it is read back after
        // placing and not taken from the plan.
        marks.carry(item.style, *bank.file.itemAtSlot(item.target.slot));
        bank.changed = true;
    }
}

} // namespace brovane::merge
