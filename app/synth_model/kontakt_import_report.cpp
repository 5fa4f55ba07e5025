#include "app/synth_model/kontakt_import_report.h"

#include "app/shell/translate.h"

namespace brovane::synth_model {
namespace {

std::string joinCounts(const std::map<int, int>& counts, const char* unit)
{
    std::string out;
    for (const auto& [value, count] : counts) {
        if (!out.empty()) {
            out += ", ";
        }
        out += std::to_string(value) + " " + unit + " × " + std::to_string(count);
    }
    return out;
}

} // namespace

KontaktImportReport KontaktImportReport::withName(const std::string& path) const
{
    KontaktImportReport copy = *this;
    copy.outputPath = path;
    return copy;
}

std::string KontaktImportReport::summary() const
{
    if (sampleCount == 0) {
        return shell::translate("SF2 u shtua siç është, pa konvertim.");
    }
    if (convertedCount == 0) {
        return shell::translate("{n} samples, të gjitha tashmë në formatin standard.",
                                {{"n", std::to_string(sampleCount)}});
    }
    std::string parts;
    if (!rateCounts.empty()) {
        parts = shell::translate("nga {r} në {t} Hz", {{"r", joinCounts(rateCounts, "Hz")},
                                                       {"t", targetRate ? std::to_string(*targetRate) : ""}});
    }
    if (!bitDepthCounts.empty()) {
        parts += (parts.empty() ? "" : "; ") +
                 shell::translate("nga {b} në 16 bit", {{"b", joinCounts(bitDepthCounts, "bit")}});
    }
    return shell::translate("{c} nga {n} samples u konvertuan: {p}.",
                            {{"c", std::to_string(convertedCount)}, {"n", std::to_string(sampleCount)}, {"p", parts}});
}

} // namespace brovane::synth_model
