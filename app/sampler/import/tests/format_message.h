// The message of the format error an action raises, or "(no error)".
#pragma once

#include "app/formats/korg_format_exception.h"

#include <functional>
#include <string>

namespace brovane::sampler::test {

inline std::string formatMessageOf(const std::function<void()>& action)
{
    try {
        action();
    }
    catch (const formats::KorgFormatException& error) {
        return error.message();
    }
    return "(no error)";
}

} // namespace brovane::sampler::test
