// The two scans that set the synth up from the keyboard (the harmony's tonic and scale; quarter tones) and the
// Scala switch that sets the microtuning aside and brings it back.
#include "app/synth_model/synth_play_state.h"

#include <algorithm>

namespace brovane::synth_model {

namespace {

std::string noteName(int pc)
{
    return std::string(harmonyNoteNames()[static_cast<std::size_t>(pitchClass(pc))]);
}

} // namespace

// Returns whether a scan took the key. The scans work on pitch classes, so the same note in any
// octave counts as the same note.
bool SynthPlayState::captureScanKey(int key)
{
    if (!harmonyScaleScan && !scaleScan)
        return false;
    // Holds the full key, not its pitch class: with 60 and 72 both down, releasing one must not
    // look like the last release.
    scanCollected.insert(key);
    if (harmonyScaleScan)
        setStateAndNotify([&] { scanHarmonyScaleKey(pitchClass(key)); });
    else
        setStateAndNotify([&] { scanQuarterToneKey(pitchClass(key)); });
    return true;
}

void SynthPlayState::releaseScanKey(int key)
{
    // The erase runs on every release, also without auto-off, to keep the set of held keys right.
    // A key that was already down before the scan began is not in the set and cannot end it.
    if (scanCollected.erase(key) == 0 || !scanCollected.empty() || !scanAutoOff)
        return;
    if (harmonyScaleScan)
        setHarmonyScaleScan(false);
    if (scaleScan)
        setScaleScan(false);
}

// The first note becomes the tonic and each later one switches a scale note on or off. An empty
// harmonyScanNotes is what marks the first note.
void SynthPlayState::scanHarmonyScaleKey(int pc)
{
    if (harmonyScanNotes.empty()) {
        harmonyScanNotes = {pc};
        harmonyKey = pc;
        if (harmonyMode == "chromatic" || harmonyMode == "Scan")
            harmonyMode = "scale";
        // A harmony without voices would sound nothing, so the last voiced one or a factory preset
        // steps in. The four iso settings are carried over because the whole harmony is replaced.
        if (harmony.voices.empty()) {
            auto voiced =
                lastVoicedHarmony ? lastVoicedHarmony->copy() : findFactoryHarmonyPreset("Tercë sipër")->build();
            voiced.iso = harmony.iso;
            voiced.isoPart = harmony.isoPart;
            voiced.isoFifth = harmony.isoFifth;
            voiced.isoOctave = harmony.isoOctave;
            harmony = voiced;
            lastVoicedHarmony = voiced;
        }
        showStatus({"Terca nga {k}.", {{"k", noteName(pc)}}});
        return;
    }
    // The tonic stays at the front of the list and pressing it again does not remove it, so the
    // list never becomes empty during a scan.
    const int tonic = harmonyScanNotes.front();
    if (pc != tonic) {
        if (const auto hit = std::find(harmonyScanNotes.begin(), harmonyScanNotes.end(), pc);
            hit != harmonyScanNotes.end())
            harmonyScanNotes.erase(hit);
        else
            harmonyScanNotes.push_back(pc);
    }
    const auto degrees = scaleDegreesFromNotes(harmonyScanNotes, tonic);
    setScannedHarmonyScale(degrees);
    // With the tonic alone there is no scanned scale to follow, so the mode is "scale"; from two
    // notes on it is "Scan".
    harmonyMode = harmonyScanNotes.size() < 2 ? "scale" : "Scan";
    std::string names;
    // Degrees count from the tonic and may pass 11: tonic 9 with degree 4 gives 13, which noteName
    // folds to pitch class 1.
    for (const int degree : degrees)
        names += (names.empty() ? "" : " ") + noteName(tonic + degree);
    showStatus({"Shkalla e harmonisë: {n}.", {{"n", names}}});
}

void SynthPlayState::scanQuarterToneKey(int pc)
{
    microtuneNote = pc;
    auto& cents = scaleCents[static_cast<std::size_t>(pc)];
    // A toggle: 0 becomes -50, and any other value, such as 20 from an earlier tuning, goes back
    // to 0.
    cents = cents == 0 ? -50 : 0;
    scaleName = tr("E jotja");
    pushScaleToEngine();
    showStatus(cents != 0 ? StatusText{"{k}: çerek-ton.", {{"k", noteName(pc)}}}
                          : StatusText{"{k}: pa çerek-ton.", {{"k", noteName(pc)}}});
}

void SynthPlayState::setHarmonyScaleScan(bool on, bool autoOff)
{
    // A call that does not change the on state does nothing, so it cannot change autoOff of a scan
    // already running.
    if (on == harmonyScaleScan)
        return;
    setStateAndNotify([&] {
        harmonyScaleScan = on;
        // Only one of the two scans may run, since both share scanCollected and scanAutoOff.
        if (on)
            scaleScan = false;
        harmonyScanNotes.clear();
        scanCollected.clear();
        scanAutoOff = on && autoOff;
        if (on && autoOff) {
            // An auto-off scan starts without a tonic; until the first key arrives,
            // harmonyRootName falls back to scaleRoot. A manual scan keeps the old tonic until
            // then.
            harmonyKey = -1;
            if (harmonyMode == "Scan")
                harmonyMode = "scale";
        }
        if (on && autoOff)
            showStatus({"Terca Scan: luaj notat në tastierë (e para është toniku, të tjerat shkalla e "
                        "harmonisë). Kur i lëshon, Scan fiket vetë."});
        else if (on)
            showStatus({"Terca Scan: shtyp notën që do si tonik të tercës (dhe, po deshe, notat e shkallës së "
                        "harmonisë), pastaj Scan përsëri."});
        else
            showStatus({"Terca Scan u mbyll. Toniku: {k}.", {{"k", harmonyRootName()}}});
    });
}

void SynthPlayState::setScaleScan(bool on, bool autoOff)
{
    if (on == scaleScan)
        return;
    setStateAndNotify([&] {
        scaleScan = on;
        if (on)
            harmonyScaleScan = false;
        scanCollected.clear();
        scanAutoOff = on && autoOff;
        // An auto-off scan builds its scale from equal tuning, while a manual one edits the
        // current cents. The set-aside scale is dropped too, so toggleScala cannot bring back a
        // tuning from before the scan.
        if (on && autoOff) {
            scaleCents.fill(0);
            scaleBeforeScala.reset();
            scaleName = "Equal";
            microtuneNote.reset();
            pushScaleToEngine();
        }
        if (on && autoOff)
            showStatus({"Scala Scan: luaj notat që do me çerek-ton. Kur i lëshon, Scan fiket vetë."});
        else if (on)
            showStatus({"Scala Scan: prek notat që do me çerek-ton (prekja e dytë e heq)."});
        else
            showStatus({"Scala Scan u mbyll."});
    });
}

std::string SynthPlayState::harmonyRootName() const
{
    return harmonyMode == "chromatic" ? "∥" : noteName(harmonyKey >= 0 ? harmonyKey : scaleRoot);
}

int SynthPlayState::microtunedNoteCount() const
{
    return static_cast<int>(std::count_if(scaleCents.begin(), scaleCents.end(), [](int c) { return c != 0; }));
}

// Whether Scala is on is read from the cents themselves: any nonzero note means on. Switching off
// stores the scale and zeroes it; switching on restores the stored one and empties the store. With
// neither, the cents stay as they are.
void SynthPlayState::toggleScala()
{
    setStateAndNotify([&] {
        if (microtunedNoteCount() < 1) {
            if (scaleBeforeScala) {
                scaleCents = *scaleBeforeScala;
                scaleBeforeScala.reset();
                showStatus({"Scala ON."});
            }
        }
        else {
            scaleBeforeScala = scaleCents;
            scaleCents.fill(0);
            showStatus({"Scala OFF."});
        }
    });
    pushScaleToEngine();
}

} // namespace brovane::synth_model
