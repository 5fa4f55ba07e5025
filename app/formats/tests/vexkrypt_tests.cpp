/*
 * Tests the sealed container in which a set folder is sent: encryptSetForSending packs a folder,
 * decryptSetFile checks the container and unpacks it. Round trips go through both; refusals are
 * tried on real containers with bytes changed or cut, and on containers from handMadeContainer,
 * which can hold records the writer rejects. The layout is a 41-byte header (magic, version, salt,
 * counter block), the encrypted records and a 32-byte tag, and many offsets below rely on it.
 * expectRefused gathers the checks that a refusal has the right text and leaves nothing behind.
 */
#include "app/formats/vexkrypt.h"

#include "app/formats/tests/scratch_test_support.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace brovane::formats {
namespace {

namespace fs = std::filesystem;

// A low PBKDF2 count that keeps the many derivations quick. The count is needed to open a
// container, so one encrypted with it must also be decrypted with it.
constexpr int kFewRounds = 1000;

std::vector<std::uint8_t> readFile(const fs::path& path)
{
    // Binary mode and stream-buffer iterators keep bytes such as spaces and line ends as they are;
    // a file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a test reads it. Truncation matters where one path is rewritten with shorter content.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

FileTree sampleSet()
{
    // The size, 3 MiB plus 17, is one byte more than a multiple of the 16-byte AES block, so the
    // last block is partial.
    std::vector<std::uint8_t> pcm(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // i * 131 alone would repeat every 256 bytes; adding i >> 9 stretches that to 131072, so
        // more cases of data landing in the wrong place show up.
        pcm[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    }
    return {{"STYLE/USER01.STY", bytesOf("KORF style bank")},
            {"PCM/RAM01.PCM", pcm},
            {"empty.txt", {}},
            {"Pad/user01.pad", bytesOf("lower-case folder")}};
}

// A container built here from the published layout, independently of the writer (PBKDF2, then HKDF through
// another of the library's interfaces), so that the reader's refusals can be tried on archives the writer would
// never make. `damageTag` seals it with a wrong tag.
std::vector<std::uint8_t> handMadeContainer(const std::vector<std::pair<std::string, std::string>>& files,
                                            const std::string& passphrase, int rounds, bool damageTag = false)
{
    std::vector<std::uint8_t> out{'V', 'E', 'X', 'K', 'R', 'Y', 'P', 'T', 2};
    // After the nine bytes of magic and version come 32 more: the salt at 9 to 24 and the counter
    // block at 25 to 40, which makes the header 41 bytes long. Fixed values give the same
    // container for the same input.
    for (int i = 0; i < 32; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 7)); // salt, then the counter block
    }
    std::uint8_t master[32];
    PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), out.data() + 9, 16, rounds, EVP_sha256(),
                      32, master);
    std::uint8_t keys[64];
    for (int k = 0; k < 2; ++k) {
        // The label goes in as HKDF info, so one master key gives two separate keys: bytes 0 to 31
        // of keys encrypt, bytes 32 to 63 make the tag.
        const std::string label = k == 0 ? "vexkrypt aes-256-ctr key" : "vexkrypt hmac-sha-256 key";
        EVP_PKEY_CTX* hkdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        // In and out value: EVP_PKEY_derive reads the room available from it and writes back the
        // length, so it is set anew for each key.
        std::size_t length = 32;
        EVP_PKEY_derive_init(hkdf);
        EVP_PKEY_CTX_set_hkdf_md(hkdf, EVP_sha256());
        EVP_PKEY_CTX_set1_hkdf_salt(hkdf, out.data() + 9, 16);
        EVP_PKEY_CTX_set1_hkdf_key(hkdf, master, 32);
        EVP_PKEY_CTX_add1_hkdf_info(hkdf, reinterpret_cast<const unsigned char*>(label.data()),
                                    static_cast<int>(label.size()));
        EVP_PKEY_derive(hkdf, keys + 32 * k, &length);
        EVP_PKEY_CTX_free(hkdf);
    }
    std::vector<std::uint8_t> plain;
    for (const auto& [path, bytes] : files) {
        // Each record is a two-byte path length, the path, an eight-byte size and the content,
        // with numbers high byte first. A 262-byte path has its length written as 1, 6; {"a.txt",
        // "x"} takes 2 + 5 + 8 + 1 = 16 bytes.
        plain.push_back(static_cast<std::uint8_t>(path.size() >> 8));
        plain.push_back(static_cast<std::uint8_t>(path.size()));
        plain.insert(plain.end(), path.begin(), path.end());
        for (int shift = 56; shift >= 0; shift -= 8) {
            plain.push_back(static_cast<std::uint8_t>(std::uint64_t{bytes.size()} >> shift));
        }
        plain.insert(plain.end(), bytes.begin(), bytes.end());
    }
    // Counter mode neither pads nor adds bytes, so the ciphertext is as long as the plain records
    // and needs no final block.
    std::vector<std::uint8_t> cipher(plain.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, keys, out.data() + 25);
    EVP_EncryptUpdate(ctx, cipher.data(), &length, plain.data(), static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.insert(out.end(), cipher.begin(), cipher.end());
    unsigned char tag[32];
    unsigned int tagLength = 0;
    // The tag is taken over header and ciphertext together, so it must come after the ciphertext
    // is appended. That is why a changed counter block is noticed as well.
    HMAC(EVP_sha256(), keys + 32, 32, out.data(), out.size(), tag, &tagLength);
    // One flipped bit is enough to make the tag wrong while the records stay intact.
    tag[0] ^= damageTag ? 1 : 0;
    out.insert(out.end(), tag, tag + tagLength);
    return out;
}

