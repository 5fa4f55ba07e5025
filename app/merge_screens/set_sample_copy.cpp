#include "app/merge_screens/set_sample_copy.h"

#include "app/formats/bytes.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/safe_folder_save.h"
#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/resource_index.h"
#include "app/merge_screens/kst_folder_paths.h"
#include "app/merge_screens/sample_actions.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

bool isPcmBank(const std::string& relativePath)
{
    const std::string key = formats::pathKey(relativePath);
    return key.starts_with("PCM/") && key.ends_with(".PCM");
}

bool isKmpFile(const std::string& relativePath)
{
    return formats::pathKey(relativePath).ends_with(".KMP");
}

std::string errorText(const std::exception& error)
{
    return shell::userErrorText(error);
}

// The multisample files of the set that read, in listing order; a file that does not read is left out.
std::vector<formats::KmpFile> readableKmpFiles(const fs::path& source, const std::vector<std::string>& kmpFiles)
{
    std::vector<formats::KmpFile> read;
    for (const std::string& path : kmpFiles) {
        try {
            merge::ResourceIndexBuilder builder;
            builder.addFile(path, formats::readFileBytes(confinedJoin(source, path)));
            const merge::ResourceIndexPtr index = builder.build();
            if (index->kmpFile)
                read.push_back(*index->kmpFile);
        }
        catch (const std::exception&) {
            // Another file may read; without one the fixed pair decodes.
        }
    }
    return read;
}

// The coefficient pairs of the set's compressed samples, from the first multisample file that reads.
std::map<std::string, formats::PredictorCoefficients> coefficientsOf(const std::vector<formats::KmpFile>& files)
{
    return files.empty() ? std::map<std::string, formats::PredictorCoefficients>{}
                         : files.front().sampleCoefficientsById();
}

bool holdsShortSampleRows(const std::vector<formats::KmpFile>& files)
{
    return std::any_of(files.begin(), files.end(),
                       [](const formats::KmpFile& file) { return file.layout == &formats::pa600KmpLayout(); });
}

} // namespace

formats::SampleConversionTally copySetConvertingSamples(const fs::path& source, const fs::path& target, bool compress,
                                                        const SampleCopyProgress& onProgress)
{
    const auto progress = [&](const std::string& text, double fraction) {
        if (onProgress)
            onProgress(text, fraction);
    };
    if (fs::weakly_canonical(source) == fs::weakly_canonical(target) ||
        fs::absolute(source).lexically_normal() == fs::absolute(target).lexically_normal())
        throw shell::UserError(std::string(kSameFolderText));
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
        if (!fs::is_directory(fs::symlink_status(target)) || !fs::is_empty(target))
            throw std::logic_error("Dosja \"" + target.string() + "\" ekziston dhe s'është bosh.");
        // An empty folder the user made for the copy: the copy takes its place whole.
        fs::remove(target);
    }

    const formats::SetFolderListing listing = formats::listSetFolder(source);
    const std::vector<std::string>& files = listing.files.paths();
    std::vector<std::string> kmpFiles;
    for (const std::string& path : files)
        if (isKmpFile(path))
            kmpFiles.push_back(path);
    const std::vector<formats::KmpFile> readKmpFiles = readableKmpFiles(source, kmpFiles);
    if (compress && holdsShortSampleRows(readKmpFiles))
        throw shell::UserError(std::string(kShortRowsNotCompressedText));
    const std::map<std::string, formats::PredictorCoefficients> coefficients =
        compress ? std::map<std::string, formats::PredictorCoefficients>{} : coefficientsOf(readKmpFiles);

    formats::SampleConversionTally tally;
    std::vector<formats::ConvertedSample> converted;
    formats::saveFolderSafely(target, source, [&](formats::FolderWriter& writer) {
        const double n = static_cast<double>(files.size());
        for (std::size_t j = 0; j < files.size(); ++j) {
            const std::string& path = files[j];
            progress(path, n > 0 ? static_cast<double>(j) / n : 0.0);
            const fs::path from = confinedJoin(source, path);
            if (isKmpFile(path))
                continue;
            if (!isPcmBank(path)) {
                writer.copyFile(path, from);
                continue;
            }
            const formats::SharedBytes bytes = formats::readFileBytes(from);
            tally.bytesIn += bytes.size();
            try {
                formats::PcmBankConversion bank = formats::convertPcmBankSamples(bytes, compress, coefficients);
                tally.samplesSeen += bank.samplesSeen;
                tally.samplesChanged += bank.samplesChanged;
                tally.samplesUntouched += bank.samplesUntouched;
                tally.keptLinear += bank.keptLinear;
                for (std::string& name : bank.keptLinearNames)
                    if (tally.keptLinearNames.size() < 400)
                        tally.keptLinearNames.push_back(std::move(name));
                converted.insert(converted.end(), bank.changed.begin(), bank.changed.end());
                tally.bytesOut += bank.bytes.size();
                writer.writeFile(path, bank.bytes);
            }
            catch (const std::exception& failure) {
                tally.copiedUnchanged.push_back(path + ": " + errorText(failure));
                tally.bytesOut += bytes.size();
                writer.writeFile(path, bytes);
            }
        }
        // The multisample files learn the new forms only once every bank was converted.
        for (const std::string& path : kmpFiles) {
            const formats::SharedBytes bytes = formats::readFileBytes(confinedJoin(source, path));
            try {
                const formats::KmpFormatUpdate update = formats::updateKmpSampleFormats(bytes, converted, compress);
                tally.zonesUpdated += update.zonesChanged;
                writer.writeFile(path, update.bytes);
            }
            catch (const std::exception& failure) {
                tally.copiedUnchanged.push_back(path + ": " + errorText(failure));
                writer.writeFile(path, bytes);
            }
        }
        writer.flushFolders();
    });
    progress("", 1.0);
    return tally;
}

