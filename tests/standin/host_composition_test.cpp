// The composition and the AEGP suites that describe it to an effect: layers,
// parameter streams and the working colour space.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/composition.h"
#include "standin/host.h"
#include "standin/instance.h"

namespace {

using standin::Host;
using standin::Image;
using standin::Resource;

// These are parameter indices and must follow the order of the AddParam calls in the fixture. They
// start at 1 because index 0 is the effect's input layer.
enum { kSlider = 1, kCheckbox, kPopup, kLayerParam, kGroup };

// Each test gets a fresh host with one effect of five parameters, a composition of two layers, and
// the suites through which a plug-in would ask about them. The effect starts on no layer; a test
// that needs one calls SetEffectLayer itself.
class CompositionTest : public ::testing::Test {
protected:
    CompositionTest() : scope(host.InstanceContext()) {
        AddParam(PF_Param_FLOAT_SLIDER);
        AddParam(PF_Param_CHECKBOX);
        AddParam(PF_Param_POPUP);
        AddParam(PF_Param_LAYER);
        AddParam(PF_Param_GROUP_START);
        // Values unlike each other, so that a stream reading the wrong parameter is noticed.
        // StreamsReadAndWriteTheInstancesValues expects exactly these.
        host.Effect().SetFloat(kSlider, 12.5);
        host.Effect().SetCheckbox(kCheckbox, true);
        host.Effect().SetPopup(kPopup, 4);

        // The ids 3 and 9 are what tests look layers up by. They are not positions in the
        // composition, and 5 is used as an id no layer has.
        fg = host.Comp().AddLayer(3, "fg", Image(4, 2), 10, 20, AEGP_LayerFlag_COLLAPSE);
        bg = host.Comp().AddLayer(9, "bg", Image(8, 8));
        host.Effect().SetLayer(kLayerParam, 9);

        pf = Acquire<AEGP_PFInterfaceSuite1>(kAEGPPFInterfaceSuite, 1);
        // The number asked for is the suite's version, which need not match the one in the type's
        // name: 13 goes with AEGP_LayerSuite7 and 9 with AEGP_StreamSuite4. Type and number have
        // to change together, since the cast in Acquire checks nothing.
        layers = Acquire<AEGP_LayerSuite7>(kAEGPLayerSuite, 13);
        streams = Acquire<AEGP_StreamSuite4>(kAEGPStreamSuite, 9);
        effects = Acquire<AEGP_EffectSuite2>(kAEGPEffectSuite, 2);
        colors = Acquire<AEGP_ColorSettingsSuite2>(kAEGPColorSettingsSuite, 3);
        in_data = host.MakeInData(host.InstanceContext());
    }
    // Runs before the members are destroyed, so the host is still there to take its suites back.
    ~CompositionTest() override {
        for (auto& s : acquired) host.BasicSuite()->ReleaseSuite(s.first, s.second);
    }

    // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, and
    // the constructor goes on.
    void AddParam(PF_ParamType type) {
        PF_ParamDef def{};
        def.param_type = type;
        // An index of -1 appends, which is why the order of the calls decides each parameter's
        // index.
        ASSERT_EQ(host.Effect().Add(-1, def), PF_Err_NONE);
    }
    template <typename T>
    const T* Acquire(const char* name, A_long version) {
        // Returns a value, so it can only use EXPECT: a failure is recorded and the caller goes on
        // with whatever pointer was set.
        const void* suite = nullptr;
        EXPECT_EQ(host.BasicSuite()->AcquireSuite(name, version, &suite), kSPNoError) << name;
        // Keeps the name's pointer, not its text, so the name must outlive the fixture, as string
        // constants do.
        acquired.emplace_back(name, version);
        return static_cast<const T*>(suite);
    }
    // The caller owns the handle and has to dispose of it, or Leaks() reports it.
    AEGP_StreamRefH Stream(AEGP_EffectRefH effect, PF_ParamIndex index) {
        AEGP_StreamRefH stream = nullptr;
        EXPECT_EQ(streams->AEGP_GetNewEffectStreamByIndex(0, effect, index, &stream), A_Err_NONE);
        return stream;
    }
    // What is outstanding apart from the test's own suites.
    std::string Leaks() const {
        // With five suites held, "Suite=5 Effect=1 Stream=1" becomes "Effect=1 Stream=1". If the
        // host counts another number of suites, the prefix does not match and stays in the result,
        // so a test expecting "" fails.
        std::string leaks = host.Leaks();
        const std::string suites = "Suite=" + std::to_string(acquired.size());
        if (leaks.rfind(suites, 0) == 0) leaks.erase(0, suites.size());
        if (!leaks.empty() && leaks[0] == ' ') leaks.erase(0, 1);
        return leaks;
    }

