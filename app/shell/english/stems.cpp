// English for the Albanian texts of stems: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

// Each row pairs an Albanian source text with its English, and a row's two texts use the same
// placeholder names, so a value given for {e} or {k} has its place in both languages. A form such
// as {n|note|notes} stands on the English side only and picks a word by the value n, where the
// Albanian source has one word. Long texts are split into adjacent literals that the language
// joins; the comma between the two halves is what separates source from English, and losing it
// would run both into the first field. Texts alike in both languages, such as "Piano", still have
// their row.
constexpr EnglishRow rows[] = {
    // Stems: the separation job's failures and the names of the stem kinds
    {"brovane_stems.dll mungon", "brovane_stems.dll is missing"},
    {"Audio shumë i shkurtër (më pak se 1 sekondë)", "Audio too short (less than 1 second)"},
    {"Sesioni nuk u ruajt", "The session was not saved"},
    {"Zëri", "Vocals"},
    {"Bateria", "Drums"},
    {"Basi", "Bass"},
    {"Kitara", "Guitar"},
    {"Piano", "Piano"},
    {"Të tjera", "Other"},
    // Stems page: "Stems → MIDI"
    {"Modeli Basic Pitch mungon. Riinstalo Brovane.", "The Basic Pitch model is missing. Reinstall Brovane."},
    {"Stems → MIDI...", "Stems → MIDI..."},
    {"Stems → MIDI: {s}", "Stems → MIDI: {s}"},
    {"U transkriptuan {n} nota në {s} stems.", "Transcribed {n} {n|note|notes} in {s} stems."},
    {"Transkriptimi dështoi: {e}", "Transcription failed: {e}"},
    // Stems page: the chord, key and tempo scan
    {"Po skanoj harmoninë (akordet)...", "Scanning the harmony (chords)..."},
    {"{n} akorde · Tonaliteti {k} · {b} BPM", "{n} chords · Key {k} · {b} BPM"},
    {"Skanimi i akordeve dështoi: {e}", "The chord scan failed: {e}"},
    {"Zgjidh dosjen për MIDI", "Choose the folder for MIDI"},
    {"Ruajtja dështoi: {e}", "Saving failed: {e}"},
    // Stems page
    {"Stems Splitter", "Stems Splitter"},
    {"Hap një këngë në çdo format audio për ta ndarë në Vocal, Drums, Bass dhe Acc.",
     "Open a song in any audio format to split it into Vocal, Drums, Bass and Acc."},
    {"Hap audio", "Open audio"},
    {"Ndaj stems", "Split stems"},
    {"Ndaj sërish", "Split again"},
    {"Skano akordet", "Scan chords"},
    {"Stems → MIDI", "Stems → MIDI"},
    {"Zgjidh këngën (MP3, WAV, WMA, M4A, FLAC...)", "Choose the song (MP3, WAV, WMA, M4A, FLAC...)"},
    {"Motori i ndarjes mungon (brovane_stems.dll ose modeli htdemucs). Riinstalo Brovane.",
     "The separation engine is missing (brovane_stems.dll or the htdemucs model). Reinstall Brovane."},
    {"U hap ndarja e ruajtur më parë për këtë këngë.", "The separation stored earlier for this song was opened."},
    {"U nda në {n} stems për {s} sekonda.", "Split into {n} stems in {s} seconds."},
    {"Ndarja u anulua.", "The separation was cancelled."},
    {"Ndarja dështoi: {e}", "The separation failed: {e}"},
    {"Audio nuk u hap: {e}", "Audio did not open: {e}"},
    {"Po lexoj audion...", "Reading the audio..."},
    {"Po ngarkoj modelin (herën e parë zgjat pak më shumë)...",
     "Loading the model (the first time takes a little longer)..."},
    {"Po ndaj stems me inteligjencë artificiale...", "Splitting stems with artificial intelligence..."},
    {"{n} stems pothuajse të heshtur", "{n} {n|stem|stems} almost silent"},
    {"Shfaqi", "Show them"},
    {"Fshihi", "Hide them"},
    {"Përfshi në eksport dhe MIDI", "Include in export and MIDI"},
    {"Luaj / Pauzë (Space)", "Play / Pause (Space)"},
    {"Loop A–B", "Loop A–B"},
    {"Shpejtësia {v}%", "Speed {v}%"},
    {"Me hyrjen audio", "With audio input"},
    {"Regjistro", "Record"},
    {"Ndalo regjistrimin", "Stop recording"},
    {"Po regjistroj miksin...", "Recording the mix..."},
    {"Ruaj regjistrimin WAV", "Save the WAV recording"},
    {"Regjistrimi nuk u ruajt: {e}", "The recording was not saved: {e}"},
    {"Eksporto stems", "Export stems"},
    {"Formati", "Format"},
    {"{r} kbps", "{r} kbps"},
    {"Çdo stem në skedar më vete", "Each stem in a file of its own"},
    {"Një miks i vetëm nga stems e zgjedhur", "One mix of the chosen stems"},
    {"Me volumet, Mute dhe Solo të mikserit", "With the mixer's levels, Mute and Solo"},
    {"Zgjidh dosjen ku ruhen skedarët", "Choose the folder for the files"},
    {"Zgjidh të paktën një stem.", "Choose at least one stem."},
    {"Po eksportoj...", "Exporting..."},
    {"U ruajtën {n} skedarë te {d}", "{n} {n|file|files} saved in {d}"},
    {"Eksporti dështoi: {e}", "The export failed: {e}"},
    // Stems page: the song's view, its toolbar and the style made from stems
    {"Zoom", "Zoom"},
    {"Diagramet", "Diagrams"},
    {"Notat:", "Notes:"},
    {"Ruaj MIDI (një skedar)", "Save MIDI (one file)"},
    {"Një MIDI për çdo stem", "One MIDI per stem"},
    {"Kuantizo (trioleta)", "Quantise (triplets)"},
    {"Kuantizo 1/16", "Quantise 1/16"},
    {"Notat vihen në rrjetin e këngës (1/16, ose trioleta kur kënga është 6/8 a shuffle) me tempon e saj",
     "The notes are put on the song's grid (1/16, or triplets when the song is 6/8 or shuffle) at its tempo"},
    {"Dërgo te Style Editor", "Send to Style Editor"},
    {"Krijo stil", "Make a style"},
    {"Tonaliteti {k} · {b} BPM", "Key {k} · {b} BPM"},
    {"1. Hap këngën  ·  2. Ndaj stems  ·  3. Luaj, ndrysho volumet, shiko akordet  ·  4. Eksporto",
     "1. Open the song  ·  2. Split stems  ·  3. Play, change the levels, see the chords  ·  4. Export"},
    {"Në pjesën A-B nuk ka nota. Zgjidh një pjesë tjetër ose hiq loop-in.",
     "The A-B part has no notes. Choose another part or remove the loop."},
    {"Dërgimi dështoi: {e}", "Sending failed: {e}"},
    {"{s}: pjesa A-B, {b} masa", "{s}: the A-B part, {b} bars"},
    {"{s}: e gjithë kënga", "{s}: the whole song"},
    {"U dërgua te Style Editor: {l} ({t} BPM). Atje hap stilin, zgjidh gjurmën dhe kliko Import track (MIDI) → "
     "\"MIDI nga Stems\".",
     "Sent to the Style Editor: {l} ({t} BPM). There open the style, choose the track and click Import track "
     "(MIDI) → \"MIDI nga Stems\"."},
    {"Duke krijuar stilin...", "Making the style..."},
    {"Stili \"{n}\" u krijua nga Stems te {b}/{s} ({t} BPM).",
     "The style \"{n}\" was made from Stems at {b}/{s} ({t} BPM)."},
    {"Stili nuk u krijua: {e}", "The style was not made: {e}"},
    {"S'ka vend të lirë te bankat e stileve të SET A.", "There is no free place in the style banks of SET A."},
    // Stems without the models, and a song file that is no audio
    {"Mungon modeli i ndarjes {f}. Vendose te dosja {d} (shiko README) dhe provo sërish.",
     "The separation model {f} is missing. Put it into the folder {d} (see the README) and try again."},
    {"\"{f}\" nuk është skedar audio.", "\"{f}\" is not an audio file."},
    {"Ndarja bëhet në këtë kompjuter (pa internet) me modelin HT-Demucs 6 burime.",
     "The separation runs on this computer (without the internet) with the HT-Demucs 6-source model."},
    // Stems: the chord scan's findings
    {"1 akord · Tonaliteti {k} · {b} BPM", "1 chord · Key {k} · {b} BPM"},
    {"Nuk u gjet asnjë akord.", "No chord was found."},
    {"Akordet e gjetura:", "Chords found:"},
    {"{n} akorde · Tonaliteti {k}", "{n} chords · Key {k}"},
    {"1 akord · Tonaliteti {k}", "1 chord · Key {k}"},
    // Undo steps of the Style Editor, the MIDI editor and the styles made from MIDI
    {"MIDI → Stil \"{n}\"", "MIDI → Style \"{n}\""},
    {"Tingulli i {t}: \"{style}\"", "Sound of {t}: \"{style}\""},
    {"Tonaliteti {k}: \"{style}\"", "Key {k}: \"{style}\""},
    {"Quantize OFF: notat u kthyen në vendin origjinal.: \"{style}\"",
     "Quantize OFF: the notes went back to where they were.: \"{style}\""},
    // Stems: the failures the stems library reports, its runtime's own text as a value
    {"Modeli nuk u hap: {f}", "The model did not open: {f}"},
    {"Modeli nuk u hap: {f} ({e})", "The model did not open: {f} ({e})"},
    {"Modeli nuk u hap: {f} (Modeli nuk ka hyrje)", "The model did not open: {f} (the model has no input)"},
    {"Modeli {f} nuk është model ndarjeje: pritej hyrja [1, 2, 343980] dhe spektrogrami [1, 4, 2048, 336], daljet "
     "[1, 4, 4, 2048, 336] dhe [1, 4, 2, 343980] (4 ose 6 burime); u gjet {s}",
     "The model {f} is no separation model: the input [1, 2, 343980] and the spectrogram [1, 4, 2048, 336] were "
     "expected, with the outputs [1, 4, 4, 2048, 336] and [1, 4, 2, 343980] (4 or 6 sources); found {s}"},
    {"Modeli {f} nuk është model ndarjeje: pritej hyrja [1, 2, 343980] dhe dalja [1, 6, 2, 343980], ose një model "
     "hibrid me spektrogramin [1, 4, 2048, 336]; u gjet {s}",
     "The model {f} is no separation model: the input [1, 2, 343980] and the output [1, 6, 2, 343980] were "
     "expected, or a hybrid model with the spectrogram [1, 4, 2048, 336]; found {s}"},
    {"Modeli {f} nuk pranon këtë hyrje: pritej hyrja {w}; u gjet {s}",
     "The model {f} does not take this input: the input {w} was expected; found {s}"},
    {"Modeli {f}: {e}", "The model {f}: {e}"},
    {"Basic Pitch: daljet e modelit nuk njihen ({n})", "Basic Pitch: the model's outputs are not known ({n})"},
    {"Mungon memoria", "Out of memory"},
    {"Dalja e modelit më e madhe se buferi", "The model's output is larger than the buffer"},
    {"{r} mungon: {p}. Riinstalo Brovane.", "{r} is missing: {p}. Reinstall Brovane."},
    {"{r} nuk u ngarkua (gabimi {n}). Mungon Microsoft Visual C++ Runtime (x64): riinstalo versionin e fundit të "
     "Brovane.",
     "{r} did not load (error {n}). Microsoft Visual C++ Runtime (x64) is missing: reinstall the latest version of "
     "Brovane."},
    {"{r} i pavlefshëm", "{r} is not valid"},
    {"Versioni i {r} nuk përputhet", "The version of {r} does not match"},
    {"Dalja e modelit nuk është float", "The model's output is not float"},
    {"Eksporti mungon: {n}", "The export is missing: {n}"},
    // Faults of a stored stems session
    {"lloj i panjohur stemi", "unknown kind of stem"},
    {"emër i huaj skedari stemi", "foreign stem file name"},
    {"mungon një skedar stemi", "a stem file is missing"},
    {"\"frames\" është jashtë kufijve", "\"frames\" is out of range"},
    {"emër i huaj skedari për miksin", "foreign file name for the mix"},
};

} // namespace

// Hands the table out as a view, without copying a row. The array has static storage, so the span
// and its elements stay valid for the whole run and a caller may keep them; the const element type
// stops it from changing them. This function is the table's one way out: `rows` sits in an unnamed
// namespace, which lets the neighbouring tables use the same name for their own arrays without a
// clash at link time.
std::span<const EnglishRow> stemsRows()
{
    // The array converts to a span that takes its length from the array's type: with three rows
    // the span's size would be 3, and a fourth row makes it 4 with no count to keep up by hand.
    // Returning a pointer instead would lose that length. The conversion needs an array that
    // outlives the call, so a table built as a plain local variable here would leave the caller
    // with a dangling view.
    return rows;
}

} // namespace brovane::shell::english
