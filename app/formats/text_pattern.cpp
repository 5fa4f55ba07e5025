/*
 * Compiles a pattern once with PCRE2 and runs searches over byte strings with it. Both
 * group-returning calls rest on search: firstMatch turns its offsets into copied strings, and
 * firstGroup picks one of them. The compiled code and the match context are set up in the
 * constructor and only read afterwards, while each search borrows its own match data from a small
 * pool guarded by a mutex.
 */
#include "app/formats/text_pattern.h"

// Has to stand before the include: it makes the plain pcre2_ names mean the 8-bit library, whose
// lengths and offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace brovane::formats {

namespace {

// Bounds a pathological match well above anything a real description needs.
constexpr std::uint32_t kMatchLimit = 50'000'000;

} // namespace

struct TextPattern::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    // Match data kept for reuse: each one carries PCRE2's backtracking frames, which a fresh one allocates anew, and
    // the editors of descriptions search the same patterns thousands of times.
    std::mutex spareMutex;
    // Owned here while idle. Data out on loan belongs to the search that took it.
    std::vector<pcre2_match_data*> spare;

    // Also runs when the TextPattern constructor throws after m_impl is made. The pointers may
    // still be null then, which PCRE2's free functions accept.
    ~Impl()
    {
        for (pcre2_match_data* data : spare)
            pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }

    // Match data for one call; one pattern may be used from several threads at once.
    pcre2_match_data* takeMatchData()
    {
        {
            // The lock covers only the vector. Creating match data and matching run outside it, so
            // searches do not wait for each other's matches.
            const std::lock_guard lock(spareMutex);
            if (!spare.empty()) {
                pcre2_match_data* data = spare.back();
                spare.pop_back();
                return data;
            }
        }
        // Sized from the pattern, so there is a pair for the whole match and for each capturing
        // group.
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
        if (data == nullptr)
            throw std::bad_alloc();
        return data;
    }

    void giveBack(pcre2_match_data* data)
    {
        // At most eight idle blocks are kept. When nine searches end together, the ninth block is
        // freed below, after the lock is released.
        constexpr std::size_t kSpareLimit = 8;
        {
            const std::lock_guard lock(spareMutex);
            if (spare.size() < kSpareLimit) {
                spare.push_back(data);
                return;
            }
        }
        pcre2_match_data_free(data);
    }
};

TextPattern::TextPattern(std::string_view pattern) : m_impl(std::make_unique<Impl>())
{
    int error = 0;
    PCRE2_SIZE at = 0;
    // The length is passed, so the pattern needs no terminating zero. With no options set,
    // matching goes by bytes, not by UTF-8 characters.
    m_impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &at, nullptr);
    if (m_impl->code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::logic_error("Regular expression " + std::string(pattern) + " at " + std::to_string(at) + ": " +
                               reinterpret_cast<const char*>(message));
    }
    m_impl->context = pcre2_match_context_create(nullptr);
    if (m_impl->context == nullptr)
        throw std::bad_alloc();
    pcre2_set_match_limit(m_impl->context, kMatchLimit);
}

// The destructor and the moves are defined here because unique_ptr needs the complete Impl to
// delete it.
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

std::optional<TextMatch> TextPattern::search(std::string_view text, std::size_t from) const
{
    // A start equal to the size is allowed, since an empty match can lie at the very end.
    if (from > text.size())
        return std::nullopt;
    pcre2_match_data* data = m_impl->takeMatchData();
    const int found = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data,
                                  m_impl->context);
    std::optional<TextMatch> out;
    if (found > 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const std::uint32_t pairs = pcre2_get_ovector_count(data);
        out.emplace();
        for (std::uint32_t i = 0; i < pairs; ++i) {
            const PCRE2_SIZE start = ovector[2 * i];
            // A positive result is the highest group that took part, plus one. For (a)(b)? on "a"
            // it is 2 while there are 3 pairs: groups 0 and 1 get offsets and group 2 gets none.
            if (start == PCRE2_UNSET || i >= static_cast<std::uint32_t>(found))
                out->groups.emplace_back(std::nullopt);
            else
                out->groups.emplace_back(std::make_pair(start, ovector[2 * i + 1]));
        }
    }
    // The offsets live inside the match data, so it goes back only after they are copied, and
    // before the throw below so that a failed match returns it too.
    m_impl->giveBack(data);
    // Reaching a work limit counts as no match. Other negative codes are real errors and throw.
    if (found < 0 && found != PCRE2_ERROR_NOMATCH && found != PCRE2_ERROR_MATCHLIMIT &&
        found != PCRE2_ERROR_DEPTHLIMIT && found != PCRE2_ERROR_HEAPLIMIT)
        throw std::runtime_error("Regular expression match failed: " + std::to_string(found));
    return out;
}

std::optional<std::vector<std::optional<std::string>>> TextPattern::firstMatch(std::string_view text) const
{
    const std::optional<TextMatch> match = search(text);
    if (!match)
        return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    for (const auto& group : match->groups) {
        if (group)
            groups.emplace_back(std::string(text.substr(group->first, group->second - group->first)));
        else
            groups.emplace_back(std::nullopt);
    }
    return groups;
}

std::optional<std::string> TextPattern::firstGroup(std::string_view text, int group) const
{
    auto groups = firstMatch(text);
    // Negative numbers are ruled out before the cast to an unsigned type. A pattern with one
    // capturing group has entries 0 and 1, so asking for group 2 gives none.
    if (!groups || group < 0 || static_cast<std::size_t>(group) >= groups->size())
        return std::nullopt;
    return std::move((*groups)[static_cast<std::size_t>(group)]);
}

} // namespace brovane::formats