    // Declared before scope, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the host outlives the scope.
    Host host;
    Host::Scope scope;
    AEGP_LayerH fg = nullptr, bg = nullptr;
    const AEGP_PFInterfaceSuite1* pf = nullptr;
    const AEGP_LayerSuite7* layers = nullptr;
    const AEGP_StreamSuite4* streams = nullptr;
    const AEGP_EffectSuite2* effects = nullptr;
    const AEGP_ColorSettingsSuite2* colors = nullptr;
    PF_InData in_data{};
    std::vector<std::pair<const char*, A_long>> acquired;
};

TEST_F(CompositionTest, LayersAreFoundThroughTheEffectAndTheirComposition) {
    AEGP_LayerH layer = nullptr;
    EXPECT_NE(pf->AEGP_GetEffectLayer(in_data.effect_ref, &layer), A_Err_NONE)
        << "an effect in no composition has no layer";
    ASSERT_TRUE(host.Comp().SetEffectLayer(3));
    ASSERT_EQ(pf->AEGP_GetEffectLayer(in_data.effect_ref, &layer), A_Err_NONE);
    EXPECT_EQ(layer, fg);

    AEGP_LayerFlags flags = 0;
    ASSERT_EQ(layers->AEGP_GetLayerFlags(layer, &flags), A_Err_NONE);
    EXPECT_EQ(flags, AEGP_LayerFlag_COLLAPSE);
    // Setting replaces the flags instead of adding to them: the collapse flag is gone from the
    // next read.
    host.Comp().SetLayerFlags(3, AEGP_LayerFlag_VIDEO_ACTIVE);
    ASSERT_EQ(layers->AEGP_GetLayerFlags(layer, &flags), A_Err_NONE);
    EXPECT_EQ(flags, AEGP_LayerFlag_VIDEO_ACTIVE);

    AEGP_CompH comp = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerParentComp(layer, &comp), A_Err_NONE);
    AEGP_LayerH found = nullptr;
    ASSERT_EQ(layers->AEGP_GetLayerFromLayerID(comp, 9, &found), A_Err_NONE);
    EXPECT_EQ(found, bg);
    // Cleared so that the check after the failed lookup shows it wrote nothing, rather than
    // finding bg from before.
    found = nullptr;
    EXPECT_NE(layers->AEGP_GetLayerFromLayerID(comp, 5, &found), A_Err_NONE);
    EXPECT_EQ(found, nullptr);
}

