#include "app/merge/merge_workspace.h"

#include "app/formats/hashing.h"
#include "app/formats/keyboard_profiles.h"
#include "app/formats/pcm_bank.h"
#include "app/merge/merge_report.h"
#include "app/merge/resource_apply.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/data_folder.h"
#include "app/shell/translate.h"
#include "app/shell/work_log.h"

#include <fstream>
#include <set>
#include <stdexcept>

namespace brovane::merge {

using formats::SetDocument;
using shell::translate;

MergeWorkspace::MergeWorkspace(std::filesystem::path journalFile, bool journalEnabled)
    : m_journalEnabled(journalEnabled), m_session(std::move(journalFile))
{
}

MergeWorkspace::MergeWorkspace(bool journalEnabled)
    : MergeWorkspace(shell::dataFilePath("sesioni.json"), journalEnabled)
{
}

MergeWorkspace::ListenerId MergeWorkspace::addListener(std::function<void()> listener)
{
    const ListenerId id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void MergeWorkspace::removeListener(ListenerId id)
{
    m_listeners.erase(id);
}

void MergeWorkspace::notify()
{
    // A listener may add or remove listeners while it runs.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners)
        if (listener)
            listener();
}

void MergeWorkspace::log(const std::string& text)
{
    logLines.insert(logLines.begin(), text);
    if (m_journalEnabled)
        shell::appendLog(text);
    notify();
}

void MergeWorkspace::startJournal()
{
    if (!m_journalEnabled)
        return;
    m_session.start(setA->path ? ops::openA(setA->path->string()) : ops::newA());
    if (setB && setB->path)
        m_session.append(ops::openB(setB->path->string()));
}

std::uint64_t MergeWorkspace::openSetA(SetDocument document)
{
    setA = std::make_shared<SetDocument>(std::move(document));
    revision = 0;
    loadingA = true;
    indexA = nullptr;
    m_marks.retainOnly({setA.get(), setB.get()});
    m_undo = std::make_unique<UndoJournal>(setA, m_marks);
    startJournal();
    m_ticketA = m_nextTicket++;
    notify();
    return m_ticketA;
}

void MergeWorkspace::finishIndexA(std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index)
{
    if (ticket != m_ticketA)
        return; // a later opening of SET A wins
    indexA = std::move(index);
    loadingA = false;
    refreshIndexA();
    notify();
}

std::uint64_t MergeWorkspace::openSetB(SetDocument document)
{
    setB = std::make_shared<SetDocument>(std::move(document));
    indexB = nullptr;
    loadingB = true;
    m_marks.retainOnly({setA.get(), setB.get()});
    if (m_journalEnabled && setB->path)
        m_session.append(ops::openB(setB->path->string()));
    m_ticketB = m_nextTicket++;
    notify();
    return m_ticketB;
}

void MergeWorkspace::finishIndexB(std::uint64_t ticket, std::shared_ptr<const ResourceIndex> index)
{
    if (ticket != m_ticketB)
        return;
    indexB = std::move(index);
    loadingB = false;
    notify();
}

std::shared_ptr<const ResourceIndex> MergeWorkspace::loadResourceIndex(const SetDocument& document)
{
    try {
        auto index = resourceIndexOfDocument(document);
        if (index && (index->soundCount() > 0 || index->sampleCount() > 0)) {
            // Shown as built, not translated.
            std::string line = document.name + ": " + std::to_string(index->soundCount()) + " Sounds USER, " +
                               std::to_string(index->sampleCount()) + " samples PCM";
            if (index->hasMultisampleFile())
                line += ", multisamples (KMP)";
            log(line);
        }
        return index;
    }
    catch (const std::exception& e) {
        log("KUJDES " + document.name + ": burimet USER nuk u lexuan: " + e.what());
        return nullptr;
    }
}

std::optional<SetDocument> MergeWorkspace::loadSetFolder(const std::filesystem::path& path,
                                                         const formats::SetFolderChooser& chooser, bool quiet)
{
    const std::filesystem::path folder = formats::findSetFolder(path, chooser);
    if (formats::detectSetFolderKind(folder) == formats::SetFolderKind::pa5xKst) {
        if (!openKstOnPa5x) {
            kstPathToOpen = folder;
            log(translate("{n} është KST e Pa5X: u hap te faqja Pa5X.", {{"n", folder.filename().string()}}));
        }
        else {
            openKstOnPa5x(folder);
            if (!quiet && showPa5xPage)
                showPa5xPage();
        }
        return std::nullopt;
    }
    std::optional<SetDocument> document;
    try {
        document.emplace(formats::readSetDocument(folder));
    }
    catch (const std::exception& e) {
        log(translate("Gabim: {e}", {{"e", e.what()}}));
        return std::nullopt;
    }
    log(translate("U ngarkua {n}: {s} stile në {b} banka", {{"n", document->name},
                                                            {"s", std::to_string(document->styleCount())},
                                                            {"b", std::to_string(document->banks.size())}}));
    if (document->styleCount() == 0)
        log(translate("KUJDES: në këtë dosje s'u gjet asnjë stil Korg (.STY). Zgjidh dosjen .SET, dosjen STYLE ose "
                      "një dosje me skedarë .STY."));
    for (const std::string& warning : document->warnings)
        log(translate("KUJDES") + " " + document->name + ": " + warning);
    return document;
}

std::int64_t MergeWorkspace::digestOfA()
{
    requireSetA();
    return contentDigest(*setA, m_marks, m_fileDigests);
}

void MergeWorkspace::recordOp(EditOp op)
{
    ++revision;
    if (m_journalEnabled && setA) {
        op["digest"] = digestOfA();
        m_session.append(std::move(op));
    }
    refreshIndexA();
    notify();
}

void MergeWorkspace::refreshIndexA()
{
    if (!setA)
        return;
    std::shared_ptr<const ResourceIndex> base = indexA;
    if (!base) {
        const bool anyResource = std::any_of(setA->fileBytes.begin(), setA->fileBytes.end(),
                                             [](const auto& file) { return isResourcePath(file.first); });
        if (!anyResource)
            return;
        base = std::make_shared<ResourceIndex>();
    }
    const ResourceIndex& built = base->base ? *base->base : *base;
    std::set<std::string> present;
    for (const formats::SetFileRef& file : setA->files)
        present.insert(formats::pathKey(file.relativePath));
    for (const auto& [path, bytes] : setA->fileBytes)
        present.insert(formats::pathKey(path));
    std::map<std::string, formats::SharedBytes> replaced;
    for (const std::string& path : built.indexedPaths())
        if (!present.contains(formats::pathKey(path)))
            replaced[path] = formats::SharedBytes(formats::newKorfBank({}));
    for (const auto& [path, bytes] : setA->fileBytes)
        replaced[path] = bytes;
    indexA = base->withReplacedFiles(replaced);
}

void MergeWorkspace::requireSetA() const
{
    if (!setA)
        throw std::logic_error("SET A nuk është hapur");
}

bool MergeWorkspace::undo()
{
    if (!m_undo || !m_undo->undo())
        return false;
    recordOp(ops::undo());
    return true;
}

bool MergeWorkspace::redo()
{
    if (!m_undo || !m_undo->redo())
        return false;
    recordOp(ops::redo());
    return true;
}

void MergeWorkspace::moveStyle(const std::string& bank, int slot, const std::string& targetBank, int targetSlot)
{
    requireSetA();
    m_undo->moveStyle(bank, slot, targetBank, targetSlot);
    recordOp(ops::move(bank, slot, targetBank, targetSlot));
}

void MergeWorkspace::removeStyle(const std::string& bank, int slot)
{
    requireSetA();
    m_undo->removeStyle(bank, slot);
    recordOp(ops::remove(bank, slot));
}

void MergeWorkspace::renameStyle(const std::string& bank, int slot, const std::string& name)
{
    requireSetA();
    m_undo->renameStyle(bank, slot, name);
    recordOp(ops::rename(bank, slot, name));
}

void MergeWorkspace::addStyle(const std::string& bank, int slot, const formats::KorfItem& style,
                              const std::string& label)
{
    requireSetA();
    m_undo->addStyle(bank, slot, style, label);
    recordOp(ops::add(bank, slot, label, style));
}

void MergeWorkspace::commitStyleEdit(const std::string& bank, int slot, const formats::KorfItem& style,
                                     const std::string& label)
{
    requireSetA();
    m_undo->replaceStyle(bank, slot, style, label);
    recordOp(ops::style(bank, slot, label, style));
}

void MergeWorkspace::commitMeterChange(const std::string& bank, int slot, int element, int numerator,
                                       int denominator)
{
    requireSetA();
    m_undo->setMeter(bank, slot, element, numerator, denominator);
    recordOp(ops::meter(bank, slot, element, numerator, denominator));
}

void MergeWorkspace::commitFiles(const std::string& label, const std::map<std::string, formats::SharedBytes>& files)
{
    requireSetA();
    std::map<std::string, formats::SharedBytes> placed;
    for (const auto& [path, bytes] : files) {
        const auto confined = formats::confinedRelativePath(path);
        if (!confined)
            throw std::invalid_argument(std::string(formats::kStagedPathOutsideText) + path);
        // A file the set already has (on disk or staged) keeps its own spelling.
        std::string key = *confined;
        const std::string wanted = formats::pathKey(key);
        for (const formats::SetFileRef& file : setA->files)
            if (formats::pathKey(file.relativePath) == wanted)
                key = file.relativePath;
        for (const auto& staged : setA->fileBytes)
            if (formats::pathKey(staged.first) == wanted)
                key = staged.first;
        placed[key] = bytes;
    }
    m_undo->perform(label, [&placed](SetDocument& document) {
        for (const auto& [path, bytes] : placed)
            document.fileBytes[path] = bytes;
    });
    recordOp(ops::files(label, placed));
}

void MergeWorkspace::addStyleBank(const std::string& name)
{
    requireSetA();
    if (findBank(*setA, name))
        throw std::logic_error("Banka ekziston: " + name);
    m_undo->perform("Bankë e re " + name, [&name](SetDocument& document) { bankFor(document, name); });
    recordOp(ops::newBank(name));
}

std::vector<std::string> MergeWorkspace::saveSetA(const std::filesystem::path& target,
                                                  const formats::SaveFaultHook& hook)
{
    requireSetA();
    setA->saveTo(target, hook);
    std::vector<std::string> differences = formats::verifySavedSet(target, *setA);
    if (differences.empty()) {
        markSaved(target);
        return differences;
    }
    // Only memory holds the right state now: keep the work unsaved and the journal open for a replay.
    log(translate("KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur."));
    for (const std::string& difference : differences)
        log(difference);
    return differences;
}

void MergeWorkspace::markSaved(const std::filesystem::path& folder)
{
    revision = 0;
    if (m_journalEnabled)
        m_session.append(ops::saved(folder.string()));
    notify();
}

void MergeWorkspace::markSessionClean()
{
    if (m_journalEnabled)
        m_session.markClean();
}

void MergeWorkspace::applyPendingKstFiles(
    const std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>>& files)
{
    for (const auto& [path, bytes] : files) {
        if (bytes)
            kstEdits[path] = *bytes;
        else
            kstEdits.erase(path);
    }
    notify();
}

void MergeWorkspace::setKstPair(std::shared_ptr<const formats::KstDocument> a, ResourceIndexPtr indexOfA,
                                std::shared_ptr<const formats::KstDocument> b, ResourceIndexPtr indexOfB)
{
    kstA = std::move(a);
    kstIndexA = std::move(indexOfA);
    kstB = std::move(b);
    kstIndexB = std::move(indexOfB);
    notify();
}

ResourceIndexPtr MergeWorkspace::kstIndexWithEdits()
{
    if (!kstIndexA)
        return nullptr;
    ResourceFiles taken;
    for (const auto& [path, bytes] : kstEdits)
        if (isResourcePath(path))
            taken.emplace(path, bytes);
    if (taken.empty())
        return kstIndexA;
    const auto address = [](const void* object) { return std::to_string(reinterpret_cast<std::uintptr_t>(object)); };
    std::string key = address(kstIndexA.get());
    for (const auto& [path, bytes] : taken)
        key += "|" + path + ":" + address(bytes.data()) + "+" + std::to_string(bytes.size());
    if (key != m_kstIndexCacheKey || !m_kstIndexCache) {
        m_kstIndexCache = kstIndexA->withReplacedFiles(taken);
        m_kstIndexCacheKey = std::move(key);
        m_kstIndexCacheBase = kstIndexA;
        m_kstIndexCacheFiles = std::move(taken);
    }
    return m_kstIndexCache;
}

std::optional<formats::SharedBytes> MergeWorkspace::readKstFile(const formats::KstDocument& kst,
                                                                const std::string& relativePath) const
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw std::invalid_argument(std::string(formats::kStagedPathOutsideText) + relativePath);
    if (&kst == kstA.get()) {
        for (const std::string& key : {relativePath, *confined})
            if (const auto staged = kstEdits.find(key); staged != kstEdits.end())
                return staged->second;
    }
    const std::filesystem::path file = kst.path / std::filesystem::path(*confined);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    return formats::readFileBytes(file);
}

std::size_t MergeWorkspace::precomputeFingerprints(std::vector<formats::KorfItem> styles,
                                                   const std::function<void()>& afterEach)
{
    std::size_t computed = 0;
    for (const formats::KorfItem& style : styles) {
        if (m_marks.cachedFingerprint(style))
            continue;
        m_marks.fingerprint(style);
        ++computed;
        if (afterEach)
            afterEach();
    }
    return computed;
}

std::vector<formats::KorfItem> stylesOfSet(const SetDocument& document)
{
    std::vector<formats::KorfItem> styles;
    for (const formats::StyleBank& bank : document.banks)
        styles.insert(styles.end(), bank.file.items.begin(), bank.file.items.end());
    return styles;
}

void MergeWorkspace::requireResourcesRead() const
{
    if (!setA || !setA->path || indexA)
        return;
    if (setHasResourceFiles(*setA))
        throw std::logic_error(std::string(kResourcesNotReadText));
}

void MergeWorkspace::executeStyleCopy(const StyleCopyPlan& plan, const StyleCopyRequest& request)
{
    requireSetA();
    requireResourcesRead();
    const bool withResources =
        plan.resources && !plan.resources->soundsToCopy().empty() && indexB && setB && setB->path;
    if (withResources) {
        const ResourceIndexPtr b = indexB;
        const ResourceIndexPtr a = indexA;
        const SetFileReader readA = readerOfIndex(a);
        const SetFileReader readB = readerOfFolder(*setB->path);
        m_undo->applyStyleCopy(plan, [&](SetDocument& document) {
            applyCopyWithResources(document, plan, *b, readA, readB, a);
        });
    }
    else {
        m_undo->applyStyleCopy(plan);
    }
    recordOp(request.toJson());

    if (!keyboardModel || !indexA)
        return;
    const auto capacity = formats::userSampleCapacityBytes(keyboardModel, std::nullopt);
    const auto usage = formats::SampleMemoryUsage::of(&indexA->samples, capacity);
    if (usage.capacityBytes && *usage.capacityBytes < usage.usedBytes)
        // Shown as built.
        log("KUJDES: samples e SET A (" + formats::formatMegabytes(static_cast<std::uint64_t>(usage.usedBytes)) +
            ") kalojnë kapacitetin e " + formats::keyboardProfile(keyboardModel).displayName + " (" +
            formats::formatMegabytes(static_cast<std::uint64_t>(*usage.capacityBytes)) +
            "). Ky SET nuk do të hapet në organo.");
}

MergeWorkspace::SaveOutcome MergeWorkspace::saveVerifyAndReport(const std::filesystem::path& target,
                                                                 const formats::SaveFaultHook& hook)
{
    requireSetA();
    SaveOutcome outcome;
    try {
        outcome.backup = setA->saveTo(target, hook);
        outcome.written = true;
        log(translate("U ruajt: {p}", {{"p", target.string()}}));
        if (outcome.backup)
            log(translate("Destinacioni ekzistues u ruajt si kopje rezervë: {p}", {{"p", outcome.backup->string()}}));
        outcome.differences = formats::verifySavedSet(target, *setA);
        if (outcome.differences.empty()) {
            log(translate("Verifikimi OK: SET-i u rihap dhe çdo stil përputhet"));
        }
        else {
            std::string joined;
            for (const std::string& difference : outcome.differences)
                joined += (joined.empty() ? "" : "; ") + difference;
            log(translate("Verifikimi gjeti probleme: {x}", {{"x", joined}}));
        }
        const std::filesystem::path report = mergeReportPath(target);
        const std::string text = m_undo->operationReport() + "\n\n" + setReportText(*setA, m_marks);
        formats::writeFileBytes(report, formats::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                               text.size()));
        outcome.report = report;
        if (outcome.differences.empty())
            markSaved(target);
        else
            log(translate("KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur."));
        log(translate("Raporti: {p}", {{"p", report.string()}}));
    }
    catch (const std::exception& e) {
        outcome.error = e.what();
        log(translate("Gabim gjatë ruajtjes: {e}", {{"e", e.what()}}));
    }
    return outcome;
}

} // namespace brovane::merge
