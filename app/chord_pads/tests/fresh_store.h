// A fixture whose chord pads file starts missing and is gone again afterwards.
#pragma once

#include "app/chord_pads/pads_store.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::chord_pads {

class FreshChordPadsStore : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(chordPadsFile().parent_path(), ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
};

} // namespace brovane::chord_pads
