#include "app/merge/session_store.h"

#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "app/shell/work_log.h"

#include <nlohmann/json.hpp>

namespace brovane::merge {

SessionStore::SessionStore(std::filesystem::path file) : m_file(std::move(file)) {}
SessionStore::~SessionStore() = default;
SessionStore::SessionStore(SessionStore&&) noexcept = default;
SessionStore& SessionStore::operator=(SessionStore&&) noexcept = default;

void SessionStore::start(EditOp first)
{
    m_ops.clear();
    m_ops.push_back(std::move(first));
    write(false);
}

void SessionStore::append(EditOp op)
{
    if (m_ops.empty())
        return;
    m_ops.push_back(std::move(op));
    write(false);
}

void SessionStore::markClean()
{
    write(true);
}

void SessionStore::holdWrites()
{
    m_held = true;
}

void SessionStore::releaseWrites()
{
    m_held = false;
    if (m_unwritten)
        write(false);
}

void SessionStore::truncate(std::size_t count)
{
    if (count < m_ops.size()) {
        m_ops.resize(count);
        write(false);
    }
}

void SessionStore::write(bool clean)
{
    if (m_held && !clean) {
        m_unwritten = true;
        return;
    }
    m_unwritten = false;
    Json journal = Json::object();
    journal["clean"] = clean;
    journal["ops"] = m_ops;
    // A bank or folder name from the disk that is not UTF-8 is journalled as its very bytes: the replay must find the
    // same name again.
    shell::encodeRawTexts(journal);
    const std::string text = journal.dump(-1, ' ', false, Json::error_handler_t::replace);
    try {
        shell::writeFileSafely(m_file, text);
    }
    catch (const std::filesystem::filesystem_error&) {
        // The journal stays as it was; the edit itself stands.
    }
}

std::optional<SessionFile> readSessionFile(const std::filesystem::path& file)
{
    const shell::OwnFile stored = shell::readOwnFile(file, shell::kJournalFileCap);
    if (stored.status != shell::OwnFile::Status::read) {
        if (stored.status == shell::OwnFile::Status::refused)
            shell::appendLog(file.filename().string() + ": " + stored.problem);
        return std::nullopt;
    }
    // Refused before the parser builds it: every later copy of so deep a value would recurse once per level.
    if (shell::jsonTextDepth(stored.bytes) > shell::kOwnJsonDepthLimit) {
        shell::appendLog(file.filename().string() + ": nested deeper than " +
                         std::to_string(shell::kOwnJsonDepthLimit) + " levels, not read");
        return std::nullopt;
    }
    return parseSessionFile(stored.bytes);
}

std::optional<SessionFile> parseSessionFile(std::string_view text)
{
    if (shell::jsonTextDepth(text) > shell::kOwnJsonDepthLimit)
        return std::nullopt;
    const Json journal = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!journal.is_object())
        return std::nullopt;
    const auto clean = journal.find("clean");
    const auto ops = journal.find("ops");
    if (clean == journal.end() || !clean->is_boolean() || ops == journal.end() || !ops->is_array())
        return std::nullopt;
    SessionFile result;
    result.clean = clean->get<bool>();
    for (const Json& op : *ops) {
        result.ops.push_back(op);
        shell::decodeRawTexts(result.ops.back());
    }
    return result;
}

} // namespace brovane::merge
