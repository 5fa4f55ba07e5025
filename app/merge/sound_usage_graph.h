// Which elements of one set call which Sound, and through the set's resource index which Sounds, multisamples, drum
// samples and Drum Kit keys play each multisample and sample. The builders that walk a set fill the first five
// fields; the reverse maps are computed from the index on their first read and kept for the graph's life.
#pragma once

#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {

using formats::SoundAddress;

// A USER Drum Kit and one of its keys.
struct DrumKitKey {
    const SoundEntry* kit = nullptr;
    int key = 0;
};

enum class SampleScanKind {
    noSound, // no Sound of the index plays the sample
    noStyle, // Sounds play it, but no element of the set makes it sound
};

struct SampleScanRow {
    const PcmSampleRef* sample = nullptr;
    std::vector<std::string> uses;
};

class SoundUsageGraph {
  public:
    explicit SoundUsageGraph(ResourceIndexPtr index = nullptr) : index(std::move(index)) {}

    ResourceIndexPtr index;
    std::map<SoundAddress, std::vector<std::string>> usersByAddress;
    std::map<SoundAddress, std::set<int>> notesByAddress;
    std::set<SoundAddress> keyboardSetAddresses;
    std::vector<std::string> unreadableStyles;
    std::vector<std::string> unreadableEntries;

    void addUse(int msb, int lsb, int program, const std::string& label);
    void addUse(const SoundAddress& address, const std::string& label);
    // Creates the address's note set even when `notes` is empty.
    void addNotes(const SoundAddress& address, const std::set<int>& notes);

    // Keys are the lower-case hex ids of multisamples, drum samples and samples.
    const std::map<std::string, std::vector<const SoundEntry*>>& soundsByMultisample() const;
    const std::map<std::string, std::vector<DrumKitKey>>& drumKeysByDrumSample() const;
    const std::map<std::string, std::vector<const Multisample*>>& multisamplesBySample() const;
    const std::map<std::string, std::vector<const KmpDrumSample*>>& drumSamplesBySample() const;

    // The labels of the places that call a USER Sound; empty outside the USER banks or when nobody calls it.
    std::vector<std::string> usesOf(const SoundEntry& sound) const;
    // "Sound \"n\"" for each Sound that plays the multisample, each followed by its places three blanks in.
    std::vector<std::string> describeUses(const Multisample& multisample) const;
    // The ids of every sample that some USER Sound plays (its multisamples' samples, and the samples of drum samples
    // that some Drum Kit key layers).
    std::set<std::string> samplesOfSounds() const;
    // The ids of every sample that some element can make sound: all samples of a called melodic Sound, all of a
    // Drum Kit a Keyboard Set plays or whose played notes are not known, and of any other called Drum Kit only those
    // layered on the keys played with it.
    std::set<std::string> samplesUsedByStyles() const;
    std::vector<SampleScanRow> orphanSamples(SampleScanKind kind) const;

  private:
    struct ReverseMaps {
        std::optional<std::map<std::string, std::vector<const SoundEntry*>>> soundsByMultisample;
        std::optional<std::map<std::string, std::vector<DrumKitKey>>> drumKeysByDrumSample;
        std::optional<std::map<std::string, std::vector<const Multisample*>>> multisamplesBySample;
        std::optional<std::map<std::string, std::vector<const KmpDrumSample*>>> drumSamplesBySample;
    };
    mutable ReverseMaps m_maps;
};

// Where a sample is used: "Multisample \"n\"" for each multisample that plays it with describeUses three blanks in,
// then "Drum Kit \"n\", tasti k" for each Drum Kit key that layers a drum sample playing it, with the kit's places.
std::vector<std::string> describeDrumKitSamples(const SoundUsageGraph& graph, const std::string& sampleId);

// The (MSB, LSB, program) of the given addresses that lie in a USER Sound bank.
std::set<SoundAddress> userSoundAddresses(const std::vector<SoundAddress>& addresses);
std::set<SoundAddress> userSoundAddresses(const std::set<SoundAddress>& addresses);

} // namespace brovane::merge
