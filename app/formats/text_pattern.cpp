#include "app/formats/text_pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace brovane::formats {

namespace {

// Bounds a pathological match well above anything a real description needs.
constexpr std::uint32_t kMatchLimit = 50'000'000;

} // namespace

struct TextPattern::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;

    ~Impl()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

TextPattern::TextPattern(std::string_view pattern) : m_impl(std::make_unique<Impl>())
{
    int error = 0;
    PCRE2_SIZE at = 0;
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

TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

std::optional<std::vector<std::optional<std::string>>> TextPattern::firstMatch(std::string_view text) const
{
    // Match data per call: one pattern may be used from several threads at once.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(m_impl->code, nullptr);
    if (data == nullptr)
        throw std::bad_alloc();
    const int found =
        pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, m_impl->context);
    std::optional<std::vector<std::optional<std::string>>> out;
    if (found > 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const std::uint32_t pairs = pcre2_get_ovector_count(data);
        out.emplace();
        for (std::uint32_t i = 0; i < pairs; ++i) {
            const PCRE2_SIZE from = ovector[2 * i];
            const PCRE2_SIZE to = ovector[2 * i + 1];
            if (from == PCRE2_UNSET || i >= static_cast<std::uint32_t>(found))
                out->emplace_back(std::nullopt);
            else
                out->emplace_back(std::string(text.substr(from, to - from)));
        }
    }
    pcre2_match_data_free(data);
    if (found < 0 && found != PCRE2_ERROR_NOMATCH && found != PCRE2_ERROR_MATCHLIMIT &&
        found != PCRE2_ERROR_DEPTHLIMIT && found != PCRE2_ERROR_HEAPLIMIT)
        throw std::runtime_error("Regular expression match failed: " + std::to_string(found));
    return out;
}

std::optional<std::string> TextPattern::firstGroup(std::string_view text, int group) const
{
    auto groups = firstMatch(text);
    if (!groups || group < 0 || static_cast<std::size_t>(group) >= groups->size())
        return std::nullopt;
    return std::move((*groups)[static_cast<std::size_t>(group)]);
}

} // namespace brovane::formats
