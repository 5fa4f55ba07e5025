#include "app/convert/pa1000_conversion.h"

#include "app/formats/korf_container.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_marks.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace brovane::convert {

namespace fs = std::filesystem;

formats::KorfContainer emptyPa1000StyleBank()
{
    formats::KorfContainer bank = formats::emptyKorfContainer();
    formats::setKorfDirectoryForm(bank, true);
    return bank;
}

formats::SetDocument newEmptyPa1000SetDocument()
{
    std::vector<formats::StyleBank> banks;
    banks.push_back(formats::StyleBank{"USER01.STY", emptyPa1000StyleBank(), false});
    return formats::SetDocument(std::nullopt, "SET i ri", "STYLE", std::move(banks), {}, {});
}

Pa1000ConversionResult convertPa4xPa1000Set(const formats::SetDocument& source, const Pa1000Progress& progress)
{
    const auto report = [&](int done, int total, const std::string& name) {
        if (progress)
            progress(done, total, name);
    };
    const int total = source.styleCount();
    const bool toPa1000 = !merge::hasCompactBank(source);
    Pa1000ConversionResult result{
        toPa1000 ? newEmptyPa1000SetDocument() : formats::newEmptySetDocument(), toPa1000, 0, {}};
    merge::StyleMarks marks;
    int done = 0;
    for (const formats::StyleBank& bank : source.banks) {
        std::vector<int> slots;
        for (const formats::KorfItem& style : bank.file.items)
            slots.push_back(style.slot());
        if (slots.empty())
            continue;
        report(done, total, bank.key);
        merge::StyleCopyOptions options;
        options.skipDuplicates = false;
        std::map<int, int> sameSlot;
        for (const int slot : slots)
            sameSlot[slot] = slot;
        options.slotMap = std::move(sameSlot);
        const merge::StyleCopyPlan plan =
            merge::planStyleCopy(result.newSet, source, bank.key, slots, bank.key, marks, options);
        result.messages.insert(result.messages.end(), plan.problems.begin(), plan.problems.end());
        for (const std::string& warning : plan.warnings)
            if (warning.find("dështoi") != std::string::npos)
                result.messages.push_back(warning);
        done += static_cast<int>(slots.size());
        if (!plan.problems.empty())
            continue;
        merge::applyStyleCopyPlan(result.newSet, plan, marks);
        result.styleCount += plan.copiedCount();
    }
    report(total, total, "");
    std::erase_if(result.newSet.banks, [](const formats::StyleBank& bank) { return bank.file.items.empty(); });
    return result;
}

std::future<Pa1000ConversionResult> convertPa1000SetInBackground(const fs::path& folder, Pa1000Progress progress)
{
    return std::async(std::launch::async, [folder, progress = std::move(progress)] {
        return convertPa4xPa1000Set(formats::readSetDocument(folder), progress);
    });
}

fs::path pa1000ConversionTarget(const fs::path& destination, const std::string& base, bool toPa1000)
{
    const std::string stem = base + " " + (toPa1000 ? "Pa1000" : "Pa4X");
    fs::path target = destination / fs::u8path(stem + ".SET");
    for (int h = 2; fs::exists(fs::symlink_status(target)); ++h)
        target = destination / fs::u8path(stem + " " + std::to_string(h) + ".SET");
    return target;
}

bool writeConvertedSet(const Pa1000ConversionResult& result, const fs::path& target, const formats::SaveFaultHook& hook)
{
    // The safe folder save would replace an existing folder after a backup; a conversion only ever makes new ones.
    if (fs::exists(fs::symlink_status(target)))
        throw std::runtime_error(std::string(kTargetExistsText) + ": " + target.string());
    result.newSet.saveTo(target, hook);
    const formats::SetDocument reread = formats::readSetDocument(target);
    return merge::hasCompactBank(reread) == result.toPa1000 && reread.styleCount() == result.styleCount;
}

std::future<bool> writeConvertedSetInBackground(const Pa1000ConversionResult& result, const fs::path& target)
{
    return std::async(std::launch::async, [result, target] { return writeConvertedSet(result, target); });
}

} // namespace brovane::convert
