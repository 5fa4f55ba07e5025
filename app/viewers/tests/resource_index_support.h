// The resource index of a fixture set held in memory, for the viewers' tests.
#pragma once

#include "app/merge/resource_index.h"
#include "testing/merge_resource_fixtures.h"

#include <string>

namespace brovane::viewers::test {

// Every file of the tree but `leaveOut`.
inline merge::ResourceIndexPtr indexOfFiles(const testing::FileTree& files, const std::string& leaveOut = {})
{
    merge::ResourceIndexBuilder builder;
    merge::ResourceIndexOptions options;
    for (const auto& [path, bytes] : files) {
        if (path == leaveOut)
            continue;
        builder.addFile(path, formats::SharedBytes(bytes));
        options.files[path] = formats::SharedBytes(bytes);
    }
    return builder.build(std::move(options));
}

// Every file of the resources but `leaveOut`.
inline merge::ResourceIndexPtr indexOf(const testing::FixtureResources& resources, const std::string& leaveOut = {})
{
    testing::ResourceSetSpec spec;
    spec.resources = resources;
    return indexOfFiles(testing::resourceSetFiles(spec), leaveOut);
}

} // namespace brovane::viewers::test
