// The VST3 bundle as a host sees it through the SDK's own interfaces: the edit controller's MIDI
// mapping, asked what hosts ask, in range and past it.

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <set>

using namespace Steinberg;

namespace
{
// A host's view of the bundle: the module entered, the component and its controller created,
// initialised and connected to each other, as a host does before it asks for the MIDI mapping.
class Vst3Module
{
public:
    Vst3Module()
    {
        const auto binaries = juce::File(QLC_VST3_BUNDLE)
                                  .getChildFile("Contents")
                                  .findChildFiles(juce::File::findFiles, true, "*.so");
        if (binaries.size() != 1 || !library.open(binaries[0].getFullPathName()))
            return;
        using Entry = bool (*)(void*);
        using GetFactory = IPluginFactory* (*)();
        auto moduleEntry = reinterpret_cast<Entry>(library.getFunction("ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()>(library.getFunction("ModuleExit"));
        auto getFactory = reinterpret_cast<GetFactory>(library.getFunction("GetPluginFactory"));
        if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr ||
            !moduleEntry(library.getNativeHandle()))
            return;
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return;

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) == kResultOk &&
                std::strcmp(info.category, kVstAudioEffectClass) == 0)
                factory->createInstance(info.cid, Vst::IComponent_iid, reinterpret_cast<void**>(&component));
        }
        TUID controllerClass;
        if (component == nullptr || component->initialize(nullptr) != kResultOk ||
            component->getControllerClassId(controllerClass) != kResultOk ||
            factory->createInstance(controllerClass, Vst::IEditController_iid,
                                    reinterpret_cast<void**>(&controller)) != kResultOk ||
            controller->initialize(nullptr) != kResultOk)
            return;

        component->queryInterface(Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint));
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        controller->queryInterface(Vst::IMidiMapping_iid, reinterpret_cast<void**>(&midiMapping));
    }

    ~Vst3Module()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect(componentPoint);
            componentPoint->disconnect(controllerPoint);
        }
        if (controller != nullptr)
            controller->terminate();
        if (component != nullptr)
            component->terminate();
        for (FUnknown* object : std::initializer_list<FUnknown*>{midiMapping, componentPoint, controllerPoint,
                                                                 controller, component, factory})
            if (object != nullptr)
                object->release();
        if (entered)
            moduleExit();
    }

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    std::set<Vst::ParamID> parameterIds() const
    {
        std::set<Vst::ParamID> ids;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk)
                ids.insert(info.id);
        }
        return ids;
    }

    juce::DynamicLibrary library;
    bool (*moduleExit)() = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    Vst::IMidiMapping* midiMapping = nullptr;
};

// The one event input bus carries 16 channels; controllers 0-127, aftertouch (128) and pitch bend
// (129) are mapped on each.
constexpr int16 channels = 16;
constexpr Vst::CtrlNumber mappedControllers = 130;

struct Unmapped
{
    const char* what;
    int32 bus;
    int16 channel;
    Vst::CtrlNumber controller;
};

void PrintTo(const Unmapped& question, std::ostream* os)
{
    *os << question.what;
}

const Unmapped unmapped[] = {
    {"program change (130) on the first channel", 0, 0, Vst::kCtrlProgramChange},
    {"program change (130) on the last channel", 0, channels - 1, Vst::kCtrlProgramChange},
    {"poly pressure (131) on the last channel", 0, channels - 1, Vst::kCtrlPolyPressure},
    {"quarter frame (132) on a middle channel", 0, 7, Vst::kCtrlQuarterFrame},
    {"the largest controller number", 0, channels - 1, 32767},
    {"a negative controller number", 0, 0, -1},
    {"a 17th channel", 0, channels, 0},
    {"a negative channel", 0, -1, 0},
    {"a second event bus", 1, 0, 0},
};

class Vst3MidiMappingTest : public testing::TestWithParam<Unmapped>
{
};
} // namespace

TEST(Vst3MidiMapping, MapsEveryControllerOfEveryChannelToAParameterOfItsOwn)
{
    Vst3Module module;
    ASSERT_NE(module.midiMapping, nullptr)
        << "no IMidiMapping from the edit controller of " << QLC_VST3_BUNDLE;
    Vst::BusInfo bus{};
    ASSERT_EQ(module.component->getBusCount(Vst::kEvent, Vst::kInput), 1);
    ASSERT_EQ(module.component->getBusInfo(Vst::kEvent, Vst::kInput, 0, bus), kResultOk);
    ASSERT_EQ(bus.channelCount, channels);

    const auto parameters = module.parameterIds();
    std::set<Vst::ParamID> assigned;
    for (int16 channel = 0; channel < channels; ++channel)
        for (Vst::CtrlNumber controller = 0; controller < mappedControllers; ++controller)
        {
            Vst::ParamID id = 0;
            ASSERT_EQ(module.midiMapping->getMidiControllerAssignment(0, channel, controller, id),
                      kResultTrue)
                << "channel " << channel << ", controller " << controller;
            EXPECT_EQ(parameters.count(id), 1u) << "channel " << channel << ", controller " << controller;
            assigned.insert(id);
        }
    EXPECT_EQ(assigned.size(), static_cast<size_t>(channels * mappedControllers));
}

TEST_P(Vst3MidiMappingTest, AssignsNoParameterOutsideTheTable)
{
    Vst3Module module;
    ASSERT_NE(module.midiMapping, nullptr);
    const auto& question = GetParam();
    Vst::ParamID id = 0;
    EXPECT_EQ(module.midiMapping->getMidiControllerAssignment(question.bus, question.channel,
                                                              question.controller, id),
              kResultFalse);
}

INSTANTIATE_TEST_SUITE_P(Questions, Vst3MidiMappingTest, testing::ValuesIn(unmapped));
