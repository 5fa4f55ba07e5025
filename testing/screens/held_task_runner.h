#pragma once
// Tasks kept until the test lets them run: a worker that has not finished yet, so that a test can look at (or grab)
// a busy page, or take the page away before its work ends.
#include "testing/screens/inline_task_runner.h"

#include <vector>

namespace brovane::testing {

class HeldTaskRunner final : public shell::TaskRunner {
  public:
    void start(shell::Task task) override { m_held.push_back(std::move(task)); }

    std::size_t held() const { return m_held.size(); }

    // Runs the tasks held now, in order, each to its end (tasks they start are held in turn).
    void runAll()
    {
        std::vector<shell::Task> tasks = std::move(m_held);
        m_held.clear();
        for (shell::Task& task : tasks)
            runTaskHere(task);
    }

  private:
    std::vector<shell::Task> m_held;
};

} // namespace brovane::testing
