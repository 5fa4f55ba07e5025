// libFuzzer entry for synthSetFolderFuzzCase (see synth_set_folder_fuzz.h), in a scratch folder of its own.
#include "app/synth_model/fuzz/synth_set_folder_fuzz.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path scratch = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brovane-fuzz-set-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            __builtin_trap();
        return std::filesystem::path(pattern) / "case";
    }();
    if (!brovane::synth_model::synthSetFolderFuzzCase(data, size, scratch)) {
        __builtin_trap();
    }
    return 0;
}
