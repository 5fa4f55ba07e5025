// The crash-recovery journal: the opening of the sets and every edit of SET A, each written as it happens into one
// JSON file {"clean": bool, "ops": [...]}, so that interrupted work can be replayed after a restart.
#pragma once

#include "app/merge/edit_op.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::merge {

class SessionStore {
  public:
    // The caller passes the file; the app's is shell::dataFilePath("sesioni.json"). Nothing is read or written yet.
    explicit SessionStore(std::filesystem::path file);
    ~SessionStore();
    SessionStore(SessionStore&&) noexcept;
    SessionStore& operator=(SessionStore&&) noexcept;

    const std::filesystem::path& file() const { return m_file; }
    const std::vector<EditOp>& ops() const { return m_ops; }

    // Empties the ops, adds the first one and writes with "clean" false. An older journal is replaced unread.
    void start(EditOp first);
    // Ignored until a journal was started; else adds the op and writes with "clean" false.
    void append(EditOp op);
    // Writes the present ops with "clean" true.
    void markClean();
    // Writes the whole file through a ".tmp" sibling and a rename, so a crash leaves the old or the new journal.
    // A file-system error leaves the journal on disk as it was and is swallowed: the journal never fails an edit.
    void write(bool clean);

    // While held, ops are kept in memory and the file is written once, when the hold ends (a clean mark is still
    // written at once). A replay holds it: rewriting the whole file after each of hundreds of ops would make it
    // quadratic, and until the hold ends a crash finds the journal that was replayed, to be offered again.
    void holdWrites();
    void releaseWrites();
    // Forgets the ops after the first `count` (replay drops the op of a step it takes back).
    void truncate(std::size_t count);

  private:
    std::filesystem::path m_file;
    std::vector<EditOp> m_ops;
    bool m_held = false;
    bool m_unwritten = false;
};

struct SessionFile {
    bool clean = false;
    std::vector<EditOp> ops;
};

// Parses a journal file. None when it is missing or not a journal object; also, with a line in the work log, when it
// is not a regular file, is larger than 256 MiB or nests deeper than 64 levels. The ops are not checked here
// (checkJournalOp does that for each op before it is used).
std::optional<SessionFile> readSessionFile(const std::filesystem::path& file);
// What readSessionFile makes of the file's text (a text nested deeper than 64 levels gives none).
std::optional<SessionFile> parseSessionFile(std::string_view text);

} // namespace brovane::merge
