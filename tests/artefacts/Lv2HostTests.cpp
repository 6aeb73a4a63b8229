// The built LV2 bundle in a small host of our own on the LV2 host library: what the plug-in tells a
// host about its parameter values through its notify port, at start and after a state restore.

#include "AllocationCounter.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int32_t blockSize = 256;
constexpr size_t atomBufferBytes = 16384;

// The parameters' defaults, in their own units.
const std::map<std::string, float> defaults = {
    {"instrument", 0.0f}, {"attack", 0.01f},     {"release", 0.3f},     {"droneVol", 50.0f},
    {"droneOn", 0.0f},    {"brightness", 70.0f}, {"volume", 80.0f},     {"ornament", 60.0f},
    {"drift", 25.0f},     {"reverbMix", 30.0f},  {"reverbSize", 50.0f}, {"focusMode", 0.0f},
};

// What the host sets: HARP (the third instrument), no reverb, a slow attack, the drone on.
const std::map<std::string, float> hostChanges = {
    {"instrument", 2.0f}, {"reverbMix", 0.0f}, {"attack", 0.25f}, {"droneOn", 1.0f}};

std::map<std::string, float> withChanges(std::map<std::string, float> values,
                                         const std::map<std::string, float>& changes)
{
    for (const auto& [id, value] : changes)
        values[id] = value;
    return values;
}

