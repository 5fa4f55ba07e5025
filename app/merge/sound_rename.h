// The verified rename of a USER Sound inside its bank file: only the Sound's name changes, and the rebuilt file is
// read back before anyone stages it.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/pcg_sounds.h"

#include <string>
#include <string_view>

namespace brovane::merge {

inline constexpr std::string_view kRenameReadBackText = "Banka nuk u rilexua njësoj pas riemërtimit";
inline constexpr std::size_t kSoundNameMaxCharacters = 16;
inline constexpr std::string_view kSoundNameTooLongText = "Emri i tingullit mund të ketë deri 16 shkronja";

// The bank file's bytes with the name of the entry whose record carries the Sound's bank and slot bytes replaced:
// every other record and every chunk stays as it was, the file keeps its own root, header and directory form, and the
// entries keep their order. The new file is listed again and accepted only when it holds as many entries as before,
// exactly one of them at the Sound's bank and slot with the new name and the Sound's chunk, and every other entry
// byte for byte as before; else KorgFormatException kRenameReadBackText. The readers' format errors pass through.
formats::ByteVector renameBankVerified(const formats::SharedBytes& bankFile, const formats::SoundEntry& sound,
                                       std::string_view name);

} // namespace brovane::merge
