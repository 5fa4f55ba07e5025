/*
 * Turns archive bytes into a tree of nodes and back, and converts node names between their stored
 * one-byte form and UTF-8. Parsing is recursive: parseNode checks a length against the bytes that
 * are left before it reads, and returns the node with the offset just past it, which the parent
 * uses to find the next child. Encoding measures before it writes, because a node's size field
 * stands ahead of its body. The edit methods return copies and leave the node they are called on
 * as it was. Input that breaks the format ends in a KorgFormatException that carries the offset.
 */
#include "app/formats/kst_archive.h"
#include "app/formats/format_refusal.h"

#include "app/formats/korg_format_exception.h"
#include "platform/text.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace brovane::formats {

namespace {

constexpr std::size_t kSizeFieldLength = 4;
constexpr std::size_t kVersionFieldLength = 2;

std::string inQuotes(std::string_view latin1)
{
    return "\"" + kstNameToText(latin1) + "\"";
}

// `source` is one whole text of the reader's, with the names and bytes it tells as its values.
[[noreturn]] void fail(const char* source, platform::SourceTextError::Params params, const char* structure,
                       std::size_t offset)
{
    throw KorgFormatException::fromSource(source, std::move(params), {structure, offset, {}});
}

// A 0-terminated one-byte text at `offset`; the offset just past its 0 byte goes to `next`.
std::string readText(ByteView bytes, std::size_t offset, std::size_t& next)
{
    // An offset at or past the end goes straight to the failure, so memchr is not given a pointer
    // beyond the buffer or an empty range.
    if (offset < bytes.size()) {
        const void* zero = std::memchr(bytes.data() + offset, 0, bytes.size() - offset);
        if (zero != nullptr) {
            const auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes.data());
            // With "Leaf" stored at offset 10, its 0 byte is at 14, so next becomes 15 and the
            // text is 14 - 10 = 4 bytes long.
            next = end + 1;
            return {reinterpret_cast<const char*>(bytes.data() + offset), end - offset};
        }
    }
    fail("KST: emër pa fund te {o}", {{"o", std::to_string(offset)}}, "KST node text", offset);
}

KstParsedNode parseNode(const SharedBytes& bytes, std::size_t offset, int depth)
{
    const ByteView view = bytes.view();
    // Depth counts from 0 at the outermost node, so a node at depth 64 still parses and one at 65
    // is refused. This bounds the recursion whatever the input holds.
    if (depth > kKstMaxDepth) {
        fail("KST: pema shumë e thellë te {o}", {{"o", std::to_string(offset)}}, "KST node", offset);
    }
    std::size_t pos = 0;
    const std::string kindText = readText(view, offset, pos);
    KstNode node;
    if (kindText == "Root") {
        node.kind = KstNodeKind::Root;
        // readText leaves pos at or before the end of the view, so this subtraction cannot wrap
        // around.
        if (view.size() - pos < kVersionFieldLength) {
            fail("KST: madhësi jashtë skedarit te {o}", {{"o", std::to_string(pos)}}, "KST Root version", pos);
        }
        node.version = readBe16(view.data() + pos);
        pos += kVersionFieldLength;
    }
    else if (kindText == "Branch" || kindText == "Leaf") {
        node.kind = kindText == "Leaf" ? KstNodeKind::Leaf : KstNodeKind::Branch;
        // pos can be both start and result: readText takes the start by value and sets the
        // reference only when it has found the 0 byte.
        node.name = readText(view, pos, pos);
    }
    else {
        fail("KST: nyje e panjohur \"{k}\" te {o}", {{"k", kstNameToText(kindText)}, {"o", std::to_string(offset)}},
             "KST node", offset);
    }
    if (view.size() - pos < kSizeFieldLength) {
        fail("KST: madhësi jashtë skedarit te {o}", {{"o", std::to_string(pos)}}, "KST node size", pos);
    }
    const std::uint32_t size = readBe32(view.data() + pos);
    pos += kSizeFieldLength;
    // The size is compared with the bytes left, not pos + size with the total, because that sum
    // could overflow where size_t has 32 bits.
    if (size > view.size() - pos) {
        fail("KST: \"{n}\" del jashtë skedarit", {{"n", kstNameToText(node.name)}}, "KST node body", pos);
    }
    const std::size_t bodyEnd = pos + size;
    if (node.kind == KstNodeKind::Leaf) {
        node.data = bytes.slice(pos, size);
        return {std::move(node), bodyEnd};
    }
    // Every child takes at least its kind text and size field, so the walk always moves forward.
    while (pos < bodyEnd) {
        KstParsedNode child = parseNode(bytes, pos, depth + 1);
        // The child's own parse checked it against the whole buffer, not against this body. If
        // this body ends at 50 and the child at 60, the node is refused even in a 100-byte file.
        if (child.end > bodyEnd) {
            fail("KST: \"{n}\" s'mbyllet saktë", {{"n", kstNameToText(node.name)}}, "KST node", pos);
        }
        pos = child.end;
        node.children.push_back(std::move(child.node));
    }
    return {std::move(node), bodyEnd};
}

// Has to match what encodeInto writes ahead of the body. A Leaf named "Main.mid" takes 5 + 9 + 4 =
// 18 bytes, a Root 5 + 2 + 4 = 11.
std::size_t headerSize(const KstNode& node)
{
    const std::size_t kind = kstNodeKindText(node.kind).size() + 1;
    const std::size_t middle = node.kind == KstNodeKind::Root ? kVersionFieldLength : node.name.size() + 1;
    return kind + middle + kSizeFieldLength;
}

// Walks the whole subtree on each call. Nothing is cached, so the size stays right after children
// are exchanged.
std::size_t bodySize(const KstNode& node)
{
    if (node.kind == KstNodeKind::Leaf) {
        return node.data.size();
    }
    std::size_t total = 0;
    for (const KstNode& child : node.children) {
        total += child.encodedSize();
    }
    return total;
}

} // namespace

