/*
 * Turns instrument description markup into a tree of named elements with attributes, dropping the
 * text between tags. parseXml scans from one "<" to the next, finds a tag's end with tagEnd, hands
 * what follows the name to readAttributes and hangs the element under the innermost open one.
 * Attribute values pass through decodeXmlEntities, which asks referenceAt about the ampersands it
 * meets. Markup that is merely odd is passed over, while a construct that never ends, nesting past
 * xmlMaximumDepth or a document without elements throws KorgFormatException. xmlDescendants lists
 * the elements of a finished tree as pointers.
 */
#include "app/sampler/import/xml_parser.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/import_text.h"

#include <cstdint>
#include <optional>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Entity names are scanned with this set. A hyphen, a dot or a non-ASCII byte stops the scan, and
// as no semicolon stands there, "&a-b;" stays plain text.
bool isWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code of a numeric reference's digits; anything past Unicode saturates, so long digit runs cannot overflow.
std::uint32_t referenceCode(std::string_view digits, int base)
{
    std::uint32_t code = 0;
    for (const char c : digits) {
        // ASCII digits sort below the letters, so comparing with '9' picks the case. Setting bit
        // 0x20 folds capitals: 'B' and 'b' both give 11.
        const std::uint32_t digit =
            c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        // A code past 0x10FFFF no longer changes, so the largest result is 0x10FFFF * 16 + 15 =
        // 0x10FFFFF, which fits in 32 bits.
        code = code > 0x10FFFF ? code : code * static_cast<std::uint32_t>(base) + digit;
    }
    return code;
}

// The reference at `at` (an ampersand): its replacement and its length, or none when it is no reference.
std::optional<std::pair<std::string, std::size_t>> referenceAt(std::string_view text, std::size_t at)
{
    std::size_t p = at + 1;
    // Captures p by reference, so it judges the place where the scan stopped: at least one
    // character was taken and a semicolon follows. "&;" and "&#;" are therefore no references.
    const auto ended = [&](std::size_t digitsStart) { return p > digitsStart && p < text.size() && text[p] == ';'; };
    if (p + 1 < text.size() && text[p] == '#' && text[p + 1] == 'x') {
        const std::size_t first = p + 2;
        p = first;
        while (p < text.size() && isHexDigit(text[p])) {
            ++p;
        }
        if (ended(first)) {
            std::string out;
            appendUtf8(out, referenceCode(text.substr(first, p - first), 16));
            // The length includes the semicolon: in "&#x41;" at 0 the digits span 3 to 5, giving
            // "A" and length 6.
            return std::pair{out, p + 1 - at};
        }
        // After a failed hex attempt the decimal branch starts over, finds 'x' where a digit
        // should be and returns none, so the ampersand stays as text.
        p = at + 1;
    }
    if (p < text.size() && text[p] == '#') {
        const std::size_t first = p + 1;
        p = first;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            ++p;
        }
        if (ended(first)) {
            std::string out;
            appendUtf8(out, referenceCode(text.substr(first, p - first), 10));
            return std::pair{out, p + 1 - at};
        }
        return std::nullopt;
    }
    const std::size_t first = p;
    while (p < text.size() && isWordCharacter(text[p])) {
        ++p;
    }
    if (!ended(first)) {
        return std::nullopt;
    }
    const std::string_view name = text.substr(first, p - first);
    static const std::pair<std::string_view, std::string_view> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    for (const auto& [entity, character] : named) {
        if (name == entity) {
            return std::pair{std::string(character), p + 1 - at};
        }
    }
    // An unknown name stays as it is written.
    return std::pair{std::string(text.substr(at, p + 1 - at)), p + 1 - at};
}

// The attribute pairs name="value" or name='value' of a tag's text after its name; anything else is passed over.
void readAttributes(std::string_view text, std::map<std::string, std::string>& attributes)
{
    // Every round skips a separator or takes a name of at least one character, so p advances even
    // when nothing matches. In a=1 b="2" the pieces a and 1 are passed over and b is stored.
    std::size_t p = 0;
    while (p < text.size()) {
        if (isSpace(text[p]) || text[p] == '=') {
            ++p;
            continue;
        }
        const std::size_t nameStart = p;
        while (p < text.size() && !isSpace(text[p]) && text[p] != '=') {
            ++p;
        }
        const std::size_t nameEnd = p;
        std::size_t q = p;
        while (q < text.size() && isSpace(text[q])) {
            ++q;
        }
        if (q >= text.size() || text[q] != '=') {
            continue; // every shorter name ends at the same place, so none of them can match either
        }
        ++q;
        while (q < text.size() && isSpace(text[q])) {
            ++q;
        }
        if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) {
            continue;
        }
        const std::size_t close = text.find(text[q], q + 1);
        if (close == std::string_view::npos) {
            continue;
        }
        // Decoding happens after the closing quote is found, so a "&quot;" inside the value cannot
        // end it early. A repeated name overwrites the earlier value.
        attributes[std::string(text.substr(nameStart, nameEnd - nameStart))] =
            decodeXmlEntities(text.substr(q + 1, close - q - 1));
        p = close + 1;
    }
}

