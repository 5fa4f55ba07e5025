#pragma once
// A sentence the sampler shows: its source text and values, translated when shown. A value that is a sentence of
// its own (the reason a file was left out, an error) keeps its source text and values too, so that the whole line
// follows the language it is shown in.
#include "app/formats/source_text.h"
#include "app/shell/text_params.h"

#include <string>
#include <utility>
#include <vector>

namespace brovane::sampler {

struct StatusPart {
    std::string text;
    shell::TextParams params;
    // Placeholders whose values are translated sentences: each is translated before it is put in.
    std::vector<std::pair<std::string, formats::SourceText>> sentences;
};

// The part in the translator's language.
std::string translatedStatus(const shell::Translator& translator, const StatusPart& part);

} // namespace brovane::sampler
