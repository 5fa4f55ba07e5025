/*
 * Builds two lists of styles from set folders, pairs the styles both have, and plays the chosen
 * pair while reporting how its tracks differ. Data runs from a picked folder through readStyleList
 * and commonStyles to selectPair, which creates the player; startPlayback then leases the output
 * and starts the timers whose onTick moves the player on. Messages to the output pass through
 * sendMessages, where a failed send ends the playback. The chord and tempo live in the screen
 * state and outlast a player, so they are handed to each new one. Callbacks that may arrive late
 * check m_alive before touching the state.
 */
#include "app/players/ear_compare_state.h"

#include "app/analysis/set_comparison.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_folder.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/players/style_names.h"
#include "app/players/style_player_state.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

namespace brovane::players {

namespace {

// Used both when an entry is made and when it is looked up, so the two texts compare equal
// whatever the letter case or extension of the bank key. The key is cut at its last dot and the
// slot counted from 1: "user01.sty" with slot 2 gives "USER01/3".
std::string placeOf(std::string_view bankKey, int slot)
{
    std::string bank(bankKey);
    if (const auto dot = bank.rfind('.'); dot != std::string::npos)
        bank.erase(dot);
    return shell::upperAscii(bank) + "/" + std::to_string(slot + 1);
}

// Names that end up as the same file name apart from letter case count as the same style. Pairing
// and findPairByName both use this key, so a name found by one is matched the same way by the
// other.
std::string matchKey(std::string_view name)
{
    return shell::lowerAscii(safeStyleFileName(name));
}

// A missing track and a track without a sound both give a dash. The three numbers are printed as
// they are held, with no 1 added to the program: 121, 3 and 5 become "121.3.5".
std::string soundText(const std::optional<formats::PlayableTrack>& track)
{
    if (!track || !track->sound)
        return "—";
    return std::to_string(track->sound->msb) + "." + std::to_string(track->sound->lsb) + "." +
           std::to_string(track->sound->program);
}

} // namespace

// The result is written through the shared pointer, which is why a const method can fill it and
// why each copy of the entry sees it. The assignment happens only after the conversion has
// returned, so a conversion that throws leaves the holder empty and the next call tries again. The
// reference stays good while some copy of the entry lives.
const formats::PlayableStyle& StyleListEntry::playableStyle() const
{
    if (!playable->has_value()) {
        if (kstStyle)
            *playable = kstStyle->toPlayableStyle();
        else if (item)
            *playable = formats::decodeSetStyle(*item).toPlayableStyle(name);
        else
            throw std::runtime_error("no style in the list entry " + name);
    }
    return **playable;
}

std::string StylePair::name() const
{
    return entryA.name == entryB.name ? entryA.name : entryA.name + " ↔ " + entryB.name;
}

// Entries without a KorfItem are passed over, because the place of a Pa5X entry is a file name and
// not a bank and slot. The pointer leads into entries and ends with any change to that vector.
const StyleListEntry* StyleList::entryAtPlace(std::string_view bankKey, int slot) const
{
    const std::string place = placeOf(bankKey, slot);
    for (const StyleListEntry& entry : entries)
        if (entry.item && entry.place == place)
            return &entry;
    return nullptr;
}

// Two passes share the used flags, so an entry lands in at most one pair. The pairs hold copies of
// the entries, but the copies share the playable holder, so a style is still decoded only once.
std::vector<StylePair> StyleList::commonStyles(const StyleList& a, const StyleList& b, merge::StyleMarks* marks)
{
    std::vector<StylePair> pairs;
    std::vector<bool> usedA(a.entries.size(), false);
    std::vector<bool> usedB(b.entries.size(), false);
    // Turns an entry pointer back into its index, which works only for a pointer into that same
    // list's entries vector, as entryAtPlace returns.
    const auto indexIn = [](const StyleList& list, const StyleListEntry* entry) {
        return static_cast<std::size_t>(entry - list.entries.data());
    };
    // Comparing by content needs both documents. A Pa5X list has none, so with one on either side
    // all pairs come from the name pass below.
    if (a.document && b.document) {
        merge::StyleMarks own;
        for (const analysis::SetCompareRow& row :
             analysis::compareSetItems(*a.document, *b.document, marks ? *marks : own)) {
            // Rows with another outcome are left to the name pass, which may still pair their
            // styles by a looser match of the names.
            if (row.outcome != analysis::CompareOutcome::identical &&
                row.outcome != analysis::CompareOutcome::sameNameDifferent)
                continue;
            if (row.placesA.empty() || row.placesB.empty())
                continue;
            const StyleListEntry* ea = a.entryAtPlace(row.placesA.front().bank, row.placesA.front().slot);
            const StyleListEntry* eb = b.entryAtPlace(row.placesB.front().bank, row.placesB.front().slot);
            // A place without an entry, or an entry that an earlier row has taken, drops this row
            // only. Whatever stays unused on either side is still offered to the name pass.
            if (!ea || !eb || usedA[indexIn(a, ea)] || usedB[indexIn(b, eb)])
                continue;
            usedA[indexIn(a, ea)] = true;
            usedB[indexIn(b, eb)] = true;
            pairs.push_back(
                {*ea, *eb,
                 row.outcome == analysis::CompareOutcome::identical ? AbMatchKind::identical : AbMatchKind::different});
        }
    }
    // Free A entries by key, their indexes in list order. With two A styles of one key at 3 and 7
    // and three such B styles, the first B takes 3, the second takes 7 and the third stays
    // unpaired.
    std::map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (!usedA[i])
            byName[matchKey(a.entries[i].name)].push_back(i);
    for (std::size_t j = 0; j < b.entries.size(); ++j) {
        if (usedB[j])
            continue;
        const auto found = byName.find(matchKey(b.entries[j].name));
        if (found == byName.end() || found->second.empty())
            continue;
        const std::size_t i = found->second.front();
        found->second.erase(found->second.begin());
        usedA[i] = true;
        usedB[j] = true;
        pairs.push_back({a.entries[i], b.entries[j], AbMatchKind::byName});
    }
    // The stable sort keeps pairs with equal A names in the order they were made, so those found
    // by content stay ahead of those found by name.
    std::stable_sort(pairs.begin(), pairs.end(), [](const StylePair& x, const StylePair& y) {
        return shell::lowerAscii(x.entryA.name) < shell::lowerAscii(y.entryA.name);
    });
    return pairs;
}

StyleList styleListOfSet(std::shared_ptr<const formats::SetDocument> document)
{
    StyleList list;
    list.name = document->name;
    list.model = "Pa4X";
    for (const formats::StyleBank& bank : document->banks)
        for (const formats::KorfItem& item : bank.file.items) {
            if (item.entries.empty())
                continue;
            StyleListEntry entry;
            entry.name = formats::korfEntryName(item.entries.front());
            entry.place = placeOf(bank.key, item.slot());
            // This shares ownership of the whole document while pointing at one item inside it, so
            // the item stays valid as long as any entry or pair holds it, even after the list is
            // gone.
            entry.item = std::shared_ptr<const formats::KorfItem>(document, &item);
            list.entries.push_back(std::move(entry));
        }
    // Moved last, since the loop reads the banks through this pointer and shares its ownership
    // with the entries.
    list.document = std::move(document);
    return list;
}

StyleList styleListOfKst(const formats::KstDocument& document)
{
    StyleList list;
    list.name = document.path.filename().string();
    // A path that ends in a separator has an empty file name, so the folder name is taken from the
    // parent: "music/Live.KST/" gives "Live.KST".
    if (list.name.empty())
        list.name = document.path.parent_path().filename().string();
    list.model = "Pa5X";
    for (const formats::KstStyle& style : document.styles) {
        if (style.error)
            continue;
        StyleListEntry entry;
        entry.name = style.name;
        entry.place = style.fileName;
        // The style is copied, so the list does not depend on the document it was made from, which
        // readStyleList drops on return.
        entry.kstStyle = std::make_shared<const formats::KstStyle>(style);
        list.entries.push_back(std::move(entry));
    }
    return list;
}

bool isKstFolder(const std::filesystem::path& folder)
{
    const std::string extension = shell::upperAscii(folder.extension().string());
    if (extension == ".KST")
        return true;
    if (extension == ".SET")
        return false;
    // File system errors land in this code instead of being thrown. A folder that can't be listed
    // sets it at once, the loop is not entered and the answer is no.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string ext = shell::lowerAscii(it->path().extension().string());
        if (ext == ".stg")
            return true;
        if (ext == ".sty")
            return false;
    }
    return false;
}

