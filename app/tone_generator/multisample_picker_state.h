#pragma once
// The multisample picker's state: the sounds the synth can play (library and open sets, in the caller's order) and
// the search over them. It lives while the dialog is open; the query is not kept between openings.
#include "app/synth_model/set_sound_source.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::tone_generator {

inline constexpr std::string_view multisamplePickerEmptyText =
    "Libraria është bosh. Shto një bibliotekë, hap një set ose krijo një Sampler.";
inline constexpr int multisamplePickerWidth = 560;
inline constexpr int multisamplePickerHeight = 460;

// Lower case for ASCII and the Latin-1 letters ("Ë" -> "ë", "Ç" -> "ç"), every other byte as it is.
std::string searchFolded(std::string_view text);

class MultisamplePickerState {
  public:
    explicit MultisamplePickerState(std::vector<synth_engine::SynthSound> sounds) : sounds_(std::move(sounds)) {}

    const std::vector<synth_engine::SynthSound>& sounds() const { return sounds_; }
    const std::string& query() const { return m_query; }
    void setQuery(std::string query) { m_query = std::move(query); }

    // The indices into sounds() of the rows shown: every sound for an empty query, else those whose name or
    // library label holds the query, case aside. Row i of the list ("pick_" + i) is visible()[i].
    std::vector<std::size_t> visible() const;
    // Under a row's name: the library label, " · " and the sound's key ("1:5", "121-2-5").
    static std::string subtitle(const synth_engine::SynthSound& sound);

  private:
    std::vector<synth_engine::SynthSound> sounds_;
    std::string m_query;
};

} // namespace brovane::tone_generator
