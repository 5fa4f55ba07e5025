// Listings of a set's Keyboard Sets and Pads straight from its files (staged bytes first), and the sample memory
// of the shown set against the target keyboard's, as the sounds page and the home screen's search show them.
#pragma once

#include "app/formats/pcm_bank.h"
#include "app/formats/set_document.h"
#include "app/shell/app_settings.h"
#include "app/shell/settings_page_state.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brovane::viewers {

struct KeyboardSetRow {
    std::string name;
    std::string fileName;
    int slot = -1; // -1 for a file that could not be read
};

// Every entry of the files below a first folder named KEYBOARDSET or PERFORM (any case, any extension), files in
// list order then staged files the list lacks; a file that does not read gives one row "(skedar i palexueshëm)".
// Empty for no document or one without a folder.
std::vector<KeyboardSetRow> listKeyboardSetEntries(const formats::SetDocument* document, const shell::Translator& tr);
// The subtitle of a Keyboard Set row: the file name, then "  ·  " and the slot from 1 when the file read.
std::string keyboardSetRowSubtitle(const KeyboardSetRow& row);

struct SetSearchRow {
    enum class Kind { pad, keyboardSet };
    Kind kind = Kind::pad;
    std::string name;
    std::string place; // file name "/" slot from 1
};

// Every entry of the set's .PAD and .PRF files wherever they lie; files that do not read are left out, their paths
// relative to the set added to `unread` when given.
std::vector<SetSearchRow> listPadsAndKeyboardSetsForSearch(const formats::SetDocument& document,
                                                           std::vector<std::string>* unread = nullptr);

// The sample memory chip of the toolbar.
struct SampleCapacityView {
    enum class State { unknown, fits, nearFull, over };
    State state = State::unknown;
    std::string text;    // "Pa4X: 1.0 MB / 400.0 MB (0%)", or the request to set the capacity
    double fill = 0;     // 0..1
    std::string tooltip; // "Kufiri: {note}"; empty while unknown
};
SampleCapacityView sampleCapacityView(const formats::SampleMemoryUsage& usage, const std::string& modelName,
                                      const std::string& capacityNote, const shell::Translator& tr);

// The user sample memory of the target keyboard of the settings ("targetModel", else "customSampleMb" for a model of
// unknown size); none when neither tells.
std::optional<std::int64_t> targetSampleCapacity(const shell::AppSettings& settings);

// The keyboard models as the settings page offers them, in the order of the model table.
std::vector<shell::KeyboardModelChoice> keyboardModelChoices();

// Used / capacity x 100 with no decimals, halves away from zero; 0 for a capacity of 0.
std::string wholePercent(std::int64_t used, std::int64_t capacity);

} // namespace brovane::viewers