// The fingerprints are computed here so that the costly part runs on the worker when loadStyleList
// is the caller. Pa5X lists return early with none, as their styles are not paired by content.
StyleList readStyleList(const std::filesystem::path& picked)
{
    const std::filesystem::path folder = formats::findSetFolder(picked);
    if (isKstFolder(folder))
        return styleListOfKst(formats::readKstDocument(folder));
    StyleList list = styleListOfSet(std::make_shared<const formats::SetDocument>(formats::readSetDocument(folder)));
    // The items are copied in entry order, which lets openSet match fingerprint i to entry i. Each
    // entry has an item here, because styleListOfSet sets it for every entry it adds.
    std::vector<formats::KorfItem> items;
    for (const StyleListEntry& entry : list.entries)
        items.push_back(*entry.item);
    list.fingerprints = formats::StyleFingerprint::computeAll(items);
    return list;
}

void loadStyleList(shell::TaskRunner& tasks, const std::filesystem::path& picked,
                   std::function<void(shell::TaskResult<StyleList>)> done)
{
    shell::runTask<StyleList>(
        tasks, [picked](const shell::ProgressReport&) { return readStyleList(picked); }, {}, std::move(done));
}

// The exact names are tried over the whole list before the looser key, so an exact match further
// down wins over an earlier near match. The pointer leads into pairs and must not be kept once
// that vector is rebuilt.
const StylePair* findPairByName(const std::vector<StylePair>& pairs, std::string_view name)
{
    for (const StylePair& pair : pairs)
        if (pair.entryA.name == name || pair.entryB.name == name)
            return &pair;
    const std::string key = matchKey(name);
    for (const StylePair& pair : pairs)
        if (matchKey(pair.entryA.name) == key || matchKey(pair.entryB.name) == key)
            return &pair;
    return nullptr;
}

