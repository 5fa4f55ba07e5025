// The encrypted set container (".vexkrypt"), for sending a set to someone who knows the passphrase.
//
//   "VEXKRYPT"  magic, 8 bytes
//   01          version
//   salt        16 random bytes
//   counter     16 random bytes, the first AES-CTR counter block
//   ciphertext  AES-256-CTR of the archive
//   tag         HMAC-SHA-256 over everything before it, 32 bytes
//
// PBKDF2-HMAC-SHA-256 of the passphrase and the salt gives 64 bytes: the AES key, then the HMAC key. The archive is
// one record per file: u16 big-endian path length, the relative path (UTF-8, '/' separators), u64 big-endian size,
// the file's bytes. The passphrase comes from the user each time; it is never stored or logged.
#pragma once

#include "app/formats/safe_folder_save.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

inline constexpr int kVexkryptRounds = 600000;

class SetContainerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kNotVexkryptText = "Skedari nuk është një set i enkriptuar (.vexkrypt)";
inline constexpr std::string_view kVexkryptVersionText = "Version i panjohur i setit të enkriptuar";
inline constexpr std::string_view kWrongPassphraseText = "Fjalëkalimi është i gabuar ose skedari është i dëmtuar";
inline constexpr std::string_view kEmptyPassphraseText = "Fjalëkalimi nuk mund të jetë bosh";
inline constexpr std::string_view kDamagedArchiveText = "Seti i enkriptuar është i dëmtuar";
// Followed by the offending path.
inline constexpr std::string_view kEscapingPathText = "Seti i enkriptuar ka një shteg jashtë dosjes: ";
inline constexpr std::string_view kChangedWhileReadingText = "Skedari ndryshoi gjatë leximit";

// Packs every regular file of the set folder (links left out) into an encrypted container written through a
// temporary sibling. Returns the relative paths packed, in sorted order. The round count is a parameter for tests
// only; both sides must use the same.
std::vector<std::string> encryptSetForSending(const std::filesystem::path& setFolder,
                                              const std::filesystem::path& containerFile,
                                              std::string_view passphrase, int rounds = kVexkryptRounds);

struct DecryptedSet {
    std::vector<std::string> files;            // relative paths, archive order
    std::optional<std::filesystem::path> backup; // where an existing target folder went
};

// Unpacks a container into the target folder, which becomes the set folder (saved like a set: an existing target
// becomes a backup). The tag and every archive path are checked before a single file is written, and the tag again
// as the files are written, so a container that changes meanwhile leaves nothing behind.
DecryptedSet decryptSetFile(const std::filesystem::path& containerFile, const std::filesystem::path& targetFolder,
                            std::string_view passphrase, int rounds = kVexkryptRounds,
                            const SaveFaultHook& hook = {});

} // namespace brovane::formats
