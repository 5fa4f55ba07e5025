// The sound designer's editor widgets on their own: the OSC preset's name dialog (Enter, "Ruaj", "Anulo") and the
// preset menu button, the multisample picker (search, empty text, a row's choice, "Mbyll") and the voices and glide
// tab (its blocks, the detailed block behind "Rregullime të tjera", a curve chip, a save); the screenshots of those
// states.
#include "app/tone_generator/ui/tone_dialog_widgets.h"
#include "app/tone_generator/ui/voice_glide_tab.h"

#include "app/synth_model/voice_glide_presets.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::tone_generator {
namespace {

namespace bt = brovane::testing;
using synth_engine::SynthSound;
using synth_engine::VoiceGlideSettings;

// Tests call this between an action and a lookup, because the widgets rebuild parts of themselves
// and findChild sees whatever objects exist at that moment.
void settle()
{
    bt::runPendingEvents();
}

// A missing widget is reported with its name, but the EXPECT does not stop the test and null is
// returned. Callers that use the result at once rely on the widget being there.
template <class T = QWidget> T* child(QWidget& root, const char* key)
{
    auto* widget = root.findChild<T*>(key);
    EXPECT_NE(widget, nullptr) << key;
    return widget;
}

TEST(OscPresetNameDialog, EnterOrSaveGiveTheTextAndCancelNothing)
{
    bt::PageContextFixture fx;
    QtToneGeneratorDialogs dialogs(fx.context, nullptr);
    // The three ways out of the dialog. The spaces around " Imja " are expected back, as the
    // dialog hands over the raw text; the cancel case expects nullopt, which differs from an empty
    // string.
    const struct {
        const char* typed;
        const char* button; // nullptr: Enter in the field
        std::optional<std::string> result;
    } cases[] = {
        {" Imja ", "oscPresetOk", " Imja "}, {"Goditje", nullptr, "Goditje"}, {"Jo", "oscPresetCancel", std::nullopt}};
    for (const auto& c : cases) {
        // showOscPresetNameDialog blocks in exec() until the dialog closes, so the steps on the
        // dialog are registered before the call.
        bt::onNextDialog("oscPresetNameDialog", [&](QDialog& d) {
            auto* field = child<QLineEdit>(d, "oscPresetName");
            EXPECT_EQ(field->text(), "OSC-ja ime");
            // On a platform that does not activate the test window no widget has the focus at all;
            // that passes too, but focus on another widget does not.
            EXPECT_TRUE(field->hasFocus() || !QApplication::focusWidget());
            field->setText(c.typed);
            if (c.result == std::optional<std::string>(" Imja ")) {
                bt::saveScreenshot(d, "tone-generator", "osc-preset-name");
            }
            if (c.button == nullptr) {
                QTest::keyClick(field, Qt::Key_Return);
            }
            else {
                QTest::mouseClick(child<QAbstractButton>(d, c.button), Qt::LeftButton);
            }
        });
        EXPECT_EQ(dialogs.showOscPresetNameDialog("OSC-ja ime"), c.result) << c.typed;
    }
}

TEST(OscPresetMenuButton, BuildsItsMenuFromTheSettingsWhenItOpens)
{
    bt::PageContextFixture fx;
    QWidget host;
    host.resize(260, 60);
    std::vector<std::string> chosen;
    QToolButton* button =
        oscPresetMenuButton(fx.context, &host, "toneOsc1", [&](const std::string& v) { chosen.push_back(v); });
    EXPECT_EQ(button->objectName(), "toneOsc1Preset");
    EXPECT_EQ(button->toolTip(), "Presetet e OSC-së");
    // The preset is stored after the button was made, so it can appear in the menu only if the
    // settings are read when the menu opens.
    fx.context.settings.set("oscPresets", {{"Imja", nlohmann::ordered_json::object()}});
    host.show();
    settle();
    // showMenu() returns only after the popup has closed, so the handler is registered first and
    // closes the menu itself.
    bt::onNextPopup([&](QMenu& menu) {
        std::vector<QString> texts;
        for (QAction* a : menu.actions()) {
            texts.push_back(a->isSeparator() ? QString("--") : a->text());
        }
        ASSERT_EQ(texts.size(), 16u); // save, divider, one own preset, divider, twelve
        EXPECT_EQ(texts[0], "Ruaj këtë OSC si preset...");
        EXPECT_EQ(texts[2], "★ Imja");
        EXPECT_EQ(texts[4], "Sax i gjallë");
        bt::saveScreenshot(menu, "tone-generator", "osc-preset-menu");
        menu.actions()[7]->trigger(); // "Gajde"
        menu.close();
    });
    button->showMenu();
    settle();
    // The callback gets the entry's value, "app:Gajde", and not the label shown in the menu.
    EXPECT_EQ(chosen, std::vector<std::string>{"app:Gajde"});
}

// The codes cover both subtitle forms: program code 1 with program 9 is expected as "1:9", and 121
// * 128 + 2 with program 5 as "121-2-5".
std::vector<SynthSound> sounds()
{
    return {
        {.library = "Vex Patches", .name = "Ney Solo", .programCode = 1, .program = 5},
        {.library = "Ballkan Folk",
         .name = "Kaval i gjatë me frymë dhe vibrato të ngadaltë",
         .programCode = 1,
         .program = 9},
        {.library = "USER", .name = "Zurna", .programCode = 121 * 128 + 2, .program = 5, .fromSet = true},
    };
}

TEST(MultisamplePicker, SearchesChoosesAndClosesEmpty)
{
    bt::PageContextFixture fx;
    MultisamplePicker picker(sounds(), fx.context);
    picker.show();
    settle();
    EXPECT_EQ(child(picker, "pickContent")->size(), QSize(560, 460));
    EXPECT_EQ(child<QLineEdit>(picker, "pickSearch")->placeholderText(), "Kërko tingull...");
    EXPECT_NE(picker.findChild<QWidget*>("pick_2"), nullptr);
    EXPECT_EQ(child(picker, "pick_0")->height(), 44);
    // The label cuts its text to its width, so the whole subtitle is checked through the tooltip.
    EXPECT_EQ(child(picker, "pick_2")->findChild<QLabel*>("pickSubtitle")->toolTip(), "USER · 121-2-5");

    // The capitals match "Ballkan Folk", which is a library and not a sound's name. Rows are
    // numbered by their place in the filtered list, so the second sound becomes pick_0 and there
    // is no pick_1.
    QTest::keyClicks(child<QLineEdit>(picker, "pickSearch"), "FOLK");
    settle();
    EXPECT_NE(picker.findChild<QWidget*>("pick_0"), nullptr);
    EXPECT_EQ(picker.findChild<QWidget*>("pick_1"), nullptr);
    EXPECT_EQ(child(picker, "pick_0")->findChild<QLabel*>("pickSubtitle")->toolTip(), "Ballkan Folk · 1:9");
    bt::saveScreenshot(picker, "multisample-picker", "search");

    child<QLineEdit>(picker, "pickSearch")->setText("tupan");
    settle();
    EXPECT_EQ(picker.findChild<QWidget*>("pick_0"), nullptr);
    EXPECT_TRUE(child<QLabel>(picker, "pickEmpty")->text().startsWith("Libraria është bosh."));
    bt::saveScreenshot(picker, "multisample-picker", "empty");

    // "zur" leaves the third sound alone in row pick_0; the result must be that sound and not the
    // first of the full list.
    child<QLineEdit>(picker, "pickSearch")->setText("zur");
    settle();
    QTest::mouseClick(child<QAbstractButton>(picker, "pick_0"), Qt::LeftButton);
    ASSERT_TRUE(picker.result().has_value());
    EXPECT_EQ(picker.result()->name, "Zurna");

    MultisamplePicker closed(sounds(), fx.context);
    closed.show();
    settle();
    QTest::mouseClick(child<QAbstractButton>(closed, "pickClose"), Qt::LeftButton);
    EXPECT_FALSE(closed.result().has_value());
    EXPECT_FALSE(closed.isVisible());
}

// The owner of the tab: keeps what it reports and hands it back.
struct TabOwner {
    // Declared first and so destroyed last: the tab is built on this context and goes before it.
    bt::PageContextFixture fx;
    VoiceGlideSettings settings;
    std::unique_ptr<VoiceGlideTab> tab;

