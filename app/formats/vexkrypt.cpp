/*
 * Packs the files of a set folder into one encrypted container and unpacks it again. The container
 * is a clear head (magic, version, salt, starting counter), then AES-256-CTR ciphertext of
 * records, each a path length, path, size and the file's bytes, then an HMAC-SHA-256 tag over head
 * and ciphertext. Sealing checks the names, derives the keys and streams the files through a
 * ContainerWriter. Opening reads the container three times with a ContainerReader: for the tag,
 * for the record heads, and to write the files. The passes share one KeyCache, and both sides
 * apply the same name rules.
 */
#include "app/formats/vexkrypt.h"

#include "app/formats/hashing.h"
#include "app/formats/set_folder.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/text.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::formats {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'V', 'E', 'X', 'K', 'R', 'Y', 'P', 'T'};
constexpr std::uint8_t kVersion = 2;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kCounterSize = 16;
// 8 + 1 + 16 + 16 = 41 bytes. With the 32-byte tag the smallest container, one without records,
// has 73 bytes.
constexpr std::size_t kHeadSize = kMagic.size() + 1 + kSaltSize + kCounterSize;
constexpr std::size_t kTagSize = 32;
// One MiB bounds the buffers whatever the size of a file, and fits the int length that OpenSSL's
// cipher call takes.
constexpr std::size_t kChunk = std::size_t{1} << 20;
// The labels are part of the key derivation. Changing a letter of either gives other keys, and
// containers already written no longer open.
constexpr std::string_view kAesLabel = "vexkrypt aes-256-ctr key";
constexpr std::string_view kMacLabel = "vexkrypt hmac-sha-256 key";

// Atomic because derivations may run on several threads. It counts attempts: the increment comes
// before the rounds are checked.
std::atomic<std::uint64_t> derivations{0};

using platform::Fd;
using platform::throwErrno;

[[noreturn]] void cryptoFailure()
{
    throw std::runtime_error("OpenSSL failure");
}

// One 32-byte key of HKDF-SHA-256 over the passphrase key, told apart by its label.
void expandKey(const std::array<std::uint8_t, 32>& master, const std::uint8_t* salt, std::string_view label,
               std::uint8_t* out)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
    if (!kdf) {
        cryptoFailure();
    }
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), EVP_KDF_CTX_free);
    // The parameter constructor takes a non-const char pointer, hence an array and not a literal.
    // Its length argument 0 tells OpenSSL to measure the string.
    char digest[] = "SHA256";
    // The entries only point at key, salt and label, so these must stay alive until the derivation
    // has run. The casts drop const for the constructors' signatures; the derivation only reads
    // the bytes.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest, 0),
        OSSL_PARAM_construct_octet_string("key", const_cast<std::uint8_t*>(master.data()), master.size()),
        OSSL_PARAM_construct_octet_string("salt", const_cast<std::uint8_t*>(salt), kSaltSize),
        OSSL_PARAM_construct_octet_string("info", const_cast<char*>(label.data()), label.size()),
        OSSL_PARAM_construct_end()};
    if (!ctx || EVP_KDF_derive(ctx.get(), out, 32, params) != 1) {
        cryptoFailure();
    }
}

// The AES and HMAC keys of a passphrase and salt; wiped when they go. PBKDF2 gives one 32-byte key, a single block
// of its rounds, which HKDF then expands into the two: asking PBKDF2 for 64 bytes would run its rounds twice for
// the user while a guess could be tried against the first block alone.
struct Keys {
    // Bytes 0 to 31 are the AES key, 32 to 63 the HMAC key.
    std::array<std::uint8_t, 64> bytes{};
    // The salt must point at kSaltSize readable bytes. It goes into PBKDF2 and again into both
    // HKDF expansions.
    Keys(std::string_view passphrase, const std::uint8_t* salt, int rounds)
    {
        std::array<std::uint8_t, 32> master{};
        ++derivations;
        if (rounds < 1 ||
            PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt, static_cast<int>(kSaltSize),
                              rounds, EVP_sha256(), static_cast<int>(master.size()), master.data()) != 1) {
            cryptoFailure();
        }
        // The passphrase key is wiped on both ways out, since leaving the scope does not clear the
        // stack.
        try {
            expandKey(master, salt, kAesLabel, bytes.data());
            expandKey(master, salt, kMacLabel, bytes.data() + 32);
        }
        catch (...) {
            OPENSSL_cleanse(master.data(), master.size());
            throw;
        }
        OPENSSL_cleanse(master.data(), master.size());
    }
    // Without copies the two keys stay in one place, which the destructor wipes.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    const std::uint8_t* aes() const { return bytes.data(); }
    const std::uint8_t* mac() const { return bytes.data() + 32; }
};

