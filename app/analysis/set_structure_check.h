// The structure check of one Pa4X set: every fault it meets, as it meets it, without judging it. The integrity report
// turns these into findings; the merge screens log them after a save.
#pragma once

#include "app/formats/set_document.h"
#include "app/formats/source_text.h"
#include "app/merge/merge_self_test.h"
#include "app/merge/resource_index.h"

#include <future>
#include <string>
#include <vector>

namespace brovane::analysis {

enum class IssueLevel { info, warning, error };

struct RawIntegrityIssue {
    IssueLevel level = IssueLevel::error;
    std::string path; // the set's name, a style label or a file path relative to the set folder
    // The program's source text with the values of its placeholders, or a reader's own message as it stands. A
    // "{list}" in it stands for the whole messages of items, each filled (or translated) alone, "; " between them.
    std::string text;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<formats::SourceText> items;
    bool pathIsText = false; // the path is a source text too: the check's own name for what it looked at

    // The text filled in the source language, as the logs keep it.
    std::string filledText() const;
    // The text in a language: the source text translated whole, then its values (and the items, each translated
    // whole) filled in.
    std::string translatedText(const formats::TranslateText& translate) const;
    // What the findings are sorted by: the source text with a message it wraps ("{e}") filled in, names and numbers
    // left out.
    std::string sortText() const;
    // "[error] USER01.STY/3 \"Pop\": slot i dyfishuar": what the logs show, filled in the source language.
    std::string textForm() const;
    // The same in a language, as the check shows it.
    std::string textForm(const formats::TranslateText& translate) const;
    // The path in a language: as it stands unless it is a source text.
    std::string translatedPath(const formats::TranslateText& translate) const;
    bool operator==(const RawIntegrityIssue&) const = default;
};

std::string issueLevelName(IssueLevel level);

// The faults in step order: the reader's warnings; per bank, records whose bank number is not that of the rest of
// their bank file (warnings: keyboards do write them, and the program keeps them as they are), styles sharing a slot
// byte, styles that do not decode and records whose check word does not match; then, for a set with a folder, the
// Korg files as they lie on disk and every file where the set reader expects a bank (style banks in the style folder,
// SOUND/*.PCG, MULTISMP/*.KMP, PCM/*.PCM): unreadable, not tiling into chunks, records of another bank number
// (warnings), bad check words, a bank that does not read as a container, OC31 bodies that do not decode; then its USER
// resources (checkUserResources with the index, read from the folder without one). Reads files, writes none. Errors
// other than a file that cannot be read or a container that does not parse reach the caller.
std::vector<RawIntegrityIssue> checkSetStructure(const formats::SetDocument& document,
                                                 const merge::ResourceIndexPtr& index = nullptr);

// checkSetStructure in the self-test's form: its errors are the problems that fail the check ("path: text"), its
// warnings are listed under it; notes (info) are left out.
merge::SetStructure setStructureForSelfTest(const formats::SetDocument& document);

// The same check in a worker of its own over a copy of the document: the caller may go on editing meanwhile, and the
// result describes the set as it was at the call. An exception inside reaches the caller through the future.
std::future<std::vector<RawIntegrityIssue>> checkSetIntegrityInBackground(formats::SetDocument document,
                                                                          merge::ResourceIndexPtr index = nullptr);

} // namespace brovane::analysis
