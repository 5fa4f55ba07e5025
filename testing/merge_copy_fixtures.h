// A pair of Pa4X sets for the style copy with resources: SET B holds styles that call two USER Sounds with their
// multisamples and samples; SET A holds a style of its own and a different Sound in the slot one of them uses, so a
// copy must move that Sound and redirect the styles that call it.
#pragma once

#include "testing/merge_resource_fixtures.h"

#include <filesystem>

namespace brovane::testing {

struct CopyPairOptions {
    int styles = 3;              // in SET B's USER01.STY, slots 0..
    bool resourcesInA = true;    // SET A's own Sound in USER01.PCG slot 0
    bool damagedBankInA = false; // a STYLE bank no reader accepts
    int opaqueStylesInB = 0;     // SET B's USER02.STY: styles that do not decode, named "B2S1"..
};

// SET B styles are named "Copy 1".. and call USER01.PCG slots 0 ("Piano") and 1 ("Pad"); SET A's style "Own" in slot
// 0 calls its own Sound "Mine" in USER01.PCG slot 0.
void writeCopyPair(const std::filesystem::path& setA, const std::filesystem::path& setB,
                   const CopyPairOptions& options = {});

} // namespace brovane::testing

namespace brovane::testing {

// A long style bank of `count` styles, style i calling USER Sound i of the USER banks in order (64 a bank).
void writeStyleBankCallingUserSounds(const std::filesystem::path& file, int count);

} // namespace brovane::testing
