// Names put into the keyboard's XML files and into the catalogue's web page.
#include "platform/markup.h"

#include <gtest/gtest.h>

#include <array>

namespace brovane::platform {
namespace {

TEST(MarkupEscape, EachKindWritesItsOwnEntitiesAndLeavesEveryOtherByte)
{
    struct Case {
        std::string_view text;
        std::string_view xml;
        std::string_view html;
    };
    const std::array<Case, 7> cases{{
        {"", "", ""},
        {"Pop Ballad 1", "Pop Ballad 1", "Pop Ballad 1"},
        {"a&b<c>\"d'/", "a&amp;b&lt;c&gt;&quot;d'/", "a&amp;b&lt;c&gt;&quot;d&#39;&#47;"},
        // An entity already written is escaped again: the text is taken as it stands.
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"</script>", "&lt;/script&gt;", "&lt;&#47;script&gt;"},
        {"Këngë & Çifteli", "Këngë &amp; Çifteli", "Këngë &amp; Çifteli"},
        // Bytes that are not UTF-8 and NUL bytes pass through for the caller to judge.
        {std::string_view("\xFF<\0", 3), std::string_view("\xFF&lt;\0", 6), std::string_view("\xFF&lt;\0", 6)},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(escapeMarkup(c.text, MarkupKind::xml), c.xml) << c.text;
        EXPECT_EQ(escapeMarkup(c.text, MarkupKind::html), c.html) << c.text;
    }
}

} // namespace
} // namespace brovane::platform
