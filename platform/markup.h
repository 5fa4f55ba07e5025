#pragma once
// Texts from outside (names, paths, messages) put into XML or HTML so that they read as they stand.

#include <string>
#include <string_view>

namespace brovane::platform {

// Where the text goes: an XML file of a keyboard, whose writers and searches expect no more than the four entities,
// or a web page, where a single-quoted attribute and a "</" inside a script must not end early either.
enum class MarkupKind { xml, html };

// "&", "<", ">" and '"' as entities; for a page also "'" (&#39;) and "/" (&#47;). Every other byte, UTF-8 or not,
// stays as it is.
std::string escapeMarkup(std::string_view text, MarkupKind kind);

} // namespace brovane::platform
