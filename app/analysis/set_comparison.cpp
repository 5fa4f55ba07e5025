/*
 * Compares the styles of two sets, first by content and then by name, and prepares the result for
 * a page. compareSetItems flattens both sets with listStyles, pairs equal content, pairs what is
 * left by name, reports the rest as found on one side only and sorts the rows. SetComparePageState
 * keeps those rows with their counts, and visibleRows picks from them by the filter without
 * comparing again.
 */
#include "app/analysis/set_comparison.h"

#include "app/formats/bank_tables.h"

#include "app/formats/korg_format_exception.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace brovane::analysis {

namespace {

// Within compareSetItems a style is known by its index in the listed vector, so neither list may
// be reordered while a comparison runs.
struct ListedStyle {
    formats::SlotRef place;
    std::string name;
    std::shared_ptr<const formats::StyleFingerprint> fingerprint;
};

std::vector<ListedStyle> listStyles(const formats::SetDocument& document, merge::StyleMarks& marks)
{
    std::vector<ListedStyle> styles;
    for (const formats::StyleBank& bank : document.banks)
        for (const formats::KorfItem& item : bank.file.items)
            styles.push_back({{bank.key, item.slot()}, merge::styleName(item), marks.fingerprint(item)});
    return styles;
}

// Makes "Live Band " and "live band" the same name for pairing. Only ASCII letters are lowered.
std::string nameKey(std::string_view name)
{
    return shell::lowerAscii(shell::trimmed(name));
}

} // namespace

std::string_view compareOutcomeLabel(CompareOutcome outcome)
{
    switch (outcome) {
    case CompareOutcome::identical:
        return "Identike te të dy";
    case CompareOutcome::onlyA:
        return "Vetëm te A";
    case CompareOutcome::onlyB:
        return "Vetëm te B";
    case CompareOutcome::sameNameDifferent:
        return "I njëjti emër, përmbajtje tjetër";
    }
    // Reached only by a value outside the enumeration, which gets an empty label.
    return {};
}

// Only format errors are turned into a missing tempo; other exceptions pass through.
std::optional<int> fingerprintTempo(const formats::StyleFingerprint& fingerprint)
{
    if (!fingerprint.style)
        return std::nullopt;
    try {
        return fingerprint.style->tempo();
    }
    catch (const formats::KorgFormatException&) {
        return std::nullopt; // damaged settings: the style is listed without a tempo
    }
}

