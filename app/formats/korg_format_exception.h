#pragma once

#include <stdexcept>
#include <string>

namespace brovane::formats {

// The one format error of the keyboard formats (containers, chunk sequences, OC31, samples, ...).
// what() is "KorgFormatException: " followed by the message; message() is the message alone.
class KorgFormatException : public std::runtime_error {
public:
    explicit KorgFormatException(const std::string& message)
        : std::runtime_error("KorgFormatException: " + message), m_message(message)
    {
    }
    const std::string& message() const noexcept { return m_message; }

private:
    std::string m_message;
};

} // namespace brovane::formats
