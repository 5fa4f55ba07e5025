// The folder table card of the converter page as plain lines and cells: what the card says about the opened Pa5X
// set, one section per kind with a row per folder, and one load line per output set. The widget draws it as given.
#pragma once

#include "app/convert/converter_screen_state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::convert {

enum class CardColour { normal, green, orange, red };

struct CardText {
    std::string text; // a source text, translated with its values when shown
    shell::TextParams params;
    CardColour colour = CardColour::normal;
    std::vector<CardText> more; // shown after it on the same line, each translated on its own
    friend bool operator==(const CardText&, const CardText&) = default;
};

// The line as shown: the text and each of `more`, translated by `translate`, joined by "  ·  ".
std::string shownCardText(const CardText& text,
                          const std::function<std::string(std::string_view, const shell::TextParams&)>& translate);

struct FolderCardRow {
    std::string key; // kind "/" folder
    bool ticked = false;
    std::string folder;
    int count = 0;
    int banks = 0;
    std::string sampleMegabytes; // "…" without statistics
    // The set list when there are several sets and the row is chosen: its choices (-1 "Në çdo set" for pads and
    // keyboard sets, then 1..n) and the one shown.
    std::vector<int> setChoices;
    int shownSet = 0;
    std::vector<CardText> placement; // "—", or one line per output set holding the row
    friend bool operator==(const FolderCardRow&, const FolderCardRow&) = default;
};

struct FolderCardSection {
    std::string kind;
    CardText header;
    CardText need;
    CardText occupancy;
    std::optional<CardText> overflow;
    // The kind cannot be written into the new set: the template set has no bank of it to build on.
    std::optional<CardText> templateNote;
    std::vector<FolderCardRow> rows;
    friend bool operator==(const FolderCardSection&, const FolderCardSection&) = default;
};

struct FolderTableCard {
    CardText intro;
    std::optional<CardText> resources; // with statistics, or while they are computed
    std::optional<CardText> splitNote;
    std::vector<FolderCardSection> sections;
    std::vector<CardText> loads; // one per output set
    CardText closing;
    friend bool operator==(const FolderTableCard&, const FolderTableCard&) = default;
};

// The text "Seti {i}" / "Në çdo set" of a set choice.
CardText setChoiceText(int choice);

FolderTableCard folderTableCard(const ConverterScreenState& state);

} // namespace brovane::convert
