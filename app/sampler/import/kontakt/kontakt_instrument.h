// Recognises a .nki file by its first bytes and reads its instrument from the container of its generation.
#pragma once

#include "app/sampler/import/kontakt/kontakt_container.h"

#include <memory>

namespace brovane::sampler {

// The instrument of an open .nki file, reading only the ranges its generation needs (a 5-7 container whole).
KontaktInstrument readKontaktInstrument(const std::shared_ptr<KontaktFile>& file);

} // namespace brovane::sampler
