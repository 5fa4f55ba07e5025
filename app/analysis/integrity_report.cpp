#include "app/analysis/integrity_report.h"

#include "app/analysis/user_resource_check.h"
#include "app/formats/korf_record.h"
#include "app/merge/style_sound_usage.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <cstdio>
#include <memory>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace brovane::analysis {

namespace {

constexpr std::size_t longestStyleName = 28;

Severity severityOf(IssueLevel level)
{
    switch (level) {
    case IssueLevel::info:
        return Severity::info;
    case IssueLevel::warning:
        return Severity::warning;
    case IssueLevel::error:
        break;
    }
    return Severity::error;
}

bool holds(const std::string& text, std::string_view word)
{
    return text.find(word) != std::string::npos;
}

bool hasUnusualCharacters(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code < 32 || code > 126;
    });
}

// "USER01/3": the bank's base name in upper case and the slot shown from 1.
std::string stylePlace(const formats::StyleBank& bank, const formats::KorfItem& style)
{
    std::string base = bank.key.substr(0, bank.key.rfind('.'));
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return base + "/" + std::to_string(style.slot() + 1);
}

void judgeStyleNames(const formats::SetDocument& document, IntegrityReport& report)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> groups; // in order of first appearance
    for (const formats::StyleBank& bank : document.banks) {
        for (const formats::KorfItem& style : bank.file.items) {
            ++report.styleCount;
            const std::string name =
                style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record);
            const std::string place = stylePlace(bank, style);
            const std::string key = shell::lowerAscii(shell::trimmed(name));
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
            if (group == groups.end())
                groups.push_back({key, {place}});
            else
                group->second.push_back(place);
            if (key.empty() || name.size() > longestStyleName || hasUnusualCharacters(name))
                report.findings.push_back({Severity::warning,
                                           "Emër me shenja të pazakonta: \"{n}\" ({p})",
                                           "Tastiera mund ta shfaqë ndryshe. Riemërtoje me shkronja latine pa "
                                           "diakritikë.",
                                           {},
                                           {{"n", name}, {"p", place}}});
        }
    }
    for (const auto& [key, places] : groups) {
        if (places.size() < 2)
            continue;
        std::string joined;
        for (const std::string& place : places)
            joined += (joined.empty() ? "" : ", ") + place;
        report.findings.push_back({Severity::warning,
                                   "I njëjti emër në {n} vende: {l}",
                                   "Në tastierë do të shohësh disa stile me të njëjtin emër. Riemërto njërin nëse "
                                   "janë të ndryshëm.",
                                   {},
                                   {{"n", std::to_string(places.size())}, {"l", joined}}});
    }
}

} // namespace

std::string IntegrityFinding::filledTitle() const
{
    return shell::fillPlaceholders(title, shell::TextParams(titleParams.begin(), titleParams.end()));
}

std::string IntegrityFinding::translatedTitle(const formats::TranslateText& translate) const
{
    shell::TextParams params(titleParams.begin(), titleParams.end());
    if (issue && issue->pathIsText)
        for (auto& [name, value] : params)
            if (name == "p")
                value = issue->translatedPath(translate);
    return translate(title, params);
}

std::string IntegrityFinding::translatedDetail(const formats::TranslateText& translate) const
{
    return issue ? issue->textForm(translate) : detail;
}

IntegrityFinding IntegrityFinding::fromRawIssue(const RawIntegrityIssue& issue)
{
    const Severity level = severityOf(issue.level);
    // Sorted by the source text, so that neither the language nor the names in it change the finding.
    const std::string text = issue.sortText();
    IntegrityFinding finding{level, {}, {}, issue.textForm(), {}, issue};
    const auto classed = [&](std::string title, std::string hint) {
        finding.title = std::move(title);
        finding.titleParams = {{"p", issue.path}};
        finding.hint = std::move(hint);
        return finding;
    };
    if (holds(text, "checksum"))
        return classed("Hyrje me kontroll të pasaktë: {p}",
                       "Ky skedar mund të refuzohet nga tastiera. Rihape setin origjinal ose kopjo stilin sërish me "
                       "Brovane, që e rillogarit kontrollin.");
    if (holds(text, "OC31"))
        return classed("Të dhëna të dëmtuara: {p}",
                       "Stili ose skedari është i prishur. Përdor kopjen rezervë ose origjinalin.");
    if (holds(text, "slot i dyfishuar") || holds(text, "në të njëjtin vend"))
        return classed("Dy elemente në të njëjtin vend: {p}", "Hiq ose zhvendos njërin prej tyre.");
    if (holds(text, "mungojnë") || holds(text, "mungon"))
        return classed("Burime që mungojnë: {p}",
                       "Disa tinguj do të tingëllojnë ndryshe ose s'do të dëgjohen. Kopjo setin burim të plotë.");
    if (holds(text, "lidhje")) {
        finding.severity = Severity::warning;
        return classed("Lidhje e anashkaluar: {p}",
                       "Dosja përmban një shkurtore (symlink/junction). Brovane nuk e ndjek dhe nuk e kopjon.");
    }
    if (issue.level == IssueLevel::info) {
        finding.title = "{p}";
        finding.titleParams = {{"p", issue.path}};
        finding.hint = issue.filledText();
        return finding;
    }
    return classed("Problem në {p}", "Skedari s'lexohet saktë. Përdor origjinalin ose kopjen rezervë.");
}

