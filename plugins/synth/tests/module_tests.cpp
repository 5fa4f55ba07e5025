// The built bundle, loaded the way a host loads it: by path, through its three entry points only.

#include "plugins/synth/tests/vst_fakes.h"

#include "platform/dynlib.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace brovane::plugins::synth {
namespace {

using namespace Steinberg;

// Loads the built plugin module for each test and drives it through the symbols it exports. Setup
// opens the library, looks up the entry points and calls the entry function; teardown calls the
// exit function after the body has let go of its instances. The tests go from the factory to the
// class id it reports, and from that id to an instance whose component, processor and controller
// interfaces share one reference count. The last test also takes an instance through a whole
// session: set up, play, save, change, restore, shut down.
struct Bundle : ::testing::Test {
    platform::DynamicLibrary module;
    // Set in SetUp and pointing into the loaded library, so it can be called only while `module`
    // stays open.
    IPluginFactory* (*getFactory)() = nullptr;

    void SetUp() override
    {
        // A failure here is reported but doesn't stop the test, as the library is opened through a
        // path of its own below.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(BROVANE_SYNTH_BUNDLE) / "Contents" /
                                                     "x86_64-linux" / "Brovane Synth.so"));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use getFactory
        // without checking it.
        ASSERT_TRUE(module.open(BROVANE_SYNTH_MODULE)) << module.lastError();
        auto entry = module.function<bool (*)(void*)>("ModuleEntry");
        getFactory = module.function<IPluginFactory* (*)()>("GetPluginFactory");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(getFactory, nullptr);
        ASSERT_TRUE(entry(nullptr));
    }
    void TearDown() override
    {
        auto exit = module.function<bool (*)()>("ModuleExit");
        ASSERT_NE(exit, nullptr);
        EXPECT_TRUE(exit());
    }
};

