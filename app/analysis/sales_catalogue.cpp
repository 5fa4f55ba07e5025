/*
 * Turns one keyboard set into a folder holding an HTML page and a WAV demo for the chosen styles.
 * readCatalogueSet flattens both set layouts into one list, and a style's position in that list
 * identifies it from then on: the selection, the WAV number, the demo map and the row number all
 * rest on it, so the list must not be reordered in between. runCatalogueJob renders the demos one
 * after another and writes the page last, because the page links to the demos that were really
 * written. The job can run behind a pair of streams, with its arguments arriving as one JSON text
 * and its progress leaving as one JSON array per line.
 */
#include "app/analysis/sales_catalogue.h"

#include "app/analysis/memory_optimizer.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge/element_sound_addresses.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_model/sound_font_bank.h"
#include "platform/markup.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace brovane::analysis {

namespace fs = std::filesystem;

namespace {

// Compared with the end of a path, to put this library behind the others.
constexpr const char* kBuiltInLibrary = "Brovane Sounds.sf2";
constexpr std::uint64_t kMebibyte = 1048576;

std::string lastSegment(std::string path)
{
    // Without this a folder path ending in a separator would give an empty name: "Sets/My.SET/"
    // yields "My.SET".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutExtension(const std::string& name)
{
    // Only the last extension goes, so "My.Live.SET" gives "My.Live"; a name whose only dot comes
    // first, such as ".SET", stays whole.
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string trimmed(const std::string& text, const char* blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // The last position cannot be npos here, since a character outside blanks was just found.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Windows treats these names as devices even with an extension, so the part before the first dot
// is tested: "con.old" counts, "CONGA" does not.
bool reservedDeviceName(const std::string& name)
{
    const std::string stem = shell::upperAscii(name.substr(0, name.find('.')));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check brings a late failure, such as a full disk, into the stream state;
    // the destructor would swallow it.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The class names and #q are tied to the markup in buildCatalogueHtml, whose search script also
// selects .st. Each style is a three-column grid of number, text and player; up to 640 pixels the
// player drops to a row of its own.
constexpr const char* kStyleSheet =
    ":root{--bg:#111316;--card:#1b1d21;--line:#34373d;--text:#f4f1ea;--dim:#b5b1a8;--amber:#e0a030}"
    "*{box-sizing:border-box}"
    "body{margin:0;background:var(--bg);color:var(--text);font:15px/1.45 \"Segoe UI\",system-ui,sans-serif}"
    "header,main{max-width:1100px;margin:0 auto;padding:16px}"
    "h1{margin:8px 0 12px}h1 span{color:var(--dim);font-weight:400}"
    ".facts{display:flex;flex-wrap:wrap;gap:8px}"
    ".facts div{background:var(--card);border:1px solid var(--line);border-radius:8px;padding:8px 12px;"
    "color:var(--dim)}"
    ".facts b{color:var(--text)}"
    "#q{width:100%;padding:10px 12px;margin-bottom:12px;border-radius:8px;border:1px solid var(--line);"
    "background:var(--card);color:var(--text);font:inherit}"
    ".st{display:grid;grid-template-columns:52px 1fr auto;gap:12px;align-items:center;background:var(--card);"
    "border:1px solid var(--line);border-radius:8px;padding:10px 12px;margin-bottom:8px}"
    ".n{color:var(--amber);font-weight:700}.name{font-weight:700}.meta{color:var(--dim);font-size:13px}"
    "audio{height:34px;max-width:300px}"
    "@media (max-width:640px){.st{grid-template-columns:40px 1fr}.st audio,.st>.meta{grid-column:1/-1;"
    "width:100%;max-width:none}}"
    "footer{color:var(--dim);font-size:12px;text-align:center;padding:16px}";

} // namespace

// Errors of the set readers pass through to the caller. A single style that cannot be decoded
// keeps its place in the list without a demo, so the positions of the styles after it do not
// shift.
CatalogueSet readCatalogueSet(const std::string& setPath)
{
    CatalogueSet set;
    const bool pa5x = isPa5xSetFolder(setPath);
    set.kind = pa5x ? "Pa5X" : "Pa4X";
    set.index = merge::readResourceIndexOfFolder(setPath);
    const auto& userSounds = set.index->userSoundsByAddress();
    // The addresses come as a set, so a Sound played by several tracks of a style counts once, and
    // addresses that are not in the user map are not counted.
    const auto countUser = [&userSounds](const std::set<formats::SoundAddress>& addresses) {
        return static_cast<int>(std::count_if(addresses.begin(), addresses.end(),
                                              [&](const auto& address) { return userSounds.contains(address); }));
    };
    if (pa5x) {
        for (const formats::KstStyle& style : formats::readKstDocument(setPath).styles) {
            CatalogueStyle entry;
            entry.name = style.name;
            // The label is the folder directly above the style file: "A/B/x" gives "B", and a bare
            // file name gives ".".
            const std::string file = style.fileName;
            const auto slash = file.find_last_of("/\\");
            entry.bankLabel = slash == std::string::npos ? "." : lastSegment(file.substr(0, slash));
            // 120 stands in when the style file gives no tempo.
            entry.tempo = style.tempo.value_or(120);
            for (const formats::KstElement& element : style.elements)
                entry.elementNames.push_back(element.name);
            entry.userSoundCount = countUser(merge::kstStyleSoundAddresses(style));
            // A style read with an error is still listed, but has no source to render.
            if (!style.error)
                entry.demo = pa5xDemoSource(style);
            set.styles.push_back(std::move(entry));
        }
        return set;
    }
    const formats::SetDocument document = formats::readSetDocument(setPath);
    // Bank order, then item order within the bank, fixes the positions for a Pa4X set.
    for (const formats::StyleBank& bank : document.banks)
        for (const formats::KorfItem& item : bank.file.items) {
            CatalogueStyle entry;
            entry.name = item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record);
            // Slots count from 0 inside the file and from 1 on the page: slot 0 of a bank with key
            // "user01.sty" becomes "USER01 1".
            entry.bankLabel =
                shell::upperAscii(withoutExtension(lastSegment(bank.key))) + " " + std::to_string(item.slot() + 1);
            const formats::StyleFingerprint fingerprint = formats::StyleFingerprint::compute(item);
            // Without a decoded style the entry keeps its name and label, while tempo, elements
            // and count stay at their defaults.
            if (fingerprint.style) {
                entry.demo = pa4xDemoSource(fingerprint.style);
                // Tempo and element names come from the demo source, so the page describes what
                // the demo is rendered from.
                entry.tempo = entry.demo->tempo;
                for (const DemoElement& element : entry.demo->elements)
                    entry.elementNames.push_back(element.name);
                entry.userSoundCount = countUser(fingerprint.style->soundAddresses());
            }
            set.styles.push_back(std::move(entry));
        }
    return set;
}

// Row i describes set.styles[i], so a row number can serve directly as an index in the job's
// selection.
std::vector<CatalogueRow> catalogueRows(const CatalogueSet& set)
{
    std::vector<CatalogueRow> rows;
    for (const CatalogueStyle& style : set.styles)
        rows.push_back({style.name, style.bankLabel, style.tempo, static_cast<int>(style.elementNames.size()),
                        style.userSoundCount});
    return rows;
}

// Fonts from the settings come first in their own order, then the .sf2 files of the library folder
// by path, and the built-in library last. Paths are compared as plain text, and the first mention
// keeps its place.
std::vector<std::string> catalogueSoundFontPaths(const shell::AppSettings& settings, const fs::path& libraryFolder)
{
    std::vector<std::string> paths;
    const auto add = [&paths](const std::string& path) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    };
    for (const auto& path : settings.get("soundFonts"))
        if (path.is_string())
            add(path.get<std::string>());
    // With an error code a missing or unreadable folder simply adds nothing, where the throwing
    // iterator would end the call.
    std::error_code error;
    std::vector<std::string> library;
    for (fs::directory_iterator it(libraryFolder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && shell::lowerAscii(it->path().string()).ends_with(".sf2"))
            library.push_back(it->path().string());
    // Directory order is unspecified; sorting gives the same font order on each run.
    std::sort(library.begin(), library.end());
    for (const std::string& path : library)
        add(path);
    // This also moves the built-in library when the settings name it first: built-in, A, B becomes
    // A, B, built-in. The partition must be stable, or the order built above would be lost.
    std::stable_partition(paths.begin(), paths.end(),
                          [](const std::string& path) { return !path.ends_with(kBuiltInLibrary); });
    return paths;
}

// An existing catalogue is left alone: for "My.SET" the Albanian names tried are "My Katalog", "My
// Katalog 2", "My Katalog 3" and so on. A translation of the second text must keep {n}, as the
// loop ends only when the name changes.
fs::path createCatalogueFolder(const fs::path& dest, const std::string& setPath, std::string_view language)
{
    const std::string base = withoutExtension(lastSegment(setPath));
    fs::path folder = dest / shell::translateTo(language, "{s} Katalog", {{"s", base}});
    for (int n = 2; fs::exists(folder); ++n)
        folder = dest / shell::translateTo(language, "{s} Katalog {n}", {{"s", base}, {"n", std::to_string(n)}});
    fs::create_directories(folder);
    return folder;
}

// The number is the style's row number on the page and keeps styles of the same name apart. Index
// 4 with "Pop 50%: Live." gives "005 Pop 50__ Live.wav".
std::string demoWavFileName(std::size_t index, const std::string& styleName)
{
    std::string name;
    for (const char c : styleName) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
        // character; unsigned, it is kept.
        const auto u = static_cast<unsigned char>(c);
        const bool forbidden = std::string_view("\\/:*?\"<>|%").find(c) != std::string_view::npos;
        name += forbidden || u < 0x20 || u == 0x7F ? '_' : c;
    }
    // Blanks at both ends go, and with them trailing dots that some systems drop from a name.
    name = trimmed(name, " ");
    // Dots and blanks are taken off in one loop because removing one can uncover the other, as in
    // "Live. .". The name may end up empty, which leaves the number alone to tell the file.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (reservedDeviceName(name))
        name += "_";
    char number[32];
    // Three digits keep up to 999 files in order by name; larger numbers just grow wider, and the
    // buffer holds any size_t.
    std::snprintf(number, sizeof number, "%03zu", index + 1);
    return std::string(number) + " " + name + ".wav";
}

// Encodes one path segment, not a whole path, since "/" is encoded too. It works byte by byte, as
// URLs expect for UTF-8: "ë" becomes "%C3%AB" and a blank "%20". The apostrophe is kept, so the
// result belongs in a double-quoted attribute.
std::string percentEncode(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
        if (keep) {
            out += c;
            continue;
        }
        // Room for the percent sign, two digits and the closing zero. The value must be unsigned,
        // or a byte such as 0xC3 would be sign-extended and print as more digits than fit.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", u);
        out += hex;
    }
    return out;
}

// Builds the page in memory as one self-contained text, with style sheet and script inline.
// demoFiles is keyed by position in styles; a style without an entry there gets a note in place of
// a player.
std::string buildCatalogueHtml(const std::string& setName, const std::string& kind,
                               const std::vector<CatalogueStyle>& styles,
                               const std::map<std::size_t, std::string>& demoFiles, std::uint64_t sampleMegabytes,
                               std::size_t sampleCount, std::size_t userSoundCount, std::string_view language)
{
    // Whole texts in the page's language; the values handed in are HTML already.
    const auto tr = [&](std::string_view source, const shell::TextParams& params = {}) {
        // The text is escaped before the placeholders are filled; the other way round the <b> tags
        // from bold would show up as text. Names and labels must therefore be escaped by whoever
        // passes them in.
        return shell::fillPlaceholders(
            platform::escapeMarkup(shell::translateTo(language, source), platform::MarkupKind::html), params);
    };
    const auto bold = [](auto number) { return "<b>" + std::to_string(number) + "</b>"; };
    // The bare number goes along beside the bold one so that a form like {n|stil|stile} can choose
    // between singular and plural.
    const auto count = [](auto number) { return std::to_string(number); };
    const std::string name = platform::escapeMarkup(setName, platform::MarkupKind::html);
    // Only the English table ships: every language but Albanian reads English.
    const std::string lang = shell::Translator(std::string(language)).language() == "sq" ? "sq" : "en";
    std::string html = "<!doctype html><html lang=\"" + lang +
                       "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                       "content=\"width=device-width, initial-scale=1\"><title>" +
                       tr("{s} \u00b7 Katalogu", {{"s", name}}) + "</title><style>" + kStyleSheet +
                       "</style></head><body>";
    html += "<header><h1>" + name + " <span>\u00b7 " + platform::escapeMarkup(kind, platform::MarkupKind::html) +
            "</span></h1><div class=\"facts\">";
    html += "<div>" + tr("{b} {n|stil|stile}", {{"b", bold(styles.size())}, {"n", count(styles.size())}}) + "</div>";
    html += "<div>" + tr("{b} {n|tingull|tinguj} USER", {{"b", bold(userSoundCount)}, {"n", count(userSoundCount)}}) +
            "</div>";
    html +=
        "<div>" + tr("{b} samples \u00b7 {m} MB", {{"b", bold(sampleCount)}, {"m", bold(sampleMegabytes)}}) + "</div>";
    html += "<div>" + tr("{b} demo audio", {{"b", bold(demoFiles.size())}}) + "</div></div></header>";
    // The filter hides rows by looking for the lowered input in each row's data-n, so it needs no
    // server. The script sits in a double-quoted attribute and may use single quotes only.
    html += "<main><input id=\"q\" placeholder=\"" + tr("K\u00EBrko stilin...") +
            "\" oninput=\"for(const r of "
            "document.querySelectorAll('.st'))r.style.display=r.dataset.n.includes(this.value.toLowerCase())?'':'"
            "none'\">";
    for (std::size_t i = 0; i < styles.size(); ++i) {
        const CatalogueStyle& style = styles[i];
        // data-n holds the lowered name that the search field compares with; the visible name
        // keeps its case.
        html += "<div class=\"st\" data-n=\"" +
                platform::escapeMarkup(shell::lowerAscii(style.name), platform::MarkupKind::html) +
                "\"><div class=\"n\">" + std::to_string(i + 1) + "</div><div><div class=\"name\">" +
                platform::escapeMarkup(style.name, platform::MarkupKind::html) + "</div><div class=\"meta\">" +
                tr("{b} \u00b7 {t} BPM \u00b7 {e} {e|element|element\u00EB} \u00b7 {u} {u|tingull|tinguj} USER",
                   {{"b", platform::escapeMarkup(style.bankLabel, platform::MarkupKind::html)},
                    {"t", count(style.tempo)},
                    {"e", count(style.elementNames.size())},
                    {"u", count(style.userSoundCount)}}) +
                "</div></div>";
        // The address is relative, so the folder can be moved as a whole, and encoded because file
        // names keep characters such as "#" that would cut it short. preload="none" keeps a long
        // page from fetching its audio before it is played.
        if (const auto demo = demoFiles.find(i); demo != demoFiles.end())
            html += "<audio controls preload=\"none\" src=\"demo/" + percentEncode(demo->second) + "\"></audio>";
        else
            html += "<div class=\"meta\">" + tr("pa demo") + "</div>";
        html += "</div>\n";
    }
    html += "</main><footer>" +
            tr("Krijuar me Brovane. Demo-t luhen me samples e vet\u00EB setit; tingujt e fabrik\u00EBs Korg "
               "d\u00EBgjohen me tingullin m\u00EB t\u00EB af\u00EBrt t\u00EB bibliotek\u00EBs, jo si n\u00EB "
               "organo.") +
            "</footer></body></html>";
    return html;
}

// The keys must match parseCatalogueJobArguments. The strings have to be UTF-8, because dump()
// with its defaults throws on other bytes.
std::string catalogueJobArgumentsJson(const CatalogueJobArguments& arguments)
{
    nlohmann::json json;
    json["setPath"] = arguments.setPath;
    json["folder"] = arguments.folder;
    json["soundFonts"] = arguments.soundFonts;
    json["selection"] = std::vector<int>(arguments.selection.begin(), arguments.selection.end());
    json["settingsFile"] = arguments.settingsFile;
    json["language"] = arguments.language;
    return json.dump();
}

// Broken JSON, a missing required key and a value of the wrong type all end as one UserError,
// since they share the library's base exception. Indexes are not checked against the set here;
// runCatalogueJob does that once it knows the styles.
CatalogueJobArguments parseCatalogueJobArguments(const std::string& text)
{
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        CatalogueJobArguments arguments;
        arguments.setPath = json.at("setPath").get<std::string>();
        arguments.folder = json.at("folder").get<std::string>();
        arguments.soundFonts = json.at("soundFonts").get<std::vector<std::string>>();
        for (const int index : json.at("selection").get<std::vector<int>>())
            arguments.selection.insert(index);
        // These two may be absent: no settings file means default settings, and the language falls
        // back to Albanian.
        arguments.settingsFile = json.value("settingsFile", std::string());
        arguments.language = json.value("language", std::string("sq"));
        return arguments;
    }
    catch (const nlohmann::json::exception& error) {
        throw shell::UserError("Argumentet e punës së katalogut nuk lexohen: {e}", {{"e", error.what()}});
    }
}

