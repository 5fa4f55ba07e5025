#include "app/formats/vexkrypt.h"

#include "app/formats/set_folder.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::formats {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'V', 'E', 'X', 'K', 'R', 'Y', 'P', 'T'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kCounterSize = 16;
constexpr std::size_t kHeadSize = kMagic.size() + 1 + kSaltSize + kCounterSize;
constexpr std::size_t kTagSize = 32;
constexpr std::size_t kChunk = std::size_t{1} << 20;

using platform::Fd;
using platform::throwErrno;

[[noreturn]] void cryptoFailure()
{
    throw std::runtime_error("OpenSSL failure");
}

// The AES and HMAC keys of a passphrase and salt; wiped when they go.
struct Keys {
    std::array<std::uint8_t, 64> bytes{};
    Keys(std::string_view passphrase, const std::uint8_t* salt, int rounds)
    {
        if (rounds < 1 || PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt,
                                            static_cast<int>(kSaltSize), rounds, EVP_sha256(),
                                            static_cast<int>(bytes.size()), bytes.data()) != 1) {
            cryptoFailure();
        }
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    const std::uint8_t* aes() const { return bytes.data(); }
    const std::uint8_t* mac() const { return bytes.data() + 32; }
};

// Keys derived once per decryption: the second pass over the container reuses them while the salt is the same.
struct KeyCache {
    std::array<std::uint8_t, kSaltSize> salt{};
    std::unique_ptr<Keys> keys;

    const Keys& forSalt(std::string_view passphrase, const std::uint8_t* fileSalt, int rounds)
    {
        if (!keys || std::memcmp(salt.data(), fileSalt, kSaltSize) != 0) {
            keys = std::make_unique<Keys>(passphrase, fileSalt, rounds);
            std::memcpy(salt.data(), fileSalt, kSaltSize);
        }
        return *keys;
    }
};

// AES-256-CTR in one direction plus the running HMAC-SHA-256 over the container's bytes.
class CipherStream {
public:
    CipherStream(const Keys& keys, const std::uint8_t* counter, bool encrypt)
        : m_cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free), m_macAlgorithm(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free),
          m_mac(nullptr, EVP_MAC_CTX_free)
    {
        if (!m_cipher || !m_macAlgorithm) {
            cryptoFailure();
        }
        m_mac.reset(EVP_MAC_CTX_new(m_macAlgorithm.get()));
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
        if (!m_mac || EVP_MAC_init(m_mac.get(), keys.mac(), 32, params) != 1 ||
            EVP_CipherInit_ex(m_cipher.get(), EVP_aes_256_ctr(), nullptr, keys.aes(), counter, encrypt ? 1 : 0) != 1) {
            cryptoFailure();
        }
    }

    void authenticate(const std::uint8_t* data, std::size_t n)
    {
        if (n > 0 && EVP_MAC_update(m_mac.get(), data, n) != 1) {
            cryptoFailure();
        }
    }

    void crypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
    {
        while (n > 0) {
            const int part = static_cast<int>(std::min<std::size_t>(n, kChunk));
            int outLength = 0;
            if (EVP_CipherUpdate(m_cipher.get(), out, &outLength, in, part) != 1 || outLength != part) {
                cryptoFailure();
            }
            in += part;
            out += part;
            n -= static_cast<std::size_t>(part);
        }
    }

    std::array<std::uint8_t, kTagSize> tag()
    {
        std::array<std::uint8_t, kTagSize> out{};
        std::size_t length = 0;
        if (EVP_MAC_final(m_mac.get(), out.data(), &length, out.size()) != 1 || length != out.size()) {
            cryptoFailure();
        }
        return out;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> m_cipher;
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> m_macAlgorithm;
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> m_mac;
};

// Writes plaintext through the cipher to the output, authenticating the ciphertext.
class ContainerWriter {
public:
    ContainerWriter(platform::SafeFileWriter& out, CipherStream& stream) : m_out(out), m_stream(stream) {}

    void write(const std::uint8_t* data, std::size_t n)
    {
        while (n > 0) {
            const std::size_t part = std::min(n, kChunk);
            m_buffer.resize(part);
            m_stream.crypt(data, m_buffer.data(), part);
            m_stream.authenticate(m_buffer.data(), part);
            m_out.write(m_buffer);
            data += part;
            n -= part;
        }
    }

private:
    platform::SafeFileWriter& m_out;
    CipherStream& m_stream;
    std::vector<std::uint8_t> m_buffer;
};

