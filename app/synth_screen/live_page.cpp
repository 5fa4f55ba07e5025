// The live page's paging: how many tiles a page holds and where each goes, turning pages, going to an item by
// number, Next and Prev, the folder rename and delete, and the engine's status line.
#include "app/synth_screen/synth_screen_state.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

namespace brovane::synth_screen {
namespace {

using synth_model::LiveLayout;

// Decimal digits with an optional sign; none for anything else or a value past an int.
std::optional<int> wholeNumber(const std::string& text)
{
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // The sign is removed by hand because std::from_chars does not accept a leading plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Checked before the conversion, since from_chars takes a minus itself and "--5" would
    // otherwise pass as a number. An empty text, a lone sign and "3a" all end here.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The limit is tested before the sign is applied, so the accepted range is -2147483647 to
    // 2147483647.
    if (error != std::errc() || end != digits.data() + digits.size() || value > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

} // namespace

SynthScreenState::LiveGridShape SynthScreenState::liveGridShape(int tilesPerPage, bool list)
{
    struct Row {
        int per, tileColumns, listColumns;
    };
    // Each page size divides evenly by both of its column counts, which keeps the division for the
    // rows exact: 24 gives 6 columns by 4 rows as tiles and 3 by 8 as a list. A new size must keep
    // this and be added to setLiveTilesPerPage() as well.
    static constexpr Row rows[] = {{8, 4, 2}, {10, 5, 2}, {12, 4, 2}, {16, 4, 2}, {20, 5, 2}, {24, 6, 3}, {32, 8, 4}};
    const auto* row =
        std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return r.per == tilesPerPage; });
    // A size that is not in the table is laid out as 16 tiles.
    if (row == std::end(rows))
        row = &rows[3];
    const int columns = list ? row->listColumns : row->tileColumns;
    return {columns, row->per / columns, list ? 5 : 8};
}

int SynthScreenState::liveCellPosition(int first, int row, int column, const LiveGridShape& shape, bool list)
{
    // A list is filled down each column, tiles across each row. With 16 to a page and first = 16,
    // row 1 and column 1 give 16 + 8 + 1 = 25 in the list and 16 + 4 + 1 = 21 in the tiles.
    return list ? first + column * shape.rows + row : first + row * shape.columns + column;
}

int SynthScreenState::livePageCount()
{
    const int items = static_cast<int>(liveItemsOf().size());
    // A stored folder counts one place more than its items, so there is always an empty tile in
    // it. With 16 items at 16 to a page it has (16 + 1 + 15) / 16 = 2 pages, while "*" has 1.
    const int extra = isUserLiveFolder(currentLiveFolder()) ? 1 : 0;
    const int per = storedLiveLayout().per;
    // Rounds up, and an empty folder still has one page, so clamping to the last page always has a
    // valid range.
    return std::max(1, (items + extra + per - 1) / per);
}

// Brings the folder and the page back into range without notifying. The folder is settled first
// because the page count depends on it.
void SynthScreenState::checkLivePage()
{
    const auto folders = livePageFolders();
    if (std::find(folders.begin(), folders.end(), currentLiveFolder()) == folders.end())
        liveFolder = "*";
    livePage = std::clamp(livePage, 0, livePageCount() - 1);
}

void SynthScreenState::setLivePage(int page)
{
    const int count = livePageCount();
    setStateAndNotify([&] { livePage = std::clamp(page, 0, count - 1); });
}

// Unlike setLivePage() it does not notify. The result tells the caller whether the page changed.
bool SynthScreenState::turnLivePage(int page)
{
    const int turned = std::clamp(page, 0, livePageCount() - 1);
    if (turned == livePage)
        return false;
    livePage = turned;
    return true;
}

void SynthScreenState::stepLivePage(int delta)
{
    setLivePage(livePage + delta);
}

// The index counts from 0 through the whole folder, not within the page. An index out of range
// does nothing.
void SynthScreenState::goToLiveItem(int index)
{
    const auto items = liveItemsOf();
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    const int per = storedLiveLayout().per;
    // The page is turned before the item is opened, so the tile is in view even when the item
    // turns out to be missing. Index 17 at 16 to a page is on page 1, the second one.
    setStateAndNotify([&] { livePage = index / per; });
    openLiveItem(items[static_cast<std::size_t>(index)]);
}

void SynthScreenState::stepLiveItem(int delta)
{
    const auto items = liveItemsOf();
    if (items.empty())
        return;
    // Without a selection in this folder the count starts before the first item, so Next gives 0
    // and Prev, clamped from -2, gives 0 too. At either end the same item is opened again.
    int at = -1;
    if (liveSelected)
        if (const auto it = std::find(items.begin(), items.end(), *liveSelected); it != items.end())
            at = static_cast<int>(it - items.begin());
    goToLiveItem(std::clamp(at + delta, 0, static_cast<int>(items.size()) - 1));
}

void SynthScreenState::askGoToLiveNumber()
{
    const auto count = liveItemsOf().size();
    const auto answer = askText(tr("Numri (1 - {n})", {{"n", std::to_string(count)}}), "");
    if (!answer || !mounted())
        return;
    // The user counts from 1. Zero and negative numbers are dropped here, and numbers past the end
    // by goToLiveItem().
    if (const auto number = wholeNumber(*answer); number && *number > 0)
        goToLiveItem(*number - 1);
}

void SynthScreenState::setLiveTilesPerPage(int count)
{
    if (count != 8 && count != 10 && count != 12 && count != 16 && count != 20 && count != 24 && count != 32)
        return;
    LiveLayout layout = storedLiveLayout();
    // Taken with the old size, so that the first tile in view stays in view: page 2 at 16 starts
    // with item 32, and at 10 to a page this becomes page 3, items 30 to 39.
    const int first = livePage * layout.per;
    layout.per = count;
    setStateAndNotify([&] {
        saveLiveLayout(layout);
        livePage = first / count;
    });
}

void SynthScreenState::setLiveListView(bool on)
{
    LiveLayout layout = storedLiveLayout();
    layout.list = on;
    setStateAndNotify([&] { saveLiveLayout(layout); });
}

void SynthScreenState::renameLiveFolder(const std::string& folder)
{
    if (!isUserLiveFolder(folder))
        return;
    const auto answer = askText(tr("Riemërto dosjen"), folder);
    if (!answer || *answer == folder || !mounted())
        return;
    const auto chips = liveFolderNames();
    // Names must stay unique because folders are found by name, and "*" and "★" are in this list
    // too.
    if (std::find(chips.begin(), chips.end(), *answer) != chips.end())
        return;
    LiveLayout layout = storedLiveLayout();
    // The layout is read again after the question, and the folder may have gone by then.
    const auto it = std::find_if(layout.folders.begin(), layout.folders.end(),
                                 [&folder](const LiveLayout::Folder& f) { return f.name == folder; });
    if (it == layout.folders.end())
        return;
    // Only the name changes, so the folder keeps its items and its place in the row.
    it->name = *answer;
    setStateAndNotify([&] {
        saveLiveLayout(layout);
        liveFolder = *answer;
    });
}

void SynthScreenState::deleteLiveFolder(const std::string& folder)
{
    // "*", "★" and "♪" are no stored folders: nothing to delete, and nothing to report as deleted.
    if (!isUserLiveFolder(folder))
        return;
    LiveLayout layout = storedLiveLayout();
    std::erase_if(layout.folders, [&folder](const LiveLayout::Folder& f) { return f.name == folder; });
    setStateAndNotify([&] {
        // The result is kept because the page goes back to "*" in either case, and only the
        // message depends on the save.
        const bool saved = saveLiveLayout(layout);
        liveFolder = "*";
        livePage = 0;
        if (saved)
            m_play.showStatus(
                {"Dosja \"{n}\" u fshi. Performancat brenda saj mbeten te \"Të gjitha\".", {{"n", folder}}});
    });
}

// The first two numbers in statm are the total and the resident size, both in pages, hence the
// multiplication: 25600 pages of 4096 bytes are 100 MB. If either value cannot be had the result
// is 0.
std::uint64_t residentMemoryBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

std::string engineStatusText(const shell::PageContext& context, double latencyMs, double renderLoad,
                             std::uint64_t residentBytes, int underruns)
{
    // Not printf: the C locale of a Qt program may write a decimal comma.
    char latency[32];
    // std::to_chars writes no terminating zero, so the text below is built up to written.ptr. A
    // latency of 12.34 becomes "12.3".
    const auto written = std::to_chars(latency, latency + sizeof latency, latencyMs, std::chars_format::fixed, 1);
    // The load is a fraction and is shown as a rounded percentage, 0.256 as 26. The bytes are
    // divided by 1024 * 1024.
    std::string line =
        context.translate("{l} ms · CPU {c}% · RAM {r} MB",
                          {{"l", std::string(latency, written.ptr)},
                           {"c", std::to_string(std::lround(renderLoad * 100))},
                           {"r", std::to_string(std::llround(static_cast<double>(residentBytes) / 1048576.0))}});
    if (underruns >= 1)
        line += " · " + context.translate("{n} ndërprerje", {{"n", std::to_string(underruns)}});
    return line;
}

// Collects the present values and leaves the wording to engineStatusText(), which depends only on
// what it is given.
std::string engineStatusLine(const shell::PageContext& context, const devices::AudioOutput& output)
{
    return engineStatusText(context, output.latencyMs(), output.renderLoad(), residentMemoryBytes(),
                            output.underruns());
}

} // namespace brovane::synth_screen
