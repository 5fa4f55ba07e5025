#include "app/synth_model/sound_font_file_name.h"

#include "platform/text.h"

namespace brovane::synth_model {

namespace {

constexpr std::size_t kMostNameBytes = 255 - 4; // room for ".sf2"

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string soundFontFileName(std::string_view name)
{
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    // A set's name may hold anything: controls, trailing dots, a reserved device name. The portable form keeps it a
    // plain name inside the library folder.
    std::string out = name.empty() ? std::string() : platform::portableFileName(name);
    if (out == "_" && name.find_first_of("\\/:*?\"<>|_") == std::string_view::npos)
        out.clear(); // nothing of the name was left
    if (out.size() > kMostNameBytes) {
        std::size_t cut = kMostNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        while (!out.empty() && (out.back() == '.' || out.back() == ' '))
            out.pop_back();
    }
    if (out.empty())
        out = "Brovane";
    return out + ".sf2";
}

} // namespace brovane::synth_model
