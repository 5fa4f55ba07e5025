#include "app/analysis/health_check.h"

#include "app/formats/korf_record.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <openssl/evp.h>

#include <array>
#include <map>
#include <stdexcept>

namespace brovane::analysis {

namespace {

shell::TextParams paramsOf(const std::map<std::string, std::string>& values)
{
    return {values.begin(), values.end()};
}

std::string addressText(const void* address)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace

std::string styleContentKey(const formats::KorfItem& style)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 nuk u nis");
    for (const formats::KorfEntry& entry : style.entries) {
        // Byte 38 of a long record; compact 24-byte records have none and take 0.
        const std::uint8_t kind = entry.record.size() > 38 ? entry.record[38] : 0;
        const auto length = static_cast<std::uint32_t>(entry.chunk.size());
        const std::array<std::uint8_t, 5> head{
            kind, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        if (EVP_DigestUpdate(context.get(), head.data(), head.size()) != 1 ||
            EVP_DigestUpdate(context.get(), entry.chunk.data(), entry.chunk.size()) != 1)
            throw std::runtime_error("SHA-256 dështoi");
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
        throw std::runtime_error("SHA-256 dështoi");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::string bankLabel(const std::string& bankKey)
{
    if (bankKey.size() >= 4 && shell::upperAscii(bankKey.substr(bankKey.size() - 4)) == ".STY")
        return bankKey.substr(0, bankKey.size() - 4);
    return bankKey;
}

std::string duplicateStyleLabel(const std::string& bank, int slot, const std::string& name)
{
    return bankLabel(bank) + "/" + std::to_string(slot + 1) + " " + shell::inQuotes(name);
}

std::vector<DuplicateStyle> findDuplicateStyles(const formats::SetDocument& document)
{
    struct Kept {
        std::string bank;
        int slot = 0;
        std::string name;
    };
    std::map<std::string, Kept> byContent;
    std::vector<DuplicateStyle> duplicates;
    for (const formats::StyleBank& bank : document.banks) {
        for (const formats::KorfItem& style : bank.file.items) {
            const std::string name = merge::styleName(style);
            const auto [kept, isNew] =
                byContent.try_emplace(styleContentKey(style), Kept{bank.key, style.slot(), name});
            if (!isNew)
                duplicates.push_back(
                    {bank.key, style.slot(), name, kept->second.bank, kept->second.slot, kept->second.name});
        }
    }
    return duplicates;
}

bool CleanUpChoice::offersSamples() const
{
    return plan && !plan->unreadFile && !plan->samples.empty();
}

bool CleanUpChoice::samplesCanChange() const
{
    return offersSamples() && !plan->rewrittenFiles.empty();
}

void CleanUpChoice::toggle(const std::string& key, bool on)
{
    if (on)
        selected.insert(key);
    else
        selected.erase(key);
}

void CleanUpChoice::setRemoveSamples(bool on)
{
    if (samplesCanChange())
        removeSamples = on;
}

bool CleanUpChoice::canClean() const
{
    return !selected.empty() || removeSamples;
}

HealthCheckPageState::HealthCheckPageState(std::shared_ptr<merge::MergeWorkspace> workspace,
                                           shell::PageContext& context)
    : m_workspace(std::move(workspace)), m_context(context)
{
}

HealthCheckPageState::~HealthCheckPageState()
{
    *m_alive = false;
}

const formats::SetDocument* HealthCheckPageState::document() const
{
    return (showSetA ? m_workspace->setA() : m_workspace->setB()).document.get();
}

std::string HealthCheckPageState::currentKey() const
{
    const merge::SetSlot& side = showSetA ? m_workspace->setA() : m_workspace->setB();
    const formats::SetDocument* examined = side.document.get();
    const std::size_t staged = examined ? examined->fileBytes.size() + examined->fileSources.size() : 0;
    return std::string(showSetA ? "true" : "false") + "|" + addressText(examined) + "|" +
           std::to_string(examined ? examined->styleCount() : 0) + "|" + std::to_string(staged) + "|" +
           addressText(side.index.get());
}

const IntegrityReport* HealthCheckPageState::currentReport() const
{
    return report && reportKey == currentKey() ? &*report : nullptr;
}

void HealthCheckPageState::chooseSide(bool setA)
{
    if (showSetA == setA)
        return;
    showSetA = setA;
    report.reset();
    reportKey.reset();
    notify();
}

bool HealthCheckPageState::canCheck() const
{
    return !running && document() != nullptr;
}

bool HealthCheckPageState::canClean() const
{
    return !running && m_workspace->setA().document && m_workspace->undoJournal();
}

void HealthCheckPageState::runCheck()
{
    const formats::SetDocument* examined = document();
    if (!examined || running)
        return;
    running = true;
    notify();
    // The worker gets its own copy of the document (the bytes are shared, never changed in place) and the index,
    // so the user may go on editing while the check runs.
    formats::SetDocument copy = examined->workingCopy();
    merge::ResourceIndexPtr index = (showSetA ? m_workspace->setA() : m_workspace->setB()).index;
    const std::string name = examined->name;
    std::weak_ptr<bool> alive = m_alive;
    shell::runTask<IntegrityReport>(
        m_context.tasks,
        [copy = std::move(copy), index](const shell::ProgressReport&) {
            return checkSetIntegrity(copy, false, index).get();
        },
        {},
        [this, alive, name](shell::TaskResult<IntegrityReport> result) {
            const auto living = alive.lock();
            if (!living || !*living)
                return; // the page closed meanwhile: nothing is shown and nothing is logged
            try {
                report = std::move(result.get());
                reportKey = currentKey();
                const auto [source, values] = report->summary();
                m_workspace->log(
                    m_context.translate("Kontrolli i SET-it {n}: {v}",
                                        {{"n", name}, {"v", m_context.translate(source, paramsOf(values))}}));
            }
            catch (const std::exception& error) {
                m_workspace->log(m_context.translate(
                    "Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), error)}}));
            }
            running = false;
            notify();
        });
}

void HealthCheckPageState::cleanSetA(const CleanUpDialog& dialog)
{
    if (!m_workspace->setA().document || !m_workspace->undoJournal())
        return;
    CleanUpChoice choice;
    choice.duplicates = findDuplicateStyles(*m_workspace->setA().document);
    for (const DuplicateStyle& duplicate : choice.duplicates)
        choice.selected.insert(duplicate.key());
    choice.plan = m_workspace->unusedSampleCleanPlan();
    choice.removeSamples = choice.samplesCanChange();
    std::weak_ptr<bool> alive = m_alive;
    if (!dialog(choice) || alive.expired() || !*m_alive)
        return;
    int removed = 0;
    try {
        for (const DuplicateStyle& duplicate : choice.duplicates) {
            if (!choice.selected.contains(duplicate.key()))
                continue;
            m_workspace->removeStyle(duplicate.bank, duplicate.slot);
            ++removed;
        }
        const int samples = choice.removeSamples ? m_workspace->cleanUnusedSamples() : 0;
        m_workspace->log(
            m_context.translate("Pastrimi: {n} stile të dyfishta dhe {m} samples u hoqën (pa ruajtur ende).",
                                {{"n", std::to_string(removed)}, {"m", std::to_string(samples)}}));
    }
    catch (const std::exception& error) {
        m_workspace->log(
            m_context.translate("Gabim: {e}", {{"e", shell::userErrorTextIn(m_context.translator.language(), error)}}));
    }
    runCheck();
}

void HealthCheckPageState::notify()
{
    m_listeners.notify(HealthCheckEvent::changed);
}

} // namespace brovane::analysis