fs::path sampleCopyFolderPath(const fs::path& folder, const std::string& setName, bool compress)
{
    const std::string word = compress ? "COMP" : "LINEAR";
    std::string name = setName + " " + word + ".SET";
    for (int number = 2; findIgnoringCase(folder, name); ++number)
        name = setName + " " + word + " " + std::to_string(number) + ".SET";
    return folder / name;
}

shell::Question sampleConversionModeQuestion()
{
    shell::Question question;
    question.key = "sampleConversionMode";
    question.title = "Samplerat e setit A";
    question.text =
        "Compress: samplerat zënë gjysmën e vendit në organo (p.sh. Pa1000: 480 MB linear ≈ 960 MB me kompresim), me "
        "pak humbje cilësie. Çdo sampler provohet: ata që do prisheshin (hi-hat, zile, cymbal të fortë, rreth 3%) "
        "mbeten linear. Decompress: kthehen në 16 bit linear (cilësia e plotë, dyfishi i vendit) — këta janë edhe "
        "samplerat që programet e tjera i tregojnë si \"të kriptuar\"; pas Decompress lexohen kudo. Krijohet një kopje "
        "e re e setit; origjinali nuk preket.";
    question.choices = {{"cancel", "Anulo"}, {"samplesDecompress", "Decompress"}, {"samplesCompress", "Compress"}};
    question.defaultChoice = "samplesCompress";
    question.escapeChoice = "cancel";
    return question;
}

std::optional<bool> askSampleConversionMode(shell::Interaction& interaction)
{
    const std::optional<std::string> answer = interaction.ask(sampleConversionModeQuestion());
    if (answer == "samplesCompress")
        return true;
    if (answer == "samplesDecompress")
        return false;
    return std::nullopt;
}

void SampleActions::convertSamplesOfSetA()
{
    const auto& a = m_workspace.setA();
    if (m_links.page.busy() || !a.document || !a.document->path)
        return;
    const std::optional<bool> compress = askSampleConversionMode(m_context.interaction);
    if (!compress || !m_links.page.shown())
        return;
    if (m_workspace.revision() >= 1) {
        reportStatus(m_context.translate(formats::sampleConversionUnsavedText()));
        return;
    }
    // Said before a folder is asked for; the copy itself refuses it too.
    if (*compress && a.index && a.index->kmpFile && a.index->kmpFile->layout == &formats::pa600KmpLayout()) {
        reportStatus(m_context.translate(kShortRowsNotCompressedText));
        return;
    }
    const std::optional<std::string> picked = m_context.fileDialogs.pickFolder("Ku të ruhet seti i ri?");
    if (!picked || !m_links.page.shown())
        return;
    const fs::path source = *a.document->path;
    fs::path target;
    try {
        target = sampleCopyFolderPath(fs::path(*picked), source.filename().replace_extension().string(), *compress);
    }
    catch (const std::exception& failure) {
        reportStatus(m_context.translate(
            "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(m_context.translator, failure))}}));
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const bool mode = *compress;
    m_links.page.runBusy([this, alive, source, target, mode](std::function<void(std::exception_ptr)> done) {
        m_links.page.setStatus(m_context.translate(formats::sampleConversionStartText(mode)));
        m_links.busyChanged();
        shell::runTask<formats::SampleConversionTally>(
            m_context.tasks,
            [source, target, mode](const shell::ProgressReport& report) {
                // Progress in thousandths: the status shows whole percents.
                return copySetConvertingSamples(source, target, mode, [&report](const std::string& text, double f) {
                    report(shell::TaskProgress{static_cast<int>(f * 1000.0 + 0.5), 1000, text});
                });
            },
            [this, alive](const shell::TaskProgress& step) {
                if (alive.expired() || !m_links.page.shown())
                    return;
                if (const auto text = formats::sampleConversionProgressText(
                        step.name, step.total > 0 ? static_cast<double>(step.done) / step.total : 0.0)) {
                    m_links.page.setStatus(m_context.translate(*text));
                    m_links.busyChanged();
                }
            },
            [this, alive, target, done](shell::TaskResult<formats::SampleConversionTally> result) {
                if (alive.expired())
                    return;
                try {
                    const formats::SampleConversionTally& tally = result.get();
                    done(nullptr);
                    if (m_links.page.shown()) {
                        m_links.page.setStatus(
                            m_context.translate(formats::sampleConversionSummary(tally, target.string())));
                        m_links.page.refresh();
                    }
                }
                catch (...) {
                    done(std::current_exception());
                }
            });
    });
}

} // namespace brovane::merge_screens
