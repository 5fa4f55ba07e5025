// Stand-ins for a runtime library that loads but cannot serve the library: one whose entry point answers no
// function table for the requested API version (too old), and one without the entry point at all.

#if defined(FAKE_RUNTIME_TOO_OLD)
struct FakeApiBase {
    const void* (*GetApi)(unsigned version);
    const char* (*GetVersionString)();
};

namespace {
const void* noApi(unsigned)
{
    return nullptr;
}
const char* version()
{
    return "1.0.0";
}
const FakeApiBase base{&noApi, &version};
} // namespace

extern "C" __attribute__((visibility("default"))) const FakeApiBase* OrtGetApiBase()
{
    return &base;
}
#else
extern "C" __attribute__((visibility("default"))) int fakeRuntimeWithoutEntryPoint()
{
    return 0;
}
#endif
