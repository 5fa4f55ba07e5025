// Standard Base64 (RFC 4648 alphabet, "=" padding), as the journal stores style records and chunks.
#pragma once

#include "app/formats/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge {

std::string encodeBase64(formats::ByteView bytes);

// None for text that is not padded standard Base64 (wrong length, a foreign character, misplaced padding).
std::optional<formats::ByteVector> decodeBase64(std::string_view text);

} // namespace brovane::merge
