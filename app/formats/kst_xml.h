// The XML descriptions inside Pa5X archives (ClipDescription.xml, SceneDescription.xml, ...).
//
// Values are read through an XML parser. Edits never go through it: they change the text itself, so every byte an
// edit does not name (spacing, attribute order, line ends, bytes that are not valid UTF-8) stays as it was.
#pragma once

#include "app/formats/bytes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::formats {

class KstXml {
  public:
    // KorgFormatException "KST: XML i pasaktë te <where>: <reason>" when the text is not well formed.
    KstXml(std::string_view text, std::string_view where);
    ~KstXml();
    KstXml(KstXml&&) noexcept;
    KstXml& operator=(KstXml&&) noexcept;

    // The attribute of the first element (document order) of that name that has it.
    std::optional<std::string> attribute(std::string_view element, std::string_view name) const;
    // The same read as an optionally negative decimal integer; none when absent or not such a number.
    std::optional<long long> intAttribute(std::string_view element, std::string_view name) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Null when the text is not well formed (for readers that fall back to defaults).
std::unique_ptr<KstXml> tryParseKstXml(std::string_view text);

// "&" "<" ">" and the double quote written as XML references.
std::string xmlEscape(std::string_view text);

inline std::string_view textOf(ByteView bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline SharedBytes bytesOfText(std::string_view text)
{
    return SharedBytes(ByteVector(text.begin(), text.end()));
}

} // namespace brovane::formats