// The playable style is put straight into the entry's holder, because the entry has neither an
// item nor a Pa5X style to make it from later. With no document in the list, it can only be paired
// by name.
EarCompareScreen earCompareOfOneStyle(const std::string& title, const formats::SetStyle& style,
                                      const std::string& setName, shell::FileDialogs* fileDialogs)
{
    StyleListEntry entry;
    entry.name = title;
    *entry.playable = style.toPlayableStyle(title);
    StyleList list{setName, "Pa4X", {std::move(entry)}, nullptr};
    return {std::move(list), std::nullopt, title, fileDialogs};
}

EarCompareScreen earCompareOfSets(std::shared_ptr<const formats::SetDocument> a,
                                  std::shared_ptr<const formats::SetDocument> b, std::optional<std::string> styleName,
                                  shell::FileDialogs* fileDialogs, merge::StyleMarks* marks)
{
    EarCompareScreen screen;
    screen.marks = marks;
    if (a)
        screen.listA = styleListOfSet(std::move(a));
    if (b)
        screen.listB = styleListOfSet(std::move(b));
    screen.styleNameToSelect = std::move(styleName);
    screen.fileDialogs = fileDialogs;
    return screen;
}

EarCompareScreenState::EarCompareScreenState(shell::UiThread& ui, shell::TaskRunner& tasks,
                                             const shell::Translator& translate, EarCompareScreen screen,
                                             EarCompareDevices devices)
    : m_ui(ui), m_tasks(tasks), m_translate(translate), m_screen(std::move(screen)), m_devices(std::move(devices))
{
    // Without marks from the opener, m_marks keeps pointing at the screen's own, so it is never
    // null and can be used without a check.
    if (m_screen.marks)
        m_marks = m_screen.marks;
}

EarCompareScreenState::~EarCompareScreenState()
{
    onClose();
}

// The lists are copied, so opening other sets later changes m_listA and m_listB but not what the
// screen was opened with.
void EarCompareScreenState::onOpen()
{
    m_listA = m_screen.listA;
    m_listB = m_screen.listB;
    refreshCommonStyles(m_screen.styleNameToSelect);
}

// The flag makes a second call do nothing, so closing by hand and then destroying the object is
// fine. Nothing sets m_open back to true, so a closed state can't be opened again. The flag falls
// last, after the note-offs have gone out and the input is closed.
void EarCompareScreenState::onClose()
{
    if (!m_open)
        return;
    stopPlayback();
    closeInput();
    m_open = false;
}

// With a list missing there are no pairs and the selection is cleared. When the name to keep isn't
// found, the first pair is taken. Replacing m_pairs ends all earlier pointers into it, so keep
// must be a name and not a pair.
void EarCompareScreenState::refreshCommonStyles(const std::optional<std::string>& keep)
{
    m_pairs = m_listA && m_listB ? StyleList::commonStyles(*m_listA, *m_listB, m_marks) : std::vector<StylePair>{};
    const StylePair* pair = keep ? findPairByName(m_pairs, *keep) : nullptr;
    if (!pair && !m_pairs.empty())
        pair = &m_pairs.front();
    selectPair(pair);
}

