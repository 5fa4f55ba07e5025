/*
 * Turns .PCG, .KMP and .PCM files into one searchable index of Sounds, multisamples, drum samples
 * and PCM samples. A builder gathers entries file by file, from memory or disk, and notes what it
 * had to pass over; build() moves them into the index, and buildLookups then makes the id, shape
 * and content-key tables. Those tables point into the index's own vectors, so the vectors must not
 * change afterwards. Answers that need a longer search are worked out on first use and kept under
 * m_memoMutex. withReplacedFiles makes an overlay of the root index, taking over what unchanged
 * files gave.
 */
#include "app/merge/resource_index.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "app/merge/resource_identity.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace brovane::merge {

namespace {

using formats::KorgFormatException;

// Positions j where the id at j is one the test accepts; a hit moves on past the id.
template <typename Accept, typename F>
void scanIds(ByteView data, const std::vector<bool>* prefixes, Accept&& accept, F&& f)
{
    // An id may start at any offset, so the scan moves one byte at a time. After a hit at 10 it
    // goes on at 10 + kResourceIdSize, so the tail of one id is not taken for the start of
    // another. Data shorter than one id gives no positions.
    std::size_t j = 0;
    while (j + formats::kResourceIdSize <= data.size()) {
        // The table is a cheap filter that spares making the hex text where no known id could
        // start. A set bit proves nothing yet; `accept` decides.
        if (!prefixes || (*prefixes)[formats::resourceIdPrefixAt(data, j)]) {
            const std::string id = formats::resourceIdHexAt(data, j);
            if (accept(id)) {
                f(j, id);
                j += formats::kResourceIdSize;
                continue;
            }
        }
        ++j;
    }
}

std::string upperExtension(std::string_view path)
{
    const auto dot = path.rfind('.');
    const auto slash = path.find_last_of("/\\");
    // A dot in a folder name is no extension: "SET.A/FILE" has its dot at 3 and its slash at 5, so
    // the result is empty.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot));
    // Taken as unsigned char because toupper is undefined for the negative values a plain char can
    // hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

} // namespace

// Accepts the same three extensions as noteResourcePath. The two must agree, or a path accepted
// here would be dropped silently by addFile.
bool isResourcePath(std::string_view path)
{
    const std::string ext = upperExtension(path);
    return ext == ".PCG" || ext == ".KMP" || ext == ".PCM";
}

// ---------------------------------------------------------------------------------------------------------------

ResourceIndexPtr ResourceIndex::create(std::vector<SoundEntry> sounds, std::optional<SharedBytes> kmp,
                                       std::vector<PcmSampleRef> samples, Options options)
{
    // An index made from parts already read has no indexed paths, path warnings or left-out
    // multisamples. unreadPaths and passedOverFiles are therefore empty for it, and its
    // multisamples all enter the lookups.
    auto index = std::make_shared<ResourceIndex>();
    index->sounds = std::move(sounds);
    index->samples = std::move(samples);
    if (kmp)
        index->kmpFile = formats::parseKmpFileChecked(kmp->view());
    // Moved only now, because the parse above reads through it.
    index->kmp = std::move(kmp);
    index->files = std::move(options.files);
    index->warnings = std::move(options.warnings);
    index->kmpPath = std::move(options.kmpPath);
    index->hasCompactRecords = options.hasCompactRecords;
    index->folder = std::move(options.folder);
    index->buildLookups();
    return index;
}

namespace {

// Sorting by the keys' text compares their long common starts again and again; their hash orders them in one step.
std::uint64_t contentKeyHash(std::string_view key)
{
    return static_cast<std::uint64_t>(
        formats::fastHash64(ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())));
}

} // namespace