std::string_view kstNodeKindText(KstNodeKind kind)
{
    switch (kind) {
    case KstNodeKind::Root:
        return "Root";
    case KstNodeKind::Branch:
        return "Branch";
    case KstNodeKind::Leaf:
        break;
    }
    return "Leaf";
}

KstNode KstNode::root(std::vector<KstNode> children, std::uint16_t version)
{
    KstNode node;
    node.kind = KstNodeKind::Root;
    node.version = version;
    node.children = std::move(children);
    return node;
}

KstNode KstNode::branch(std::string name, std::vector<KstNode> children)
{
    KstNode node;
    node.kind = KstNodeKind::Branch;
    node.name = std::move(name);
    node.children = std::move(children);
    return node;
}

KstNode KstNode::leaf(std::string name, SharedBytes data)
{
    KstNode node;
    node.kind = KstNodeKind::Leaf;
    node.name = std::move(name);
    node.data = std::move(data);
    return node;
}

// The name is compared with the stored Latin-1 bytes. The pointer leads into this node's children
// and is good only while they stay in place.
const KstNode* KstNode::child(std::string_view childName) const
{
    for (const KstNode& c : children) {
        if (c.name == childName) {
            return &c;
        }
    }
    return nullptr;
}

const KstNode* KstNode::childWhere(const std::function<bool(std::string_view)>& test) const
{
    for (const KstNode& c : children) {
        if (test(c.name)) {
            return &c;
        }
    }
    return nullptr;
}

// A name that no child has gives an unchanged copy, not an error. The replacement may be one of
// this node's own children, since only the copy is written to.
KstNode KstNode::withChildReplaced(std::string_view childName, const KstNode& node) const
{
    KstNode copy = *this;
    for (KstNode& c : copy.children) {
        if (c.name == childName) {
            c = node;
        }
    }
    return copy;
}

KstNode KstNode::withData(SharedBytes newData) const
{
    // Starting from an empty child list drops the children, as withChildren in turn drops the
    // data: a changed node holds one or the other.
    KstNode copy = withChildren({});
    copy.data = std::move(newData);
    return copy;
}

KstNode KstNode::withChildren(std::vector<KstNode> newChildren) const
{
    KstNode copy;
    copy.kind = kind;
    copy.name = name;
    copy.version = version;
    copy.children = std::move(newChildren);
    return copy;
}

std::size_t KstNode::encodedSize() const
{
    return headerSize(*this) + bodySize(*this);
}

ByteVector KstNode::encode() const
{
    ByteVector out;
    out.reserve(encodedSize());
    encodeInto(out);
    return out;
}

void KstNode::encodeInto(ByteVector& out) const
{
    // Measured before the first append, so a node too large for the 32-bit size field throws
    // before its own header goes out.
    const std::size_t body = bodySize(*this);
    if (body > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("KST: nyja " + inQuotes(name) + " kalon 4 GB");
    }
    appendText(out, kstNodeKindText(kind));
    out.push_back(0);
    if (kind == KstNodeKind::Root) {
        appendBe16(out, version);
    }
    else {
        appendText(out, name);
        out.push_back(0);
    }
    appendBe32(out, static_cast<std::uint32_t>(body));
    if (kind == KstNodeKind::Leaf) {
        appendBytes(out, data.view());
        return;
    }
    for (const KstNode& c : children) {
        c.encodeInto(out);
    }
}

KstParsedNode parseKstNode(const SharedBytes& bytes, std::size_t offset)
{
    return parseNode(bytes, offset, 0);
}

KstNode parseKstArchive(const SharedBytes& bytes)
{
    KstParsedNode parsed = parseKstNode(bytes, 0);
    // parseNode has already refused a body that runs past the data, so a difference here means
    // bytes left over, such as a 90-byte tree in a 100-byte file.
    if (parsed.end != bytes.size()) {
        throw KorgFormatException::fromSource("KST: pema mbaron te {e} nga {s}",
                                              {{"e", std::to_string(parsed.end)}, {"s", std::to_string(bytes.size())}},
                                              {"KST tree", parsed.end, {}});
    }
    return std::move(parsed.node);
}

KstNode parseKstArchive(ByteView bytes)
{
    // Leaves share the storage they were parsed from, so a bare view is copied into storage that
    // can outlive the caller's buffer.
    return parseKstArchive(SharedBytes::copyOf(bytes));
}

std::string kstNameToText(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        // Latin-1 codes equal the code points 0 to 255. The cast keeps bytes above 0x7F from
        // turning negative where char is signed.
        platform::appendUtf8(out, static_cast<unsigned char>(ch));
    }
    return out;
}

std::string kstNameFromText(std::string_view utf8)
{
    std::optional<std::string> name = writableKstName(utf8);
    if (!name)
        throw FormatRefusal("KST: emri \"{n}\" ka shkronja që s'shkruhen me një bajt", {{"n", std::string(utf8)}});
    return std::move(*name);
}

std::optional<std::string> writableKstName(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Only two-byte sequences of U+0080..U+00FF fit one byte.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const auto next = static_cast<unsigned char>(utf8[i + 1]);
            if ((next & 0xC0) == 0x80) {
                // The lead byte gives the top two bits and the next byte the lower six: C3 AB
                // gives 0xC0 | 0x2B = 0xEB.
                out.push_back(static_cast<char>(((c & 0x03) << 6) | (next & 0x3F)));
                ++i;
                continue;
            }
        }
        // Reached by characters above 255, by a stray continuation byte and by a sequence cut off
        // at the end of the text.
        return std::nullopt;
    }
    return out;
}

} // namespace brovane::formats