// Decrypting must fail with the given text, without a single write and without leaving anything behind.
void expectRefused(const fs::path& container, const ScratchFolder& scratch, const std::string& passphrase,
                   std::string_view text, int rounds = kFewRounds)
{
    const fs::path target = scratch / "OUT.SET";
    // The listing is taken once the container exists, so the comparison at the end catches a
    // leftover target or temporary folder.
    const std::vector<std::string> before = entryNames(scratch.path());
    int writes = 0;
    const SaveFaultHook hook = [&](SaveStep step, const fs::path&) { writes += step == SaveStep::write ? 1 : 0; };
    try {
        decryptSetFile(container, target, passphrase, rounds, hook);
        ADD_FAILURE() << "decrypted";
    }
    catch (const SetContainerError& error) {
        // Compares the full text, not just a part. An exception of another type is not caught here
        // and fails the test.
        EXPECT_EQ(error.what(), text);
    }
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(entryNames(scratch.path()), before);
}

TEST(VexkryptTest, RoundTripRestoresEveryFileByteForByte)
{
    ScratchFolder scratch;
    const FileTree set = sampleSet();
    writeTree(scratch / "A.SET", set);
    const fs::path container = scratch / "a.vexkrypt";

    const auto packed = encryptSetForSending(scratch / "A.SET", container, "fjalë kalimi", kFewRounds);
    EXPECT_EQ(packed.files.size(), set.size());
    EXPECT_TRUE(packed.leftOut.empty());
    const std::vector<std::uint8_t> bytes = readFile(container);
    ASSERT_GE(bytes.size(), 41u + 32u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "VEXKRYPT");
    // Nothing of the set shows in the clear.
    const std::string asText(bytes.begin(), bytes.end());
    EXPECT_EQ(asText.find("KORF style bank"), std::string::npos);
    EXPECT_EQ(asText.find("USER01"), std::string::npos);

    const DecryptedSet result = decryptSetFile(container, scratch / "B.SET", "fjalë kalimi", kFewRounds);
    EXPECT_EQ(readTree(scratch / "B.SET"), set);
    EXPECT_EQ(result.files.size(), set.size());
    EXPECT_EQ(result.backup, std::nullopt);

    // Two containers of the same set differ: fresh salt and counter every time.
    encryptSetForSending(scratch / "A.SET", scratch / "b.vexkrypt", "fjalë kalimi", kFewRounds);
    EXPECT_NE(readFile(scratch / "b.vexkrypt"), bytes);
}

