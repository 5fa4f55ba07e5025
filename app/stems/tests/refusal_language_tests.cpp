// A refusal of each library below the screens reads wholly in English on an English screen: its source text has an
// English row, and a reason it wraps reads in English with it.
#include "app/analysis/sales_catalogue.h"
#include "app/analysis/style_demo.h"
#include "app/convert/kst_archive_writer.h"
#include "app/formats/format_refusal.h"
#include "app/formats/kst_archive.h"
#include "app/merge/edit_op.h"
#include "app/merge/style_copy_plan.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/stems/stems_session.h"
#include "app/style_ops/element_meter.h"
#include "app/style_ops/style_names.h"
#include "app/synth_engine/joystick_settings.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/harmoniser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace brovane {
namespace {

using Json = nlohmann::ordered_json;

// Looks only for ë and ç in either case. Albanian text without those letters passes, which is why
// the test also compares the English line with the Albanian one.
bool hasAlbanianLetters(const std::string& text)
{
    // Each of these letters takes two bytes in UTF-8, so it is searched for as a string and not as
    // a single char.
    for (const char* letter : {"\u00EB", "\u00E7", "\u00CB", "\u00C7"})
        if (text.find(letter) != std::string::npos)
            return true;
    return false;
}

// Runs each refusal, catches what it throws and renders that error in English and in Albanian, so
// one loop applies the same checks to every library.
TEST(RefusalLanguage, ARefusalOfEachLibraryReadsInEnglishWithNoAlbanianLeft)
{
    struct Case {
        const char* library;
        // Holds the call back until the loop runs it, so that the throw lands inside the try block
        // and not while the table is being built.
        std::function<void()> refuse;
        std::string english; // the whole English line where it is worth pinning, else empty
    };
    const Case cases[] = {
        {"formats: a name that cannot be written", [] { formats::kstNameFromText("Stil \xE2\x82\xAC"); },
         "KST: the name \"Stil \xE2\x82\xAC\" has letters that do not fit in one byte"},
        {"style_ops: an element the style cannot have",
         [] { style_ops::setElementTimeSignature(formats::KorfItem{}, 40, 4, 4); }, "Element 40 does not exist"},
        {"style_ops: a name of letters the keyboard cannot show",
         [] { style_ops::renameStyle(formats::KorfItem{}, "Këngë"); }, ""},
        {"merge: the journal's own check",
         [] {
             // Of the last two arguments, 4 is a power of two and 3 is not, and 3 is what the
             // pinned line refuses.
             merge::EditOp op = merge::ops::meter("USER01.STY", 0, 0, 4, 3);
             op["digest"] = 2;
             merge::checkJournalOp(op);
         },
         "\"d\" is not a power of two"},
        {"merge: the copy request wraps its reason", [] { merge::StyleCopyRequest::fromJson(Json::array()); },
         "Wrong copy request: is not an object"},
        {"convert: a path that leaves the target", [] { convert::pathUnderTarget("/tmp/target", "../outside.stg"); },
         "Path outside the folder: ../outside.stg"},
        {"analysis: a demo of no tempo",
         [] {
             analysis::buildDemoMidi({0, {}});
         },
         "Tempo 0 cannot be played"},
        {"analysis: the catalogue job's arguments", [] { analysis::parseCatalogueJobArguments("{\"setPath\": 3}"); },
         ""},
        {"synth_engine: a stored setting of the wrong kind",
         [] { synth_engine::JoystickSettings::fromJson(Json::parse(R"({"yDown": [50]})")); },
         "synthBend: \"yDown\" has the wrong type"},
        {"synth_model: a stored harmony of the wrong kind",
         [] { synth_model::HarmonyPreset::fromJson(Json::parse(R"({"iso": "on"})")); }, ""},
        {"stems: a stored stem of another kind",
         [] {
             stems::StemInfo::fromJson(Json{{"kind", "kazoo"}, {"label", "x"}, {"file", "x.f32"}, {"level", 0}});
         },
         "unknown kind of stem"},
    };
    for (const Case& c : cases) {
        try {
            c.refuse();
            // Records a failure without leaving the test, so the remaining cases still run. The
            // ASSERT in the handler below does end the test at the first error of another type.
            ADD_FAILURE() << c.library << ": accepted";
        }
        catch (const std::exception& error) {
            // Told by the one error type every screen reads, never by the standard library's programming errors.
            ASSERT_NE(dynamic_cast<const platform::SourceTextError*>(&error), nullptr)
                << c.library << ": " << error.what();
            const shell::FailureText text = shell::userErrorSource(error);
            const std::string english = shell::translateTo("en", text.source, text.params);
            // Equal text in both languages counts as a missing row, so a refusal worded the same
            // in both would fail here too.
            EXPECT_NE(english, shell::translateTo("sq", text.source, text.params)) << c.library << ": no English row";
            // A refusal that quotes its input fails here if the input holds such a letter: the
            // "Këngë" case passes only while its English line does not repeat that name.
            EXPECT_FALSE(hasAlbanianLetters(english)) << c.library << ": " << english;
            // A brace left over is taken as a parameter that was never filled in, so a refusal
            // quoting input with a brace would fail as well.
            EXPECT_EQ(english.find('{'), std::string::npos) << c.library << ": " << english;
            if (!c.english.empty()) {
                EXPECT_EQ(english, c.english) << c.library;
            }
            // The one-call route to the text must agree with the two steps above, source and
            // parameters first, translation second.
            EXPECT_EQ(shell::userErrorTextIn("en", error), english) << c.library;
        }
    }
}

} // namespace
} // namespace brovane
