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
        // Merge pages
        {"Copy Set i plotë", "Copy whole Set"},
        {"Skano setin", "Scan the set"},
        {"Fshi me burimet", "Delete with resources"},
        {"Zhvendos", "Move"},
        {"Enkripto setin për dërgim", "Encrypt the set for sending"},
        {"Dekripto një set", "Decrypt a set"},
        {"Zëvendëso Sound-in kudo", "Replace the Sound everywhere"},
        {"Bankë e re", "New bank"},
        {"Dosje e re", "New folder"},
        {"Riemërto bankën", "Rename bank"},
        {"Riemërto dosjen", "Rename folder"},
        {"Zhbëj", "Undo"},
        {"Ribëj", "Redo"},
        {"Pamja e detajuar", "Detailed view"},
        {"Pamje si organoja", "Organ-like view"},
        {"PËRMBAJTJA E SETIT", "SET CONTENTS"},
        {"01 / BURIMI", "01 / SOURCE"},
        {"02 / DESTINACIONI", "02 / DESTINATION"},
        {"ASNJË SET I HAPUR", "NO SET OPEN"},
        {"Hap setin nga do të marrësh", "Open the set to take from"},
        {"Hap setin ku do të punosh", "Open the set to work on"},
        {"Hap ose krijo setin ku do të punosh", "Open or create the set to work on"},
        {"Kërko...", "Search..."},
        {"Pa banka", "No banks"},
        {"Bosh: mbushet kur kopjon nga e majta.", "Empty: fills up when you copy from the left."},
        {"{b} banka · {s} elementë · faqja {p} / {n}", "{b} banks · {s} elements · page {p} / {n}"},
        {"Kufiri i SET-it: {l} samples", "SET limit: {l} samples"},
        {"Memoria · {m}", "Memory · {m}"},
        {"Përdorur: {u} · Gjithsej: {l} · Lirë: {f}", "Used: {u} · Total: {l} · Free: {f}"},
        {"— bosh —", "— empty —"},
        {"Në pritje të Save Set As", "Waiting for Save Set As"},
        {"Asnjë përputhje", "No match"},
        {"KST i ri", "New KST"},
        {"Kjo dosje s'është set Korg PA4X.", "This folder is not a Korg PA4X set."},
        {"Set i ri bosh: kopjo elementët nga e majta.", "New empty set: copy elements from the left."},
        {"Seti në të djathtë ka ndryshime të paruajtura. Nëse vazhdon, ato humbasin.",
         "The set on the right has unsaved changes. If you continue, they are lost."},
        {"Anulo", "Cancel"},
        {"Hidhi", "Discard"},
        {"Kjo dosje ka disa SET. Cilin të hap?", "This folder holds several SETs. Which one should open?"},
        // SET panels
        {"Kërko emër / tingull", "Search name / sound"},
        {"Asnjë SET i hapur", "No SET open"},
        {"Stile: {n}", "Styles: {n}"},
        {"{f}: {n} skedarë", "{f}: {n} files"},
        {"rrënja", "root"},
        {"+{n} të zgjedhura në banka të tjera", "+{n} selected in other banks"},
        {"Të gjitha", "All"},
        {"Ky SET s'ka banka stilesh", "This SET has no style banks"},
        {"{n} tinguj", "{n} sounds"},
        {"ekziston te A", "exists in A"},
        {"ndryshuar", "changed"},
        {"{n} stile", "{n} styles"},
    };
    return table;
}

}  // namespace brovane::shell
