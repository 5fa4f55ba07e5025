/*
 * Composes the text shown after an import out of the report's counters. summary always starts with
 * the sentence from conversionSummary, which tells what happened to the samples. It then adds
 * either a zone count or, when Kontakt details are present, a run of sentences about what was made
 * and left out. Sentences about omissions appear only when their counter is above zero.
 */
#include "app/synth_model/kontakt_import_report.h"

#include "app/shell/translate.h"

namespace brovane::synth_model {
namespace {

// The map keeps its keys sorted, so values are listed in rising order: 44100 counted 3 times and
// 48000 twice give "44100 Hz × 3, 48000 Hz × 2".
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
    // The report it is called on keeps its own path; only the copy carries the new one.
    KontaktImportReport copy = *this;
    copy.outputPath = path;
    return copy;
}

std::string KontaktImportReport::summary() const
{
    std::string text = conversionSummary();
    if (!kontaktDetails) {
        // Used only without Kontakt details, whose first sentence gives a zone count of its own.
        if (sampleCount > 0 && zoneCount > 0) {
            text += " " + shell::translate("{z} {z|zonë i luan|zona i luajnë}.", {{"z", std::to_string(zoneCount)}});
        }
        return text;
    }
    const KontaktDetails& d = *kontaktDetails;
    // Puts the space before each sentence, so the order of the calls below is the order of the
    // text and a skipped sentence leaves no double space.
    const auto add = [&text](const std::string& sentence) { text += " " + sentence; };
    add(shell::translate("Kontakt {v}: {z} zona në {p} tinguj.",
                         {{"v", d.version}, {"z", std::to_string(d.zoneCount)}, {"p", std::to_string(d.soundCount)}}));
    if (d.soundCount > 1) {
        add(shell::translate("Çdo artikulim me keyswitch u bë tingull më vete."));
    }
    if (d.roundRobinZones > 0) {
        add(shell::translate("Nga round robin u mor vetëm kampioni i parë ({n} zona të tjera u lanë jashtë).",
                             {{"n", std::to_string(d.roundRobinZones)}}));
    }
    if (d.releaseTriggerZones > 0) {
        add(shell::translate("{n} zona release-trigger u lanë jashtë.",
                             {{"n", std::to_string(d.releaseTriggerZones)}}));
    }
    if (d.missingSamples > 0) {
        add(shell::translate("Mungojnë {n} samples (p.sh. {f}).",
                             {{"n", std::to_string(d.missingSamples)}, {"f", d.exampleName}}));
    }
    if (d.protectedZones > 0) {
        add(shell::translate("{n} zona kanë samples brenda arkivit të mbrojtur dhe u lanë jashtë.",
                             {{"n", std::to_string(d.protectedZones)}}));
    }
    return text;
}

std::string KontaktImportReport::conversionSummary() const
{
    // Tested before convertedCount, which is zero in this case as well and would give a sentence
    // about 0 samples.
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
        // The separator goes in only after a rate part. With both maps filled the result reads as
        // rates, "; ", depths; with depths alone it starts directly with them.
        parts += (parts.empty() ? "" : "; ") +
                 shell::translate("nga {b} në 16 bit", {{"b", joinCounts(bitDepthCounts, "bit")}});
    }
    return shell::translate("{c} nga {n} samples u konvertuan: {p}.",
                            {{"c", std::to_string(convertedCount)}, {"n", std::to_string(sampleCount)}, {"p", parts}});
}

} // namespace brovane::synth_model
