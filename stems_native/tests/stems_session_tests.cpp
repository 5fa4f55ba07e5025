// Model sessions and the last-error text.

#include "stems_native/tests/stems_library.h"

#include <atomic>
#include <thread>

namespace brovane::stems_native::testing {
namespace {

class StemsSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(stems.open()) << stems.library.lastError(); }
    StemsLibrary stems;
};

TEST_F(StemsSession, ErrorTextFollowsTheBufferRules)
{
    TemporaryFolder folder;
    EXPECT_EQ(stems.loadModel(folder / "absent.onnx"), nullptr);
    const std::u16string message = stems.lastError();
    ASSERT_GT(message.size(), 4u);
    const auto length = static_cast<std::int32_t>(message.size());

    EXPECT_EQ(stems.error(nullptr, 100), length);
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(stems.error(buffer, 0), length);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(stems.error(buffer, 1), length);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], u'#');
    EXPECT_EQ(stems.error(buffer, 4), length);
    EXPECT_EQ(std::u16string(buffer), message.substr(0, 3));

    // A success leaves the last failure's text in place.
    StSession session = stems.loadModel(modelPath("pitch_standin.onnx"));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(stems.lastError(), message);
    EXPECT_EQ(stems.gpu(session), 0);
    EXPECT_EQ(stems.gpu(nullptr), 0);
    stems.free(session);
    stems.free(nullptr);
}

TEST_F(StemsSession, BadModelFilesFailWithTheRuntimeMessage)
{
    TemporaryFolder folder;
    const std::string model = readFile(modelPath("separation_standin.onnx"));
    writeFile(folder / "truncated.onnx", model.substr(0, model.size() / 2));
    writeFile(folder / "text.onnx", "this is not a model\n");
    writeFile(folder / "empty.onnx", "");
    std::filesystem::create_directory(folder / "folder.onnx");

    for (const char* name : {"absent.onnx", "truncated.onnx", "text.onnx", "empty.onnx", "folder.onnx"}) {
        stems.loadModel(modelPath("pitch_standin.onnx")); // a fresh success between failures
        EXPECT_EQ(stems.loadModel(folder / name), nullptr) << name;
        const std::u16string message = stems.lastError();
        EXPECT_FALSE(message.empty()) << name;
        EXPECT_NE(message, u"Modeli nuk u hap") << name << ": the runtime says why";
    }
}

TEST_F(StemsSession, OptimisedModelIsCachedAndReused)
{
    TemporaryFolder folder;
    const auto model = folder / "model.onnx";
    std::filesystem::copy_file(modelPath("separation_standin.onnx"), model);
    const std::u16string cache = StemsLibrary::u16((folder / "cache.onnx").string());

    StSession built = stems.loadModel(model, cache, 1);
    ASSERT_NE(built, nullptr) << utf8(stems.lastError());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "cache.onnx"));
    EXPECT_FALSE(std::filesystem::exists(folder / "cache.onnx.tmp"));
    stems.free(built);

    // The cache opens on its own: the model file is no longer needed.
    std::filesystem::remove(model);
    StSession cached = stems.loadModel(model, cache, 1);
    ASSERT_NE(cached, nullptr) << utf8(stems.lastError());
    EXPECT_EQ(stems.outputs(cached), 1);
    stems.free(cached);

    // A cache that does not open is rebuilt from the model when optimising, and the model is used.
    std::filesystem::copy_file(modelPath("separation_standin.onnx"), model);
    writeFile(folder / "cache.onnx", "damaged");
    StSession rebuilt = stems.loadModel(model, cache, 1);
    ASSERT_NE(rebuilt, nullptr) << utf8(stems.lastError());
    EXPECT_GT(std::filesystem::file_size(folder / "cache.onnx"), 7u);
    stems.free(rebuilt);

    // Without the optimise flag a damaged cache is left alone and the model opens unoptimised.
    writeFile(folder / "cache.onnx", "damaged");
    StSession plain = stems.loadModel(model, cache, 0);
    ASSERT_NE(plain, nullptr) << utf8(stems.lastError());
    EXPECT_EQ(readFile(folder / "cache.onnx"), "damaged");
    stems.free(plain);
}

TEST_F(StemsSession, CachePathThatIsAFolderOpensTheModel)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "cache");
    const std::u16string cache = StemsLibrary::u16((folder / "cache").string());
    StSession session = stems.loadModel(modelPath("separation_standin.onnx"), cache, 1);
    ASSERT_NE(session, nullptr) << utf8(stems.lastError());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "cache"));
    // The optimised model cannot replace a folder and stays beside it until the next build of the cache.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "cache.tmp"));
    stems.free(session);
}

TEST_F(StemsSession, ConcurrentFailuresLeaveOneWholeMessage)
{
    // Workers fail at the same time with texts that differ only in the model's name; a reader meanwhile must
    // always see one of them whole.
    TemporaryFolder folder;
    stems.loadModel(folder / "absent-start.onnx");
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i)
                stems.loadModel(folder / ("absent-" + std::to_string(w) + ".onnx"));
        });
    }
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = utf8(stems.lastError());
            if (!text.empty()) {
                ASSERT_NE(text.find("absent-"), std::string::npos) << text;
            }
        }
    });
    for (auto& worker : workers)
        worker.join();
    done = true;
    reader.join();
    const std::string last = utf8(stems.lastError());
    EXPECT_NE(last.find(".onnx"), std::string::npos) << last;
}

} // namespace
} // namespace brovane::stems_native::testing
