// Trimming a multisample file (the payload of RAM.KMP) to the rows that stay, with every sample index renumbered.
#pragma once

#include "app/formats/bytes.h"

#include <optional>
#include <set>
#include <string>

namespace brovane::convert {

// The file with only the sample rows whose id is in `keepSamples`, the multisamples whose id is in `keepMultisamples`
// and the drum samples whose id is in `keepDrumSamples` (none: every row of that kind stays). Zones and drum samples
// keep their rows with their sample indexes renumbered; an index to a dropped sample becomes the empty index. A
// drum-sample row that names no valid sample is nobody's choice and stays, so no row a Drum Kit may call is lost.
// The reader's KorgFormatException passes through.
formats::ByteVector pruneMultisampleFile(formats::ByteView bytes,
                                         const std::optional<std::set<std::string>>& keepMultisamples,
                                         const std::optional<std::set<std::string>>& keepDrumSamples,
                                         const std::set<std::string>& keepSamples);

} // namespace brovane::convert