// Must run after sounds, samples, kmpFile and the left-out list are in their final place, since
// the tables keep addresses of their elements. It clears each table it fills, but not the answers
// memoised on first use.
void ResourceIndex::buildLookups()
{
    samplesById.clear();
    multisamplesById.clear();
    m_samplesByKey.clear();
    m_multisamplesByKey.clear();
    m_samplesByKey.reserve(samples.size());
    for (const auto& sample : samples) {
        // When two samples share an id, the later one wins, here and in the table by id bytes. The
        // order in which files were added therefore decides which one is found.
        samplesById[sample.idHex()] = &sample;
        if (const auto key = pcmIdKey(sample.idBytes()))
            m_samplesByKey[*key] = &sample;
    }
    if (kmpFile) {
        for (std::size_t m = 0; m < kmpFile->multisamples.size(); ++m) {
            // A multisample with a damaged key map stays in kmpFile but enters neither table, so
            // lookups by id treat it as missing.
            if (std::find(m_leftOutMultisamples.begin(), m_leftOutMultisamples.end(), m) != m_leftOutMultisamples.end())
                continue;
            const Multisample& multisample = kmpFile->multisamples[m];
            multisamplesById[multisample.idHex()] = &multisample;
            if (const auto key = pcmIdKey(multisample.idBytes()))
                m_multisamplesByKey[*key] = &multisample;
        }
    }
    // From the lookups above: each shape names the multisamples and drum samples a Sound calls.
    m_soundShapes.clear();
    m_soundShapes.reserve(sounds.size());
    m_soundsByShape.clear();
    for (const SoundEntry& sound : sounds) {
        // Pushed in the order of `sounds`, so shape i belongs to Sound i; storedSoundShape relies
        // on that.
        m_soundShapes.push_back(soundShapeOf(*this, sound));
        m_soundsByShape[m_soundShapes.back()].push_back(&sound);
    }
    m_samplesByContentKey.clear();
    m_samplesByContentKey.reserve(samples.size());
    // Pairs of (hash, index into samples). Sorting them puts equal hashes side by side, and the
    // smaller index first among those.
    for (std::size_t i = 0; i < samples.size(); ++i)
        m_samplesByContentKey.emplace_back(contentKeyHash(samples[i].contentKey), i);
    std::sort(m_samplesByContentKey.begin(), m_samplesByContentKey.end());
}

std::vector<std::size_t> ResourceIndex::samplesWithContentKey(std::string_view key) const
{
    std::vector<std::size_t> found;
    const std::uint64_t hash = contentKeyHash(key);
    // Index 0 is the smallest second part, so the search lands on the first pair with this hash
    // and walks on while the hash stays equal.
    for (auto it = std::lower_bound(m_samplesByContentKey.begin(), m_samplesByContentKey.end(),
                                    std::make_pair(hash, std::size_t{0}));
         it != m_samplesByContentKey.end() && it->first == hash; ++it)
        if (samples[it->second].contentKey == key)
            found.push_back(it->second);
    return found;
}

std::optional<std::uint64_t> ResourceIndex::storedSoundShape(const SoundEntry& sound) const
{
    // None for a Sound that is not an element of this index, such as a copy, and also while
    // buildLookups is still filling the shapes and the counts differ. The caller then has to work
    // the shape out from the data.
    const SoundEntry* own = ownSound(sound);
    if (!own || m_soundShapes.size() != sounds.size())
        return std::nullopt;
    return m_soundShapes[static_cast<std::size_t>(own - sounds.data())];
}

const Multisample* ResourceIndex::multisampleByIdBytes(ByteView id) const
{
    // An id of the wrong length has no key and is answered as not found, without a lookup.
    const auto key = pcmIdKey(id);
    const auto it = key ? m_multisamplesByKey.find(*key) : m_multisamplesByKey.end();
    return it == m_multisamplesByKey.end() ? nullptr : it->second;
}

const PcmSampleRef* ResourceIndex::sampleByIdBytes(ByteView id) const
{
    const auto key = pcmIdKey(id);
    const auto it = key ? m_samplesByKey.find(*key) : m_samplesByKey.end();
    return it == m_samplesByKey.end() ? nullptr : it->second;
}

const Multisample* ResourceIndex::multisampleById(const std::string& idHex) const
{
    const auto it = multisamplesById.find(idHex);
    return it == multisamplesById.end() ? nullptr : it->second;
}

const PcmSampleRef* ResourceIndex::sampleById(const std::string& idHex) const
{
    const auto it = samplesById.find(idHex);
    return it == samplesById.end() ? nullptr : it->second;
}

const KmpDrumSample* ResourceIndex::drumSampleById(const std::string& idHex) const
{
    return kmpFile ? kmpFile->drumSampleById(idHex) : nullptr;
}

