// Sets for the merge workspace's tests and benchmarks: style banks full of opaque styles, named so that every style
// can be told apart, and a sound file beside them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace brovane::testing {

// "USER01.STY".. with `stylesPerBank` styles in slots 0.. named "B<bank>S<slot>" (bank and slot counted from 1),
// and SOUND/USER01.PCG holding opaque bytes.
void writeMergeFixtureSet(const std::filesystem::path& folder, int banks, int stylesPerBank,
                          std::size_t styleDataSize = 600);

// The style name the fixture gives bank `bank` (0-based) and slot `slot` (0-based).
std::string mergeFixtureStyleName(int bank, int slot);

} // namespace brovane::testing
