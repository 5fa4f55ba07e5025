// Builds a Time Slice kit as files: one new USER Sound cloned from a template, one multisample per channel and one
// PCM sample per slice and channel, laid out like a set in an empty folder so that the ordinary resource copy can
// bring them into the set.
#pragma once

#include "app/merge/resource_index.h"
#include "app/shell/user_error.h"
#include "app/style_ops/time_slice/kit_records.h"
#include "app/style_ops/time_slice/slice_points.h"
#include "app/time_slice/templates.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace brovane::style_ops {

// A kit that cannot be built: the user's source text and its values (what() filled in the program's own language).
class TimeSliceBuildError : public shell::UserError {
  public:
    using shell::UserError::UserError;
};

inline constexpr const char* kUserSoundBanksFull =
    "Bankat USER të tingujve janë plot. Liro një vend te Sounds dhe provo sërish.";

struct FreeSoundSlot {
    int bank = 0;
    int program = 0;
    std::string bankFile; // the set's file of that bank, relative to the set folder
};

// The lowest free program of the template's bank, else of the other USER Sound banks (not Drum Kit banks) in bank
// order; none when all are full.
std::optional<FreeSoundSlot> findFreeSoundSlot(const merge::ResourceIndex& index,
                                               const formats::SoundEntry& templateSound);

// A bank file holding that one entry, in the record's directory form.
formats::ByteVector singleSoundBankFile(bool compactRecord, formats::ByteView record, formats::ByteView chunk);

class TimeSliceKitBuilder {
  public:
    // The ids in use are those of the index's samples, multisamples and drum samples.
    TimeSliceKitBuilder(merge::ResourceIndexPtr index, TimeSliceTemplate kitTemplate, SlicedAudio sliced,
                        std::string name, std::uint32_t seed);

    // Writes the kit into the folder, which must exist and be empty (nothing else is touched or deleted), and
    // returns it. TimeSliceBuildError with the user's text; the folder may be left half written.
    std::filesystem::path build(const std::filesystem::path& folder);

    // The slot the Sound was placed in by the last build.
    const std::optional<FreeSoundSlot>& slot() const { return m_slot; }

  private:
    merge::ResourceIndexPtr m_index;
    TimeSliceTemplate m_template;
    SlicedAudio m_sliced;
    std::string m_name;
    TimeSliceIds m_ids;
    std::optional<FreeSoundSlot> m_slot;
};

} // namespace brovane::style_ops
