// Archives made by libzip and by Python's zipfile, extracted by the program's own ZIP reader: every entry lands with
// the bytes libzip reads from it.
#include "app/sampler/import/zip_reader.h"
#include "testing/scratch_folder.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using namespace brovane::testing;

// Every file entry as libzip reads it.
FileTree libzipEntries(const fs::path& archive)
{
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is only recorded
    // here. The return below then keeps a null handle out of the later libzip calls.
    EXPECT_NE(zip, nullptr) << error;
    FileTree tree;
    if (zip == nullptr) {
        return tree;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        // A name that ends in a slash is a folder entry with no bytes of its own, and the tree
        // holds files only.
        if (name.ends_with('/')) {
            continue;
        }
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        // stat.size is the uncompressed size, so the buffer holds the whole entry and a short read
        // shows up as a smaller count below.
        std::vector<std::uint8_t> bytes(stat.size);
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(file, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        zip_fclose(file);
        tree[name] = std::move(bytes);
    }
    zip_close(zip);
    return tree;
}

TEST(ZipLibzipPeer, EntriesLibzipWritesExtractAsLibzipReadsThem)
{
    const ScratchFolder folder;
    const fs::path archive = folder / "made.zip";
    std::vector<std::vector<std::uint8_t>> contents;
    for (int i = 0; i < 4; ++i) {
        // The sizes run 70000, 140000, 210000 and 280000, so each is past 65535 bytes and past
        // deflate's 32 KiB window.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(70000 * (i + 1)));
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            // The multipliers 3 to 6 make the four files differ, and k >> 7 changes the pattern
            // each 128 bytes: for i = 0 and k = 128 the byte is 384 ^ 1 = 385, cut to 129.
            bytes[k] = static_cast<std::uint8_t>((k * (i + 3)) ^ (k >> 7));
        }
        contents.push_back(std::move(bytes));
    }
    {
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        const char* names[] = {"a.wav", "Samples/b.wav", "Samples/deep/c.wav", "ünï code.wav"};
        zip_dir_add(zip, "Samples/", ZIP_FL_ENC_UTF_8);
        for (std::size_t i = 0; i < 4; ++i) {
            // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
            // zip_close, so contents is declared outside this block and must outlive it.
            zip_source_t* source = zip_source_buffer(zip, contents[i].data(), contents[i].size(), 0);
            const zip_int64_t index = zip_file_add(zip, names[i], source, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(index, 0);
            // The folder entry took index 0, so the index returned by zip_file_add is used here,
            // not i. Files 0 and 2 are deflated, 1 and 3 stored.
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), i % 2 == 0 ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     0);
        }
        zip_set_archive_comment(zip, "made by the peer", 16);
        // The archive reaches the disk only at this close, so it has to succeed before the
        // extraction below.
        ASSERT_EQ(zip_close(zip), 0);
    }
    fs::create_directories(folder / "out");
    extractZipArchive(archive, folder / "out");
    EXPECT_EQ(readTree(folder / "out"), libzipEntries(archive));
    EXPECT_EQ(readTree(folder / "out").size(), 4u);
}

TEST(ZipLibzipPeer, PythonArchivesWithLocalZip64FieldsExtract)
{
    const ScratchFolder folder;
    const fs::path archive = folder / "python.zip";
    // Local headers with ZIP64 extra fields (the directory keeps plain 32-bit sizes), deflated and stored entries.
    const std::string command = "/usr/bin/python3 -c \"import zipfile,sys\n"
                                "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                                "  with z.open('big.bin','w',force_zip64=True) as f: f.write(bytes(range(256))*300)\n"
                                "  z.writestr('dir/stored.txt',b'stored',compress_type=zipfile.ZIP_STORED)\n"
                                "  z.writestr('deflated.txt',b'abc'*1000,compress_type=zipfile.ZIP_DEFLATED)\n"
                                "  z.comment=b'x'*65535\n\" " +
                                archive.string();
    // The script's archive comment is 65535 bytes, the most its 16-bit length can state, so the
    // end record starts 65557 bytes before the end of the file.
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::create_directories(folder / "out");
    extractZipArchive(archive, folder / "out");
    const FileTree extracted = readTree(folder / "out");
    EXPECT_EQ(extracted, libzipEntries(archive));
    EXPECT_EQ(extracted.size(), 3u);
}

} // namespace
} // namespace brovane::sampler
