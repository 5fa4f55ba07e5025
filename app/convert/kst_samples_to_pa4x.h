// The resources of a Pa5X set made into those of a new Pa4X set: the USER Sound banks of the Sound plan, the samples
// of its PCM folder spread over the 99 Pa4X sample banks (stereo mixed to mono), its multisample file in the Pa4X
// layout. Nothing is written to the destination: the files are staged on the output set, the sample banks in a work
// folder that the output set's owner removes after the save.
#pragma once

#include "app/convert/conversion_banks.h"
#include "app/convert/pa4x_placement.h"
#include "app/convert/pa4x_set_check.h"
#include "app/convert/set_conversion_report.h"
#include "app/convert/sound_conversion_plan.h"
#include "app/formats/korf_container.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::convert {

inline constexpr int kPa4xSampleBanks = 99;
inline constexpr std::string_view kPcmWorkFolderPrefix = "brovane_pcm_";

// One Pa5X sample on its way into the new set.
struct SampleToPlace {
    std::filesystem::path sourceFile;
    int entryIndex = 0; // in that file's listing
    std::string name;
    std::string sampleId; // lower-case hex of its 8 id bytes
};

// A scanned sample with the place its own record names, when it names one.
struct ScannedSample {
    SampleToPlace sample;
    int bank = 0;
    int slot = 0;
};

// Where every sample goes: banks in the order they were first met, then the others in ascending order.
struct SampleBankTable {
    std::vector<int> order;                                          // every bank number 0..98 once
    std::map<int, std::vector<std::pair<SampleToPlace, int>>> banks; // bank -> (sample, slot), in adding order
    SampleLocations relocated;                                       // id -> new (bank, slot)
    std::vector<std::string> errors;                                 // samples without room
};

// Samples whose own bank and slot lie inside the 99 banks of 152 slots and are still free there keep them; the others,
// in their order, take the lowest free slot of the bank with the fewest samples (the first in table order among
// equals); with every bank full, a sample is left out with an error line.
SampleBankTable placePa4xSamples(const std::vector<ScannedSample>& samples);

// The report's line that `count` stereo samples became mono, in the chosen language.
std::string stereoMadeMonoLine(std::size_t count);

// Reads the sample banks of a conversion through one buffer, grown to the largest file and reused while no slice of
// the previous file is held; the listing is parsed over it, and a file is read again only when another one was read
// in between.
class PcmSourceReader {
  public:
    const formats::KorfListing& listing(const std::filesystem::path& file);
    int reads() const { return m_reads; }
    // The buffer's address, to show that it is reused.
    const void* bufferData() const { return m_buffer ? m_buffer->data() : nullptr; }

  private:
    std::shared_ptr<formats::ByteVector> m_buffer;
    std::optional<std::filesystem::path> m_current;
    formats::KorfListing m_listing;
    int m_reads = 0;
};

// Stages the Sound banks, sample banks and multisample files of the Pa5X set on the output set and reports into
// `report`. The sound plan is made here when none is given; a placement narrows the samples and multisamples to
// those it keeps. Without the template folder or a full-record template sample, one notice and nothing else.
// Errors of single sample banks and multisample files are report lines; failures while building the banks end it.
void convertKstSoundsAndSamples(const formats::KstDocument& kst, const formats::SetDocument& templateSet,
                                formats::SetDocument& output, SetConversionReport& report,
                                const std::optional<SoundConversionPlan>& plan = std::nullopt,
                                const std::optional<Pa4xPlacement>& placement = std::nullopt);

} // namespace brovane::convert