// Reads the ciphertext of a container in order, authenticating and decrypting it.
class ContainerReader {
public:
    ContainerReader(const fs::path& path, std::string_view passphrase, int rounds, KeyCache& cache)
        : m_path(path), m_fd(openFile(path))
    {
        struct stat info{};
        if (::fstat(m_fd.get(), &info) != 0) {
            throwErrno("cannot read file", path);
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        std::array<std::uint8_t, kHeadSize> head{};
        const std::size_t got = platform::readUpTo(m_fd.get(), head.data(), head.size(), path);
        if (got < kMagic.size() || std::memcmp(head.data(), kMagic.data(), kMagic.size()) != 0) {
            throw SetContainerError(std::string(kNotVexkryptText));
        }
        if (got < kMagic.size() + 1 || head[kMagic.size()] != kVersion) {
            throw SetContainerError(std::string(got <= kMagic.size() ? kWrongPassphraseText : kVexkryptVersionText));
        }
        if (got < kHeadSize || size < kHeadSize + kTagSize) {
            throw SetContainerError(std::string(kWrongPassphraseText));
        }
        m_remaining = size - kHeadSize - kTagSize;
        const std::uint8_t* salt = head.data() + kMagic.size() + 1;
        m_stream.emplace(cache.forSalt(passphrase, salt, rounds), salt + kSaltSize, false);
        m_stream->authenticate(head.data(), head.size());
    }

    std::uint64_t remaining() const { return m_remaining; }

    // Exactly n plaintext bytes; the damaged-archive error when the ciphertext ends first.
    void read(std::uint8_t* out, std::size_t n)
    {
        if (n > m_remaining) {
            throw SetContainerError(std::string(kDamagedArchiveText));
        }
        while (n > 0) {
            const std::size_t part = std::min(n, kChunk);
            m_buffer.resize(part);
            if (platform::readUpTo(m_fd.get(), m_buffer.data(), part, m_path) != part) {
                throw SetContainerError(std::string(kChangedWhileReadingText));
            }
            m_stream->authenticate(m_buffer.data(), part);
            m_stream->crypt(m_buffer.data(), out, part);
            m_remaining -= part;
            out += part;
            n -= part;
        }
    }

    void skipRest()
    {
        std::vector<std::uint8_t> scratch(kChunk);
        while (m_remaining > 0) {
            read(scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, kChunk)));
        }
    }

    // Reads the stored tag and compares it with the computed one, in constant time.
    bool tagMatches()
    {
        std::array<std::uint8_t, kTagSize> stored{};
        if (m_remaining != 0 || platform::readUpTo(m_fd.get(), stored.data(), stored.size(), m_path) != stored.size()) {
            return false;
        }
        std::uint8_t extra = 0;
        if (platform::readUpTo(m_fd.get(), &extra, 1, m_path) != 0) {
            return false;
        }
        const std::array<std::uint8_t, kTagSize> computed = m_stream->tag();
        return CRYPTO_memcmp(stored.data(), computed.data(), kTagSize) == 0;
    }

private:
    static int openFile(const fs::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throwErrno("cannot read file", path);
        }
        return fd;
    }

    const fs::path& m_path;
    Fd m_fd;
    std::optional<CipherStream> m_stream;
    std::uint64_t m_remaining = 0;
    std::vector<std::uint8_t> m_buffer;
};

struct ArchiveRecord {
    std::string path;
    std::uint64_t size = 0;
};

// The next record head, its path checked to stay inside the target.
ArchiveRecord readRecordHead(ContainerReader& reader)
{
    std::array<std::uint8_t, 8> field{};
    reader.read(field.data(), 2);
    const std::size_t pathLength = (std::size_t{field[0]} << 8) | field[1];
    std::string path(pathLength, '\0');
    reader.read(reinterpret_cast<std::uint8_t*>(path.data()), pathLength);
    reader.read(field.data(), 8);
    std::uint64_t size = 0;
    for (std::uint8_t byte : field) {
        size = (size << 8) | byte;
    }
    const std::optional<std::string> confined = confinedRelativePath(path);
    if (!confined || *confined != path) {
        throw SetContainerError(std::string(kEscapingPathText) + path);
    }
    if (size > reader.remaining()) {
        throw SetContainerError(std::string(kDamagedArchiveText));
    }
    return {path, size};
}

