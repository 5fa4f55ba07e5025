// The integrity report of a set: the structure check's faults turned into findings a user can act on, the checks of
// the set as a whole (style names, an empty set), sorted with errors first and summed up in one sentence.
#pragma once

#include "app/analysis/set_structure_check.h"

#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::analysis {

enum class Severity { ok, info, warning, error };

struct IntegrityFinding {
    Severity severity = Severity::ok;
    std::string title;  // a source text for translate, with its placeholders in titleParams
    std::string hint;   // a source text for translate
    std::string detail; // the raw issue's text form; empty for findings about the set as a whole
    std::map<std::string, std::string> titleParams;
    std::optional<RawIntegrityIssue> issue; // the structure check's fault the finding was made from

    // The title with its placeholders filled, untranslated.
    std::string filledTitle() const;
    // The title in a language, a path that is a source text translated too.
    std::string translatedTitle(const formats::TranslateText& translate) const;
    // The detail in a language: the fault's text translated whole.
    std::string translatedDetail(const formats::TranslateText& translate) const;

    static IntegrityFinding fromRawIssue(const RawIntegrityIssue& issue);
};

// A template for translate and its parameters.
using SummaryText = std::pair<std::string, std::map<std::string, std::string>>;

struct IntegrityReport {
    std::vector<IntegrityFinding> findings; // errors first, then warnings, infos and the ok line
    int styleCount = 0;
    int soundCount = 0;
    int sampleCount = 0;

    int countBySeverity(Severity severity) const;
    SummaryText summary() const;
};

// The report over a finished list of raw issues (the styles are counted and their names judged here).
// With an index and at least one bank, also the USER Sounds the styles call that the set lacks, the Sounds no style
// calls and the samples no multisample uses; the index's Sounds and samples are counted.
IntegrityReport integrityReportOf(const formats::SetDocument& document, const std::vector<RawIntegrityIssue>& issues,
                                  const merge::ResourceIndexPtr& index = nullptr);

// The structure check in a worker of its own (inBackground) or in the caller's thread, then the report.
std::future<IntegrityReport> checkSetIntegrity(const formats::SetDocument& document, bool inBackground = true,
                                               merge::ResourceIndexPtr index = nullptr);

} // namespace brovane::analysis
