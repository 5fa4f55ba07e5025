// What an instrument import says it did: the file it wrote and the samples it converted, with the text shown after
// it. Every importer (SFZ and the other samplers' formats) fills one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_model {

struct StatusText;

// What a Kontakt instrument's conversion left out and made, for the report's extra sentences.
struct KontaktDetails {
    int protectedZones = 0;      // zones whose sample lies inside a library archive
    std::string exampleName;     // the first missing file, else the first read error
    int missingSamples = 0;      // samples not found or not readable
    int soundCount = 0;          // presets made
    int releaseTriggerZones = 0; // zones of release-trigger groups
    int roundRobinZones = 0;     // zones past the first round-robin step
    std::string version;         // the instrument's format generation
    int zoneCount = 0;           // zones converted
};

struct KontaktImportReport {
    std::string outputPath;
    int sampleCount = 0;    // sample files written, each once however many zones play it
    int convertedCount = 0; // of those, the files resampled or brought to 16 bits
    int zoneCount = 0;      // the zones that play them
    std::optional<int> targetRate;
    std::map<int, int> rateCounts;     // source rate -> samples resampled from it
    std::map<int, int> bitDepthCounts; // source depth (neither 16 nor unknown) -> samples
    std::optional<KontaktDetails> kontaktDetails;

    KontaktImportReport withName(const std::string& path) const;
    // The sentences shown after an import, as source texts with their values, for a screen that shows them in the
    // language it is in whenever it draws them.
    std::vector<StatusText> summaryTexts() const;
    // The same in the current language.
    std::string summary() const;

  private:
    StatusText conversionSummary() const;
};

} // namespace brovane::synth_model