TEST_F(CompositionTest, ForeignOrNullHandlesAreRefused) {
    // Carries the right host and the id of a real layer, yet has to be refused: what a handle
    // contains is not enough, it must be one the host gave out.
    _AEGP_Layer forged{&host, 3};
    _AEGP_Comp forged_comp{&host};
    AEGP_LayerFlags flags = 0;
    AEGP_CompH comp = nullptr;
    AEGP_LayerH layer = nullptr;
    EXPECT_NE(layers->AEGP_GetLayerFlags(nullptr, &flags), A_Err_NONE);
    EXPECT_NE(layers->AEGP_GetLayerFlags(&forged, &flags), A_Err_NONE);
    EXPECT_NE(layers->AEGP_GetLayerFlags(fg, nullptr), A_Err_NONE);
    EXPECT_NE(layers->AEGP_GetLayerParentComp(&forged, &comp), A_Err_NONE);
    EXPECT_NE(layers->AEGP_GetLayerFromLayerID(&forged_comp, 3, &layer), A_Err_NONE);
    EXPECT_NE(layers->AEGP_GetLayerFromLayerID(nullptr, 3, &layer), A_Err_NONE);
    AEGP_StreamRefH stream = nullptr;
    _AEGP_Effect forged_effect{&host};
    EXPECT_NE(streams->AEGP_GetNewEffectStreamByIndex(0, &forged_effect, 1, &stream), A_Err_NONE);
    EXPECT_EQ(stream, nullptr);
    // A refused call must not count as having handed anything out.
    EXPECT_EQ(Leaks(), "");
}

TEST_F(CompositionTest, StreamsReadAndWriteTheInstancesValues) {
    AEGP_EffectRefH effect = nullptr;
    ASSERT_EQ(pf->AEGP_GetNewEffectForEffect(0, in_data.effect_ref, &effect), A_Err_NONE);
    const struct {
        PF_ParamIndex index;
        double one_d;
    } cases[] = {{kSlider, 12.5}, {kCheckbox, 1.0}, {kPopup, 4.0}};
    // Slider, checkbox and popup all read through one_d, whatever type the parameter stores: a
    // checked box is 1.0 and the popup's fourth choice 4.0.
    for (const auto& c : cases) {
        AEGP_StreamRefH stream = Stream(effect, c.index);
        AEGP_StreamValue2 value{};
        ASSERT_EQ(
            streams->AEGP_GetNewStreamValue(0, stream, AEGP_LTimeMode_LayerTime, nullptr, 1, &value),
            A_Err_NONE);
        EXPECT_EQ(value.streamH, stream);
        EXPECT_EQ(value.val.one_d, c.one_d) << c.index;
        EXPECT_EQ(streams->AEGP_DisposeStreamValue(&value), A_Err_NONE);
        EXPECT_EQ(streams->AEGP_DisposeStream(stream), A_Err_NONE);
    }
    AEGP_StreamRefH layer_stream = Stream(effect, kLayerParam);
    AEGP_StreamValue2 value{};
    ASSERT_EQ(streams->AEGP_GetNewStreamValue(0, layer_stream, 0, nullptr, 1, &value), A_Err_NONE);
    // A layer parameter gives the id of the layer it points to, here that of bg, not a handle.
    EXPECT_EQ(value.val.layer_id, 9);
    // The exact text shows that the loop above released all it took and that the host counts each
    // kind of handle by itself.
    EXPECT_EQ(Leaks(), "Effect=1 Stream=1 StreamValue=1");
    EXPECT_EQ(streams->AEGP_DisposeStreamValue(&value), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_DisposeStream(layer_stream), A_Err_NONE);

    AEGP_StreamRefH group = Stream(effect, kGroup);
    // The failed call hands out no value to dispose of, but the group's stream was created and
    // still has to be released.
    EXPECT_NE(streams->AEGP_GetNewStreamValue(0, group, 0, nullptr, 1, &value), A_Err_NONE)
        << "a group has no value";
    EXPECT_EQ(streams->AEGP_DisposeStream(group), A_Err_NONE);

    // Writes arrive with a value record whose own stream handle is null.
    AEGP_StreamRefH box = Stream(effect, kCheckbox);
    AEGP_StreamValue2 off{};
    off.val.one_d = 0.0;
    ASSERT_EQ(streams->AEGP_SetStreamValue(0, box, &off), A_Err_NONE);
    // Read from the effect's own definition and not through the stream, which shows that the write
    // reached the instance.
    EXPECT_EQ(host.Effect().Definition(kCheckbox).u.bd.value, 0);
    AEGP_StreamRefH popup = Stream(effect, kPopup);
    AEGP_StreamValue2 two{};
    two.val.one_d = 2.0;
    ASSERT_EQ(streams->AEGP_SetStreamValue(0, popup, &two), A_Err_NONE);
    EXPECT_EQ(host.Effect().Definition(kPopup).u.pd.value, 2);
    EXPECT_EQ(streams->AEGP_DisposeStream(box), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_DisposeStream(popup), A_Err_NONE);
    // An index past the last parameter, 5, gives no stream, so nothing is left to dispose of here.
    EXPECT_NE(streams->AEGP_GetNewEffectStreamByIndex(0, effect, 99, &box), A_Err_NONE);
    EXPECT_EQ(effects->AEGP_DisposeEffect(effect), A_Err_NONE);
    EXPECT_EQ(Leaks(), "");
}

