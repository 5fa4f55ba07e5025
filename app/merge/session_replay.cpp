#include "app/merge/session_replay.h"

#include "app/merge/base64.h"
#include "app/merge/element_copy.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_store.h"
#include "app/merge/sound_copy.h"
#include "app/merge/sound_replace.h"
#include "app/merge/style_copy_plan.h"
#include "app/shell/user_error.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace brovane::merge {

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

formats::SoundAddress addressOf(const Json& value)
{
    return {value.at(0).get<int>(), value.at(1).get<int>(), value.at(2).get<int>()};
}

std::string text(const EditOp& op, const char* key)
{
    return op.at(key).get<std::string>();
}

int number(const EditOp& op, const char* key)
{
    return op.at(key).get<int>();
}

// A reason a copy function gave as a text: a source text of its own (one of the program's constants) reads in the
// log's language; a text already filled in stays as it is.
std::optional<shell::FailureText> reasonOf(std::optional<std::string> text)
{
    if (!text)
        return std::nullopt;
    return shell::FailureText{std::move(*text), {}};
}

std::optional<shell::FailureText> replayPlan(MergeWorkspace& workspace, const EditOp& op,
                                             const MergeResourceSettings& settings)
{
    const SetSlot& a = workspace.setA();
    const SetSlot& b = workspace.setB();
    if (!a.document)
        throw std::logic_error("SET A nuk është hapur");
    if (!b.document)
        throw std::logic_error("SET B nuk është hapur");
    const StyleCopyRequest request = StyleCopyRequest::fromJson(op);
    const StyleCopyPlan plan =
        request.plan(*a.document, *b.document, workspace.styleMarks(), a.index, b.index, settings);
    if (!plan.problems.empty())
        return shell::FailureText{"plani s'është më i vlefshëm ({p})", {{"p", joined(plan.problems)}}};
    workspace.executeStyleCopy(plan, request);
    return std::nullopt;
}

// The pattern of a "pattern" op: its "data" strictly as standard Base64, read as a style event stream that ends
// with its end of track at the op's "length"; the write-back checks the rest.
formats::PatternData patternOfOp(const EditOp& op)
{
    const std::optional<formats::ByteVector> bytes = decodeBase64(text(op, "data"));
    if (!bytes)
        throw shell::UserError("\"data\" nuk është Base64");
    return formats::parseStyleEventStream(op.at("length").get<std::int64_t>(), *bytes);
}

std::optional<shell::FailureText> replaySounds(MergeWorkspace& workspace, const EditOp& op)
{
    std::vector<std::array<int, 2>> addresses;
    for (const Json& pair : op.at("addrs"))
        addresses.push_back({pair.at(0).get<int>(), pair.at(1).get<int>()});
    SoundPlacementMap placement;
    if (const auto place = op.find("place"); place != op.end() && !place->is_null())
        for (const Json& entry : *place) {
            SoundPlacement target;
            target.bank = entry.at(2).get<int>();
            if (!entry.at(3).is_null())
                target.slot = entry.at(3).get<int>();
            placement[{entry.at(0).get<int>(), entry.at(1).get<int>()}] = target;
        }
    return reasonOf(copySoundsFromB(workspace, addresses, placement));
}

std::optional<shell::FailureText> replaySoundReplace(MergeWorkspace& workspace, const EditOp& op)
{
    std::vector<SoundPlaceKind> kinds;
    for (const Json& name : op.at("kinds")) {
        const auto kind = soundPlaceKindFromName(name.get<std::string>());
        if (!kind)
            throw shell::UserError("lloj vendi i panjohur: {t}", {{"t", name.get<std::string>()}});
        kinds.push_back(*kind);
    }
    const SoundReplacePlan plan = replaceSound(workspace, addressOf(op.at("from")), addressOf(op.at("to")), kinds);
    if (!plan.problems.empty() || !plan.applicable)
        return shell::FailureText{joined(plan.problems), {}};
    return std::nullopt;
}

