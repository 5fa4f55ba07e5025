// English for the Albanian texts of devices: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

// Holds the English wording for the audio, MIDI, VST and Ridu Zadav texts. Each plural choice
// names the value it follows, and one sentence can need two: in the cancelled import, "library"
// follows {t} and "was" follows {d}, so d = 1 and t = 3 are worded to read "1 of 3 libraries was
// added". {e} and {@e} are different placeholders, so the two "Plugin-i nuk u hap" rows are not
// duplicates and both must stay. Some rows say "the system" where the Albanian names Windows, so
// the English is not word for word.
constexpr EnglishRow rows[] = {
    // Audio / MIDI settings
    {"Audio / MIDI", "Audio / MIDI"},
    {"Lidhu me organon: {d}", "Connect to the keyboard: {d}"},
    {"Editori dërgon stilin me kanalet dhe adresat e Korg-ut, ndaj dëgjon tingujt e vërtetë të organos, edhe ata "
     "të fabrikës. Në organo, te MIDI, zgjidh një MIDI Preset ku kanalet e stilit janë 9-16 sipas manualit.",
     "The editor sends the style with Korg's channels and addresses, so you hear the keyboard's real sounds, "
     "factory ones included. On the keyboard, under MIDI, choose a MIDI Preset where the style channels are 9-16 "
     "as the manual says."},
    {"Hyrja (tastiera pilot)", "Input (controller keyboard)"},
    {"Automatike: çdo pajisje që lidhet (USB ose Bluetooth)",
     "Automatic: every device that connects (USB or Bluetooth)"},
    {"Të gjitha hyrjet MIDI (tastiera, DAW, pajisje të tjera)", "All MIDI inputs (keyboards, DAW, other devices)"},
    {"Çifto Bluetooth MIDI", "Pair Bluetooth MIDI"},
    {"Çifto pajisjen Bluetooth MIDI te Windows-i. Pas çiftimit del vetë te lista si \"BT: emri\" dhe Vex Synth e "
     "kap pa asnjë hap tjetër.",
     "Pair the Bluetooth MIDI device in the system settings. Once paired it appears in the list as \"BT: name\" "
     "and Vex Synth picks it up with no further step."},
    {"Cilësimet e Bluetooth-it nuk u hapën: s'u gjet blueman-manager as gnome-control-center.",
     "The Bluetooth settings did not open: neither blueman-manager nor gnome-control-center was found."},
    {"Dalja (tingujt)", "Output (sounds)"},
    {"E para në listë", "First in the list"},
    {"Për të gjitha pjesët që te mikseri kanë \"Si te Cilësimet\". Lart dhe poshtë veç e veç: Pitch, Vibrato, "
     "Tremolo, Muted ose OSC i dedikuar i Tone Generator.",
     "For every part set to \"As in Settings\" in the mixer. Up and down separately: Pitch, Vibrato, Tremolo, "
     "Muted or the Tone Generator's dedicated OSC."},
    {"Pitch (lartësia)", "Pitch"},
    {"Muted (i mbytur)", "Muted"},
    {"OSC i dedikuar", "Dedicated OSC"},
    {"Diapazoni", "Range"},
    {"{n} st", "{n} st"},
    {"Joystick: 4 drejtimet + Aftertouch", "Joystick: 4 directions + Aftertouch"},
    {"Zgjidh CC-në që dërgon ribbon-i i tastierës (shtyp \"Mëso\" dhe lëviz ribbon-in) dhe çfarë bën te të gjitha "
     "pjesët.",
     "Choose the CC the keyboard's ribbon sends (press \"Learn\" and move the ribbon) and what it does on every "
     "part."},
    {"CC e ribbon-it", "Ribbon CC"},
    {"Mëso", "Learn"},
    {"Lëviz ribbon-in...", "Move the ribbon..."},
    {"Ribbon-i bën", "The ribbon does"},
    {"Pitch (si bend-i, me gamën më sipër)", "Pitch (like the bend, with the range above)"},
    {"Vibrato (modulation)", "Vibrato (modulation)"},
    {"Filtër (i errët ↔ i ndritshëm)", "Filter (dark ↔ bright)"},
    {"Expression (volumi)", "Expression (volume)"},
    {"Oktava, Transpose dhe akordimi i përgjithshëm", "Octave, transpose and master tuning"},
    {"Vlejnë për të gjitha pjesët dhe të gjitha setet, mbi oktavën e çdo pjese dhe Transpose të setit. Bateritë "
     "s'zhvendosen.",
     "They apply to every part and every set, on top of each part's octave and the set's transpose. Drums do not "
     "move."},
    {"Oktava", "Octave"},
    {"Akordimi (Master Tune)", "Tuning (Master Tune)"},
    {"Libraria e tingujve (Brovane Synth)", "Sound library (Brovane Synth)"},
    {"Brovane Synth vjen me bibliotekën e vet. Tingujt e fabrikës Korg luhen me tingullin më të afërt të saj "
     "(Sound Map). Tingujt dhe Drum Kits USER të SET-it A luhen vetë kur samples janë 16-bit. Mund të shtosh "
     "biblioteka .sf2, .sfz dhe .dls; ato kanë përparësi para bibliotekës së programit.",
     "Brovane Synth comes with its own library. Korg factory sounds play with its closest sound (Sound Map). SET "
     "A's USER sounds and Drum Kits play themselves when their samples are 16-bit. You can add .sf2, .sfz and "
     ".dls "
     "libraries; they come before the program's library."},
    {"Shto bibliotekë tingujsh", "Add a sound library"},
    {"Sound Map dhe Drum Map", "Sound Map and Drum Map"},
    {"Editori dhe Player-i dëgjohen me plugin-in që zgjedh këtu. Tingujt e fabrikës Korg luhen me bibliotekën "
     "(Sound Map); te plugin-i mund të zgjedhësh edhe vetë tingullin për çdo kanal.",
     "The editor and the Player sound through the plug-in you choose here. Korg factory sounds play through the "
     "library (Sound Map); in the plug-in you can also choose the sound of each channel yourself."},
    {"Asnjë", "None"},
    {"Moduli VST mungon në këtë instalim.", "The VST module is missing from this installation."},
    {"Hap Brovane Synth", "Open Brovane Synth"},
    {"Ndërto bibliotekën nga seti", "Build the library from the set"},
    {"Për të gjitha track-et", "For every track"},
    {"Kanali {n}", "Channel {n}"},
    {"Një synth tjetër për një kanal", "Another synth for one channel"},
    {"Zgjidh", "Choose"},
    {"Hap", "Open"},
    {"Zgjidh synth-in VST3", "Choose the VST3 synth"},
    {"Shfleto për një skedar .vst3...", "Browse for a .vst3 file..."},
    {"Po hapet plugin-i...", "Opening the plug-in..."},
    {"Ky skedar s'ka synth (Instrument) VST3.", "This file holds no VST3 synth (Instrument)."},
    {"Plugin-i nuk u hap: {e}", "The plug-in did not open: {e}"},
    {"Plugin-i nuk u hap: {@e}", "The plug-in did not open: {@e}"},
    {"Plugin-i nuk u nis.", "The plug-in did not start."},
    {"Plugin-i s'ka përpunues audio.", "The plug-in has no audio processor."},
    {"Plugin-i nuk pranoi formatin audio.", "The plug-in did not accept the audio format."},
    {"Plugin-i nuk u aktivizua.", "The plug-in did not activate."},
    {"Moduli VST mungon.", "The VST module is missing."},
    {"{n} u hap. Dalja MIDI tani është Brovane VST.", "{n} opened. The MIDI output is now Brovane VST."},
    {"Ky plugin s'ka pamje të vetën.", "This plug-in has no window of its own."},
    {"Karta e zërit", "Sound card"},
    {"Dalja e parazgjedhur e Windows-it", "The system's default output"},
    {"Frekuenca", "Sample rate"},
    {"{b} bit", "{b} bit"},
    {"{b} mostra  ·  ≈ {ms} ms", "{b} {b|sample|samples}  ·  ≈ {ms} ms"},
    {"{b} mostra  ·  {ms} ms (e matur)", "{b} {b|sample|samples}  ·  {ms} ms (measured)"},
    {"{b} mostra  ·  {ms} ms (në punë)", "{b} {b|sample|samples}  ·  {ms} ms (playing)"},
    {"Paneli i driver-it", "Driver panel"},
    {"ASIO në punë: buffer-i i driver-it {n} mostra ({ms} ms), vonesa e kartës {c} ms.",
     "ASIO running: the driver's buffer is {n} {n|sample|samples} ({ms} ms), the card's latency {c} ms."},
    {"ASIO: zëri shkon drejt te driver-i i kartës, pa mikserin e Windows-it. Buffer-in e vërtetë e vendos "
     "driver-i; programi kërkon atë që zgjedh këtu.",
     "ASIO: the sound goes straight to the card's driver, without the system mixer. The driver sets the real "
     "buffer; the program asks for the one you choose here."},
    {"Vonesë e ulët (mënyra ekskluzive)", "Low latency (exclusive mode)"},
    {"Kur luan Brovane, kjo kartë s'luan zërin e programeve të tjera. Nëse Windows s'e lejon, programi kalon vetë "
     "te mënyra e përbashkët.",
     "While Brovane plays, this card does not play other programs' sound. If the system does not allow it, the "
     "program switches to shared mode by itself."},
    {"Buffer automatik (rekomandohet)", "Automatic buffer (recommended)"},
    {"Programi mat ngecjet e ekranit dhe e mban radhën e zërit aq sa duhet që të mos kërcasë: vonesë e ulët në "
     "Live Play, më shumë radhë vetëm kur është hapur një editor. Buffer-i i zgjedhur më sipër është vlera më e "
     "ulët.",
     "The program measures screen stalls and keeps the sound queue just long enough not to crackle: low latency "
     "in "
     "Live Play, a longer queue only while an editor is open. The buffer chosen above is the lowest value."},
    {"Vex Synth: motori i shpejtë (provë)", "Vex Synth: fast engine (trial)"},
    {"Zëri i Vex Synth prodhohet brenda kartës së zërit, pa radhën e ekranit: vetëm vonesa e kartës dhe pa "
     "kërcitje kur ekrani ngec. Fike nëse diçka s'tingëllon si më parë.",
     "Vex Synth's sound is made inside the sound card, without the screen's queue: only the card's latency, and "
     "no "
     "crackles when the screen stalls. Turn it off if something does not sound as before."},
    {"Automatik: radha tani {q} ms. Ngecja më e gjatë e matur: Live Play {a} ms, editor {b} ms.",
     "Automatic: queue now {q} ms. Longest stall measured: Live Play {a} ms, editor {b} ms."},
    {"Tani (zëri në punë): {ms} ms = karta/Windows {c} ms + radha {q} ms · CPU {cpu}%{u}",
     "Now (sound running): {ms} ms = card/system {c} ms + queue {q} ms · CPU {cpu}%{u}"},
    {"Vonesa e daljes: rreth {ms} ms. Buffer më i vogël = vonesë më e ulët, por kërkon më shumë nga kompjuteri; "
     "nëse dëgjohen kërcitje, rrite buffer-in.",
     "Output latency: about {ms} ms. A smaller buffer means lower latency but asks more of the computer; if you "
     "hear crackles, raise the buffer."},
    {"Këto vlera përdoren nga motori i samples-ave të Brovane. Vonesa e treguar është ajo reale e daljes së "
     "Windows-it (WinMM), me radhë minimale prej 32 ms që të mos ketë kërcitje. Tingujt përmes daljes MIDI kanë "
     "vonesën e pajisjes që zgjedh te MIDI.",
     "These values are used by Brovane's sample engine. The latency shown is the real one of the system's wave "
     "output, with a minimum queue of 32 ms so that nothing crackles. Sounds through the MIDI output have the "
     "latency of the device chosen under MIDI."},
    {"Karta, frekuenca dhe buffer-i vlejnë edhe për VST-në. Numrat me ≈ janë vlerësim (radha e Brovane + buffer-i "
     "i kartës); Provo zërin mat vonesën reale dhe e shënon te lista.",
     "The card, sample rate and buffer apply to the VST as well. Numbers with ≈ are estimates (Brovane's queue + "
     "the card's buffer); Test sound measures the real latency and marks it in the list."},
    {"Rilexo pajisjet", "Re-read devices"},
    {"Analizuesi MIDI", "MIDI analyser"},
    {"Provo MIDI", "Test MIDI"},
    {"Provo zërin", "Test sound"},
    {"Pajisjet u rilexuan.", "The devices were read again."},
    {"Nota C4 u dërgua te {d}.", "Note C4 was sent to {d}."},
    {"Tingulli i provës u luajt në {d}: {r} Hz, {bits} bit, buffer {b}.",
     "The test tone played on {d}: {r} Hz, {bits} bit, buffer {b}."},
    {"daljen e parazgjedhur", "the default output"},
    {"Vonesa reale e matur: {ms} ms = karta/Windows {c} ms + radha e Brovane {q} ms, mënyra {mode}.",
     "Real latency measured: {ms} ms = card/system {c} ms + Brovane's queue {q} ms, {mode} mode."},
    {"ekskluzive", "exclusive"},
    {"e përbashkët", "shared"},
    {"Pati {n} ndërprerje: buffer-i u rrit vetë; zgjidh një buffer më të madh.",
     "There were {n} dropouts: the buffer grew by itself; choose a larger buffer."},
    {"Në mënyrën e përbashkët Windows-i s'shkon nën periudhën e vet (zakonisht 10 ms): ndiz \"Vonesë e ulët "
     "(mënyra ekskluzive)\" për vonesë më të ulët.",
     "In shared mode the system does not go below its own period (usually 10 ms): turn on \"Low latency "
     "(exclusive "
     "mode)\" for lower latency."},
    {"Karta e zërit nuk e pranoi: {@e}", "The sound card did not accept it: {@e}"},
    {"Driver-i ASIO nuk u hap: {d}. Mbyll programet e tjera që e përdorin kartën dhe provo sërish.",
     "The ASIO driver did not open: {d}. Close the other programs that use the card and try again."},
    {"U hap paneli i driver-it ASIO. Ndryshimet e buffer-it merren vetë nga programi.",
     "The ASIO driver's panel is open. The program takes buffer changes by itself."},
    // SF2 banks built from an open set
    {"Hap fillimisht një set me Sounds USER.", "Open a set with USER Sounds first."},
    {"Po ndërtohet biblioteka nga seti...", "Building the library from the set..."},
    {"Biblioteka u ndërtua: {n} tinguj, {s} samples. {x} tinguj u lanë jashtë sepse samples janë me kodekun e "
     "Korg.",
     "The library was built: {n} {n|sound|sounds}, {s} {s|sample|samples}. {x} {x|sound|sounds} {x|was|were} left out "
     "because their samples use Korg's "
     "codec."},
    // Ridu Zadav page.
    {"Ridu Zadav", "Ridu Zadav"},
    {"MIDI IN (nga organoja)", "MIDI IN (from the keyboard)"},
    {"MIDI OUT (drejt organos)", "MIDI OUT (to the keyboard)"},
    {"Lidhu", "Connect"},
    {"Rilidhu", "Reconnect"},
    {"Panic", "Panic"},
    {"Mikrotuner", "Microtuner"},
    {"Scan", "Scan"},
    {"Ndize, pastaj shtyp notat te organoja: shënohen këtu me çerek-ton (prekja e dytë e heq).",
     "Switch it on, then play the notes on the keyboard: they are marked here with a quarter tone (a second press "
     "removes it)."},
    {"Dërgo vetë", "Send by itself"},
    {"Toniku dhe shkalla (maqam)", "Tonic and scale (maqam)"},
    {"Prek notën: 0 → −50 → +50. Shigjetat: ±5 cent.", "Tap a note: 0 → −50 → +50. Arrows: ±5 cents."},
    {"Dërgo akordimin te organoja", "Send the tuning to the keyboard"},
    {"Rivendos (Equal)", "Reset (Equal)"},
    {"Terca MIDI", "Terca MIDI"},
    {"Shtyp Scan, pastaj te organoja: nota e parë = toniku, notat e tjera = shkalla e harmonisë. Scan përsëri për "
     "ta mbyllur.",
     "Press Scan, then on the keyboard: the first note = the tonic, the other notes = the harmony scale. Scan "
     "again to close it."},
    {"Notat që luan te organoja kthehen me tercën, me tingullin e vetë organos. Organoja: MIDI OUT → telefoni → "
     "MIDI IN.",
     "The notes you play on the keyboard come back with their third, in the keyboard's own sound. Keyboard: MIDI "
     "OUT → phone → MIDI IN."},
    {"↑ Sipër", "↑ Above"},
    {"↓ Poshtë", "↓ Below"},
    {"Sekondë", "Second"},
    {"Tercë", "Third"},
    {"Kuartë", "Fourth"},
    {"Kuintë", "Fifth"},
    {"Sekstë", "Sixth"},
    {"−1 Okt", "−1 Oct"},
    {"+1 Okt", "+1 Oct"},
    {"Kanali i tercës", "Harmony channel"},
    {"si nota", "as the note"},
    {"Split", "Split"},
    {"gjithë tastiera", "whole keyboard"},
    {"sipër split-it", "above the split"},
    {"poshtë split-it", "below the split"},
    {"split = nota e fundit", "split = last note"},
    {"Kthe edhe notat origjinale (vetëm me Local Off)", "Send the original notes back too (Local Off only)"},
    {"U lidh: {i} → {o}", "Connected: {i} → {o}"},
    {"Zgjidh MIDI OUT (drejt organos).", "Choose MIDI OUT (to the keyboard)."},
    {"Akordimi u dërgua te organoja.", "The tuning was sent to the keyboard."},
    {"Të gjitha notat u shuan.", "All notes were silenced."},
    {"Scan i mikrotunerit: shtyp notat te organoja.", "Microtuner scan: play the notes on the keyboard."},
    // The listening panel of the style editor's mixer.
    {"DËGJIMI NË PC", "LISTENING ON THE PC"},
    {"Vetëm programi, jo seti", "Only the program, not the set"},
    {"Dalja", "Output"},
    {"Klik druri", "Wood click"},
    {"Klik metronomi", "Metronome click"},
    {"Bip", "Beep"},
    {"Dëgjo klikun", "Hear the click"},
    // Audio / MIDI: the VST 3 chooser, the slots' notes, the latency figure and the dropouts
    {"S'u gjet asnjë synth VST3 te dosjet VST3 të këtij kompjuteri. \"Shfleto\" zgjedh një skedar ose një dosje "
     ".vst3 diku tjetër.",
     "No VST3 synth was found in this computer's VST3 folders. \"Browse\" picks a .vst3 file or folder "
     "elsewhere."},
    {"Synth-et VST3 të gjetur te dosjet VST3 të këtij kompjuteri. \"Shfleto\" zgjedh një skedar ose një dosje "
     ".vst3 diku tjetër.",
     "The VST3 synths found in this computer's VST3 folders. \"Browse\" picks a .vst3 file or folder "
     "elsewhere."},
    {"Shfleto", "Browse"},
    {"Ky plugin ka disa synth-e. Zgjidh atë që luan këtu.", "This plug-in holds several synths. Choose the one "
                                                            "that plays here."},
    {"\"{f}\" s'ka synth (Instrument) VST3; asgjë nuk ndryshoi.",
     "\"{f}\" holds no VST3 synth (Instrument); nothing was changed."},
    {"Zëri në punë: CPU {cpu}%.", "Sound running: CPU {cpu}%."},
    {"Ndërprerje të zërit që kur nisi karta: {n} (herë kur kartës i mbaroi zëri i gatshëm dhe u dëgjua një "
     "kërcitje ose heshtje e shkurtër).",
     "Sound dropouts since the card started: {n} (times the card ran out of ready sound and a click or a short "
     "silence was heard)."},
    {"Vonesa e daljes: {ms} ms = karta {c} ms + radha e programit {q} ms (buffer {b} mostra, me zërin në punë).",
     "Output latency: {ms} ms = card {c} ms + the program's queue {q} ms (buffer {b} {b|sample|samples}, with the "
     "sound "
     "running)."},
    {"Vonesa e daljes: {ms} ms, e matur me \"Provo zërin\" (buffer {b} mostra).",
     "Output latency: {ms} ms, measured with \"Test sound\" (buffer {b} {b|sample|samples})."},
    {"Vonesa e daljes: rreth {ms} ms, vlerësuar nga buffer-i {b} mostra.",
     "Output latency: about {ms} ms, estimated from the buffer of {b} {b|sample|samples}."},
    {"Buffer më i vogël = vonesë më e ulët, por kërkon më shumë nga kompjuteri; nëse dëgjohen kërcitje, rrite "
     "buffer-in.",
     "A smaller buffer = lower latency, but it asks more of the computer; if you hear clicks, raise the buffer."},
    // Ridu Zadav: the connection both ways and the ports that come and go
    {"U rilidh: {i} → {o}", "Connected again: {i} → {o}"},
    {"Vetëm drejt organos: {o}. MIDI IN \"{i}\" nuk gjendet; lidhet vetë kur të kthehet.",
     "Only towards the keyboard: {o}. MIDI IN \"{i}\" is not found; it connects by itself when it comes back."},
    {"Vetëm drejt organos: {o}. Zgjidh MIDI IN (nga organoja) që programi të dëgjojë organon.",
     "Only towards the keyboard: {o}. Choose the MIDI IN (from the keyboard) so that the program hears the "
     "keyboard."},
    {"U shkëput: {p} nuk gjendet më. Lidhet sërish vetë kur të kthehet.",
     "Disconnected: {p} is no longer found. It connects again by itself when it comes back."},
    // Cancel of the Audio / MIDI page's library import
    {"Po anulohet shtimi i bibliotekës...", "Cancelling the library import..."},
    {"Shtimi u anulua; u shtuan {d} nga {t} biblioteka.",
     "The import was cancelled; {d} of {t} {t|library|libraries} {d|was|were} added."},
    // Audio output
    {"Gabim i panjohur në dhënien e zërit", "Unknown error while playing the sound"},
    {"{d}: {n} nota të mbetura u lëshuan", "{d}: {n} held {n|note was|notes were} released"},
    // The MIDI device layer's refusals
    {"{f} dështoi ({n})", "{f} failed ({n})"},
    {"midiOutPrepareHeader dështoi", "midiOutPrepareHeader failed"},
    {"Hyrja MIDI nuk u hap (kodi {n})", "The MIDI input did not open (code {n})"},
    {"Pajisja Bluetooth MIDI nuk u hap (moduli Bluetooth mungon në këtë instalim).",
     "The Bluetooth MIDI device did not open (the Bluetooth module is missing from this installation)."},
};

} // namespace

// Hands out the device texts as a view without allocating, so calling it again costs next to
// nothing and gives the same rows. The array can share the name rows with the converter's table
// because each sits in its own file's unnamed namespace; moving either one out into the shared
// namespace would make the two definitions clash at link time or in a joint build. Rows whose two
// sides are equal, such as "Panic" or "{n} st", are still entries in the view.
std::span<const EnglishRow> devicesRows()
{
    // Returns pointer and length only, so the caller reads the constants in place and must not
    // expect to change them. Long texts need no joining at run time: neighbouring literals are
    // merged by the compiler with nothing put between them, so the space at the end of a broken
    // line is part of the text, and dropping it would run two words together.
    return rows;
}

} // namespace brovane::shell::english
