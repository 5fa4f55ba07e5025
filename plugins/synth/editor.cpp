/*
 * Builds the synth's editor window and carries changes both ways between its controls and the
 * synth. Controls report an id and a value to handleEditorMessage, which stores into the synth's
 * state; the keys and pads post notes instead. Changes made elsewhere are noticed by onTimer,
 * which compares generation counters and calls syncFromState to refill the controls. A picker
 * program run as a child supplies files to add, read through the host's run loop or the timer.
 * attached opens the window and closeEditor takes it down in a fixed order around m_uiLock.
 */
#include "plugins/synth/editor.h"

#include "plugins/common/view/x11_embed.h"
#include "plugins/synth/plugin.h"
#include "plugins/synth/scales.h"
#include "plugins/synth/state_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace brovane::plugins::synth::vst {

namespace fs = std::filesystem;
using view::Rect;

namespace {

constexpr const char* tonicNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
// In seconds, in the order of the entries of m_glideChoice, whose position indexes this table;
// entry 0 means off.
constexpr float glideChoices[4] = {0.0f, 0.05f, 0.15f, 0.4f};
constexpr const char* firstSoundLine = "Nga stili (zgjedh vetë sipas Bank/Program)";

// A rectangle of a field's own coordinates in the window's.
Rect inWindow(Rect r, const Rect& area)
{
    r.x += area.x;
    r.y += area.y;
    return r;
}

int rounded(double value)
{
    return static_cast<int>(std::lround(value)); // halves away from zero
}

// Divisions by a client size treat anything below 2 pixels as 1.
int divisor(int size)
{
    return size < 2 ? 1 : size;
}

} // namespace

// Counts white keys from the left, seven to an octave, starting at note 36: key 9 is 36 + 12 plus
// the offset of the third white key.
int whiteKeyNote(int i)
{
    return 36 + 12 * (i / 7) + whiteKeyOffsets[static_cast<std::size_t>(i % 7)];
}

// Within an octave the white keys at 2 and 6 have no black key after them. The bound at 34 matters
// for key 35, which starts a new octave at the right edge and would otherwise pass the test.
bool hasBlackKeyAfter(int i)
{
    return i >= 0 && i <= 34 && i % 7 != 2 && i % 7 != 6;
}

// Both edges are cut from the exact fractional width, so rounding never adds up across the
// keyboard. One pixel stays free as a gap: at width 828 a key takes 23, and key 1 spans x 23 with
// width 22.
Rect whiteKeyRect(int i, int width, int height)
{
    const double w = divisor(width) / 36.0;
    const int x0 = static_cast<int>(i * w);
    const int x1 = static_cast<int>((i + 1) * w) - 1;
    return {x0, 0, x1 - x0, height};
}

Rect blackKeyRect(int i, int width, int height)
{
    const double w = divisor(width) / 36.0;
    const int x0 = static_cast<int>((i + 1) * w - 0.3 * w);
    const int x1 = static_cast<int>(0.3 * w + (i + 1) * w);
    return {x0, 0, x1 - x0, height * 3 / 5};
}

// The inverse of the two rectangles above. In the upper three fifths, the outer 0.3 of a white key
// belongs to its black neighbour. With width 828, x 20 lies in white key 0 past 16.1, so it gives
// that key's note plus one. A point outside the width counts as the first or last white key.
int keyNoteAt(int x, int y, int width, int height)
{
    const double w = divisor(width) / 36.0;
    const int e = std::clamp(static_cast<int>(x / w), 0, 35);
    const int d = e % 7;
    const int white = whiteKeyNote(e);
    if (y < height * 3 / 5) {
        const double r = x - e * w;
        if (r < 0.3 * w && d != 0 && d != 3)
            return white - 1;
        // Key 35 has d = 0, which would otherwise claim a black key beyond the right edge.
        if (r > 0.7 * w && d != 2 && d != 6 && e < 35)
            return white + 1;
    }
    return white;
}

// Pads run left to right, then down, four to a row, each inset by 2 pixels in its cell. In the 180
// by 132 area, pad 5 is at 47, 35 and measures 41 by 29.
Rect padRect(int pad, int width, int height)
{
    const int cw = width / 4;
    const int ch = height / 4;
    const int c = pad % 4;
    const int r = pad / 4;
    return {cw * c + 2, ch * r + 2, cw - 4, ch - 4};
}

// Works on whole cells, so the gaps between drawn pads respond too, and a point outside goes to
// the nearest edge cell. In 180 by 132, the point 100, 40 gives column 2 and row 1, pad 6.
int padAt(int x, int y, int width, int height)
{
    const int column = std::clamp(x * 4 / divisor(width), 0, 3);
    const int row = std::clamp(y * 4 / divisor(height), 0, 3);
    return column + 4 * row;
}

