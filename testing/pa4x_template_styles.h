// Pa4X styles in the forms a template style is judged by: element headers as the keyboard's OS 3 writes them
// (version 3, the plain 17-byte tail) and the 0x0902 settings chunk, or any mix of older forms.
#pragma once

#include "app/formats/korf_types.h"
#include "testing/style_fixtures.h"

#include <cstdint>
#include <optional>

namespace brovane::testing {

struct TemplateForm {
    std::uint8_t headerVersion = 3;
    bool plainTail = true;
    std::uint16_t settingsId = 0x0902;
    std::optional<int> otherHeaderElement; // this element's header gets chunk id 0x0100
    int extraTopChunks = 0;                // -1 drops the last element, 1 adds an empty chunk at the end
};

// The fixture's style with every element header rewritten to the form.
formats::KorfItem templateStyleOf(const StyleFixture& fixture, const TemplateForm& form = {});

} // namespace brovane::testing
