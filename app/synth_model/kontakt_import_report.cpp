/*
 * Words the outcome of an instrument import. summaryTexts puts the conversion sentence first and
 * then adds sentences on zones or on the Kontakt details, all as source texts with their values.
 * summary translates that same list into one string, so both forms say the same things in the same
 * order.
 */
#include "app/synth_model/kontakt_import_report.h"

#include "app/shell/translate.h"
#include "app/synth_model/synth_play_state.h"

namespace brovane::synth_model {
namespace {

// The map is sorted by its key, so values come out ascending: {44100: 3, 96000: 2} with "Hz" gives
// "44100 Hz × 3, 96000 Hz × 2". An empty map gives an empty string.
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

std::vector<StatusText> KontaktImportReport::summaryTexts() const
{
    std::vector<StatusText> texts{conversionSummary()};
    if (!kontaktDetails) {
        // Without Kontakt details the zone sentence appears only when samples were written and
        // zones play them.
        if (sampleCount > 0 && zoneCount > 0)
            texts.push_back({"{z} {z|zonë i luan|zona i luajnë}.", {{"z", std::to_string(zoneCount)}}});
        return texts;
    }
    // The first Kontakt sentence is unconditional; each one after it depends on its own count, so
    // zero counts are not mentioned.
    const KontaktDetails& d = *kontaktDetails;
    texts.push_back({"Kontakt {v}: {z} zona në {p} tinguj.",
                     {{"v", d.version}, {"z", std::to_string(d.zoneCount)}, {"p", std::to_string(d.soundCount)}}});
    if (d.soundCount > 1)
        texts.push_back({"Çdo artikulim me keyswitch u bë tingull më vete."});
    if (d.roundRobinZones > 0)
        texts.push_back({"Nga round robin u mor vetëm kampioni i parë ({n} zona të tjera u lanë jashtë).",
                         {{"n", std::to_string(d.roundRobinZones)}}});
    if (d.releaseTriggerZones > 0)
        texts.push_back({"{n} zona release-trigger u lanë jashtë.", {{"n", std::to_string(d.releaseTriggerZones)}}});
    if (d.missingSamples > 0)
        texts.push_back(
            {"Mungojnë {n} samples (p.sh. {f}).", {{"n", std::to_string(d.missingSamples)}, {"f", d.exampleName}}});
    if (d.protectedZones > 0)
        texts.push_back({"{n} zona kanë samples brenda arkivit të mbrojtur dhe u lanë jashtë.",
                         {{"n", std::to_string(d.protectedZones)}}});
    return texts;
}

std::string KontaktImportReport::summary() const
{
    std::string text;
    for (const StatusText& sentence : summaryTexts()) {
        // A sentence can hold a value that is itself a source text. That inner text is translated
        // first and added as an ordinary parameter under its name, so the outer translation finds
        // its placeholder filled in the same language.
        shell::TextParams params = sentence.params;
        for (const auto& [name, value] : sentence.sourceParams)
            params.emplace_back(name, shell::translate(value.text, value.params));
        text += (text.empty() ? "" : " ") + shell::translate(sentence.source, params);
    }
    return text;
}

StatusText KontaktImportReport::conversionSummary() const
{
    // Must come before the next test: with no samples convertedCount is 0 too, and the text would
    // speak of 0 samples already in the standard format.
    if (sampleCount == 0)
        return {"SF2 u shtua siç është, pa konvertim."};
    if (convertedCount == 0)
        return {"{n} samples, të gjitha tashmë në formatin standard.", {{"n", std::to_string(sampleCount)}}};
    const std::string rates = joinCounts(rateCounts, "Hz");
    const std::string target = targetRate ? std::to_string(*targetRate) : "";
    const std::string depths = joinCounts(bitDepthCounts, "bit");
    // Stays empty when neither map has an entry; the sentence is then made with an empty {p}.
    formats::SourceText parts;
    if (!rateCounts.empty() && !bitDepthCounts.empty())
        parts = {"nga {r} në {t} Hz; nga {b} në 16 bit", {{"r", rates}, {"t", target}, {"b", depths}}};
    else if (!rateCounts.empty())
        parts = {"nga {r} në {t} Hz", {{"r", rates}, {"t", target}}};
    else if (!bitDepthCounts.empty())
        parts = {"nga {b} në 16 bit", {{"b", depths}}};
    // The third list is sourceParams: parts travels untranslated, so a screen that changes
    // language later can still translate it.
    return {"{c} nga {n} samples u konvertuan: {p}.",
            {{"c", std::to_string(convertedCount)}, {"n", std::to_string(sampleCount)}},
            {{"p", parts}}};
}

} // namespace brovane::synth_model