// Shows only the last part of the source, cut after a slash of either kind; a source without one,
// such as a built-in sound's, is shown whole.
std::string soundListText(const LibrarySound& sound)
{
    const std::size_t slash = sound.source.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? sound.source : sound.source.substr(slash + 1);
    return view::toWide(sound.name) + "   ·   " + std::to_string(sound.bank) + ":" + std::to_string(sound.program) +
           "   ·   " + view::toWide(file);
}

// Hands the picker's readable output to the view, on the host's run loop.
class SynthView::PickerWatch final : public Steinberg::Linux::IEventHandler {
  public:
    explicit PickerWatch(SynthView& view) : m_view(view) {}
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { m_view.onPickerOutput(); }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IEventHandler::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            *obj = static_cast<Steinberg::Linux::IEventHandler*>(this);
            // No addRef on the way out, because the counts here are constant and the view alone
            // decides the watch's lifetime.
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The view owns the watch; the run loop's references never free it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

  private:
    SynthView& m_view;
};

// Only wires callbacks and defaults; the window is made when the host attaches the view.
SynthView::SynthView(Synth& owner)
    : common::View(owner.unknown(), editorWidth, editorHeight), synth(owner), presets(owner)
{
    presets.nameEdit = t("Preseti im");
    presets.showMessage = [this](const std::string&, const std::string& text) { showMessage(t(text)); };
    // The command is made through a replaceable function. Both letter cases are listed so that
    // files match even where the pattern is case-sensitive.
    pickerCommand = [title = t("Shto SF2 / WAV")] {
        return view::fileDialogCommand(title, {"*.sf2", "*.SF2", "*.wav", "*.WAV"});
    };
}

// The window's and the embed's callbacks capture `this`, so they must be gone before the members
// are destroyed.
SynthView::~SynthView()
{
    closeEditor();
}

