// What an instrument import says it did: the file it wrote and the samples it converted, with the text shown after
// it. Every importer (SFZ and the other samplers' formats) fills one.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace brovane::synth_model {

struct KontaktImportReport {
    std::string outputPath;
    int sampleCount = 0;
    int convertedCount = 0;
    std::optional<int> targetRate;
    std::map<int, int> rateCounts;     // source rate -> samples resampled from it
    std::map<int, int> bitDepthCounts; // source depth (neither 16 nor unknown) -> samples

    KontaktImportReport withName(const std::string& path) const;
    // The text shown after an import.
    std::string summary() const;
};

} // namespace brovane::synth_model