// Playback stops first, while the old player still exists and can give its note-offs. If a style
// can't be read, the pair stays selected but there is no player, so the methods that need one
// return early and the message tells why.
void EarCompareScreenState::selectPair(const StylePair* pair)
{
    stopPlayback();
    // Copied before m_selected is overwritten, since the pointer may lead to the selected pair
    // itself.
    std::optional<StylePair> chosen = pair ? std::optional<StylePair>(*pair) : std::nullopt;
    m_selected = std::move(chosen);
    m_player.reset();
    m_message.reset();
    if (m_selected) {
        try {
            const formats::PlayableStyle& a = m_selected->entryA.playableStyle();
            const formats::PlayableStyle& b = m_selected->entryB.playableStyle();
            auto player = std::make_unique<AbStylePlayer>(a, b);
            player->chord = {m_chordRoot, m_chordType};
            m_player = std::move(player);
            // A's tempo wins, then B's, then 120. Both sides play at this one tempo, so a tempo
            // the user changed is replaced when another pair is chosen.
            m_tempo = a.tempo.value_or(b.tempo.value_or(120));
        }
        catch (const std::exception& e) {
            m_message = t("Stili s'u lexua: {e}", {{"e", shell::userErrorTextIn(m_translate.language(), e)}});
        }
    }
    changed();
}

void EarCompareScreenState::selectPairAt(int index)
{
    if (index >= 0 && index < static_cast<int>(m_pairs.size()))
        selectPair(&m_pairs[static_cast<std::size_t>(index)]);
}

// m_selected is a copy, so the pair is found by its shared playable holders. These stay the same
// in every copy of an entry and differ between entries with equal names, which a comparison by
// name would mix up.
std::optional<int> EarCompareScreenState::selectedPairIndex() const
{
    if (!m_selected)
        return std::nullopt;
    for (std::size_t i = 0; i < m_pairs.size(); ++i)
        if (m_pairs[i].entryA.playable == m_selected->entryA.playable &&
            m_pairs[i].entryB.playable == m_selected->entryB.playable)
            return static_cast<int>(i);
    return std::nullopt;
}

// Opens one set at a time and not during playback. The list is read in the background, and until
// it arrives the old one stays in use; it also stays if the reading fails.
void EarCompareScreenState::openSet(AbSide side)
{
    if (!m_screen.fileDialogs || !m_open || !canOpenSet())
        return;
    const std::optional<std::string> path = m_screen.fileDialogs->pickFolder(
        t(side == AbSide::a ? "Hap setin A (Pa4X .SET ose Pa5X .KST)" : "Hap setin B (Pa4X .SET ose Pa5X .KST)"));
    // The screen may have been closed while the folder picker was up, so m_open is checked a
    // second time.
    if (!path || !m_open)
        return;
    m_loading = true;
    m_message.reset();
    changed();
    loadStyleList(
        m_tasks, *path, [this, side, alive = std::weak_ptr<int>(m_alive)](shell::TaskResult<StyleList> result) {
            // The result can come after the screen was closed or destroyed. The weak pointer is
            // tested first, because m_open can only be read while the object exists.
            if (alive.expired() || !m_open)
                return;
            try {
                StyleList& list = result.get();
                // The fingerprints must be in m_marks before refreshCommonStyles runs, or the
                // comparison would have to make them on the UI thread. Those already cached are
                // left alone. Pa5X lists have none, so the loop does nothing for them.
                for (std::size_t i = 0; i < list.fingerprints.size() && i < list.entries.size(); ++i)
                    if (list.entries[i].item && !m_marks->cachedFingerprint(*list.entries[i].item))
                        m_marks->adopt(*list.entries[i].item, std::move(list.fingerprints[i]));
                list.fingerprints.clear();
                (side == AbSide::a ? m_listA : m_listB) = std::move(list);
                // The selected name is copied into a new optional, because selectPair replaces
                // m_selected while the name is still being passed along. Playback started during
                // the loading ends here too.
                refreshCommonStyles(m_selected ? std::optional(m_selected->entryA.name) : std::nullopt);
            }
            catch (const std::exception& e) {
                m_message = t("Seti s'u hap: {e}", {{"e", shell::userErrorTextIn(m_translate.language(), e)}});
            }
            m_loading = false;
            changed();
        });
}