// The step's label in the source language, so that its undo line follows the language of the session replaying it.
StepLabel labelOf(const EditOp& op)
{
    OpLabel label = opLabel(op);
    return StepLabel(std::move(label.source), std::move(label.params));
}

std::optional<shell::FailureText> replayFiles(MergeWorkspace& workspace, const EditOp& op)
{
    std::map<std::string, formats::SharedBytes> files;
    for (const Json& entry : op.at("files")) {
        auto bytes = decodeBase64(entry.at(1).get<std::string>());
        if (!bytes)
            throw shell::UserError("\"files\": Base64 i pavlefshëm");
        files[entry.at(0).get<std::string>()] = formats::SharedBytes(std::move(*bytes));
    }
    workspace.commitFiles(labelOf(op), files);
    return std::nullopt;
}

std::optional<shell::FailureText> ran(const std::function<void()>& action)
{
    action();
    return std::nullopt;
}

// A folder a set is read from: a folder holding at least one of the sub-folders the keyboards write, or bank files
// (".STY", ".KST") of its own. Looked at before the replay starts, so a journal naming any other folder (all of /etc,
// a home folder) is refused at once instead of being read whole.
bool looksLikeSetFolder(const std::filesystem::path& folder)
{
    static constexpr std::string_view kSetFolders[] = {"STYLE", "SOUND",   "PCM",        "MULTISMP",
                                                       "PAD",   "PERFORM", "KEYBOARDSET"};
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        std::error_code typeError;
        if (std::find(std::begin(kSetFolders), std::end(kSetFolders), name) != std::end(kSetFolders) &&
            it->is_directory(typeError))
            return true;
        if (name.ends_with(".STY") || name.ends_with(".KST"))
            return true;
    }
    return false;
}

} // namespace

std::optional<shell::UserError> firstJournalOpOfNoSetFolder(const std::vector<EditOp>& ops)
{
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto kind = editOpKindOf(ops[i]);
        if ((kind == EditOpKind::openA || kind == EditOpKind::openB) &&
            !looksLikeSetFolder(std::filesystem::path(text(ops[i], "path"))))
            return shell::UserError(
                "Rikthimi u ndal te veprimi {n} i ditarit: \"path\" nuk është dosje seti (.SET ose .KST me nëndosjet "
                "e saj): {p}",
                {{"n", std::to_string(i + 1)}, {"p", platform::escapedName(text(ops[i], "path"))}});
    }
    return std::nullopt;
}

shell::FailureText replayStopText(int step, const shell::FailureText& reason)
{
    shell::TextParams params{{"n", std::to_string(step)}};
    for (auto& param : shell::nestedText("r", reason))
        params.push_back(std::move(param));
    return {"Rikthimi u ndal te hapi {n}: {@r}", std::move(params)};
}

shell::FailureText replayDoneText(int steps)
{
    return {"U rikthyen {n} hapa të sesionit të fundit", {{"n", std::to_string(steps)}}};
}

