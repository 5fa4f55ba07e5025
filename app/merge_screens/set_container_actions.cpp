/*
 * Packs SET A's folder into an encrypted container and unpacks a received one, turning refusals,
 * errors and success alike into a translated status line. encryptSetA and decryptSetContainer
 * check the workspace first and then call encryptSetFolder and decryptContainerInto, which do the
 * work from paths alone. Those two catch standard exceptions themselves, so a caller has only a
 * text to show.
 */
#include "app/merge_screens/set_container_actions.h"

#include "app/merge_screens/save_set_flow.h"

#include "app/formats/unread_files.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cctype>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

// Folds both sides, so ".VexKrypt" matches ".vexkrypt"; only ASCII letters are folded.
bool endsWithNoCase(const std::string& text, std::string_view ending)
{
    return shell::lowerAscii(text).ends_with(shell::lowerAscii(ending));
}

std::string failure(const std::exception& error)
{
    return shell::translate("Gabim: {e}", {{"e", shell::translatedUserError(error)}});
}

} // namespace

std::string encryptedContainerName(const merge::MergeWorkspace& workspace)
{
    // Without a SET A the offered name is "SET.vexkrypt". A document named "LIVE.SET" gives
    // "LIVE.SET.vexkrypt", which decryptTargetFolder turns back into "LIVE.SET".
    const auto& document = workspace.setA().document;
    return (document ? document->name : std::string("SET")) + ".vexkrypt";
}

std::optional<std::string> encryptStateRefusal(const merge::MergeWorkspace& workspace)
{
    const auto& document = workspace.setA().document;
    // A document can exist without a path; there is then no folder on disk to pack.
    if (!document || !document->path)
        return shell::translate("Hap më parë një SET A nga një dosje.");
    if (workspace.revision() >= 1)
        return shell::translate("Ruaj më parë ndryshimet e SET A: enkriptohet seti ashtu si është në disk.");
    return std::nullopt;
}

std::optional<std::string> encryptRefusal(const merge::MergeWorkspace& workspace, const fs::path& containerFile)
{
    if (auto refusal = encryptStateRefusal(workspace))
        return refusal;
    // The state check above has to come first: it guarantees that both the document and its path
    // are present when they are dereferenced here.
    if (isSameOrInside(containerFile, *workspace.setA().document->path))
        return shell::translate("Skedari i enkriptuar s'mund të ruhet brenda dosjes së SET A.");
    return std::nullopt;
}

std::string encryptSetA(const merge::MergeWorkspace& workspace, const fs::path& containerFile,
                        std::string_view passphrase, int rounds)
{
    // The refusal is returned through the same string as a success, so the caller cannot tell them
    // apart by type.
    if (auto refusal = encryptRefusal(workspace, containerFile))
        return *refusal;
    return encryptSetFolder(*workspace.setA().document->path, containerFile, passphrase, rounds);
}

std::string encryptSetFolder(const fs::path& setFolder, const fs::path& containerFile, std::string_view passphrase,
                             int rounds)
{
    try {
        const formats::EncryptedSet packed =
            formats::encryptSetForSending(setFolder, containerFile, passphrase, rounds);
        std::string status =
            shell::translate("Seti u enkriptua te {f}: {n} skedarë.",
                             {{"f", containerFile.string()}, {"n", std::to_string(packed.files.size())}});
        // Entries left out do not make the packing fail; they are appended to the success text.
        // Two lines "a" and "b" become "a; b".
        if (!packed.leftOut.empty()) {
            std::string leftOut;
            for (const std::string& line : packed.leftOut)
                leftOut += (leftOut.empty() ? "" : "; ") + line;
            status += " " + shell::translate("Lënë jashtë: {x}", {{"x", leftOut}});
        }
        return status;
    }
    catch (const std::exception& error) {
        return failure(error);
    }
}

fs::path decryptTargetFolder(const fs::path& containerFile, const fs::path& chosenFolder)
{
    std::string name = containerFile.filename().string();
    // The container ending goes first, otherwise the ".SET" test would look at the wrong end of
    // the name. "Live.SET.VEXKRYPT" becomes "Live.SET", "Live.vexkrypt" also becomes "Live.SET",
    // and "live.set.vexkrypt" stays "live.set" because the case of an existing ending is kept.
    if (endsWithNoCase(name, ".vexkrypt"))
        name.resize(name.size() - std::string_view(".vexkrypt").size());
    if (!endsWithNoCase(name, ".SET"))
        name += ".SET";
    return chosenFolder / name;
}

std::optional<std::string> decryptRefusal(const merge::MergeWorkspace& workspace, const fs::path& target)
{
    if (isOpenSetPlace(workspace, target))
        return shell::translate("Dosja {d} është ose mban një set të hapur; zgjidh një dosje tjetër.",
                                {{"d", target.string()}});
    return std::nullopt;
}

std::string decryptSetContainer(const merge::MergeWorkspace& workspace, const fs::path& containerFile,
                                const fs::path& chosenFolder, std::string_view passphrase, int rounds)
{
    // Worked out once, so the folder that is checked is the very one that is written.
    const fs::path target = decryptTargetFolder(containerFile, chosenFolder);
    if (auto refusal = decryptRefusal(workspace, target))
        return *refusal;
    return decryptContainerInto(containerFile, target, passphrase, rounds);
}

std::string decryptContainerInto(const fs::path& containerFile, const fs::path& target, std::string_view passphrase,
                                 int rounds)
{
    try {
        const formats::DecryptedSet unpacked = formats::decryptSetFile(containerFile, target, passphrase, rounds);
        return shell::translate("Seti u dekriptua te {d} ({n} skedarë). Hape me \"Open Set\".",
                                {{"d", target.string()}, {"n", std::to_string(unpacked.files.size())}});
    }
    catch (const std::exception& error) {
        return failure(error);
    }
}

} // namespace brovane::merge_screens