// Keys derived once per decryption: the second pass over the container reuses them while the salt is the same.
struct KeyCache {
    // Has meaning only while keys is set.
    std::array<std::uint8_t, kSaltSize> salt{};
    std::unique_ptr<Keys> keys;

    // The reference holds until a call with another salt replaces the keys. Passphrase and rounds
    // are not compared, so one cache serves one passphrase and one round count.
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
    // The counter must point at 16 bytes. OpenSSL takes the key bytes into its own contexts here,
    // so the stream does not look at the Keys object again.
    CipherStream(const Keys& keys, const std::uint8_t* counter, bool encrypt)
        : m_cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free),
          m_macAlgorithm(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free), m_mac(nullptr, EVP_MAC_CTX_free)
    {
        if (!m_cipher || !m_macAlgorithm) {
            cryptoFailure();
        }
        // Kept because seek counts forward from the starting counter, not from wherever the cipher
        // stands.
        std::memcpy(m_counter.data(), counter, kCounterSize);
        m_mac.reset(EVP_MAC_CTX_new(m_macAlgorithm.get()));
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
        if (!m_mac || EVP_MAC_init(m_mac.get(), keys.mac(), 32, params) != 1 ||
            EVP_CipherInit_ex(m_cipher.get(), EVP_aes_256_ctr(), nullptr, keys.aes(), counter, encrypt ? 1 : 0) != 1) {
            cryptoFailure();
        }
    }

    // Kept apart from crypt because the tag covers ciphertext: a writer calls this after
    // encrypting, a reader before decrypting. The head passes through here without being
    // encrypted.
    void authenticate(const std::uint8_t* data, std::size_t n)
    {
        if (n > 0 && EVP_MAC_update(m_mac.get(), data, n) != 1) {
            cryptoFailure();
        }
    }

    void crypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n)
    {
        // Counter mode gives one byte out for each byte in, however the input is split, so a
        // shorter output is a failure and no final call is needed. 2.5 MiB goes through as 1, 1
        // and 0.5 MiB. Input and output may be the same buffer, as seek uses it.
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

    // Moves the key stream to a byte offset of the ciphertext, so that a reader can pass over a file's bytes.
    void seek(std::uint64_t offset)
    {
        // For offset 40 the counter advances by 40 / 16 = 2 blocks, and 40 % 16 = 8 bytes of key
        // stream are then thrown away.
        std::array<std::uint8_t, kCounterSize> block = m_counter;
        // The counter block is one 128-bit big-endian number, as the cipher counts it.
        std::uint64_t carry = offset / 16;
        // Adds from the last byte towards the first. With the last two bytes 00 FF and 2 blocks to
        // add, FF + 2 = 0x101 stores 01 and carries 1, which gives 01 01. A carry out of the first
        // byte is dropped, so the counter wraps at 2^128.
        for (std::size_t i = kCounterSize; i-- > 0 && carry != 0;) {
            const std::uint64_t sum = block[i] + (carry & 0xFF);
            block[i] = static_cast<std::uint8_t>(sum);
            carry = (carry >> 8) + (sum >> 8);
        }
        // The null cipher and key keep those already set, and -1 keeps the direction. Only the
        // counter block is replaced, and the cipher starts again at the beginning of a block.
        if (EVP_CipherInit_ex(m_cipher.get(), nullptr, nullptr, nullptr, block.data(), -1) != 1) {
            cryptoFailure();
        }
        // Running the cipher over dummy bytes uses up the key stream inside the block. At a
        // multiple of 16 there is nothing to discard.
        std::array<std::uint8_t, 16> discard{};
        crypt(discard.data(), discard.data(), static_cast<std::size_t>(offset % 16));
    }

    // Finishes the MAC, so it comes once, after the last authenticate.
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
    std::array<std::uint8_t, kCounterSize> m_counter{};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> m_cipher;
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> m_macAlgorithm;
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> m_mac;
};

