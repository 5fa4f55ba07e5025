// Bank files of a Pa4X set read no further than a task needs: the directory of a bank for its listing, and never a
// file larger than its kind can hold (a damaged or sparse file of gigabytes would otherwise be read whole).
#pragma once

#include "app/formats/bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace brovane::formats {

// The refusals of a bank file past what its kind holds, left unread (Albanian source texts).
inline constexpr const char* padBankTooLargeText =
    "Skedari i bankës së Pads është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë Pads: nuk u lexua";
inline constexpr const char* keyboardSetBankTooLargeText =
    "Skedari i bankës së Keyboard Set-eve është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë Keyboard Set: "
    "nuk u lexua";
inline constexpr const char* soundBankTooLargeText =
    "Skedari i bankës së tingujve është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë tingujsh: nuk u lexua";
inline constexpr const char* multisampleBankTooLargeText =
    "Skedari i bankës së multisample-ve është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë multisample: nuk "
    "u lexua";
inline constexpr const char* sampleBankTooLargeText =
    "Skedari i bankës së sample-ve është më i madh se gjithë kujtesa e sample-ve e tastierës (1536 MiB): nuk u lexua";

// readKorfFileBytes gives only the head of a bank file past its kind's limit (which every Korf reader then refuses),
// and documentFileBytes gives none for one on disk.
// What a bank file of a set may weigh at most, by its kind: Pad banks (".PAD"), Keyboard Set banks (".PRF"), Sound
// banks (".PCG") and multisample banks (".KMP") 64 MiB, far above what their slots hold; sample banks (".PCM") the
// keyboard's whole sample memory. None for other files.
struct SetFileLimit {
    std::uint64_t mostBytes = 0;
    const char* tooLargeText = nullptr;
};
std::optional<SetFileLimit> setFileLimit(std::string_view fileName);

// A file past its kind's limit; what() is the kind's refusal text.
class SetFileTooLarge : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Throws SetFileTooLarge when the file is larger than its kind holds; a file that cannot be sized passes (its read
// then says why).
void refuseFileTooLargeForItsKind(const std::filesystem::path& path);

// A bank file's directory as read from its disk: the directory records in stored order.
struct KorfDirectory {
    std::uint16_t directoryKind = 0;
    std::vector<SharedBytes> records;
};
// Reads the head, the header and the directory chunk of a bank file, and walks the 8-byte heads of the chunks after
// it, so that a file the whole-file readers refuse is refused here too, with their texts (KorgFormatException), while
// no chunk body is read: a bank of gigabytes costs its directory. SetFileTooLarge past the kind's limit, file errors
// as std::filesystem::filesystem_error.
KorfDirectory readKorfDirectoryOfFile(const std::filesystem::path& path);

} // namespace brovane::formats
