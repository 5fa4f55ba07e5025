/*
 * Reads attribute values from the archive's XML descriptions with pugixml and escapes text for
 * them. The constructor parses the whole text once and keeps the document; attribute searches it
 * anew on each call, and intAttribute converts the text attribute returns. tryParseKstXml turns
 * the constructor's KorgFormatException into null.
 */
#include "app/formats/kst_xml.h"

#include "app/formats/korg_format_exception.h"
#include "platform/markup.h"

#include <pugixml.hpp>

#include <charconv>

namespace brovane::formats {

struct KstXml::Impl {
    pugi::xml_document document;
};

namespace {

// The defaults expand references, so an attribute written "A&amp;B" reads as "A&B" and may differ
// from the bytes in the text.
constexpr unsigned kParseOptions = pugi::parse_default;

// Searches depth first; without a match the node returned is null and tests false.
pugi::xml_node firstWithAttribute(const pugi::xml_document& document, std::string_view element, std::string_view name)
{
    return document.find_node([&](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && std::string_view(node.name()) == element &&
               node.attribute(std::string(name).c_str());
    });
}

bool parseInto(pugi::xml_document& document, std::string_view text, pugi::xml_parse_result& result)
{
    // load_buffer parses its own copy, so the caller's text need not outlive the document. Text
    // without any element, empty text included, fails.
    result = document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    return static_cast<bool>(result);
}

} // namespace

KstXml::KstXml(std::string_view text, std::string_view where) : m_impl(std::make_unique<Impl>())
{
    pugi::xml_parse_result result;
    if (!parseInto(m_impl->document, text, result)) {
        // The parser's description is its own English, a value of the text like the place.
        throw KorgFormatException::fromSource(
            "KST: XML i pasaktë te {w}: {d} (bajti {o})",
            {{"w", std::string(where)}, {"d", result.description()}, {"o", std::to_string(result.offset)}},
            {"KST XML " + std::string(where), static_cast<std::size_t>(result.offset), {}});
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs that to delete it.
KstXml::~KstXml() = default;
KstXml::KstXml(KstXml&&) noexcept = default;
KstXml& KstXml::operator=(KstXml&&) noexcept = default;

std::optional<std::string> KstXml::attribute(std::string_view element, std::string_view name) const
{
    const pugi::xml_node node = firstWithAttribute(m_impl->document, element, name);
    // An attribute that is present but empty gives an empty string, not nullopt.
    if (!node) {
        return std::nullopt;
    }
    return std::string(node.attribute(std::string(name).c_str()).value());
}

std::optional<long long> KstXml::intAttribute(std::string_view element, std::string_view name) const
{
    const std::optional<std::string> text = attribute(element, name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    long long value = 0;
    const char* first = text->data();
    const char* last = text->data() + text->size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be the number: "-3" gives -3, while "12a", "+5", " 5" and values beyond
    // long long give none.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

std::unique_ptr<KstXml> tryParseKstXml(std::string_view text)
{
    try {
        return std::make_unique<KstXml>(text, "");
    }
    catch (const KorgFormatException&) {
        return nullptr;
    }
}

std::string xmlEscape(std::string_view text)
{
    return platform::escapeMarkup(text, platform::MarkupKind::xml);
}

} // namespace brovane::formats
