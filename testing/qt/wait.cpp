#include "testing/qt/wait.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace brovane::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit, std::string_view what,
               const char* file, int line)
{
    if (QTest::qWaitFor(condition, static_cast<int>(limit.count())))
        return true;
    ADD_FAILURE_AT(file, line) << "waited " << limit.count() << " ms for " << std::string(what) << ", which never came";
    return false;
}

} // namespace brovane::testing
