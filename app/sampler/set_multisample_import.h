#pragma once
// The multisamples of the open sets as the sampler offers them, the picker's search over them, and their zones as
// sampler zones.
#include "app/merge/resource_index.h"
#include "app/sampler/sampler_multisample.h"
#include "app/synth_model/set_multisample_zones.h"

#include <string>
#include <utility>
#include <vector>

namespace brovane::sampler {

struct OpenSet {
    std::string name;
    merge::ResourceIndexPtr index;
};

struct SetMultisampleChoice {
    std::string setName;
    merge::ResourceIndexPtr index;
    std::string key;   // lower-case hex of the multisample's 8 id bytes
    std::string name;  // its stored name, else the key
    int zoneCount = 0; // zones that refer to a set sample
};

// Every multisample with at least one zone that refers to a set sample, set by set in the index's order.
std::vector<SetMultisampleChoice> setMultisampleChoices(const std::vector<OpenSet>& sets);

class SetMultisamplePickerState {
  public:
    explicit SetMultisamplePickerState(std::vector<SetMultisampleChoice> choices) : m_choices(std::move(choices)) {}
    const std::string& search() const { return m_search; }
    void setSearch(std::string text) { m_search = std::move(text); }
    // The choices whose lower-cased name holds the trimmed, lower-cased search text, in gathering order.
    std::vector<const SetMultisampleChoice*> shown() const;

  private:
    std::vector<SetMultisampleChoice> m_choices;
    std::string m_search;
};

std::vector<SamplerZone> samplerZonesOfSet(const std::vector<synth_model::SetMultisampleZone>& records);

} // namespace brovane::sampler
