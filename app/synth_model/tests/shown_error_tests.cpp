// Errors as the pages show them: the user's text alone, the class name kept for the log.
#include "app/synth_model/shown_error.h"

#include "app/formats/korg_format_exception.h"
#include "app/shell/user_error.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"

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

// A page that keeps an error to show it again in another language keeps its source text and values, never the text
// filled in or the library's English.
TEST(ShownError, TheSourceTextWithItsValues)
{
    const auto source = [](const std::exception& error) { return shownErrorSource(error); };
    EXPECT_EQ(source(formats::KorgFormatException("Mungon sample-i: A.PCM")),
              (formats::SourceText{"Mungon sample-i: A.PCM", {}}));
    EXPECT_EQ(source(shell::UserError("Zona {n} s'luhet", {{"n", "Oud.wav"}})),
              (formats::SourceText{"Zona {n} s'luhet", {{"n", "Oud.wav"}}}));
    EXPECT_EQ(source(SoundFontWriteError(missingRateText, "Oud")),
              (formats::SourceText{missingRateText, {{"what", "Oud"}}}));
    EXPECT_EQ(source(std::filesystem::filesystem_error("x", "/tmp/none.sf2",
                                                       std::make_error_code(std::errc::no_such_file_or_directory))),
              (formats::SourceText{"{file}: skedari ose dosja nuk ekziston", {{"file", "/tmp/none.sf2"}}}));
    EXPECT_EQ(source(std::runtime_error("Hyrja MIDI nuk u hap")), (formats::SourceText{"Hyrja MIDI nuk u hap", {}}));
}

} // namespace
} // namespace brovane::synth_model
