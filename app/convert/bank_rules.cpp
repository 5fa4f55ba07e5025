#include "app/convert/bank_rules.h"

#include "app/convert/file_name_rules.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <charconv>
#include <set>
#include <stdexcept>

namespace brovane::convert {

namespace {

BankNumberTable numberedNames(std::string_view word, int first, int count, int firstNumber)
{
    BankNumberTable table;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        table.emplace_back(std::string(word) + (n < 10 ? "0" : "") + std::to_string(n), firstNumber + i);
    }
    return table;
}

// The segments of a relative path, either separator.
std::vector<std::string_view> pathSegments(std::string_view path)
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            segments.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    return segments;
}

} // namespace

const BankNumberTable& pa4xBankNumbers()
{
    static const BankNumberTable table = [] {
        BankNumberTable t = numberedNames("FAVORITE", 1, 10, 20);
        const BankNumberTable user = numberedNames("USER", 1, 3, 17);
        t.insert(t.end(), user.begin(), user.end());
        return t;
    }();
    return table;
}

const BankNumberTable& padBankNumbers()
{
    static const BankNumberTable table = numberedNames("USER", 1, 10, 20);
    return table;
}

const BankNumberTable& keyboardSetBankNumbers()
{
    static const BankNumberTable table = numberedNames("USER", 1, 12, 11);
    return table;
}

const BankNumberTable& pa4xBankNumbers(std::string_view kind)
{
    if (kind == "STYLE")
        return pa4xBankNumbers();
    if (kind == "PAD")
        return padBankNumbers();
    if (kind == "KEYBOARDSET")
        return keyboardSetBankNumbers();
    // The kinds are the program's own names, never read from a file.
    throw std::invalid_argument("Unknown kind of bank: " + std::string(kind));
}

std::string kstBankFolder(std::string_view relativePath)
{
    const auto segments = pathSegments(relativePath);
    return segments.size() < 2 ? std::string("User 01") : std::string(segments[segments.size() - 2]);
}

KstFileSortKey kstFileSortKey(std::string_view relativePath)
{
    const auto segments = pathSegments(relativePath);
    const std::string_view fileName = segments.back();
    KstFileSortKey key{segments.size() < 2 ? std::string() : shell::lowerAscii(segments[segments.size() - 2]),
                       KstFileSortKey::kNoLeadingNumber, shell::lowerAscii(fileName)};
    const std::string_view word = fileName.substr(0, fileName.find(' '));
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (!word.empty() && error == std::errc() && end == word.data() + word.size())
        key.number = number;
    return key;
}

int compareKstFilePaths(std::string_view a, std::string_view b)
{
    const auto order = kstFileSortKey(a) <=> kstFileSortKey(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

FolderBankAssignment assignFolderBanks(const std::vector<KstBankFile>& files, int capacity,
                                       std::vector<std::string>& dropped)
{
    std::map<std::string, std::pair<int, int>> banks; // name -> (index, items placed)
    FolderBankAssignment placed;
    for (const KstBankFile& file : files) {
        const std::string folder = kstBankFolder(file.relativePath);
        for (int n = 1;; ++n) {
            const std::string candidate = n == 1 ? folder : folder + " " + std::to_string(n);
            auto found = banks.find(candidate);
            const int index = found != banks.end() ? found->second.first : static_cast<int>(banks.size());
            if (index >= capacity) {
                dropped.push_back(file.name);
                break;
            }
            if (found == banks.end())
                found = banks.emplace(candidate, std::pair{index, 0}).first;
            if (found->second.second < kPa4xBankItems) {
                ++found->second.second;
                placed.emplace_back(file.relativePath, candidate);
                break;
            }
        }
    }
    return placed;
}

std::map<std::string, std::string> nameBankFiles(const FolderBankAssignment& bankOf, const BankNumberTable& numbers,
                                                 std::string_view extension, bool keepNames,
                                                 std::map<std::string, int>& numbersOut,
                                                 std::vector<std::string>& notes, std::string_view noteText)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& [path, bank] : bankOf)
        if (seen.insert(bank).second)
            names.push_back(bank);

    std::map<std::string, int> numberOf(numbers.begin(), numbers.end());
    std::map<std::string, std::string> owned; // bank name -> the standard name it owns
    std::set<std::string> ownedNames;
    for (const std::string& name : names) {
        std::string standard = shell::upperAscii(bankFileName(name, ""));
        if (numberOf.contains(standard) && ownedNames.insert(standard).second)
            owned.emplace(name, std::move(standard));
    }
    std::vector<std::string> free;
    for (const auto& [standard, number] : numbers)
        if (!ownedNames.contains(standard))
            free.push_back(standard);

    std::map<std::string, std::string> fileOfBank;
    std::set<std::string> stemsTaken; // upper case
    std::size_t nextFree = 0;
    for (const std::string& name : names) {
        std::string slot;
        const auto own = owned.find(name);
        if (own != owned.end()) {
            slot = own->second;
        }
        else {
            if (nextFree == free.size())
                throw std::logic_error("More banks than standard bank names");
            slot = free[nextFree++];
        }
        std::string stem = slot;
        if (keepNames && own == owned.end()) {
            const std::string kept = cleanFileName(players::safeStyleFileName(name));
            const std::string upper = shell::upperAscii(kept);
            if (!kept.empty() && !isUnsafeFileName(kept) && !numberOf.contains(upper) && !stemsTaken.contains(upper))
                stem = kept;
        }
        stemsTaken.insert(shell::upperAscii(stem));
        const std::string fileName = stem + std::string(extension);
        numbersOut[shell::upperAscii(fileName)] = numberOf.at(slot);
        if (stem != name && !noteText.empty())
            notes.push_back(shell::translate(noteText, {{"n", shell::inQuotes(name)}, {"f", stem}}));
        fileOfBank.emplace(name, fileName);
    }

    std::map<std::string, std::string> result;
    for (const auto& [path, bank] : bankOf)
        result.emplace(path, fileOfBank.at(bank));
    return result;
}

} // namespace brovane::convert
