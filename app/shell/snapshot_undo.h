#pragma once
// Undo and redo by whole snapshots: before a change the editor pushes a copy of what it edits; undo hands the
// current state over for redo and gives back the one before, redo the reverse. The snapshot type is the editor's
// own (a clip, a set document's shared parts, a group of staged files); the stack only keeps them in order.

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace brovane::shell {

template <class T> class SnapshotUndo {
  public:
    // `limit`: the most steps the stack keeps, the oldest forgotten first; 0 keeps every step.
    explicit SnapshotUndo(std::size_t limit = 0) : m_limit(limit) {}

    std::size_t limit() const { return m_limit; }

    // The state before a change: one undo step. A new step forgets every redo step. The undo and redo lists together
    // never hold more than the limit, for undo and redo only move steps from one list to the other.
    void push(T before)
    {
        m_undo.push_back(std::move(before));
        m_redo.clear();
        if (m_limit != 0 && m_undo.size() > m_limit) {
            m_undo.pop_front();
            ++m_trimmed;
        }
    }

    // `current` goes to the redo list and the state before it comes back; none (and `current` is dropped) when there
    // is no step to undo.
    std::optional<T> undo(T current)
    {
        return shift(m_undo, m_redo, [&](const T&) { return std::move(current); });
    }
    std::optional<T> redo(T current)
    {
        return shift(m_redo, m_undo, [&](const T&) { return std::move(current); });
    }
    // The same with the current state made only when there is a step, and from that step: `currentFor(step)` gives
    // what goes to the other list (a journal labels the redo step with the label of the step it undid).
    template <class Make> std::optional<T> undoWith(Make&& currentFor)
    {
        return shift(m_undo, m_redo, std::forward<Make>(currentFor));
    }
    template <class Make> std::optional<T> redoWith(Make&& currentFor)
    {
        return shift(m_redo, m_undo, std::forward<Make>(currentFor));
    }

    // Forgets the latest undo step without a redo step and gives it back: a change that turned out to change
    // nothing, or a step whose state is put back without being kept for redo.
    std::optional<T> dropLast()
    {
        if (m_undo.empty())
            return std::nullopt;
        T last = std::move(m_undo.back());
        m_undo.pop_back();
        return last;
    }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    std::size_t undoCount() const { return m_undo.size(); }
    std::size_t redoCount() const { return m_redo.size(); }
    // The step undo or redo would bring back; only when there is one.
    const T& lastUndo() const { return m_undo.back(); }
    const T& lastRedo() const { return m_redo.back(); }
    // Every step, the oldest first.
    const std::deque<T>& undoSteps() const { return m_undo; }
    const std::deque<T>& redoSteps() const { return m_redo; }

    void clear()
    {
        m_undo.clear();
        m_redo.clear();
    }

    // What one push, undo, redo or dropLast can change, kept so that rollBack takes that one operation back as if it
    // had never been made: the steps themselves are not copied, only the ends an operation touches and the redo list.
    struct Checkpoint {
        std::size_t undoCount = 0;
        std::optional<T> lastUndo;  // an undo or dropLast takes it off the list
        std::optional<T> firstUndo; // a push onto a full stack forgets it
        std::size_t trimmed = 0;
        std::deque<T> redo;
    };
    Checkpoint checkpoint() const
    {
        Checkpoint point{m_undo.size(), std::nullopt, std::nullopt, m_trimmed, m_redo};
        if (!m_undo.empty())
            point.lastUndo = m_undo.back();
        if (m_limit != 0 && m_undo.size() == m_limit)
            point.firstUndo = m_undo.front();
        return point;
    }
    void rollBack(const Checkpoint& point)
    {
        if (m_trimmed != point.trimmed && point.firstUndo && !m_undo.empty()) {
            m_undo.pop_back();
            m_undo.push_front(*point.firstUndo);
            m_trimmed = point.trimmed;
        }
        if (m_undo.size() > point.undoCount)
            m_undo.resize(point.undoCount);
        else if (m_undo.size() + 1 == point.undoCount && point.lastUndo)
            m_undo.push_back(*point.lastUndo);
        m_redo = point.redo;
    }

  private:
    template <class Make> static std::optional<T> shift(std::deque<T>& from, std::deque<T>& to, Make&& currentFor)
    {
        if (from.empty())
            return std::nullopt;
        // Made before anything moves, so that a failure to make it leaves both lists as they were.
        T current = currentFor(static_cast<const T&>(from.back()));
        T step = std::move(from.back());
        from.pop_back();
        to.push_back(std::move(current));
        return step;
    }

    std::size_t m_limit = 0;
    std::size_t m_trimmed = 0; // steps forgotten at the front, so that rollBack knows a push forgot one
    std::deque<T> m_undo;
    std::deque<T> m_redo;
};

} // namespace brovane::shell
