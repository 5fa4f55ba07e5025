#include "app/viewers/set_listings.h"

#include "app/formats/hashing.h"
#include "app/formats/keyboard_profiles.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/viewers/sample_cleanup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace brovane::viewers {

namespace {

// The file list's paths, then the staged paths the list lacks.
std::vector<std::string> documentPaths(const formats::SetDocument& document)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& file : document.files)
        if (seen.insert(file.relativePath).second)
            names.push_back(file.relativePath);
    for (const auto& [path, bytes] : document.fileBytes)
        if (seen.insert(path).second)
            names.push_back(path);
    return names;
}

formats::KorfListing listingOf(const formats::SetDocument& document, const std::string& name)
{
    if (const auto staged = document.fileBytes.find(name); staged != document.fileBytes.end())
        return formats::readKorfListing(staged->second);
    return formats::readKorfListing(formats::readKorfFileBytes(*document.path / name));
}

std::string firstSegment(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

std::string fileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::vector<KeyboardSetRow> listKeyboardSetEntries(const formats::SetDocument* document, const shell::Translator& tr)
{
    std::vector<KeyboardSetRow> rows;
    if (!document || !document->path)
        return rows;
    for (const auto& name : documentPaths(*document)) {
        const std::string folder = shell::upperAscii(firstSegment(name));
        if (name.find('/') == std::string::npos || (folder != "KEYBOARDSET" && folder != "PERFORM"))
            continue;
        try {
            const formats::KorfListing listing = listingOf(*document, name);
            for (const auto& entry : listing.entries)
                rows.push_back(
                    {formats::korfEntryName(entry), fileNameOf(name), formats::korfRecordSlot(entry.record)});
        }
        catch (const std::exception&) {
            rows.push_back({tr("(skedar i palexueshëm)"), fileNameOf(name), -1});
        }
    }
    return rows;
}

std::string keyboardSetRowSubtitle(const KeyboardSetRow& row)
{
    return row.slot >= 0 ? row.fileName + "  ·  " + std::to_string(row.slot + 1) : row.fileName;
}

std::vector<SetSearchRow> listPadsAndKeyboardSetsForSearch(const formats::SetDocument& document,
                                                           std::vector<std::string>* unread)
{
    std::vector<SetSearchRow> rows;
    for (const auto& name : documentPaths(document)) {
        const std::string extension = shell::upperAscii(std::filesystem::path(name).extension().string());
        if (extension != ".PAD" && extension != ".PRF")
            continue;
        if (!document.path && !document.fileBytes.contains(name))
            continue;
        try {
            const formats::KorfListing listing = listingOf(document, name);
            for (const auto& entry : listing.entries)
                rows.push_back({extension == ".PAD" ? SetSearchRow::Kind::pad : SetSearchRow::Kind::keyboardSet,
                                formats::korfEntryName(entry),
                                fileNameOf(name) + "/" + std::to_string(formats::korfRecordSlot(entry.record) + 1)});
        }
        catch (const std::exception&) {
            // The search passes over a file that does not read, and names it to its caller.
            if (unread)
                unread->push_back(name);
        }
    }
    return rows;
}

std::optional<std::int64_t> targetSampleCapacity(const shell::AppSettings& settings)
{
    const std::string model = settings.targetModel();
    const shell::Json custom = settings.get("customSampleMb");
    return formats::userSampleCapacityBytes(model.empty() ? std::nullopt : std::optional<std::string>(model),
                                            custom.is_number_integer() ? std::optional<int>(custom.get<int>())
                                                                       : std::nullopt);
}

std::vector<shell::KeyboardModelChoice> keyboardModelChoices()
{
    std::vector<shell::KeyboardModelChoice> choices;
    for (const formats::KeyboardProfile& profile : formats::keyboardProfiles())
        choices.push_back({profile.id, profile.displayName, profile.userSampleMb});
    return choices;
}

std::string wholePercent(std::int64_t used, std::int64_t capacity)
{
    if (capacity == 0)
        return "0";
    return std::to_string(static_cast<long long>(std::round(static_cast<double>(used) * 100.0 / capacity)));
}

SampleCapacityView sampleCapacityView(const formats::SampleMemoryUsage& usage, const std::string& modelName,
                                      const std::string& capacityNote, const shell::Translator& tr)
{
    SampleCapacityView view;
    if (!usage.capacityBytes) {
        view.text = tr("Kapaciteti i {m}: vendose te Cilësimet", {{"m", modelName}});
        return view;
    }
    const std::int64_t cap = *usage.capacityBytes;
    const std::int64_t used = usage.usedBytes;
    view.state = cap < used                      ? SampleCapacityView::State::over
                 : isSampleMemoryNearFull(usage) ? SampleCapacityView::State::nearFull
                                                 : SampleCapacityView::State::fits;
    const double ratio = cap == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(cap);
    view.fill = std::clamp(ratio, 0.0, 1.0);
    view.text = tr("{m}: {u} / {l} ({p}%)", {{"m", modelName},
                                             {"u", formats::formatMegabytes(static_cast<std::uint64_t>(used))},
                                             {"l", formats::formatMegabytes(static_cast<std::uint64_t>(cap))},
                                             {"p", wholePercent(used, cap)}});
    view.tooltip = tr("Kufiri: {d}", {{"d", tr(capacityNote)}});
    return view;
}

} // namespace brovane::viewers
