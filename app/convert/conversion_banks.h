// Bank files of the target model built during conversion on a template entry of that model (its directory record
// and chunk tag), multisample files retargeted to new sample places, and the zones whose sample is gone.
//
// A chunk rebuilt around a new payload with an old chunk's tag, compressed when the old one was, is
// `formats::packKorfChunk`.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kmp_types.h"
#include "app/formats/korf_container.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {
class ResourceIndex;
}

namespace brovane::convert {

// Names of samples in a Pa5X PCM bank are at most this long; longer names are cut.
inline constexpr std::size_t kPa5xPcmBankNameMax = 28;

// The Pa5X .PCM bank for the entries of a Pa4X one, in their order: the template's record with each entry's name
// (cut to 28 characters) and its own bank and slot bytes, resealed; the template's chunk tag around the body made
// Pa5X, stored uncompressed.
formats::ByteVector buildPa5xPcmBankFile(const std::vector<formats::KorfListingEntry>& entries,
                                         const formats::KorfListingEntry& templateEntry);

// KorgFormatException "Shablloni i KMP-së duhet në formatin e plotë" for a template with a compact record.
void requireFullKmpTemplate(const formats::KorfListingEntry& templateEntry);
// The bank holding the multisample file: the template's record unchanged, its chunk tag around the file's bytes,
// compressed when the template's body is; the tag's version is the one of the bytes' rows when the template's is of
// the other row length (11 03 for the Pa600's 99-byte rows, kmpChunkIdOf otherwise).
formats::ByteVector buildKmpBankFile(const formats::KorfListingEntry& templateEntry, formats::ByteView kmpBytes);

// Sample id (lower-case hex) -> the PCM bank number and slot it now lies at.
using SampleLocations = std::map<std::string, std::pair<std::uint8_t, std::uint8_t>>;
// The multisample file with each listed sample's row pointing at its new bank and slot; the very same bytes when
// nothing is listed. The format errors of parseKmpFileChecked.
formats::SharedBytes setKmpSampleLocations(const formats::SharedBytes& kmpBytes, const SampleLocations& locations);

// The zones of the index's multisample file, in file order, that name a sample row whose id no PCM sample of the
// index carries at the row's bank and slot bytes. Zones that play no set sample are not counted.
std::vector<formats::KmpZone> zonesWithMissingSample(const merge::ResourceIndex& index);

// The first full-record entry of the first readable bank below the folder, files taken in sorted path order, whose
// extension in upper case is the given one (".PCM"); when a bank holds only compact records the next bank is tried.
// Links are not followed, and a file that is no readable bank counts as absent. None when nothing fits or the folder
// is missing.
std::optional<formats::KorfListingEntry> findTemplateEntry(const std::filesystem::path& folder,
                                                           const std::string& upperExtension);

} // namespace brovane::convert
