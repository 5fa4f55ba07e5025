#include "app/viewers/kst_browser.h"

#include "app/convert/file_name_rules.h"
#include "app/convert/kst_sound_addresses.h"
#include "app/formats/bank_tables.h"
#include "app/formats/bytes.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_folder.h"
#include "app/merge/set_sound_index.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/viewers/sounds_panel_state.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace brovane::viewers {

namespace {

namespace fs = std::filesystem;

struct OpenedKst {
    std::shared_ptr<const formats::KstDocument> document;
    merge::ResourceIndexPtr index;
};

int clampIndex(int index, std::size_t count)
{
    return std::clamp(index, 0, static_cast<int>(count) - 1);
}

// The path stays below the folder: no name of a foreign set may lead a write elsewhere.
fs::path inside(const fs::path& folder, const std::string& name)
{
    const fs::path base = fs::weakly_canonical(folder);
    const fs::path target = fs::weakly_canonical(base / name);
    const auto [end, rest] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (end != base.end() || target == base)
        throw std::runtime_error("Emri del jashtë dosjes: " + name);
    return target;
}

} // namespace

std::string cleanFileName(std::string_view text)
{
    return platform::portableFileName(convert::cleanFileName(text));
}

KstBrowserState::KstBrowserState(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                                 Hooks hooks)
    : m_workspace(std::move(workspace)), m_context(context), m_hooks(std::move(hooks))
{
    if (m_workspace->browsedKst) {
        m_document = m_workspace->browsedKst;
        if (m_workspace->kstA().document == m_document)
            m_index = m_workspace->kstA().index;
        else if (m_workspace->kstB().document == m_document)
            m_index = m_workspace->kstB().index;
    }
    m_workspaceEvents = m_workspace->subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::kstFolderChosen)
            takeHandedPath();
    });
    takeHandedPath();
}

KstBrowserState::~KstBrowserState()
{
    close();
}

void KstBrowserState::close()
{
    *m_alive = false;
    m_workspaceEvents = {};
    stopElementPlayback();
}

void KstBrowserState::changed()
{
    m_changes.notify();
}

void KstBrowserState::log(const std::string& text)
{
    m_workspace->log(text);
    changed();
}

void KstBrowserState::takeHandedPath()
{
    if (auto path = m_workspace->takeKstPathToOpen())
        openKst(*path);
}

void KstBrowserState::openKst(const fs::path& folder)
{
    stopElementPlayback();
    m_busy = true;
    const std::uint64_t generation = ++m_generation;
    changed();
    shell::runTask<OpenedKst>(
        m_context.tasks,
        [folder](const shell::ProgressReport&) {
            OpenedKst opened;
            opened.document = std::make_shared<const formats::KstDocument>(formats::readKstDocument(folder));
            try {
                opened.index = merge::readResourceIndexOfFolder(folder);
            }
            catch (const std::exception&) {
                // Shown without USER Sounds: a set whose resources do not read is still worth browsing.
            }
            return opened;
        },
        {},
        [this, alive = m_alive, generation](shell::TaskResult<OpenedKst> result) {
            // A later opening, or the page's end, makes this result stale: it neither shows nor ends the wait.
            if (!*alive || generation != m_generation)
                return;
            try {
                OpenedKst& opened = result.get();
                m_document = opened.document;
                m_index = opened.index;
                m_workspace->browsedKst = m_document;
                // The built-in synth offers this set's Sounds as its "KST (Pa5X)" bank from now on.
                merge::publishKstSoundIndex(m_index);
                m_selectedStyle = 0;
                m_selectedElement = 0;
                m_workspace->log(m_context.translate("U hap {n}: {s} stile, {k} Keyboard Sets, {p} pads",
                                                     {{"n", m_document->path.filename().string()},
                                                      {"s", std::to_string(m_document->styles.size())},
                                                      {"k", std::to_string(m_document->keyboardSetFiles.size())},
                                                      {"p", std::to_string(m_document->padFiles.size())}}));
            }
            catch (const std::exception& e) {
                m_workspace->log(m_context.translate(
                    "Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}}));
            }
            m_busy = false;
            changed();
        });
}

void KstBrowserState::pickAndOpenKst()
{
    const auto picked = m_context.fileDialogs.pickFolder(m_context.translate("Zgjidh dosjen .KST të Pa5X"));
    if (!picked)
        return;
    try {
        openKst(formats::findSetFolder(*picked));
    }
    catch (const std::exception& e) {
        log(m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}}));
    }
}

void KstBrowserState::setSearchText(std::string text)
{
    m_searchText = std::move(text);
    changed();
}

void KstBrowserState::selectStyle(int index)
{
    stopElementPlayback();
    m_selectedStyle = index;
    m_selectedElement = 0;
    changed();
}

void KstBrowserState::selectElement(int index)
{
    stopElementPlayback();
    m_selectedElement = index;
    changed();
}

int KstBrowserState::selectedStyleIndex() const
{
    if (!m_document || m_document->styles.empty())
        return -1;
    return clampIndex(m_selectedStyle, m_document->styles.size());
}

const formats::KstStyle* KstBrowserState::selectedStyle() const
{
    const int index = selectedStyleIndex();
    return index < 0 ? nullptr : &m_document->styles[static_cast<std::size_t>(index)];
}

