/*
 * Passes the text and its placeholder values to the context's own translator.
 */
#include "app/shell/page_context.h"

#include "app/shell/translate.h"

namespace brovane::shell {

std::string PageContext::translate(std::string_view source, const TextParams& params) const
{
    return translator(source, params);
}

} // namespace brovane::shell
