#pragma once

#include "platform/source_text_error.h"
#include "platform/text.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brovane::formats {

// Where in a file a format fault was found: the structure being read (a chunk, a directory record, a table), the
// byte offset inside the bytes that reader was given, and the file when the caller knows it.
struct FormatPlace {
    std::string structure;
    std::optional<std::size_t> offset;
    std::string file;
};

// The source text of one of the readers' own messages, with the values it carries: "Chunk overrun at 12" reads as
// {"Një copë del përtej bajtëve të saj te bajti {o}", {{"o", "12"}}}, so a screen shows it in its own language. A
// message of no such form stands as it is, without values.
platform::SourceTextError::Params readerFaultParams(std::string_view message, std::string& source);

// The one format error of the keyboard formats (containers, chunk sequences, OC31, samples, ...).
// what() is "KorgFormatException: " followed by the message; message() is the message alone, and the texts users know
// stay exactly as they are. The place and, for a fault that was not a format error when it arose, the fault's own
// text travel beside it; describe() joins them for logs and reports.
class KorgFormatException : public platform::SourceTextError {
  public:
    explicit KorgFormatException(const std::string& message) : KorgFormatException(message, FormatPlace{}) {}
    KorgFormatException(const std::string& message, FormatPlace place, std::string cause = {})
        : KorgFormatException(message, sourceOf(message), std::move(place), std::move(cause))
    {
    }

    // A fault its reader writes as a source text with its values: the message the logs keep is that text filled.
    static KorgFormatException fromSource(std::string source, Params params, FormatPlace place, std::string cause = {})
    {
        std::string message = platform::fillPlaceholders(source, params);
        return withMessage(std::move(message), std::move(source), std::move(params), std::move(place),
                           std::move(cause));
    }
    // The same with the logs' message given: for a source text whose values are texts of their own ("{@name}"),
    // which only the layer that translates fills.
    static KorgFormatException withMessage(std::string message, std::string source, Params params, FormatPlace place,
                                           std::string cause = {})
    {
        return KorgFormatException(message, Shown{std::move(source), std::move(params)}, std::move(place),
                                   std::move(cause));
    }

    // The reader's message as the logs keep it; source() and params() are what the user reads.
    const std::string& message() const noexcept { return m_message; }
    const FormatPlace& place() const noexcept { return m_place; }
    const std::string& cause() const noexcept { return m_cause; }

    // The message, then the fault's own text and the place in brackets:
    // "Chunk overrun at 12 [chunk 0x0200 at byte 12 of STYLE/USER01.STY]".
    std::string describe() const;

    // The same error with the file named, when the thrower did not know it; a file already named stays.
    KorgFormatException inFile(const std::string& path) const;

  private:
    struct Shown {
        std::string source;
        Params params;
    };
    static Shown sourceOf(const std::string& message)
    {
        Shown shown;
        shown.params = readerFaultParams(message, shown.source);
        return shown;
    }
    KorgFormatException(const std::string& message, Shown shown, FormatPlace place, std::string cause)
        : platform::SourceTextError("KorgFormatException: " + message, std::move(shown.source),
                                    std::move(shown.params)),
          m_message(message), m_place(std::move(place)), m_cause(std::move(cause))
    {
    }

    std::string m_message;
    FormatPlace m_place;
    std::string m_cause;
};

// The standard exception class of a fault, as "logic_error", "out_of_range" and so on ("exception" for any other
// type): the same on every compiler, without demangling.
std::string standardFaultName(const std::exception& fault);

} // namespace brovane::formats
