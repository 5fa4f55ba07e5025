// The archive tree of Pa5X styles, pads and keyboard sets: Root, Branch and Leaf nodes, read and written byte for
// byte.
//
// A serialised node is its kind text and a 0 byte, then for the Root a big-endian 16-bit version, for the others
// the name and a 0 byte, then a big-endian 32-bit body size and the body: a Leaf's data, or the serialised children
// one after another. Kinds and names are one byte per character (Latin-1). An archive file is one Root whose body
// ends at the last byte.
#pragma once

#include "app/formats/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

enum class KstNodeKind { Root, Branch, Leaf };

// "Root", "Branch" or "Leaf".
std::string_view kstNodeKindText(KstNodeKind kind);

// Nodes are values: an edit builds new nodes and never changes one in place.
struct KstNode {
    KstNodeKind kind = KstNodeKind::Leaf;
    std::string name;              // Latin-1 bytes as stored; empty for the Root
    std::uint16_t version = 0x100; // written for the Root only
    SharedBytes data;              // Leaf only
    std::vector<KstNode> children; // Root and Branch, in stored order

    static KstNode root(std::vector<KstNode> children, std::uint16_t version = 0x100);
    static KstNode branch(std::string name, std::vector<KstNode> children);
    static KstNode leaf(std::string name, SharedBytes data);

    bool isLeaf() const { return kind == KstNodeKind::Leaf; }
    bool isBranch() const { return kind == KstNodeKind::Branch; }

    // The first child with exactly that name, or null.
    const KstNode* child(std::string_view childName) const;
    // The first child whose name passes the test, or null.
    const KstNode* childWhere(const std::function<bool(std::string_view)>& test) const;
    // A copy with every child of that name replaced by the node, order kept.
    KstNode withChildReplaced(std::string_view childName, const KstNode& node) const;

    // The same node (kind, name, version) with other data or other children.
    KstNode withData(SharedBytes newData) const;
    KstNode withChildren(std::vector<KstNode> newChildren) const;

    std::size_t encodedSize() const;
    ByteVector encode() const;
    void encodeInto(ByteVector& out) const;

    friend bool operator==(const KstNode&, const KstNode&) = default;
};

struct KstParsedNode {
    KstNode node;
    std::size_t end = 0; // offset just past the node
};

// Nodes nest no deeper than this; keyboard-made archives use about eight levels.
inline constexpr int kKstMaxDepth = 64;

// The node at `offset`. KorgFormatException "KST: nyje e panjohur \"<kind>\" te <offset>",
// "KST: emër pa fund te <offset>", "KST: madhësi jashtë skedarit te <offset>", "KST: \"<name>\" del jashtë
// skedarit" or "KST: \"<name>\" s'mbyllet saktë". Leaf data shares the storage of `bytes`.
KstParsedNode parseKstNode(const SharedBytes& bytes, std::size_t offset);

// The Root of an archive; KorgFormatException "KST: pema mbaron te <end> nga <length>" when the tree does not end
// at the last byte.
KstNode parseKstArchive(const SharedBytes& bytes);
KstNode parseKstArchive(ByteView bytes);

// Names are stored one byte per character. These convert between that form and the program's UTF-8 text;
// FormatRefusal when a character is above 255 (such a name cannot be written).
std::string kstNameToText(std::string_view latin1);
std::string kstNameFromText(std::string_view utf8);
// The same without the throw: std::nullopt for a name that cannot be written.
std::optional<std::string> writableKstName(std::string_view utf8);

} // namespace brovane::formats