    VoiceGlideTab& open(bool detailedOnly)
    {
        // The callback uses the tab pointer, which is set only once the constructor has returned,
        // so it relies on the tab not reporting a change while it is being built.
        tab = std::make_unique<VoiceGlideTab>(
            fx.context, settings,
            [this](VoiceGlideSettings s) {
                settings = s;
                tab->setSettings(std::move(s));
            },
            fx.context.settings, detailedOnly);
        tab->resize(560, 1100);
        tab->show();
        settle();
        return *tab;
    }
    // Returns null without a test failure, which the checks for absent widgets need.
    QWidget* find(const char* key) const { return tab->findChild<QWidget*>(key); }
};

TEST(VoiceGlideTabView, TheBlocksTheDetailedSettingsAndASave)
{
    TabOwner owner;
    VoiceGlideTab& tab = owner.open(false);
    for (const char* key : {"voicePreset", "voiceGlide", "voiceDepth", "voiceGlide2", "voiceDepth2", "voiceVel2Lo",
                            "voiceVel2Hi", "voiceVel2Text", "voiceSmart", "voiceOther", "voiceSaveName", "voiceSave"}) {
        EXPECT_NE(owner.find(key), nullptr) << key;
    }
    // findChild also finds hidden widgets, so null means the detailed block has not been built
    // yet.
    EXPECT_EQ(owner.find("voiceKind"), nullptr);
    EXPECT_EQ(qobject_cast<QComboBox*>(owner.find("voicePreset"))->placeholderText(), "Preset (32)");

    QTest::mouseClick(qobject_cast<QAbstractButton*>(owner.find("voiceOther")), Qt::LeftButton);
    settle();
    ASSERT_NE(owner.find("voiceKind"), nullptr);
    EXPECT_FALSE(owner.find("voicePriority")->isEnabled()); // poly: the priority is locked
    // The click is reported to the owner and comes back through setSettings, so the checked chip
    // shows the full round.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(owner.find("voiceCurve_s")), Qt::LeftButton);
    settle();
    EXPECT_EQ(owner.settings.curve, "s");
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(owner.find("voiceCurve_s"))->isChecked());
    // Legato sets mono as well, and with mono on the priority can be chosen.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(owner.find("voiceKind_legato")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(owner.settings.mono && owner.settings.legato);
    EXPECT_TRUE(owner.find("voicePriority")->isEnabled());

