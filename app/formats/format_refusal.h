#pragma once
// An edit of a file's contents that the file cannot take (a tempo out of range, an element the style lacks): an
// Albanian source text with its values, read by the screens as any source-text error. Apart from
// KorgFormatException, which says the file itself does not read.

#include "platform/source_text_error.h"
#include "platform/text.h"

#include <string>
#include <utility>

namespace brovane::formats {

class FormatRefusal : public platform::SourceTextError {
  public:
    explicit FormatRefusal(std::string source, Params params = {})
        : platform::SourceTextError(platform::fillPlaceholders(source, params), source, params)
    {
    }
};

} // namespace brovane::formats
