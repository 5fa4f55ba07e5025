#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The engine of this program is the stand-in, chosen before the first binding decides.
    ::setenv("BROVANE_VST_DLL", ENGINE_STUB_PATH, 1);
    ::unsetenv("BROVANE_VST_SILENT");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
