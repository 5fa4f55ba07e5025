#include "app/analysis/merge_simulation.h"

#include "app/analysis/integrity_report.h"
#include "app/formats/set_folder.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "platform/temporary_folders.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace brovane::analysis {

namespace fs = std::filesystem;

fs::path makeSimulationFolder(const fs::path& temporaryRoot)
{
    return platform::makeOwnTemporaryFolder("brovane_simulim_",
                                            temporaryRoot.empty() ? fs::temp_directory_path() : temporaryRoot);
}

std::string simulateMergedSet(const formats::SetDocument& document, const SimulationOptions& options)
{
    using shell::translate;
    fs::path folder;
    try {
        folder = makeSimulationFolder(options.temporaryRoot);
    }
    catch (const std::exception& e) {
        return translate("Simulimi dështoi: {e}", {{"e", shell::userErrorText(e)}});
    }
    std::string text;
    try {
        const fs::path target = folder / "Simulim.SET";
        document.saveTo(target);
        const std::vector<std::string> differences = formats::verifySavedSet(target, document);
        const formats::SetDocument reread = formats::readSetDocument(target);
        const IntegrityReport report = checkSetIntegrity(reread, false).get();
        std::vector<std::string> lines;
        lines.push_back(translate("Simulimi: SET-i rezultat u ndërtua në një dosje të përkohshme dhe u rihap."));
        lines.push_back(translate("Stile gjithsej: {n}", {{"n", std::to_string(report.styleCount)}}));
        lines.push_back(differences.empty()
                            ? translate("Çdo stil u verifikua bajt për bajt pas rihapjes.")
                            : translate("Verifikimi gjeti: {x}", {{"x", shell::joined(differences, "; ")}}));
        const SummaryText summary = report.summary();
        shell::TextParams params(summary.second.begin(), summary.second.end());
        lines.push_back(translate(summary.first, params));
        const formats::TranslateText inLanguage = [](std::string_view source, const shell::TextParams& values) {
            return shell::translate(source, values);
        };
        for (const IntegrityFinding& finding : report.findings)
            if (finding.severity == Severity::warning || finding.severity == Severity::error)
                lines.push_back("• " + finding.translatedTitle(inLanguage));
        lines.push_back(translate("Asnjë skedar yti s'u ndryshua."));
        text = shell::joined(lines, "\n");
    }
    catch (const std::exception& e) {
        text = translate("Simulimi dështoi: {e}", {{"e", shell::userErrorText(e)}});
    }
    try {
        if (options.removeFolder)
            options.removeFolder(folder);
        else
            fs::remove_all(folder); // removes links themselves, never what they point at
    }
    catch (const std::exception&) {
        text = translate("Simulimi përfundoi, por dosja e përkohshme s'u fshi: {d}", {{"d", folder.string()}});
    }
    return text;
}

} // namespace brovane::analysis