TEST_F(CompositionTest, DisposingTwiceOrUnknownHandlesFails) {
    AEGP_EffectRefH effect = nullptr;
    ASSERT_EQ(pf->AEGP_GetNewEffectForEffect(0, in_data.effect_ref, &effect), A_Err_NONE);
    AEGP_StreamRefH stream = Stream(effect, kSlider);
    AEGP_StreamValue2 value{}, copy{};
    ASSERT_EQ(streams->AEGP_GetNewStreamValue(0, stream, 0, nullptr, 1, &value), A_Err_NONE);
    // This record was never filled by the host, so disposing of it must fail and leave the real
    // value outstanding for the next line.
    EXPECT_NE(streams->AEGP_DisposeStreamValue(&copy), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_DisposeStreamValue(&value), A_Err_NONE);
    EXPECT_NE(streams->AEGP_DisposeStreamValue(&value), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_DisposeStream(stream), A_Err_NONE);
    EXPECT_NE(streams->AEGP_DisposeStream(stream), A_Err_NONE);
    EXPECT_NE(streams->AEGP_DisposeStream(nullptr), A_Err_NONE);
    EXPECT_EQ(effects->AEGP_DisposeEffect(effect), A_Err_NONE);
    EXPECT_NE(effects->AEGP_DisposeEffect(effect), A_Err_NONE);
    EXPECT_NE(colors->AEGP_DisposeColorProfile(nullptr), A_Err_NONE);
    // The failed disposals must not disturb the counts either: each handle was released exactly
    // once.
    EXPECT_EQ(Leaks(), "");
}

TEST_F(CompositionTest, AFailedDisposeStillReleases) {
    AEGP_EffectRefH effect = nullptr;
    ASSERT_EQ(pf->AEGP_GetNewEffectForEffect(0, in_data.effect_ref, &effect), A_Err_NONE);
    AEGP_StreamRefH stream = Stream(effect, kSlider);
    // The injected error changes what the call returns, not what it does. The two codes differ so
    // that each result can be traced to its own function.
    host.FailFunction("AEGP_DisposeStream", 77);
    host.FailFunction("AEGP_DisposeEffect", 78);
    EXPECT_EQ(streams->AEGP_DisposeStream(stream), 77);
    EXPECT_EQ(effects->AEGP_DisposeEffect(effect), 78);
    EXPECT_EQ(Leaks(), "");
}

