#include "app/convert/style_pads_link.h"

#include "app/formats/kst_archive.h"
#include "app/shell/text_helpers.h"

#include <regex>
#include <set>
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
                formats::writeFileBytes(file, formats::KstNode::root(branch.children, 0x100).encode());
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

} // namespace brovane::convert
