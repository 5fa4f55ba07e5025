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

class SourceTextError : public std::runtime_error {
  public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    SourceTextError(const std::string& what, std::string source, Params params = {})
        : std::runtime_error(what), m_source(std::move(source)), m_params(std::move(params))
    {
    }

    const std::string& source() const noexcept { return m_source; }
    const Params& params() const noexcept { return m_params; }

  private:
    std::string m_source;
    Params m_params;
};

} // namespace brovane::platform