TEST_F(CompositionTest, WorkingSpaceProfileCarriesTheCompositionsGamma) {
    host.Comp().SetWorkingGamma(1.0f);
    AEGP_ColorProfileP linear = nullptr;
    ASSERT_EQ(colors->AEGP_GetNewWorkingSpaceColorProfile(0, host.Comp().CompHandle(), &linear),
              A_Err_NONE);
    // Changed after the first profile was made, which must keep the 1.0 it was created with: a
    // profile holds the gamma of its creation and does not follow the composition.
    host.Comp().SetWorkingGamma(2.4f);
    AEGP_ColorProfileP video = nullptr;
    ASSERT_EQ(colors->AEGP_GetNewWorkingSpaceColorProfile(0, host.Comp().CompHandle(), &video),
              A_Err_NONE);
    EXPECT_EQ(host.Outstanding(Resource::ColorProfile), 2);
    A_FpShort gamma = 0;
    ASSERT_EQ(colors->AEGP_GetColorProfileApproximateGamma(linear, &gamma), A_Err_NONE);
    EXPECT_EQ(gamma, 1.0f);
    ASSERT_EQ(colors->AEGP_GetColorProfileApproximateGamma(video, &gamma), A_Err_NONE);
    EXPECT_EQ(gamma, 2.4f);
    EXPECT_EQ(colors->AEGP_DisposeColorProfile(linear), A_Err_NONE);
    EXPECT_EQ(colors->AEGP_DisposeColorProfile(video), A_Err_NONE);
    // Reset so that the 0.0 expected below proves that the call on a disposed profile wrote
    // nothing.
    gamma = 0;
    EXPECT_NE(colors->AEGP_GetColorProfileApproximateGamma(video, &gamma), A_Err_NONE);
    EXPECT_EQ(gamma, 0.0f);
    AEGP_ColorProfileP none = nullptr;
    EXPECT_NE(colors->AEGP_GetNewWorkingSpaceColorProfile(0, nullptr, &none), A_Err_NONE);
    EXPECT_EQ(Leaks(), "");
}

TEST(ImageTest, DownsampleBoxAveragesWhatExists) {
    // 3 x 1 at 1/2: pixel 0 averages the first two, pixel 1 the last alone.
    Image src(3, 1);
    src.At(0, 0) = {1.0f, 0.2f, 0.0f, 0.0f};
    src.At(1, 0) = {1.0f, 0.6f, 0.0f, 0.0f};
    src.At(2, 0) = {0.5f, 1.0f, 0.0f, 0.0f};
    // Lengths round up: width 3 at 1/2 gives 2, and height 1 stays 1 instead of vanishing.
    const Image half = standin::Downsample(src, {1, 2}, {1, 2});
    ASSERT_EQ(half.width, 2);
    ASSERT_EQ(half.height, 1);
    // The mean of 0.2 and 0.6, both at full alpha.
    EXPECT_FLOAT_EQ(half.At(0, 0).red, 0.4f);
    // The last pixel stands alone and is divided by one, not two. Counting the missing neighbour
    // as empty would give an alpha of 0.25.
    EXPECT_FLOAT_EQ(half.At(1, 0).alpha, 0.5f);
    EXPECT_FLOAT_EQ(half.At(1, 0).red, 1.0f);
    // Colour is weighted by alpha: a transparent neighbour does not darken.
    Image edge(2, 1);
    edge.At(0, 0) = {1.0f, 0.8f, 0.8f, 0.8f};
    edge.At(1, 0) = {0.0f, 0.0f, 0.0f, 0.0f};
    const Image e = standin::Downsample(edge, {1, 2}, {1, 1});
    EXPECT_FLOAT_EQ(e.At(0, 0).alpha, 0.5f);
    // (1.0 * 0.8 + 0.0 * 0.0) / (1.0 + 0.0) = 0.8, where a plain mean would give 0.4. Alpha itself
    // is a plain mean, hence the 0.5 above.
    EXPECT_FLOAT_EQ(e.At(0, 0).green, 0.8f);
    // 1001 / 8 = 125.125, taken up to 126 so that the partly covered last pixel is kept.
    EXPECT_EQ(standin::ScaleLength(1001, {1, 8}), 126);
    // -1.5 goes to -2; truncating toward zero, as integer division does, would give -1.
    EXPECT_EQ(standin::ScalePosition(-3, {1, 2}), -2);
}

}  // namespace
