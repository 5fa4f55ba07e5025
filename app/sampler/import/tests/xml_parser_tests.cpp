// The instrument descriptions' XML reader: the tree and attributes it builds, the markup it passes over, the
// one-pass entity decoding, and the unterminated constructs it refuses.
#include "app/sampler/import/tests/format_message.h"
#include "app/sampler/import/xml_parser.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

using test::formatMessageOf;

std::string nested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "<a>";
    }
    return text;
}

TEST(XmlParser, BuildsTheTreeOfTheFirstTopLevelElement)
{
    const XmlElement root = parseXml("<?xml version=\"1.0\"?>\n<!DOCTYPE x>\n<!-- <fake/> -->"
                                     "<DecentSampler a='1' b = \"two\">text<![CDATA[<no/>]]>"
                                     "<groups><group v=\"x\"/><group/></groups><ui/></DecentSampler>"
                                     "<second/>");
    EXPECT_EQ(root.name, "DecentSampler");
    EXPECT_EQ(root.attributes, (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "groups");
    ASSERT_EQ(root.children[0].children.size(), 2u);
    EXPECT_EQ(root.children[0].children[0].attributes.at("v"), "x");
    EXPECT_EQ(root.children[1].name, "ui");
    // Every element below the root, in document order.
    std::vector<std::string> names;
    for (const XmlElement* element : xmlDescendants(root)) {
        names.push_back(element->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"groups", "group", "group", "ui"}));
}

TEST(XmlParser, TagsAndAttributesAsTheyAreWritten)
{
    // A ">" inside quotes does not end the tag; unquoted values are not attributes; the last of a repeated one wins.
    const XmlElement root = parseXml("<r path=\"a>b.wav\" q='say \"hi\"' bare=3 x=\"1\" x=\"2\" empty=\"\"  >"
                                     "<child k=\"v\"/ ></r>");
    EXPECT_EQ(root.attributes, (std::map<std::string, std::string>{
                                   {"path", "a>b.wav"}, {"q", "say \"hi\""}, {"x", "2"}, {"empty", ""}}));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].attributes.at("k"), "v");

    // Another end tag's name still closes the open element.
    const XmlElement closed = parseXml("<a><b></c><d/></a>");
    ASSERT_EQ(closed.children.size(), 2u);
    EXPECT_EQ(closed.children[1].name, "d");
    // A tag without a name is passed over, and so is a stray end tag at the top.
    EXPECT_EQ(parseXml("</x>< ><a/>").name, "a");
}

TEST(XmlParser, EntitiesAreDecodedInOnePass)
{
    const struct {
        const char* written;
        const char* decoded;
    } cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&#x41;&#66;", "AB"},
        {"&nbsp;", "&nbsp;"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"a & b &amp c", "a & b &amp c"},
        {"&#X41;&#x;&#;", "&#X41;&#x;&#;"},
        {"&#xE9;&#8364;", "\xC3\xA9\xE2\x82\xAC"},
        {"&#0;&#xD800;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(parseXml(std::string("<r v=\"") + c.written + "\"/>").attributes.at("v"), c.decoded);
    }
}

TEST(XmlParser, EmptyAndUnterminatedDocumentsAreRefused)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "XML bosh"},
        {"just text", "XML bosh"},
        {"<!-- only a comment --><?pi?>", "XML bosh"},
        {"<a/><!-- open", "XML i dëmtuar"},
        {"<a><![CDATA[ open", "XML i dëmtuar"},
        {"<?xml open", "XML i dëmtuar"},
        {"<!DOCTYPE open", "XML i dëmtuar"},
        {"<a b=\"open>", "XML i dëmtuar"},
        {"<a", "XML i dëmtuar"},
        {nested(xmlMaximumDepth + 1), "XML i dëmtuar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(formatMessageOf([&] { parseXml(c.text); }), c.message);
    }
    // Nesting up to the limit is read.
    EXPECT_EQ(xmlDescendants(parseXml(nested(xmlMaximumDepth))).size(), xmlMaximumDepth - 1);
}

} // namespace
} // namespace brovane::sampler