// Starts over if something is already playing. The output is leased only for the time of playback,
// so a device error shows up here as a message and the player is not started.
void EarCompareScreenState::startPlayback(const std::optional<std::string>& element)
{
    if (!m_player || !m_open)
        return;
    stopPlayback();
    try {
        if (!m_devices.acquireOutput)
            throw std::runtime_error(t("Asnjë dalje MIDI në këtë kompjuter."));
        m_output = m_devices.acquireOutput();
        if (!m_output)
            throw std::runtime_error(t("Asnjë dalje MIDI në këtë kompjuter."));
    }
    catch (const std::exception& e) {
        m_output.reset();
        m_message = t("S'ka dalje MIDI: {e}", {{"e", shell::userErrorTextIn(m_translate.language(), e)}});
        changed();
        return;
    }
    m_message.reset();
    // The chord may have been changed from the keyboard or screen since the player was made, so it
    // is handed over before the first notes are produced.
    m_player->chord = {m_chordRoot, m_chordType};
    sendMessages(m_player->start(element));
    if (!m_output)
        return; // the first messages failed
    // The tick count, the remainder and the start time belong together. If one kept its value from
    // an earlier run, the first onTick would jump ahead or fall behind.
    m_lastTimerTick = 0;
    m_tickRemainder = 0;
    m_tickStart = m_ui.now();
    const std::weak_ptr<int> alive = m_alive;
    m_tickTimer = m_ui.startRepeating(kTick, [this, alive] {
        if (!alive.expired())
            onTick();
    });
    m_refreshTimer = m_ui.startRepeating(kRefresh, [this, alive] {
        if (!alive.expired() && m_open)
            changed();
    });
    changed();
}

// The ids are set to 0, which stands for no timer, before the cancel call, so this can be called
// again at any time, also from inside a timer's own run.
void EarCompareScreenState::cancelTimers()
{
    if (m_tickTimer)
        m_ui.cancel(std::exchange(m_tickTimer, 0));
    if (m_refreshTimer)
        m_ui.cancel(std::exchange(m_refreshTimer, 0));
}

// The order matters: the timers go first so no tick comes in between, then the note-offs are sent
// while m_output is still set, and only then is the port closed. Callers notify the listeners
// themselves.
void EarCompareScreenState::stopPlayback()
{
    cancelTimers();
    if (m_player && m_player->playing())
        sendMessages(m_player->stop());
    // Taking the port out of m_output first makes outputOpen false from here on, and the lease
    // ends with this block even when close throws.
    if (std::unique_ptr<devices::MidiOutPort> output = std::move(m_output)) {
        try {
            output->close();
        }
        catch (const std::exception&) {
            // The panic did not go out: the lease is given back all the same.
        }
    }
}

void EarCompareScreenState::onTick()
{
    if (!m_player || !m_player->playing())
        return;
    // Whole timer periods since the start: a late run makes up for the periods it missed.
    const std::int64_t n = (m_ui.now() - m_tickStart) / kTick;
    // With runs at 4 ms and then at 13 ms, n goes from 1 to 3 and 8 ms are counted. The odd 1 ms
    // isn't lost, as n is always worked out from the start time.
    const double elapsedMs = static_cast<double>(n - m_lastTimerTick) * static_cast<double>(kTick.count());
    m_lastTimerTick = n;
    // At tempo 120 one 4 ms period adds 4 * 120 * 384 / 60000 = 3.072 ticks: 3 are played and
    // 0.072 is carried over. Without the carry the playback would run slow. The tempo is read on
    // each run, so a change applies from the next one without a jump.
    const double x = m_tickRemainder + elapsedMs * m_tempo * 384.0 / 60000.0;
    m_tickRemainder = x;
    const auto k = static_cast<std::int64_t>(std::floor(x));
    if (k <= 0)
        return;
    m_tickRemainder = x - static_cast<double>(k);
    sendMessages(m_player->advance(k));
    // The player may have come to its end during advance. The timers and the output lease are then
    // released here, since nobody else would call stopPlayback.
    if (m_player && !m_player->playing()) {
        stopPlayback();
        changed();
    }
}