int KstBrowserState::selectedElementIndex() const
{
    const formats::KstStyle* style = selectedStyle();
    if (!style || style->elements.empty())
        return -1;
    return clampIndex(m_selectedElement, style->elements.size());
}

const formats::KstElement* KstBrowserState::selectedElement() const
{
    const int index = selectedElementIndex();
    return index < 0 ? nullptr : &selectedStyle()->elements[static_cast<std::size_t>(index)];
}

std::vector<int> KstBrowserState::filteredStyles() const
{
    std::vector<int> shown;
    if (!m_document)
        return shown;
    const std::string query = shell::lowerAscii(m_searchText);
    for (std::size_t i = 0; i < m_document->styles.size(); ++i)
        if (shell::lowerAscii(m_document->styles[i].name).find(query) != std::string::npos)
            shown.push_back(static_cast<int>(i));
    return shown;
}

void KstBrowserState::playElement()
{
    stopElementPlayback();
    const formats::KstStyle* style = selectedStyle();
    const formats::KstElement* element = selectedElement();
    if (!style || !element)
        return;
    if (m_hooks.listOutputs && m_hooks.listOutputs().empty()) {
        log(m_context.translate("Asnjë dalje MIDI në këtë kompjuter."));
        return;
    }
    try {
        m_output = m_hooks.openLease();
        auto player = std::make_unique<players::MidiPlayer>(m_context.uiThread, *m_output, element->toMidiFile(),
                                                            style->tempo.value_or(120));
        player->play(0);
        m_player = std::move(player);
        changed();
    }
    catch (const std::exception& e) {
        stopElementPlayback();
        log(m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}}));
    }
}

void KstBrowserState::stopElementPlayback()
{
    const bool was = m_player || m_output;
    if (m_player) {
        m_player->stop();
        m_player.reset();
    }
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    if (was && *m_alive)
        changed();
}

void KstBrowserState::exportMidi(bool allElements)
{
    const formats::KstStyle* style = selectedStyle();
    if (!style)
        return;
    try {
        if (!allElements) {
            const formats::KstElement* element = selectedElement();
            if (!element)
                return;
            const auto path = m_context.fileDialogs.saveFile(
                m_context.translate("Eksporto MIDI"), cleanFileName(style->name) + " - " + element->name + ".mid");
            if (!path)
                return;
            formats::writeFileBytes(*path, formats::writeMidiFile(element->toMidiFile()));
            log(m_context.translate("U ruajt {f}", {{"f", *path}}));
            return;
        }
        const auto chosen =
            m_context.fileDialogs.pickFolder(m_context.translate("Ku të ruhen skedarët MIDI të elementeve?"));
        if (!chosen)
            return;
        const fs::path target = inside(*chosen, cleanFileName(style->name));
        fs::create_directories(target);
        for (const formats::KstElement& element : style->elements) {
            char number[16];
            std::snprintf(number, sizeof number, "%02d", element.sceneNumber);
            const fs::path file = inside(target, std::string(number) + " " + cleanFileName(element.name) + ".mid");
            formats::writeFileBytes(file, formats::writeMidiFile(element.toMidiFile()));
        }
        log(m_context.translate("U eksportuan {n} elemente në {f}",
                                {{"n", std::to_string(style->elements.size())}, {"f", target.string()}}));
    }
    catch (const std::exception& e) {
        log(m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), e)}}));
    }
}

std::string KstBrowserState::soundCellLabel(const std::optional<formats::SoundAddress>& address) const
{
    if (!address)
        return "—";
    const std::string text = address->toText();
    if (m_index) {
        const auto& sounds = m_index->userSoundsByAddress();
        const auto found = sounds.find(*address);
        if (found != sounds.end())
            return text + "  " + found->second->name() +
                   (found->second->isUserDrumKit() ? " (Drum Kit USER)" : " (USER)");
    }
    return text;
}

std::string KstBrowserState::styleSubtitle(const formats::KstStyle& style) const
{
    if (style.error)
        return *style.error;
    std::string text;
    if (style.tempo)
        text = "♩ " + std::to_string(*style.tempo) + "  ·  ";
    return text + m_context.translate("{n} {n|element|elemente}", {{"n", std::to_string(style.elements.size())}});
}

std::string KstBrowserState::soundSubtitle(const formats::SoundEntry& sound) const
{
    std::string text = soundAddressText(sound) + "  ·  " + fs::path(sound.path).filename().string();
    const auto address = formats::userSoundAddress(sound);
    if (!address)
        return text;
    // Which styles call which address, made once per document: every row asks.
    if (m_usageOf != m_document.get()) {
        m_usage.clear();
        m_usageOf = m_document.get();
        if (m_document)
            for (const formats::KstStyle& style : m_document->styles)
                for (const formats::SoundAddress& called : convert::kstStyleSoundAddresses(style))
                    m_usage[called].insert(style.name);
    }
    const auto users = m_usage.find(*address);
    const std::size_t count = users == m_usage.end() ? 0 : users->second.size();
    return text + "  ·  " + m_context.translate("përdoret nga {u} stile", {{"u", std::to_string(count)}});
}

} // namespace brovane::viewers
