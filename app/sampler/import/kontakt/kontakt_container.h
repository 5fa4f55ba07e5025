// The containers of Kontakt 4.2 and later instruments: an open .nki file read by checked ranges, the chunk
// container of Kontakt 5-7 with its verdict (protected libraries are recognised and refused, never decrypted),
// the 5-7 monolith that carries its samples inside, and the recognition of a file by its first bytes.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/kontakt/kontakt_preset.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* kontaktProtectedText =
    "Ky instrument është i një librarie të mbrojtur të Kontakt-it{p}: nuk hapet dhe nuk deshifrohet. Hape te "
    "Kontakt-i yt dhe kampionoje nga Sampler → Kampiono plugin.";
inline constexpr const char* kontaktOtherApplicationText = "Ky skedar i Native Instruments nuk është i Kontakt-it";
inline constexpr const char* kontaktNoReadableInstrumentText = "Skedari nuk përmban instrument Kontakt që lexohet";
inline constexpr const char* kontaktMonolithWithoutInstrumentText =
    "Monolith-i i Kontakt-it nuk ka instrument (.nki) brenda";
inline constexpr const char* notKontaktText = "Skedari nuk është instrument Kontakt (.nki)";
inline constexpr const char* kontaktTooLargeText = "Skedari .nki është shumë i madh për t'u lexuar";

// Whole preset or container data read into memory, and a decompressed 4.2 preset.
inline constexpr std::int64_t maxKontaktInstrumentBytes = 805'306'368;
inline constexpr std::int64_t maxKontakt42PresetBytes = 536'870'912;

// An open instrument file; every read is checked against its length before it happens. Embedded samples keep it
// open through a shared pointer until the conversion has read them.
class KontaktFile : public std::enable_shared_from_this<KontaktFile> {
  public:
    // Opens the file for reading; a file that does not open is the damaged-file error.
    explicit KontaktFile(const std::filesystem::path& path);
    // Bytes from any stream of the given length (tests count what is read).
    KontaktFile(std::unique_ptr<std::istream> stream, std::int64_t length);

    std::int64_t length() const { return m_length; }
    formats::ByteVector readFileRange(std::int64_t offset, std::int64_t length);
    bool startsWithBytes(const std::uint8_t (&bytes)[4]);
    std::int64_t bytesRead() const { return m_bytesRead; }

  private:
    std::unique_ptr<std::istream> m_stream;
    std::int64_t m_length = 0;
    std::int64_t m_bytesRead = 0;
};

// The state of one walk over a 5-7 chunk container.
struct NiContainerWalk {
    std::optional<formats::ByteVector> presetData;
    std::optional<std::uint32_t> appId;
    bool protectedContent = false;
    std::vector<std::string> libraryNames;
};

void walkNiContainerItem(NiContainerWalk& walk, formats::ByteView data, std::size_t position, int depth);

// The verdict on a walked container: another application, protected, empty, or the instrument.
KontaktInstrument finishNiContainer(formats::ByteView bytes,
                                    std::map<std::string, KontaktSampleBytes> embeddedSamples = {},
                                    bool fromMonolith = false);

KontaktInstrument readKontaktMonolith(const std::shared_ptr<KontaktFile>& file);

// A lower-case file name ending in .wav, .ncw, .aif or .aiff.
bool isKontaktAudioName(const std::string& lowerName);

// The protected-library refusal naming up to three of its libraries.
std::string kontaktProtectedMessage(const std::vector<std::string>& libraryNames);

} // namespace brovane::sampler