// Writes plaintext through the cipher to the output, authenticating the ciphertext.
class ContainerWriter {
  public:
    // Holds references only: the output and the stream must outlive the writer, and the caller
    // stays in charge of the tag and the commit.
    ContainerWriter(platform::SafeFileWriter& out, CipherStream& stream) : m_out(out), m_stream(stream) {}

    void write(const std::uint8_t* data, std::size_t n)
    {
        while (n > 0) {
            const std::size_t part = std::min(n, kChunk);
            // Resized to the exact part because the whole buffer is written below; a last, shorter
            // part must not carry leftovers of the one before.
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

// How a pass reads the ciphertext.
enum class Pass {
    authenticate, // the tag only: nothing is decrypted or parsed before the tag holds
    parse,        // record heads decrypted, files' bytes passed over
    unpack,       // every byte decrypted and authenticated again, as it is written
};

// Reads the ciphertext of a container in order.
class ContainerReader {
  public:
    ContainerReader(const fs::path& path, std::string_view passphrase, int rounds, KeyCache& cache, Pass pass)
        : m_path(path), m_fd(openFile(path)), m_pass(pass)
    {
        // Asks about the open descriptor and not the path, so the answer belongs to the very file
        // that is read below.
        struct stat info {};
        if (::fstat(m_fd.get(), &info) != 0) {
            throwErrno("cannot read file", path);
        }
        if (!S_ISREG(info.st_mode)) {
            throw SetContainerError(std::string(kNotVexkryptText));
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        std::array<std::uint8_t, kHeadSize> head{};
        const std::size_t got = platform::readUpTo(m_fd.get(), head.data(), head.size(), path);
        // A file shorter than the magic, or with other bytes there, is not a container at all.
        if (got < kMagic.size() || std::memcmp(head.data(), kMagic.data(), kMagic.size()) != 0) {
            throw SetContainerError(std::string(kNotVexkryptText));
        }
        // A file that ends right after the magic has no version byte and is reported like a
        // damaged one. With a version byte present, another value gets the version message.
        if (got < kMagic.size() + 1 || head[kMagic.size()] != kVersion) {
            throw SetContainerError(std::string(got <= kMagic.size() ? kWrongPassphraseText : kVexkryptVersionText));
        }
        // This check also keeps the subtraction below from wrapping. A file of exactly 73 bytes
        // leaves 0 bytes of ciphertext.
        if (got < kHeadSize || size < kHeadSize + kTagSize) {
            throw SetContainerError(std::string(kWrongPassphraseText));
        }
        m_remaining = size - kHeadSize - kTagSize;
        const std::uint8_t* salt = head.data() + kMagic.size() + 1;
        // The counter follows the salt in the head. The key derivation happens here unless the
        // cache already holds this salt.
        m_stream.emplace(cache.forSalt(passphrase, salt, rounds), salt + kSaltSize, false);
        m_stream->authenticate(head.data(), head.size());
    }

    std::uint64_t remaining() const { return m_remaining; }

    // Exactly n plaintext bytes; the damaged-archive error when the ciphertext ends first.
    void read(std::uint8_t* out, std::size_t n)
    {
        // The remaining count leaves the tag out, so a record that claims too much can never take
        // tag bytes for content.
        if (n > m_remaining) {
            throw SetContainerError(std::string(kDamagedArchiveText));
        }
        while (n > 0) {
            const std::size_t part = std::min(n, kChunk);
            m_buffer.resize(part);
            readCipher(m_buffer.data(), part);
            m_stream->crypt(m_buffer.data(), out, part);
            out += part;
            n -= part;
        }
    }

    // Passes over n bytes: only the tag pass and the parse pass may.
    void skip(std::uint64_t n)
    {
        if (n > m_remaining) {
            throw SetContainerError(std::string(kDamagedArchiveText));
        }
        // The file position and the key stream must move to the same offset, or everything read
        // afterwards decrypts to garbage. Offsets count from the start of the ciphertext, so the
        // file position adds the 41 bytes of the head.
        if (m_pass == Pass::parse) {
            const std::uint64_t offset = m_position + n;
            if (::lseek(m_fd.get(), static_cast<off_t>(kHeadSize + offset), SEEK_SET) < 0) {
                throwErrno("cannot read file", m_path);
            }
            m_stream->seek(offset);
            m_position = offset;
            m_remaining -= n;
            return;
        }
        // In the tag pass the skipped bytes are still read, because the MAC needs them. The key
        // stream stays where it was, so a read after such a skip would not decrypt properly.
        while (n > 0) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk));
            m_buffer.resize(part);
            readCipher(m_buffer.data(), part);
            n -= part;
        }
    }

    // Reads the stored tag and compares it with the computed one, in constant time.
    bool tagMatches()
    {
        std::array<std::uint8_t, kTagSize> stored{};
        // The tag starts where the ciphertext ends, so it can be read only when nothing remains.
        // The stored tag must also be complete.
        if (m_remaining != 0 || platform::readUpTo(m_fd.get(), stored.data(), stored.size(), m_path) != stored.size()) {
            return false;
        }
        // One more readable byte means that the file goes on past its tag, and such a file is
        // refused.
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
        // Non-blocking: a FIFO in the container's place must not hang the program.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            throwErrno("cannot read file", path);
        }
        return fd;
    }

