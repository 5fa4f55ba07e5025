#include "app/shell/home_screen_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/unsaved_work.h"

#include <algorithm>

namespace brovane::shell {

const std::vector<PageEntry>& homePages()
{
    static const std::vector<PageEntry> list = {
        {"mergePa4x", "Merge Pa4X"},  {"styleEditor", "Style Editor"},
        {"mergePa5x", "Merge Pa5X"},  {"converter", "Konvertuesi"},
        {"riduZadav", "Ridu Zadav"},  {"sounds", "Tingujt"},
        {"kstBrowser", "Pa5X"},       {"library", "Biblioteka"},
        {"healthCheck", "Kontrolli"}, {"compare", "Krahaso"},
        {"styles", "Stilet"},         {"vexStudio", "Vex Studio"},
        {"synth", "Vex Synth"},       {"mergeSynth", "Merge Synth"},
        {"stems", "Stems"},
    };
    return list;
}

std::string searchHitKindLabel(SearchHitKind kind)
{
    switch (kind) {
    case SearchHitKind::style:
        return "Stil";
    case SearchHitKind::sound:
        return "Sound";
    case SearchHitKind::drumKit:
        return "Drum Kit";
    case SearchHitKind::pad:
        return "Pad";
    case SearchHitKind::keyboardSet:
        return "Keyboard Set";
    case SearchHitKind::pa5xStyle:
        return "Stil Pa5X";
    case SearchHitKind::libraryStyle:
        return "Stil i bibliotekës";
    }
    return {};
}

Question exitGuardQuestion()
{
    return unsavedWorkQuestion("exitGuard", "Nëse del tani, ndryshimet që s'i ke ruajtur me Save humbasin.", {},
                               {{"exitStay", "Mbetu"}, {"exitLeave", "Dil pa ruajtur"}, {}})
        .question;
}

HomeScreenState::HomeScreenState(PageContext& context)
    : context_(context), m_pages(homePages()),
      m_current(context.modes.bridge || context.modes.synth ? kSynthPageKey : kFirstPageKey)
{
    context_.translator.setLanguage(context_.settings.language());
}

const PageEntry* HomeScreenState::page(std::string_view key) const
{
    const auto hit = std::find_if(m_pages.begin(), m_pages.end(), [&](const PageEntry& p) { return p.key == key; });
    return hit == m_pages.end() ? nullptr : &*hit;
}

void HomeScreenState::addPage(PageEntry entry)
{
    const auto hit =
        std::find_if(m_pages.begin(), m_pages.end(), [&](const PageEntry& p) { return p.key == entry.key; });
    if (hit != m_pages.end())
        hit->title = std::move(entry.title);
    else
        m_pages.push_back(std::move(entry));
    changes_.notify(Change::pages);
}

Outcome HomeScreenState::showPage(std::string_view key)
{
    if (page(key) == nullptr)
        return Outcome::refused({});
    if (key == m_current)
        return Outcome::done();
    if (m_hooks.beforeLeaving)
        m_hooks.beforeLeaving();
    m_current = std::string(key);
    changes_.notify(Change::currentPage);
    return Outcome::done();
}

Outcome HomeScreenState::openPerformanceInSynth(const std::string& path)
{
    if (!m_performanceOpener)
        return Outcome::refused({});
    const Outcome shown = showPage(kSynthPageKey);
    if (!shown.ok())
        return shown;
    // The page is built when it is first shown, so its state is there by now.
    m_performanceOpener(path);
    return Outcome::done();
}

Outcome HomeScreenState::confirmExit()
{
    if (m_hooks.beforeLeaving)
        m_hooks.beforeLeaving();
    const bool workspaceUnsaved = m_hooks.hasUnsavedChanges && m_hooks.hasUnsavedChanges();
    if (workspaceUnsaved && !confirm(context_.interaction, exitGuardQuestion(), "exitLeave"))
        return Outcome::cancelled();
    // Each other owner asks in turn; the first "Anulo" keeps the window and everything in it.
    std::erase_if(m_exitGuards, [](const std::weak_ptr<const ExitGuard>& guard) { return guard.expired(); });
    const std::vector<std::weak_ptr<const ExitGuard>> guards = m_exitGuards;
    for (const auto& weak : guards)
        if (const auto guard = weak.lock(); guard && *guard && !(*guard)())
            return Outcome::cancelled();
    if (workspaceUnsaved && m_hooks.markSessionClean)
        m_hooks.markSessionClean();
    return Outcome::done();
}

std::shared_ptr<const HomeScreenState::ExitGuard> HomeScreenState::addExitGuard(ExitGuard guard)
{
    auto token = std::make_shared<const ExitGuard>(std::move(guard));
    m_exitGuards.push_back(token);
    return token;
}

void HomeScreenState::chooseLanguage(const std::string& code)
{
    Translator& translator = context_.translator;
    if (code == translator.language())
        return;
    translator.setLanguage(code);
    context_.settings.set("language", translator.language());
    context_.settings.save();
    if (context_.log)
        context_.log(translator("Gjuha u ndërrua në: {l}", {{"l", translator.language()}}));
}

void HomeScreenState::setEditorFullScreen(bool on)
{
    if (m_editorFullScreen == on)
        return;
    m_editorFullScreen = on;
    changes_.notify(Change::bars);
}

void HomeScreenState::setDataFolderProblem(std::optional<std::string> folder)
{
    if (folder && folder->empty())
        folder.reset();
    if (folder == m_dataFolderProblem)
        return;
    m_dataFolderProblem = std::move(folder);
    changes_.notify(Change::dataFolderProblem);
}

void HomeScreenState::setSearchSource(std::shared_ptr<SearchSource> source)
{
    m_searchSourceChanges.reset();
    m_searchSource = std::move(source);
    if (m_searchSource)
        m_searchSourceChanges = m_searchSource->subscribe([this] { setSearchText(m_searchText); });
    setSearchText(m_searchText);
}

void HomeScreenState::setSearchText(std::string text)
{
    if (m_searchSource && trimmed(m_searchText).empty() && !trimmed(text).empty())
        m_searchSource->newSearch();
    m_searchText = std::move(text);
    m_searchResults =
        m_searchSource && !trimmed(m_searchText).empty() ? m_searchSource->find(m_searchText) : SearchResults{};
    changes_.notify(Change::search);
}

Outcome HomeScreenState::openSearchHit(std::size_t index)
{
    if (!m_searchSource || index >= m_searchResults.hits.size())
        return Outcome::refused({});
    const SearchHit hit = m_searchResults.hits[index];
    if (page(hit.pageKey) == nullptr)
        return Outcome::refused({});
    m_searchSource->focus(hit);
    const Outcome shown = showPage(hit.pageKey);
    if (!shown.ok())
        return shown;
    m_searchSource->announce(context_.translate("U gjet: {n} ({w})", {{"n", hit.name}, {"w", hit.where}}));
    setSearchText({});
    return Outcome::done();
}

} // namespace brovane::shell
