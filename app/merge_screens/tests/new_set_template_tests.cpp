// A new SET A on the Merge Pa4X page with a Pa5X set on the left: the styles convert through a template that holds a
// style, the Converter's own when no open set has one, and without any the text names what to open.
#include "app/convert/converter_folders.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include "testing/pa4x_to_pa5x_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

TEST(NewSetTemplate, ANewSetTakesTheConvertersTemplateAndWithoutOneTheTextSaysWhatToOpen)
{
    test::Pages p;
    p.pa4x->crossSource().setWorkPlace(p.context.folder.path());
    p.pa4x->services().notesDialog = [](const std::vector<std::string>&) {};
    p.open(*p.pa4x, true, p.kst("B.KST", 1));
    ASSERT_TRUE(p.pa4x->crossSource().path());
    p.pa4x->newRightSet(false);
    p.pa4x->panes().selectKind(SetElementKind::style);
    const ElementListItem row = p.pa4x->elementsOfKind(true).front().items.front();

    p.pa4x->copies().copyEntries(SetElementKind::style, {row});
    EXPECT_EQ(p.pa4x->status(), "Për konvertimin duhet një set Pa4X me të paktën një stil, që shërben si shabllon: "
                                "hap djathtas një set Pa4X me stile, ose zgjidh shabllonin Pa4X te Konvertuesi.");
    EXPECT_TRUE(p.pa4x->crossSource().conversionFolders().empty());

    // The Converter's Pa4X template: the copy runs and the style lands in the new set.
    const fs::path templateSet = p.context.folder / "Template.SET";
    testing::writePa4xConversionSet(templateSet);
    convert::RememberedTemplates(p.context.settings).rememberTemplate(false, templateSet);
    p.pa4x->copies().copyEntries(SetElementKind::style, {row});
    ASSERT_TRUE(p.workspace.setA().document);
    EXPECT_EQ(p.workspace.setA().document->styleCount(), 1) << p.pa4x->status().value_or("");
}

} // namespace
} // namespace brovane::merge_screens
