// Regression tests of the resource copy's data-safety paths.
#include "app/formats/korg_format_exception.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_plan.h"

#include "app/merge/tests/sound_set_test_support.h"

#include "testing/merge_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

using namespace brovane::testing;

using test::allSounds;
using test::indexOf;
using test::pianoPadKitSet;

bool sameKey(const std::string& a, const std::string& b)
{
    return formats::pathKey(a) == formats::pathKey(b);
}

// A resource file of SET A that the index could not read is never replaced by a file built without it: the Sounds,
// multisamples or samples it holds would be gone at the next save.
TEST(ResourceApplySafety, AFileOfSetAThatCouldNotBeReadIsNeverReplaced)
{
    const FileTree filesB = resourceSetFiles(pianoPadKitSet());
    for (const auto& [pathB, bytesB] : filesB) {
        SCOPED_TRACE(pathB);
        // SET A holds a file at the same path that the index skipped with a warning.
        FileTree filesA;
        filesA[pathB] = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k'};
        const auto a = indexOf(filesA);
        ASSERT_FALSE(a->warnings.empty());
        const auto b = indexOf(filesB);
        const ResourcePlan plan = planResourceCopy(a, b, allSounds(*b));
        if (!plan.problems.empty()) {
            // A multisample file that does not read takes no rows: the plan says so and why before anything is built.
            EXPECT_EQ(plan.problems,
                      std::vector<std::string>{std::string(kUnreadMultisampleFileProblem) + a->warnings.front()});
            EXPECT_EQ(formats::pathKey(pathB), formats::pathKey("MULTISMP/RAM.KMP"));
            continue;
        }

        ResourceFiles written;
        try {
            written = applyResourcePlan(a, *b, plan, readerOfIndex(a), readerOfIndex(b));
        }
        catch (const formats::KorgFormatException&) {
            continue; // refused because SET A's file does not read: it stays as it is
        }
        for (const auto& [path, bytes] : written)
            EXPECT_FALSE(sameKey(path, pathB)) << "SET A's unread file " << pathB << " would be replaced";
    }
}

} // namespace
} // namespace brovane::merge