// Where a tag opened at `open` ends: the first ">" outside a quoted value.
std::size_t tagEnd(std::string_view text, std::size_t open)
{
    for (std::size_t p = open + 1; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '>') {
            return p;
        }
        // The jump lands on the closing quote and the loop's own step moves past it, so the ">" in
        // <a b="x>y"> is not taken for the tag's end. An unclosed quote leaves the loop and
        // throws.
        if (c == '"' || c == '\'') {
            p = text.find(c, p + 1);
            if (p == std::string_view::npos) {
                break;
            }
        }
    }
    throw KorgFormatException(xmlDamagedText);
}

void collectDescendants(const XmlElement& element, std::vector<const XmlElement*>& out)
{
    // Depth is bounded by the parser, so this recursion is too.
    for (const XmlElement& child : element.children) {
        // Adding a child before its own descendants gives document order: a(b(c), d) yields b, c,
        // d.
        out.push_back(&child);
        collectDescendants(child, out);
    }
}

} // namespace

std::string decodeXmlEntities(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t p = 0;
    while (p < value.size()) {
        const std::size_t amp = value.find('&', p);
        if (amp == std::string_view::npos) {
            out.append(value.substr(p));
            break;
        }
        out.append(value.substr(p, amp - p));
        if (const auto reference = referenceAt(value, amp)) {
            out += reference->first;
            // Scanning resumes behind the reference, so its replacement is not decoded again:
            // "&amp;lt;" gives "&lt;", not "<".
            p = amp + reference->second;
        }
        else {
            out += '&';
            p = amp + 1;
        }
    }
    return out;
}

XmlElement parseXml(std::string_view text)
{
    std::optional<XmlElement> root;
    // The path from the root to the innermost open element, as pointers into root's tree.
    std::vector<XmlElement*> open;
    std::size_t position = 0;
    while (true) {
        const std::size_t lt = text.find('<', position);
        if (lt == std::string_view::npos) {
            break;
        }
        const std::string_view rest = text.substr(lt);
        // Moves position just past the terminator. Callers start the search behind the opening
        // marker, so "<!-->" does not count as a complete comment.
        const auto skipTo = [&](std::size_t from, std::string_view terminator) {
            const std::size_t found = text.find(terminator, from);
            if (found == std::string_view::npos) {
                throw KorgFormatException(xmlDamagedText);
            }
            position = found + terminator.size();
        };
        // The longer prefixes are tested before "<!", which also matches comments and CDATA
        // sections and would end them at the first ">" they contain.
        if (rest.starts_with("<!--")) {
            skipTo(lt + 4, "-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            skipTo(lt + 9, "]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            skipTo(lt + 2, "?>");
            continue;
        }
        if (rest.starts_with("<!")) {
            skipTo(lt + 2, ">");
            continue;
        }
        const std::size_t gt = tagEnd(text, lt);
        position = gt + 1;
        std::string_view inner = text.substr(lt + 1, gt - lt - 1);
        if (inner.starts_with('/')) {
            // Any end tag closes the open element, whatever name it carries.
            if (!open.empty()) {
                open.pop_back();
            }
            continue;
        }
        // Trailing spaces go first, so that the slash of "<a / >" is the last character when it is
        // tested.
        while (!inner.empty() && isSpace(inner.back())) {
            inner.remove_suffix(1);
        }
        const bool selfClosing = inner.ends_with('/');
        if (selfClosing) {
            inner.remove_suffix(1);
        }
        std::size_t nameStart = 0;
        while (nameStart < inner.size() && isSpace(inner[nameStart])) {
            ++nameStart;
        }
        std::size_t nameEnd = nameStart;
        while (nameEnd < inner.size() && !isSpace(inner[nameEnd]) && inner[nameEnd] != '/' && inner[nameEnd] != '>') {
            ++nameEnd;
        }
        if (nameEnd == nameStart) {
            continue;
        }
        XmlElement element;
        element.name = std::string(inner.substr(nameStart, nameEnd - nameStart));
        readAttributes(inner.substr(nameEnd), element.attributes);
        XmlElement* placed = nullptr;
        if (!open.empty()) {
            // The parent's children only grow while it is the innermost open element, so the pointers on the stack
            // stay valid.
            open.back()->children.push_back(std::move(element));
            placed = &open.back()->children.back();
        }
        else if (!root) {
            // Assigned at most once. After the root is closed, a further top-level element and
            // each of its children find open empty and root set, and are dropped.
            root = std::move(element);
            placed = &*root;
        }
        else {
            continue; // a second top-level element is neither kept nor opened
        }
        if (!selfClosing) {
            // At most 512 elements are open at once. A self-closing element is not pushed, so it
            // is still accepted inside the 512th.
            if (open.size() >= xmlMaximumDepth) {
                throw KorgFormatException(xmlDamagedText);
            }
            open.push_back(placed);
        }
    }
    // Elements still open when the text runs out are accepted as they stand; only the lack of any
    // element is an error here.
    if (!root) {
        throw KorgFormatException(xmlEmptyText);
    }
    // *root is part of an optional, so without std::move the whole tree would be copied.
    return std::move(*root);
}

// The pointers refer into root's tree: root must outlive the list, and no children vector may
// change while it is in use.
std::vector<const XmlElement*> xmlDescendants(const XmlElement& root)
{
    std::vector<const XmlElement*> out;
    collectDescendants(root, out);
    return out;
}

} // namespace brovane::sampler