int IntegrityReport::countBySeverity(Severity severity) const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                          [&](const IntegrityFinding& f) { return f.severity == severity; }));
}

SummaryText IntegrityReport::summary() const
{
    if (const int errors = countBySeverity(Severity::error))
        return {"{n} {n|problem duhet zgjidhur|probleme duhen zgjidhur} para ngarkimit në tastierë",
                {{"n", std::to_string(errors)}}};
    if (const int warnings = countBySeverity(Severity::warning))
        return {"Struktura në rregull, me {n} {n|paralajmërim|paralajmërime}", {{"n", std::to_string(warnings)}}};
    return {"Struktura e SET-it është në rregull", {}};
}

namespace {

void judgeUserResources(const formats::SetDocument& document, const merge::ResourceIndex& index,
                        const merge::ResourceIndexPtr& shared, IntegrityReport& report)
{
    std::vector<merge::StyleItemPtr> styles;
    for (const formats::StyleBank& bank : document.banks)
        for (const formats::KorfItem& style : bank.file.items)
            styles.push_back(std::make_shared<const formats::KorfItem>(style));
    const merge::StyleSoundUsage usage = merge::styleSoundUsage(styles, shared, styles);
    if (!usage.foreignAddresses.empty()) {
        std::string detail;
        for (const formats::SoundAddress& address : usage.foreignAddresses)
            detail += (detail.empty() ? "" : ", ") + address.toText();
        report.findings.push_back({Severity::warning,
                                   "{n} referenca tingujsh USER pa Sound në këtë SET",
                                   "Stilet do të përdorin tingullin që ndodhet në atë vend të tastierës.",
                                   detail,
                                   {{"n", std::to_string(usage.foreignAddresses.size())}}});
    }
    if (!usage.unusedSounds.empty())
        report.findings.push_back({Severity::info,
                                   "{n} {n|Sound USER s'përdoret|Sounds USER s'përdoren} nga asnjë stil i këtij SET-i",
                                   "Mund të përdoren nga Pads, SongBook ose Keyboard Sets; Brovane nuk i heq.",
                                   {},
                                   {{"n", std::to_string(usage.unusedSounds.size())}}});
    const std::vector<const formats::PcmSampleRef*> unused = analysis::unusedSamples(index);
    if (!unused.empty()) {
        std::uint64_t bytes = 0;
        for (const formats::PcmSampleRef* sample : unused)
            bytes += sample->size;
        char megabytes[32];
        std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1048576.0);
        report.findings.push_back({Severity::info,
                                   "{n} {n|sample s'përdoret|samples s'përdoren} nga asnjë multisample ({m} MB)",
                                   "Zënë memorie në tastierë.",
                                   {},
                                   {{"n", std::to_string(unused.size())}, {"m", megabytes}}});
    }
}

} // namespace

IntegrityReport integrityReportOf(const formats::SetDocument& document, const std::vector<RawIntegrityIssue>& issues,
                                  const merge::ResourceIndexPtr& index)
{
    IntegrityReport report;
    for (const RawIntegrityIssue& issue : issues)
        report.findings.push_back(IntegrityFinding::fromRawIssue(issue));
    judgeStyleNames(document, report);
    if (report.styleCount == 0)
        report.findings.push_back(
            {Severity::warning, "SET-i s'ka asnjë stil", "Kontrollo nëse ke zgjedhur dosjen e duhur.", {}});
    if (index && !document.banks.empty())
        judgeUserResources(document, *index, index, report);
    if (index) {
        report.soundCount = static_cast<int>(index->soundCount());
        report.sampleCount = static_cast<int>(index->sampleCount());
    }
    if (report.countBySeverity(Severity::error) == 0)
        report.findings.insert(report.findings.begin(),
                               {Severity::ok,
                                "Kontrollet strukturore kaluan",
                                "Kontrolli verifikon strukturën e skedarëve. Pranimi nga Pa4X provohet vetëm në "
                                "instrument.",
                                {}});
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const IntegrityFinding& a, const IntegrityFinding& b) { return a.severity > b.severity; });
    return report;
}

std::future<IntegrityReport> checkSetIntegrity(const formats::SetDocument& document, bool inBackground,
                                               merge::ResourceIndexPtr index)
{
    if (inBackground)
        return std::async(std::launch::async, [document, index] {
            return integrityReportOf(document, checkSetStructure(document, index), index);
        });
    std::promise<IntegrityReport> done;
    try {
        done.set_value(integrityReportOf(document, checkSetStructure(document, index), index));
    }
    catch (...) {
        done.set_exception(std::current_exception());
    }
    return done.get_future();
}

} // namespace brovane::analysis
