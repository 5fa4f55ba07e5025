#pragma once
// The state of the stand-in engine library: what the tests script and what the binding did to it. The test
// reaches it through the stand-in's own export stub_state(), by opening the same file the binding opened.
#include <cstdint>

struct EngineStubState {
    // bv_audio_config
    int configCalls = 0;
    char device[128] = {};
    int rate = 0, frames = 0, bits = 0, exclusive = -1;
    int silentValue = -1;
    int silentCalls = 0;
    // Streams: one ring; opening fails while the configured device starts with failPrefix.
    char failPrefix[32] = {};
    int failAll = 0;
    int openCalls = 0;
    int ringOpen = 0;
    int fill = 0;
    int capacity = 32768;
    int acceptLimit = 1 << 30; // frames one write takes at most
    int underruns = 0;         // the ring's short reads
    int xruns = -1;            // the device's own; -1: it does not tell
    int writes = 0;
    int closeCalls = 0;
    std::int16_t lastBlock[256] = {};
    // Device figures.
    float latencyMs = 0.0f;
    int exclusiveActive = 0;
    int asioOn = 0, asioFrames = 0;
    int asioCount = 0;
    char asioNames[4][32] = {};
    int asioNameRefused = -1; // index whose name call does not give 1
    int sincePullUs = -1;
    int pullFrames = 0;
    float master = 1.0f;
    int masterCalls = 0;
    // Slots.
    char slotNames[17][64] = {};
    char programNames[17][64] = {};
    int midi[64][3] = {};
    int midiCount = 0;
    int allOffCalls = 0;
    int loadCalls = 0;
    int loadResult = 0;
    char loadError[128] = {};
    int loadSlot = -1;
    char loadPath[256] = {};
    char loadClass[64] = {};
};

extern "C" EngineStubState* stub_state();
