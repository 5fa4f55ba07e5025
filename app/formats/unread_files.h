// Files of a set that the reader could not read, and why, in the user's words. The reader's own message stays for
// the log; the screens show the reason, translated, beside the file's place in the set.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/formats/source_text.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

struct UnreadFile {
    std::string relativePath;          // the file's place in the set, '/' separators
    std::string message;               // the reader's text, for the log
    std::optional<std::size_t> offset; // the byte where reading stopped, when the reader knows it
};

// The banks of a Pa4X set that did not parse, from the reader's warnings: they stay untouched files of the set. The
// byte place is known when the reader's message ends in "at <byte>".
std::vector<UnreadFile> unreadFilesOf(const SetDocument& document);

// The styles, keyboard sets and pads of a KST whose archives did not read, in the document's order.
std::vector<UnreadFile> unreadFilesOf(const KstDocument& document);

// Why the file did not read: cut short, not a file of the keyboard at all, or content that does not fit the format.
SourceText unreadFileReason(const UnreadFile& file);

// "USER02.STY (the file ends early ...); PAD/PAD01.PAD (...)", translated: the files and reasons for a status line
// or a message, at most `most` files named and the rest counted.
std::string unreadFilesText(const std::vector<UnreadFile>& files, const TranslateText& translate, std::size_t most = 5,
                            std::string_view separator = "; ");

} // namespace brovane::formats
