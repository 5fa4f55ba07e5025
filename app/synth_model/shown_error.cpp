#include "app/synth_model/shown_error.h"

#include "app/formats/korg_format_exception.h"
#include "app/shell/failure_text.h"
#include "app/shell/work_log.h"

namespace brovane::synth_model {

std::string shownErrorText(const std::exception& error)
{
    // A format error by its message; a failure of the system or of memory in the program's words; any other by its
    // own text, which for the program's own errors is an Albanian source text.
    std::string shown;
    if (const auto* format = dynamic_cast<const formats::KorgFormatException*>(&error))
        shown = shell::translate(format->message());
    else
        shown = shell::failureText(error);
    if (shown != error.what())
        shell::appendLog(std::string("Error: ") + error.what());
    return shown;
}

} // namespace brovane::synth_model