    void readCipher(std::uint8_t* out, std::size_t n)
    {
        // The size was taken when the file was opened, so a short read here means that the file
        // has shrunk since.
        if (platform::readUpTo(m_fd.get(), out, n, m_path) != n) {
            throw SetContainerError(std::string(kChangedWhileReadingText));
        }
        // The parse pass jumps over file contents, so its MAC could never come out right. It
        // relies on the tag pass that ran before it.
        if (m_pass != Pass::parse) {
            m_stream->authenticate(out, n);
        }
        m_position += n;
        m_remaining -= n;
    }

    // A reference to the caller's path, which must outlive the reader.
    const fs::path& m_path;
    Fd m_fd;
    Pass m_pass;
    std::optional<CipherStream> m_stream;
    std::uint64_t m_remaining = 0;
    // Ciphertext bytes passed so far, without the head.
    std::uint64_t m_position = 0;
    std::vector<std::uint8_t> m_buffer;
};

struct ArchiveRecord {
    std::string path;
    std::uint64_t size = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this many bytes, which exposes overlong forms: C0 80
        // decodes to 0, below 0x80, and is refused.
        std::uint32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, least = 0x80;
        }
        else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, least = 0x800;
        }
        else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, least = 0x10000;
        }
        else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of
        // the text is refused before it is read.
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits. E2 82 AC starts with 2, then gives 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

