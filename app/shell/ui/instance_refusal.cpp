#include "app/shell/ui/instance_refusal.h"

#include "app/shell/app_settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/translate.h"

#include <QMessageBox>
#include <QString>

#include <iostream>

namespace brovane::shell {

bool refuseSecondInstance()
{
    if (claimDataFolder() != DataFolderClaim::otherInstance)
        return false;
    // A copy of the settings of its own: the shared record would be saved, and the settings are the other
    // program's.
    const std::string language = AppSettings::load(settingsFile()).language();
    const std::string text = translateTo(language, kDataFolderInUseText, {{"d", dataFolderPath().string()}});
    std::cerr << "brovane: " << text << std::endl;
    QMessageBox::warning(nullptr, QString::fromStdString(translateTo(language, kDataFolderInUseTitle)),
                         QString::fromStdString(text));
    return true;
}

} // namespace brovane::shell
