#include "app/convert/style_pads_link.h"

#include "app/convert/pad_conversion.h"
#include "app/convert/style_pad_links.h"
#include "app/convert/style_pads.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_archive.h"
#include "app/formats/set_folder.h"
#include "app/merge/style_bank_ops.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::convert {

namespace {

namespace fs = std::filesystem;

bool isPadSetSceneName(std::string_view name)
{
    static const std::regex pattern(R"(^PadSet\d+\.scn$)");
    return std::regex_match(name.begin(), name.end(), pattern);
}

std::string padKey(std::string_view name)
{
    return shell::lowerAscii(shell::trimmed(name));
}

std::string numberedPadFile(std::size_t n)
{
    std::string digits = std::to_string(n);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits + ".pdc";
}

// A work file the pad step reads back before its folder is removed: never flushed to the disk.
void writeWorkFile(const fs::path& file, const formats::ByteVector& bytes)
{
    fs::create_directories(file.parent_path());
    platform::SafeFileWriter writer(file);
    writer.write(bytes);
    writer.commitUnflushed(false);
}

} // namespace

formats::KstDocument withStylePads(const formats::KstDocument& document, const fs::path& workFolder)
{
    std::set<std::string> known;
    for (const formats::KstFileRef& pad : document.padFiles)
        known.insert(padKey(pad.name));
    std::vector<formats::KstFileRef> added;
    for (const formats::KstStyle& style : document.styles) {
        if (style.error)
            continue;
        try {
            const formats::KstNode root =
                formats::parseKstArchive(formats::readFileBytes(document.path / fs::u8path(style.fileName)));
            const formats::KstNode* main = root.child("Main.ssn");
            const formats::KstNode* scene = main != nullptr ? main->childWhere(isPadSetSceneName) : nullptr;
            if (scene == nullptr)
                continue;
            for (const formats::KstNode& branch : scene->children) {
                if (!branch.isBranch() || !shell::lowerAscii(branch.name).ends_with(".pdc") ||
                    branch.child("Main.mid") == nullptr)
                    continue;
                const std::string name = formats::kstNameToText(branch.name.substr(0, branch.name.size() - 4));
                if (!known.insert(padKey(name)).second)
                    continue;
                const fs::path file = workFolder / "PAD" / "Style Pads" / numberedPadFile(added.size());
                writeWorkFile(file, formats::KstNode::root(branch.children, 0x100).encode());
                added.push_back(formats::KstFileRef{name, file.string(), std::nullopt, true});
            }
        }
        catch (const std::exception&) {
            // One style that cannot give its pads does not stop the others.
        }
    }
    if (added.empty())
        return document;
    formats::KstDocument result = document;
    result.padFiles.insert(result.padFiles.end(), added.begin(), added.end());
    return result;
}

void linkStylePads(const formats::KstDocument& kst, formats::SetDocument& output,
                   const std::vector<ConvertedStyleRef>& styles, SetConversionReport& report)
{
    static const std::regex userPadBank(R"(USER(\d\d)\.PAD$)", std::regex::icase);
    std::map<std::string, std::pair<int, int>> pads; // name key -> (USER pad bank index, slot)
    for (const auto& [path, bytes] : output.fileBytes) {
        std::smatch match;
        if (!std::regex_search(path, match, userPadBank))
            continue;
        const int bankIndex = std::stoi(match[1].str()) - 1;
        try {
            for (const formats::KorfListingEntry& entry : formats::readKorfListing(bytes).entries)
                pads.emplace(padKey(formats::korfEntryName(entry)),
                             std::make_pair(bankIndex, formats::korfRecordSlot(entry.record.view())));
        }
        catch (const std::exception&) {
            // A bank that does not read links nothing; the written set's check reports it.
        }
    }

    int linked = 0;
    int notFound = 0;
    for (const ConvertedStyleRef& converted : styles) {
        // Looked up, never made: a style that is not there gives no empty bank to the new set.
        formats::StyleBank* bank = merge::findBank(output, converted.bankKey);
        const formats::KorfItem* found = bank != nullptr ? bank->file.itemAtSlot(converted.slot) : nullptr;
        if (found == nullptr)
            continue;
        try {
            const std::optional<std::string> relative = formats::confinedRelativePath(converted.styleFile);
            if (!relative)
                throw shell::UserError("Shteg jashtë dosjes së setit: {p}", {{"p", converted.styleFile}});
            const formats::SharedBytes archive = formats::readFileBytes(kst.path / fs::u8path(*relative));
            const std::array<std::optional<std::string>, 4> names = scenePadNames(archive);
            formats::KorfItem style = *found;
            const std::size_t count = std::min<std::size_t>(names.size(), stylePadRefs(style).size());
            int linkedHere = 0;
            int notFoundHere = 0;
            for (std::size_t k = 0; k < count; ++k) {
                std::optional<std::pair<int, int>> pad;
                if (names[k]) {
                    const auto hit = pads.find(padKey(players::safeStyleFileName(*names[k])));
                    if (hit != pads.end()) {
                        pad = hit->second;
                        ++linkedHere;
                    }
                    else {
                        ++notFoundHere;
                    }
                }
                style = pad ? setStylePadRef(style, static_cast<int>(k), pad->first, pad->second)
                            : setStylePadRef(style, static_cast<int>(k), std::nullopt, std::nullopt);
            }
            merge::putStyleAtSlot(bank->file, style, converted.slot);
            bank->changed = true;
            linked += linkedHere;
            notFound += notFoundHere;
        }
        catch (const std::exception& e) {
            report.details.push_back(shell::translate(
                "{f}: Pads e stilit nuk u lidhën: {e}",
                {{"f", converted.styleFile}, {"e", shell::userErrorTextIn(shell::currentLanguage(), e)}}));
        }
    }
    if (linked + notFound > 0)
        report.details.push_back(shell::translate("Pads të lidhura me stilet: {l}. Pa gjetur te bankat: {n}.",
                                                  {{"l", std::to_string(linked)}, {"n", std::to_string(notFound)}}));
}

} // namespace brovane::convert
