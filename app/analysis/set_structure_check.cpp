#include "app/analysis/set_structure_check.h"

#include "app/analysis/korf_chunk_dump.h"
#include "app/analysis/user_resource_check.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/formats/set_style.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

namespace brovane::analysis {

namespace {

constexpr std::size_t namedBadRecords = 5;
constexpr int chunkDumpDepth = 2;
// How the chunk dump begins the note of an OC31 body that does not decode, the decoder's message following.
constexpr std::string_view kOc31Fault = "OC31 GABIM: ";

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

// Each record of another bank number as the record's label and the fault with its two numbers.
void checkBankNumbers(const formats::KorfContainer& container, const std::string& fileName,
                      std::vector<RawIntegrityIssue>& issues)
{
    for (const merge::BankNumberDisagreement& d : merge::bankNumberDisagreementsOf(container, fileName))
        issues.push_back({IssueLevel::warning,
                          d.label,
                          "banka {n} në vend të {m}",
                          {{"n", std::to_string(d.own)}, {"m", std::to_string(d.expected)}},
                          {}});
}

// A file where the set reader expects a bank, by folder and extension: style banks in the style folder, Sound banks
// in SOUND, the multisample file in MULTISMP and sample banks in PCM. Such a file must read as a Korg container,
// whatever its first bytes hold.
bool inBankPosition(const formats::SetDocument& document, const formats::SetFileRef& file)
{
    const std::string path = formats::pathKey(file.relativePath);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::size_t dot = path.rfind('.');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
    if (extension == ".STY")
        return folder == formats::pathKey(document.styleFolderName);
    static const std::array<std::pair<std::string_view, std::string_view>, 3> kBanks{
        {{"SOUND", ".PCG"}, {"MULTISMP", ".KMP"}, {"PCM", ".PCM"}}};
    return std::any_of(kBanks.begin(), kBanks.end(),
                       [&](const auto& bank) { return folder == bank.first && extension == bank.second; });
}

// A note of the set reader under the set's name. A note on a file it passed over names the file before one of the
// reader's own texts: that text is the source text, the file its value.
RawIntegrityIssue readerNote(const std::string& setName, const std::string& warning)
{
    const std::size_t colon = warning.find(": ");
    if (colon != std::string::npos && colon > 0) {
        const std::string file = warning.substr(0, colon);
        const std::string_view note = std::string_view(warning).substr(colon + 2);
        for (const std::string_view known :
             {formats::kRepeatedBankWarning, formats::kSkippedLinkWarning, formats::kSkippedSpecialWarning})
            if (note == known)
                return {IssueLevel::error, setName, "{f}: " + std::string(known), {{"f", file}}, {}};
        if (note.starts_with(formats::kCaseClashWarning))
            return {IssueLevel::error,
                    setName,
                    "{f}: " + std::string(formats::kCaseClashWarning) + "{u}",
                    {{"f", file}, {"u", std::string(note.substr(formats::kCaseClashWarning.size()))}},
                    {}};
    }
    return {IssueLevel::error, setName, warning, {}, {}};
}

void checkStyles(const formats::SetDocument& document, std::vector<RawIntegrityIssue>& issues)
{
    for (const formats::StyleBank& bank : document.banks) {
        checkBankNumbers(bank.file, document.bankPath(bank), issues);
        std::set<int> slots;
        // The bank's styles decode together on the worker pool; their issues are listed in slot order.
        const std::vector<formats::StyleFingerprint> prints = formats::StyleFingerprint::computeAll(bank.file.items);
        for (std::size_t i = 0; i < bank.file.items.size(); ++i) {
            const formats::KorfItem& style = bank.file.items[i];
            const std::string label = styleLabel(bank, style);
            if (!slots.insert(style.slot()).second)
                issues.push_back({IssueLevel::error, label, "slot i dyfishuar", {}, {}});
            const formats::StyleFingerprint& print = prints[i];
            if (!print.style)
                issues.push_back({IssueLevel::error, label, print.errorText.text, print.errorText.params, {}});
            for (const formats::KorfEntry& entry : style.entries)
                if (checkWordFails(entry))
                    issues.push_back(
                        {IssueLevel::error, label, "checksum-i i hyrjes (4 bajtet e fundit) nuk përputhet"});
        }
    }
}

void checkKorfFile(const std::filesystem::path& folder, const formats::SetFileRef& file, bool bank,
                   std::vector<RawIntegrityIssue>& issues)
{
    const std::string& relative = file.relativePath;
    formats::SharedBytes bytes;
    try {
        // Looked at before it is read: a damaged bank of gigabytes costs its head.
        bytes = formats::readKorfFileBytes(folder / relative);
    }
    catch (const std::filesystem::filesystem_error& error) {
        // In the program's words, translated where the check is shown, not the system library's English.
        shell::FailureText reason = shell::userErrorSource(error);
        issues.push_back({IssueLevel::error, relative, std::move(reason.source), std::move(reason.params), {}});
        return;
    }
    if (!formats::tryReadChunkSequence(bytes, 0, bytes.size())) {
        issues.push_back({IssueLevel::error, relative, "struktura KORF e prishur"});
        return;
    }
    try {
        const formats::KorfContainer container = formats::readKorfContainer(bytes);
        checkBankNumbers(container, relative, issues);
        std::vector<std::string> bad;
        for (const formats::KorfItem& item : container.items)
            for (const formats::KorfEntry& entry : item.entries)
                if (checkWordFails(entry))
                    bad.push_back(formats::korfRecordName(entry.record));
        if (!bad.empty()) {
            std::string names;
            for (std::size_t i = 0; i < bad.size() && i < namedBadRecords; ++i)
                names += (i ? ", " : "") + bad[i];
            issues.push_back({IssueLevel::error,
                              relative,
                              "checksum i pasaktë te {n} hyrje: {l}",
                              {{"n", std::to_string(bad.size())}, {"l", names}},
                              {}});
        }
    }
    catch (const formats::KorgFormatException& error) {
        // Not every Korg file has a directory whose records carry check words; a bank must.
        if (bank)
            issues.push_back({IssueLevel::error, relative, error.source(), error.params(), {}});
        else
            issues.push_back({IssueLevel::info, relative, "directory jo 0501; checksum-i i hyrjeve s'kontrollohet"});
    }
    for (const KorfChunkLine& line : dumpKorfChunkTree(bytes, chunkDumpDepth))
        if (std::string_view(line.note).starts_with(kOc31Fault))
            issues.push_back({IssueLevel::error, relative, "OC31 GABIM: {list}", {}, {line.fault}});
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

namespace {

std::string filledIssueText(const RawIntegrityIssue& issue, const formats::TranslateText* translate)
{
    std::vector<std::pair<std::string, std::string>> values = issue.params;
    if (!issue.items.empty()) {
        std::string list;
        for (const formats::SourceText& item : issue.items)
            list += (list.empty() ? "" : "; ") +
                    (translate ? (*translate)(item.text, item.params) : formats::filledSourceText(item));
        values.emplace_back("list", std::move(list));
    }
    return translate ? (*translate)(issue.text, values) : platform::fillPlaceholders(issue.text, values);
}

} // namespace

std::string RawIntegrityIssue::filledText() const
{
    return filledIssueText(*this, nullptr);
}

std::string RawIntegrityIssue::translatedText(const formats::TranslateText& translate) const
{
    return filledIssueText(*this, &translate);
}

std::string RawIntegrityIssue::sortText() const
{
    std::vector<std::pair<std::string, std::string>> wrapped;
    for (const auto& param : params)
        if (param.first == "e")
            wrapped.push_back(param);
    return platform::fillPlaceholders(text, wrapped);
}

std::string RawIntegrityIssue::textForm() const
{
    return "[" + issueLevelName(level) + "] " + path + ": " + filledText();
}

std::string RawIntegrityIssue::textForm(const formats::TranslateText& translate) const
{
    return "[" + issueLevelName(level) + "] " + translatedPath(translate) + ": " + translatedText(translate);
}

std::string RawIntegrityIssue::translatedPath(const formats::TranslateText& translate) const
{
    return pathIsText ? translate(path, {}) : path;
}

std::vector<RawIntegrityIssue> checkSetStructure(const formats::SetDocument& document,
                                                 const merge::ResourceIndexPtr& index)
{
    std::vector<RawIntegrityIssue> issues;
    for (const std::string& warning : document.warnings)
        issues.push_back(readerNote(document.name, warning));
    checkStyles(document, issues);
    if (document.path) {
        for (const formats::SetFileRef& file : document.files) {
            const bool bank = inBankPosition(document, file);
            if (file.isKorf || bank)
                checkKorfFile(*document.path, file, bank, issues);
        }
        for (RawIntegrityIssue& issue : checkUserResources(*document.path, index))
            issues.push_back(std::move(issue));
    }
    return issues;
}

merge::SetStructure setStructureForSelfTest(const formats::SetDocument& document)
{
    merge::SetStructure structure;
    for (const RawIntegrityIssue& issue : checkSetStructure(document)) {
        if (issue.level == IssueLevel::error)
            structure.problems.push_back(issue.path + ": " + issue.filledText());
        else if (issue.level == IssueLevel::warning)
            structure.warnings.push_back(issue.path + ": " + issue.filledText());
    }
    return structure;
}

std::future<std::vector<RawIntegrityIssue>> checkSetIntegrityInBackground(formats::SetDocument document,
                                                                          merge::ResourceIndexPtr index)
{
    return std::async(std::launch::async, [document = std::move(document), index = std::move(index)] {
        return checkSetStructure(document, index);
    });
}

} // namespace brovane::analysis
