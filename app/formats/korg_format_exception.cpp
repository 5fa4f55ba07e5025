/*
 * Turns the messages format readers raise into a source text with named values, and words faults
 * for logs. Building a KorgFormatException from a message without a source text runs
 * readerFaultParams, which tries the table rows through matchFault and supplies what the base
 * class receives. describe() and inFile() later work on the stored message, cause and place, and
 * leave the exception itself unchanged. standardFaultName stands apart and needs only a
 * std::exception.
 */
#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <new>
#include <optional>
#include <typeinfo>

namespace brovane::formats {

namespace {

// Both texts of a row must use the same placeholder names, since values travel by name. A reader
// message reworded without its row no longer matches, and the user then gets the reader's own
// words.
struct ReaderFault {
    std::string_view message; // the reader's words, a value standing where a {name} stands
    std::string_view source;
};

// The messages the readers of this library throw, each with the text the user reads.
constexpr ReaderFault readerFaults[] = {
    {"Not a KORF bank", "Nuk është bankë KORF"},
    {"Chunk overrun at {o}", "Një copë del përtej bajtëve të saj te bajti {o}"},
    {"Invalid chunk sequence at {a}..{b}", "Copat nuk i mbushin saktë bajtët {a}..{b}"},
    {"Missing chunk 0x{c}", "Mungon copa 0x{c}"},
    {"Header size out of range", "Madhësia e kokës së bankës është jashtë kufijve"},
    {"Directory size out of range", "Madhësia e direktorisë është jashtë kufijve"},
    {"Compact directory size invalid", "Madhësia e direktorisë kompakte është e pavlefshme"},
    {"Directory overrun", "Direktoria del përtej copës së saj"},
    {"Directory entry invalid at {o}", "Hyrje e pavlefshme e direktorisë te bajti {o}"},
    {"Directory has {n} entries but {m} chunks", "Direktoria ka {n} hyrje, por banka ka {m} copa"},
    {"Missing KBEG index", "Mungon indeksi KBEG"},
    {"Unexpected style layout ({n} parts)", "Stili ka ndërtim të papritur ({n} pjesë)"},
    {"Style data chunk missing", "Mungon copa e të dhënave të stilit"},
    {"Style settings chunk missing", "Mungon copa e cilësimeve të stilit"},
    {"Pattern table inconsistent", "Tabela e pattern-eve nuk përputhet me pattern-et"},
    {"Pattern ends at {t}, declared {l}", "Pattern-i mbaron te tick-u {t}, ndërsa thotë {l}"},
    {"Unknown event 0x{k} at {o}", "Ngjarje e panjohur 0x{k} te bajti {o}"},
    {"PCM sample header truncated", "Koka e sample-it PCM është e prerë"},
    {"Sample id {i} appears twice", "Sample-i me id {i} del dy herë"},
    {"Sound field outside its chunk at {o}", "Një fushë e tingullit del jashtë copës së saj te bajti {o}"},
    {"PCM sample data shorter than its frame count",
     "Të dhënat e sample-it PCM janë më të shkurtra se kampionët që thotë"},
    {"Not an OC31 block", "Nuk është bllok OC31"},
    {"OC31 length mismatch", "OC31: gjatësia nuk përputhet"},
    {"OC31 truncated", "OC31: blloku është i prerë"},
    {"OC31 bad reference", "OC31: referencë e gabuar"},
    {"OC31 trailing data", "OC31: të dhëna të tepërta në fund"},
    {"OC31 checksum mismatch", "OC31: checksum-i nuk përputhet"},
};

// A value the readers write into their messages: a decimal or hexadecimal number, nothing else.
bool isValue(std::string_view text)
{
    // all_of holds for an empty range, so without the first test "Missing chunk 0x" would match
    // with an empty {c}.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The values of `message` in the form `pattern`, or none when it is not of that form.
std::optional<platform::SourceTextError::Params> matchFault(std::string_view pattern, std::string_view message)
{
    // Pattern and message are eaten from the front in step. "Directory has 12 entries but 9
    // chunks" loses "Directory has ", yields n = 12 up to " entries but ", then m = 9 up to "
    // chunks", and that last piece is compared whole.
    platform::SourceTextError::Params values;
    while (!pattern.empty()) {
        const std::size_t open = pattern.find('{');
        if (open == std::string_view::npos)
            return pattern == message ? std::optional(values) : std::nullopt;
        if (!message.starts_with(pattern.substr(0, open)))
            return std::nullopt;
        message.remove_prefix(open);
        // Every '{' in the table needs its '}': with none found, close + 1 would wrap to 0 and the
        // pattern would not get shorter.
        const std::size_t close = pattern.find('}', open);
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        pattern.remove_prefix(close + 1);
        // The value runs to the next literal piece of the pattern (to the end when none follows).
        const std::string_view next = pattern.substr(0, pattern.find('{'));
        // The first occurrence of the next literal ends the value: in "Invalid chunk sequence at
        // 8..20" the ".." gives a = 8. Two placeholders side by side could never match, as the
        // first would take everything and leave the second empty.
        const std::size_t end = next.empty() ? message.size() : message.find(next);
        if (end == std::string_view::npos || !isValue(message.substr(0, end)))
            return std::nullopt;
        values.emplace_back(std::string(name), std::string(message.substr(0, end)));
        message.remove_prefix(end);
    }
    return message.empty() ? std::optional(values) : std::nullopt;
}

} // namespace

platform::SourceTextError::Params readerFaultParams(std::string_view message, std::string& source)
{
    // The first matching row wins, and a row has to cover the whole message, not just its
    // beginning.
    for (const ReaderFault& fault : readerFaults) {
        if (std::optional<platform::SourceTextError::Params> values = matchFault(fault.message, message)) {
            source = fault.source;
            return std::move(*values);
        }
    }
    // `source` is set on both paths, so a message without a row still has a text to show.
    source = message;
    return {};
}

std::string KorgFormatException::describe() const
{
    std::string where = m_place.structure;
    // Tests for presence, not value: offset 0 is still printed. Without a structure the place
    // starts "byte 12" instead of "chunk 0x0200 at byte 12".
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
    // The first name given stays, so callers at several levels may each call this.
    if (place.file.empty())
        place.file = path;
    KorgFormatException named = *this;
    named.m_place = std::move(place);
    return named;
}

// A class not listed gets the name of its nearest listed base: std::system_error gives
// "runtime_error".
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
    if (dynamic_cast<const std::runtime_error*>(&fault))
        return "runtime_error";
    if (dynamic_cast<const std::bad_alloc*>(&fault))
        return "bad_alloc";
    if (dynamic_cast<const std::bad_cast*>(&fault))
        return "bad_cast";
    return "exception";
}

} // namespace brovane::formats
