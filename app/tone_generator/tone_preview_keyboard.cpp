/*
 * Lays a range of notes out as piano keys, finds the key under a point, and turns presses and
 * releases into note messages. noteAt() tests against the geometry keys() returns, so both need
 * the same width to agree. press() and release() send through the hooks, update the held set and
 * then notify, so a listener reads the new set.
 */
#include "app/tone_generator/tone_preview_keyboard.h"

#include "app/shell/text_helpers.h"

#include <utility>

namespace brovane::tone_generator {

namespace {

int pitchClass(int note)
{
    // In C++ the remainder keeps the sign of the dividend: -1 % 12 is -1, and adding 12 before the
    // second remainder gives 11.
    return ((note % 12) + 12) % 12;
}

} // namespace

bool isBlackNote(int note)
{
    const int pc = pitchClass(note);
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

TonePreviewKeyboard::TonePreviewKeyboard(synth_model::TonePreviewHooks hooks, int lowNote, int highNote)
    : m_hooks(std::move(hooks)), m_low(lowNote), m_high(highNote)
{
}

std::vector<PreviewKey> TonePreviewKeyboard::keys(double width) const
{
    int whites = 0;
    for (int n = m_low; n <= m_high; ++n)
        whites += isBlackNote(n) ? 0 : 1;
    std::vector<PreviewKey> result;
    if (whites == 0)
        return result;
    const double w = width / whites;
    std::vector<PreviewKey> blacks;
    int i = 0;
    for (int n = m_low; n <= m_high; ++n) {
        if (isBlackNote(n))
            continue;
        result.push_back({n, false, i * w, w, whiteHeight, pitchClass(n) == 0 ? shell::keyNoteName(n) : ""});
        // A black key straddles the line between its white neighbours: with w = 100, the one after
        // the first white runs from 70 to 130. The test against m_high keeps a black key above the
        // range out.
        if (n < m_high && isBlackNote(n + 1))
            blacks.push_back({n + 1, true, (i + 1) * w - 0.3 * w, 0.6 * w, blackHeight, ""});
        ++i;
    }
    result.insert(result.end(), blacks.begin(), blacks.end());
    return result;
}

std::optional<int> TonePreviewKeyboard::noteAt(double x, double y, double width) const
{
    const auto all = keys(width);
    const auto hit = [&](const PreviewKey& k) { return x >= k.x && x < k.x + k.width && y >= 0 && y < k.height; };
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->black && hit(*it))
            return it->note;
    for (const PreviewKey& k : all)
        if (!k.black && hit(k))
            return k.note;
    return std::nullopt;
}

bool TonePreviewKeyboard::showsHint() const
{
    return !m_hooks.isRunning || !m_hooks.isRunning();
}

void TonePreviewKeyboard::press(int note)
{
    if (m_hooks.playNote)
        m_hooks.playNote(note, velocity, true);
    pressed_.insert(note);
    m_changed.notify();
}

void TonePreviewKeyboard::release(int note)
{
    if (pressed_.erase(note) == 0)
        return;
    if (m_hooks.playNote)
        m_hooks.playNote(note, 0, false);
    m_changed.notify();
}

} // namespace brovane::tone_generator
