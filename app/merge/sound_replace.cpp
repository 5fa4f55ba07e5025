#include "app/merge/sound_replace.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pad_layout.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"
#include "app/formats/unread_files.h"
#include "app/merge/edit_op.h"
#include "app/merge/element_copy.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_sound_remap.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace brovane::merge {

namespace {

using formats::SoundAddress;

constexpr std::array<std::string_view, 4> kPartNames = {"Upper 1", "Upper 2", "Upper 3", "Lower"};
constexpr std::size_t kTracksPerElement = 8;

std::string elementName(int element)
{
    if (element >= 0 && element < static_cast<int>(formats::kStyleElementNames.size()))
        return std::string(formats::kStyleElementNames[static_cast<std::size_t>(element)]);
    return "Element " + std::to_string(element + 1);
}

bool holds(formats::ByteView bytes, std::size_t offset, std::size_t programAt, const SoundAddress& sound)
{
    return offset + programAt < bytes.size() && bytes[offset] == sound.msb && bytes[offset + 1] == sound.lsb &&
           bytes[offset + programAt] == sound.program;
}

const formats::KorfEntry* dataEntry(const formats::KorfItem& style)
{
    for (const formats::KorfEntry& entry : style.entries)
        if (entry.chunkId() == formats::kStyleDataChunk)
            return &entry;
    return nullptr;
}

std::string firstSegment(std::string_view path)
{
    const auto slash = path.find('/');
    return shell::upperAscii(path.substr(0, slash == std::string_view::npos ? 0 : slash));
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && shell::upperAscii(text.substr(text.size() - end.size())) == end;
}

bool inRange(const SoundAddress& sound)
{
    const auto ok = [](int v) { return v >= 0 && v <= 127; };
    return ok(sound.msb) && ok(sound.lsb) && ok(sound.program);
}

} // namespace

std::string_view soundPlaceKindName(SoundPlaceKind kind)
{
    switch (kind) {
    case SoundPlaceKind::style:
        return "style";
    case SoundPlaceKind::keyboardSet:
        return "keyboardSet";
    case SoundPlaceKind::pad:
        return "pad";
    }
    return "style";
}

std::optional<SoundPlaceKind> soundPlaceKindFromName(std::string_view name)
{
    for (const SoundPlaceKind kind : allSoundPlaceKinds())
        if (soundPlaceKindName(kind) == name)
            return kind;
    return std::nullopt;
}

const std::vector<SoundPlaceKind>& allSoundPlaceKinds()
{
    static const std::vector<SoundPlaceKind> kinds = {SoundPlaceKind::style, SoundPlaceKind::keyboardSet,
                                                      SoundPlaceKind::pad};
    return kinds;
}

std::vector<std::string> styleSoundReferences(const formats::KorfItem& style, const SoundAddress& address)
{
    std::vector<std::string> labels;
    const formats::KorfEntry* data = dataEntry(style);
    if (data) {
        const formats::ByteVector payload = formats::chunkPayload(*data);
        const std::vector<std::size_t> offsets = formats::settingsSoundRefOffsets(payload);
        const std::vector<int> present = formats::presentElementIndices(payload);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (!holds(payload, offsets[i], 2, address))
                continue;
            int element = static_cast<int>(i / kTracksPerElement);
            if (element < static_cast<int>(present.size()))
                element = present[static_cast<std::size_t>(element)];
            labels.push_back(elementName(element) + " · " +
                             std::string(formats::kStyleTrackNames[i % kTracksPerElement]));
        }
    }
    const formats::ByteVector settings = style_ops::styleSettingsPayload(style);
    const std::vector<std::size_t> offsets = formats::soundRefOffsets(settings);
    const auto root = formats::styleSettingsRoot(settings);
    std::size_t tracks = 0;
    if (root)
        for (const formats::ChunkRef& chunk : formats::stsListChunk(*root).children())
            if (chunk.id() == formats::kTrackSettingsChunk || chunk.id() == formats::kOldTrackSettingsChunk)
                ++tracks;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (!holds(settings, offsets[i], 3, address))
            continue;
        if (!root)
            labels.push_back("Style Settings · #" + std::to_string(i + 1));
        else if (i < tracks)
            labels.push_back(i < formats::kStyleTrackNames.size()
                                 ? "Style Settings · " + std::string(formats::kStyleTrackNames[i])
                                 : "Track " + std::to_string(i + 1));
        else
            labels.push_back("STS " + std::to_string((i - tracks) / 4 + 1) + " · " +
                             std::string(kPartNames[(i - tracks) % 4]));
    }
    return labels;
}

