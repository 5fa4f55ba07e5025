#include "app/convert/kst_template_style.h"

#include "app/convert/pa5x_scene_tables.h"
#include "app/formats/kst_style.h"
#include "app/formats/style_content.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string_view>

namespace brovane::convert {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 15> kElementNames = {"Var1",   "Var2",  "Var3",    "Var4",  "Intro1",
                                                            "Intro2", "Fill1", "Fill2",   "End1",  "End2",
                                                            "Break",  "End3",  "CountIn", "Fill3", "Fill4"};

// The tracks of the element's clips that carry MIDI.
std::bitset<8> tracksWithMidi(const formats::KstElement& element)
{
    std::bitset<8> tracks;
    for (const formats::KstClip& clip : element.clips) {
        const std::optional<int> track = clipTrackIndex(clip.name());
        if (track && clip.midiBytes())
            tracks.set(static_cast<std::size_t>(*track));
    }
    return tracks;
}

} // namespace

int pa5xTemplateScore(const formats::SharedBytes& stg)
{
    const formats::KstStyle style = formats::readKstStyle("x.stg", stg);
    if (style.error)
        return 0;
    std::bitset<15> seen;
    int score = 0;
    for (const formats::KstElement& element : style.elements) {
        const std::optional<int> index = sceneElementIndex(element.name);
        if (!index || seen.test(static_cast<std::size_t>(*index)))
            continue;
        seen.set(static_cast<std::size_t>(*index));
        score += 1 + static_cast<int>(tracksWithMidi(element).count());
    }
    return score;
}

std::vector<std::string> missingTemplateParts(const formats::SharedBytes& stg)
{
    const formats::KstStyle style = formats::readKstStyle("x.stg", stg);
    std::vector<std::string> missing;
    for (int index = 0; index < 15; ++index) {
        const auto element = std::find_if(style.elements.begin(), style.elements.end(),
                                          [&](const auto& each) { return sceneElementIndex(each.name) == index; });
        const std::string name(kElementNames[static_cast<std::size_t>(index)]);
        if (element == style.elements.end()) {
            missing.push_back(name);
            continue;
        }
        const std::bitset<8> tracks = tracksWithMidi(*element);
        if (tracks.all())
            continue;
        std::string text = name + " (";
        bool first = true;
        for (std::size_t track = 0; track < 8; ++track) {
            if (tracks.test(track))
                continue;
            text += (first ? "" : " ") + std::string(formats::kStyleTrackNames[track]);
            first = false;
        }
        missing.push_back(text + ")");
    }
    return missing;
}

std::optional<fs::path> pickTemplateStg(const fs::path& folder)
{
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        const std::string lower = shell::lowerAscii(it->path().string());
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".stg") == 0)
            paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    int best = -1;
    std::optional<fs::path> bestPath;
    for (const fs::path& path : paths) {
        int score = 0;
        try {
            score = pa5xTemplateScore(formats::readFileBytes(path));
        }
        catch (const std::exception&) {
        }
        if (score > best) {
            best = score;
            bestPath = path;
        }
        if (best >= kFullTemplateScore)
            break;
    }
    return bestPath;
}

} // namespace brovane::convert
