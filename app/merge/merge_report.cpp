/*
 * Builds the plain-text report of a set and derives the saved set's name and the report's path
 * from its folder. setReportText writes the heading, the file counts and then a block for each
 * bank, in which addStyleLines describes the styles through the fingerprints of the shared
 * StyleMarks. When a saved folder is given, the name and path come from it, and so do the file
 * counts if it exists as a directory; banks and styles are taken from the document in memory in
 * either case.
 */
#include "app/merge/merge_report.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

namespace brovane::merge {

namespace {

// Writes the sign and then the magnitude in hexadecimal, so -26 becomes "-1a" and not a two's
// complement pattern.
std::string hashText(std::int64_t hash)
{
    char text[24];
    // Subtracting in unsigned arithmetic avoids the overflow that negating the smallest 64-bit
    // value would cause. That value gives a minus sign and 16 digits, which fits the 24-byte
    // buffer with its terminator.
    const std::uint64_t magnitude =
        hash < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(hash) : static_cast<std::uint64_t>(hash);
    std::snprintf(text, sizeof text, "%s%llx", hash < 0 ? "-" : "", static_cast<unsigned long long>(magnitude));
    return text;
}

void addStyleLines(std::string& text, const formats::KorfItem& style, StyleMarks& marks)
{
    char slot[16];
    // Slots count from 0 in the data and from 1 in the report: slot 0 is printed as " 1", padded
    // to line up with two-digit numbers.
    std::snprintf(slot, sizeof slot, "%2d", style.slot() + 1);
    text += std::string(slot) + "  " + styleName(style);
    if (!style.entries.empty())
        if (const auto tag = formats::korfRecordSystemText(style.entries.front().record))
            text += "  [" + *tag + "]";
    text += "\n";
    const auto print = marks.fingerprint(style);
    // Without a decoded style there is nothing to list, so the error line closes this entry and
    // the report goes on with the next style.
    if (!print->style) {
        text += shell::translate("    GABIM: {e}", {{"e", shell::translate(print->error)}}) + "\n";
        return;
    }
    const formats::SetStyle& parsed = *print->style;
    std::size_t references = 0;
    std::string variations;
    for (const formats::StyleElement& element : parsed.elements) {
        for (const formats::StyleChordVariation& variation : element.chordVariations)
            references += variation.refs.size();
        // Gives one number per element in element order: elements with 6, 4 and 2 chord variations
        // read "6/4/2". The references are summed over all of them instead.
        variations += (variations.empty() ? "" : "/") + std::to_string(element.chordVariations.size());
    }
    text += shell::translate("    emri i brendshëm: {n}", {{"n", parsed.name}}) + "\n";
    text += shell::translate(
                "    pattern: {p} unikë, {r} referenca; CV për element: {v}",
                {{"p", std::to_string(parsed.patterns.size())}, {"r", std::to_string(references)}, {"v", variations}}) +
            "\n";
    std::string addresses;
    for (const formats::SoundAddress& address : parsed.soundAddresses())
        addresses += (addresses.empty() ? "" : "  ") + address.toText();
    text += shell::translate("    tinguj të referuar ({n}): {a}",
                             {{"n", std::to_string(parsed.soundAddresses().size())}, {"a", addresses}}) +
            "\n";
    std::string touches;
    for (const formats::SingleTouchSetting& setting : parsed.singleTouchSettings)
        touches += (touches.empty() ? "" : " | ") + setting.name;
    text += "    STS: " + touches + "\n";
    text += "    fingerprint: " + hashText(print->hash) + "\n";
}

// The files by folder of the set the report speaks of, its style banks apart: the saved folder as it now is on disk
// (the copies and conversions added files the document read from elsewhere never listed), else the document's own.
formats::FolderCounts fileCounts(const formats::SetDocument& document,
                                 const std::optional<std::filesystem::path>& savedAs)
{
    // The null test comes first because the directory test dereferences savedAs.
    if (!savedAs || !std::filesystem::is_directory(*savedAs))
        return document.fileCountsByFolder();
    // The style banks have their own line, as in the document's counts.
    std::set<std::string> banks;
    // Bank paths are stored as pathKey values, so the listed paths below must go through pathKey
    // too before they are looked up.
    for (const formats::StyleBank& bank : document.banks)
        banks.insert(formats::pathKey(document.bankPath(bank)));
    formats::FolderCounts counts;
    const formats::SetFolderListing listing = formats::listSetFolder(*savedAs);
    for (const std::string& path : listing.files.paths()) {
        if (banks.contains(formats::pathKey(path)))
            continue;
        const std::size_t slash = path.find('/');
        // Only the part before the first slash counts: "A/B/c.x" is filed under "A". A file
        // directly in the set has an empty folder name, which setReportText replaces with its text
        // for the root.
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        // A linear search keeps the folders in the order in which the listing first names them.
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == folder; });
        if (it == counts.end())
            counts.emplace_back(folder, 1);
        else
            ++it->second;
    }
    return counts;
}

} // namespace

std::string setReportText(const formats::SetDocument& document, StyleMarks& marks,
                          const std::optional<std::filesystem::path>& savedAs)
{
    std::string text = shell::translate("Brovane — raporti i SET-it") + "\n";
    // The saved folder takes precedence over the path the document was read from; with neither,
    // the line carries the name alone.
    const std::optional<std::filesystem::path> setFolder = savedAs ? savedAs : document.path;
    text += "SET: " + (savedAs ? savedSetName(*savedAs) : document.name) +
            (setFolder ? "  (" + setFolder->string() + ")" : std::string()) + "\n";
    text += shell::translate("Banka stilesh: {b}, stile: {s}", {{"b", std::to_string(document.banks.size())},
                                                                {"s", std::to_string(document.styleCount())}}) +
            "\n";
    for (const auto& [folder, count] : fileCounts(document, savedAs))
        text += shell::translate(
                    "Dosja {f}: {n} {n|skedar|skedarë}",
                    {{"f", folder.empty() ? shell::translate("(rrënja)") : folder}, {"n", std::to_string(count)}}) +
                "\n";
    for (const formats::StyleBank& bank : document.banks) {
        // A bank without styles still gets its heading.
        text += "\n== " + bank.key + "\n";
        for (const formats::KorfItem& style : bank.file.items)
            addStyleLines(text, style, marks);
    }
    return text;
}

std::string savedSetName(const std::filesystem::path& savedFolder)
{
    std::filesystem::path clean = savedFolder.lexically_normal();
    // Normalising keeps a trailing separator, and such a path has an empty file name. Stepping to
    // the parent drops the separator: "sets/./X.SET/" gives "X.SET".
    if (!clean.has_filename())
        clean = clean.parent_path();
    return clean.filename().string();
}

std::filesystem::path mergeReportPath(const std::filesystem::path& savedFolder)
{
    std::filesystem::path folder = savedFolder;
    // Without this step "sets/X.SET/" would yield a report inside the set folder with an empty
    // base name; with it the result is "sets/X.SET.brovane-raport.txt".
    if (!folder.has_filename())
        folder = folder.parent_path();
    return folder.parent_path() / (folder.filename().string() + ".brovane-raport.txt");
}

} // namespace brovane::merge
