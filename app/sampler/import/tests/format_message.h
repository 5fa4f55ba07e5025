// The message of the format error an action raises, or "(no error)".
#pragma once

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/instrument_import.h"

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

// The refusal of a sample name that matches no file in `folder` (as the message shows the folder).
inline std::string notInFolderMessage(const std::string& name, const std::string& folder)
{
    std::string text = sampleNotInFolderText;
    text.replace(text.find("{n}"), 3, name);
    text.replace(text.find("{d}"), 3, folder);
    return text;
}

} // namespace brovane::sampler::test
