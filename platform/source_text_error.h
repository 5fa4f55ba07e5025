#pragma once
// An error whose text for the user is an Albanian source text with the values of its placeholders, kept beside
// what() (which may carry a class name for the logs): the layer that shows it translates source() with params()
// into the screen's language. The program's own user errors and the format errors of the readers share it, so that
// a screen reads either the same way without knowing the room that threw it.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brovane::platform {

// The source text and values an error carries, apart from the error's class: an error that must keep another
// standard base (a logic_error of a device layer) carries its text this way too, and is read the same.
class SourceText {
  public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    SourceText(std::string source, Params params) : m_source(std::move(source)), m_params(std::move(params)) {}
    SourceText(const SourceText&) = default;
    SourceText& operator=(const SourceText&) = default;
    virtual ~SourceText() = default;

    const std::string& source() const noexcept { return m_source; }
    const Params& params() const noexcept { return m_params; }

  private:
    std::string m_source;
    Params m_params;
};

class SourceTextError : public std::runtime_error, public SourceText {
  public:
    using Params = SourceText::Params;

    SourceTextError(const std::string& what, std::string source, Params params = {})
        : std::runtime_error(what), SourceText(std::move(source), std::move(params))
    {
    }
};

} // namespace brovane::platform
