// Writes the program's own library to the path given: the build runs it so that a first start has sounds to play.
#include "app/synth_model/built_in_library.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.sf2>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path target = argv[1];
        const auto bytes = brovane::synth_model::buildBuiltInLibraryBytes();
        std::filesystem::create_directories(target.parent_path());
        const std::filesystem::path part = target.string() + ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "cannot write %s\n", part.c_str());
                return 1;
            }
        }
        std::filesystem::rename(part, target);
    }
    catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
