// The message a page shows the first time a set opens with files that did not read: which, why, and what becomes of
// them. The Merge pages and the converter show the same one.
#pragma once

#include "app/formats/unread_files.h"
#include "app/shell/interaction.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <vector>

namespace brovane::convert {

// The page's translation for the file list of a message or status line.
formats::TranslateText pageTranslation(shell::PageContext& context);

shell::Message unreadFilesMessage(const std::filesystem::path& folder, const std::vector<formats::UnreadFile>& files,
                                  const formats::TranslateText& translate);

} // namespace brovane::convert