    // The spaces are dropped here: the preset is stored as "Imja", unlike the text from the OSC
    // name dialog.
    QTest::keyClicks(qobject_cast<QLineEdit*>(owner.find("voiceSaveName")), " Imja ");
    QTest::mouseClick(qobject_cast<QAbstractButton*>(owner.find("voiceSave")), Qt::LeftButton);
    settle();
    ASSERT_NE(owner.find("voiceStatus"), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(owner.find("voiceStatus"))->text(), "Glide \"Imja\" u ruajt te presetet e tua.");
    EXPECT_EQ(owner.fx.settings.get("glidePresets").at("Imja").at("curve"), "s");
    EXPECT_EQ(qobject_cast<QComboBox*>(owner.find("voicePreset"))->placeholderText(), "Preset (33)");
    const auto shot = bt::saveScreenshot(tab, "tone-generator", "voices-detail");
    ASSERT_TRUE(shot);
    EXPECT_GT(bt::distinctColours(*shot), 4);

    bt::chooseEntry(tab, "voicePreset", "Solo Legato");
    EXPECT_EQ(owner.settings, *synth_model::voiceGlidePreset("Solo Legato"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(owner.find("voiceSaveName"))->text(), "Solo Legato");
}

TEST(VoiceGlideTabView, DetailedOnlyShowsNoPortamentoRowsAndNoExpander)
{
    TabOwner owner;
    // With detailedOnly the detailed block is there from the start, without a click on
    // "voiceOther", and the portamento rows are not created.
    owner.open(true);
    for (const char* key : {"voiceGlide", "voiceVel2Hi", "voiceOther", "voiceSmart"}) {
        EXPECT_EQ(owner.find(key), nullptr) << key;
    }
    for (const char* key : {"voiceKind", "voicePriority", "voiceCover", "voiceCurveGraph", "voiceScoop", "voiceSave"}) {
        EXPECT_NE(owner.find(key), nullptr) << key;
    }
}

} // namespace
} // namespace brovane::tone_generator