std::optional<std::vector<EditOp>> readSessionOps(const std::filesystem::path& file)
{
    std::optional<SessionFile> session;
    try {
        session = readSessionFile(file);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
    if (!session || session->clean || session->ops.empty())
        return std::nullopt;
    bool edited = false;
    for (const EditOp& op : session->ops) {
        if (!op.is_object())
            return std::nullopt;
        const auto kind = editOpKindOf(op);
        if (!kind || (*kind != EditOpKind::openA && *kind != EditOpKind::newA && *kind != EditOpKind::openB &&
                      *kind != EditOpKind::saved))
            edited = true;
    }
    if (!edited || editOpKindOf(session->ops.back()) == EditOpKind::saved)
        return std::nullopt;
    return std::move(session->ops);
}

std::optional<ReplayRunner> builtInReplayRunner(EditOpKind kind, const MergeResourceSettings& settings)
{
    switch (kind) {
    case EditOpKind::newA:
        return
            [](MergeWorkspace& w, const EditOp&) { return ran([&] { w.openSetA(formats::newEmptySetDocument()); }); };
    case EditOpKind::plan:
        return [settings](MergeWorkspace& w, const EditOp& op) { return replayPlan(w, op, settings); };
    case EditOpKind::sounds:
        return replaySounds;
    case EditOpKind::file:
        return [](MergeWorkspace& w, const EditOp& op) { return reasonOf(copyFileFromB(w, text(op, "rel"))); };
    case EditOpKind::add:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] {
                w.addStyle(text(op, "bank"), number(op, "slot"), styleFromElementsJson(op.at("elements")), labelOf(op));
            });
        };
    case EditOpKind::style:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] {
                w.commitStyleEdit(text(op, "bank"), number(op, "slot"), styleFromElementsJson(op.at("elements")),
                                  labelOf(op));
            });
        };
    case EditOpKind::meter:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] {
                w.commitMeterChange(text(op, "bank"), number(op, "slot"), number(op, "element"), number(op, "n"),
                                    number(op, "d"));
            });
        };
    case EditOpKind::pattern:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] {
                w.commitPatternEdit(text(op, "bank"), number(op, "slot"), number(op, "number"), patternOfOp(op));
            });
        };
    case EditOpKind::edit:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] {
                const Json& change = op.at("edit");
                style_ops::TrackSettings trackEdit;
                if (change.contains("exp"))
                    trackEdit.expression = change.at("exp").get<int>();
                if (change.contains("sound")) {
                    const Json& sound = change.at("sound");
                    trackEdit.sound =
                        formats::SoundAddress{sound.at(0).get<int>(), sound.at(1).get<int>(), sound.at(2).get<int>()};
                }
                if (change.contains("low"))
                    trackEdit.lowKey = change.at("low").get<int>();
                if (change.contains("high"))
                    trackEdit.highKey = change.at("high").get<int>();
                std::optional<int> element;
                if (!op.at("element").is_null())
                    element = number(op, "element");
                w.editTrackSettings(text(op, "bank"), number(op, "slot"), trackEdit, element, number(op, "track"));
            });
        };
    case EditOpKind::move:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran(
                [&] { w.moveStyle(text(op, "bank"), number(op, "slot"), text(op, "toBank"), number(op, "toSlot")); });
        };
    case EditOpKind::moves:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] {
                std::vector<std::pair<std::string, int>> items;
                for (const Json& item : op.at("items"))
                    items.emplace_back(item.at(0).get<std::string>(), item.at(1).get<int>());
                w.moveStyles(items, text(op, "toBank"), number(op, "toSlot"));
            });
        };
    case EditOpKind::moveEntry:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran(
                [&] { w.moveEntry(text(op, "file"), number(op, "slot"), text(op, "toFile"), number(op, "toSlot")); });
        };
    case EditOpKind::remove:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] { w.removeStyle(text(op, "bank"), number(op, "slot")); });
        };
    case EditOpKind::rename:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] { w.renameStyle(text(op, "bank"), number(op, "slot"), text(op, "name")); });
        };
    case EditOpKind::bankName:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] { w.renameBank(text(op, "bank"), text(op, "name")); });
        };
    case EditOpKind::bankFile:
        return [](MergeWorkspace& w, const EditOp& op) {
            return ran([&] { w.renameBankFile(text(op, "rel"), text(op, "name")); });
        };
    case EditOpKind::soundReplace:
        return replaySoundReplace;
    case EditOpKind::undo:
        return [](MergeWorkspace& w, const EditOp&) { return ran([&] { w.undo(); }); };
    case EditOpKind::redo:
        return [](MergeWorkspace& w, const EditOp&) { return ran([&] { w.redo(); }); };
    case EditOpKind::files:
        return replayFiles;
    case EditOpKind::newBank:
        return [](MergeWorkspace& w, const EditOp& op) { return ran([&] { w.addStyleBank(text(op, "bank")); }); };
    case EditOpKind::clean:
        // The recorded ids are not used: what is unused is decided again on the SET A rebuilt so far.
        return [](MergeWorkspace& w, const EditOp&) { return ran([&] { w.cleanUnusedSamples(); }); };
    case EditOpKind::crossCopy:
        return [](MergeWorkspace& w, const EditOp& op) { return ran([&] { w.placeCopy(placedCopyOfOp(op)); }); };
    default:
        return std::nullopt;
    }
}

