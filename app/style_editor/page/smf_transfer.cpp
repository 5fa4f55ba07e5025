// "Import/Export": the edited style written as a marked Standard MIDI File and such a file read back into it.
#include "app/style_editor/page/smf_transfer.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/shell/safe_write.h"
#include "app/shell/user_error.h"
#include "app/style_editor/marked_midi_io.h"
#include "app/style_editor/new_style.h"
#include "app/style_ops/marked_midi.h"

#include <filesystem>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

// Turns the style on screen into a marked MIDI file and reads such a file back into it, for both
// the Pa4X set and the Pa5X KST model. Either direction first branches on the selection's source,
// because the two models find, convert and store a style differently. Export accepts either side
// and changes no style itself, while import works only on the A sides and goes through the
// workspace or the KST edits. Outcomes reach the user as page messages, and exceptions from
// reading, converting or writing are caught here.
constexpr const char* kNoMarkers = "Skedari s'ka markera si v1cv1, i1cv1, f1cv1, e1cv1 ose br.";
constexpr const char* kImported = "U importuan {n} pjesë: {w}.";
constexpr const char* kUnreadable = "Skedari MIDI nuk lexohet: {e}";

// Empty parts are dropped together with their separator, so "a", "", "b" joined with ", " gives
// "a, b". No parts, or only empty ones, give an empty string.
std::string joinedWith(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

} // namespace

void SmfTransfer::exportSmf()
{
    // Must run before the style is looked up, so that notes still open in the embedded editor are
    // part of the export.
    m_links.link.runCommitHook();
    const bool pa4x = m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB;
    const formats::KorfItem* style = pa4x ? m_links.onScreen.currentStyle() : nullptr;
    // Exactly one of the two lookups is made, by source. The other stays empty, and the check
    // below tests only the one that belongs to the model.
    const std::optional<formats::KstStyle> kstStyle = pa4x ? std::nullopt : m_links.onScreen.currentKstStyle();
    if (pa4x ? style == nullptr : !kstStyle)
        return;
    // The name only feeds the suggested file name. A Pa4X style without entries has no record to
    // take it from and gives an empty name.
    const std::string name =
        pa4x ? (style->entries.empty() ? std::string() : formats::korfRecordName(style->entries.front().record.view()))
             : kstStyle->name;
    const std::optional<std::string> picked =
        m_links.context.fileDialogs.saveFile("Eksporto SMF me markera", smfFileName(name));
    if (!picked)
        return;
    try {
        // The chosen place is checked before anything is converted, so a refusal costs nothing and
        // leaves the open folders as they are.
        const fs::path target(*picked);
        if (m_links.insideOpenSet(target))
            return m_links.page.say("Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.");
        formats::MidiFile file;
        if (pa4x) {
            file = markedMidiFromSetStyle(*m_links.onScreen.currentStyle());
        }
        else {
            const formats::KstDocument* kst = m_links.onScreen.kstDocument();
            if (kst == nullptr)
                return;
            // A KST style is converted from the bytes the workspace returns for its file name,
            // whereas the Pa4X branch converts the item in memory.
            file = markedMidiFromKstStyle(m_links.workspace.readKstBytes(*kst, kstStyle->fileName));
        }
        // The whole file is built in memory first. If the conversion throws, the target has not
        // been touched yet.
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
        shell::writeFileSafely(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        m_links.page.say("U ruajt {f}", {{"f", target.string()}});
    }
    catch (const std::exception& e) {
        m_links.page.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
}

void SmfTransfer::importSmf()
{
    // Only the A sides take an import; with SET B or KST B selected the call ends before any
    // dialog opens.
    if (m_links.selection.source != kSourceSetA && m_links.selection.source != kSourceKstA)
        return;
    const std::optional<std::string> picked = m_links.context.fileDialogs.pickFiles("Zgjidh skedarin MIDI");
    if (!picked)
        return;
    // Read and parsed before either model is touched, so an unreadable file ends here with the
    // style unchanged.
    formats::MidiFile file;
    try {
        file = readMidiFileAt(*picked);
    }
    catch (const std::exception& e) {
        m_links.page.say(kUnreadable, {{"e", shell::userErrorText(e)}});
        return;
    }
    const auto importedText = [this](const std::vector<std::string>& names) {
        return m_links.context.translate(kImported,
                                         {{"n", std::to_string(names.size())}, {"w", joinedWith(names, ", ")}});
    };

    if (m_links.selection.source == kSourceKstA) {
        std::vector<std::string> names;
        // Set as the last step of the callback. It stays false when the callback never ran or the
        // import threw, and then neither the message nor the page is touched here.
        bool ran = false;
        m_links.kstEdits.editCurrentStyle("Import SMF", [&](const formats::SharedBytes& bytes) {
            auto [result, imported] = importMarkedMidiIntoKst(bytes, file);
            // The names leave the callback through the captured variable, since its return value
            // has to be the new style bytes.
            names = std::move(imported);
            ran = true;
            return result;
        });
        if (ran) {
            // An empty list means that no part of the file matched a marker, so the text names the
            // markers expected instead of reporting zero parts.
            m_links.status.message = names.empty() ? m_links.context.translate(kNoMarkers) : importedText(names);
            m_links.page.rebuild();
        }
        return;
    }

    // The editor's open edits go in first: the import starts from the style as the user sees it.
    const auto editable = m_links.onScreen.editablePa4xStyle();
    if (!editable)
        return;
    // These names refer into `editable`, which lives until the end of the function, so they stay
    // usable through the commit and the messages.
    const auto& [style, bank] = *editable;
    try {
        const style_ops::MarkedMidiImport result = style_ops::styleFromMarkedMidi(style, file);
        const style_ops::MarkedMidiImportReport& report = result.report;
        // Nothing imported means nothing to commit: the report's own messages are shown and no
        // edit step is made.
        if (report.imported.empty()) {
            m_links.status.message = joinedWith(report.messages, " ");
            m_links.page.rebuild();
            return;
        }
        const std::string name =
            style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view());
        // The result goes back to the same bank and slot the style came from, as one step labelled
        // with the name it had before the import.
        m_links.workspace.commitStyleEdit(bank, style.slot(), result.style,
                                          merge::StepLabel("Import SMF: \"{n}\"", {{"n", name}}));
        // Counted up only after the commit succeeded; an exception above skips it.
        ++m_links.status.generation;
        // The message starts with what came in, then the report's remarks, then the count of
        // skipped events if there were some, all joined by spaces.
        std::vector<std::string> parts = {importedText(report.imported)};
        parts.insert(parts.end(), report.messages.begin(), report.messages.end());
        if (report.skippedEvents > 0)
            parts.push_back(m_links.context.translate("{n} evente në kanale jashtë 9-16 u anashkaluan.",
                                                      {{"n", std::to_string(report.skippedEvents)}}));
        m_links.status.message = joinedWith(parts, " ");
    }
    catch (const std::exception& e) {
        m_links.page.setMessage(kUnreadable, {{"e", shell::userErrorText(e)}});
    }
    // Reached after success and after a caught error alike, so the message shows in both cases.
    m_links.page.rebuild();
}

} // namespace brovane::style_editor
