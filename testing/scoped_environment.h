#pragma once
// An environment variable set (or unset) for one test and given back its earlier value afterwards: a test that left
// BROVANE_DATA unset would send every later test of its program to the user's own data folder.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace brovane::testing {

class ScopedEnvironment {
  public:
    // Keeps the variable as it is until set() changes it.
    explicit ScopedEnvironment(std::string name) : m_name(std::move(name))
    {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
    }
    // Sets `name` to `value` at once.
    ScopedEnvironment(std::string name, const std::string& value) : ScopedEnvironment(std::move(name)) { set(value); }
    ~ScopedEnvironment() { set(m_old); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // No value unsets it.
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace brovane::testing