// Refuses a null parent or an unsupported type without touching an editor that is already open.
// closeEditor must run before the lock is taken: destroying an old embed waits for its thread,
// which may need this same lock.
Steinberg::tresult PLUGIN_API SynthView::attached(void* parent, Steinberg::FIDString type)
{
    if (isPlatformTypeSupported(type) != Steinberg::kResultTrue || parent == nullptr)
        return Steinberg::kResultFalse;
    closeEditor();
    std::lock_guard lock(m_uiLock);
    openEditor();
    // The window has to be fully built first, since timer and event callbacks can start from here
    // on. They wait on m_uiLock when they come from the embed's own thread.
    m_embed = view::X11Embed::open(
        reinterpret_cast<unsigned long>(parent), *m_window, m_uiLock, frame(), [this] { onTimer(); },
        [this] { closeEditor(); });
    // Without a display nothing would drive the window, so it is dropped again and the host is
    // told that attaching failed.
    if (!m_embed) {
        closeEditor();
        return Steinberg::kResultFalse;
    }
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API SynthView::removed()
{
    closeEditor();
    return Steinberg::kResultOk;
}

void SynthView::showMessage(const std::string& text)
{
    if (m_window)
        m_window->showMessage(text);
}

// Zero-based. Falls back to channel 0 when the window is closed or no line is selected, so the
// result can index the synth's channels directly.
int SynthView::selectedChannel() const
{
    return m_channelList != nullptr && m_channelList->selected >= 0 ? m_channelList->selected : 0;
}

// Usable without an embed. The lists are filled before syncFromState, which selects lines in them;
// fillScaleList would clear a scale selection made earlier.
void SynthView::openEditor()
{
    closeEditor();
    m_window = std::make_unique<view::Window>(editorWidth, editorHeight);
    build();
    fillScaleList();
    presets.refreshPresetList();
    m_presetCombo->items = presets.presetNames;
    m_presetCombo->select(presets.selected);
    syncFromState();
}

void SynthView::closeEditor()
{
    // The embed's own thread, when it has one, ends before what it reads goes; it may be waiting for the lock.
    std::unique_ptr<view::X11Embed> embed;
    {
        // Moving the embed out under the lock leaves m_embed null, so a nested or repeated call
        // finds nothing more to destroy. The braces release the lock before the reset below.
        std::lock_guard lock(m_uiLock);
        embed = std::move(m_embed);
    }
    embed.reset();
    std::lock_guard lock(m_uiLock);
    stopPicker();
    // The pads and keys let go of what they hold, so no note hangs once the window is gone.
    if (m_window)
        m_window->loseCapture();
    // Goes after loseCapture, because the release handlers it triggers still use the window and
    // the key and pad controls.
    m_window.reset();
    // selectedChannel tests m_channelList rather than m_window, so this pointer may not outlive
    // the window that owns the control.
    m_channelList = m_soundList = nullptr;
    m_keys = m_pads = nullptr;
}

// Creates the controls at fixed pixel positions; the window owns them and the members only point
// at them. Values are not set here, that is left to syncFromState. paintLabels draws the captions
// from its own coordinates, so a control moved here needs its caption moved there.
void SynthView::build()
{
    view::Window& w = *m_window;
    // Binds a control's id into its callback, so one handler serves them all. Plain buttons have
    // no value and send 0.
    auto message = [this](int id) { return [this, id](int value) { handleEditorMessage({id, value}); }; };
    auto click = [this](int id) { return [this, id] { handleEditorMessage({id, 0}); }; };

    m_channelList = &w.add<view::ListBox>(channelListId, Rect{16, 76, 270, 148});
    m_channelList->onSelect = message(channelListId);
    m_soundList = &w.add<view::ListBox>(soundListId, Rect{298, 76, 546, 148});
    m_soundList->onSelect = message(soundListId);
    w.add<view::Button>(addFilesId, Rect{470, 16, 130, 30}, t("Shto SF2 / WAV")).onClick = click(addFilesId);
    w.add<view::Button>(removeFileId, Rect{608, 16, 110, 30}, t("Hiq skedarin")).onClick = click(removeFileId);
    w.add<view::Button>(reloadId, Rect{726, 16, 118, 30}, t("Rilexo")).onClick = click(reloadId);
    m_volume = &w.add<view::Trackbar>(volumeId, Rect{70, 234, 216, 26}, 0, 150, false);
    m_volume->onMove = message(volumeId);
    m_scaleCombo = &w.add<view::Combo>(scaleComboId, Rect{352, 232, 150, 24}, 300);
    m_scaleCombo->onSelect = message(scaleComboId);
    m_tonicCombo = &w.add<view::Combo>(tonicComboId, Rect{560, 232, 64, 24}, 300);
    m_tonicCombo->items.assign(std::begin(tonicNames), std::end(tonicNames));
    m_tonicCombo->onSelect = message(tonicComboId);
    m_glide = &w.add<view::Trackbar>(glideSliderId, Rect{680, 234, 164, 26}, 0, 200, false);
    m_glide->onMove = message(glideSliderId);
    m_presetCombo = &w.add<view::Combo>(presetComboId, Rect{70, 268, 190, 24}, 300);
    // The presets are listed again each time the combo opens, so ones saved since then appear.
    m_presetCombo->onOpen = [this] {
        presets.refreshPresetList();
        m_presetCombo->items = presets.presetNames;
        m_presetCombo->select(presets.selected);
    };
    m_presetCombo->onSelect = message(presetComboId);
    m_presetName = &w.add<view::Edit>(presetNameId, Rect{268, 269, 150, 24}, presets.nameEdit);
    w.add<view::Button>(savePresetId, Rect{426, 268, 110, 26}, t("Ruaj presetin")).onClick = click(savePresetId);
    w.add<view::Button>(saveScaleId, Rect{544, 268, 110, 26}, t("Ruaj shkallën")).onClick = click(saveScaleId);
    m_glideChoice = &w.add<view::Combo>(glideChoiceId, Rect{714, 268, 130, 24}, 200);
    m_glideChoice->items = {"Glide: Off", "Glide: 50 ms", "Glide: 150 ms", "Glide: 400 ms"};
    m_glideChoice->onSelect = message(glideChoiceId);
    for (int i = 0; i < 12; ++i) {
        // Tuner `i` has the id microtunerId + i; handleEditorMessage subtracts the base to find
        // the note again, so the twelve ids must stay free for this.
        m_tuners[static_cast<std::size_t>(i)] =
            &w.add<view::Trackbar>(microtunerId + i, Rect{16 + 52 * i, 326, 40, 104}, 0, 200, true);
        m_tuners[static_cast<std::size_t>(i)]->onMove = message(microtunerId + i);
    }
    m_pads = &w.add<view::Custom>(padsId, Rect{664, 316, 180, 132});
    m_pads->onPaint = [this](view::Painter& p) { paintPads(p); };
    m_pads->onPress = [this](int x, int y) { handlePadsMessage(true, x, y); };
    m_pads->onRelease = [this] { handlePadsMessage(false, 0, 0); };

    struct Check {
        int id;
        const char* text;
        Rect rect;
    };
    for (const Check& c :
         {Check{reverbOnId, "Reverb", {16, 462, 82, 24}}, Check{chorusOnId, "Chorus", {430, 462, 82, 24}},
          Check{delayOnId, "Delay", {16, 494, 82, 24}}}) {
        auto& box = w.add<view::CheckBox>(c.id, c.rect, c.text);
        box.onClick = [this, id = c.id](bool on) { handleEditorMessage({id, on ? 1 : 0}); };
        // The slot comes from the id, which needs the reverb, delay and chorus ids to be
        // consecutive in that order, whatever order the boxes are listed in.
        m_effectChecks[static_cast<std::size_t>(c.id - reverbOnId)] = &box;
    }
    struct Slider {
        int entry;
        Rect rect;
    };
    // `entry` is an index into the synth's effectValues. It is added to the id and used as the
    // slot too, so slots 0, 3 and 7 get no slider.
    for (const Slider& s :
         {Slider{1, {150, 462, 104, 24}}, Slider{2, {300, 462, 104, 24}}, Slider{8, {564, 462, 104, 24}},
          Slider{4, {150, 494, 104, 24}}, Slider{5, {300, 494, 104, 24}}, Slider{6, {476, 494, 104, 24}}}) {
        auto& slider = w.add<view::Trackbar>(effectSliderId + s.entry, s.rect, 0, 100, false);
        slider.onMove = message(effectSliderId + s.entry);
        m_effectSliders[static_cast<std::size_t>(s.entry)] = &slider;
    }
    // Steps through reverb, delay and chorus, 210 pixels apart. The three send ids must be
    // consecutive, since the handler names them one by one.
    for (int k = 0; k < 3; ++k) {
        auto& slider = w.add<view::Trackbar>(reverbSendId + k, Rect{214 + 210 * k, 528, 104, 24}, 0, 100, false);
        slider.onMove = message(reverbSendId + k);
        m_sends[static_cast<std::size_t>(k)] = &slider;
    }
    m_keys = &w.add<view::Custom>(keysId, Rect{16, 566, 828, 70});
    m_keys->onPaint = [this](view::Painter& p) { paintKeys(p); };
    m_keys->onPress = [this](int x, int y) { handleKeysMessage(true, x, y); };
    m_keys->onRelease = [this] { handleKeysMessage(false, 0, 0); };
    w.paintBackground = [this](view::Painter& p) { paintLabels(p); };
}

// The Albanian text is itself the lookup key, so rewording it in a call also means changing the
// table behind editorText.
std::string SynthView::t(std::string_view albanian) const
{
    return std::string(editorText(albanian, m_english));
}

// Reads the tuning and the library snapshot afresh at each paint, so a changed value shows as soon
// as the window is invalidated. Without a library the summary counts are zero.
void SynthView::paintLabels(view::Painter& p)
{
    p.text(16, 18, "Brovane Synth", view::accent, 20, true);
    std::size_t sounds = 0, files = 0, failed = 0;
    if (library) {
        sounds = library->sounds.size();
        files = library->loadedFiles.size();
        failed = library->failedFiles.size();
    }
    const std::string summary = librarySummary(sounds, files, failed, m_english);
    struct Label {
        int x, y;
        std::string text;
        int room = 0; // the width up to the control beside it; 0 where nothing follows
    };
    const Label labels[] = {{16, 56, "Kanalet"},
                            {298, 56, summary},
                            {16, 238, "Volumi", 58},
                            {298, 238, "Shkalla", 52},
                            {512, 238, "Tonika", 46},
                            {632, 238, "Glide", 52},
                            {16, 272, "Preseti", 52},
                            {16, 306, "Mikrotuner (cent, nga tonika)"},
                            {664, 298, "Drum pads (kanali 10)"},
                            {104, 466, "Niveli", 44},
                            {258, 466, "Salla", 40},
                            {518, 466, "Niveli", 44},
                            {104, 498, "Koha", 44},
                            {258, 498, "Kthimi", 40},
                            {430, 498, "Niveli", 44},
                            {16, 532, "Dërgimi i kanalit:"},
                            {166, 532, "Reverb"},
                            {376, 532, "Delay"},
                            {586, 532, "Chorus"}};
    for (const Label& l : labels) {
        // A word longer in the editor's language than the room before its control takes a smaller type.
        const std::string text = t(l.text);
        double size = 13;
        // Shrinks by half a point at a time from 13 and stops at 9 even if the text is still too
        // wide.
        while (l.room > 0 && size > 9 && p.textWidth(text, size) > l.room)
            size -= 0.5;
        p.text(l.x, l.y, text, view::labelColour, size);
    }
    // The 52-pixel step matches the spacing of the tuner sliders, which puts each note name and
    // its cents under its own slider.
    for (std::size_t i = 0; i < 12; ++i)
        p.text(16 + 52 * static_cast<int>(i), 434,
               std::string(tonicNames[i]) + " " + std::to_string(rounded(synth.tuningCents[i].load())),
               view::labelColour);
}

void SynthView::paintKeys(view::Painter& p)
{
    const Rect area = m_keys->rect;
    p.fill(area, view::background);
    for (int i = 0; i < 36; ++i) {
        p.fill(inWindow(whiteKeyRect(i, area.w, area.h), area),
               whiteKeyNote(i) == pressedKey ? view::accent : view::Colour{236, 237, 240});
    }
    // A second pass, because black keys overlap two white ones and would be partly covered if
    // drawn in turn with them.
    for (int i = 0; i < 35; ++i) {
        if (!hasBlackKeyAfter(i))
            continue;
        p.fill(inWindow(blackKeyRect(i, area.w, area.h), area),
               whiteKeyNote(i) + 1 == pressedKey ? view::accent : view::Colour{30, 32, 36});
    }
}

void SynthView::paintPads(view::Painter& p)
{
    const Rect area = m_pads->rect;
    p.fill(area, view::background);
    for (int pad = 0; pad < 16; ++pad) {
        const Rect r = inWindow(padRect(pad, area.w, area.h), area);
        const bool held = pad == pressedPad;
        p.fill(r, held ? view::accent : view::Colour{52, 58, 68});
        // The pad's name whole: a long one takes a smaller type, and a second line, rather than being cut to "Clo…".
        const std::string_view label = drumPads[static_cast<std::size_t>(pad)].label;
        const view::Colour colour = held ? view::background : view::textColour;
        // The largest size from 13 down to 9 at which the text leaves 3 pixels free on either
        // side; 9 is returned even when that is too wide.
        const auto sizeFor = [&p, &r](std::string_view text) {
            double size = 13;
            while (size > 9 && p.textWidth(text, size) > r.w - 6)
                size -= 0.5;
            return size;
        };
        const std::size_t space = label.find(' ');
        // Stays on one line if it fits at some allowed size or has no space to break at. Otherwise
        // it is split at the first space, and a later space stays in the second line.
        if (p.textWidth(label, sizeFor(label)) <= r.w - 6 || space == std::string_view::npos) {
            p.centred(r, label, colour, sizeFor(label));
        }
        else {
            const std::string_view first = label.substr(0, space);
            const std::string_view second = label.substr(space + 1);
            // Both lines use the smaller of the two sizes, so the halves of one name look alike.
            const double size = std::min(sizeFor(first), sizeFor(second));
            p.centred(Rect{r.x, r.y + 2, r.w, r.h / 2 - 2}, first, colour, size);
            p.centred(Rect{r.x, r.y + r.h / 2, r.w, r.h / 2 - 2}, second, colour, size);
        }
    }
}

// Turns a press into a note-on for the selected channel and the release into a note-off.
// pressedKey is -1 while nothing is held and otherwise keeps the note, since the release comes
// without usable coordinates.
void SynthView::handleKeysMessage(bool down, int x, int y)
{
    if (down) {
        // One key at a time: a second press would overwrite pressedKey, and the first note could
        // no longer be released.
        if (pressedKey >= 0)
            return;
        const int note = keyNoteAt(x, y, m_keys->rect.w, m_keys->rect.h);
        // A full ring refuses the note, so nothing is held that could not be let go.
        if (synth.postEditorEvent({1, selectedChannel(), note, 110}, pressedPad >= 0 ? 1 : 0))
            pressedKey = note;
    }
    else {
        if (pressedKey < 0)
            return;
        synth.postEditorEvent({0, selectedChannel(), pressedKey, 0});
        pressedKey = -1;
    }
    m_window->invalidate();
}

// Works like the keyboard but always plays on channel 9, counted from zero, which the label shows
// as 10. pressedPad holds the pad's index, not its note, so paintPads can compare it directly.
void SynthView::handlePadsMessage(bool down, int x, int y)
{
    if (down) {
        if (pressedPad >= 0)
            return;
        const int pad = padAt(x, y, m_pads->rect.w, m_pads->rect.h);
        if (synth.postEditorEvent({1, 9, drumPads[static_cast<std::size_t>(pad)].note, 100}, pressedKey >= 0 ? 1 : 0))
            pressedPad = pad;
    }
    else {
        if (pressedPad < 0)
            return;
        synth.postEditorEvent({0, 9, drumPads[static_cast<std::size_t>(pressedPad)].note, 0});
        pressedPad = -1;
    }
    m_window->invalidate();
}

// The first built-in scale whose twelve values all lie within 0.01 cent of the tuning, or -1. The
// tonic plays no part in the match.
int SynthView::findBuiltInScale() const
{
    for (std::size_t s = 0; s < builtInScales.size(); ++s) {
        bool all = true;
        for (std::size_t i = 0; i < 12 && all; ++i)
            all = std::fabs(synth.tuningCents[i].load() - builtInScales[s].cents[i]) <= 0.01f;
        if (all)
            return static_cast<int>(s);
    }
    return -1;
}

void SynthView::updateTuningSliders()
{
    if (!m_window)
        return;
    // The sliders run backwards: position 0 is +100 cents, 100 is untuned and 200 is -100. A
    // tuning of 14 cents goes to position 86. Rounding affects only the display, as nothing is
    // stored back from here.
    for (std::size_t i = 0; i < 12; ++i)
        m_tuners[i]->setPosition(100 - rounded(synth.tuningCents[i].load()));
    m_window->invalidate();
}

// Refills the controls from the synth and the current library, for the channel selected at the
// moment. Called when the editor opens, when the channel or its sound changes, and from onTimer
// when a generation counter has moved.
void SynthView::syncFromState()
{
    if (!m_window)
        return;
    {
        // Taken before the library itself. If a newer one appears between the two reads, the
        // number kept here is the old one and onTimer syncs once more.
        std::lock_guard lock(libraryMutex);
        seenLibraryGeneration = libraryGeneration.load();
    }
    library = currentLibrary();
    // The keys as they will be: one handed over and still waiting shows already.
    const std::array<std::string, 16> keys = synth.soundKeysAsTheyWillBe();
    // Searches from the end, so among sounds with the same key the last one counts. An empty key,
    // or one the library no longer has, gives -1.
    auto lastSoundWithKey = [this](const std::string& key) -> int {
        if (key.empty() || !library)
            return -1;
        for (std::size_t i = library->sounds.size(); i-- > 0;)
            if (makeSoundKey(library->sounds[i]) == key)
                return static_cast<int>(i);
        return -1;
    };
    // Read before the list is emptied, as the selection is what tells the channel; it is put back
    // once the lines are refilled.
    const int remembered = selectedChannel();
    m_channelList->clear();
    for (std::size_t c = 0; c < 16; ++c) {
        const int sound = lastSoundWithKey(keys[c]);
        m_channelList->items.push_back(channelLine(
            static_cast<int>(c) + 1,
            sound < 0 ? t("Nga stili") : view::toWide(library->sounds[static_cast<std::size_t>(sound)].name),
            m_english));
    }
    m_channelList->select(remembered);
    const auto channel = static_cast<std::size_t>(remembered);

    m_soundList->clear();
    m_soundList->items.push_back(t(firstSoundLine));
    if (library)
        for (const LibrarySound& sound : library->sounds)
            m_soundList->items.push_back(soundListText(sound));
    m_soundList->select(lastSoundWithKey(keys[channel]) + 1);

    const ChannelSettings& settings = synth.channels[channel];
    const float glideTime = settings.glideTime.load();
    const bool glideOn = settings.glideOn.load();
    m_volume->setPosition(rounded(settings.volume.load() * 100));
    m_glide->setPosition(glideOn ? rounded(glideTime * 100) : 0);
    m_scaleCombo->select(findBuiltInScale());
    m_tonicCombo->select(synth.tonic.load());
    // -1 means that the time is none of the fixed choices. A glide of 0.15 s selects entry 2, one
    // of 0.1 s selects nothing, and glide switched off or at zero selects entry 0.
    int choice = -1;
    if (!glideOn || glideTime <= 0)
        choice = 0;
    else
        for (int s = 1; s < 4; ++s)
            if (std::fabs(glideTime - glideChoices[s]) <= 0.001f)
                choice = s;
    m_glideChoice->select(choice);
    const std::size_t checkEntries[3] = {reverbOn, delayOn, chorusOn};
    for (std::size_t k = 0; k < 3; ++k)
        m_effectChecks[k]->checked = synth.effectValues[checkEntries[k]].load() >= 0.5f;
    m_sends[0]->setPosition(rounded(settings.reverbSend.load() * 100));
    m_sends[1]->setPosition(rounded(settings.delaySend.load() * 100));
    m_sends[2]->setPosition(rounded(settings.chorusSend.load() * 100));
    // Covers the slots by effect index and skips those for which build made no slider.
    for (std::size_t k = 0; k < 9; ++k)
        if (m_effectSliders[k] != nullptr)
            m_effectSliders[k]->setPosition(rounded(synth.effectValues[k].load() * 100));
    seenStateGeneration = synth.stateGeneration.load();
    updateTuningSliders();
}

int SynthView::pickerPid() const
{
    return m_picker ? m_picker->pid() : -1;
}

// Starts at most one picker at a time. If no dialog program is found or it fails to start, the
// message names the folder where files can be put by hand.
void SynthView::startPicker()
{
    if (m_picker)
        return;
    const auto command = pickerCommand ? pickerCommand() : std::nullopt;
    auto child = std::make_unique<view::ChildOutput>();
    if (!command || !child->start(*command)) {
        showMessage(t("Nuk u gjet zgjedhësi i skedarëve (zenity ose kdialog). Vendosi skedarët te ") +
                    libraryFolderPath().string() + t(" dhe shtyp \"Rilexo\"."));
        return;
    }
    m_picker = std::move(child);
    // Prefers the host's run loop, which reports output as soon as it comes. On success
    // queryInterface hands over a reference that stopPicker must release. A null m_pickerLoop
    // means onTimer polls instead.
    if (frame() != nullptr &&
        frame()->queryInterface(Steinberg::Linux::IRunLoop::iid, reinterpret_cast<void**>(&m_pickerLoop)) ==
            Steinberg::kResultOk &&
        m_pickerLoop != nullptr) {
        if (!m_pickerWatch)
            m_pickerWatch = std::make_unique<PickerWatch>(*this);
        m_pickerLoop->registerEventHandler(m_pickerWatch.get(), m_picker->fd());
    }
    else {
        m_pickerLoop = nullptr;
    }
}

// Takes the watch off the run loop before the picker is destroyed, so the loop does not keep
// watching a descriptor that is no longer the picker's. m_pickerWatch itself is kept, as this can
// run inside its own onFDIsSet.
void SynthView::stopPicker()
{
    if (m_pickerLoop != nullptr) {
        m_pickerLoop->unregisterEventHandler(m_pickerWatch.get());
        m_pickerLoop->release();
        m_pickerLoop = nullptr;
    }
    // Kills and reaps a picker still running.
    m_picker.reset();
}

void SynthView::onPickerOutput()
{
    // Output may arrive in pieces; nothing is used until the child has closed it.
    if (!m_picker || !m_picker->readAvailable())
        return;
    std::vector<fs::path> files;
    for (const std::string& line : m_picker->lines())
        files.emplace_back(line);
    // The paths were copied out first because this destroys the picker holding them. It also
    // allows a new picker to be started. A cancelled dialog leaves no lines, so nothing is added.
    stopPicker();
    if (!files.empty())
        addLibraryFiles([&] { return files; });
}

// Polls for changes made outside the controls, such as a library that finished loading in the
// background. Comparing the counters keeps an idle tick from rebuilding the lists.
void SynthView::onTimer()
{
    if (!m_window)
        return;
    if (m_picker && m_pickerLoop == nullptr)
        onPickerOutput();
    if (libraryGeneration.load() != seenLibraryGeneration || synth.stateGeneration.load() != seenStateGeneration)
        syncFromState();
}

// `line` is a position in the sound list: 0 hands over an empty key, n the key of sound n - 1 in
// the snapshot the list was filled from.
void SynthView::chooseSound(int line)
{
    const int channel = selectedChannel();
    std::string key;
    if (line > 0 && library && line <= static_cast<int>(library->sounds.size()))
        key = makeSoundKey(library->sounds[static_cast<std::size_t>(line - 1)]);
    synth.handOverSoundKey(channel, std::move(key));
    syncFromState();
    // When several sounds share a key, the sync has selected the last of them; this puts the
    // selection back on the line that was clicked.
    m_soundList->select(line);
}

// Zero or less switches glide off as well as storing the time, which is why syncFromState checks
// both.
void SynthView::setChannelGlide(float seconds)
{
    ChannelSettings& settings = synth.channels[static_cast<std::size_t>(selectedChannel())];
    settings.glideTime.store(seconds);
    settings.glideOn.store(seconds > 0);
}

// The single entry for changes made by the controls. Does nothing once the window is gone.
// Per-channel values go to the selected channel, while effects, tuning and tonic belong to the
// whole synth.
void SynthView::handleEditorMessage(const EditorMessage& m)
{
    if (!m_window)
        return;
    ChannelSettings& settings = synth.channels[static_cast<std::size_t>(selectedChannel())];
    // Sliders count in hundredths: volume 150 becomes 1.5 and glide 5 becomes 0.05 s. Cases whose
    // value is a list position ignore this.
    const float part = static_cast<float>(m.value) / 100.0f;
    switch (m.id) {
    case channelListId:
        // The volume, glide, send and sound controls all show one channel, so choosing another
        // means loading them again.
        syncFromState();
        break;
    case soundListId:
        if (m.value >= 0 && m.value < static_cast<int>(m_soundList->items.size()))
            chooseSound(m.value);
        break;
    case addFilesId:
        startPicker();
        break;
    case removeFileId:
        // The selected line only has meaning for the snapshot that filled the list, so the two are
        // passed together.
        removeLibraryFile(m_soundList->selected, library.get(), [this](const std::string& text) { showMessage(text); });
        break;
    case reloadId:
        reloadLibraryInBackground();
        break;
    case volumeId:
        settings.volume.store(part);
        break;
    case glideSliderId:
        setChannelGlide(part);
        // A time set by hand clears the fixed choice; the case for glideChoiceId does the opposite
        // and moves the slider to match.
        m_glideChoice->select(-1);
        break;
    case scaleComboId:
        selectScale(m.value);
        break;
    case tonicComboId:
        // A combo without a selection would send -1, so values outside 0 to 11 become 0.
        synth.tonic.exchange(m.value >= 0 && m.value < 12 ? m.value : 0);
        break;
    case presetComboId:
        if (m.value >= 0 && m.value < static_cast<int>(presets.presetNames.size())) {
            presets.choosePreset(m.value);
            m_presetCombo->select(presets.selected);
        }
        break;
    case savePresetId:
        // The typed name must be copied first, since savePreset works from presets.nameEdit and
        // not from the control.
        presets.nameEdit = m_presetName->text;
        presets.savePreset();
        presets.refreshPresetList();
        m_presetCombo->items = presets.presetNames;
        m_presetCombo->select(presets.selected);
        break;
    case saveScaleId:
        saveUserScale();
        break;
    case glideChoiceId:
        if (m.value >= 0 && m.value < 4) {
            setChannelGlide(glideChoices[m.value]);
            m_glide->setPosition(rounded(glideChoices[m.value] * 100));
        }
        break;
    case reverbOnId:
    case delayOnId:
    case chorusOnId: {
        const std::size_t entries[3] = {reverbOn, delayOn, chorusOn};
        synth.effectValues[entries[m.id - reverbOnId]].exchange(m.value != 0 ? 1.0f : 0.0f);
        break;
    }
    case reverbSendId:
        settings.reverbSend.store(part);
        break;
    case delaySendId:
        settings.delaySend.store(part);
        break;
    case chorusSendId:
        settings.chorusSend.store(part);
        break;
    default:
        // The twelve tuners are handled as a range. The subtraction undoes updateTuningSliders:
        // position 86 stores 14 cents. Afterwards the scale combo shows a built-in scale if the
        // new tuning happens to equal one.
        if (m.id >= microtunerId && m.id < microtunerId + 12) {
            synth.tuningCents[static_cast<std::size_t>(m.id - microtunerId)].exchange(
                static_cast<float>(100 - m.value));
            m_scaleCombo->select(findBuiltInScale());
        }
        else if (m.id > effectSliderId && m.id < effectSliderId + 9) {
            synth.effectValues[static_cast<std::size_t>(m.id - effectSliderId)].exchange(part);
        }
        break;
    }
    m_window->invalidate();
}

// Built-in scales come first, then the user's. selectScale and saveUserScale rely on this order to
// turn a line into a scale and back.
void SynthView::fillScaleList()
{
    m_scaleCombo->items.clear();
    for (const BuiltInScale& scale : builtInScales)
        m_scaleCombo->items.emplace_back(scale.name);
    // Names are kept as read from the folder, without the star shown in the list, because
    // selectScale builds the file name from them.
    userScaleNames = synth::userScaleNames(scalesFolderPath());
    for (const std::string& name : userScaleNames)
        m_scaleCombo->items.push_back("★ " + view::toWide(name));
    m_scaleCombo->select(-1);
}

// Copies a scale's twelve values into the synth's tuning; a negative position changes nothing.
void SynthView::selectScale(int position)
{
    if (position < 0)
        return;
    if (position < static_cast<int>(builtInScales.size())) {
        for (std::size_t i = 0; i < 12; ++i)
            synth.tuningCents[i].exchange(builtInScales[static_cast<std::size_t>(position)].cents[i]);
        synth.scaleIndex.exchange(position);
    }
    else {
        // User scales follow the built-in ones, so the first of them has k = 0. The file is read
        // in full before any value is stored, and a failure leaves the tuning as it was.
        const auto k = static_cast<std::size_t>(position - static_cast<int>(builtInScales.size()));
        const auto cents =
            k < userScaleNames.size() ? readScaleFile(scalesFolderPath() / (userScaleNames[k] + ".txt")) : std::nullopt;
        if (!cents) {
            showMessage(t("Shkalla nuk u lexua (duhen 12 vlera në cent)."));
            return;
        }
        for (std::size_t i = 0; i < 12; ++i)
            synth.tuningCents[i].exchange((*cents)[i]);
    }
    updateTuningSliders();
}

// Saves the current tuning under the name in the preset field, made usable by presetNameFromEdit;
// if that leaves nothing, no file is written.
void SynthView::saveUserScale()
{
    presets.nameEdit = m_presetName->text;
    const std::string name = presets.presetNameFromEdit();
    if (name.empty())
        return;
    std::array<float, 12> cents{};
    for (std::size_t i = 0; i < 12; ++i)
        cents[i] = synth.tuningCents[i].load();
    if (!writeScaleFile(scalesFolderPath() / (name + ".txt"), cents)) {
        showMessage(t("Shkalla nuk u ruajt."));
        return;
    }
    fillScaleList();
    // Refilling the list cleared its selection and may have shifted positions, so the new scale is
    // looked up by name.
    const auto found = std::find(userScaleNames.begin(), userScaleNames.end(), name);
    if (found != userScaleNames.end())
        m_scaleCombo->select(static_cast<int>(builtInScales.size()) + static_cast<int>(found - userScaleNames.begin()));
}

} // namespace brovane::plugins::synth::vst
