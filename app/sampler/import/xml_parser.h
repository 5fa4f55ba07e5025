// The program's own small XML reader for instrument descriptions: elements and their attributes, no text. It reads
// what those files hold in practice and refuses only unterminated markup, so a slightly broken preset still opens.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::sampler {

inline constexpr const char* xmlEmptyText = "XML bosh";
inline constexpr const char* xmlDamagedText = "XML i dëmtuar";

// Deeper nesting than any instrument description needs is refused as damaged, so the tree and its destruction stay
// within the stack whatever the file holds.
inline constexpr std::size_t xmlMaximumDepth = 512;

struct XmlElement {
    std::string name;                              // as written
    std::map<std::string, std::string> attributes; // values with entities decoded
    std::vector<XmlElement> children;              // in document order
};

// The document's first top-level element. formats::KorgFormatException "XML bosh" without any element, "XML i
// dëmtuar" for an unterminated comment, CDATA section, processing instruction, declaration or tag.
XmlElement parseXml(std::string_view text);

// The entity and character references of an attribute value, replaced in one pass.
std::string decodeXmlEntities(std::string_view value);

// Every element below `root` (not root itself) in document order.
std::vector<const XmlElement*> xmlDescendants(const XmlElement& root);

} // namespace brovane::sampler
