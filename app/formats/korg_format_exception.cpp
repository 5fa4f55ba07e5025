/*
 * Turns format errors and standard exceptions into text for logs and reports. A format error keeps
 * its place and underlying cause apart from its message, and they are joined only when a
 * description is asked for. Naming the file builds a new error, so the one that was caught stays
 * unchanged.
 */
#include "app/formats/korg_format_exception.h"

#include <new>
#include <typeinfo>

namespace brovane::formats {

std::string KorgFormatException::describe() const
{
    std::string where = m_place.structure;
    // With no structure, offset 12 and file A.STY the place reads "byte 12 of A.STY": the joining
    // words depend on whether something already stands before them.
    if (m_place.offset)
        where += (where.empty() ? "byte " : " at byte ") + std::to_string(*m_place.offset);
    if (!m_place.file.empty())
        where += (where.empty() ? "" : " of ") + m_place.file;
    std::string text = message();
    if (!m_cause.empty())
        text += ": " + m_cause;
    if (!where.empty())
        text += " [" + where + "]";
    return text;
}

KorgFormatException KorgFormatException::inFile(const std::string& path) const
{
    FormatPlace place = m_place;
    if (place.file.empty())
        place.file = path;
    // Passes the bare message rather than what(), because the constructor puts the class prefix in
    // front again.
    return KorgFormatException(message(), std::move(place), m_cause);
}

std::string standardFaultName(const std::exception& fault)
{
    // Most derived first: out_of_range is a logic_error, and so on.
    if (dynamic_cast<const std::out_of_range*>(&fault))
        return "out_of_range";
    if (dynamic_cast<const std::length_error*>(&fault))
        return "length_error";
    if (dynamic_cast<const std::invalid_argument*>(&fault))
        return "invalid_argument";
    if (dynamic_cast<const std::domain_error*>(&fault))
        return "domain_error";
    if (dynamic_cast<const std::logic_error*>(&fault))
        return "logic_error";
    if (dynamic_cast<const std::range_error*>(&fault))
        return "range_error";
    if (dynamic_cast<const std::overflow_error*>(&fault))
        return "overflow_error";
    if (dynamic_cast<const std::underflow_error*>(&fault))
        return "underflow_error";
    // Classes derived from runtime_error without a test of their own, such as
    // std::filesystem::filesystem_error, end here under this name.
    if (dynamic_cast<const std::runtime_error*>(&fault))
        return "runtime_error";
    if (dynamic_cast<const std::bad_alloc*>(&fault))
        return "bad_alloc";
    if (dynamic_cast<const std::bad_cast*>(&fault))
        return "bad_cast";
    return "exception";
}

} // namespace brovane::formats
