// Carrying out a resource plan: the new or updated .PCG banks, RAM.KMP and .PCM files of SET A, built in memory and
// handed to SET A's staged files; and the style copy that places the styles with their Sound references redirected.
// A file of SET A is only rebuilt from a container that re-encodes to its very bytes; every rebuilt bank is listed
// again and compared with what was meant to go in before it is staged; every copied sample is found again in SET B's
// file and compared with what the index recorded. Nothing is written to disk here.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"
#include "app/merge/resource_plan.h"
#include "app/merge/style_copy_plan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace brovane::merge {

// Relative path inside a set -> the file's bytes; each reader throws when the file is missing.
using SetFileReader = std::function<SharedBytes(const std::string& relativePath)>;

// SET A's files through its index ("Skedari " + path + " mungon te A" when missing).
SetFileReader readerOfIndex(const ResourceIndexPtr& index);
// The files below a set folder (a path that leaves the folder is refused).
SetFileReader readerOfFolder(const std::filesystem::path& folder);

// The container, when encoding it again gives the very bytes; KorgFormatException
// "Skedari i A-së nuk rishkruhet identik; nuk modifikohet" otherwise.
formats::KorfContainer readKorfContainerVerified(const SharedBytes& bytes);

// The file with its one entry's payload replaced (OC31-encoded when the entry's body is a block). A 24-byte record is
// spliced in place with only the length field at offset 4 changed; any other file is rebuilt from its verified
// container. shell::UserError for a file that does not hold exactly one entry.
ByteVector rewriteSingleEntryFile(const SharedBytes& file, ByteView payload);

// The sample's chunk in the bytes of its SET B file, proved to be the data the index recorded; KorgFormatException
// path + ": sample " + QNAME + " ndryshoi në disk pas leximit" otherwise.
SharedBytes locateSampleChunk(const PcmSampleRef& sample, const SharedBytes& fileBytes);

// SET A's multisample file with the plan's multisamples and drum samples of SET B brought in, in SET A's layout (SET
// B's when A has no file): sample rows of the other row length are converted (kmpSampleRowInLayout).
// std::logic_error for layouts that do not share their tables.
KmpFile mergeKmpForPlan(const ResourcePlan& plan, const KmpFile* fileA, const KmpFile& fileB);

// The first Sound of A, then of B, with a long record whose chunk starts with the id; null when there is none.
const SoundEntry* findLongRecordTemplate(std::uint16_t chunkId, const ResourceIndex* indexA,
                                         const ResourceIndex* indexB);
// The entry's own long record, or for a 24-byte one a template's long record renamed to the entry's name.
ByteVector longRecordFor(const formats::KorfEntry& entry, const ResourceIndex* indexA, const ResourceIndex* indexB);

// The files of SET A the plan writes, by relative path; empty when it copies no Sound. std::logic_error
// "Plani i burimeve ka probleme: " + problems for a plan with problems. `indexA` may be null.
ResourceFiles applyResourcePlan(const ResourceIndexPtr& indexA, const ResourceIndex& indexB, const ResourcePlan& plan,
                                const SetFileReader& readA, const SetFileReader& readB);

// Places the styles of the plan with their Sound references remapped and stages the resource files. Run it inside an
// undo step: on any error the document may be half changed and must be restored.
void applyCopyWithResources(formats::SetDocument& setA, const StyleCopyPlan& plan, const ResourceIndex& indexB,
                            const SetFileReader& readA, const SetFileReader& readB, const ResourceIndexPtr& indexA);

// "PCM/RAMnn.PCM" with nn = number + 1 in two digits.
std::string newPcmFilePath(int number);

// Some file of the set lies in a resource folder ("SOUND", "PCM", "MULTISMP", "DRUMKIT", "DRUM").
bool setHasResourceFiles(const formats::SetDocument& document);

inline constexpr std::string_view kNotRewrittenIdentically = "Skedari i A-së nuk rishkruhet identik; nuk modifikohet";
inline constexpr std::string_view kRebuiltBankDiffers = "Banka e rindërtuar nuk rilexohet njësoj: ";
inline constexpr std::string_view kResourcesNotReadText =
    "Tingujt dhe samples e setit në të djathtë s'u lexuan. Kopjimi u ndal që të mos humbasin: rihap setin.";

} // namespace brovane::merge
