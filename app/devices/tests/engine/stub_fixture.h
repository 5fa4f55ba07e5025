#pragma once
// The stand-in engine library as this test program's engine: BROVANE_VST_DLL names it before anything binds, and
// the tests reach its state by opening the same file.
#include "app/devices/tests/engine/engine_stub.h"
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brovane::devices::test {

inline EngineStubState& stub()
{
    static platform::DynamicLibrary same;
    if (!same.isOpen())
        same.open(ENGINE_STUB_PATH);
    return *same.function<EngineStubState* (*)()>("stub_state")();
}

// A fresh script for every test.
inline void resetStub()
{
    stub() = EngineStubState{};
}

} // namespace brovane::devices::test
