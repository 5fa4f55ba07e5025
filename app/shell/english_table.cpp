// English for every Albanian text of the program, one entry per source text, added as screens are built.
#include "app/shell/translate.h"

namespace brovane::shell {

const std::vector<std::pair<std::string_view, std::string_view>>& englishTable()
{
    static const std::vector<std::pair<std::string_view, std::string_view>> table = {
        // Home screen and exit guard
        {"Ke punë të paruajtur", "You have unsaved work"},
        {"Nëse del tani, ndryshimet që s'i ke ruajtur me Save humbasin.",
         "If you leave now, the changes you have not saved with Save are lost."},
        {"Mbetu", "Stay"},
        {"Dil pa ruajtur", "Leave without saving"},
        {"Gjuha", "Language"},
        {"Nuk mund të shkruaj në dosjen e të dhënave: {p}", "Cannot write to the data folder: {p}"},
        {"Gabim: {e}", "Error: {e}"},
        {"Gabim gjatë ruajtjes: {e}", "Error while saving: {e}"},
        {"U gjet: {n} ({w})", "Found: {n} ({w})"},
        // Pages
        {"Tingujt", "Sounds"},
        {"Biblioteka", "Library"},
        {"Krahaso", "Compare"},
        {"Stilet", "Styles"},
        {"Kontrolli", "Health Check"},
        {"Konvertuesi", "Converter"},
        // Merge workspace status lines
        {"{n} është KST e Pa5X: u hap te faqja Pa5X.", "{n} is a Pa5X KST: opened on the Pa5X page."},
        {"U ngarkua {n}: {s} stile në {b} banka", "Loaded {n}: {s} styles in {b} banks"},
        {"KUJDES: në këtë dosje s'u gjet asnjë stil Korg (.STY). Zgjidh dosjen .SET, dosjen STYLE ose një dosje me "
         "skedarë .STY.",
         "WARNING: no Korg style (.STY) was found in this folder. Choose the .SET folder, the STYLE folder or a "
         "folder with .STY files."},
        {"KUJDES", "WARNING"},
        {"KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur.",
         "WARNING: the saved set did not read back the same; the work stays unsaved."},
        {"U ruajt: {p}", "Saved: {p}"},
        {"Destinacioni ekzistues u ruajt si kopje rezervë: {p}", "The existing target was kept as a backup: {p}"},
        {"Verifikimi OK: SET-i u rihap dhe çdo stil përputhet", "Verification OK: the SET was reopened and every style matches"},
        {"Verifikimi gjeti probleme: {x}", "Verification found problems: {x}"},
        {"Raporti: {p}", "Report: {p}"},
        {"Kopjimi u ndal: {x}", "Copy stopped: {x}"},
        {"Ku ta ruaj SET-in e ri?", "Where should the new SET be saved?"},
        // Session restore
        {"Rikthe punën e fundit?", "Restore your last work?"},
        {"Brovane u mbyll pa ruajtur {n} ndryshime. Mund t'i rikthesh nga skedarët origjinalë; asgjë s'është shkruar "
         "në to.",
         "Brovane closed without saving {n} changes. You can restore them from the original files; nothing has been "
         "written to them."},
        {"Jo, fillo nga e para", "No, start over"},
        {"Rikthe", "Restore"},
        // Self-test
        {"Përdorimi: brovane --selftest <SET A> <SET B> <raporti.txt>",
         "Usage: brovane --selftest <SET A> <SET B> <report.txt>"},
        {"Nuk ekziston", "Does not exist"},
        {"Nuk është dosje", "Is not a folder"},
        {"është dosje", "is a folder"},
        {"nuk është skedar i zakonshëm", "is not a regular file"},
        {"Raporti nuk mund të shkruhet: {p} ({e})", "The report cannot be written: {p} ({e})"},
        // Copies from the left set to the right set
        {"Hap setin nga do të marrësh.", "Open the set to take from."},
        {"Tingujt dhe samples e setit në të djathtë s'u lexuan. Rihape setin.",
         "The Sounds and samples of the set on the right were not read. Open the set again."},
        {"Asnjë Sound i zgjedhur.", "No Sound chosen."},
        {"{n} Pads u kopjuan.", "{n} Pads copied."},
        {"{n} Sounds / Drum Kits u kopjuan me multisamples dhe samples.",
         "{n} Sounds / Drum Kits copied with their multisamples and samples."},
        {"{n} mbetën te banka e vet: Drum Kit-et shkojnë vetëm te USERDK dhe Sounds vetëm te USER.",
         "{n} stayed in their own bank: Drum Kits go only to USERDK and Sounds only to USER."},
    };
    return table;
}

}  // namespace brovane::shell
