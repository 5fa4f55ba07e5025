// The encrypted set container (".vexkrypt"), for sending a set to someone who knows the passphrase.
//
//   "VEXKRYPT"  magic, 8 bytes
//   02          version
//   salt        16 random bytes
//   counter     16 random bytes, the first AES-CTR counter block
//   ciphertext  AES-256-CTR of the archive
//   tag         HMAC-SHA-256 over everything before it, 32 bytes
//
// PBKDF2-HMAC-SHA-256 of the passphrase and the salt gives one 32-byte key; HKDF-SHA-256 of it (the salt again as
// HKDF salt) expands it into the AES key (label "vexkrypt aes-256-ctr key") and the HMAC key (label "vexkrypt
// hmac-sha-256 key"). The archive is one record per file: u16 big-endian path length, the relative path (UTF-8, '/'
// separators), u64 big-endian size, the file's bytes. At most 100,000 files, folders at most 16 deep; every name is
// one a FAT or NTFS stick holds (no control, line or direction character, none of \ : * ? " < > |, no trailing dot
// or space, no device name such as CON or NUL.STY, no part over 255 bytes), no two differ only in letter case and no
// file has the name of a folder, so that every container unpacks anywhere. The passphrase comes from the user each
// time; it is never stored or logged.
//
// Version 1, never released, took 64 bytes from PBKDF2; its containers are refused as an unknown version.
#pragma once

#include "app/formats/safe_folder_save.h"

#include <cstddef>
#include <cstdint>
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
// Followed by the name (escaped: see platform::escapedName), ": " and one of the reasons below.
inline constexpr std::string_view kBadNameText = "Emër skedari që seti i enkriptuar nuk e pranon: ";
inline constexpr std::string_view kNameOutsideText = "del jashtë dosjes ose ka '\\' ose ':'";
inline constexpr std::string_view kNameTooLongText = "emri është më i gjatë se 65535 bajt";
inline constexpr std::string_view kNameNotUtf8Text = "emri nuk është UTF-8 i vlefshëm";
inline constexpr std::string_view kNameControlText = "emri ka shenja kontrolli";
inline constexpr std::string_view kNameTooDeepText = "dosjet janë më shumë se 16 nivele të thella";
inline constexpr std::string_view kNameReservedText = "emri ka një nga shenjat * ? \" < > | që një USB nuk i mban";
inline constexpr std::string_view kNameTrailingText = "emri mbaron me pikë ose me hapësirë";
inline constexpr std::string_view kNameDeviceText = "emri është emër pajisjeje në Windows (CON, NUL, COM1 e të tjera)";
inline constexpr std::string_view kNamePartTooLongText = "një pjesë e emrit është më e gjatë se 255 bajt";
// Followed by the other name.
inline constexpr std::string_view kNameFileFolderText = "një skedar dhe një dosje kanë të njëjtin emër: ";
// Followed by the other name.
inline constexpr std::string_view kNameCaseText = "ndryshon vetëm në shkronja të mëdha ose të vogla nga ";
inline constexpr std::string_view kTooManyFilesText = "Seti i enkriptuar ka më shumë se 100000 skedarë";

inline constexpr std::size_t kVexkryptMaxFiles = 100000;
inline constexpr std::size_t kVexkryptMaxDepth = 16;

// Why a relative path cannot be a name in a container (one of the reasons above), or none.
std::optional<std::string> vexkryptNameProblem(std::string_view path);

struct EncryptedSet {
    std::vector<std::string> files;   // relative paths packed, in sorted order
    std::vector<std::string> leftOut; // "<relative path>: <reason>" for each link, FIFO or other non-file left out
};

// Packs every regular file of the set folder into an encrypted container written through a temporary sibling.
// Links and anything else that is not a regular file are left out and reported. A name the decrypting side would
// refuse stops it before anything is written (SetContainerError naming the file). The round count is a parameter
// for tests only; both sides must use the same.
EncryptedSet encryptSetForSending(const std::filesystem::path& setFolder, const std::filesystem::path& containerFile,
                                  std::string_view passphrase, int rounds = kVexkryptRounds);

// How many times this process derived keys from a passphrase: once per encryption or decryption attempt.
std::uint64_t vexkryptKeyDerivations();

// A container sealing `plaintext` as its archive, whatever those bytes are, under the passphrase with a salt and a
// first counter of zeros: for the tests and the fuzz case of the decrypting side, which must treat any archive a
// valid tag covers as it would a damaged one. Never for sending: encryptSetForSending draws both at random.
std::vector<std::uint8_t> sealVexkryptPlaintextForTests(const std::vector<std::uint8_t>& plaintext,
                                                        std::string_view passphrase, int rounds);

struct DecryptedSet {
    std::vector<std::string> files;              // relative paths, archive order
    std::optional<std::filesystem::path> backup; // where an existing target folder went
};

// Unpacks a container into the target folder, which becomes the set folder (saved like a set: an existing target
// becomes a backup). An empty passphrase is refused before any key is derived. The tag is checked over the whole
// container before a single record is parsed, every name by the rules above before a single file is written, and
// the tag again as the files are written, so a container that changes meanwhile leaves nothing behind.
DecryptedSet decryptSetFile(const std::filesystem::path& containerFile, const std::filesystem::path& targetFolder,
                            std::string_view passphrase, int rounds = kVexkryptRounds, const SaveFaultHook& hook = {});

} // namespace brovane::formats
