// PCM sample banks built for a set of the target model: every sample takes the directory record and chunk tag of a
// template entry of that model, with its own name, the bank number and its slot, and its body passed through a
// converter (the identity where the samples are already in the target's form).
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brovane::convert {

// A sample to place: its entry as read (record and chunk) and the slot it takes, or none to keep the template's.
using PcmBankItem = std::pair<formats::KorfListingEntry, std::optional<std::uint8_t>>;

// Sample body (the chunk after its 8-byte head, as stored) -> the body in the target's form.
using SampleBodyConverter = std::function<formats::ByteVector(formats::ByteView body)>;

// Names of samples in a PCM bank are at most this long; longer names are cut.
inline constexpr std::size_t kPcmBankNameMax = 16;

// The bytes of a new long-directory bank with one item per sample, in the given order: the template's record with
// the sample's name (cut to 16 characters), the bank byte and the slot byte written and the check word resealed; a
// chunk of the template's tag around the converted body, stored as converted (never compressed here). An empty
// converter keeps every body as it is.
formats::ByteVector buildPcmBankFile(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                                     const formats::KorfListingEntry& templateEntry,
                                     const SampleBodyConverter& convert = {});

// A converter that tells the converted size first and then appends the converted body (never OC31) to the output, so
// that each body is converted once, straight into the bank.
struct SampleBodyAppender {
    std::function<std::size_t(formats::ByteView body)> size;
    std::function<void(formats::ByteView body, formats::ByteVector& out)> append;
};
formats::ByteVector buildPcmBankFile(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                                     const formats::KorfListingEntry& templateEntry, const SampleBodyAppender& convert);
// The banks the two buildPcmBankFile give, written to `path` as they are built, a chunk at a time, through a temporary
// sibling renamed over it (the parent folders made first): a bank of large samples is never held whole. The file is
// on its way to the disk but not flushed: it is staged for a folder save, which flushes what it moves into place.
void writePcmBankFile(const std::filesystem::path& path, const std::vector<PcmBankItem>& items, std::uint8_t bank,
                      const formats::KorfListingEntry& templateEntry, const SampleBodyConverter& convert = {});
void writePcmBankFile(const std::filesystem::path& path, const std::vector<PcmBankItem>& items, std::uint8_t bank,
                      const formats::KorfListingEntry& templateEntry, const SampleBodyAppender& convert);
// Pa5X sample bodies made Pa4X (pa5xPcmSampleToPa4x) in that form.
SampleBodyAppender pa5xBodiesAsPa4x();

} // namespace brovane::convert