TEST_F(Bundle, OneFactoryWithOneInstrumentClass)
{
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(getFactory(), factory);
    // The count is expected to stand still: release gives 1 and the addRef after it gives 1 again,
    // where a counted object would have moved between the two. That is why no test here balances
    // its factory references.
    EXPECT_EQ(factory->release(), 1u);
    EXPECT_EQ(factory->addRef(), 1u);

    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Brovane");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->countClasses(), 1);

    PClassInfo classInfo{};
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    EXPECT_STREQ(classInfo.name, "Brovane Synth");
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_EQ(classInfo.cardinality, PClassInfo::kManyInstances);
    // One past the end and a negative index are both refused. classInfo is read again further
    // down, so a refused call must leave its class id as it was.
    EXPECT_EQ(factory->getClassInfo(1, &classInfo), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &classInfo), kInvalidArgument);

    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &obj), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    // Both generations of class info must name the same class, or a host's choice of call would
    // decide which id it stores.
    EXPECT_EQ(std::memcmp(info2.cid, classInfo.cid, sizeof(TUID)), 0);
    EXPECT_STREQ(info2.subCategories, "Instrument|Sampler");
    EXPECT_STREQ(info2.vendor, "Brovane");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.8.1");
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_EQ(factory2->getClassInfo2(1, &info2), kInvalidArgument);
    // A non-null value to start from, so that the null check below proves the refused call cleared
    // the pointer.
    obj = &obj;
    EXPECT_EQ(factory->queryInterface(IPluginFactory3::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Bundle, InstancesForTheirInterfacesOnly)
{
    IPluginFactory* factory = getFactory();
    PClassInfo classInfo{};
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(classInfo.cid, Vst::IAudioProcessor::iid, &obj), kResultOk);
    auto* processor = static_cast<Vst::IAudioProcessor*>(obj);
    // createInstance hands over one reference, so addRef makes it 2 and release brings it back to
    // 1.
    EXPECT_EQ(processor->addRef(), 2u);
    EXPECT_EQ(processor->release(), 1u);
    // The controller is the component.
    void* controller = nullptr;
    // Each successful query adds a reference to the same count: 2 with the controller, 3 with the
    // component. The releases then give 2, 1 and 0, which would not add up if the controller were
    // an object of its own.
    ASSERT_EQ(processor->queryInterface(Vst::IEditController::iid, &controller), kResultOk);
    void* component = nullptr;
    ASSERT_EQ(static_cast<Vst::IEditController*>(controller)->queryInterface(Vst::IComponent::iid, &component),
              kResultOk);
    EXPECT_EQ(static_cast<Vst::IComponent*>(component)->release(), 2u);
    EXPECT_EQ(static_cast<Vst::IEditController*>(controller)->release(), 1u);
    EXPECT_EQ(processor->release(), 0u);

    obj = &obj;
    // The class id is right but the interface is one that instances don't offer.
    EXPECT_EQ(factory->createInstance(classInfo.cid, IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    TUID other;
    std::memcpy(other, classInfo.cid, sizeof other);
    // One flipped bit gives an id that differs from that of the factory's single class.
    other[0] ^= 0x40;
    obj = &obj;
    EXPECT_EQ(factory->createInstance(other, Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// A DAW reopening a project: the effects set, the state saved, other values played, the saved state restored while
// the host processes, and the controller read right after, as a host does before it writes the values back. Every
// parameter reads as saved, whether or not a block took the state in yet.
TEST_F(Bundle, AStateRestoredWhileProcessingReadsBackAtOnceThroughTheController)
{
    IPluginFactory* factory = getFactory();
    PClassInfo classInfo{};
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(classInfo.cid, Vst::IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<Vst::IComponent*>(obj);
    void* processorObj = nullptr;
    void* controllerObj = nullptr;
    ASSERT_EQ(component->queryInterface(Vst::IAudioProcessor::iid, &processorObj), kResultOk);
    ASSERT_EQ(component->queryInterface(Vst::IEditController::iid, &controllerObj), kResultOk);
    auto* processor = static_cast<Vst::IAudioProcessor*>(processorObj);
    auto* controller = static_cast<Vst::IEditController*>(controllerObj);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    // Blocks may hold up to 512 frames; those below use 256.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    // Reverb, delay and chorus (ids 256 to 264: on, level, size; on, time, feedback, level; on, level) and a
    // channel's sends, as the host's automation sets them.
    const std::vector<std::pair<Vst::ParamID, double>> saved{{256, 1.0},   {257, 0.75}, {258, 0.25},  {259, 1.0},
                                                             {260, 0.625}, {261, 0.5},  {262, 0.375}, {263, 1.0},
                                                             {264, 0.125}, {11, 0.875}, {12, 0.5},    {13, 0.25}};
    testing::Block set(256);
    for (const auto& [id, value] : saved)
        set.changes.add(id, {{0, value}});
    ASSERT_EQ(processor->process(set.data), kResultOk);
    const int32 count = controller->getParameterCount();
    // Ids 256 to 264 are nine parameters, so the count must be above 8.
    ASSERT_GT(count, 264 - 256);
    // Takes in the whole parameter list, not just the values set above, so a restore that disturbs
    // some other parameter shows up too. Values are kept by id, since the list index need not
    // equal it.
    std::vector<std::pair<Vst::ParamID, double>> before;
    for (int32 i = 0; i < count; ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        before.emplace_back(info.id, controller->getParamNormalized(info.id));
    }
    // Shows that the block took the values in before they are saved. They are all multiples of
    // 1/8, which binary floating point holds exactly.
    for (const auto& [id, value] : saved)
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), value) << id;
    testing::ByteStream project;
    ASSERT_EQ(component->getState(&project), kResultOk);

    // The session plays on with other values.
    testing::Block other(256);
    // Moves every saved parameter: those above 0.5 go to 0, the rest to 0.9375, and neither value
    // occurs in the saved set. For example 0.75 becomes 0 and 0.5 becomes 0.9375.
    for (const auto& [id, value] : saved)
        other.changes.add(id, {{0, value > 0.5 ? 0.0 : 0.9375}});
    ASSERT_EQ(processor->process(other.data), kResultOk);
    // Without this move the checks after the restore could pass even if setState did nothing.
    ASSERT_NE(controller->getParamNormalized(257), 0.75);

    // The project is opened again while blocks run: what the controller gives is the saved state, at once and after
    // the next block.
    project.at = 0;
    // Called with the component still active and processing; no block runs between this and the
    // first read.
    ASSERT_EQ(component->setState(&project), kResultOk);
    for (const auto& [id, value] : before)
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), value) << "before the block, parameter " << id;
    // Carries no changes, so a value that differs afterwards comes from the block undoing or
    // misapplying the restored state.
    testing::Block next(256);
    ASSERT_EQ(processor->process(next.data), kResultOk);
    for (const auto& [id, value] : before)
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), value) << "after the block, parameter " << id;
    testing::ByteStream again;
    ASSERT_EQ(component->getState(&again), kResultOk);
    // Saving again must give the same bytes, which also covers state that no parameter shows.
    EXPECT_EQ(again.bytes, project.bytes);

    // Shutdown mirrors the start in reverse: processing off, inactive, terminated, and only then
    // the references dropped.
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    ASSERT_EQ(component->setActive(false), kResultOk);
    ASSERT_EQ(component->terminate(), kResultOk);
    controller->release();
    processor->release();
    // The third and last reference, after the two that the queries added; 0 shows that nothing
    // else still holds the instance.
    EXPECT_EQ(component->release(), 0u);
}

} // namespace
} // namespace brovane::plugins::synth
