// Writing an edited Drum Kit back into its .PCG bank.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/pcg_sounds.h"

namespace brovane::merge {

// The bank with every entry that carries the Drum Kit's bank and slot bytes given the new data (OC31-encoded when the
// old body was a block, raw otherwise), every other record and chunk kept as it was, in the bank's own root, header,
// directory head and directory form. The result is listed again and compared before it is returned: the same records
// in the same order, the other chunks byte for byte and the Drum Kit's payload equal to the data. Errors: the
// listing's KorgFormatException for a bank that is no Korg container, std::runtime_error when no entry of the bank
// carries the Drum Kit's bank and slot (its slot is empty), KorgFormatException kBankReadBackMismatch when the rebuilt
// bank does not read back so.
formats::ByteVector replaceDrumKitData(const formats::SharedBytes& bankBytes, const formats::SoundEntry& drumKit,
                                       formats::ByteView data);

} // namespace brovane::merge
