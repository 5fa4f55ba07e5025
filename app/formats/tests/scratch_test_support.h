// The scratch-folder helpers of testing/ under short names, for the formats tests that write sets to disk.
#pragma once

#include "testing/scratch_folder.h"

namespace brovane::formats {

using testing::bytesOf;
using testing::entryNames;
using testing::FileTree;
using testing::readTree;
using testing::ScratchFolder;
using testing::writeTree;

} // namespace brovane::formats
