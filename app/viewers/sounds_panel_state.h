// The sounds page over the merge workspace: the side it shows, the search, the usage model of the shown side's USER
// resources and the row texts of its list tabs. The page widget only lays these out.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::viewers {

// Who uses what among one side's USER resources; made again on every build of the page, never kept.
struct SoundUsage {
    // Every Sound of the index, with one line per style of the shown set that calls it: BANK/slot "name".
    std::map<const formats::SoundEntry*, std::vector<std::string>> soundUses;
    // Multisample hex id -> the Sounds that name it, index order, each once.
    std::map<std::string, std::vector<const formats::SoundEntry*>> soundsByMultisample;
    // Sample hex id -> the names of the multisamples that play it, in multisample file order.
    std::map<std::string, std::vector<std::string>> multisampleNamesBySample;
    // Sample hex id -> the names of the Drum Kits that play it through one of their drum samples, index order, each
    // once.
    std::map<std::string, std::vector<std::string>> drumKitNamesBySample;
    std::int64_t totalPcmBytes = 0;
    std::int64_t unusedPcmBytes = 0;

    const std::vector<std::string>& usesOf(const formats::SoundEntry& sound) const;
};

// The document is the shown side's (absent: every Sound has no uses). The marks, when given, spare decoding styles
// the merge has already decoded.
SoundUsage computeSoundUsage(const merge::ResourceIndex& index, const formats::SetDocument* document,
                             merge::StyleMarks* marks = nullptr);

// The total size of the distinct USER samples that the Sound plays through its multisamples and drum samples.
std::int64_t soundSampleBytes(const merge::ResourceIndex& index, const formats::SoundEntry& sound);

// "MSB/LSB/program" (the program counted from 0); "USER bank/slot" (slot counted from 1) for a bank without a Bank
// Select address.
std::string soundAddressText(const formats::SoundEntry& sound);

// Frames / rate in seconds; 0 when the rate is 0 or the header cannot be read.
double sampleDurationSeconds(const formats::PcmSampleRef& sample);

// The distinct multisample ids a Sound names, first-seen order.
std::vector<std::string> distinctMultisampleIds(const merge::ResourceIndex& index, const formats::SoundEntry& sound);

enum class SoundsTab { sounds, drumKits, multisamples, samples };

class SoundsPanelState {
  public:
    explicit SoundsPanelState(merge::MergeWorkspace& workspace) : m_workspace(workspace) {}

    merge::MergeWorkspace& workspace() const { return m_workspace; }

    bool showSetA = true;
    std::string searchText;
    std::optional<std::string> selectedMultisampleId;
    std::optional<std::vector<std::vector<std::string>>> identicalGroups;
    bool findingIdentical = false;
    bool copyingPads = false;
    std::set<std::string> selectedPads; // padSelectionKey of each ticked Pad; kept across searches and sides

    // The shown side's index and document; null when that side is not open.
    merge::ResourceIndexPtr shownIndex() const;
    const formats::SetDocument* shownDocument() const;

    // True while the Pads tab may copy into SET A: SET B is shown, SET A is open with its undo journal, no copy runs.
    bool canCopyToA() const;

    // True for an empty search, else when the name holds the search text, case aside.
    bool matchesSearch(std::string_view name) const;

    void onSearchChanged(std::string text) { searchText = std::move(text); }
    // Clears the multisample choice and the identical groups: they belong to the other side.
    void onSideChanged(bool setA);

    // The tab's label with its count, which ignores the search ("Sounds (3)").
    static std::string tabLabel(const merge::ResourceIndex* index, SoundsTab tab);

    // The rows of the Sounds (drumKits false) or Drum Kits tab that pass the search, index order.
    std::vector<const formats::SoundEntry*> soundRows(const merge::ResourceIndex& index, bool drumKits) const;
    std::vector<const formats::Multisample*> multisampleRows(const merge::ResourceIndex& index) const;
    std::vector<const formats::PcmSampleRef*> sampleRows(const merge::ResourceIndex& index) const;
    // The selected multisample among the shown rows: the chosen one, else the first; null without rows.
    const formats::Multisample* selectedMultisample(const std::vector<const formats::Multisample*>& rows) const;

  private:
    merge::MergeWorkspace& m_workspace;
};

// What a Sound is made of and who uses it, as its details dialog shows them.
struct SoundDetails {
    std::vector<std::string> uses;
    std::vector<std::pair<std::string, const formats::Multisample*>> multisamples; // null: the id names none
    std::vector<const formats::KmpDrumSample*> drumSamples;
    // Reached from the found multisamples' zones, then from the drum samples; each once.
    std::vector<const formats::PcmSampleRef*> samples;
    std::int64_t totalBytes = 0;
};
SoundDetails collectSoundDetails(const merge::ResourceIndex& index, const SoundUsage& usage,
                                 const formats::SoundEntry& sound);
// The details' lines of a drum sample: "   • name  (stereo)  →  a + b", "mungon" for a sample the set lacks.
std::string drumSampleLine(const shell::Translator& tr, const merge::ResourceIndex& index,
                           const formats::KmpDrumSample& drum);

// "   • name  (rate Hz, seconds s, bank file)" of the details' sample list.
std::string sampleDetailLine(const formats::PcmSampleRef& sample);

// Row texts, in the page's language.
std::string soundRowTitle(const formats::SoundEntry& sound);
std::string soundRowSubtitle(const shell::Translator& tr, const merge::ResourceIndex& index, const SoundUsage& usage,
                             const formats::SoundEntry& sound, bool drumKits);
std::string multisampleRowSubtitle(const shell::Translator& tr, const SoundUsage& usage,
                                   const formats::Multisample& multisample);
// The unused ids are the hex ids of ResourceIndex's unused samples.
std::string sampleRowSubtitle(const shell::Translator& tr, const SoundUsage& usage,
                              const std::set<std::string>& unusedIds, const formats::PcmSampleRef& sample);
// True when the sample's format is one the page plays and exports.
bool canDecodeSample(const formats::PcmSampleRef& sample);

} // namespace brovane::viewers
