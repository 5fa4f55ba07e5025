#include "app/merge/element_listing.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace brovane::merge {

namespace {

struct KindInfo {
    SetElementKind kind;
    std::string_view folder;
    std::string_view name;
};

constexpr std::array<KindInfo, 15> kKinds = {{
    {SetElementKind::style, "STYLE", "style"},
    {SetElementKind::sound, "SOUND", "sound"},
    {SetElementKind::keyboardSet, "KEYBOARDSET", "keyboardSet"},
    {SetElementKind::pad, "PAD", "pad"},
    {SetElementKind::chordSequence, "CHORDSEQUENCE", "chordSequence"},
    {SetElementKind::multisample, "MULTISMP", "multisample"},
    {SetElementKind::pcm, "PCM", "pcm"},
    {SetElementKind::songBook, "SONGBOOK", "songBook"},
    {SetElementKind::guitarPreset, "GUITARPRESET", "guitarPreset"},
    {SetElementKind::voicePreset, "VOICEPRESET", "voicePreset"},
    {SetElementKind::matrixPreset, "MATRIXPRESET", "matrixPreset"},
    {SetElementKind::maxxAudioPreset, "MAXXAUDIOPRESET", "maxxAudioPreset"},
    {SetElementKind::midiPreset, "MIDIPRESET", "midiPreset"},
    {SetElementKind::qtPreset, "QTPRESET", "qtPreset"},
    {SetElementKind::global, "GLOBAL", "global"},
}};

const KindInfo& infoOf(SetElementKind kind)
{
    return kKinds[static_cast<std::size_t>(kind)];
}

std::vector<std::string> pathComponents(std::string_view path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        }
        else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

bool endsWithLower(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

std::vector<ElementListItem> pendingOfKind(const std::vector<ElementListItem>& pending, SetElementKind kind)
{
    std::vector<ElementListItem> rows;
    for (const ElementListItem& row : pending)
        if (row.kind() == kind)
            rows.push_back(row);
    return rows;
}

// A row of a bank file's entry: grouped under the file's name, at the slot byte of its record.
ElementListItem entryRow(const std::string& path, const formats::KorfEntry& entry)
{
    ElementListItem row;
    row.group = pathBaseName(path);
    row.slot = formats::korfRecordSlot(entry.record);
    row.name = formats::korfEntryName(entry.record);
    row.file = path;
    return row;
}

} // namespace

const std::vector<SetElementKind>& allSetElementKinds()
{
    static const std::vector<SetElementKind> kinds = [] {
        std::vector<SetElementKind> all;
        for (const KindInfo& info : kKinds)
            all.push_back(info.kind);
        return all;
    }();
    return kinds;
}

std::string_view setElementFolder(SetElementKind kind)
{
    return infoOf(kind).folder;
}

std::string_view setElementKindName(SetElementKind kind)
{
    return infoOf(kind).name;
}

std::optional<SetElementKind> setElementKindFromName(std::string_view name)
{
    for (const KindInfo& info : kKinds)
        if (info.name == name)
            return info.kind;
    return std::nullopt;
}

bool isFolderKind(SetElementKind kind)
{
    return static_cast<int>(kind) >= static_cast<int>(SetElementKind::chordSequence) &&
           kind != SetElementKind::multisample && kind != SetElementKind::pcm;
}

std::optional<SetElementKind> ElementListItem::kind() const
{
    if (explicitKind)
        return explicitKind;
    if (kstStyle)
        return SetElementKind::style;
    if (sound)
        return SetElementKind::sound;
    if (file) {
        if (endsWithLower(*file, ".ksc"))
            return SetElementKind::keyboardSet;
        if (endsWithLower(*file, ".pdc"))
            return SetElementKind::pad;
    }
    return std::nullopt;
}

std::string entryRefKey(const ElementListItem& item)
{
    return item.group + "#" + std::to_string(item.slot);
}

std::string pathBaseName(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

int leadingSlotNumber(std::string_view path)
{
    const std::string base = pathBaseName(path);
    const std::string_view first = std::string_view(base).substr(0, base.find(' '));
    // Only plain decimal digits count: no sign, and a number too large for an int is no slot either.
    if (first.empty() || !std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    int value = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), value);
    if (error != std::errc() || end != first.data() + first.size())
        return -1;
    return value;
}

ElementGroups::ElementGroups(std::string folderName) : m_folderName(std::move(folderName)) {}

ElementGroups::Group& ElementGroups::group(const std::string& label)
{
    return m_groups[label];
}

void ElementGroups::addGroup(const std::string& label)
{
    group(label);
}

void ElementGroups::addFileRow(const std::string& path, const std::string& name,
                               std::shared_ptr<const formats::KstStyle> style)
{
    const std::vector<std::string> parts = pathComponents(path);
    const std::string label =
        parts.size() < 2 ? (parts.empty() ? std::string() : parts.front()) : parts[parts.size() - 2];
    Group& g = group(label);
    int slot = leadingSlotNumber(path);
    if (slot < 0 || g.usedSlots.contains(slot)) {
        // Slots are only ever taken, so the lowest free one never moves back.
        while (g.usedSlots.contains(g.lowestFree))
            ++g.lowestFree;
        slot = g.lowestFree;
    }
    g.usedSlots.insert(slot);
    ElementListItem row;
    row.group = label;
    row.slot = slot;
    row.name = name;
    row.file = path;
    row.kstStyle = std::move(style);
    g.rows.push_back(std::move(row));
}

void ElementGroups::addFolderFileRow(const std::string& path)
{
    if (!m_seenPaths.insert(formats::pathKey(path)).second)
        return;
    const std::vector<std::string> parts = pathComponents(path);
    std::string label = m_folderName;
    if (parts.size() >= 3) {
        label.clear();
        for (std::size_t i = 1; i + 1 < parts.size(); ++i)
            label += (label.empty() ? "" : "/") + parts[i];
    }
    Group& g = group(label);
    ElementListItem row;
    row.group = label;
    row.slot = static_cast<int>(g.rows.size());
    row.name = pathBaseName(path);
    row.file = path;
    g.usedSlots.insert(row.slot);
    g.rows.push_back(std::move(row));
}

void ElementGroups::addRow(ElementListItem row)
{
    Group& g = group(row.group);
    g.usedSlots.insert(row.slot);
    g.rows.push_back(std::move(row));
}

std::size_t ElementGroups::rowCount(const std::string& label) const
{
    const auto found = m_groups.find(label);
    return found == m_groups.end() ? 0 : found->second.rows.size();
}

std::vector<SoundListItem> ElementGroups::finish(int minimumSlots, bool flag)
{
    std::vector<SoundListItem> groups;
    groups.reserve(m_groups.size());
    for (auto& [label, g] : m_groups) { // std::map orders labels by their bytes
        SoundListItem item;
        item.label = label;
        int highest = -1;
        for (const ElementListItem& row : g.rows)
            highest = std::max(highest, row.slot);
        item.slotCount = std::max(minimumSlots, highest + 1);
        item.items = std::move(g.rows);
        item.flag = flag;
        groups.push_back(std::move(item));
    }
    m_groups.clear();
    m_seenPaths.clear();
    return groups;
}

std::vector<SoundListItem> listSetElements(SetElementKind kind, const std::shared_ptr<const formats::KstDocument>& kst,
                                           const ResourceIndexPtr& index, const FolderElementLister& folderLister,
                                           const std::vector<ElementListItem>& pending,
                                           const std::vector<std::string>& extraBanks,
                                           const std::vector<std::string>& extraFolders)
{
    if (kind == SetElementKind::sound)
        return listSounds(index, pendingOfKind(pending, kind), extraBanks);
    if (kind == SetElementKind::multisample || kind == SetElementKind::pcm)
        return listResourceElements(kind, index, pendingOfKind(pending, kind));
    if (isFolderKind(kind)) {
        const std::string folder(setElementFolder(kind));
        std::vector<ElementListItem> folderPending;
        for (const ElementListItem& row : pending) {
            if (!row.file)
                continue;
            const std::vector<std::string> parts = pathComponents(*row.file);
            if (!parts.empty() && formats::pathKey(parts.front()) == folder)
                folderPending.push_back(row);
        }
        std::optional<std::filesystem::path> kstFolder;
        if (kst)
            kstFolder = kst->path;
        return folderLister ? folderLister(kstFolder, folder, folderPending) : std::vector<SoundListItem>{};
    }

    ElementGroups groups;
    for (const std::string& name : extraFolders)
        groups.addGroup(name);
    if (kst) {
        if (kind == SetElementKind::style) {
            for (const formats::KstStyle& style : kst->styles)
                groups.addFileRow(style.fileName, style.name, std::shared_ptr<const formats::KstStyle>(kst, &style));
        }
        else {
            const auto& files = kind == SetElementKind::keyboardSet ? kst->keyboardSetFiles : kst->padFiles;
            for (const formats::KstFileRef& file : files)
                groups.addFileRow(file.relativePath, file.name);
        }
    }
    for (ElementListItem row : pendingOfKind(pending, kind))
        groups.addRow(std::move(row));
    return groups.finish(kind == SetElementKind::style ? 300 : 128, true);
}

std::vector<SoundListItem> listResourceElements(SetElementKind kind, const ResourceIndexPtr& index,
                                                const std::vector<ElementListItem>& pending)
{
    if (kind == SetElementKind::multisample) {
        const std::size_t count = index && index->kmpFile ? index->kmpFile->multisamples.size() : 0;
        if (count == 0 && pending.empty())
            return {};
        SoundListItem group;
        group.label = "RAM.KMP";
        for (std::size_t i = 0; i < count; ++i) {
            ElementListItem row;
            row.group = group.label;
            row.slot = static_cast<int>(i);
            row.name = index->kmpFile->multisamples[i].name();
            group.items.push_back(std::move(row));
        }
        for (std::size_t i = 0; i < pending.size(); ++i) {
            ElementListItem row;
            row.group = group.label;
            row.slot = static_cast<int>(count + i);
            row.name = pending[i].name;
            row.pending = true;
            row.explicitKind = pending[i].explicitKind;
            group.items.push_back(std::move(row));
        }
        group.slotCount = static_cast<int>(group.items.size());
        group.flag = false;
        return {std::move(group)};
    }
    if (kind != SetElementKind::pcm)
        return {};
    ElementGroups groups;
    if (index) {
        for (const formats::PcmSampleRef& sample : index->samples)
            groups.addRow(entryRow(sample.path, sample.entry));
    }
    for (const ElementListItem& row : pending)
        groups.addRow(row);
    return groups.finish(16, false);
}

std::vector<SoundListItem> listSounds(const ResourceIndexPtr& index, const std::vector<ElementListItem>& pending,
                                      const std::vector<std::string>& extraBanks)
{
    ElementGroups groups;
    std::set<std::string> labels;
    if (index) {
        for (const formats::SoundEntry& sound : index->sounds) {
            ElementListItem row = entryRow(sound.path, sound.entry);
            row.sound = std::shared_ptr<const formats::SoundEntry>(index, &sound);
            labels.insert(formats::pathKey(row.group));
            groups.addRow(std::move(row));
        }
    }
    for (const std::string& bank : extraBanks)
        if (!labels.contains(formats::pathKey(bank))) {
            groups.addGroup(bank);
            labels.insert(formats::pathKey(bank));
        }
    for (const ElementListItem& row : pending)
        groups.addRow(row);
    return groups.finish(128, false);
}

} // namespace brovane::merge
