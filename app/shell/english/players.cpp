// English for the Albanian texts of players: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

// Pairs each Albanian text on the left with its English on the right. The left text is what a row
// stands for, so every character counts: "Stili  " ends in two spaces, "Tempo –" holds a dash and
// not a hyphen, and the rows with {e} and {@e} after "Dalja MIDI dështoi: " are two different
// texts. A hole keeps its name on both sides. {n|byte|bytes} holds a singular and a plural wording
// for the count n, so 1 is worded "1 byte" and 3 "3 bytes"; the English side may use such a choice
// where the Albanian has a plain word.
constexpr EnglishRow rows[] = {
    // Ear comparison of two sets' styles ("Krahaso me vesh (A/B)")
    {"Stili  ", "Style  "},
    {"Hap setin A (Pa4X .SET ose Pa5X .KST)", "Open set A (Pa4X .SET or Pa5X .KST)"},
    {"Hap setin B (Pa4X .SET ose Pa5X .KST)", "Open set B (Pa4X .SET or Pa5X .KST)"},
    {"Stili s'u lexua: {e}", "The style could not be read: {e}"},
    {"Seti s'u hap: {e}", "The set did not open: {e}"},
    {"S'ka dalje MIDI: {e}", "No MIDI output: {e}"},
    {"Dalja MIDI dështoi: {e}", "The MIDI output failed: {e}"},
    {"Dalja MIDI dështoi: {@e}", "The MIDI output failed: {@e}"},
    {"Pa stil", "No style"},
    {"Asnjë set", "No set"},
    {"Kalon te goditja tjetër", "Switches on the next beat"},
    {"Kalon te takti tjetër", "Switches on the next bar"},
    {"S'ka stil të përbashkët", "No style in common"},
    {"Hap të dy setet", "Open both sets"},
    {"identik", "identical"},
    {"i njëjti emër, përmbajtje tjetër", "same name, other content"},
    {"sipas emrit", "by name"},
    {"{e} · {n}/{d} · takti {b} nga {all}", "{e} · {n}/{d} · bar {b} of {all}"},
    {" (vetëm B)", " (B only)"},
    {" (vetëm A)", " (A only)"},
    {"{e}: A dhe B janë njësoj në të gjitha track-et (për akordin {c}).",
     "{e}: A and B are the same on every track (for the chord {c})."},
    {"{e}: {n} track ndryshojnë (për akordin {c}).", "{e}: {n} {n|track|tracks} differ (for the chord {c})."},
    {"bosh te të dyja", "empty on both"},
    {"vetëm te A", "only in A"},
    {"vetëm te B", "only in B"},
    {"notat", "notes"},
    {"tingulli", "sound"},
    {"volumi", "volume"},
    {"njësoj", "the same"},
    {"A ↔ B (Tab / Space)", "A ↔ B (Tab / Space)"},
    {"Goditja tjetër", "Next beat"},
    {"Takti tjetër", "Next bar"},
    {"Akordi  ", "Chord  "},
    {"Tastiera: A W S E D F T G Y H U J = C…B; Shift = minor, Ctrl = 7. Tab ose Space = A/B, Enter = Start/Stop, "
     "1–4 = Var1–4.",
     "Keyboard: A W S E D F T G Y H U J = C…B; Shift = minor, Ctrl = 7. Tab or Space = A/B, Enter = Start/Stop, "
     "1–4 = Var1–4."},
    {"Track", "Track"},
    {"A: tingulli · volumi · notat", "A: sound · volume · notes"},
    {"B: tingulli · volumi · notat", "B: sound · volume · notes"},
    {"Ndryshon", "Differs"},
    {"Solo në të dyja anët", "Solo on both sides"},
    {"Të dyja anët luhen me të njëjtën orë, tempo, element dhe akord. Kalimi bëhet pa ndalur, në goditjen ose "
     "taktin tjetër. Solo vlen për A dhe B njësoj.",
     "Both sides play on one clock, tempo, element and chord. The switch happens without stopping, on the next "
     "beat or bar. Solo applies to A and B alike."},
    // Quick play panel: loop, tempo and mixer
    {"Loop", "Loop"},
    {"Tempo –", "Tempo –"},
    {"Tempo +", "Tempo +"},
    // MIDI analyser and the MIDI activity light
    {"Kanali", "Channel"},
    {"Kanali {c} · {w}", "Channel {c} · {w}"},
    {"Note On {k} forca {v}", "Note On {k} velocity {v}"},
    {"SysEx ({n} {n|bajt|bajte})", "SysEx ({n} {n|byte|bytes})"},
    {"Windows e sheh, por s'punon (gjendja: {s}). Zakonisht mungon driver-i.",
     "The system sees it, but it does not work (status: {s}). Usually the driver is missing."},
    {"Pajisje zëri / MIDI: duhet të dalë te MIDI IN.", "Audio / MIDI device: it should appear under MIDI IN."},
    {"Portë serike (COM), jo MIDI: programet MIDI nuk e shohin.",
     "Serial port (COM), not MIDI: MIDI programs do not see it."},
    {"Pajisje HID (tastierë / maus), jo MIDI.", "HID device (keyboard / mouse), not MIDI."},
    {"Bluetooth: pas çiftimit te Windows-i, MIDI del vetë te lista si \"BT: emri\".",
     "Bluetooth: once paired with the system, MIDI appears in the list by itself as \"BT: name\"."},
    {"E panjohur për Windows-in: mungon driver-i.", "Unknown to the system: the driver is missing."},
    {"Po lidhet me Bluetooth...", "Connecting over Bluetooth..."},
    {"Ende e palidhur: ndize pajisjen dhe mbaje afër. Provohet vetë çdo pak sekonda.",
     "Not connected yet: switch the device on and keep it close. It is retried every few seconds."},
    {"u hap (lidhje e drejtpërdrejtë)", "opened (direct connection)"},
    {"HYRJET MIDI QË SHEH PROGRAMI", "MIDI INPUTS THE PROGRAM SEES"},
    {"S'U HAP: {e}", "DID NOT OPEN: {e}"},
    {"u hap", "opened"},
    {"MIDI që Windows e sheh, por lista e programit jo", "MIDI the system sees, but the program's list does not"},
    {"PAJISJET USB / BLUETOOTH QË SHEH WINDOWS-I", "USB / BLUETOOTH DEVICES THE SYSTEM SEES"},
    {"MESAZHET", "MESSAGES"},
    {"SHËNIMET E LIDHJES MIDI (të fundit)", "MIDI CONNECTION LOG (latest)"},
    {"Fshih Clock", "Hide Clock"},
    {"Organot dërgojnë pa pushim Clock dhe Active Sensing; të fshehura, lista mbetet e lexueshme",
     "Organs send Clock and Active Sensing without pause; hidden, the list stays readable"},
    {"Ende asnjë mesazh.", "No message yet."},
    {"Rilexo", "Rescan"},
    {"Shënimet e lidhjes", "Connection log"},
    {"Kopjo raportin", "Copy report"},
    {"Asnjë. Lidhe pajisjen dhe shtyp \"{r}\". Po të mos dalë as atëherë, shiko listën më poshtë: aty duket si e "
     "njeh sistemi.",
     "None. Connect the device and press \"{r}\". If it does not appear even then, look at the list below: it "
     "shows "
     "how the system knows it."},
    {"Nuk u hap: {e}. Mbyll programin tjetër që e përdor.", "Did not open: {e}. Close the other program that uses it."},
    {"Po lexoj...", "Reading..."},
    {"Lista nuk u lexua.", "The list could not be read."},
    {"MESAZHET ({n}): luaj, fryj ose shtyp një buton", "MESSAGES ({n}): play, blow or press a button"},
    {"Analizuesi MIDI: çfarë pajisjesh sheh sistemi dhe çfarë dërgon secila",
     "MIDI analyser: which devices the system sees and what each one sends"},
    {"Fryma: niveli që vjen nga Breath Controller-i", "Breath: the level coming from the Breath Controller"},
    // Virtual arranger
    {"MASTER", "MASTER"},
    {"Tastiera e kompjuterit: A W S E D F T G Y H U J K = melodia; Space = Start/Stop. Akordet: tastet poshtë C4 "
     "ose tastiera pilot.",
     "Computer keyboard: A W S E D F T G Y H U J K = melody; Space = Start/Stop. Chords: the keys below C4 or a "
     "controller keyboard."},
    // DJ decks
    {"DJ PLAYER", "DJ PLAYER"},
    {"Duke hapur...", "Opening..."},
    {"Pa këngë", "No song"},
    {"Zgjidh këngën për deck-un {d}", "Choose the song for deck {d}"},
    {"Potenciometrat e jashtëm: Vex Synth › MIDI Map › \"{l}\", pastaj zgjidh DJ A / DJ B / Crossfader.",
     "Outside knobs: Vex Synth › MIDI Map › \"{l}\", then choose DJ A / DJ B / Crossfader."},
    {"Formati audio nuk lexohet pa brovane_vst.dll", "This audio format cannot be read without brovane_vst.dll"},
    {"Skedari s'ka zë që mund të luhet.", "The file holds no sound that can be played."},
    {"Skedari nuk u hap.", "The file did not open."},
    // Style Player: output, chord input, right hand, element buttons and its two recordings
    {"Hyrja (akordet)  ", "Input (chords)  "},
    {"Pa hyrje MIDI", "No MIDI input"},
    {"akordet poshtë C4", "chords below C4"},
    {"Tastiera sipër C4 luan me  ", "The keyboard above C4 plays with  "},
    {"Kjo dalje është sintetizatori GM i Windows-it: tingujt Korg s'ekzistojnë aty, ndaj stili do të tingëllojë "
     "ndryshe. Për tingujt e vërtetë lidh Pa4X me USB dhe zgjidh daljen e saj.",
     "This output is the Windows GM synthesizer: the Korg sounds do not exist there, so the style will sound "
     "different. For the real sounds connect the Pa4X over USB and choose its output."},
    {"Vonesa që shton Brovane te hyrja: {n} ms. Sintetizatori i Windows-it shton vetë 50–100 ms; për luajtje live "
     "zgjidh daljen e organos me USB.",
     "Delay Brovane adds at the input: {n} ms. The Windows synthesizer adds 50–100 ms itself; for live playing "
     "choose the keyboard's USB output."},
    {"Tastiera: A W S E D F T G Y H U J = C…B; Shift = minor, Ctrl = 7",
     "Keys: A W S E D F T G Y H U J = C…B; Shift = minor, Ctrl = 7"},
    {"Shtyp gjatë një element për ta luajtur dhe për të ndalur në fund.",
     "Hold an element down to play it and stop at its end."},
    {"Tingujt USER të stilit", "The style's USER sounds"},
    {"Me Brovane Synth tingujt USER luhen me samples e setit. Tingujt e fabrikës luhen me bibliotekën e "
     "programit. "
     "Për tingujt e organos, zgjidh organon te dalja.",
     "With Brovane Synth the USER sounds play with the set's samples. Factory sounds play with the program's "
     "library. For the keyboard's sounds, choose the keyboard as the output."},
    {"Regjistro nga tastiera", "Record from the keyboard"},
    {"Start", "Start"},
    {"{@m}. Kontrollo lidhjen dhe shtyp Start përsëri.", "{@m}. Check the connection and press Start again."},
    {"Hyrja MIDI nuk u hap.", "The MIDI input did not open."},
    {"Regjistrimi filloi.", "Recording started."},
    {"Regjistrimi nga tastiera filloi.", "Recording from the keyboard started."},
    {"Ruaj regjistrimin MIDI", "Save the MIDI recording"},
    {"Regjistrimi MIDI u ruajt dhe u rilexua: {p}", "The MIDI recording was saved and read back: {p}"},
    {"Pauzë", "Pause"},
};

} // namespace

// Gives code outside this file its way to the table, which the unnamed namespace hides from other
// translation units. The result is a view and not a copy: it owns nothing, and its elements are
// const, so a caller can read the rows but not change them through it. The table has static
// storage, so the view and the references taken from it stay valid until the program ends. Nothing
// here changes at run time, so repeated calls give the same rows in the same order and need no
// lock.
std::span<const EnglishRow> playersRows()
{
    // The array converts to a span that takes its length from the array's type, so no count is
    // kept by hand: one more row in the table makes the span one longer at the next build. This
    // holds only while rows is a true array. A bare pointer would carry no length and would not
    // convert, and a table built locally in this function would be gone by the time the caller
    // read it.
    return rows;
}

} // namespace brovane::shell::english
