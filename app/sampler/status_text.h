#pragma once
// A sentence the sampler shows: its source text and values, translated when shown.
#include "app/shell/text_params.h"

#include <string>

namespace brovane::sampler {

struct StatusPart {
    std::string text;
    shell::TextParams params;
};

} // namespace brovane::sampler
