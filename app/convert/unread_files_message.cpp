#include "app/convert/unread_files_message.h"
#include "app/shell/translate.h"

namespace brovane::convert {

formats::TranslateText pageTranslation(shell::PageContext& context)
{
    return
        [&context](std::string_view text, const shell::TextParams& params) { return context.translate(text, params); };
}

shell::Message unreadFilesMessage(const std::filesystem::path& folder, const std::vector<formats::UnreadFile>& files,
                                  const formats::TranslateText& translate)
{
    return shell::Message{
        "unreadFiles",
        shell::MessageKind::warning,
        "Disa skedarë nuk u lexuan",
        "Te {s} {k} skedarë nuk u lexuan:\n\n{l}\n\nMbeten në dosje të paprekur; ajo që mbajnë nuk shfaqet këtu dhe "
        "nuk mund të kopjohet.",
        {{"s", folder.filename().string()},
         {"k", std::to_string(files.size())},
         {"l", formats::unreadFilesText(files, translate, 20, "\n")}}};
}

} // namespace brovane::convert
