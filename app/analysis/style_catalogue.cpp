/*
 * Turns the styles of a loaded set into catalogue entries, filters them for a page, and writes
 * them out as a table in a file. Each item's content fingerprint gives a hash, and the hash serves
 * twice: for finding duplicates and, as text, as the key under which favourites and tags are kept.
 * The page state reads the user's marks at construction, changes its own copy and writes that back
 * to the settings after every change. Its rebuild() makes the entries first and then the pointers
 * to those that pass the filters, so it has to run again before a changed filter or mark shows.
 * Export goes a separate way, from the set and the settings through plain rows to text and then to
 * bytes on disk.
 */
#include "app/analysis/style_catalogue.h"
#include "app/shell/translate.h"

#include "app/analysis/sales_catalogue.h"
#include "app/analysis/set_comparison.h"
#include "app/merge/pa4x_style_name.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_sound_usage.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "platform/markup.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace brovane::analysis {

namespace fs = std::filesystem;

namespace {

// Both the page title and the exported rows use this, so a bank reads the same in each: a key
// whose file name is "user01" plus an extension becomes "USER01".
std::string bankFileLabel(const std::string& bankKey)
{
    return shell::upperAscii(fs::path(bankKey).stem().string());
}

bool usesUserSounds(const formats::StyleFingerprint& fingerprint)
{
    return std::any_of(
        fingerprint.soundAddresses().begin(), fingerprint.soundAddresses().end(),
        [](const formats::SoundAddress& address) { return merge::isUserSoundBank(address.msb, address.lsb); });
}

// A spreadsheet reads a cell that starts with one of these as a formula: a style name from somebody else's set must
// stay text.
bool looksLikeFormula(std::string_view field)
{
    return !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

// The apostrophe goes in before the quoting test, so a field needing both gets it inside the
// quotes: -5;x becomes "'-5;x". Inner quotes are doubled. A comma needs no quoting because the
// separator is a semicolon, so joined tags usually stay bare.
std::string csvField(std::string_view field)
{
    std::string text = looksLikeFormula(field) ? "'" + std::string(field) : std::string(field);
    if (text.find_first_of(";\"\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string tagsText(const std::vector<std::string>& tags)
{
    return shell::joined(tags, ", ");
}

// tagsOf() returns a reference, so a style without tags needs an empty set that outlives the call.
const std::set<std::string> kNoTags;

} // namespace

// The sign is written apart from the magnitude: -255 gives "-ff" and 255 gives "ff". The text is
// stored in the settings as the key of favourites and tags, so another format would cut users off
// from the marks they have saved.
std::string styleMarkKey(std::int64_t hash)
{
    const bool negative = hash < 0;
    // The magnitude as unsigned, so that the smallest number has one too.
    const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(hash) + 1 : static_cast<std::uint64_t>(hash);
    // Sixteen hex digits hold any 64-bit magnitude, and one more place holds the terminating zero.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(magnitude));
    return (negative ? "-" : "") + std::string(digits);
}

StyleMarksOfUser StyleMarksOfUser::fromSettings(const shell::AppSettings& settings)
{
    StyleMarksOfUser marks;
    // The settings' readers have already dropped values of the wrong kind.
    const shell::Json favourites = settings.get("favorites");
    if (favourites.is_array())
        for (const auto& key : favourites)
            if (key.is_string())
                marks.favourites.insert(key.get<std::string>());
    // A tag key enters the map only with its first text tag, so an empty list leaves no entry.
    // Repeated tags collapse in the set.
    const shell::Json tags = settings.get("tags");
    if (tags.is_object())
        for (const auto& [key, list] : tags.items())
            if (list.is_array())
                for (const auto& tag : list)
                    if (tag.is_string())
                        marks.tags[key].insert(tag.get<std::string>());
    return marks;
}

// Both keys are replaced whole, even by an empty list or object, so that removing the last
// favourite or tag also removes it from the settings.
void StyleMarksOfUser::storeInto(shell::AppSettings& settings) const
{
    shell::Json favouriteList = shell::Json::array();
    for (const std::string& key : favourites)
        favouriteList.push_back(key);
    shell::Json tagMap = shell::Json::object();
    for (const auto& [key, set] : tags) {
        if (set.empty())
            continue;
        shell::Json list = shell::Json::array();
        for (const std::string& tag : set)
            list.push_back(tag);
        tagMap[key] = std::move(list);
    }
    settings.set("favorites", std::move(favouriteList));
    settings.set("tags", std::move(tagMap));
}

// Looks up with find() because the index operator would add an empty set for every style that is
// merely displayed.
const std::set<std::string>& StyleMarksOfUser::tagsOf(const std::string& markKey) const
{
    const auto found = tags.find(markKey);
    return found == tags.end() ? kNoTags : found->second;
}

// The slot is shown from 1 and padded to two digits: slot byte 4 reads "05" and 9 reads "10".
std::string StyleCatalogueEntry::title() const
{
    const std::string number = std::to_string(slot + 1);
    return bankFileLabel(bank) + "/" + (number.size() < 2 ? "0" + number : number) + "  " + name;
}

// Works in two passes, since whether a style is a duplicate is known only once the whole set has
// been counted.
std::vector<StyleCatalogueEntry> styleCatalogueEntries(const formats::SetDocument& document,
                                                       const std::set<std::int64_t>& hashesA, merge::StyleMarks& marks)
{
    std::vector<StyleCatalogueEntry> entries;
    std::unordered_map<std::int64_t, int> copies;
    for (const formats::StyleBank& bank : document.banks) {
        for (const formats::KorfItem& item : bank.file.items) {
            StyleCatalogueEntry entry;
            entry.bank = bank.key;
            entry.slot = item.slot();
            entry.name = merge::styleName(item);
            entry.fingerprint = marks.fingerprint(item);
            entry.markKey = styleMarkKey(entry.fingerprint->hash);
            entry.tempo = fingerprintTempo(*entry.fingerprint);
            // Without a parsed style the sound count stays 0 and the USER flag false; the entry is
            // still listed, and its hash still counts for duplicates.
            if (entry.fingerprint->style) {
                entry.soundCount = static_cast<int>(entry.fingerprint->soundAddresses().size());
                entry.usesUserSounds = usesUserSounds(*entry.fingerprint);
            }
            entry.inSetA = hashesA.contains(entry.fingerprint->hash);
            ++copies[entry.fingerprint->hash];
            entries.push_back(std::move(entry));
        }
    }
    // Every copy is flagged, the first included: with three equal styles all three entries get
    // true.
    for (StyleCatalogueEntry& entry : entries)
        entry.duplicateInSet = copies[entry.fingerprint->hash] > 1;
    return entries;
}

StyleCataloguePageState::StyleCataloguePageState(std::shared_ptr<merge::MergeWorkspace> workspace,
                                                 shell::PageContext& context)
    : m_workspace(std::move(workspace)), m_context(context), m_marks(StyleMarksOfUser::fromSettings(context.settings))
{
}

// The pointer is borrowed from the workspace and is null when that side has no set loaded.
const formats::SetDocument* StyleCataloguePageState::shownSet() const
{
    return (showSetA ? m_workspace->setA() : m_workspace->setB()).document.get();
}

// The pending side has to be taken before shownSet() is asked, or the list would come from the
// side shown before. The result tells only about a pending query, not about a changed side.
bool StyleCataloguePageState::rebuild()
{
    bool tookQuery = false;
    if (auto pending = m_workspace->takePendingCatalogueQuery()) {
        query = std::move(*pending);
        tookQuery = true;
    }
    if (const auto side = m_workspace->takePendingCatalogueSide())
        showSetA = *side;
    // The pointers in visible lead into entries, so both are emptied together and visible is
    // refilled only after entries has its final contents. Pointers or references a caller kept
    // from an earlier rebuild are no longer valid.
    entries.clear();
    visible.clear();
    if (const formats::SetDocument* shown = shownSet()) {
        // While SET A itself is shown, its own hashes are in here too, so every entry then has
        // inSetA true; passes() allows for that.
        std::set<std::int64_t> hashesA;
        if (const formats::SetDocument* a = m_workspace->setA().document.get())
            for (const formats::StyleBank& bank : a->banks)
                for (const formats::KorfItem& item : bank.file.items)
                    hashesA.insert(m_workspace->styleMarks().fingerprint(item)->hash);
        entries = styleCatalogueEntries(*shown, hashesA, m_workspace->styleMarks());
    }
    // Tags are gathered from all the user's marks, including those of styles outside the shown
    // set. Emptied tag sets add nothing.
    std::set<std::string> tags;
    for (const auto& [key, set] : m_marks.tags)
        tags.insert(set.begin(), set.end());
    allTags.assign(tags.begin(), tags.end());
    // Once the last use of a tag is gone, a filter on it would hide every style while the tag is
    // no longer among allTags, so the filter is dropped.
    if (tagFilter && !tags.contains(*tagFilter))
        tagFilter.reset();
    for (const StyleCatalogueEntry& entry : entries)
        if (passes(entry))
            visible.push_back(&entry);
    return tookQuery;
}

// The filters combine with "and"; within the query, a match in the name or in a single tag is
// enough. An empty or blank query matches everything.
bool StyleCataloguePageState::passes(const StyleCatalogueEntry& entry) const
{
    const std::string key = shell::lowerAscii(shell::trimmed(query));
    const std::set<std::string>& tags = tagsOf(entry);
    if (!key.empty()) {
        const bool inName = shell::lowerAscii(entry.name).find(key) != std::string::npos;
        const bool inTag = std::any_of(tags.begin(), tags.end(), [&key](const std::string& tag) {
            return shell::lowerAscii(tag).find(key) != std::string::npos;
        });
        if (!inName && !inTag)
            return false;
    }
    // Both bounds are inclusive, and a style whose tempo is unknown passes whatever the range.
    if (entry.tempo && (*entry.tempo < tempoLow || *entry.tempo > tempoHigh))
        return false;
    if (favouritesOnly && !isFavourite(entry))
        return false;
    if (userSoundsOnly && !entry.usesUserSounds)
        return false;
    // With SET B shown, a style also counts as a duplicate when SET A holds the same content. With
    // SET A shown that test would be true for every entry, so only copies inside the set count.
    if (duplicatesOnly && !entry.duplicateInSet && (showSetA || !entry.inSetA))
        return false;
    if (tagFilter && !tags.contains(*tagFilter))
        return false;
    return true;
}

bool StyleCataloguePageState::isFavourite(const StyleCatalogueEntry& entry) const
{
    return m_marks.favourites.contains(entry.markKey);
}

const std::set<std::string>& StyleCataloguePageState::tagsOf(const StyleCatalogueEntry& entry) const
{
    return m_marks.tagsOf(entry.markKey);
}

// erase() returns how many keys it removed; 0 means the style was no favourite, so it becomes one.
// Styles with equal content share the mark key and change together.
void StyleCataloguePageState::toggleFavourite(const StyleCatalogueEntry& entry)
{
    if (!m_marks.favourites.erase(entry.markKey))
        m_marks.favourites.insert(entry.markKey);
    storeMarks();
}

void StyleCataloguePageState::addTag(const StyleCatalogueEntry& entry, std::string_view tag)
{
    const std::string text = shell::trimmed(tag);
    if (text.empty() || !m_marks.tags[entry.markKey].insert(text).second)
        return;
    storeMarks();
}

void StyleCataloguePageState::removeTag(const StyleCatalogueEntry& entry, const std::string& tag)
{
    // Removing the last tag leaves an empty set in the map, which storeInto() skips.
    const auto found = m_marks.tags.find(entry.markKey);
    if (found == m_marks.tags.end() || !found->second.erase(tag))
        return;
    storeMarks();
}

// The settings object is updated before the save, so a failed save loses nothing in memory: the
// marks keep working, an export still sees them, and the next successful save writes them.
void StyleCataloguePageState::storeMarks()
{
    m_marks.storeInto(m_context.settings);
    if (!m_context.settings.save())
        m_context.log(m_context.translate("Favoritët dhe etiketat s'u ruajtën te cilësimet."));
}

bool StyleCataloguePageState::rename(const StyleCatalogueEntry& entry, const std::string& name)
{
    // Only SET A can be renamed; with SET B shown this ends without a log line.
    if (!showSetA)
        return false;
    if (const auto error = merge::pa4xStyleNameError(name)) {
        m_workspace->log(m_context.translate(*error));
        return false;
    }
    try {
        // The workspace gets the bank key and the 0-based slot, not the number shown in the title.
        m_workspace->renameStyle(entry.bank, entry.slot, name);
    }
    catch (const std::exception& error) {
        m_workspace->log(
            m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), error)}}));
        return false;
    }
    // The message for a successful rename is the label of the undo journal's current step; with no
    // journal or no step, an empty text is logged.
    const merge::UndoJournal* journal = m_workspace->undoJournal();
    const auto label = journal ? journal->undoStep() : std::nullopt;
    m_workspace->log(label ? label->in(m_context.translator) : std::string());
    return true;
}