// m_output is emptied before stopPlayback is called. The note-offs that stopPlayback asks for then
// find no port and are dropped, which keeps a failing port from leading back into this method.
void EarCompareScreenState::outputFailed(const std::string& error)
{
    if (std::unique_ptr<devices::MidiOutPort> output = std::move(m_output)) {
        try {
            output->close();
        }
        catch (const std::exception&) {
            // The port already failed; the lease is given back.
        }
    }
    m_message = t("Dalja MIDI dështoi: {e}", {{"e", error}});
    stopPlayback();
    changed();
}

void EarCompareScreenState::sendMessages(const std::vector<TimedMidiMessage>& messages)
{
    for (const TimedMidiMessage& m : messages) {
        // Checked for each message. Calls without an open output, such as a solo change while
        // stopped, simply send nothing.
        if (!m_output)
            return;
        try {
            // Only the first size bytes of the message's buffer belong to it.
            m_output->send(devices::MidiMessage(m.data.begin(), m.data.begin() + m.size));
        }
        catch (const std::exception& e) {
            outputFailed(shell::translatedUserError(m_translate, e));
            return;
        }
    }
}

// Enter starts and stops, a digit picks a variation ('3' gives "Var3"), and keys that chordRootKey
// knows set the chord. Other keys return false so that the caller can use them.
bool EarCompareScreenState::onKey(char key, bool shift, bool ctrl)
{
    if (key == '\t' || key == ' ') {
        toggleSide();
        return true;
    }
    if (key == '\r') {
        if (playing()) {
            stopPlayback();
            changed();
        }
        else {
            startPlayback(std::nullopt);
        }
        return true;
    }
    if (key >= '1' && key <= '4') {
        chooseElement("Var" + std::string(1, key));
        return true;
    }
    const std::optional<int> root = chordRootKey(key);
    if (!root)
        return false;
    m_chordRoot = *root;
    // Shift gives type 7, Ctrl type 12 and neither type 0. Shift wins when both are held.
    m_chordType = shift ? 7 : ctrl ? 12 : 0;
    applyChord();
    return true;
}

// Values out of range go to the nearest end, so root 14 with type 30 becomes 11 and 23. The track
// comparisons can therefore rely on a valid type.
void EarCompareScreenState::setChord(int root, int type)
{
    m_chordRoot = std::clamp(root, 0, 11);
    m_chordType = std::clamp(type, 0, formats::kChordTypeCount - 1);
    applyChord();
}

void EarCompareScreenState::applyChord()
{
    if (m_player)
        m_player->chord = {m_chordRoot, m_chordType};
    changed();
}

// While playing, the element is only requested and the player decides when to change. When
// stopped, playback starts with it.
void EarCompareScreenState::chooseElement(const std::string& name)
{
    if (!m_player)
        return;
    if (m_player->playing()) {
        m_player->requestElement(name);
        changed();
    }
    else {
        startPlayback(name);
    }
}

void EarCompareScreenState::toggleSide()
{
    if (!m_player)
        return;
    m_player->toggleSide();
    changed();
}

void EarCompareScreenState::requestSide(AbSide side)
{
    if (!m_player)
        return;
    m_player->requestSide(side);
    changed();
}

void EarCompareScreenState::setQuant(AbQuant quant)
{
    if (!m_player)
        return;
    m_player->quant = quant;
    changed();
}

void EarCompareScreenState::toggleSolo(int track)
{
    if (!m_player)
        return;
    // Works on a copy of the player's set: erase returns 0 when the track wasn't in it, and then
    // the track is added. Toggling 5 turns {2, 5} into {2}, and once more brings it back.
    std::set<int> solo = m_player->soloTracks();
    if (!solo.erase(track))
        solo.insert(track);
    sendMessages(m_player->setSolo(std::move(solo)));
    changed();
}

void EarCompareScreenState::changeTempo(int delta)
{
    m_tempo = std::clamp(m_tempo + delta, kMinTempo, kMaxTempo);
    changed();
}

const std::vector<std::string>& EarCompareScreenState::inputNames()
{
    if (!m_inputNames) {
        // The empty list is stored before the devices are asked, so a listing that fails is kept
        // as empty and not tried again on each call.
        m_inputNames.emplace();
        if (m_devices.listInputs) {
            try {
                *m_inputNames = m_devices.listInputs();
            }
            catch (const std::exception& e) {
                m_message = shell::translatedUserError(m_translate, e);
            }
        }
    }
    return *m_inputNames;
}

void EarCompareScreenState::closeInput()
{
    // The function is taken out of the member before it runs, so a second call finds nothing to
    // close.
    if (std::function<void()> close = std::exchange(m_inputClose, nullptr))
        close();
}

