// The Merge Pa4X page's encrypted set containers: SET A packed for sending, and a received container unpacked into a
// set folder the user then opens. The passphrase passes straight to the container code: it is never kept, logged or
// put into a status text.
#pragma once

#include "app/formats/vexkrypt.h"
#include "app/merge/merge_workspace.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge_screens {

// The name the save picker offers: SET A's name and ".vexkrypt".
std::string encryptedContainerName(const merge::MergeWorkspace& workspace);

// Why SET A cannot be encrypted now, whatever the file: no SET A read from a folder, or edits not saved yet.
std::optional<std::string> encryptStateRefusal(const merge::MergeWorkspace& workspace);
// Why SET A cannot be encrypted into that file now, or none: no SET A read from a folder, edits not saved yet (the
// container holds the folder as it lies on disk), or a container file inside SET A's own folder.
std::optional<std::string> encryptRefusal(const merge::MergeWorkspace& workspace,
                                          const std::filesystem::path& containerFile);

// Encrypts SET A's folder into the container file; the status line to show, success or not.
std::string encryptSetA(const merge::MergeWorkspace& workspace, const std::filesystem::path& containerFile,
                        std::string_view passphrase, int rounds = formats::kVexkryptRounds);

// The same without the refusals, for a worker: the caller checked them and holds no workspace there.
std::string encryptSetFolder(const std::filesystem::path& setFolder, const std::filesystem::path& containerFile,
                             std::string_view passphrase, int rounds = formats::kVexkryptRounds);

// The set folder a container unpacks into: the chosen folder joined with the container's name without ".vexkrypt",
// ".SET" added when the name does not end in it.
std::filesystem::path decryptTargetFolder(const std::filesystem::path& containerFile,
                                          const std::filesystem::path& chosenFolder);

// Why the container cannot unpack into that target, or none: the target is, or holds, the folder of SET A or SET B
// (the existing target is moved aside as a backup, which would carry the open set with it).
std::optional<std::string> decryptRefusal(const merge::MergeWorkspace& workspace, const std::filesystem::path& target);

// Decrypts the container into decryptTargetFolder; the status line to show, success or not. Nothing is written for a
// wrong or empty passphrase or a damaged or foreign container.
std::string decryptSetContainer(const merge::MergeWorkspace& workspace, const std::filesystem::path& containerFile,
                                const std::filesystem::path& chosenFolder, std::string_view passphrase,
                                int rounds = formats::kVexkryptRounds);

// The same without the refusal, for a worker: the caller checked it and holds no workspace there.
std::string decryptContainerInto(const std::filesystem::path& containerFile, const std::filesystem::path& target,
                                 std::string_view passphrase, int rounds = formats::kVexkryptRounds);

} // namespace brovane::merge_screens
