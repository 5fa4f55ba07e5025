#include "app/tone_generator/multisample_picker_state.h"

namespace brovane::tone_generator {

std::string searchFolded(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        }
        // U+00C0..U+00DE (but the multiplication sign U+00D7) are two bytes C3 80..C3 9E; their lower case is 0x20
        // further on.
        else if (c == 0xC3 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) {
                out[i + 1] = static_cast<char>(next + 0x20);
            }
            ++i;
        }
    }
    return out;
}

std::vector<std::size_t> MultisamplePickerState::visible() const
{
    const std::string q = searchFolded(m_query);
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        const auto& s = sounds_[i];
        if (q.empty() || searchFolded(s.name).find(q) != std::string::npos ||
            searchFolded(s.library).find(q) != std::string::npos) {
            rows.push_back(i);
        }
    }
    return rows;
}

std::string MultisamplePickerState::subtitle(const synth_engine::SynthSound& sound)
{
    return sound.library + " · " + sound.key();
}

} // namespace brovane::tone_generator
