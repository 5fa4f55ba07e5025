/*
 * Builds a graph of which style, Pad or Keyboard Set plays which Sound and with which notes,
 * either from a Pa4X set held in memory or from a Pa5X KST. Both builders start with a graph over
 * the given index and feed it uses, each under a readable label, and the notes played. A bank
 * file, an entry or a Pa4X style that cannot be decoded goes into one of the graph's unreadable
 * lists, and the walk continues with the next one. Pa4X bank files are chosen by their folder,
 * taken from staged bytes before the disk, and then split into entries.
 */
#include "app/merge/set_sound_usage.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/formats/set_style.h"
#include "app/merge/element_listing.h"
#include "app/merge/element_sound_addresses.h"
#include "app/merge/kst_pad_content.h"
#include "app/merge/pad_content.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_sound_usage.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace brovane::merge {

namespace {

// Cuts at the last dot only, so "PAD/USER01.PAD" gives "USER01" and "A.B.PAD" gives "A.B"; a name
// without a dot stays whole.
std::string stemOf(const std::string& path)
{
    std::string name = pathBaseName(path);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Collects the keys struck on any channel. Status 0x93 with data 60, 100 masks to 0x90 and adds
// note 60; the same event with velocity 0 is a note-off in MIDI and adds nothing. The set drops
// repeats.
std::set<int> midiNotes(const formats::MidiFile& file)
{
    std::set<int> notes;
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& event : track.events)
            if (event.status < 0xF0 && (event.status & 0xF0) == 0x90 && event.data.size() >= 2 && event.data[1] > 0)
                notes.insert(event.data[0]);
    return notes;
}

enum class BankFolder { pad, keyboardSet };

// Only the first path segment decides, in any letter case, and the extension is not looked at.
// "Pad/USER01.PAD" is a Pad bank; a file directly in the set's folder, or one below any other
// folder, gives none and is passed over by setSoundUsage.
std::optional<BankFolder> bankFolderOf(const std::string& relativePath)
{
    const auto slash = relativePath.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string folder = shell::upperAscii(relativePath.substr(0, slash));
    if (folder == "PAD")
        return BankFolder::pad;
    if (folder == "KEYBOARDSET" || folder == "PERFORM")
        return BankFolder::keyboardSet;
    return std::nullopt;
}

// Two levels of failure: a bank that cannot be listed is recorded once under its path, while a bad
// entry is recorded under its own name and the entries after it are still read.
void addBankEntries(SoundUsageGraph& graph, const std::string& path, BankFolder folder,
                    const formats::SharedBytes& bytes)
{
    formats::KorfListing listing;
    try {
        listing = formats::readKorfListing(bytes);
    }
    catch (const formats::KorgFormatException&) {
        graph.unreadableEntries.push_back(path);
        return;
    }
    for (const formats::KorfEntry& entry : listing.entries) {
        try {
            if (folder == BankFolder::pad) {
                // A Pad without content or without a Sound of its own is no error; it simply adds
                // nothing to the graph.
                const auto pad = padContentOfPa4xPad(entry);
                if (!pad || !pad->sound)
                    continue;
                graph.addUse(*pad->sound, pa4xEntryLabel("Pad ", path, entry));
                graph.addNotes(*pad->sound, padNotes(*pad));
            }
            else {
                const std::string label = pa4xEntryLabel("Keyboard Set ", path, entry);
                for (const formats::SoundAddress& sound : keyboardSetSounds(formats::storedChunkPayload(entry))) {
                    graph.addUse(sound, label);
                    // Keyboard Set Sounds are also kept in a set of their own, beside the ordinary
                    // uses. No notes are added for them here, because a Keyboard Set only selects
                    // a Sound and holds no played notes to read.
                    graph.keyboardSetAddresses.insert(sound);
                }
            }
        }
        catch (const std::exception&) {
            graph.unreadableEntries.push_back(formats::korfEntryName(entry));
        }
    }
}

// A relative path is confined before it is joined to the folder, so that a path leading out of the
// folder throws instead of being read. setSoundUsage lets that error end the build; kstSoundUsage
// catches it for each file.
std::optional<formats::SharedBytes> readBelow(const std::filesystem::path& folder, const std::string& relativePath)
{
    const auto confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw stagedPathOutsideError(relativePath);
    return formats::readFileBytes(folder / *confined);
}

} // namespace

std::string pa4xStyleLabel(const std::string& bankKey, const formats::KorfItem& style)
{
    // The name comes from the record of the style's first entry; a style without entries still
    // gets a label, with empty quotes. Slots count from 0, labels from 1.
    const std::string name =
        style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record);
    return "Style " + shell::upperAscii(stemOf(bankKey)) + "/" + std::to_string(style.slot() + 1) + " " +
           shell::inQuotes(name);
}

std::string pa4xEntryLabel(const std::string& word, const std::string& relativePath, const formats::KorfEntry& entry)
{
    return word + stemOf(relativePath) + "/" + std::to_string(formats::korfRecordSlot(entry.record) + 1) + " " +
           shell::inQuotes(formats::korfEntryName(entry));
}

