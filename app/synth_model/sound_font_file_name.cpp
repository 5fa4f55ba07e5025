#include "app/synth_model/sound_font_file_name.h"

namespace brovane::synth_model {

std::string soundFontFileName(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    for (const char c : name)
        out.push_back(std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos ? c : '_');
    if (out.empty())
        out = "Brovane";
    return out + ".sf2";
}

} // namespace brovane::synth_model