// A cancelled dialog ends quietly. Errors while building the rows or writing the file are caught
// here and logged, so none of them reaches the page.
void StyleCataloguePageState::saveCatalogue(bool html)
{
    const formats::SetDocument* shown = shownSet();
    if (!shown)
        return;
    const std::string suggested = m_context.translate(
        "{s}_katalog.{e}", {{"s", fs::path(shown->name).stem().string()}, {"e", html ? "html" : "csv"}});
    const auto path = m_context.fileDialogs.saveFile("Ruaj katalogun", suggested);
    if (!path)
        return;
    try {
        // Rows are built afresh from the whole set and not from visible. The marks come from the
        // settings, which storeMarks() keeps in step with the page's copy.
        const std::vector<StyleCatalogueRow> rows =
            styleCatalogueRows(*shown, m_context.settings, m_workspace->styleMarks());
        const std::string& language = m_context.translator.language();
        writeCatalogueFile(*path,
                           html ? styleCatalogueHtml(shown->name, rows, language) : styleCatalogueCsv(rows, language));
        m_workspace->log(m_context.translate("Katalogu u ruajt: {p} ({n} stile)",
                                             {{"p", *path}, {"n", std::to_string(rows.size())}}));
    }
    catch (const std::exception& error) {
        m_workspace->log(
            m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), error)}}));
    }
}