// No index just closes the current input. When listening fails, the index is cleared again, so
// inputIndex never names an input that isn't being heard.
void EarCompareScreenState::selectMidiInput(std::optional<int> index)
{
    closeInput();
    m_inputIndex = index;
    changed();
    if (!index || !m_open)
        return;
    // A new recogniser forgets the notes still held on the former input and its last chord, so the
    // same chord played on the new input is reported again.
    m_recognizer = ChordRecognizer(60);
    try {
        if (!m_devices.listen)
            throw std::runtime_error(t("Pa hyrje MIDI"));
        m_inputClose =
            m_devices.listen(*index, [this, alive = std::weak_ptr<int>(m_alive)](const devices::MidiMessage& message) {
                if (!alive.expired())
                    onMidiInput(message);
            });
    }
    catch (const std::exception& e) {
        m_inputClose = nullptr;
        m_inputIndex.reset();
        m_message = shell::translatedUserError(m_translate, e);
        changed();
    }
}

// Most messages give no new chord and end here without a redraw. The chord is stored in the state
// as well as in the player, so it also holds for the next player.
void EarCompareScreenState::onMidiInput(const devices::MidiMessage& message)
{
    const std::optional<PlayedChord> chord = m_recognizer.handleMessage(message);
    if (!chord || !m_open)
        return;
    m_chordRoot = chord->root;
    m_chordType = chord->type;
    if (m_player)
        m_player->chord = *chord;
    changed();
}

std::string EarCompareScreenState::sideStyleName(AbSide side) const
{
    if (m_player)
        return m_player->style(side).name;
    return t("Pa stil");
}

std::string EarCompareScreenState::sideSetText(AbSide side) const
{
    const std::optional<StyleList>& l = list(side);
    return l ? l->model + " · " + l->name : t("Asnjë set");
}

std::optional<std::string> EarCompareScreenState::sidePendingText(AbSide side) const
{
    if (!m_player || m_player->pendingSide() != side)
        return std::nullopt;
    return t(m_player->quant == AbQuant::beat ? "Kalon te goditja tjetër" : "Kalon te takti tjetër");
}

std::string EarCompareScreenState::pairHint() const
{
    return t(m_listA && m_listB ? "S'ka stil të përbashkët" : "Hap të dy setet");
}

std::string EarCompareScreenState::pairItemText(const StylePair& pair) const
{
    const std::string_view match = pair.matchKind == AbMatchKind::identical   ? "identik"
                                   : pair.matchKind == AbMatchKind::different ? "i njëjti emër, përmbajtje tjetër"
                                                                              : "sipas emrit";
    return pair.name() + "   ·   " + t(match);
}

// An element of length 0 or less gives 0, which avoids dividing by it. Position 96 of 384 gives
// 0.25.
double EarCompareScreenState::positionFraction() const
{
    if (!playing())
        return 0;
    const std::int64_t length = m_player->playLength();
    if (length <= 0)
        return 0;
    return std::clamp(static_cast<double>(m_player->position()) / static_cast<double>(length), 0.0, 1.0);
}

std::optional<std::string> EarCompareScreenState::elementLine() const
{
    if (!m_player)
        return std::nullopt;
    const formats::PlayableElement* e = m_player->currentOrOtherElement();
    if (!e)
        return std::nullopt;
    // At least 1, as it is divided by below. The bar count is rounded up, so a begun bar counts as
    // a whole one: a length of 4000 with bars of 1536 gives 3. Position 1536 is the start of bar
    // 2.
    const std::int64_t bar = std::max<std::int64_t>(1, m_player->barLength());
    const std::int64_t at = playing() ? m_player->position() / bar + 1 : 1;
    const std::int64_t all = (m_player->playLength() + bar - 1) / bar;
    return t("{e} · {n}/{d} · takti {b} nga {all}", {{"e", m_player->element()},
                                                     {"n", std::to_string(e->meterNumerator)},
                                                     {"d", std::to_string(e->meterDenominator)},
                                                     {"b", std::to_string(at)},
                                                     {"all", std::to_string(all)}});
}