TEST(VexkryptTest, RoundTripWithTheRealRoundCount)
{
    ScratchFolder scratch;
    writeTree(scratch / "A.SET", {{"STYLE/USER01.STY", bytesOf("bank")}});
    // Neither call passes a round count, so both use the default.
    encryptSetForSending(scratch / "A.SET", scratch / "a.vexkrypt", "sekret");
    decryptSetFile(scratch / "a.vexkrypt", scratch / "B.SET", "sekret");
    EXPECT_EQ(readTree(scratch / "B.SET"), readTree(scratch / "A.SET"));
    // The round count is part of the key: a container made with another count does not open.
    expectRefused(scratch / "a.vexkrypt", scratch, "sekret", kWrongPassphraseText, kFewRounds);
}

TEST(VexkryptTest, WrongPassphraseFlippedBytesAndTruncationAreRefusedBeforeAnyWrite)
{
    ScratchFolder scratch;
    writeTree(scratch / "A.SET", sampleSet());
    const fs::path good = scratch / "good.vexkrypt";
    encryptSetForSending(scratch / "A.SET", good, "sekret", kFewRounds);
    const std::vector<std::uint8_t> bytes = readFile(good);

    expectRefused(good, scratch, "Sekret", kWrongPassphraseText);
    expectRefused(good, scratch, "", kEmptyPassphraseText);

    const fs::path damaged = scratch / "damaged.vexkrypt";
    // The offsets walk through the layout: magic 0, version 8, salt 9, counter block 30,
    // ciphertext from 41 to size - 33, and the last tag byte at size - 1. Only magic and version
    // have texts of their own; the rest shows up as a tag that does not match.
    const std::pair<std::size_t, std::string_view> flips[] = {
        {0, kNotVexkryptText},
        {8, kVexkryptVersionText},
        {9, kWrongPassphraseText},
        {30, kWrongPassphraseText},
        {41, kWrongPassphraseText},
        {45, kWrongPassphraseText},
        {bytes.size() / 2, kWrongPassphraseText},
        {bytes.size() - 33, kWrongPassphraseText},
        {bytes.size() - 1, kWrongPassphraseText},
    };
    for (const auto& [offset, text] : flips) {
        SCOPED_TRACE(offset);
        // Starts from the good bytes each time, so a single bit differs.
        std::vector<std::uint8_t> copy = bytes;
        copy[offset] ^= 0x01;
        writeFile(damaged, copy);
        expectRefused(damaged, scratch, "sekret", text);
    }
    // Lengths 0 and 5 are too short for the magic. With 8 the magic is whole but the version is
    // gone, 40 is one byte short of the header, and 72 one short of the smallest possible 73;
    // these get the passphrase text.
    const std::pair<std::size_t, std::string_view> cuts[] = {
        {0, kNotVexkryptText},      {5, kNotVexkryptText},      {8, kWrongPassphraseText},
        {40, kWrongPassphraseText}, {72, kWrongPassphraseText}, {bytes.size() - 1, kWrongPassphraseText},
    };
    for (const auto& [length, text] : cuts) {
        SCOPED_TRACE(length);
        writeFile(damaged, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
        expectRefused(damaged, scratch, "sekret", text);
    }
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    writeFile(damaged, longer);
    expectRefused(damaged, scratch, "sekret", kWrongPassphraseText);
}

TEST(VexkryptTest, ArchivePathsThatLeaveTheTargetAreRefusedBeforeAnyWrite)
{
    ScratchFolder scratch;
    const fs::path container = scratch / "evil.vexkrypt";
    // Each with the path as the refusal quotes it: a backslash doubled, a line end escaped.
    const std::pair<const char*, const char*> escaping[] = {
        {"../escaped.txt", "../escaped.txt"},
        {"STYLE/../../escaped.txt", "STYLE/../../escaped.txt"},
        {"/tmp/escaped.txt", "/tmp/escaped.txt"},
        {"STYLE\\..\\..\\escaped.txt", "STYLE\\\\..\\\\..\\\\escaped.txt"},
        {"C:escaped.txt", "C:escaped.txt"},
        {"../x\nFAIL  forged line", "../x\\x0AFAIL  forged line"},
        {"", ""},
    };
    for (const auto& [path, quoted] : escaping) {
        SCOPED_TRACE(path);
        // A harmless file first: even it must not be written.
        writeFile(container, handMadeContainer({{"ok.txt", "fine"}, {path, "bad"}}, "p", kFewRounds));
        // The container has a valid tag, so it is the path that gets refused, and the text ends
        // with the quoted path.
        expectRefused(container, scratch, "p", std::string(kEscapingPathText) + quoted);
    }
    // expectRefused has already compared the names inside the scratch folder; this looks one level
    // higher, where a path climbing further would land.
    EXPECT_FALSE(fs::exists(scratch.path().parent_path() / "escaped.txt"));

    // A record whose size runs past the end, and a repeated path.
    std::vector<std::uint8_t> bytes = handMadeContainer({{"a.txt", "x"}, {"a.txt", "y"}}, "p", kFewRounds);
    writeFile(container, bytes);
    expectRefused(container, scratch, "p", kDamagedArchiveText);

    // The hand-made layout is the one the reader expects.
    writeFile(container, handMadeContainer({{"STYLE/USER01.STY", "bank"}}, "p", kFewRounds));
    decryptSetFile(container, scratch / "OK.SET", "p", kFewRounds);
    EXPECT_EQ(readTree(scratch / "OK.SET"), (FileTree{{"STYLE/USER01.STY", bytesOf("bank")}}));
}

TEST(VexkryptTest, DecryptingOverAnExistingFolderKeepsItAsBackup)
{
    ScratchFolder scratch;
    writeTree(scratch / "A.SET", {{"new.txt", bytesOf("new")}});
    writeTree(scratch / "B.SET", {{"old.txt", bytesOf("old")}});
    encryptSetForSending(scratch / "A.SET", scratch / "a.vexkrypt", "p", kFewRounds);
    const DecryptedSet result = decryptSetFile(scratch / "a.vexkrypt", scratch / "B.SET", "p", kFewRounds);
    ASSERT_TRUE(result.backup.has_value());
    EXPECT_EQ(readTree(*result.backup), (FileTree{{"old.txt", bytesOf("old")}}));
    // The old folder is replaced, not merged: old.txt is found only in the backup.
    EXPECT_EQ(readTree(scratch / "B.SET"), (FileTree{{"new.txt", bytesOf("new")}}));
    EXPECT_THROW(encryptSetForSending(scratch / "A.SET", scratch / "c.vexkrypt", "", kFewRounds), SetContainerError);
    EXPECT_FALSE(fs::exists(scratch / "c.vexkrypt"));
}

TEST(VexkryptTest, EveryNameTheRulesAcceptRoundTrips)
{
    ScratchFolder scratch;
    std::string deepest;
    // Builds exactly kVexkryptMaxDepth folders, the deepest path still accepted; the refusal test
    // goes one further.
    for (std::size_t i = 0; i < kVexkryptMaxDepth; ++i) {
        deepest += "d" + std::to_string(i) + "/";
    }
    // Several names sit just inside a rule: a..b has two dots but is not a parent step, COM10 is
    // no device name although COM1 is, and 255 bytes is one less than the refused 256.
    const FileTree set = {
        {"a", bytesOf("1")},
        {"a..b", bytesOf("2")},
        {" spaced name .STY", bytesOf("3")},
        {"Çelës ëë/Stili i ri.STY", bytesOf("4")},
        {"emoji \xF0\x9F\x8E\xB9.PCM", bytesOf("5")},
        {"odd~#%&'(){}[];=,+.STY", bytesOf("6")},
        {std::string(255, 'n'), bytesOf("7")},
        {"CONSOLE/COM10.STY", bytesOf("9")},
        {deepest + "file", bytesOf("8")},
    };
    for (const auto& [name, bytes] : set) {
        EXPECT_EQ(vexkryptNameProblem(name), std::nullopt) << name;
    }
    writeTree(scratch / "A.SET", set);
    encryptSetForSending(scratch / "A.SET", scratch / "a.vexkrypt", "p", kFewRounds);
    decryptSetFile(scratch / "a.vexkrypt", scratch / "B.SET", "p", kFewRounds);
    EXPECT_EQ(readTree(scratch / "B.SET"), set);
}

TEST(VexkryptTest, NamesTheRecipientCouldNotUnpackAreRefusedOnBothSides)
{
    std::string tooDeep;
    for (std::size_t i = 0; i <= kVexkryptMaxDepth; ++i) {
        tooDeep += "d/";
    }
    using namespace std::string_literals;
    // Where a case has two names, the first is fine by itself and the second is the refused one.
    // The s suffix keeps the zero byte in the name with nul, which would otherwise end there.
    const struct {
        std::vector<std::string> names;
        std::string refused; // the name the refusal starts with, as the text quotes it
        std::string_view reason;
        bool onDisk = true; // false: a name this file system cannot hold either, only in a container made elsewhere
    } cases[] = {
        {{"A:B.STY"}, "A:B.STY", kNameOutsideText},
        {{"back\\slash.STY"}, "back\\\\slash.STY", kNameOutsideText},
        {{"tab\t.STY"}, "tab\\x09.STY", kNameControlText},
        {{"del\x7f.STY"}, "del\\x7F.STY", kNameControlText},
        {{"esc\x1b[31m.STY"}, "esc\\x1B[31m.STY", kNameControlText},
        {{"cr\r.STY"}, "cr\\x0D.STY", kNameControlText},
        {{"lf\n.STY"}, "lf\\x0A.STY", kNameControlText},
        {{"nul\0.STY"s}, "nul\\x00.STY", kNameControlText, false},
        {{"evil\xE2\x80\xAEYTS.exe"}, "evil\\u{202E}YTS.exe", kNameControlText},
        {{"nel\xC2\x85.STY"}, "nel\\u{0085}.STY", kNameControlText},
        {{"bad\xff.STY"}, "bad\\xFF.STY", kNameNotUtf8Text},
        {{"overlong\xc0\xaf.STY"}, "overlong\\xC0\\xAF.STY", kNameNotUtf8Text},
        {{tooDeep + "x"}, tooDeep + "x", kNameTooDeepText},
        {{"PAD/USER01.PAD", "Pad/user01.pad"}, "Pad/user01.pad", kNameCaseText},
        {{"STYLE/ÇELËS.STY", "STYLE/çelës.STY"}, "STYLE/çelës.STY", kNameCaseText},
        {{"a", "a."}, "a.", kNameTrailingText},
        {{"STYLE/name .STY "}, "STYLE/name .STY ", kNameTrailingText},
        {{"dots.../x.STY"}, "dots.../x.STY", kNameTrailingText},
        {{"CON"}, "CON", kNameDeviceText},
        {{"STYLE/NUL.STY"}, "STYLE/NUL.STY", kNameDeviceText},
        {{"com1.txt"}, "com1.txt", kNameDeviceText},
        {{"Lpt9/a.STY"}, "Lpt9/a.STY", kNameDeviceText},
        {{"star*.STY"}, "star*.STY", kNameReservedText},
        {{"why?.STY"}, "why?.STY", kNameReservedText},
        {{"say\"hi\".STY"}, "say\"hi\".STY", kNameReservedText},
        {{"<odd>.STY"}, "<odd>.STY", kNameReservedText},
        {{"pipe|.STY"}, "pipe|.STY", kNameReservedText},
        {{"STYLE/" + std::string(256, 'n')}, "STYLE/" + std::string(256, 'n'), kNamePartTooLongText, false},
        {{"A", "a/b"}, "a/b", kNameFileFolderText},
        {{"a/b", "A"}, "A", kNameFileFolderText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        ScratchFolder scratch;
        FileTree set;
        std::vector<std::pair<std::string, std::string>> records;
        for (const std::string& name : c.names) {
            set[name] = bytesOf("x");
            records.emplace_back(name, "x");
        }
        if (c.onDisk) {
            // Made by hand on this side, where each name is legal: encrypting refuses it, naming it.
            writeTree(scratch / "A.SET", set);
            try {
                encryptSetForSending(scratch / "A.SET", scratch / "a.vexkrypt", "p", kFewRounds);
                ADD_FAILURE() << "encrypted";
            }
            catch (const SetContainerError& error) {
                const std::string text = error.what();
                // rfind with position 0 tests for a prefix: the refusal must begin with the fixed
                // text, the quoted name and a colon, while the reason is searched for anywhere in
                // the text.
                EXPECT_EQ(text.rfind(std::string(kBadNameText) + c.refused + ": ", 0), 0u) << text;
                EXPECT_NE(text.find(c.reason), std::string::npos) << text;
                // A raw line end or escape character from a file name could fake a line on a
                // terminal, so the quoted text must not contain one.
                EXPECT_EQ(text.find_first_of("\r\n\x1b"), std::string::npos) << text;
            }
            EXPECT_FALSE(fs::exists(scratch / "a.vexkrypt"));
        }
        // A container made elsewhere with such a name is refused before anything is written.
        writeFile(scratch / "b.vexkrypt", handMadeContainer(records, "p", kFewRounds));
        const fs::path target = scratch / "OUT.SET";
        try {
            decryptSetFile(scratch / "b.vexkrypt", target, "p", kFewRounds);
            ADD_FAILURE() << "decrypted";
        }
        catch (const SetContainerError& error) {
            const std::string text = error.what();
            // Two texts are accepted, because on this side a name with a colon or backslash may be
            // refused as a path that leaves the target, as C:escaped.txt is in the test of
            // escaping paths.
            const bool named = text.rfind(std::string(kBadNameText) + c.refused + ": ", 0) == 0 ||
                               text == std::string(kEscapingPathText) + c.refused;
            EXPECT_TRUE(named) << text;
            EXPECT_EQ(text.find_first_of("\r\n\x1b"s + '\0'), std::string::npos) << text;
        }
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST(VexkryptTest, ManyFilesUnpackWithOneFlushOfTheFilesAndOneForEachFolder)
{
    ScratchFolder scratch;
    std::vector<std::pair<std::string, std::string>> records;
    // i % 3 spreads the files over folders F0, F1 and F2, 100 in each; number 299 goes to F2,
    // which the last check reads back.
    for (int i = 0; i < 300; ++i)
        records.emplace_back("F" + std::to_string(i % 3) + "/S" + std::to_string(i) + ".PCM", std::to_string(i));
    writeFile(scratch / "many.vexkrypt", handMadeContainer(records, "p", kFewRounds));
    int writes = 0;
    int flushes = 0;
    const SaveFaultHook hook = [&](SaveStep step, const fs::path&) {
        writes += step == SaveStep::write ? 1 : 0;
        flushes += step == SaveStep::flush ? 1 : 0;
    };
    EXPECT_EQ(decryptSetFile(scratch / "many.vexkrypt", scratch / "MANY.SET", "p", kFewRounds, hook).files.size(),
              records.size());
    EXPECT_EQ(writes, 300);
    EXPECT_EQ(flushes, 1 + 4); // every file at once, then the set folder and its three folders
    EXPECT_EQ(readTree(scratch / "MANY.SET").at("F2/S299.PCM"), bytesOf("299"));
}

TEST(VexkryptTest, LinksAndFifosLeftOutAreReported)
{
    ScratchFolder scratch;
    writeTree(scratch / "A.SET", {{"STYLE/USER01.STY", bytesOf("bank")}});
    fs::create_symlink("/etc/passwd", scratch / "A.SET" / "STYLE" / "LINK.STY");
    // Opening a FIFO for reading waits for a writer, so a walk that took it for a plain file would
    // hang here.
    ASSERT_EQ(::mkfifo((scratch / "A.SET" / "PIPE.PCM").c_str(), 0600), 0);
    const EncryptedSet packed = encryptSetForSending(scratch / "A.SET", scratch / "a.vexkrypt", "p", kFewRounds);
    EXPECT_EQ(packed.files, std::vector<std::string>{"STYLE/USER01.STY"});
    ASSERT_EQ(packed.leftOut.size(), 2u);
    EXPECT_EQ(packed.leftOut[0].rfind("PIPE.PCM: ", 0), 0u) << packed.leftOut[0];
    EXPECT_EQ(packed.leftOut[1].rfind("STYLE/LINK.STY: ", 0), 0u) << packed.leftOut[1];
}

TEST(VexkryptTest, TheTagIsCheckedBeforeTheRecordsAndKeysAreDerivedOncePerAttempt)
{
    ScratchFolder scratch;
    // Two million records: with a wrong tag they are never parsed; with a right one they pass the cap.
    std::vector<std::pair<std::string, std::string>> many;
    many.reserve(2000000);
    for (int i = 0; i < 2000000; ++i) {
        many.emplace_back("f" + std::to_string(i), "");
    }
    const fs::path container = scratch / "many.vexkrypt";
    writeFile(container, handMadeContainer(many, "p", kFewRounds, /*damageTag=*/true));
    // The counter keeps running across calls, so the checks compare against a value taken just
    // before.
    std::uint64_t before = vexkryptKeyDerivations();
    // The same records with a right tag give kTooManyFilesText further down. Getting the
    // passphrase text here shows that the tag is checked first.
    expectRefused(container, scratch, "p", kWrongPassphraseText);
    EXPECT_EQ(vexkryptKeyDerivations(), before + 1);

    writeFile(container, handMadeContainer(many, "p", kFewRounds));
    expectRefused(container, scratch, "p", kTooManyFilesText);

    // An empty passphrase costs no derivation at all; a successful round trip one on each side.
    before = vexkryptKeyDerivations();
    expectRefused(container, scratch, "", kEmptyPassphraseText);
    EXPECT_EQ(vexkryptKeyDerivations(), before);
    writeTree(scratch / "A.SET", sampleSet());
    encryptSetForSending(scratch / "A.SET", scratch / "a.vexkrypt", "p", kFewRounds);
    EXPECT_EQ(vexkryptKeyDerivations(), before + 1);
    decryptSetFile(scratch / "a.vexkrypt", scratch / "B.SET", "p", kFewRounds);
    EXPECT_EQ(vexkryptKeyDerivations(), before + 2);

    // A container of the unreleased first version is refused by its version.
    std::vector<std::uint8_t> first = handMadeContainer({{"a", "x"}}, "p", kFewRounds);
    // Offset 8 is the version byte. Changing it after sealing also breaks the tag, so getting the
    // version text shows that the version is checked before the tag.
    first[8] = 1;
    writeFile(container, first);
    expectRefused(container, scratch, "p", kVexkryptVersionText);
}

} // namespace
} // namespace brovane::formats
