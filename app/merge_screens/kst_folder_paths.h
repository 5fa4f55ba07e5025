// Paths below a KST folder that the Merge Pa5X page writes. Relative paths come from the page's state and from KST
// listings, which a USB stick supplies, so each is joined through one check; and names compare without regard to
// letter case, as on the keyboard's media, so a written folder never holds two names that differ only in case.
#pragma once

#include "app/shell/user_error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brovane::merge_screens {

// The folder joined with a relative path that stays inside it (formats::confinedRelativePath); the refusal
// pathOutsideFolderError otherwise.
std::filesystem::path confinedJoin(const std::filesystem::path& folder, std::string_view relativePath);
// "Rruga del jashtë dosjes: {p}": a path of a KST folder that would leave it.
shell::UserError pathOutsideFolderError(std::string_view relativePath);
// True for a name that is one entry of a folder: not empty, no separator, no drive colon, not "." or "..".
bool isSingleFolderName(std::string_view name);

// The entry below the folder whose path matches name by name ignoring case (an exact name first); none when missing.
// Links are not followed. std::filesystem::filesystem_error naming the path when a folder cannot be listed.
std::optional<std::filesystem::path> findIgnoringCase(const std::filesystem::path& folder,
                                                      std::string_view relativePath);
// The path to write a file at: every leading component that exists in another letter case takes that spelling, the
// rest stays as given. The relative path must be confined.
std::filesystem::path spellingOnDisk(const std::filesystem::path& folder, std::string_view relativePath);

// Replaces (or creates) the file with the bytes, flushed to disk, creating its parent folders.
void writeFileReplacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The folder of a new KST inside the chosen folder: base + ".KST", else base + "_2.KST", "_3" and on, whichever no
// entry takes in any letter case. std::filesystem::filesystem_error naming the path when the test fails.
std::filesystem::path newKstFolderPath(const std::filesystem::path& folder, const std::string& base);

// The three digits and the blank a style file name starts with in a bank folder, when it has them.
bool hasSlotPrefix(std::string_view fileName);
// The file name without that prefix.
std::string withoutSlotPrefix(std::string_view fileName);
// The slot with at least three digits, a blank and the name.
std::string withSlotPrefix(int slot, std::string_view name);

} // namespace brovane::merge_screens