std::vector<std::size_t> keyboardSetSoundReferences(formats::ByteView payload)
{
    const std::array<std::size_t, 4> offsets = formats::keyboardSetSoundOffsets(payload);
    return {offsets.begin(), offsets.end()};
}

std::vector<std::size_t> padSoundReferences(formats::ByteView payload)
{
    std::vector<std::size_t> offsets;
    const std::vector<formats::ChunkRef> top = formats::readChunkSequence(payload, 0, payload.size());
    if (top.empty())
        return offsets;
    for (const formats::ChunkRef& child : top.front().children()) {
        if (child.id() != formats::kPadSoundChunk)
            continue;
        const auto children = formats::tryReadChunkSequence(payload, child.bodyOffset(), child.end());
        if (!children)
            continue;
        const auto body = std::find_if(children->begin(), children->end(), [](const formats::ChunkRef& c) {
            return c.id() == formats::kPadSoundBodyChunk;
        });
        if (body != children->end() && body->bodySize() >= 4)
            offsets.push_back(body->bodyOffset() + formats::kPadSoundFieldInBody);
    }
    return offsets;
}

std::optional<formats::ByteVector> replaceSoundInPads(const formats::KorfEntry& entry, bool keyboardSet,
                                                      const SoundAddress& from, const SoundAddress& to,
                                                      std::vector<std::string>& labels)
{
    const formats::SharedBytes stored = formats::storedChunkPayload(entry);
    formats::ByteVector payload(stored.view().begin(), stored.view().end());
    const auto references = [keyboardSet](formats::ByteView bytes) {
        return keyboardSet ? keyboardSetSoundReferences(bytes) : padSoundReferences(bytes);
    };
    const std::vector<std::size_t> offsets = references(payload);
    const std::size_t programAt = keyboardSet ? 3 : 2;
    std::set<std::size_t> written;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t o = offsets[i];
        if (!holds(payload, o, programAt, from))
            continue;
        payload[o] = static_cast<std::uint8_t>(to.msb);
        payload[o + 1] = static_cast<std::uint8_t>(to.lsb);
        payload[o + programAt] = static_cast<std::uint8_t>(to.program);
        written.insert({o, o + 1, o + programAt});
        if (keyboardSet)
            found.push_back(std::string(kPartNames[std::min<std::size_t>(i, 3)]));
        else
            found.push_back(i == 0 ? std::string("Pad") : "Pad · #" + std::to_string(i + 1));
    }
    if (written.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < payload.size(); ++i)
        if (payload[i] != stored[i] && !written.contains(i))
            throw formats::KorgFormatException(std::string(kReplaceTouchedOthers));
    if (references(payload).size() != offsets.size())
        throw formats::KorgFormatException(std::string(kReplaceReadBackMismatch));
    labels.insert(labels.end(), found.begin(), found.end());
    return payload;
}

formats::ByteVector patchKorfEntriesVerified(const formats::SharedBytes& file,
                                             const std::map<int, formats::ByteVector>& payloads)
{
    const formats::KorfListing listing = formats::readKorfListing(file);
    // Whatever the directory form, a payload for a slot no entry holds would be dropped without a word.
    for (const auto& mapped : payloads)
        if (std::none_of(listing.entries.begin(), listing.entries.end(), [&](const formats::KorfEntry& entry) {
                return formats::korfRecordSlot(entry.record) == mapped.first;
            }))
            throw formats::KorgFormatException("Hyrja " + std::to_string(mapped.first + 1) + " nuk u gjet");
    formats::ByteVector out;
    std::vector<bool> patched(listing.entries.size(), false);
    if (!listing.entries.empty() && formats::isCompactKorfRecord(listing.entries.front().record)) {
        std::vector<std::pair<formats::SharedBytes, formats::SharedBytes>> entries;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            const formats::KorfEntry& entry = listing.entries[i];
            const auto payload = payloads.find(formats::korfRecordSlot(entry.record));
            if (payload == payloads.end()) {
                entries.emplace_back(entry.record, entry.chunk);
                continue;
            }
            entries.emplace_back(entry.record, formats::SharedBytes(formats::packKorfChunk(entry, payload->second)));
            patched[i] = true;
        }
        out = formats::newKorfBank(entries);
    }
    else {
        formats::KorfContainer container = formats::readKorfContainer(file);
        for (const auto& [slot, payload] : payloads) {
            const auto item =
                std::find_if(container.items.begin(), container.items.end(), [slot = slot](const auto& it) {
                    return !it.entries.empty() && formats::korfRecordSlot(it.entries.front().record) == slot;
                });
            if (item == container.items.end())
                throw formats::KorgFormatException("Hyrja " + std::to_string(slot + 1) + " nuk u gjet");
            formats::KorfEntry& first = item->entries.front();
            first.chunk = formats::SharedBytes(formats::packKorfChunk(first, payload));
        }
        out = container.encode();
        // The first entry of each patched slot, in listing order.
        std::set<int> seen;
        for (std::size_t i = 0; i < listing.entries.size(); ++i) {
            const int slot = formats::korfRecordSlot(listing.entries[i].record);
            if (payloads.contains(slot) && seen.insert(slot).second)
                patched[i] = true;
        }
    }
    const formats::KorfListing again = formats::readKorfListing(formats::SharedBytes::copyOf(out));
    if (again.entries.size() != listing.entries.size())
        throw formats::KorgFormatException(std::string(kBankReadBackMismatch));
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const formats::KorfEntry& before = listing.entries[i];
        const formats::KorfEntry& after = again.entries[i];
        const int slot = formats::korfRecordSlot(before.record);
        const formats::ByteVector expected = patched[i] ? payloads.at(slot) : formats::chunkPayload(before);
        if (formats::korfRecordSlot(after.record) != slot ||
            formats::korfEntryName(after) != formats::korfEntryName(before) || formats::chunkPayload(after) != expected)
            throw formats::KorgFormatException(std::string(kBankReadBackMismatch));
    }
    return out;
}