std::vector<StyleCatalogueRow> styleCatalogueRows(const formats::SetDocument& document,
                                                  const shell::AppSettings& settings, merge::StyleMarks& marks)
{
    const StyleMarksOfUser user = StyleMarksOfUser::fromSettings(settings);
    std::vector<StyleCatalogueRow> rows;
    // No hashes of SET A are passed, since a row has no field that depends on them.
    for (const StyleCatalogueEntry& entry : styleCatalogueEntries(document, {}, marks)) {
        const std::set<std::string>& tags = user.tagsOf(entry.markKey);
        rows.push_back({bankFileLabel(entry.bank), entry.slot + 1, entry.name, entry.tempo, entry.usesUserSounds,
                        user.favourites.contains(entry.markKey), std::vector<std::string>(tags.begin(), tags.end())});
    }
    return rows;
}

std::string styleCatalogueCsv(const std::vector<StyleCatalogueRow>& rows, std::string_view language)
{
    // The header is translated as one text, so a translation must keep the seven names in this
    // order, separated by semicolons, to match the cells below.
    std::string text = shell::translateTo(language, "Banka;Slot;Emri;Tempo;Tinguj USER;Favorit;Etiketa") + "\r\n";
    const std::string yes = shell::translateTo(language, "po");
    for (const StyleCatalogueRow& row : rows) {
        // An unknown tempo and a "no" are both written as empty cells. Numbers skip csvField()
        // because digits need no quoting.
        text += csvField(row.bank) + ";" + std::to_string(row.slot) + ";" + csvField(row.name) + ";" +
                (row.tempo ? std::to_string(*row.tempo) : std::string()) + ";" + (row.usesUserSounds ? yes : "") + ";" +
                (row.favourite ? yes : "") + ";" + csvField(tagsText(row.tags)) + "\r\n";
    }
    return text;
}