// Returns the first rule a name breaks, or none when it may go into a container.
std::optional<std::string> vexkryptNameProblem(std::string_view path)
{
    const std::optional<std::string> confined = confinedRelativePath(path);
    // The name must already be in the form confinedRelativePath returns. A name that would have to
    // be changed is refused, not repaired.
    if (!confined || *confined != path) {
        return std::string(kNameOutsideText);
    }
    // The record head stores the path length in two bytes.
    if (path.size() > 0xFFFF) {
        return std::string(kNameTooLongText);
    }
    if (!isValidUtf8(path)) {
        return std::string(kNameNotUtf8Text);
    }
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::string(kNameControlText);
        }
    }
    // Depth is the number of slashes, so "a/b/c" counts as 2.
    if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) > kVexkryptMaxDepth) {
        return std::string(kNameTooDeepText);
    }
    // Walks the parts between slashes. For "a/b" these are positions 0 to 1 and 2 to 3, and start
    // = 4 ends the loop. The <= lets an empty last part be checked as well.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (const auto problem = platform::portableNameProblem(path.substr(start, end - start))) {
            switch (*problem) {
            case platform::PortableNameProblem::notUtf8:
                return std::string(kNameNotUtf8Text);
            case platform::PortableNameProblem::control:
                return std::string(kNameControlText);
            case platform::PortableNameProblem::reservedCharacter:
                return std::string(kNameReservedText);
            case platform::PortableNameProblem::trailingDotOrSpace:
                return std::string(kNameTrailingText);
            case platform::PortableNameProblem::deviceName:
                return std::string(kNameDeviceText);
            case platform::PortableNameProblem::tooLong:
                return std::string(kNamePartTooLongText);
            case platform::PortableNameProblem::empty:
                return std::string(kNameOutsideText);
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::uint64_t vexkryptKeyDerivations()
{
    return derivations.load();
}

namespace {

// The next record head. Its bytes are read as they stand; the caller checks the name.
ArchiveRecord readRecordHead(ContainerReader& reader)
{
    // A record head is a two-byte path length, the path, and an eight-byte size, both numbers high
    // byte first. Length bytes 01 02 mean 0x0102 = 258.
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
    // A size beyond the remaining ciphertext is refused at once, before anyone acts on it.
    if (size > reader.remaining()) {
        throw SetContainerError(std::string(kDamagedArchiveText));
    }
    return {path, size};
}

// The names of a container, under the rules both sides follow: a name that leaves the folder, breaks a rule of
// vexkryptNameProblem, differs only in letter case from another, or is a file where another name has a folder (in any
// letter case) is refused, quoted with its control characters escaped.
class NameCheck {
  public:
    // Call once per name, in order. Files and folders are remembered, so a clash is found
    // whichever of the two names comes first.
    void add(const std::string& path)
    {
        if (const auto problem = vexkryptNameProblem(path)) {
            if (*problem == kNameOutsideText) {
                throw SetContainerError(std::string(kEscapingPathText) + platform::escapedName(path));
            }
            refuse(path, *problem);
        }
        if (++m_count > kVexkryptMaxFiles) {
            throw SetContainerError(std::string(kTooManyFilesText));
        }
        const std::string key = pathKey(path);
        // Catches a file whose name an earlier path used as a folder: "PAD" after "PAD/PAD01.PAD".
        if (const auto folder = m_folders.find(key); folder != m_folders.end()) {
            refuse(path, std::string(kNameFileFolderText) + platform::escapedName(folder->second));
        }
        // Visits the enclosing folders from the outside in: "a/b/c" gives "a" and "a/b". The
        // lookup in m_files catches the opposite order, "PAD/PAD01.PAD" after a file "PAD".
        for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1)) {
            const std::string folder = path.substr(0, cut);
            const std::string folderKey = pathKey(folder);
            if (const auto file = m_files.find(folderKey); file != m_files.end()) {
                refuse(path, std::string(kNameFileFolderText) + platform::escapedName(file->second));
            }
            // emplace keeps an entry that is already there, so messages quote the first spelling.
            m_folders.emplace(folderKey, folder);
        }
        const auto [at, fresh] = m_files.emplace(key, path);
        if (!fresh) {
            // The very same name twice cannot come from a folder listing and means a damaged
            // archive. The same key with another spelling is a clash of letter case.
            if (at->second == path) {
                throw SetContainerError(std::string(kDamagedArchiveText));
            }
            refuse(path, std::string(kNameCaseText) + platform::escapedName(at->second));
        }
    }

  private:
    std::size_t m_count = 0;
    std::map<std::string, std::string> m_files;   // key -> name
    std::map<std::string, std::string> m_folders; // key -> the first spelling of a folder some name lies in

    [[noreturn]] static void refuse(const std::string& path, const std::string& reason)
    {
        throw SetContainerError(std::string(kBadNameText) + platform::escapedName(path) + ": " + reason);
    }
};

