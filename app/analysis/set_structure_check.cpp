#include "app/analysis/set_structure_check.h"

#include "app/analysis/korf_chunk_dump.h"
#include "app/analysis/user_resource_check.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

#include <set>
#include <string_view>

namespace brovane::analysis {

namespace {

constexpr std::size_t namedBadRecords = 5;
constexpr int chunkDumpDepth = 2;

bool checkWordFails(const formats::KorfEntry& entry)
{
    return formats::hasKorfCheckWord(entry.record) && !formats::korfRecordCheckWordMatches(entry.record);
}

std::string styleLabel(const formats::StyleBank& bank, const formats::KorfItem& style)
{
    const std::string name =
        style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record);
    return bank.key + "/" + std::to_string(style.slot() + 1) + " \"" + name + "\"";
}

void checkStyles(const formats::SetDocument& document, std::vector<RawIntegrityIssue>& issues)
{
    for (const formats::StyleBank& bank : document.banks) {
        std::set<int> slots;
        // The bank's styles decode together on the worker pool; their issues are listed in slot order.
        const std::vector<formats::StyleFingerprint> prints = formats::StyleFingerprint::computeAll(bank.file.items);
        for (std::size_t i = 0; i < bank.file.items.size(); ++i) {
            const formats::KorfItem& style = bank.file.items[i];
            const std::string label = styleLabel(bank, style);
            if (!slots.insert(style.slot()).second)
                issues.push_back({IssueLevel::error, label, "slot i dyfishuar"});
            const formats::StyleFingerprint& print = prints[i];
            if (!print.style)
                issues.push_back({IssueLevel::error, label, print.error});
            for (const formats::KorfEntry& entry : style.entries)
                if (checkWordFails(entry))
                    issues.push_back(
                        {IssueLevel::error, label, "checksum-i i hyrjes (4 bajtet e fundit) nuk përputhet"});
        }
    }
}

void checkKorfFile(const std::filesystem::path& folder, const formats::SetFileRef& file,
                   std::vector<RawIntegrityIssue>& issues)
{
    const std::string& relative = file.relativePath;
    formats::SharedBytes bytes;
    try {
        bytes = formats::readFileBytes(folder / relative);
    }
    catch (const std::filesystem::filesystem_error& error) {
        issues.push_back({IssueLevel::error, relative, error.what()});
        return;
    }
    if (!formats::tryReadChunkSequence(bytes, 0, bytes.size())) {
        issues.push_back({IssueLevel::error, relative, "struktura KORF e prishur"});
        return;
    }
    try {
        const formats::KorfContainer container = formats::readKorfContainer(bytes);
        std::vector<std::string> bad;
        for (const formats::KorfItem& item : container.items)
            for (const formats::KorfEntry& entry : item.entries)
                if (checkWordFails(entry))
                    bad.push_back(formats::korfRecordName(entry.record));
        if (!bad.empty()) {
            std::string text = "checksum i pasaktë te " + std::to_string(bad.size()) + " hyrje: ";
            for (std::size_t i = 0; i < bad.size() && i < namedBadRecords; ++i)
                text += (i ? ", " : "") + bad[i];
            issues.push_back({IssueLevel::error, relative, text});
        }
    }
    catch (const formats::KorgFormatException&) {
        issues.push_back({IssueLevel::info, relative, "directory jo 0501; checksum-i i hyrjeve s'kontrollohet"});
    }
    for (const KorfChunkLine& line : dumpKorfChunkTree(bytes, chunkDumpDepth))
        if (std::string_view(line.note).starts_with("OC31 GABIM"))
            issues.push_back({IssueLevel::error, relative, line.note});
}

} // namespace

std::string issueLevelName(IssueLevel level)
{
    switch (level) {
    case IssueLevel::info:
        return "info";
    case IssueLevel::warning:
        return "warning";
    case IssueLevel::error:
        break;
    }
    return "error";
}

std::string RawIntegrityIssue::textForm() const
{
    return "[" + issueLevelName(level) + "] " + path + ": " + text;
}

std::vector<RawIntegrityIssue> checkSetStructure(const formats::SetDocument& document,
                                                 const merge::ResourceIndexPtr& index)
{
    std::vector<RawIntegrityIssue> issues;
    for (const std::string& warning : document.warnings)
        issues.push_back({IssueLevel::error, document.name, warning});
    checkStyles(document, issues);
    if (document.path) {
        for (const formats::SetFileRef& file : document.files)
            if (file.isKorf)
                checkKorfFile(*document.path, file, issues);
        for (RawIntegrityIssue& issue : checkUserResources(*document.path, index))
            issues.push_back(std::move(issue));
    }
    return issues;
}

std::future<std::vector<RawIntegrityIssue>> checkSetIntegrityInBackground(formats::SetDocument document,
                                                                          merge::ResourceIndexPtr index)
{
    return std::async(std::launch::async, [document = std::move(document), index = std::move(index)] {
        return checkSetStructure(document, index);
    });
}

} // namespace brovane::analysis