const std::set<int>& ResourceIndex::idPrefixes() const
{
    // Made once under the lock together with m_prefixBits, so the bit table is valid only after
    // this method has been called.
    std::lock_guard lock(m_memoMutex);
    if (!m_idPrefixes) {
        std::set<int> prefixes;
        // The first four hex digits are the id's first two bytes: "1A2B" gives 0x1A2B, which is
        // 6699.
        const auto add = [&](const std::string& id) { prefixes.insert(std::stoi(id.substr(0, 4), nullptr, 16)); };
        for (const auto& [id, multisample] : multisamplesById)
            add(id);
        if (kmpFile)
            for (const auto& [id, position] : kmpFile->drumSampleIndexById)
                add(id);
        // One bit for each possible two-byte prefix, 0 to 65535, so scanIds tests a position with
        // one index instead of a set lookup.
        m_prefixBits.assign(65536, false);
        for (int prefix : prefixes)
            m_prefixBits[static_cast<std::size_t>(prefix)] = true;
        m_idPrefixes = std::move(prefixes);
    }
    return *m_idPrefixes;
}

const std::vector<std::pair<int, int>>& ResourceIndex::samplePlaces() const
{
    std::lock_guard lock(m_memoMutex);
    if (!m_samplePlaces) {
        std::vector<std::pair<int, int>> places;
        places.reserve(samples.size());
        // One place per sample in the order of `samples`, so element i describes samples[i].
        for (const PcmSampleRef& sample : samples)
            places.push_back(formats::korfRecordBankAndSlot(sample.entry.record));
        m_samplePlaces = std::move(places);
    }
    return *m_samplePlaces;
}

std::vector<std::size_t> ResourceIndex::resourceRefOffsets(ByteView data) const
{
    // A set, because the oscillator walk and the scan can report the same offset; it also puts the
    // result in ascending order.
    std::set<std::size_t> offsets;
    // Oscillator references count even when their id is not in this index. The scan below adds ids
    // found elsewhere in the data, but only those the index knows.
    formats::forEachOscillatorRef(data, [&](std::size_t at) { offsets.insert(at); });
    // This call also fills m_prefixBits, so it has to come before the scan that reads them.
    const std::set<int>& prefixes = idPrefixes();
    if (!prefixes.empty()) {
        scanIds(
            data, &m_prefixBits,
            [&](const std::string& id) { return multisamplesById.contains(id) || drumSampleById(id) != nullptr; },
            [&](std::size_t j, const std::string&) { offsets.insert(j); });
    }
    return {offsets.begin(), offsets.end()};
}

ByteVector ResourceIndex::soundDataWithoutRefs(ByteView data) const
{
    ByteVector copy(data.begin(), data.end());
    // The offsets are found in the untouched `data` while the copy is being cleared, so clearing
    // one reference cannot hide or create another.
    for (std::size_t at : resourceRefOffsets(data))
        formats::clearResourceId(copy, at);
    return copy;
}

const SoundEntry* ResourceIndex::ownSound(const SoundEntry& sound) const
{
    // Tests the address, not the content: an equal copy of a Sound gives null. The memos are keyed
    // by this address, so a foreign Sound is worked out anew on each call instead of leaving a
    // pointer that may outlive its object.
    const SoundEntry* p = &sound;
    return !sounds.empty() && p >= sounds.data() && p < sounds.data() + sounds.size() ? p : nullptr;
}

std::vector<std::string> ResourceIndex::samplesOfSound(const SoundEntry& sound) const
{
    // The ids returned are those of multisamples. Oscillator references are taken as they stand,
    // in data order, with repeats and without a check that the index holds them.
    const ByteView data = sound.data;
    std::vector<std::string> ids;
    formats::forEachOscillatorRef(data, [&](std::size_t at) { ids.push_back(formats::resourceIdHexAt(data, at)); });
    // The scan is only a fallback for data in which no oscillator reference was found; without
    // known multisamples it could not find anything.
    if (!ids.empty() || multisamplesById.empty())
        return ids;
    const SoundEntry* own = ownSound(sound);
    if (own) {
        // The lock covers the lookup and not the scan. Two threads may thus scan the same Sound at
        // once; emplace keeps the first result, and both are equal.
        std::lock_guard lock(m_memoMutex);
        const auto it = m_multisampleIdsBySound.find(own);
        if (it != m_multisampleIdsBySound.end())
            return it->second;
    }
    scanIds(
        data, nullptr, [&](const std::string& id) { return multisamplesById.contains(id); },
        [&](std::size_t, const std::string& id) { ids.push_back(id); });
    if (own) {
        std::lock_guard lock(m_memoMutex);
        m_multisampleIdsBySound.emplace(own, ids);
    }
    return ids;
}

