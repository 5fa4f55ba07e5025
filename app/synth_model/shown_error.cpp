#include "app/synth_model/shown_error.h"

#include "app/formats/korg_format_exception.h"
#include "app/shell/failure_text.h"
#include "app/shell/translate.h"
#include "app/shell/work_log.h"
#include "app/synth_model/sound_font_writer.h"

namespace brovane::synth_model {

std::string shownErrorText(const std::exception& error)
{
    const formats::SourceText shown = shownErrorSource(error);
    return shell::translate(shown.text, shown.params);
}

formats::SourceText shownErrorSource(const std::exception& error)
{
    // An error that carries its source text (a format error, the program's own) by that text and its values; a
    // failure of the system or of memory in the program's words; any other by its own text, which for the program's
    // own errors is an Albanian source text.
    formats::SourceText shown;
    if (const auto* sourced = dynamic_cast<const platform::SourceText*>(&error)) {
        shown = {sourced->source(), sourced->params()};
    }
    else if (const auto* font = dynamic_cast<const SoundFontWriteError*>(&error)) {
        shown = {font->source(), {{"what", font->subject()}}};
    }
    else {
        shell::FailureText failure = shell::describeFailure(error);
        shown = {std::move(failure.source), std::move(failure.params)};
    }
    if (formats::filledSourceText(shown) != error.what())
        shell::appendLog(std::string("Error: ") + error.what());
    return shown;
}

} // namespace brovane::synth_model