// A record fits on one line, such as ["step",3,"Pop"], because JSON escapes line breaks inside
// strings. Bytes that are not UTF-8, which a style name may contain, are replaced instead of
// making dump() throw in the middle of a job.
std::string catalogueRecordLine(const CatalogueRecord& record)
{
    return nlohmann::json::array({record.kind, record.number, record.text})
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<CatalogueRecord> parseCatalogueRecord(const std::string& line)
{
    // With exceptions off, broken text gives a discarded value, which is not an array, so stray
    // output on the stream ends as nullopt like any other line of the wrong shape.
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_array() || json.size() != 3 || !json[0].is_string() || !json[1].is_number_integer() ||
        !json[2].is_string())
        return std::nullopt;
    return CatalogueRecord{json[0].get<std::string>(), json[1].get<long long>(), json[2].get<std::string>()};
}

// Sends "total", then one "step" per chosen style, then "end" with the number of demos and the
// path of the page. A failure outside the demo of a single style sends "error" instead, and no
// "end" follows.
void runCatalogueJob(const CatalogueJobArguments& arguments, const std::function<void(const CatalogueRecord&)>& send)
{
    try {
        const CatalogueSet set = readCatalogueSet(arguments.setPath);
        synth_engine::SoundSourceList banks;
        for (const std::string& path : arguments.soundFonts) {
            try {
                const formats::SharedBytes bytes = formats::readFileBytes(path);
                banks.push_back(synth_model::parseSoundFont(fs::path(path).stem().string(), bytes.view()));
            }
            catch (const std::exception&) {
                // A library that cannot be read plays no part.
            }
        }
        // An empty path must not reach load(); it means settings with no file behind them.
        const shell::AppSettings settings = arguments.settingsFile.empty()
                                                ? shell::AppSettings(fs::path())
                                                : shell::AppSettings::load(arguments.settingsFile);
        std::vector<std::size_t> chosen;
        for (const int index : arguments.selection)
            if (index >= 0 && static_cast<std::size_t>(index) < set.styles.size())
                chosen.push_back(static_cast<std::size_t>(index));
        send({"total", static_cast<long long>(chosen.size()), ""});
        const fs::path folder(arguments.folder);
        // Creates the target folder as well, which the page needs even when no style is chosen.
        fs::create_directories(folder / "demo");
        std::map<std::size_t, std::string> demoFiles;
        long long done = 0;
        for (const std::size_t i : chosen) {
            const CatalogueStyle& style = set.styles[i];
            std::string label = style.name;
            // A failure here costs only this style: its label carries the reason, the step is
            // still sent and the loop goes on.
            try {
                const auto wav = style.demo ? renderStyleDemo(*style.demo, set.index, banks, settings) : std::nullopt;
                if (!wav) {
                    label = shell::translateTo(arguments.language, "{s} (pa demo)", {{"s", style.name}});
                }
                else {
                    const std::string file = demoWavFileName(i, style.name);
                    writeFile(folder / "demo" / file, std::string(wav->begin(), wav->end()));
                    // Entered only after the file was written, so the page does not link to a demo
                    // whose writing failed.
                    demoFiles[i] = file;
                }
            }
            catch (const std::exception& error) {
                label =
                    shell::translateTo(arguments.language, "{s} (gabim: {e})",
                                       {{"s", style.name}, {"e", shell::userErrorTextIn(arguments.language, error)}});
            }
            send({"step", ++done, label});
        }
        // Sums all samples of the set, not just those the chosen styles play. The division below
        // drops the remainder: 2621440 bytes, two and a half mebibytes, show as 2.
        std::uint64_t bytes = 0;
        for (const formats::PcmSampleRef& sample : set.index->samples)
            bytes += sample.size;
        const fs::path page = folder / "index.html";
        // The page lists all styles of the set, including those that were not chosen, which appear
        // without a player.
        writeFile(page, buildCatalogueHtml(lastSegment(arguments.setPath), set.kind, set.styles, demoFiles,
                                           bytes / kMebibyte, set.index->samples.size(),
                                           set.index->userSoundsByAddress().size(), arguments.language));
        send({"end", static_cast<long long>(demoFiles.size()), page.string()});
    }
    catch (const std::exception& error) {
        send({"error", 0, shell::userErrorTextIn(arguments.language, error)});
    }
}

// Returns 2 when the arguments cannot be read and 0 otherwise, even if the job itself failed; that
// failure is told by its "error" record, so a caller must look at the records too.
int catalogueJobMain(std::istream& in, std::ostream& out)
{
    // Reads up to the end of the stream, so the sender has to close its side before the job can
    // start.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto send = [&out](const CatalogueRecord& record) {
        // Flushed per record, or progress would sit in the buffer and reach the reader in bursts.
        out << catalogueRecordLine(record) << '\n' << std::flush;
    };
    CatalogueJobArguments arguments;
    try {
        arguments = parseCatalogueJobArguments(text);
    }
    catch (const shell::UserError& error) {
        // The language is one of the arguments: the record carries a source text the page translates, the log the
        // reader's detail.
        std::cerr << error.what() << '\n';
        send({"error", 0, "Argumentet e punës së katalogut nuk lexohen"});
        return 2;
    }
    runCatalogueJob(arguments, send);
    return 0;
}

} // namespace brovane::analysis
