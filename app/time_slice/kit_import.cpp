#include "app/time_slice/kit_import.h"

#include "app/formats/hashing.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_plan.h"
#include "app/time_slice/kit_builder.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace brovane::style_ops {

namespace {

// A folder of this import alone, made with exclusive unique creation, removed with its contents when it goes. It
// holds the lock that tells the start-up sweep of another instance it is in use; the kit is built in a sub-folder so
// the lock file never becomes part of it.
class KitFolder {
  public:
    KitFolder()
    {
        try {
            m_path = platform::makeOwnTemporaryFolder(platform::kTimeSliceFolderPrefix, platform::temporaryFolder());
            m_lock.emplace(m_path);
            std::filesystem::create_directory(m_path / "kit");
        }
        catch (const std::filesystem::filesystem_error& e) {
            removeAll();
            throw TimeSliceBuildError("Dosja e përkohshme nuk u krijua: {@e}",
                                      shell::nestedText("e", shell::userErrorSource(e)));
        }
    }
    ~KitFolder() { removeAll(); }
    KitFolder(const KitFolder&) = delete;
    KitFolder& operator=(const KitFolder&) = delete;
    std::filesystem::path path() const { return m_path / "kit"; }

  private:
    std::filesystem::path m_path;
    std::optional<platform::TemporaryFolderLock> m_lock;

    void removeAll()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
        m_lock.reset();
    }
};

std::string joined(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string out;
    for (const std::string& text : texts) {
        out += (out.empty() ? "" : separator) + text;
    }
    return out;
}

} // namespace

std::optional<TimeSliceTemplate> timeSliceTemplateAt(const merge::ResourceIndex& index,
                                                     const formats::SoundAddress& address)
{
    for (TimeSliceTemplate& candidate : findTimeSliceTemplates(index)) {
        if (formats::userSoundAddress(candidate.sound) == address) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

std::uint32_t timeSliceSeed(std::span<const std::uint8_t> wavBytes, const std::string& name,
                            std::span<const std::int64_t> points)
{
    formats::ByteVector pointBytes;
    pointBytes.reserve(points.size() * 8);
    for (const std::int64_t point : points) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            pointBytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(point) >> shift));
        }
    }
    const auto* nameData = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto digest = static_cast<std::uint64_t>(
        formats::fnv1a64({wavBytes, formats::ByteView(nameData, name.size()), formats::ByteView(pointBytes)}));
    return static_cast<std::uint32_t>(digest ^ (digest >> 32));
}

TimeSliceKitImport importTimeSliceKit(const merge::ResourceIndexPtr& indexA, const TimeSliceRequest& request,
                                      std::span<const std::uint8_t> wavBytes)
{
    std::optional<TimeSliceTemplate> kitTemplate = timeSliceTemplateAt(*indexA, request.templateAddress);
    if (!kitTemplate) {
        throw TimeSliceBuildError(kTimeSliceTemplateMissing);
    }
    const KitFolder folder;
    const std::uint32_t seed = timeSliceSeed(wavBytes, request.name, request.sliced.starts);
    TimeSliceKitBuilder(indexA, std::move(*kitTemplate), request.sliced, request.name, seed).build(folder.path());
    const merge::ResourceIndexPtr kit = merge::readResourceIndexOfFolder(folder.path());
    if (kit->sounds.size() != 1) {
        throw TimeSliceBuildError("Tingulli i ri nuk rilexohet");
    }
    const merge::ResourcePlan plan = merge::planResourceCopy(indexA, kit, {&kit->sounds.front()});
    if (!plan.isClean()) {
        throw TimeSliceBuildError("{e}", {{"e", joined(plan.problems, "; ")}});
    }
    TimeSliceKitImport result;
    result.files = merge::applyResourcePlan(indexA, *kit, plan, merge::readerOfIndex(indexA),
                                            merge::readerOfFolder(folder.path()));
    result.bank = plan.sounds.front().bank;
    result.program = plan.sounds.front().slot;
    for (const auto& multisample : kit->multisamplesById)
        result.multisampleIds.push_back(multisample.first);
    return result;
}

} // namespace brovane::style_ops
