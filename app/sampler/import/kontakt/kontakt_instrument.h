// Recognises a .nki file by its first bytes and reads its instrument from the container of its generation.
#pragma once

#include "app/sampler/import/kontakt/kontakt_container.h"

#include <memory>

namespace brovane::sampler {

// The instrument of an open .nki file, reading only the ranges its generation needs (a 5-7 container whole).
KontaktInstrument readKontaktInstrument(const std::shared_ptr<KontaktFile>& file);

inline constexpr const char* kontakt2MonolithNoInstrumentText =
    "Monolith-i i Kontakt 2 nuk u lexua: mungon instrumenti brenda tij";
inline constexpr const char* kontakt2MonolithUnknownEntryText = "Monolith-i i Kontakt 2 nuk u lexua: hyrje e panjohur";
inline constexpr const char* kontakt2MonolithUnknownBlockText =
    "Monolith-i i Kontakt 2 nuk u lexua: bllok i panjohur 0x";

// A Kontakt 2 monolith in its byte order: block headers and directories are read, each sample only when asked for.
KontaktInstrument readKontakt2Monolith(const std::shared_ptr<KontaktFile>& file, bool littleEndian);

} // namespace brovane::sampler