std::string styleCatalogueHtml(std::string_view setName, const std::vector<StyleCatalogueRow>& rows,
                               std::string_view language)
{
    // Escapes after the parameters are filled in, so they must be passed raw; a value escaped
    // beforehand would come out escaped twice.
    const auto tr = [&](std::string_view source, const shell::TextParams& params = {}) {
        return platform::escapeMarkup(shell::translateTo(language, source, params), platform::MarkupKind::html);
    };
    const std::string name = platform::escapeMarkup(setName, platform::MarkupKind::html);
    // Only the English table ships: every language but Albanian reads English.
    const std::string lang = shell::Translator(std::string(language)).language() == "sq" ? "sq" : "en";
    std::string text =
        "<!doctype html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\"><title>" + name + "</title>\n";
    text += "<style>body{font-family:\"Segoe UI\",sans-serif;margin:24px;color:#111}h1{font-size:20px}"
            "table{border-collapse:collapse;width:100%;font-size:12px}th,td{border-bottom:1px solid #ccc;"
            "padding:4px 6px;text-align:left}th{background:#eee}tr{page-break-inside:avoid}</style></head><body>\n";
    text += "<h1>" + name + " — " + tr("{n} {n|stil|stile}", {{"n", std::to_string(rows.size())}}) +
            "</h1><table><tr><th>" + tr("Banka") + "</th><th>Slot</th><th>" + tr("Emri") + "</th><th>" + tr("Tempo") +
            "</th><th>USER</th><th>★</th><th>" + tr("Etiketa") + "</th></tr>\n";
    // Bank, name and tags come from the set or the user, so each is escaped before it enters the
    // markup; the numbers and the fixed symbols go in as they are.
    for (const StyleCatalogueRow& row : rows) {
        text += "<tr><td>" + platform::escapeMarkup(row.bank, platform::MarkupKind::html) + "</td><td>" +
                std::to_string(row.slot) + "</td><td>" + platform::escapeMarkup(row.name, platform::MarkupKind::html) +
                "</td><td>" + (row.tempo ? std::to_string(*row.tempo) : std::string()) + "</td><td>" +
                (row.usesUserSounds ? "●" : "") + "</td><td>" + (row.favourite ? "★" : "") + "</td><td>" +
                platform::escapeMarkup(tagsText(row.tags), platform::MarkupKind::html) + "</td></tr>\n";
    }
    text += "</table><p style=\"font-size:10px;color:#666\">" + tr("Brovane. Tempo lexohet nga stili.") +
            "</p></body></html>\n";
    return text;
}

// The byte order mark lets spreadsheet programs recognise the CSV as UTF-8, which keeps letters
// such as "ë" intact. HTML goes without it, as the page declares its charset itself.
void writeCatalogueFile(const fs::path& path, std::string_view text)
{
    std::string bytes;
    if (shell::lowerAscii(path.string()).ends_with(".csv"))
        bytes = "\xEF\xBB\xBF";
    bytes.append(text);
    platform::writeFileSafely(path, std::string_view(bytes));
}

} // namespace brovane::analysis
