// Loading the runtime. The runtime stays loaded for the rest of the process once a load succeeded, so the
// failing loads come first (ctest also runs every test in a process of its own).

#include "stems_native/tests/stems_library.h"

namespace brovane::stems_native::testing {
namespace {

const std::string kFakeRuntimes = BROVANE_STEMS_FAKE_RUNTIMES;

struct LoaderCase {
    const char* name;
    std::string folder;   // the runtime folder handed to st_load
    std::string expected; // the whole message, or its beginning when `prefix`
    bool prefix;
};

TEST(StemsLoader, RefusedRuntimesGiveTheirMessages)
{
    StemsLibrary stems;
    ASSERT_TRUE(stems.open()) << stems.library.lastError();
    TemporaryFolder empty;
    TemporaryFolder broken;
    writeFile(broken / "libonnxruntime.so.1", "not a shared library");

    const std::string missing = empty.path().string();
    const std::vector<LoaderCase> cases = {
        {"missing", missing, "libonnxruntime.so.1 mungon: " + missing + "/libonnxruntime.so.1. Riinstalo Brovane.",
         false},
        // A folder that ends in a separator keeps it: the path then holds two in a row.
        {"trailing separator", missing + "/",
         "libonnxruntime.so.1 mungon: " + missing + "//libonnxruntime.so.1. Riinstalo Brovane.", false},
        {"not loadable", broken.path().string(), "libonnxruntime.so.1 nuk u ngarkua (gabimi 8)", true},
        {"no entry point", kFakeRuntimes + "/no_entry", "libonnxruntime.so.1 i pavlefshëm", false},
        {"too old", kFakeRuntimes + "/too_old", "Versioni i libonnxruntime.so.1 nuk përputhet", false},
    };
    const std::u16string model = StemsLibrary::u16(modelPath("separation_standin.onnx").string());
    for (const LoaderCase& c : cases) {
        const std::u16string folder = StemsLibrary::u16(c.folder);
        EXPECT_EQ(stems.load(model.c_str(), folder.c_str(), nullptr, 0, 1), nullptr) << c.name;
        const std::string message = utf8(stems.lastError());
        if (c.prefix) {
            EXPECT_EQ(message.rfind(c.expected, 0), 0u) << c.name << ": " << message;
            EXPECT_NE(message.find("). Mungon Microsoft Visual C++ Runtime (x64): riinstalo versionin e fundit të "
                                   "Brovane."),
                      std::string::npos)
                << message;
        }
        else {
            EXPECT_EQ(message, c.expected) << c.name;
        }
    }
}

TEST(StemsLoader, RuntimeFromTheLibraryFolderStaysLoaded)
{
    StemsLibrary stems;
    ASSERT_TRUE(stems.open());
    // A null model path is a bad argument: no load, no message.
    EXPECT_EQ(stems.load(nullptr, nullptr, nullptr, 0, 1), nullptr);

    StSession first = stems.loadModel(modelPath("separation_standin.onnx"));
    ASSERT_NE(first, nullptr) << utf8(stems.lastError());
    // Once loaded, the runtime is kept: a later folder, even one without a runtime, is not looked at.
    TemporaryFolder empty;
    const std::u16string folder = StemsLibrary::u16(empty.path().string());
    const std::u16string model = StemsLibrary::u16(modelPath("pitch_standin.onnx").string());
    StSession second = stems.load(model.c_str(), folder.c_str(), nullptr, 0, 1);
    EXPECT_NE(second, nullptr) << utf8(stems.lastError());
    stems.free(second);
    stems.free(first);
}

} // namespace
} // namespace brovane::stems_native::testing
