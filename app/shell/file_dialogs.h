#pragma once
// The file and folder pickers that the home screen makes once and hands to every screen in its context. Screens
// talk to this interface only, so tests answer the pickers without a person (testing/screens).

#include <optional>
#include <string>
#include <vector>

namespace brovane::shell {

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // Each returns the chosen path, or nullopt when the user cancels. Nothing is created or written here.
    // Titles are Albanian source texts; the dialogs show them translated.
    virtual std::optional<std::string> pickFolder(const std::string& title) = 0;
    virtual std::optional<std::string> pickFile(const std::string& title) = 0;
    // The first chosen file (the callers give no filter and take one file).
    virtual std::optional<std::string> pickFiles(const std::string& title) { return pickFile(title); }
    // Several files at once, the picker offering only names that end in "." and one of `extensions` (given without
    // the dot, matched in any letter case). Empty when the user cancels. Pickers that take one file give that one.
    virtual std::vector<std::string> pickFilesOfTypes(const std::string& title,
                                                      const std::vector<std::string>& extensions)
    {
        (void)extensions;
        if (auto one = pickFile(title))
            return {std::move(*one)};
        return {};
    }
    // A file, or a folder whose name ends with `bundleExtension` (".vst3"): such a folder is a bundle, picked as one
    // rather than entered. Pickers that know no bundles offer files alone.
    virtual std::optional<std::string> pickFileOrBundle(const std::string& title, const std::string& bundleExtension)
    {
        (void)bundleExtension;
        return pickFile(title);
    }
    virtual std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) = 0;
};

} // namespace brovane::shell