std::vector<const KmpDrumSample*> ResourceIndex::multisamplesOfSound(const SoundEntry& sound) const
{
    // What comes back are drum samples, so an index without them needs no scan.
    if (!kmpFile || kmpFile->drumSamples.empty())
        return {};
    const SoundEntry* own = ownSound(sound);
    if (own) {
        std::lock_guard lock(m_memoMutex);
        const auto it = m_drumSamplesBySound.find(own);
        if (it != m_drumSamplesBySound.end())
            return it->second;
    }
    std::vector<const KmpDrumSample*> found;
    std::set<const KmpDrumSample*> seen;
    scanIds(
        sound.data, nullptr, [&](const std::string& id) { return drumSampleById(id) != nullptr; },
        [&](std::size_t, const std::string& id) {
            // Compared by address, so a drum sample called several times is listed once, at the
            // place of its first call.
            const KmpDrumSample* drum = drumSampleById(id);
            if (seen.insert(drum).second)
                found.push_back(drum);
        });
    if (own) {
        std::lock_guard lock(m_memoMutex);
        m_drumSamplesBySound.emplace(own, found);
    }
    return found;
}

const std::map<formats::SoundAddress, const SoundEntry*>& ResourceIndex::userSoundsByAddress() const
{
    std::lock_guard lock(m_memoMutex);
    if (!m_userSoundsByAddress) {
        std::map<formats::SoundAddress, const SoundEntry*> map;
        for (const SoundEntry& sound : sounds) {
            // Sounds in a bank without a bank select, or with a negative slot, have no address and
            // are left out. If two share an address, the later one in `sounds` wins.
            const formats::UserBank* bank = formats::pa4xBankSelect(sound.bank());
            if (bank && sound.slot() >= 0)
                map[formats::SoundAddress{bank->msb, bank->lsb, sound.slot()}] = &sound;
        }
        m_userSoundsByAddress = std::move(map);
    }
    return *m_userSoundsByAddress;
}

