#include "app/shell/user_error.h"
#include "app/style_ops/style_names.h"

#include "app/formats/korf_record.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_ops {
namespace {

const char* const kEmpty = "Emri është bosh";
const char* const kTooLong = "Emri ka më shumë se 28 shkronja";
const char* const kCharacters =
    "Lejohen vetëm shkronja latine pa diakritikë, shifra dhe shenja të zakonshme (ë, ç nuk lejohen)";

TEST(StyleNames, ValidateGivesTheFirstMatchingRefusal)
{
    struct Case {
        std::string name;
        const char* message; // null: valid
    };
    const std::vector<Case> cases{
        {"Pop Ballad", nullptr},
        {std::string(28, 'A'), nullptr},
        {" " + std::string(27, 'B'), nullptr},
        {"~ !#$%&'()*+,-./0123456789:;", nullptr},
        {"", kEmpty},
        {"   \t ", kEmpty},
        {std::string(29, 'A'), kTooLong},
        {"Këngë", kCharacters},
        {"Tab\there", kCharacters},
        {std::string(27, 'A') + "ç", kCharacters}, // 28 characters, so the letter is what is refused
        {std::string(28, 'A') + "ç", kTooLong},
    };
    for (const Case& c : cases) {
        const auto message = validateStyleName(c.name);
        if (c.message == nullptr)
            EXPECT_FALSE(message.has_value()) << c.name << ": " << message.value_or("");
        else
            EXPECT_EQ(message.value_or("(valid)"), c.message) << c.name;
    }
}

TEST(StyleNames, RenameWritesEveryRecordAndSharesTheChunks)
{
    testing::StyleFixture fixture;
    fixture.name = "Old";
    const formats::KorfItem style = fixture.item(3);
    ASSERT_EQ(style.entries.size(), 2u);

    const formats::KorfItem renamed = renameStyle(style, " New Name");
    ASSERT_EQ(renamed.entries.size(), style.entries.size());
    for (std::size_t i = 0; i < style.entries.size(); ++i) {
        EXPECT_EQ(formats::korfEntryName(renamed.entries[i]), " New Name");
        EXPECT_EQ(formats::korfRecordSlot(renamed.entries[i].record.view()), 3);
        EXPECT_TRUE(renamed.entries[i].chunk.isSameSliceAs(style.entries[i].chunk));
    }
}

TEST(StyleNames, RenameRefusesWithTheCheckText)
{
    testing::StyleFixture fixture;
    const formats::KorfItem style = fixture.item();
    for (const std::string& name : {std::string("  "), std::string(29, 'x'), std::string("Çaj")}) {
        try {
            renameStyle(style, name);
            ADD_FAILURE() << "accepted " << name;
        }
        catch (const shell::UserError& e) {
            EXPECT_EQ(std::string(e.what()), *validateStyleName(name));
        }
    }
}

} // namespace
} // namespace brovane::style_ops
