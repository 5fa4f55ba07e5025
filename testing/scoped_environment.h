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
    explicit ScopedEnvironment(std::string name) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
    }
    // Sets `name` to `value` at once.
    ScopedEnvironment(std::string name, const std::string& value) : ScopedEnvironment(std::move(name)) { set(value); }
    ~ScopedEnvironment() { set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // No value unsets it.
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace brovane::testing