std::optional<SharedBytes> ResourceIndex::readFile(const std::string& relativePath) const
{
    // Bytes held in memory win over the disk, even when they are empty. A file replaced by empty
    // bytes thus reads as empty instead of bringing back the old one from the folder.
    if (const SharedBytes* held = fileInMemory(relativePath))
        return *held;
    const auto full = fileOnDisk(relativePath);
    if (!full)
        return std::nullopt;
    try {
        // The file can vanish or become unreadable after fileOnDisk found it; that is reported as
        // none, like a missing file.
        return formats::readFileBytes(*full);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

const SharedBytes* ResourceIndex::fileInMemory(const std::string& relativePath) const
{
    // Paths are compared by their key, so another spelling with the same key matches. The pointer
    // returned refers into `files` and is good only as long as this index.
    const std::string key = formats::pathKey(relativePath);
    for (const auto& [path, bytes] : files)
        if (formats::pathKey(path) == key)
            return &bytes;
    return nullptr;
}

std::optional<std::filesystem::path> ResourceIndex::fileOnDisk(const std::string& relativePath) const
{
    if (!folder)
        return std::nullopt;
    // A path that cannot be confined to the set folder is answered as not found before the disk is
    // touched.
    const auto confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        return std::nullopt;
    try {
        std::filesystem::path full = *folder / std::filesystem::path(*confined);
        // With an error code, a failed check gives false instead of throwing, and the search goes
        // on in the listing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(full, error)) {
            // Sets copied from a keyboard's stick may spell a name in another letter case than the index does.
            const auto listing = formats::listSetFolder(*folder);
            const auto found = listing.files.find(*confined);
            if (!found)
                return std::nullopt;
            full = *folder / std::filesystem::path(*found);
        }
        return full;
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

ResourceIndexPtr ResourceIndex::withReplacedFiles(const ResourceFiles& replaced) const
{
    // Two spellings of one file fall together here, and the one that comes later in `replaced` is
    // kept.
    std::map<std::string, std::pair<std::string, SharedBytes>> byKey; // path key -> (path, bytes)
    for (const auto& [path, bytes] : replaced)
        if (isResourcePath(path))
            byKey[formats::pathKey(path)] = {path, bytes};
    if (byKey.empty())
        return shared_from_this();

    // Overlays do not stack. Called on an overlay that replaced A with a map naming only B, this
    // gives the root's A and the new B, so a caller must pass the whole set of replacements.
    const ResourceIndex& from = root();
    std::vector<std::string> order;
    std::set<std::string> ordered;
    // A replaced file keeps the root's place and new files follow in key order. The place matters
    // because the later resource wins when ids repeat.
    for (const std::string& path : from.m_indexedPaths)
        if (ordered.insert(formats::pathKey(path)).second)
            order.push_back(path);
    for (const auto& [key, entry] : byKey)
        if (ordered.insert(key).second)
            order.push_back(entry.first);

    // Resources of an index by the key of their file, each path spelling normalised once.
    std::map<std::string, std::string> keyOfPath;
    const auto keyOf = [&](const std::string& path) -> const std::string& {
        auto it = keyOfPath.find(path);
        if (it == keyOfPath.end())
            it = keyOfPath.emplace(path, formats::pathKey(path)).first;
        // The reference stays good while more paths are added, since a std::map does not move its
        // elements.
        return it->second;
    };
    struct ByFile {
        std::map<std::string, std::vector<const SoundEntry*>> sounds;
        std::map<std::string, std::vector<const PcmSampleRef*>> samples;
    };
    const auto byFile = [&](const ResourceIndex& index) {
        ByFile files;
        for (const SoundEntry& sound : index.sounds)
            files.sounds[keyOf(sound.path)].push_back(&sound);
        for (const PcmSampleRef& sample : index.samples)
            files.samples[keyOf(sample.path)].push_back(&sample);
        return files;
    };
    const ByFile ofBase = byFile(from);
    std::optional<ByFile> ofThis; // made when a file this overlay already read is given again

    ResourceIndexBuilder builder;
    // What an index read from one file, taken over as it is.
    const auto keep = [&](const ResourceIndex& index, const ByFile& files, const std::string& key) {
        if (const auto kept = files.sounds.find(key); kept != files.sounds.end())
            for (const SoundEntry* sound : kept->second) {
                builder.m_sounds.push_back(*sound);
                builder.m_hasCompactRecords |= formats::isCompactKorfRecord(sound->entry.record);
            }
        if (const auto kept = files.samples.find(key); kept != files.samples.end())
            for (const PcmSampleRef* sample : kept->second)
                builder.m_samples.push_back(*sample);
        // An index holds the tables of one KMP file, so they are taken over only under that file's
        // key. The left-out list goes with them because its numbers are positions in that very
        // kmpFile.
        if (index.kmpPath && formats::pathKey(*index.kmpPath) == key && index.kmpFile) {
            builder.m_kmp = index.kmp;
            builder.m_kmpFile = index.kmpFile;
            builder.m_kmpPath = index.kmpPath;
            builder.m_kmpRecordCompact = index.m_kmpRecordCompact;
            builder.m_leftOutMultisamples = index.m_leftOutMultisamples;
        }
        // Warnings travel with their file: those of a replaced file are dropped, and reading its
        // new bytes makes its own.
        for (const PathWarning& warning : index.m_pathWarnings)
            if (warning.key == key)
                builder.m_pathWarnings.push_back(warning);
    };
    // True when this overlay was made with the very same bytes for the file: reading them again would give the
    // same resources (the bytes never change), and hashing the samples of a large bank is the costly part.
    const auto readHereAlready = [&](const std::string& key, const SharedBytes& bytes) {
        // The root is no overlay, and empty bytes hold nothing to take over.
        if (this == &from || bytes.empty())
            return false;
        return std::any_of(files.begin(), files.end(), [&](const auto& file) {
            return file.second.isSameSliceAs(bytes) && formats::pathKey(file.first) == key;
        });
    };

    for (const std::string& path : order) {
        const std::string key = formats::pathKey(path);
        const auto hit = byKey.find(key);
        if (hit != byKey.end()) {
            // Noted under the replacement's spelling. addFile then finds it in the list and does
            // not add it twice.
            builder.m_paths.push_back(hit->second.first);
            if (readHereAlready(key, hit->second.second)) {
                if (!ofThis)
                    ofThis = byFile(*this);
                keep(*this, *ofThis, key);
            }
            else if (!hit->second.second.empty()) {
                // Empty bytes skip this, so the file stays among the indexed paths but brings no
                // resources and no warning.
                builder.addFile(hit->second.first, hit->second.second);
            }
            continue;
        }
        // Unchanged files keep what the base read from them, so nothing on disk is read again.
        builder.m_paths.push_back(path);
        keep(from, ofBase, key);
    }
    Options options;
    options.files = from.files;
    for (const auto& [key, entry] : byKey) {
        // The root may hold the file under another spelling. If that entry stayed, fileInMemory
        // could find the old bytes first.
        std::erase_if(options.files,
                      [&replaced = key](const auto& file) { return formats::pathKey(file.first) == replaced; });
        options.files[entry.first] = entry.second;
    }
    options.folder = from.folder;
    auto index = builder.build(std::move(options));
    // Set after the build, as the builder knows nothing of overlays. The shared pointer also keeps
    // the root alive as long as the overlay.
    std::const_pointer_cast<ResourceIndex>(index)->base = from.shared_from_this();
    return index;
}

// ---------------------------------------------------------------------------------------------------------------

std::vector<std::string> ResourceIndex::unreadPaths() const
{
    // A path is listed as soon as it has one warning. That includes a KMP file that was read but
    // had a multisample left out.
    std::vector<std::string> unread;
    for (const std::string& path : m_indexedPaths) {
        const std::string key = formats::pathKey(path);
        if (std::any_of(m_pathWarnings.begin(), m_pathWarnings.end(),
                        [&](const PathWarning& warning) { return warning.key == key; }))
            unread.push_back(path);
    }
    return unread;
}

std::vector<PassedOverFile> ResourceIndex::passedOverFiles() const
{
    // One entry per warning, not per file: a KMP file with two damaged multisamples appears twice.
    std::vector<PassedOverFile> files;
    files.reserve(m_pathWarnings.size());
    for (const PathWarning& warning : m_pathWarnings)
        files.push_back(warning.file);
    return files;
}

void ResourceIndexBuilder::addWarning(const std::string& path, const std::string& message,
                                      std::vector<formats::SourceText> keyMapFaults)
{
    m_pathWarnings.push_back(
        {formats::pathKey(path), path + ": " + message + "; u anashkalua", {path, message, std::move(keyMapFaults)}});
}

std::optional<std::string> ResourceIndexBuilder::noteResourcePath(const std::string& relativePath)
{
    std::string ext = upperExtension(relativePath);
    if (ext != ".PCG" && ext != ".KMP" && ext != ".PCM")
        return std::nullopt;
    // Compares exact spellings, so one file given in two spellings is noted twice.
    if (std::find(m_paths.begin(), m_paths.end(), relativePath) == m_paths.end())
        m_paths.push_back(relativePath);
    return ext;
}

void ResourceIndexBuilder::addFile(const std::string& relativePath, const SharedBytes& bytes)
{
    const std::optional<std::string> noted = noteResourcePath(relativePath);
    if (!noted)
        return;
    const std::string& ext = *noted;
    try {
        if (ext == ".PCG") {
            // The listing is complete before the first Sound is stored, so a PCG file that fails
            // to parse adds no Sounds at all.
            auto sounds = formats::listSoundEntries(bytes, relativePath);
            for (auto& sound : sounds) {
                m_hasCompactRecords |= formats::isCompactKorfRecord(sound.entry.record);
                m_sounds.push_back(std::move(sound));
            }
        }
        else if (ext == ".PCM") {
            for (auto& sample : formats::listPcmSamples(bytes, relativePath))
                m_samples.push_back(formats::pcmSampleHeadOnly(std::move(sample)));
        }
        else {
            // Only .KMP is left here, since noteResourcePath lets three extensions through.
            const formats::KorfListing listing = formats::readKorfListing(bytes);
            for (const auto& entry : listing.entries) {
                if (formats::korfRecordKind(entry.record) != formats::kKmpRecordKind)
                    continue;
                SharedBytes payload(formats::chunkPayload(entry));
                // A damaged table refuses the whole file; a damaged key map only its own multisample, so that the
                // others still play. The file stays whole, so that a set written back keeps what it held.
                KmpFile parsed = formats::parseKmpFileKeepingKeyMapFaults(payload.view(), entry.chunkId());
                // Cleared only once the parse has succeeded. If it throws, the tables and left-out
                // list of an earlier KMP file stay together.
                m_leftOutMultisamples.clear();
                for (std::size_t m = 0; m < parsed.multisamples.size(); ++m) {
                    std::vector<formats::SourceText> faults = formats::multisampleKeyMapFaults(parsed.multisamples[m]);
                    if (faults.empty())
                        continue;
                    std::string text = "multisample ";
                    // Joins the faults of one multisample into one warning: faults x and y give
                    // "multisample x; y".
                    for (std::size_t i = 0; i < faults.size(); ++i)
                        text += (i ? "; " : "") + formats::filledSourceText(faults[i]);
                    addWarning(relativePath, text, std::move(faults));
                    m_leftOutMultisamples.push_back(m);
                }
                // A later KMP file replaces the tables of an earlier one; within one file, the
                // first KMP record is used and the loop ends.
                m_kmp = std::move(payload);
                m_kmpFile = std::move(parsed);
                m_kmpPath = relativePath;
                m_kmpRecordCompact = formats::isCompactKorfRecord(entry.record);
                break;
            }
        }
    }
    catch (const KorgFormatException& e) {
        // A file that cannot be read costs its own resources and a warning; the files after it are
        // still indexed.
        addWarning(relativePath, e.message());
    }
    catch (const std::exception& e) {
        addWarning(relativePath, e.what());
    }
}

void ResourceIndexBuilder::addFileOnDisk(const std::string& relativePath, const std::filesystem::path& file)
{
    formats::KorfFileRead read = formats::readKorfFileOrRefusal(file);
    if (!read.tooLargeText) {
        addFile(relativePath, read.bytes);
        return;
    }
    // The head of a file past its kind's limit would only fail as a file cut short, which it is not.
    if (noteResourcePath(relativePath))
        addWarning(relativePath, read.tooLargeText);
}

ResourceIndexPtr ResourceIndexBuilder::build(ResourceIndex::Options options)
{
    // Moves the gathered parts out and leaves the builder empty for another use. The KMP tables
    // are taken as addFile parsed them, because parsing again with the strict check used by create
    // would not allow for damaged key maps.
    auto index = std::make_shared<ResourceIndex>();
    index->sounds = std::move(m_sounds);
    index->samples = std::move(m_samples);
    index->kmp = std::move(m_kmp);
    index->kmpFile = std::move(m_kmpFile);
    // A path given in the options wins over the one noted while reading.
    index->kmpPath = options.kmpPath ? std::move(options.kmpPath) : std::move(m_kmpPath);
    index->hasCompactRecords = m_hasCompactRecords || m_kmpRecordCompact || options.hasCompactRecords;
    index->m_kmpRecordCompact = m_kmpRecordCompact;
    index->m_leftOutMultisamples = std::move(m_leftOutMultisamples);
    index->files = std::move(options.files);
    index->folder = std::move(options.folder);
    index->warnings = std::move(options.warnings);
    // The caller's warnings come first, then those of the files in the order they arose.
    for (const PathWarning& warning : m_pathWarnings)
        index->warnings.push_back(warning.text);
    index->m_pathWarnings = std::move(m_pathWarnings);
    index->m_indexedPaths = std::move(m_paths);
    // Last, because the lookups need the moved vectors and the left-out list in place.
    index->buildLookups();
    *this = ResourceIndexBuilder();
    return index;
}

ResourceIndexPtr readResourceIndexOfFolder(const std::filesystem::path& folder)
{
    const formats::SetFolderListing listing = formats::listSetFolder(folder);
    ResourceIndexBuilder builder;
    for (const std::string& path : listing.files.paths()) {
        if (!isResourcePath(path))
            continue;
        // One file at a time: a PCM bank's audio is hashed and dropped before the next is read.
        builder.addFileOnDisk(path, folder / std::filesystem::path(path));
    }
    ResourceIndex::Options options;
    options.folder = folder;
    return builder.build(std::move(options));
}

ResourceIndexPtr resourceIndexOfDocument(const formats::SetDocument& document)
{
    std::map<std::string, std::string> staged; // path key -> path
    for (const auto& [path, bytes] : document.fileBytes)
        if (isResourcePath(path))
            staged[formats::pathKey(path)] = path;
    // Null means there is neither a folder nor a staged resource file. A folder without resource
    // files still gives an index, an empty one.
    if (!document.path && staged.empty())
        return nullptr;
    ResourceIndexBuilder builder;
    ResourceIndex::Options options;
    options.folder = document.path;
    std::set<std::string> done;
    for (const formats::SetFileRef& file : document.files) {
        // A file listed twice under the same key is read once, under its first listing.
        if (!isResourcePath(file.relativePath) || !done.insert(formats::pathKey(file.relativePath)).second)
            continue;
        // Staged bytes win over a recorded source file, and that wins over the document's folder.
        // A file with none of the three is passed over without a warning.
        const auto hit = staged.find(formats::pathKey(file.relativePath));
        if (hit != staged.end()) {
            const SharedBytes& bytes = document.fileBytes.at(hit->second);
            // Staged bytes are also given to the index, so that readFile later returns them and
            // not what the folder holds.
            options.files[hit->second] = bytes;
            builder.addFile(hit->second, bytes);
        }
        else if (const auto source = document.fileSources.find(file.relativePath);
                 source != document.fileSources.end()) {
            builder.addFileOnDisk(file.relativePath, source->second);
        }
        else if (document.path) {
            builder.addFileOnDisk(file.relativePath, *document.path / std::filesystem::path(file.relativePath));
        }
    }
    // Staged files the document does not list come last, in the order of their keys.
    for (const auto& [key, path] : staged) {
        if (!done.insert(key).second)
            continue;
        const SharedBytes& bytes = document.fileBytes.at(path);
        options.files[path] = bytes;
        builder.addFile(path, bytes);
    }
    return builder.build(std::move(options));
}

std::optional<std::uint64_t> pcmIdKey(ByteView id)
{
    // Ids of another length get no key, so a cut id cannot match a whole one.
    if (id.size() != formats::kPcmIdSize)
        return std::nullopt;
    std::uint64_t key = 0;
    // The first byte ends up highest: bytes 0x12, 0x34 give 0x12 and then 0x1234. Different ids
    // keep different keys only while kPcmIdSize is at most 8, since more bytes would be shifted
    // out at the top.
    for (const std::uint8_t b : id)
        key = key << 8 | b;
    return key;
}

namespace {

// Every sample chunk of the file with its id and its data after the id; nothing when the file is missing or
// malformed.
template <typename Add> void forEachPcmSampleData(const ResourceIndex& index, const std::string& relativePath, Add add)
{
    // Reads through the index, so staged or replaced bytes are used before the file on disk.
    const auto file = index.readFile(relativePath);
    if (!file)
        return;
    const formats::KorfListing listing = formats::readKorfListing(*file);
    for (const auto& entry : listing.entries) {
        if (formats::korfRecordKind(entry.record) != formats::kPcmRecordKind)
            continue;
        const SharedBytes body = formats::storedChunkBody(entry);
        const std::optional<ByteView> id = formats::pcmBodyIdBytes(body);
        if (!id)
            continue;
        add(*id, body.slice(formats::pcmBodyAfterId(body)));
    }
}

} // namespace

std::map<std::string, SharedBytes> pcmSampleDataById(const ResourceIndex& index, const std::string& relativePath)
{
    std::map<std::string, SharedBytes> map;
    try {
        // If an id occurs twice in the file, the data of the later chunk is kept.
        forEachPcmSampleData(index, relativePath,
                             [&](ByteView id, SharedBytes data) { map[formats::hexOfBytes(id)] = std::move(data); });
    }
    catch (const KorgFormatException&) {
        // A format error may come after some samples were added; clearing them gives an empty map
        // instead of half a file.
        map.clear();
    }
    return map;
}

} // namespace brovane::merge
