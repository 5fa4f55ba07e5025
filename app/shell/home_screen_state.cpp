#include "app/shell/home_screen_state.h"

#include "app/shell/text_helpers.h"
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
    : context_(context), pages_(homePages()),
      current_(context.modes.bridge || context.modes.synth ? kSynthPageKey : kFirstPageKey)
{
    context_.translator.setLanguage(context_.settings.language());
}

const PageEntry* HomeScreenState::page(std::string_view key) const
{
    const auto hit = std::find_if(pages_.begin(), pages_.end(), [&](const PageEntry& p) { return p.key == key; });
    return hit == pages_.end() ? nullptr : &*hit;
}

void HomeScreenState::addPage(PageEntry entry)
{
    const auto hit = std::find_if(pages_.begin(), pages_.end(), [&](const PageEntry& p) { return p.key == entry.key; });
    if (hit != pages_.end())
        hit->title = std::move(entry.title);
    else
        pages_.push_back(std::move(entry));
    changes_.notify(Change::pages);
}

Outcome HomeScreenState::showPage(std::string_view key)
{
    if (page(key) == nullptr)
        return Outcome::refused({});
    if (key == current_)
        return Outcome::done();
    if (hooks_.beforeLeaving)
        hooks_.beforeLeaving();
    current_ = std::string(key);
    changes_.notify(Change::currentPage);
    return Outcome::done();
}

Outcome HomeScreenState::openPerformanceInSynth(const std::string& path)
{
    if (!performanceOpener_)
        return Outcome::refused({});
    const Outcome shown = showPage(kSynthPageKey);
    if (!shown.ok())
        return shown;
    // The page is built when it is first shown, so its state is there by now.
    performanceOpener_(path);
    return Outcome::done();
}

Outcome HomeScreenState::confirmExit()
{
    if (hooks_.beforeLeaving)
        hooks_.beforeLeaving();
    const bool workspaceUnsaved = hooks_.hasUnsavedChanges && hooks_.hasUnsavedChanges();
    if (workspaceUnsaved && !confirm(context_.interaction, exitGuardQuestion(), "exitLeave"))
        return Outcome::cancelled();
    // Each other owner asks in turn; the first "Anulo" keeps the window and everything in it.
    std::erase_if(exitGuards_, [](const std::weak_ptr<const ExitGuard>& guard) { return guard.expired(); });
    const std::vector<std::weak_ptr<const ExitGuard>> guards = exitGuards_;
    for (const auto& weak : guards)
        if (const auto guard = weak.lock(); guard && *guard && !(*guard)())
            return Outcome::cancelled();
    if (workspaceUnsaved && hooks_.markSessionClean)
        hooks_.markSessionClean();
    return Outcome::done();
}

std::shared_ptr<const HomeScreenState::ExitGuard> HomeScreenState::addExitGuard(ExitGuard guard)
{
    auto token = std::make_shared<const ExitGuard>(std::move(guard));
    exitGuards_.push_back(token);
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
        context_.log("Gjuha: " + translator.language());
}

void HomeScreenState::setEditorFullScreen(bool on)
{
    if (editorFullScreen_ == on)
        return;
    editorFullScreen_ = on;
    changes_.notify(Change::bars);
}

void HomeScreenState::setDataFolderProblem(std::optional<std::string> folder)
{
    if (folder && folder->empty())
        folder.reset();
    if (folder == dataFolderProblem_)
        return;
    dataFolderProblem_ = std::move(folder);
    changes_.notify(Change::dataFolderProblem);
}

void HomeScreenState::setSearchSource(std::shared_ptr<SearchSource> source)
{
    searchSourceChanges_.reset();
    searchSource_ = std::move(source);
    if (searchSource_)
        searchSourceChanges_ = searchSource_->subscribe([this] { setSearchText(searchText_); });
    setSearchText(searchText_);
}

void HomeScreenState::setSearchText(std::string text)
{
    if (searchSource_ && trimmed(searchText_).empty() && !trimmed(text).empty())
        searchSource_->newSearch();
    searchText_ = std::move(text);
    searchResults_ =
        searchSource_ && !trimmed(searchText_).empty() ? searchSource_->find(searchText_) : SearchResults{};
    changes_.notify(Change::search);
}

Outcome HomeScreenState::openSearchHit(std::size_t index)
{
    if (!searchSource_ || index >= searchResults_.hits.size())
        return Outcome::refused({});
    const SearchHit hit = searchResults_.hits[index];
    if (page(hit.pageKey) == nullptr)
        return Outcome::refused({});
    searchSource_->focus(hit);
    const Outcome shown = showPage(hit.pageKey);
    if (!shown.ok())
        return shown;
    searchSource_->announce(context_.translate("U gjet: {n} ({w})", {{"n", hit.name}, {"w", hit.where}}));
    setSearchText({});
    return Outcome::done();
}

} // namespace brovane::shell
