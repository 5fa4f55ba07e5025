// Converting a set's samples between 16-bit linear data and the 8-bit predictive code, and marking the converted
// samples in the set's multisample file.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/predictive8.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::formats {

struct ConvertedSample {
    std::string name;
    std::string idHex;
    // The pair the sample was compressed with; (0, 0) for a sample made linear.
    PredictorCoefficients coefficients;
};

struct PcmBankConversion {
    ByteVector bytes;
    int samplesSeen = 0;
    int samplesChanged = 0;
    int samplesUntouched = 0;
    std::set<std::string> changedNames;
    std::vector<ConvertedSample> changed;
    int keptLinear = 0;
    std::vector<std::string> keptLinearNames; // at most 400
};

// Below this signal-to-error ratio a sample stays linear rather than be spoiled by compression.
inline constexpr double kKeepLinearBelowDb = 25.0;

// Compresses the linear samples of a .PCM bank (format 0x10 to 0x80), or decompresses its compressed ones (0x80 to
// 0x10). A compressed sample is decoded with the coefficients of its multisample row (`coefficientsById`, by hex
// sample id), the fixed pair without one. A sample whose compressed form decodes below kKeepLinearBelowDb stays
// linear; one already in the wanted form, or whose data are shorter than its frame count needs, is untouched.
// Samples in the prefixed (Pa5X) form are compressed with the fixed pair, since their rows keep no coefficients.
// The input bytes come back when nothing changed; else the bank is rebuilt with a new index. KorgFormatException
// "Not a KORF bank", "Chunk overrun at " + offset or "Missing KBEG index".
PcmBankConversion convertPcmBankSamples(const SharedBytes& bank, bool compress,
                                        const std::map<std::string, PredictorCoefficients>& coefficientsById);

// The compressed sample's body with 16-bit linear data, decoded with the pair: the header kept but for the format
// byte (and the data length of the prefixed form). std::invalid_argument for a body that is not compressed;
// KorgFormatException as decodePcmSampleBody.
ByteVector decompressPcmSampleBody(ByteView body, PredictorCoefficients pair);

struct KmpLayout;
// A sample row marked the way the keyboard marks it: compressed, format byte 0x52 and the pair (where the layout keeps
// one); linear, 0x30 and (0, 0). std::out_of_range for a row too short for those fields.
void setKmpSampleRowFormat(const KmpLayout& layout, ByteVector& row, bool compressed, PredictorCoefficients pair = {});

struct KmpFormatUpdate {
    ByteVector bytes;
    int zonesChanged = 0;
};
// Marks converted samples in the sample rows of a container holding RAM.KMP; only a container with exactly one
// multisample-data entry is touched (else the input and 0). Rows are matched by sample id. Compressing: a row whose
// format byte has bit 0x02 clear gets 0x52 and, where the layout keeps them, the sample's coefficients.
// Decompressing: a row with bit 0x02 set gets 0x30 and coefficients (0, 0). Errors of the container reader and of
// parseKmpFileChecked.
KmpFormatUpdate updateKmpSampleFormats(const SharedBytes& container, const std::vector<ConvertedSample>& converted,
                                       bool compress);

// The status texts of a sample conversion (source texts; the page translates them).
struct SampleConversionTally {
    int samplesSeen = 0;
    int samplesChanged = 0;
    int samplesUntouched = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    int zonesUpdated = 0;
    int keptLinear = 0;
    std::vector<std::string> keptLinearNames;
    std::vector<std::string> copiedUnchanged;
};
std::string sampleConversionStartText(bool compress);
// "{text} ({percent}%)"; none for an empty text.
std::optional<std::string> sampleConversionProgressText(const std::string& text, double fraction);
std::string sampleConversionSummary(const SampleConversionTally& tally, const std::string& targetFolder);
std::string sampleConversionUnsavedText();

} // namespace brovane::formats