// Rows follow B: each B style gets exactly one row, which gathers the places of all A styles that
// match it. If A holds a style twice and B once, there is one row with two A places; if B holds it
// twice as well, there are two such rows. A styles that no B style met get a row each at the end.
std::vector<SetCompareRow> compareSetItems(const formats::SetDocument& a, const formats::SetDocument& b,
                                           merge::StyleMarks& marks)
{
    const std::vector<ListedStyle> itemsA = listStyles(a, marks);
    const std::vector<ListedStyle> itemsB = listStyles(b, marks);

    // Candidates by hash; bytes are compared only where two hashes agree.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> aByHash;
    for (std::size_t i = 0; i < itemsA.size(); ++i)
        aByHash[itemsA[i].fingerprint->hash].push_back(i);

    std::vector<SetCompareRow> rows;
    std::vector<bool> matchedA(itemsA.size(), false);
    std::vector<std::size_t> remainingB;
    for (std::size_t j = 0; j < itemsB.size(); ++j) {
        const ListedStyle& styleB = itemsB[j];
        std::vector<std::size_t> same;
        // A shared hash alone proves nothing, so each candidate must also pass sameContent before
        // it counts as identical.
        if (const auto candidates = aByHash.find(styleB.fingerprint->hash); candidates != aByHash.end())
            for (const std::size_t i : candidates->second)
                if (merge::sameContent(*itemsA[i].fingerprint, *styleB.fingerprint))
                    same.push_back(i);
        if (same.empty()) {
            remainingB.push_back(j);
            continue;
        }
        SetCompareRow row{CompareOutcome::identical,
                          styleB.name,
                          {},
                          {styleB.place},
                          fingerprintTempo(*itemsA[same.front()].fingerprint),
                          fingerprintTempo(*styleB.fingerprint)};
        for (const std::size_t i : same) {
            matchedA[i] = true;
            row.placesA.push_back(itemsA[i].place);
        }
        rows.push_back(std::move(row));
    }

    // Built only after all of B has been checked for equal content, so an A style found identical
    // does not return as a different one. Say A has one "Live" and B has that same "Live" plus
    // another of that name: the first is identical, the second is only in B.
    std::map<std::string, std::vector<std::size_t>> groupsA;
    for (std::size_t i = 0; i < itemsA.size(); ++i)
        if (!matchedA[i])
            groupsA[nameKey(itemsA[i].name)].push_back(i);

    // Kept apart from the groups, which stay whole: several B styles of one name can each pair
    // with the same A styles.
    std::vector<bool> pairedA(itemsA.size(), false);
    for (const std::size_t j : remainingB) {
        const ListedStyle& styleB = itemsB[j];
        const auto group = groupsA.find(nameKey(styleB.name));
        if (group == groupsA.end()) {
            rows.push_back({CompareOutcome::onlyB,
                            styleB.name,
                            {},
                            {styleB.place},
                            std::nullopt,
                            fingerprintTempo(*styleB.fingerprint)});
            continue;
        }
        // A's tempo is that of the first style in the group, while the places of the whole group
        // are listed.
        SetCompareRow row{CompareOutcome::sameNameDifferent,
                          styleB.name,
                          {},
                          {styleB.place},
                          fingerprintTempo(*itemsA[group->second.front()].fingerprint),
                          fingerprintTempo(*styleB.fingerprint)};
        for (const std::size_t i : group->second) {
            pairedA[i] = true;
            row.placesA.push_back(itemsA[i].place);
        }
        rows.push_back(std::move(row));
    }

    for (std::size_t i = 0; i < itemsA.size(); ++i)
        if (!matchedA[i] && !pairedA[i])
            rows.push_back({CompareOutcome::onlyA,
                            itemsA[i].name,
                            {itemsA[i].place},
                            {},
                            fingerprintTempo(*itemsA[i].fingerprint),
                            std::nullopt});

    // The lower-cased names once per row, not once per comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(shell::lowerAscii(rows[i].name), i);
    // Outcomes sort by their enumeration value, so the order of declaration is the order of the
    // groups shown. The comparison reads rows through the stored index, so rows must stay in place
    // until sorting is done.
    std::sort(keys.begin(), keys.end(), [&rows](const auto& left, const auto& right) {
        const auto outcomeLeft = static_cast<int>(rows[left.second].outcome);
        const auto outcomeRight = static_cast<int>(rows[right.second].outcome);
        if (outcomeLeft != outcomeRight)
            return outcomeLeft < outcomeRight;
        return left.first < right.first;
    });
    // Each index occurs once in keys, so no row is moved out twice.
    std::vector<SetCompareRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(rows[key.second]));
    return sorted;
}

// For "LIVE.STY: reason" the part before the first ": " is tested as a style bank's file name, and
// the whole warning is returned. Warnings without that separator, or led by a path with "/", are
// passed over.
std::vector<std::string> unreadStyleBanks(const formats::SetDocument& set)
{
    // A bank that did not read is listed as a plain file, with a warning led by its file name.
    std::vector<std::string> unread;
    for (const std::string& warning : set.warnings) {
        const std::size_t colon = warning.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string name = warning.substr(0, colon);
        if (name.find('/') == std::string::npos && formats::isStyleBankFileName(name))
            unread.push_back(warning);
    }
    return unread;
}

// Either set may be null: there are no rows then, but the unread banks of the set that is present
// are still listed. The filter is left as it was.
void SetComparePageState::rebuild(const formats::SetDocument* a, const formats::SetDocument* b,
                                  merge::StyleMarks& marks)
{
    unreadA = a ? unreadStyleBanks(*a) : std::vector<std::string>{};
    unreadB = b ? unreadStyleBanks(*b) : std::vector<std::string>{};
    rows = a && b ? compareSetItems(*a, *b, marks) : std::vector<SetCompareRow>{};
    counts = {};
    // The outcome's value is the index, so counts needs a place for each CompareOutcome.
    for (const SetCompareRow& row : rows)
        ++counts[static_cast<std::size_t>(row.outcome)];
}

// The pointers lead into rows and are valid only until rows changes, as it does in rebuild.
// Without a filter all rows are returned.
std::vector<const SetCompareRow*> SetComparePageState::visibleRows() const
{
    std::vector<const SetCompareRow*> visible;
    for (const SetCompareRow& row : rows)
        if (!filter || row.outcome == *filter)
            visible.push_back(&row);
    return visible;
}

// Gives, for side "A", two places and tempo 120, "A: first, second ♩120". Without places the
// result is empty, even if a tempo is given.
std::string comparePlacesText(std::string_view side, const std::vector<formats::SlotRef>& places,
                              const std::optional<int>& tempo)
{
    if (places.empty())
        return {};
    std::vector<std::string> texts;
    for (const formats::SlotRef& place : places)
        texts.push_back(place.text());
    std::string text = std::string(side) + ": " + shell::joined(texts, ", ");
    if (tempo)
        text += " ♩" + std::to_string(*tempo);
    return text;
}

} // namespace brovane::analysis