bool isKeyboardSetFile(std::string_view relativePath)
{
    return firstSegment(relativePath) == "KEYBOARDSET" && endsWith(relativePath, ".PRF");
}

std::vector<std::string> padFiles(const formats::SetDocument& set)
{
    std::vector<std::string> paths;
    std::set<std::string> kept;
    const auto consider = [&](const std::string& path) {
        const bool pad = firstSegment(path) == "PAD" && endsWith(path, ".PAD");
        if ((pad || isKeyboardSetFile(path)) && kept.insert(formats::pathKey(path)).second)
            paths.push_back(path);
    };
    for (const auto& staged : set.fileBytes)
        consider(staged.first);
    for (const formats::SetFileRef& file : set.files)
        consider(file.relativePath);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::map<SoundAddress, int> setSoundUseCounts(const formats::SetDocument& set)
{
    std::map<SoundAddress, int> counts;
    for (const formats::StyleBank& bank : set.banks)
        for (const formats::KorfItem& style : bank.file.items) {
            try {
                if (const formats::KorfEntry* data = dataEntry(style)) {
                    const formats::ByteVector payload = formats::chunkPayload(*data);
                    for (const std::size_t o : formats::settingsSoundRefOffsets(payload))
                        ++counts[{payload[o], payload[o + 1], payload[o + 2]}];
                }
                const formats::ByteVector settings = style_ops::styleSettingsPayload(style);
                for (const std::size_t o : formats::soundRefOffsets(settings))
                    ++counts[{settings[o], settings[o + 1], settings[o + 3]}];
            }
            catch (const std::exception&) {
                // What was counted before the fault stays; a damaged style counts no further.
            }
        }
    for (const std::string& path : padFiles(set)) {
        const auto bytes = formats::documentFileBytes(set, path);
        if (!bytes)
            continue;
        const bool keyboardSet = isKeyboardSetFile(path);
        try {
            for (const formats::KorfEntry& entry : formats::readKorfListing(*bytes).entries) {
                const formats::SharedBytes p = formats::storedChunkPayload(entry);
                if (keyboardSet)
                    for (const std::size_t o : keyboardSetSoundReferences(p))
                        ++counts[{p[o], p[o + 1], p[o + 3]}];
                else
                    for (const std::size_t o : padSoundReferences(p))
                        if (o + 2 < p.size())
                            ++counts[{p[o], p[o + 1], p[o + 2]}];
            }
        }
        catch (const std::exception&) {
            // The rest of the file is skipped; what was counted stays.
        }
    }
    return counts;
}

SoundReplacePlan planSoundReplace(const formats::SetDocument& set, const SoundAddress& from, const SoundAddress& to,
                                  const std::set<SoundPlaceKind>& kinds)
{
    SoundReplacePlan plan;
    plan.from = from;
    plan.to = to;
    if (!inRange(to))
        plan.problems.emplace_back(kReplaceValuesOutOfRange);
    if (to == from)
        plan.problems.emplace_back(kReplaceSameSound);
    if (!plan.problems.empty())
        return plan;
    if (kinds.contains(SoundPlaceKind::style))
        for (const formats::StyleBank& bank : set.banks)
            for (const formats::KorfItem& style : bank.file.items) {
                const int slot = style.slot();
                const std::string name = styleName(style);
                try {
                    const std::vector<std::string> labels = styleSoundReferences(style, from);
                    if (labels.empty())
                        continue;
                    RemappedStyle remapped = remapStyleSounds(style, {{from, to}});
                    if (remapped.rewritten != static_cast<int>(labels.size()))
                        throw formats::KorgFormatException(std::string(kReplaceCountMismatch));
                    plan.styleEdits[bank.key][slot] = std::move(remapped.style);
                    for (const std::string& label : labels)
                        plan.places.push_back({SoundPlaceKind::style, bank.key, slot, name, label});
                }
                catch (const std::exception& e) {
                    plan.problems.push_back(bank.key + "/" + std::to_string(slot + 1) + " \"" + name +
                                            "\": " + shell::userErrorText(e));
                }
            }
    for (const std::string& path : padFiles(set)) {
        const SoundPlaceKind kind = isKeyboardSetFile(path) ? SoundPlaceKind::keyboardSet : SoundPlaceKind::pad;
        if (!kinds.contains(kind))
            continue;
        const auto bytes = formats::documentFileBytes(set, path);
        if (!bytes)
            continue;
        try {
            std::map<int, formats::ByteVector> changed;
            for (const formats::KorfEntry& entry : formats::readKorfListing(*bytes).entries) {
                std::vector<std::string> labels;
                auto payload = replaceSoundInPads(entry, kind == SoundPlaceKind::keyboardSet, from, to, labels);
                if (!payload)
                    continue;
                const int slot = formats::korfRecordSlot(entry.record);
                changed[slot] = std::move(*payload);
                for (const std::string& label : labels)
                    plan.places.push_back({kind, path, slot, shell::trimmed(formats::korfEntryName(entry)), label});
            }
            if (!changed.empty())
                plan.fileWrites[path] = formats::SharedBytes(patchKorfEntriesVerified(*bytes, changed));
        }
        catch (const std::exception& e) {
            plan.problems.push_back(path + ": " + shell::userErrorText(e));
        }
    }
    return plan;
}

void applySoundReplacePlan(UndoJournal& journal, StyleMarks& marks, const StepLabel& label,
                           const std::map<std::string, std::map<int, formats::KorfItem>>& styleEdits,
                           const std::map<std::string, formats::SharedBytes>& fileWrites)
{
    if (styleEdits.empty() && fileWrites.empty())
        return;
    journal.perform(label, [&](formats::SetDocument& document) {
        for (const auto& [bankKey, styles] : styleEdits) {
            formats::StyleBank* bank = findBank(document, bankKey);
            for (const auto& [slot, style] : styles) {
                if (bank == nullptr || bank->file.itemAtSlot(slot) == nullptr)
                    throw std::logic_error(bankKey + "/" + std::to_string(slot + 1) + " është bosh");
                putStyleAtSlot(bank->file, style, slot);
                marks.setEdited(*bank->file.itemAtSlot(slot));
                bank->changed = true;
            }
        }
        for (const auto& [path, bytes] : fileWrites)
            document.fileBytes[setAFileKey(document, path)] = bytes;
    });
}

SoundReplacePlan replaceSound(MergeWorkspace& workspace, const SoundAddress& from, const SoundAddress& to,
                              const std::vector<SoundPlaceKind>& kinds)
{
    workspace.requireResourcesRead();
    if (!workspace.setA().document)
        throw std::logic_error("SET A nuk është hapur");
    SoundReplacePlan plan =
        planSoundReplace(*workspace.setA().document, from, to, std::set<SoundPlaceKind>(kinds.begin(), kinds.end()));
    if (!plan.problems.empty() || !plan.applicable || plan.places.empty())
        return plan;
    const StepLabel label("Zëvendëso Sound {a} → {b} ({n} vende)",
                          {{"a", from.toText()}, {"b", to.toText()}, {"n", std::to_string(plan.places.size())}});
    std::vector<std::string> names;
    for (const SoundPlaceKind kind : kinds)
        names.emplace_back(soundPlaceKindName(kind));
    workspace.change(
        [&](UndoJournal& journal) {
            applySoundReplacePlan(journal, workspace.styleMarks(), label, plan.styleEdits, plan.fileWrites);
        },
        ops::soundReplace(from, to, names));
    return plan;
}

} // namespace brovane::merge