// The names come from both styles, so an element that only one side has still gets a chip, marked
// with that side. A waiting element adds its mark after that, as in "Var2 (vetëm B) …". The
// differing count depends on the chord type, so the chips change with the chord.
std::vector<EarElementChip> EarCompareScreenState::elementChips() const
{
    std::vector<EarElementChip> chips;
    if (!m_player)
        return chips;
    const formats::PlayableStyle& a = m_player->style(AbSide::a);
    const formats::PlayableStyle& b = m_player->style(AbSide::b);
    for (const std::string& name : elementNamesOf(a, &b)) {
        const auto inA = a.elements.find(name);
        const auto inB = b.elements.find(name);
        const formats::PlayableElement* ea = inA == a.elements.end() ? nullptr : &inA->second;
        const formats::PlayableElement* eb = inB == b.elements.end() ? nullptr : &inB->second;
        EarElementChip chip;
        chip.name = name;
        chip.label = name;
        if (!ea)
            chip.label += t(" (vetëm B)");
        else if (!eb)
            chip.label += t(" (vetëm A)");
        if (m_player->pendingElement() == name)
            chip.label += " …";
        chip.differing = countDifferingTracks(ea, eb, m_chordType);
        chip.current = m_player->element() == name;
        chips.push_back(std::move(chip));
    }
    return chips;
}

std::string EarCompareScreenState::summaryLine() const
{
    if (!m_player)
        return {};
    const std::string& element = m_player->element();
    const std::string chord = PlayedChord{m_chordRoot, m_chordType}.label();
    const int n = countDifferingTracks(m_player->elementOf(AbSide::a), m_player->elementOf(AbSide::b), m_chordType);
    if (n == 0)
        return t("{e}: A dhe B janë njësoj në të gjitha track-et (për akordin {c}).", {{"e", element}, {"c", chord}});
    return t("{e}: {n} track ndryshojnë (për akordin {c}).", {{"e", element}, {"n", std::to_string(n)}, {"c", chord}});
}

// Without a player the rows come back blank, with index 0 and no names. Otherwise row i belongs to
// track i of both sides, for the current element and chord type.
std::array<EarTrackRow, 8> EarCompareScreenState::trackTable() const
{
    std::array<EarTrackRow, 8> rows{};
    if (!m_player)
        return rows;
    const std::array<AbTrackDiff, 8> diffs =
        compareElementTracks(m_player->elementOf(AbSide::a), m_player->elementOf(AbSide::b), m_chordType);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AbTrackDiff& d = diffs[i];
        EarTrackRow& row = rows[i];
        row.index = static_cast<int>(i);
        row.name = std::string(formats::kStyleTrackNames[i]);
        const bool notesA = d.trackA && d.trackA->hasNotes();
        const bool notesB = d.trackB && d.trackB->hasNotes();
        row.soloEnabled = notesA || notesB;
        row.soloActive = m_player->soloTracks().contains(row.index);
        const std::array<const std::optional<formats::PlayableTrack>*, 2> tracks{&d.trackA, &d.trackB};
        for (std::size_t s = 0; s < 2; ++s) {
            const std::optional<formats::PlayableTrack>& track = *tracks[s];
            row.sound[s] = soundText(track);
            row.volume[s] = track ? std::to_string(track->volume) : "—";
            // The count is taken from the pattern this chord type uses, so it can change with the
            // chord while the track stays the same.
            const int count = track ? track->patternFor(m_chordType).noteOnCount() : 0;
            row.notes[s] = t("{n} nota", {{"n", std::to_string(count)}});
        }
        row.soundDiffers = d.soundDiffers;
        row.volumeDiffers = d.volumeDiffers;
        row.notesDiffer = d.notesDiffer;
        row.empty = !notesA && !notesB;
        // An empty row leaves early with differs still false, even if its sound or volume flag is
        // set, since a track silent on both sides makes no audible difference.
        if (row.empty) {
            row.verdict = t("bosh te të dyja");
            continue;
        }
        std::vector<std::string> parts;
        if (notesA && !notesB)
            parts.push_back(t("vetëm te A"));
        if (notesB && !notesA)
            parts.push_back(t("vetëm te B"));
        // Differing notes are named only when both sides have some. If just one has, the text
        // about that side already says it: notes only in A plus another volume gives "vetëm te A,
        // volumi".
        if (d.notesDiffer && notesA && notesB)
            parts.push_back(t("notat"));
        if (d.soundDiffers)
            parts.push_back(t("tingulli"));
        if (d.volumeDiffers)
            parts.push_back(t("volumi"));
        row.differs = d.differs();
        row.verdict = d.differs() && !parts.empty() ? shell::joined(parts, ", ") : t("njësoj");
    }
    return rows;
}

} // namespace brovane::players
