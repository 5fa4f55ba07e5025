#include "testing/screens/page_context_fixture.h"

namespace brovane::testing {

PageContextFixture::PageContextFixture(shell::LaunchModes modes)
    : settings(folder / "cilesimet.json"), context{.fileDialogs = fileDialogs,
                                                   .interaction = interaction,
                                                   .tasks = tasks,
                                                   .uiThread = uiThread,
                                                   .settings = settings,
                                                   .translator = translator,
                                                   .modes = modes,
                                                   .log = [this](const std::string& line) { log.push_back(line); }}
{
}

} // namespace brovane::testing
