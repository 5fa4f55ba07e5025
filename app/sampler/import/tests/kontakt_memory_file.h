// An instrument file held in memory, read through the same checked ranges as a file on disk.
#pragma once

#include "app/sampler/import/kontakt/kontakt_container.h"

#include <memory>
#include <sstream>
#include <string>

namespace brovane::sampler::test {

inline std::shared_ptr<KontaktFile> memoryFile(const formats::ByteVector& bytes)
{
    return std::make_shared<KontaktFile>(std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end())),
                                         static_cast<std::int64_t>(bytes.size()));
}

} // namespace brovane::sampler::test
