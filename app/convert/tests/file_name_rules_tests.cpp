// The file-name rules of new sets, banks and folders, case by case.
#include "app/convert/file_name_rules.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

// Whitespace is trimmed at both ends only, so the tab inside a name stays while the one in front
// of "Live" goes. Each of the nine forbidden characters becomes an underscore of its own.
TEST(FileNameRules, CleanFileNameReplacesForbiddenCharactersAndTrims)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  My:Set?  ", "My_Set_"},       {"   ", ""}, {"", ""}, {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"Ballads.", "Ballads."},         // trailing dots stay
        {"Këngë\tDasmë", "Këngë\tDasmë"}, // letters outside ASCII and control characters stay
        {"\t Live \r\n", "Live"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(cleanFileName(text), expected) << "for [" << text << "]";
}

TEST(FileNameRules, UnsafeNames)
{
    // A device name counts in any letter case, but only as the whole name: "nul" is unsafe,
    // "CONSOLE" and "CON.STY" are not. COM takes exactly one digit, 0 included, so "COM10" passes.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},         {"Ballads.", true}, {"a|b", true},       {"nul", true},      {"Lpt9", true},
        {"con", true},      {"Aux", true},      {"COM0", true},      {"PRN", true},      {"x?", true},
        {"CONSOLE", false}, {"COM10", false},   {"Ballads ", false}, {"CON.STY", false}, {"Ballads", false},
        {"LPT", false},     {"COMX", false},    {"Këngë", false},
    };
    for (const auto& [name, unsafe] : cases)
        EXPECT_EQ(isUnsafeFileName(name), unsafe) << "for [" << name << "]";
}

TEST(FileNameRules, BankFileNames)
{
    struct Case {
        std::string name;
        std::string extension;
        std::string expected;
    };
    // The first way needs USER or FAVORITE in any letter case, then a number and nothing more; it
    // gives capitals and at least two digits, so "user 3" becomes USER03 and 123 stays whole. The
    // second way turns letters into plain ASCII, keeps 16 characters without counting the
    // extension, and names an empty bank STYLE.
    const std::vector<Case> cases = {
        {"FAVORITE 02", ".STY", "FAVORITE02.STY"},
        {"user 3", ".STY", "USER03.STY"},
        {"Favorite10", ".STY", "FAVORITE10.STY"},
        {"USER 123", ".STY", "USER123.STY"},
        {"  user\t7 ", ".PAD", "USER07.PAD"},
        {"USER", ".STY", "USER.STY"},                                   // no digits: the second way
        {"User 01 2", ".PRF", "User 01 2.PRF"},                         // text after the number: the second way
        {"Dasma: Këngë/Valle e gjatë", ".STY", "Dasma_ Kenge_Val.STY"}, // 16 characters, then cleaned
        {"Нова песна", ".STY", "Nova pesna.STY"},
        {"", ".STY", "STYLE.STY"},
        {"a?b", ".PAD", "a_b.PAD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bankFileName(c.name, c.extension), c.expected) << "for [" << c.name << "]";
}

TEST(FileNameRules, SetFolderNames)
{
    // The extension is looked for, in any letter case, before trailing dots and spaces go.
    // "Dasma.KST." ends with a dot, so its .KST stays, the dot is dropped and a second .KST is
    // added. When no name is left, as with ".SET", there is no result.
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {"Live.set", ".SET", "Live.SET"},        {"Live. .", ".SET", "Live.SET"},
        {". . .", ".SET", std::nullopt},         {"", ".SET", std::nullopt},
        {"   ", ".KST", std::nullopt},           {":", ".SET", "_.SET"},
        {"Dasma", ".KST", "Dasma.KST"},          {"Dasma.kst", ".KST", "Dasma.KST"},
        {"Dasma.KST.", ".KST", "Dasma.KST.KST"}, // the extension is only dropped when the name ends with it
        {" My:Set? ", ".SET", "My_Set_.SET"},    {".SET", ".SET", std::nullopt},
    };
    for (const auto& [name, extension, expected] : cases)
        EXPECT_EQ(normalizeSetFolderName(name, extension), expected) << "for [" << name << "]";
}

} // namespace
} // namespace brovane::convert
