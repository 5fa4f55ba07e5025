#include "app/synth_model/shown_error.h"

#include "app/formats/set_folder.h"
#include "app/shell/work_log.h"

namespace brovane::synth_model {

std::string shownErrorText(const std::exception& error)
{
    std::string shown = formats::userErrorText(error);
    if (shown != error.what())
        shell::appendLog(std::string("Error: ") + error.what());
    return shown;
}

} // namespace brovane::synth_model
