#include "app/formats/source_text.h"

#include "platform/text.h"

namespace brovane::formats {

std::string filledSourceText(const SourceText& text)
{
    return platform::fillPlaceholders(text.text, text.params);
}

} // namespace brovane::formats
