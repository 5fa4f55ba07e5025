// The built bundle, loaded the way a host loads it: by path, through its three entry points only.

#include "platform/dynlib.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace brovane::plugins::synth {
namespace {

using namespace Steinberg;

struct Bundle : ::testing::Test {
    platform::DynamicLibrary module;
    IPluginFactory* (*getFactory)() = nullptr;

    void SetUp() override
    {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(BROVANE_SYNTH_BUNDLE) / "Contents" /
                                                     "x86_64-linux" / "Brovane Synth.so"));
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
    EXPECT_EQ(factory->getClassInfo(1, &classInfo), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &classInfo), kInvalidArgument);

    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &obj), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(info2.cid, classInfo.cid, sizeof(TUID)), 0);
    EXPECT_STREQ(info2.subCategories, "Instrument|Sampler");
    EXPECT_STREQ(info2.vendor, "Brovane");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, kVstVersionString);
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_EQ(factory2->getClassInfo2(1, &info2), kInvalidArgument);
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
    EXPECT_EQ(processor->addRef(), 2u);
    EXPECT_EQ(processor->release(), 1u);
    // The controller is the component.
    void* controller = nullptr;
    ASSERT_EQ(processor->queryInterface(Vst::IEditController::iid, &controller), kResultOk);
    void* component = nullptr;
    ASSERT_EQ(static_cast<Vst::IEditController*>(controller)->queryInterface(Vst::IComponent::iid, &component),
              kResultOk);
    EXPECT_EQ(static_cast<Vst::IComponent*>(component)->release(), 2u);
    EXPECT_EQ(static_cast<Vst::IEditController*>(controller)->release(), 1u);
    EXPECT_EQ(processor->release(), 0u);

    obj = &obj;
    EXPECT_EQ(factory->createInstance(classInfo.cid, IPluginFactory::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    TUID other;
    std::memcpy(other, classInfo.cid, sizeof other);
    other[0] ^= 0x40;
    obj = &obj;
    EXPECT_EQ(factory->createInstance(other, Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

} // namespace
} // namespace brovane::plugins::synth
