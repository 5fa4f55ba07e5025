// Errors as the pages show them: the user's text alone, the class name kept for the log.
#include "app/synth_model/shown_error.h"

#include "app/formats/korg_format_exception.h"
#include "app/synth_model/sound_font_bank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace brovane::synth_model {
namespace {

TEST(ShownError, TheUsersTextWithoutTheClassName)
{
    EXPECT_EQ(shownErrorText(formats::KorgFormatException("Mungon sample-i: A.PCM")), "Mungon sample-i: A.PCM");
    EXPECT_EQ(shownErrorText(std::runtime_error("Hyrja MIDI nuk u hap")), "Hyrja MIDI nuk u hap");
    const std::string gone = shownErrorText(std::filesystem::filesystem_error(
        "x", "/tmp/none.sf2", std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_EQ(gone.find("filesystem"), std::string::npos) << gone;
    EXPECT_NE(gone.find("none.sf2"), std::string::npos) << gone;
}

} // namespace
} // namespace brovane::synth_model
