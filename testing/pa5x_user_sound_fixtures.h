// The USER Sound banks of a Pa5X set for tests: ".PCG" banks of long records as the Pa5X writes them, built byte by
// byte, each Sound with its own chunk id so that a test can tell the Sounds both keyboards read from those only the
// Pa5X reads.
#pragma once

#include "testing/korf_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::testing {

struct FixtureUserSound {
    std::string name;
    std::uint8_t slot = 0;
    std::uint16_t chunkId = 0x1003; // 0x0700 and 0x1000..0x1006: both keyboards; any other: the Pa5X alone
    Bytes payload;                  // empty: a patterned payload of 300 bytes
    bool compressed = false;
    std::uint8_t bank = 0; // the record's bank byte
};

// A Pa5X USER Sound bank holding the Sounds, in the given order.
Bytes pa5xUserSoundBank(const std::vector<FixtureUserSound>& sounds);

} // namespace brovane::testing
