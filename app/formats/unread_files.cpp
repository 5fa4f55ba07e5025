/*
 * Collects the files of a set that failed to read and words the failures for the user. The two
 * unreadFilesOf overloads bring different sources to one UnreadFile list: for a SetDocument the
 * failures are picked out of its warning texts, for a KstDocument they are taken from error
 * fields. unreadFilesText then asks unreadFileReason about each file it names and translates the
 * result. The sorting goes by fragments of the reader's messages, so a change to those messages
 * can change the reason shown.
 */
#include "app/formats/unread_files.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"

#include <cctype>

namespace brovane::formats {

namespace {

// The search is case-sensitive, so a fragment has to be spelled as the reader writes it.
bool mentionsAny(std::string_view text, std::initializer_list<std::string_view> fragments)
{
    for (std::string_view fragment : fragments)
        if (text.find(fragment) != std::string_view::npos)
            return true;
    return false;
}

// Accepts only a bare name, since a slash marks a path. The last four characters are compared
// without regard to case, so "user01.sty" passes.
bool endsWithStyleBankName(std::string_view name)
{
    if (name.size() < 4 || name.find('/') != std::string_view::npos)
        return false;
    std::string extension(name.substr(name.size() - 4));
    // The step through unsigned char is needed because toupper is undefined for negative char
    // values.
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".STY";
}

// Reads the digits after the last " at ". "overrun at 57" gives 5, then 5 * 10 + 7 = 57. A tail
// that is empty or holds anything but digits, as in "at 57 bytes", gives none.
std::optional<std::size_t> trailingBytePlace(std::string_view message)
{
    const std::size_t at = message.rfind(" at ");
    if (at == std::string_view::npos || at + 4 >= message.size())
        return std::nullopt;
    std::size_t value = 0;
    for (const char c : message.substr(at + 4)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

} // namespace

std::vector<UnreadFile> unreadFilesOf(const SetDocument& document)
{
    std::vector<UnreadFile> unread;
    for (const std::string& warning : document.warnings) {
        // A bank that failed to parse is warned about by its file name; every other warning names a path and one
        // of the listing's own texts.
        const std::size_t colon = warning.find(": ");
        // The first ": " parts name from message: "USER02.STY: overrun at 57" gives "USER02.STY"
        // and "overrun at 57". A warning without it, or whose left part is no style bank name, is
        // passed over.
        if (colon == std::string::npos || !endsWithStyleBankName(std::string_view(warning).substr(0, colon)))
            continue;
        const std::string message = warning.substr(colon + 2);
        // These texts can also follow a style bank's name but do not report a failed parse. The
        // case clash text is compared as a prefix, so whatever follows it does not matter.
        if (message == kRepeatedBankWarning || message == kSkippedLinkWarning || message == kSkippedSpecialWarning ||
            message.starts_with(kCaseClashWarning))
            continue;
        const std::string name = warning.substr(0, colon);
        // With no style folder name the bare file name is used, so the place never begins with a
        // stray slash.
        unread.push_back(UnreadFile{document.styleFolderName.empty() ? name : document.styleFolderName + "/" + name,
                                    message, trailingBytePlace(message)});
    }
    return unread;
}

std::vector<UnreadFile> unreadFilesOf(const KstDocument& document)
{
    std::vector<UnreadFile> unread;
    for (const KstStyle& style : document.styles)
        if (style.error)
            unread.push_back(UnreadFile{style.fileName, *style.error, std::nullopt});
    // Pointers let one loop walk both lists without copying them, keyboard sets before pads. The
    // offset stays empty, so the reason for these files names no byte.
    for (const auto* refs : {&document.keyboardSetFiles, &document.padFiles})
        for (const KstFileRef& ref : *refs)
            if (ref.error)
                unread.push_back(UnreadFile{ref.relativePath, *ref.error, std::nullopt});
    return unread;
}

SourceText unreadFileReason(const UnreadFile& file)
{
    const std::string_view message = file.message;
    // A file refused unread for its size: the refusal says it all.
    for (const char* tooLarge :
         {padBankTooLargeText, keyboardSetBankTooLargeText, soundBankTooLargeText, multisampleBankTooLargeText,
          sampleBankTooLargeText, padTooLargeText, keyboardSetTooLargeText})
        if (message == tooLarge)
            return {std::string(message), {}};
    // The readers' messages: lengths and chunks past the end of the bytes mean a file cut short (a copy that
    // stopped, a card pulled out too early).
    if (mentionsAny(message, {"overrun", "truncated", "shorter", "out of range", "mbaron te", "jashtë skedarit",
                              "shumë i shkurtër", "End of file"})) {
        // The number travels beside the text as a parameter, so the text handed to the translator
        // is the same for every offset.
        if (file.offset)
            return {"skedari mbaron para kohe (i cunguar ose i dëmtuar), te bajti {o}",
                    {{"o", std::to_string(*file.offset)}}};
        return {"skedari mbaron para kohe (i cunguar ose i dëmtuar)", {}};
    }
    // Tested after the cut-short fragments, so a message that holds both kinds is reported as a
    // file that ended early.
    if (mentionsAny(message, {"Not a KORF", "Not an OC31", "Not a Standard MIDI"}))
        return {"s'është skedar i tastierës që programi njeh", {}};
    if (file.offset)
        return {"përmbajtja s'përputhet me formatin e tastierës (skedar i dëmtuar), te bajti {o}",
                {{"o", std::to_string(*file.offset)}}};
    return {"përmbajtja s'përputhet me formatin e tastierës (skedar i dëmtuar)", {}};
}

std::string unreadFilesText(const std::vector<UnreadFile>& files, const TranslateText& translate, std::size_t most,
                            std::string_view separator)
{
    std::string text;
    for (std::size_t i = 0; i < files.size() && i < most; ++i) {
        const SourceText reason = unreadFileReason(files[i]);
        if (!text.empty())
            text += separator;
        // The reason is translated first and then put into the outer text as {r}.
        text += translate("{f} ({r})", {{"f", files[i].relativePath}, {"r", translate(reason.text, reason.params)}});
    }
    // With seven files and a limit of five, five are named and the last part counts 7 - 5 = 2
    // more.
    if (files.size() > most)
        text += std::string(separator) + translate("dhe {n} të tjerë", {{"n", std::to_string(files.size() - most)}});
    return text;
}

} // namespace brovane::formats