SessionReplay::SessionReplay(MergeWorkspace& workspace, std::vector<EditOp> ops, ReplayOptions options)
    : m_workspace(workspace), m_ops(std::move(ops)), m_options(std::move(options))
{
    if (const auto refused = firstRejectedJournalOp(m_ops))
        throw *refused;
    if (const auto refused = firstJournalOpOfNoSetFolder(m_ops))
        throw *refused;
    m_workspace.holdJournalWrites();
}

SessionReplay::~SessionReplay()
{
    m_workspace.releaseJournalWrites();
}

std::variant<shell::FailureText, SessionReplay::SetToRead> SessionReplay::run()
{
    if (m_pending)
        throw std::logic_error("the set of the opening is still being read");
    while (m_next < m_ops.size()) {
        const EditOp& op = m_ops[m_next];
        const EditOpKind kind = *editOpKindOf(op);
        if (kind == EditOpKind::saved) {
            ++m_next;
            continue;
        }
        const int step = m_steps + 1;
        if (kind == EditOpKind::openA || kind == EditOpKind::openB) {
            m_pending = SetToRead{std::filesystem::path(text(op, "path")), kind == EditOpKind::openB};
            return *m_pending;
        }
        std::optional<ReplayRunner> runner;
        if (const auto given = m_options.runners.find(kind); given != m_options.runners.end())
            runner = given->second;
        else
            runner = builtInReplayRunner(kind, m_options.settings);
        if (!runner)
            throw shell::UserError("hapi {n}: veprimi \"{k}\" nuk mund të rikthehet",
                                   {{"n", std::to_string(step)}, {"k", std::string(editOpName(kind))}});
        const MergeWorkspace::StepCheckpoint before = m_workspace.checkpointStep();
        if (const auto stop = (*runner)(m_workspace, op)) {
            ++m_next;
            return replayStopText(step, *stop);
        }
        if (const auto digest = editOpDigest(op);
            digest && m_workspace.setA().document && digestAfter(before) != *digest) {
            // The sets on disk are not the ones the work was done on: the step's result is not the journalled one, so
            // it is taken back and left out of the journal.
            m_workspace.rollBackStep(before);
            ++m_next;
            return replayStopText(step, {"skedarët burim kanë ndryshuar në disk që nga sesioni i fundit", {}});
        }
        m_steps = step;
        ++m_next;
    }
    return replayDoneText(m_steps);
}

std::int64_t SessionReplay::digestAfter(const MergeWorkspace::StepCheckpoint& before)
{
    // The step journalled itself with SET A's digest just now: computing it again would double the cost of a replay.
    const std::vector<EditOp>& journalled = m_workspace.session().ops();
    if (journalled.size() > before.opCount)
        if (const auto digest = editOpDigest(journalled.back()))
            return *digest;
    return m_workspace.digestOfA();
}

void SessionReplay::setRead(formats::SetDocument document, ResourceIndexPtr index)
{
    if (!m_pending)
        throw std::logic_error("no set was asked for");
    const bool setB = m_pending->setB;
    m_pending.reset();
    if (setB)
        m_workspace.finishIndexB(m_workspace.openSetB(std::move(document)), std::move(index));
    else
        m_workspace.finishIndexA(m_workspace.openSetA(std::move(document)), std::move(index));
    ++m_steps;
    ++m_next;
}

std::string MergeWorkspace::replaySession(const std::vector<EditOp>& ops, const ReplayOptions& options)
{
    SessionReplay replay(*this, ops, options);
    for (;;) {
        auto result = replay.run();
        if (auto* done = std::get_if<shell::FailureText>(&result))
            return shell::fillPlaceholders(done->source, done->params);
        const auto& wanted = std::get<SessionReplay::SetToRead>(result);
        formats::SetDocument document = formats::readSetDocument(wanted.folder);
        ResourceIndexPtr index = loadResourceIndex(document);
        replay.setRead(std::move(document), std::move(index));
    }
}

} // namespace brovane::merge