formats::SetStyle decodeStyleItem(const formats::KorfItem& style)
{
    return formats::decodeSetStyle(style);
}

SoundUsageGraph setSoundUsage(const ResourceIndexPtr& index, const formats::SetDocument& set)
{
    SoundUsageGraph graph(index);
    for (const formats::StyleBank& bank : set.banks)
        for (const formats::KorfItem& style : bank.file.items) {
            const std::string label = pa4xStyleLabel(bank.key, style);
            // One try for each style: uses added before a fault stay in the graph, and the style
            // is then also listed as unreadable.
            try {
                const formats::SetStyle decoded = decodeStyleItem(style);
                for (const formats::SoundAddress& sound : decoded.soundAddresses())
                    graph.addUse(sound, label);
                for (const auto& [sound, notes] : soundNotesUsed(decoded))
                    graph.addNotes(sound, notes);
            }
            catch (const std::exception&) {
                graph.unreadableStyles.push_back(
                    style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record));
            }
        }
    // The set's files in their order, then staged banks the set did not have when it was read.
    std::vector<std::string> paths;
    // Paths are compared by their key, so a file that is both listed and staged is read once,
    // under the spelling the set's file list gives it.
    std::set<std::string> seen;
    for (const formats::SetFileRef& file : set.files)
        if (seen.insert(formats::pathKey(file.relativePath)).second)
            paths.push_back(file.relativePath);
    for (const auto& staged : set.fileBytes)
        if (seen.insert(formats::pathKey(staged.first)).second)
            paths.push_back(staged.first);
    for (const std::string& path : paths) {
        const auto folder = bankFolderOf(path);
        if (!folder)
            continue;
        std::optional<formats::SharedBytes> bytes;
        const std::string key = formats::pathKey(path);
        // Staged bytes are looked up by key as well, because the staged spelling may differ from
        // the listed one. When several staged entries share a key, the last one is used.
        for (const auto& staged : set.fileBytes)
            if (formats::pathKey(staged.first) == key)
                bytes = staged.second;
        // Disk is the fallback for a set that has a folder. A set without one has only its staged
        // bytes, and a listed file without any is passed over.
        if (!bytes && set.path) {
            // A bank past what its kind holds is damaged: refused unread, as one that does not parse, not read whole.
            try {
                formats::refuseFileTooLargeForItsKind(*set.path / path);
            }
            catch (const formats::SetFileTooLarge&) {
                graph.unreadableEntries.push_back(path);
                continue;
            }
            bytes = readBelow(*set.path, path);
        }
        if (bytes)
            addBankEntries(graph, path, *folder, *bytes);
    }
    return graph;
}

// KST styles are walked outside any try, so an error in one ends the build, whereas each Pad and
// Keyboard Set file fails on its own.
SoundUsageGraph kstSoundUsage(const ResourceIndexPtr& index, const formats::KstDocument& kst)
{
    SoundUsageGraph graph(index);
    for (const formats::KstStyle& style : kst.styles) {
        const std::string label = "Style " + shell::inQuotes(style.name);
        for (const formats::SoundAddress& sound : kstStyleSoundAddresses(style))
            graph.addUse(sound, label);
        for (const formats::KstElement& element : style.elements)
            for (const formats::KstClip& clip : element.clips) {
                // Notes count for a Sound only when the clip both selects a program and holds a
                // MIDI file; without either there is nothing to link.
                const auto sound = clip.programSelection();
                const auto midi = clip.midiFile();
                if (sound && midi)
                    graph.addNotes(*sound, midiNotes(*midi));
            }
    }
    for (const formats::KstFileRef& pad : kst.padFiles) {
        try {
            const auto bytes = readBelow(kst.path, pad.relativePath);
            const auto content = padContentOfKstPad(*bytes);
            if (!content || !content->sound)
                continue;
            graph.addUse(*content->sound, "Pad " + shell::inQuotes(pad.name));
            graph.addNotes(*content->sound, padNotes(*content));
        }
        catch (const std::exception&) {
            graph.unreadableEntries.push_back(pad.name);
        }
    }
    for (const formats::KstFileRef& keyboardSet : kst.keyboardSetFiles) {
        try {
            const auto bytes = readBelow(kst.path, keyboardSet.relativePath);
            // A place without a Sound comes back empty and is skipped. The same Sound in two
            // places is passed to addUse twice under one label.
            for (const auto& sound : kstKeyboardSetSoundsOfBytes(*bytes))
                if (sound) {
                    graph.addUse(*sound, "Keyboard Set " + shell::inQuotes(keyboardSet.name));
                    graph.keyboardSetAddresses.insert(*sound);
                }
        }
        catch (const std::exception&) {
            graph.unreadableEntries.push_back(keyboardSet.name);
        }
    }
    return graph;
}

} // namespace brovane::merge