// URIs to numbers and back; the plug-in may map from any of its threads.
class UridTable
{
public:
    LV2_URID map(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    std::string unmap(LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
    }

    LV2_URID_Map mapFeatureData{this, [](LV2_URID_Map_Handle h, const char* uri)
                                { return static_cast<UridTable*>(h)->map(uri); }};

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

// An atom sequence buffer, aligned as atoms must be.
struct AtomBuffer
{
    std::vector<uint64_t> storage = std::vector<uint64_t>(atomBufferBytes / sizeof(uint64_t));
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(storage.data()); }
};

class Host
{
public:
    Host()
    {
        world = lilv_world_new();
        auto* bundleUri = lilv_new_file_uri(world, nullptr, QLC_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundleUri);
        lilv_node_free(bundleUri);
        auto* pluginUri = lilv_new_uri(world, QLC_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
        lilv_node_free(pluginUri);

        blockLengthOptions = {{
            {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
             urid(LV2_ATOM__Int), &minBlockLength},
            {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
             urid(LV2_ATOM__Int), &blockSize},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        }};
    }

    ~Host() { lilv_world_free(world); }

    const LilvPlugin* plugin = nullptr;
    LilvWorld* world = nullptr;
    UridTable urids;

    LV2_URID urid(const char* uri) { return urids.map(uri); }

    const LV2_Feature* const* features() { return featureList.data(); }

private:
    static constexpr int32_t minBlockLength = 1;
    std::array<LV2_Options_Option, 3> blockLengthOptions{};
    LV2_Feature mapFeature{LV2_URID__map, &urids.mapFeatureData};
    LV2_Feature boundedBlockLength{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, blockLengthOptions.data()};
    std::array<const LV2_Feature*, 4> featureList{&mapFeature, &boundedBlockLength, &optionsFeature, nullptr};
};

// One instance with every port connected: audio out, the event input, the notify output and the
// optional controls at their defaults.
class Instance
{
public:
    explicit Instance(Host& hostToUse) : host(hostToUse)
    {
        instance = lilv_plugin_instantiate(host.plugin, sampleRate, host.features());
        if (instance == nullptr)
            return;

        auto* audioClass = lilv_new_uri(host.world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri(host.world, LV2_ATOM__AtomPort);
        auto* controlClass = lilv_new_uri(host.world, LV2_CORE__ControlPort);
        auto* inputClass = lilv_new_uri(host.world, LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports(host.plugin);
        controls.resize(numPorts);
        audio.resize(numPorts);
        lilv_plugin_get_port_ranges_float(host.plugin, nullptr, nullptr, controls.data());
        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index(host.plugin, index);
            const bool isInput = lilv_port_is_a(host.plugin, port, inputClass);
            void* data = nullptr;
            if (lilv_port_is_a(host.plugin, port, audioClass))
            {
                audio[index].resize(blockSize);
                data = audio[index].data();
                ++numAudioOutputs;
            }
            else if (lilv_port_is_a(host.plugin, port, atomClass))
                data = isInput ? events.sequence() : notify.sequence();
            else if (lilv_port_is_a(host.plugin, port, controlClass))
            {
                if (std::isnan(controls[index]))
                    controls[index] = 0.0f;
                data = &controls[index];
            }
            lilv_instance_connect_port(instance, index, data);
        }
        for (auto* node : {audioClass, atomClass, controlClass, inputClass})
            lilv_node_free(node);

        lv2_atom_forge_init(&forge, &host.urids.mapFeatureData);
        beginEvents();
        lilv_instance_activate(instance);
    }

    ~Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    bool valid() const { return instance != nullptr && numAudioOutputs == 2; }

    // Queues a patch:Set of one parameter for the next cycle, as a host does when its user moves a control.
    void setParameter(const std::string& id, float value)
    {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object(&forge, &frame, 0, host.urid(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, host.urid(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, host.urid(parameterUri(id).c_str()));
        lv2_atom_forge_key(&forge, host.urid(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &frame);
    }

    struct Cycle
    {
        std::map<std::string, float> announced; // parameter ID -> value in its own units
        int otherProperties = 0;                // patch:Set of anything that is not a parameter
        size_t allocations = 0;
    };

    // One run of the plug-in; returns what it wrote to the notify port.
    Cycle run()
    {
        notify.sequence()->atom.size = atomBufferBytes - sizeof(LV2_Atom);
        notify.sequence()->atom.type = host.urid(LV2_ATOM__Chunk);
        Cycle cycle;
        allocationCounter::start();
        lilv_instance_run(instance, blockSize);
        cycle.allocations = allocationCounter::stop();
        beginEvents();

        const auto prefix = parameterUri("");
        LV2_ATOM_SEQUENCE_FOREACH(notify.sequence(), event)
        {
            if (event->body.type != host.urid(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != host.urid(LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, host.urid(LV2_PATCH__property), &property,
                                host.urid(LV2_PATCH__value), &value, 0);
            if (property == nullptr || property->type != host.urid(LV2_ATOM__URID) || value == nullptr ||
                value->type != host.urid(LV2_ATOM__Float))
            {
                ++cycle.otherProperties;
                continue;
            }
            const auto uri = host.urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
            if (uri.rfind(prefix, 0) != 0)
                ++cycle.otherProperties;
            else
                cycle.announced[uri.substr(prefix.size())] =
                    reinterpret_cast<const LV2_Atom_Float*>(value)->body;
        }
        return cycle;
    }

    // Saves the state as a host does when it saves a session.
    LilvState* saveState()
    {
        return lilv_state_new_from_instance(host.plugin, instance, &host.urids.mapFeatureData, nullptr,
                                            nullptr, nullptr, nullptr, portValue, this,
                                            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features());
    }

    void restoreState(const LilvState* state)
    {
        lilv_state_restore(state, instance, nullptr, nullptr, 0, host.features());
    }

private:
    static std::string parameterUri(const std::string& id) { return std::string(QLC_LV2_URI) + ":" + id; }

    // The plug-in's control ports are host-side switches and reports, none of them part of its state.
    static const void* portValue(const char*, void*, uint32_t* size, uint32_t* type)
    {
        *size = 0;
        *type = 0;
        return nullptr;
    }

    void beginEvents()
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(events.storage.data()), atomBufferBytes);
        // The sequence stays open: events forged before the next run land inside it.
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
    }

    Host& host;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    int numAudioOutputs = 0;
    AtomBuffer events, notify;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequenceFrame{};
};

void expectValues(const std::map<std::string, float>& announced, const std::map<std::string, float>& expected)
{
    ASSERT_EQ(announced.size(), expected.size());
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ(announced.count(id), 1u) << id;
        EXPECT_NEAR(announced.at(id), value, 1.0e-4f) << id;
    }
}

class Lv2Host : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(host.plugin, nullptr) << "the bundle does not hold " QLC_LV2_URI; }

    Host host;
};
} // namespace

TEST_F(Lv2Host, FirstCycleAnnouncesEveryDefaultAndLaterCyclesOnlyChanges)
{
    Instance plugin(host);
    ASSERT_TRUE(plugin.valid());

    const auto first = plugin.run();
    expectValues(first.announced, defaults);
    EXPECT_EQ(first.otherProperties, 0);
    EXPECT_EQ(first.allocations, 0u);

    const auto second = plugin.run();
    EXPECT_TRUE(second.announced.empty());

    // What the host itself sets is not echoed back to it.
    for (const auto& [id, value] : hostChanges)
        plugin.setParameter(id, value);
    EXPECT_TRUE(plugin.run().announced.empty());
    EXPECT_TRUE(plugin.run().announced.empty());
}

TEST_F(Lv2Host, RestoredStateIsAnnouncedWhetherRestoredBeforeOrAfterTheFirstCycle)
{
    LilvState* saved = nullptr;
    {
        Instance original(host);
        ASSERT_TRUE(original.valid());
        original.run();
        for (const auto& [id, value] : hostChanges)
            original.setParameter(id, value);
        original.run();
        saved = original.saveState();
    }
    ASSERT_NE(saved, nullptr);
    const auto restored = withChanges(defaults, hostChanges);

    // As a host loading a session: instantiate, restore, then run.
    {
        Instance reloaded(host);
        ASSERT_TRUE(reloaded.valid());
        reloaded.restoreState(saved);
        const auto first = reloaded.run();
        expectValues(first.announced, restored);
        EXPECT_EQ(first.allocations, 0u);
        EXPECT_TRUE(reloaded.run().announced.empty());
    }

    // As a host loading a preset into a running plug-in.
    {
        Instance running(host);
        ASSERT_TRUE(running.valid());
        expectValues(running.run().announced, defaults);
        running.restoreState(saved);
        const auto afterRestore = running.run();
        expectValues(afterRestore.announced, restored);
        EXPECT_EQ(afterRestore.allocations, 0u);
    }
    lilv_state_free(saved);
}
