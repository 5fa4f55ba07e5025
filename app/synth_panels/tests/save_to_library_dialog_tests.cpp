// The save-to-library dialog's state: the trimmed name and the overwrite warning, the folder the dialog starts on,
// the path shown under "RUHET TE", and folders created in the dialog.
#include "app/synth_panels/save_to_library_dialog.h"

#include <gtest/gtest.h>

namespace brovane::synth_panels {
namespace {

SaveToLibraryDialog performanceDialog()
{
    SaveToLibraryDialog d;
    d.title = "Ruaj performancën";
    d.initialName = "  Dasma ";
    d.existingNames = {"Dasma", "Vals"};
    d.folders = {"Dasma", "Kolazh"};
    d.initialFolder = "Kolazh";
    d.noFolderLabel = "Pa dosje";
    d.pathPrefix = {"Vex Synth", "Performancat"};
    return d;
}

TEST(SaveToLibraryDialogState, NameIsTrimmedTakenNamesWarnAndABlankNameCannotBeSaved)
{
    SaveToLibraryDialogState s(performanceDialog());
    EXPECT_EQ(s.trimmedName(), "Dasma");
    EXPECT_TRUE(s.taken());
    EXPECT_EQ(s.result(), (SaveToLibraryResult{"Dasma", "Kolazh"}));
    EXPECT_EQ(s.path(), (std::vector<std::string>{"Vex Synth", "Performancat", "Kolazh", "Dasma"}));

    s.nameField = "Dasma e re";
    EXPECT_FALSE(s.taken());
    for (const char* blank : {"", "   ", "\t \n"}) {
        s.nameField = blank;
        EXPECT_FALSE(s.canSave()) << "[" << blank << "]";
        EXPECT_EQ(s.result(), std::nullopt);
        // Without a name the path ends at the folder.
        EXPECT_EQ(s.path().back(), "Kolazh");
    }
}

TEST(SaveToLibraryDialogState, AnInitialFolderNotAmongTheFoldersStartsOnNoFolder)
{
    SaveToLibraryDialog d = performanceDialog();
    d.initialFolder = "Humbur";
    SaveToLibraryDialogState s(d);
    EXPECT_EQ(s.selectedFolder, std::nullopt);
    EXPECT_EQ(s.path(), (std::vector<std::string>{"Vex Synth", "Performancat", "Pa dosje", "Dasma"}));
    EXPECT_EQ(s.result(), (SaveToLibraryResult{"Dasma", std::nullopt}));
}

TEST(SaveToLibraryDialogState, AddFolderKeepsTheRowForABlankNameAndNeverListsAFolderTwice)
{
    SaveToLibraryDialogState s(performanceDialog());
    s.newFolderRowShown = true;
    s.newFolderField = "   ";
    s.addFolder();
    EXPECT_TRUE(s.newFolderRowShown);
    EXPECT_EQ(s.folderList.size(), 2u);
    EXPECT_EQ(s.selectedFolder, "Kolazh");

    s.newFolderField = " Dasma ";
    s.addFolder();
    EXPECT_EQ(s.folderList, (std::vector<std::string>{"Dasma", "Kolazh"}));
    EXPECT_EQ(s.selectedFolder, "Dasma");
    EXPECT_FALSE(s.newFolderRowShown);
    EXPECT_EQ(s.newFolderField, "");

    s.newFolderRowShown = true;
    s.newFolderField = "Festa";
    s.addFolder();
    EXPECT_EQ(s.folderList, (std::vector<std::string>{"Dasma", "Kolazh", "Festa"}));
    EXPECT_EQ(s.selectedFolder, "Festa");
    // The caller's list is the dialog's own copy's source only.
    EXPECT_EQ(s.dialog().folders.size(), 2u);
}

// Names shown in another language than they are stored in: the field and the path show them so, and what is typed
// as one is shown stands for that stored name (an existing one is overwritten, not saved again beside it).
TEST(SaveToLibraryDialogState, ShownNamesStandForTheStoredOnes)
{
    SaveToLibraryDialog d = performanceDialog();
    d.initialName = "Bazë · Kor";
    d.existingNames = {"Bazë · Kor", "Bazë · Fizarmonikë", "Vals"};
    d.folders = {"Bazë · Tastierë"};
    d.initialFolder = "Bazë · Tastierë";
    d.shownName = [](const std::string& name) {
        return name == "Bazë · Kor"           ? std::string("Base · Choir")
               : name == "Bazë · Fizarmonikë" ? std::string("Base · Accordion")
               : name == "Bazë · Tastierë"    ? std::string("Base · Keys")
                                              : name;
    };
    SaveToLibraryDialogState s(d);
    EXPECT_EQ(s.nameField, "Base · Choir");
    EXPECT_EQ(s.path(), (std::vector<std::string>{"Vex Synth", "Performancat", "Base · Keys", "Base · Choir"}));
    const struct {
        const char* typed;
        const char* stored;
        bool taken;
    } cases[] = {
        {"Base · Choir", "Bazë · Kor", true},
        {" Base · Accordion ", "Bazë · Fizarmonikë", true},
        {"Bazë · Fizarmonikë", "Bazë · Fizarmonikë", true},
        {"Vals", "Vals", true},
        {"Base · Choir 2", "Base · Choir 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        s.nameField = c.typed;
        EXPECT_EQ(s.taken(), c.taken);
        EXPECT_EQ(s.result(), (SaveToLibraryResult{c.stored, "Bazë · Tastierë"}));
    }
}

} // namespace
} // namespace brovane::synth_panels