// First the tag alone, over the whole container: a wrong passphrase or a damaged or forged file is refused at the
// cost of the key derivation and one read, however many records it claims. Then the record heads, passing over the
// files' bytes, every name checked before anything is written.
std::vector<ArchiveRecord> checkContainer(const fs::path& containerFile, std::string_view passphrase, int rounds,
                                          KeyCache& cache)
{
    {
        ContainerReader reader(containerFile, passphrase, rounds, cache, Pass::authenticate);
        // Skipping everything feeds the whole ciphertext to the MAC without decrypting a byte.
        reader.skip(reader.remaining());
        if (!reader.tagMatches()) {
            throw SetContainerError(std::string(kWrongPassphraseText));
        }
    }
    // Opens the file again from the start. With an unchanged salt the keys come from the cache.
    ContainerReader reader(containerFile, passphrase, rounds, cache, Pass::parse);
    std::vector<ArchiveRecord> records;
    NameCheck names;
    // A container with no ciphertext gives an empty list. Each turn consumes at least the ten
    // fixed bytes of a record head, so the loop ends.
    while (reader.remaining() > 0) {
        ArchiveRecord record = readRecordHead(reader);
        names.add(record.path);
        reader.skip(record.size);
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

EncryptedSet encryptSetForSending(const fs::path& setFolder, const fs::path& containerFile, std::string_view passphrase,
                                  int rounds)
{
    if (passphrase.empty()) {
        throw SetContainerError(std::string(kEmptyPassphraseText));
    }
    const SetFolderListing listing = listSetFolder(setFolder);
    // The names the recipient's side accepts, checked before anything is derived or written: a container it must
    // refuse is no use to anyone.
    if (!listing.files.caseClashes().empty()) {
        const auto& [used, other] = listing.files.caseClashes().front();
        throw SetContainerError(std::string(kBadNameText) + platform::escapedName(other) + ": " +
                                std::string(kNameCaseText) + platform::escapedName(used));
    }
    if (listing.files.paths().size() > kVexkryptMaxFiles) {
        throw SetContainerError(std::string(kTooManyFilesText));
    }
    NameCheck names;
    for (const std::string& relative : listing.files.paths()) {
        // A name of this folder never leaves it: a name the rules refuse is one this side could hold.
        if (const auto problem = vexkryptNameProblem(relative)) {
            throw SetContainerError(std::string(kBadNameText) + platform::escapedName(relative) + ": " + *problem);
        }
        names.add(relative);
    }
    EncryptedSet result;
    result.files = listing.files.paths();
    // What the listing warns about is handed back to the caller as left out and does not stop the
    // sealing.
    for (const std::string& warning : listing.warnings) {
        result.leftOut.push_back(warning);
    }

    std::array<std::uint8_t, kHeadSize> head{};
    std::memcpy(head.data(), kMagic.data(), kMagic.size());
    head[kMagic.size()] = kVersion;
    std::uint8_t* salt = head.data() + kMagic.size() + 1;
    // Salt and counter lie side by side in the head, so one call fills both. A fresh salt gives
    // each container its own keys: in counter mode, two texts under the same key and counter would
    // reveal their XOR.
    if (RAND_bytes(salt, static_cast<int>(kSaltSize + kCounterSize)) != 1) {
        cryptoFailure();
    }
    const Keys keys(passphrase, salt, rounds);
    CipherStream stream(keys, salt + kSaltSize, true);

    // Written beside the container and renamed over it only when whole: a failure never leaves half a container.
    platform::SafeFileWriter out(containerFile);
    out.write(head);
    // The head stays readable but counts towards the tag, so a changed version, salt or counter is
    // noticed.
    stream.authenticate(head.data(), head.size());
    ContainerWriter writer(out, stream);
    std::vector<std::uint8_t> buffer(kChunk);
    for (const std::string& relative : listing.files.paths()) {
        const fs::path source = setFolder / fs::path(relative);
        // O_NOFOLLOW makes the open fail if a symbolic link now stands in the file's place.
        Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
            throwErrno("cannot read file", source);
        }
        std::vector<std::uint8_t> recordHead;
        // Two bytes are enough because the name check above has refused paths longer than 0xFFFF.
        recordHead.push_back(static_cast<std::uint8_t>(relative.size() >> 8));
        recordHead.push_back(static_cast<std::uint8_t>(relative.size()));
        recordHead.insert(recordHead.end(), relative.begin(), relative.end());
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // Eight bytes, high byte first: a size of 300 = 0x012C ends in 01 2C.
        for (int shift = 56; shift >= 0; shift -= 8) {
            recordHead.push_back(static_cast<std::uint8_t>(size >> shift));
        }
        writer.write(recordHead.data(), recordHead.size());
        for (std::uint64_t left = size; left > 0;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            // The size is already in the record head, so exactly that many bytes must follow. A
            // file that has become shorter stops the sealing.
            if (platform::readUpTo(in.get(), buffer.data(), part, source) != part) {
                throw SetFileError(std::string(kChangedWhileReadingText), source);
            }
            writer.write(buffer.data(), part);
            left -= part;
        }
        // A byte beyond the recorded size means that the file has grown since fstat, and storing
        // only its beginning would lose data silently.
        std::uint8_t extra = 0;
        if (platform::readUpTo(in.get(), &extra, 1, source) != 0) {
            throw SetFileError(std::string(kChangedWhileReadingText), source);
        }
    }
    // The tag is taken after the last record and written outside the cipher. The commit comes
    // last, once the container is complete.
    const std::array<std::uint8_t, kTagSize> tag = stream.tag();
    out.write(tag);
    out.commit();
    return result;
}

// Builds the same layout in memory as encryptSetForSending, but takes the record bytes as given.
// No names, sizes or empty passphrase are checked, so the result may hold records the reader has
// to refuse.
std::vector<std::uint8_t> sealVexkryptPlaintextForTests(const std::vector<std::uint8_t>& plaintext,
                                                        std::string_view passphrase, int rounds)
{
    std::vector<std::uint8_t> out(kHeadSize + plaintext.size());
    std::memcpy(out.data(), kMagic.data(), kMagic.size());
    out[kMagic.size()] = kVersion;
    const std::uint8_t* salt = out.data() + kMagic.size() + 1;
    const Keys keys(passphrase, salt, rounds);
    CipherStream stream(keys, salt + kSaltSize, true);
    stream.authenticate(out.data(), kHeadSize);
    stream.crypt(plaintext.data(), out.data() + kHeadSize, plaintext.size());
    stream.authenticate(out.data() + kHeadSize, plaintext.size());
    const std::array<std::uint8_t, kTagSize> tag = stream.tag();
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

DecryptedSet decryptSetFile(const fs::path& containerFile, const fs::path& targetFolder, std::string_view passphrase,
                            int rounds, const SaveFaultHook& hook)
{
    // Refused before the key derivation: no container is sealed with an empty passphrase.
    if (passphrase.empty()) {
        throw SetContainerError(std::string(kEmptyPassphraseText));
    }
    // Shared by all three passes, so the costly derivation runs once as long as the salt in the
    // file stays the same.
    KeyCache cache;
    // Throws before the target folder is touched if the tag, a record head or a name is wrong.
    const std::vector<ArchiveRecord> records = checkContainer(containerFile, passphrase, rounds, cache);

    DecryptedSet result;
    result.backup = saveFolderSafely(
        targetFolder, std::nullopt,
        [&](FolderWriter& writer) {
            // Read again from the start: the bytes written are the bytes authenticated in this pass.
            ContainerReader reader(containerFile, passphrase, rounds, cache, Pass::unpack);
            for (const ArchiveRecord& expected : records) {
                const ArchiveRecord record = readRecordHead(reader);
                // The container could have been replaced since it was checked. The names checked
                // then are the only ones written, so a record that differs ends the unpacking.
                if (record.path != expected.path || record.size != expected.size) {
                    throw SetContainerError(std::string(kWrongPassphraseText));
                }
                // Counts down across the calls of the lambda below, which hands over at most the
                // buffer's capacity each time and returns 0 once the file is complete.
                std::uint64_t left = record.size;
                writer.writeStreamed(record.path, [&](std::uint8_t* buffer, std::size_t capacity) {
                    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity));
                    reader.read(buffer, part);
                    left -= part;
                    return part;
                });
            }
            // The tag is checked again over the bytes just unpacked. This happens inside the
            // callback, so a mismatch reaches saveFolderSafely as an exception while the save is
            // still in progress.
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
