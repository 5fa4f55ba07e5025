// The snapshot undo stack: an editor's value through edits, undos and redos, with and without a depth limit, and
// checkpoints that take one operation back.
#include "app/shell/snapshot_undo.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::shell {
namespace {

// An editor whose document is one number, driven by a script of words: "=N" edits the value to N (pushing the
// value before), "u" undoes, "r" redoes, "d" drops the latest step, "c" clears. An undo or redo with nothing to
// take leaves the value.
struct Editor {
    SnapshotUndo<int> undo;
    int value = 0;
    std::vector<bool> taken; // per undo or redo word: whether it brought a state back

    explicit Editor(std::size_t limit) : undo(limit) {}

    void run(const std::string& script)
    {
        std::istringstream words(script);
        for (std::string word; words >> word;) {
            if (word[0] == '=') {
                undo.push(value);
                value = std::stoi(word.substr(1));
            }
            else if (word == "u" || word == "r") {
                std::optional<int> back = word == "u" ? undo.undo(value) : undo.redo(value);
                taken.push_back(back.has_value());
                if (back)
                    value = *back;
            }
            else if (word == "d") {
                undo.dropLast();
            }
            else if (word == "c") {
                undo.clear();
            }
        }
    }
};

std::vector<int> list(const std::deque<int>& steps)
{
    return {steps.begin(), steps.end()};
}

struct ScriptCase {
    const char* name;
    std::size_t limit;
    const char* script;
    int value;
    std::vector<int> undo; // oldest first
    std::vector<int> redo;
    std::vector<bool> taken;
};

TEST(SnapshotUndo, ScriptsOfEditsUndosAndRedos)
{
    const ScriptCase cases[] = {
        {"edits then undo all", 0, "=1 =2 =3 u u u", 0, {}, {3, 2, 1}, {true, true, true}},
        {"undo past the start takes nothing", 0, "=1 u u", 0, {}, {1}, {true, false}},
        {"redo on a fresh stack takes nothing", 0, "r", 0, {}, {}, {false}},
        {"redo brings the undone back in order", 0, "=1 =2 u u r r", 2, {0, 1}, {}, {true, true, true, true}},
        {"an edit after undo forgets redo", 0, "=1 =2 u =5 r", 5, {0, 1}, {}, {true, false}},
        {"the limit forgets the oldest", 2, "=1 =2 =3", 3, {1, 2}, {}, {}},
        {"undo to the limit then no further", 2, "=1 =2 =3 u u u", 1, {}, {3, 2}, {true, true, false}},
        {"redo back up to a full stack", 2, "=1 =2 =3 u u r r", 3, {1, 2}, {}, {true, true, true, true}},
        {"a limit of one keeps one step", 1, "=1 =2 u r u", 1, {}, {2}, {true, true, true}},
        {"drop forgets the latest without redo", 0, "=1 =2 d u", 0, {}, {2}, {true}},
        {"drop on an empty stack does nothing", 0, "d =1", 1, {0}, {}, {}},
        {"clear forgets both lists", 0, "=1 =2 u c u r", 1, {}, {}, {true, false, false}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(c.limit);
        editor.run(c.script);
        EXPECT_EQ(editor.value, c.value);
        EXPECT_EQ(list(editor.undo.undoSteps()), c.undo);
        EXPECT_EQ(list(editor.undo.redoSteps()), c.redo);
        EXPECT_EQ(editor.taken, c.taken);
        EXPECT_EQ(editor.undo.canUndo(), !c.undo.empty());
        EXPECT_EQ(editor.undo.canRedo(), !c.redo.empty());
        EXPECT_EQ(editor.undo.undoCount(), c.undo.size());
        EXPECT_EQ(editor.undo.redoCount(), c.redo.size());
        if (c.limit != 0) {
            EXPECT_LE(editor.undo.undoCount() + editor.undo.redoCount(), c.limit);
        }
        if (!c.undo.empty()) {
            EXPECT_EQ(editor.undo.lastUndo(), c.undo.back());
        }
        if (!c.redo.empty()) {
            EXPECT_EQ(editor.undo.lastRedo(), c.redo.back());
        }
    }
}

TEST(SnapshotUndo, TheStateHandedOverIsMadeFromTheStepOnlyWhenThereIsOne)
{
    SnapshotUndo<std::string> undo;
    int made = 0;
    auto labelled = [&](const std::string& step) {
        ++made;
        return "now, after " + step;
    };
    EXPECT_FALSE(undo.undoWith(labelled));
    EXPECT_EQ(made, 0);
    undo.push("first");
    EXPECT_EQ(undo.undoWith(labelled), "first");
    EXPECT_EQ(undo.lastRedo(), "now, after first");
    EXPECT_EQ(undo.redoWith(labelled), "now, after first");
    EXPECT_EQ(undo.lastUndo(), "now, after now, after first");
    EXPECT_EQ(made, 2);

    // A failure to make the current state leaves both lists as they were.
    auto failing = [](const std::string&) -> std::string { throw std::runtime_error("no copy"); };
    EXPECT_THROW(undo.undoWith(failing), std::runtime_error);
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.redoCount(), 0u);
    EXPECT_EQ(undo.lastUndo(), "now, after now, after first");
}

TEST(SnapshotUndo, RollBackTakesOneOperationBack)
{
    struct Case {
        const char* name;
        std::size_t limit;
        const char* before;
        const char* operation;
    };
    const Case cases[] = {
        {"an edit", 0, "=1 =2 u", "=7"},
        {"an undo", 0, "=1 =2 =3 u", "u"},
        {"a redo", 0, "=1 =2 u u", "r"},
        {"a drop", 0, "=1 =2", "d"},
        {"an edit on a full stack", 2, "=1 =2 =3", "=9"},
        {"an undo on a full stack", 2, "=1 =2 =3", "u"},
        {"a redo below the limit", 3, "=1 =2 u", "r"},
        {"an undo with nothing to take", 0, "", "u"},
        {"an edit on a fresh limited stack", 1, "", "=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor(c.limit);
        editor.run(c.before);
        const std::vector<int> undoBefore = list(editor.undo.undoSteps());
        const std::vector<int> redoBefore = list(editor.undo.redoSteps());
        const auto point = editor.undo.checkpoint();
        editor.run(c.operation);
        editor.undo.rollBack(point);
        EXPECT_EQ(list(editor.undo.undoSteps()), undoBefore);
        EXPECT_EQ(list(editor.undo.redoSteps()), redoBefore);

        // The stack goes on as if the operation had never been made: a full stack forgets its oldest again.
        editor.undo.push(100);
        std::vector<int> expected = undoBefore;
        expected.push_back(100);
        if (c.limit != 0 && expected.size() > c.limit)
            expected.erase(expected.begin());
        EXPECT_EQ(list(editor.undo.undoSteps()), expected);
        EXPECT_EQ(editor.undo.redoCount(), 0u);
    }
}

} // namespace
} // namespace brovane::shell
