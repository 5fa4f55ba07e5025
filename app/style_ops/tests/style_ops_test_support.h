// Small checks the style operation tests share.
#pragma once

#include "app/formats/korf_container.h"
#include "app/formats/korf_types.h"
#include "app/shell/user_error.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace brovane::style_ops::test {

// The message of the error of type E that the call throws; "(accepted)" when it throws none.
template <class E = shell::UserError> std::string refusal(const std::function<void()>& call)
{
    try {
        call();
    }
    catch (const E& e) {
        return e.what();
    }
    return "(accepted)";
}

// Both entries of the style are the very buffers of the other: an edit that changed nothing.
inline bool sameItem(const formats::KorfItem& a, const formats::KorfItem& b)
{
    return a.entries.size() == b.entries.size() && a.entries[0].chunk.isSameSliceAs(b.entries[0].chunk) &&
           a.entries[1].chunk.isSameSliceAs(b.entries[1].chunk);
}

} // namespace brovane::style_ops::test
