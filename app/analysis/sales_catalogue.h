// The sales catalogue of a set: a folder with one demo WAV per chosen style and an index.html that lists every style
// of the set with its facts, a search box and a player per demo. The job that renders it runs in a process of its
// own (so that it can be stopped at once, mid-style) and reports through progress records, one JSON line each.
#pragma once

#include "app/analysis/style_demo.h"
#include "app/merge/resource_index.h"
#include "app/shell/app_settings.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::analysis {

struct CatalogueStyle {
    std::string name;
    std::string bankLabel;
    int tempo = 120;
    std::vector<std::string> elementNames;
    int userSoundCount = 0;
    std::optional<DemoSource> demo; // none when the style does not decode
};

struct CatalogueRow {
    std::string name;
    std::string bankLabel;
    int tempo = 120;
    int elementCount = 0;
    int userSoundCount = 0;
};

struct CatalogueSet {
    std::string kind;
    std::vector<CatalogueStyle> styles;
    merge::ResourceIndexPtr index;
};

CatalogueSet readCatalogueSet(const std::string& setPath);
std::vector<CatalogueRow> catalogueRows(const CatalogueSet& set);

// The settings' SoundFonts, then the .sf2 files of the synth library folder, each once, the built-in library last.
std::vector<std::string> catalogueSoundFontPaths(const shell::AppSettings& settings,
                                                 const std::filesystem::path& libraryFolder);

// "<set> Katalog" ("<set> Catalogue" in English) inside dest, else "<set> Katalog 2", 3 ...: a folder that exists is
// never written into. Created.
std::filesystem::path createCatalogueFolder(const std::filesystem::path& dest, const std::string& setPath,
                                            std::string_view language = "sq");

// "007 Name.wav": the position from 1 in three digits at least, the name with the characters no file name may hold
// replaced by "_", and nothing that could leave the demo folder or name a device.
std::string demoWavFileName(std::size_t index, const std::string& styleName);

// As a URI component: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte becomes %XX.
std::string percentEncode(const std::string& text);

// In the given language, its `lang` too.
std::string buildCatalogueHtml(const std::string& setName, const std::string& kind,
                               const std::vector<CatalogueStyle>& styles,
                               const std::map<std::size_t, std::string>& demoFiles, std::uint64_t sampleMegabytes,
                               std::size_t sampleCount, std::size_t userSoundCount, std::string_view language = "sq");

struct CatalogueJobArguments {
    std::string setPath;
    std::string folder; // the catalogue folder, already created
    std::vector<std::string> soundFonts;
    std::set<int> selection;
    std::string settingsFile;    // the sound map and drum keys of these settings
    std::string language = "sq"; // of the page the job writes
};

struct CatalogueRecord {
    std::string kind; // "total", "step", "end" or "error"
    long long number = 0;
    std::string text;
};

std::string catalogueJobArgumentsJson(const CatalogueJobArguments& arguments);
// shell::UserError for a document that is not such arguments.
CatalogueJobArguments parseCatalogueJobArguments(const std::string& json);
std::string catalogueRecordLine(const CatalogueRecord& record);
// None for a line that is not a (text, int, text) record.
std::optional<CatalogueRecord> parseCatalogueRecord(const std::string& line);

// The job: every record goes to `send`, the last one "end" or "error".
void runCatalogueJob(const CatalogueJobArguments& arguments, const std::function<void(const CatalogueRecord&)>& send);

inline constexpr const char* kCatalogueJobArgument = "--catalogue-job";

// "brovane --catalogue-job": the arguments as one JSON document on `in`, the records as JSON lines on `out`.
int catalogueJobMain(std::istream& in, std::ostream& out);

} // namespace brovane::analysis