// First pass: the whole container is authenticated, and its archive walked, before anything is written.
std::vector<ArchiveRecord> checkContainer(const fs::path& containerFile, std::string_view passphrase, int rounds,
                                          KeyCache& cache)
{
    ContainerReader reader(containerFile, passphrase, rounds, cache);
    std::vector<ArchiveRecord> records;
    std::optional<SetContainerError> structureError;
    try {
        std::set<std::string> keys;
        std::vector<std::uint8_t> scratch(kChunk);
        while (reader.remaining() > 0) {
            ArchiveRecord record = readRecordHead(reader);
            if (!keys.insert(record.path).second) {
                throw SetContainerError(std::string(kDamagedArchiveText));
            }
            for (std::uint64_t left = record.size; left > 0;) {
                const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
                reader.read(scratch.data(), part);
                left -= part;
            }
            records.push_back(std::move(record));
        }
    } catch (const SetContainerError& error) {
        structureError = error;
        reader.skipRest();
    }
    // A wrong passphrase or a damaged file decrypts to garbage: the tag speaks first.
    if (!reader.tagMatches()) {
        throw SetContainerError(std::string(kWrongPassphraseText));
    }
    if (structureError) {
        throw *structureError;
    }
    return records;
}

} // namespace

std::vector<std::string> encryptSetForSending(const fs::path& setFolder, const fs::path& containerFile,
                                              std::string_view passphrase, int rounds)
{
    if (passphrase.empty()) {
        throw SetContainerError(std::string(kEmptyPassphraseText));
    }
    const SetFolderListing listing = listSetFolder(setFolder);

    std::array<std::uint8_t, kHeadSize> head{};
    std::memcpy(head.data(), kMagic.data(), kMagic.size());
    head[kMagic.size()] = kVersion;
    std::uint8_t* salt = head.data() + kMagic.size() + 1;
    if (RAND_bytes(salt, static_cast<int>(kSaltSize + kCounterSize)) != 1) {
        cryptoFailure();
    }
    const Keys keys(passphrase, salt, rounds);
    CipherStream stream(keys, salt + kSaltSize, true);

    // Written beside the container and renamed over it only when whole: a failure never leaves half a container.
    platform::SafeFileWriter out(containerFile);
    out.write(head);
    stream.authenticate(head.data(), head.size());
    ContainerWriter writer(out, stream);
    std::vector<std::uint8_t> buffer(kChunk);
    for (const std::string& relative : listing.files.paths()) {
        const fs::path source = setFolder / fs::path(relative);
        Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat info{};
        if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
            throwErrno("cannot read file", source);
        }
        if (relative.size() > 0xFFFF) {
            throw SetFileError(std::string(kChangedWhileReadingText), source);
        }
        std::vector<std::uint8_t> recordHead;
        recordHead.push_back(static_cast<std::uint8_t>(relative.size() >> 8));
        recordHead.push_back(static_cast<std::uint8_t>(relative.size()));
        recordHead.insert(recordHead.end(), relative.begin(), relative.end());
        const auto size = static_cast<std::uint64_t>(info.st_size);
        for (int shift = 56; shift >= 0; shift -= 8) {
            recordHead.push_back(static_cast<std::uint8_t>(size >> shift));
        }
        writer.write(recordHead.data(), recordHead.size());
        for (std::uint64_t left = size; left > 0;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            if (platform::readUpTo(in.get(), buffer.data(), part, source) != part) {
                throw SetFileError(std::string(kChangedWhileReadingText), source);
            }
            writer.write(buffer.data(), part);
            left -= part;
        }
        std::uint8_t extra = 0;
        if (platform::readUpTo(in.get(), &extra, 1, source) != 0) {
            throw SetFileError(std::string(kChangedWhileReadingText), source);
        }
    }
    const std::array<std::uint8_t, kTagSize> tag = stream.tag();
    out.write(tag);
    out.commit();
    return listing.files.paths();
}

DecryptedSet decryptSetFile(const fs::path& containerFile, const fs::path& targetFolder, std::string_view passphrase,
                            int rounds, const SaveFaultHook& hook)
{
    KeyCache cache;
    const std::vector<ArchiveRecord> records = checkContainer(containerFile, passphrase, rounds, cache);

    DecryptedSet result;
    result.backup = saveFolderSafely(
        targetFolder, std::nullopt,
        [&](FolderWriter& writer) {
            // Read again from the start: the bytes written are the bytes authenticated in this pass.
            ContainerReader reader(containerFile, passphrase, rounds, cache);
            for (const ArchiveRecord& expected : records) {
                const ArchiveRecord record = readRecordHead(reader);
                if (record.path != expected.path || record.size != expected.size) {
                    throw SetContainerError(std::string(kWrongPassphraseText));
                }
                std::uint64_t left = record.size;
                writer.writeStreamed(record.path, [&](std::uint8_t* buffer, std::size_t capacity) {
                    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
                    reader.read(buffer, part);
                    left -= part;
                    return part;
                });
            }
            if (reader.remaining() != 0 || !reader.tagMatches()) {
                throw SetContainerError(std::string(kWrongPassphraseText));
            }
        },
        hook);
    for (const ArchiveRecord& record : records) {
        result.files.push_back(record.path);
    }
    return result;
}

} // namespace brovane::formats
