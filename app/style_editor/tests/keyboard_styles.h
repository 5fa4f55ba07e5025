// The keyboard's own styles of the test data for the byte-edit tests, a bank round trip as a save makes it, and the
// text of a refusal.
#pragma once

#include "app/formats/format_refusal.h"
#include "app/formats/korf_container.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::style_editor::test {

inline std::filesystem::path keyboardStylesFolder()
{
    return std::filesystem::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";
}

// Every style of every bank, the Pa600 sets first, the Pa1000 set last.
inline std::vector<formats::KorfItem> keyboardStyles()
{
    std::vector<std::filesystem::path> banks;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(keyboardStylesFolder()))
        if (entry.path().extension() == ".STY")
            banks.push_back(entry.path());
    std::sort(banks.begin(), banks.end(), [](const auto& a, const auto& b) {
        return (a.string().find("pa1000") != std::string::npos) < (b.string().find("pa1000") != std::string::npos) ||
               ((a.string().find("pa1000") != std::string::npos) == (b.string().find("pa1000") != std::string::npos) &&
                a < b);
    });
    std::vector<formats::KorfItem> out;
    for (const auto& bank : banks)
        for (const formats::KorfItem& item : formats::readKorfContainer(formats::readFileBytes(bank)).items)
            out.push_back(item);
    return out;
}

// The item as a bank holds it after a save: encoded and read again.
inline formats::KorfItem roundTrip(const formats::KorfItem& item)
{
    formats::KorfContainer bank = formats::readKorfContainer(
        formats::readFileBytes(keyboardStylesFolder() / "pa1000" / "new.SET" / "STYLE" / "USER01.STY"));
    bank.items = {item};
    return formats::readKorfContainer(formats::SharedBytes(bank.encode())).items.at(0);
}

inline std::string refusal(const std::function<void()>& edit)
{
    try {
        edit();
    }
    catch (const shell::UserError& e) {
        return e.what();
    }
    // A refusal of the formats and style operations the edit builds on.
    catch (const formats::FormatRefusal& e) {
        return e.what();
    }
    return "(accepted)";
}

} // namespace brovane::style_editor::test
