// "Import/Export": the edited style written as a marked Standard MIDI File and such a file read back into it.
#include "app/style_editor/page/smf_transfer.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/shell/safe_write.h"
#include "app/shell/user_error.h"
#include "app/style_editor/marked_midi_io.h"
#include "app/style_editor/new_style.h"
#include "app/style_editor/page/save_actions.h"
#include "app/style_ops/marked_midi.h"

#include <filesystem>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

// Writes the style shown in the editor to a marked MIDI file, and reads such a file back into a
// style of SET A or KST A. Both directions branch on the source, because a Pa4X style is an item
// held in memory while a KST style is handled as the bytes of its file. Export works from either
// side, import only into an A side. Files are converted whole before anything is written or
// committed, so a conversion that throws leaves the target as it was and ends as a message on the
// page.
constexpr const char* kNoMarkers = "Skedari s'ka markera si v1cv1, i1cv1, f1cv1, e1cv1 ose br.";
constexpr const char* kImported = "U importuan {n} pjesë: {w}.";
constexpr const char* kUnreadable = "Skedari MIDI nuk lexohet: {e}";

// Empty parts are dropped and the separator is added only once the text has begun, so "a", "" and
// "b" joined with ", " give "a, b", and a list of empty parts gives an empty string.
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
    // Runs before the style is looked up, so that whatever the hook commits is already in the
    // style that gets written.
    m_state.link.runCommitHook();
    const bool pa4x = m_state.source == kSourceSetA || m_state.source == kSourceSetB;
    const formats::KorfItem* style = pa4x ? m_state.currentStyle() : nullptr;
    // Only the variable that belongs to the source is filled, and the test below looks at that one
    // alone; without a chosen style the export ends silently, before the file dialog.
    const std::optional<formats::KstStyle> kstStyle = pa4x ? std::nullopt : m_state.currentKstStyle();
    if (pa4x ? style == nullptr : !kstStyle)
        return;
    // A style without entries suggests a file name made from an empty name, as there is no first
    // record to read.
    const std::string name =
        pa4x ? (style->entries.empty() ? std::string() : formats::korfRecordName(style->entries.front().record.view()))
             : kstStyle->name;
    const std::optional<std::string> picked =
        m_state.context().fileDialogs.saveFile("Eksporto SMF me markera", smfFileName(name));
    if (!picked)
        return;
    try {
        const fs::path target(*picked);
        // Refused before converting or writing, so that an export cannot put a file into the
        // folder of an open set.
        if (m_state.saving().insideOpenSet(target))
            return m_state.say("Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.");
        formats::MidiFile file;
        if (pa4x) {
            file = markedMidiFromSetStyle(*m_state.currentStyle());
        }
        else {
            const formats::KstDocument* kst = m_state.kstDocument();
            if (kst == nullptr)
                return;
            file = markedMidiFromKstStyle(m_state.workspace().readKstBytes(*kst, kstStyle->fileName));
        }
        // The whole file is built in memory first; an error up to here reaches the catch with the
        // target untouched.
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
        shell::writeFileSafely(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        m_state.say("U ruajt {f}", {{"f", target.string()}});
    }
    catch (const std::exception& e) {
        m_state.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
}

void SmfTransfer::importSmf()
{
    // The B sides are sources that the editor does not change, so the import ends before asking
    // for a file.
    if (m_state.source != kSourceSetA && m_state.source != kSourceKstA)
        return;
    const std::optional<std::string> picked = m_state.context().fileDialogs.pickFiles("Zgjidh skedarin MIDI");
    if (!picked)
        return;
    // Read once, ahead of the split between KST and Pa4X, since both branches import from it; an
    // unreadable file ends here with no edit begun.
    formats::MidiFile file;
    try {
        file = readMidiFileAt(*picked);
    }
    catch (const std::exception& e) {
        m_state.say(kUnreadable, {{"e", shell::userErrorText(e)}});
        return;
    }
    const auto importedText = [this](const std::vector<std::string>& names) {
        return m_state.context().translate(kImported,
                                           {{"n", std::to_string(names.size())}, {"w", joinedWith(names, ", ")}});
    };

    if (m_state.source == kSourceKstA) {
        std::vector<std::string> names;
        // Becomes true only when the callback gets to its end. If it is not called, or the import
        // throws, the message is left as editCurrentKstStyle left it instead of being replaced by
        // a result that does not exist.
        bool ran = false;
        m_state.editCurrentKstStyle("Import SMF", [&](const formats::SharedBytes& bytes) {
            auto [result, imported] = importMarkedMidiIntoKst(bytes, file);
            names = std::move(imported);
            ran = true;
            return result;
        });
        if (ran) {
            m_state.message = names.empty() ? m_state.context().translate(kNoMarkers) : importedText(names);
            m_state.rebuild();
        }
        return;
    }

    // The editor's open edits go in first: the import starts from the style as the user sees it.
    const auto editable = m_state.editablePa4xStyle();
    if (!editable)
        return;
    // Both names refer into `editable`, which therefore has to stay alive until the commit below.
    const auto& [style, bank] = *editable;
    try {
        const style_ops::MarkedMidiImport result = style_ops::styleFromMarkedMidi(style, file);
        const style_ops::MarkedMidiImportReport& report = result.report;
        // With nothing imported the report's messages are the whole answer: no step is committed
        // and the generation stays the same.
        if (report.imported.empty()) {
            m_state.message = joinedWith(report.messages, " ");
            m_state.rebuild();
            return;
        }
        const std::string name =
            style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view());
        // The name in the step's label was read from the style before the import, so the step is
        // called by the name the user knew.
        m_state.workspace().commitStyleEdit(bank, style.slot(), result.style,
                                            merge::StepLabel("Import SMF: \"{n}\"", {{"n", name}}));
        // Raised once the edit is in, which lets work started on the earlier state, such as a Time
        // Slice build, notice the change.
        ++m_state.generation;
        std::vector<std::string> parts = {importedText(report.imported)};
        parts.insert(parts.end(), report.messages.begin(), report.messages.end());
        if (report.skippedEvents > 0)
            parts.push_back(m_state.context().translate("{n} evente në kanale jashtë 9-16 u anashkaluan.",
                                                        {{"n", std::to_string(report.skippedEvents)}}));
        m_state.message = joinedWith(parts, " ");
    }
    catch (const std::exception& e) {
        m_state.setMessage(kUnreadable, {{"e", shell::userErrorText(e)}});
    }
    m_state.rebuild();
}

} // namespace brovane::style_editor
