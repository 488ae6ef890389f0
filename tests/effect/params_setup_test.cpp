#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "standin/instance.h"
#include "ids/effect_ids.h"
#include "support/build_settings.h"
#include "support/host_fixture.h"

namespace {

class ParamsSetupTest : public velmora_test::HostTest {
protected:
    // Starts from a clean effect and fresh output on each call, so a test can register repeatedly
    // without seeing earlier controls. The error is returned, not asserted, because one test
    // expects failures.
    PF_Err Register() {
        host.Effect().Reset();
        out = PF_OutData{};
        out.num_params = kUntouched;
        PF_InData in = host.MakeInData(nullptr);
        return host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr);
    }
    const standin::Control& At(PF_ParamIndex i) { return host.Effect().At(i); }

    // A marker that differs from the real count of 34, so a test can tell whether the command
    // wrote num_params at all.
    static constexpr A_long kUntouched = 0x7777;
    PF_OutData out{};
};

// Separators such as "(-" are kept as ordinary parts, so "A|(-|B" gives three. An empty text gives
// no parts, and nothing is added after a trailing bar.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    return parts;
}

struct Row {
    A_long disk_id;
    PF_ParamType type;
    const char* label;
};

// Registration order, disk IDs and labels are what saved projects and every
// other command rely on.
const Row kRows[] = {
    {29, PF_Param_GROUP_START, "About"},
    {30, PF_Param_GROUP_START, "Velmora v1.0.0"},
    {31, PF_Param_GROUP_END, ""},
    {32, PF_Param_BUTTON, "Velmora v1.0.0"},
    {33, PF_Param_GROUP_END, ""},
    {7, PF_Param_LAYER, "Background Layer"},
    {26, PF_Param_CHECKBOX, ""},
    {8, PF_Param_FLOAT_SLIDER, "Background Blur"},
    {9, PF_Param_FLOAT_SLIDER, "Wrap Width"},
    {12, PF_Param_POPUP, "Blend Mode"},
    {24, PF_Param_FLOAT_SLIDER, "Exposure"},
    {23, PF_Param_FLOAT_SLIDER, "Tint / Saturation"},
    {18, PF_Param_GROUP_START, "Luminance Bias"},
    {19, PF_Param_FLOAT_SLIDER, "Bias Amount"},
    {22, PF_Param_FLOAT_SLIDER, "Bias Exposure"},
    {20, PF_Param_FLOAT_SLIDER, "Bias Gamma"},
    {21, PF_Param_GROUP_END, ""},
    {13, PF_Param_GROUP_START, "Linear Workflow"},
    {14, PF_Param_CHECKBOX, "Auto Detect Gamma"},
    {15, PF_Param_CHECKBOX, "Gamma Correction"},
    {16, PF_Param_BUTTON, ""},
    {17, PF_Param_GROUP_END, ""},
    {11, PF_Param_POPUP, "View"},
    {28, PF_Param_CHECKBOX, "Premult Background"},
    {10, PF_Param_FLOAT_SLIDER, "Blend With Original"},
    {5, PF_Param_GROUP_START, "Debug"},
    {1, PF_Param_FLOAT_SLIDER, "Left"},
    {2, PF_Param_FLOAT_SLIDER, "Top"},
    {3, PF_Param_FLOAT_SLIDER, "Right"},
    {4, PF_Param_FLOAT_SLIDER, "Bottom"},
    {25, PF_Param_CHECKBOX, ""},
    {27, PF_Param_CHECKBOX, "Init"},
    {6, PF_Param_GROUP_END, ""},
};

TEST_F(ParamsSetupTest, RegistersEveryControlInOrder) {
    // Only the difference is used, so calls made before registration do not matter.
    const long calls_before = host.FailableCalls();
    ASSERT_EQ(Register(), PF_Err_NONE);
    EXPECT_EQ(host.FailableCalls() - calls_before, 33);
    // One more than the 33 registration calls, because the input at index 0 is counted too.
    EXPECT_EQ(out.num_params, 34);
    // Stops the test if a control is missing, since the loop below looks up every index to 33.
    ASSERT_EQ(host.Effect().Count(), 34u);
    for (PF_ParamIndex i = 1; i < 34; ++i) {
        SCOPED_TRACE("index " + std::to_string(i));
        // The table has no row for the input, so index 1 belongs to row 0 and index 33 to row 32.
        const Row& row = kRows[i - 1];
        EXPECT_EQ(At(i).def.uu.id, row.disk_id);
        EXPECT_EQ(At(i).def.param_type, row.type);
        EXPECT_STREQ(At(i).def.name, row.label);
    }
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(ParamsSetupTest, StopsAtTheFirstFailedRegistration) {
    // Covers each of the 33 registrations. With n = 1 only the input remains; with n = 33
    // everything but the last control has been recorded.
    for (long n = 1; n <= 33; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        // A different code for each round shows that the host's own error comes back unchanged and
        // not some general one.
        const PF_Err err = static_cast<PF_Err>(1000 + n);
        const long calls_before = host.FailableCalls();
        host.FailNthCall(n, err);
        EXPECT_EQ(Register(), err);
        // No further call may follow the failed one, so exactly n are counted.
        EXPECT_EQ(host.FailableCalls() - calls_before, n);
        EXPECT_EQ(host.Effect().Count(), static_cast<size_t>(n));  // input + n-1 registered
        // The count may be reported only after all registrations have succeeded.
        EXPECT_EQ(out.num_params, kUntouched);
    }
}

TEST_F(ParamsSetupTest, PopupsCountSeparatorsAsValues) {
    ASSERT_EQ(Register(), PF_Err_NONE);
    // Values count from 1 and separators take a number as well, so they have to agree with the
    // position in the popup's text.
    struct Choice {
        PF_ParamIndex param;
        A_long value;
        const char* text;
    };
    const Choice choices[] = {
        {PARAM_BLEND_MODE, BLEND_OVER, "Over"},
        {PARAM_BLEND_MODE, BLEND_UNDER, "Under"},
        {PARAM_BLEND_MODE, 3, "(-"},
        {PARAM_BLEND_MODE, BLEND_SCREEN, "Screen"},
        {PARAM_BLEND_MODE, BLEND_ADD, "Add"},
        {PARAM_BLEND_MODE, BLEND_LIGHTEN, "Lighten"},
        {PARAM_BLEND_MODE, 7, "(-"},
        {PARAM_BLEND_MODE, BLEND_MULTIPLY, "Multiply"},
        {PARAM_BLEND_MODE, BLEND_SOFT_LIGHT, "Soft Light"},
        {PARAM_VIEW, VIEW_BACKGROUND, "Background"},
        {PARAM_VIEW, 2, "(-"},
        {PARAM_VIEW, VIEW_WRAP_MATTE, "Wrap Matte"},
        {PARAM_VIEW, VIEW_WRAP_SOLO, "Wrap Solo"},
        {PARAM_VIEW, VIEW_WRAP_ON_BLACK, "Wrap on Black"},
        {PARAM_VIEW, 6, "(-"},
        {PARAM_VIEW, VIEW_FINAL_COMPOSITE, "Final Composite"},
    };
    for (const Choice& c : choices) {
        const std::vector<std::string> entries = Split(At(c.param).choices);
        // Guards the lookup below, which reads entry value - 1.
        ASSERT_GE(entries.size(), static_cast<size_t>(c.value));
        EXPECT_EQ(entries[c.value - 1], c.text) << "param " << c.param << " value " << c.value;
    }
    const PF_PopupDef& blend = At(PARAM_BLEND_MODE).def.u.pd;
    // Seven modes and two separators make nine. The default of 4 is counted the same way: it is
    // the entry right after the separator at 3.
    EXPECT_EQ(blend.num_choices, 9);
    EXPECT_EQ(Split(At(PARAM_BLEND_MODE).choices).size(), 9u);
    EXPECT_EQ(blend.dephault, 4);
    EXPECT_EQ(blend.value, 4);
    const PF_PopupDef& view = At(PARAM_VIEW).def.u.pd;
    // Five views and two separators make seven, and the default is the last entry. Adding or
    // moving an entry shifts the numbers behind it.
    EXPECT_EQ(view.num_choices, 7);
    EXPECT_EQ(Split(At(PARAM_VIEW).choices).size(), 7u);
    EXPECT_EQ(view.dephault, 7);
    EXPECT_EQ(view.value, 7);
}

TEST_F(ParamsSetupTest, TextsBesideBoxesAndOnButtons) {
    ASSERT_EQ(Register(), PF_Err_NONE);
    EXPECT_EQ(At(PARAM_SILENCE_WARNINGS).box_text, "Silence Warnings");
    EXPECT_EQ(At(PARAM_AESDK_BLUR).box_text, "AESDK Blur");
    EXPECT_EQ(At(PARAM_AUTO_DETECT_GAMMA).box_text, "");
    // For a button the host records the caption in choices, whereas the text beside a checkbox is
    // in box_text.
    EXPECT_EQ(At(PARAM_GAMMA_INFO).choices, "Gamma Info");
    const std::string domain = velmora_test::CachedSetting("VELMORA_WEB_DOMAIN");
    // An empty setting would match an empty caption, so it is ruled out before the comparison.
    ASSERT_FALSE(domain.empty());
    EXPECT_EQ(At(PARAM_WEBSITE).choices, domain);
}

PF_ParamDef Blank(A_long id, PF_ParamType type, const char* name, PF_ParamFlags flags) {
    PF_ParamDef def;
    // Clears the whole structure, including padding and the unused part of the union, because the
    // results are later compared with memcmp. The copied name therefore has only zeros behind it;
    // it must fit the fixed array, as strcpy does not check.
    std::memset(&def, 0, sizeof def);
    def.uu.id = id;
    def.param_type = type;
    std::strcpy(def.name, name);
    def.flags = flags;
    return def;
}

// The first pair of limits is the range of valid values, the second the range the slider itself
// spans. The default also becomes the starting value, and precision and curve tolerance are the
// same for all sliders.
PF_ParamDef Slider(A_long id, const char* name, float vmin, float vmax, float smin, float smax,
                   float dflt, A_short display) {
    PF_ParamDef def = Blank(id, PF_Param_FLOAT_SLIDER, name, 0);
    PF_FloatSliderDef& s = def.u.fs_d;
    s.value = dflt;
    s.valid_min = vmin;
    s.valid_max = vmax;
    s.slider_min = smin;
    s.slider_max = smax;
    s.dephault = dflt;
    s.precision = 2;
    s.display_flags = display;
    s.curve_tolerance = 0.05f;
    return def;
}

// Every byte of the definition the host recorded, text pointers aside (the
// host keeps its own copies of those texts).
TEST_F(ParamsSetupTest, SelectedDefinitionsAreExactToTheByte) {
    ASSERT_EQ(Register(), PF_Err_NONE);
    struct Expect {
        PF_ParamIndex index;
        PF_ParamDef def;
    };
    std::vector<Expect> expected;
    expected.push_back({PARAM_ABOUT_START, Blank(29, PF_Param_GROUP_START, "About", 0x20)});
    expected.push_back({PARAM_VERSION_END, Blank(31, PF_Param_GROUP_END, "", 0)});
    expected.push_back({PARAM_WEBSITE, Blank(32, PF_Param_BUTTON, "Velmora v1.0.0", 0x40)});
    expected.push_back({PARAM_BACKGROUND_LAYER, Blank(7, PF_Param_LAYER, "Background Layer", 0x40)});
    {
        PF_ParamDef d = Blank(26, PF_Param_CHECKBOX, "", 0x42);
        // Blank leaves ui_flags at zero, so a control that needs them sets them afterwards.
        d.ui_flags = 0x200;
        expected.push_back({PARAM_SILENCE_WARNINGS, d});
    }
    {
        PF_ParamDef d = Blank(14, PF_Param_CHECKBOX, "Auto Detect Gamma", 0x42);
        d.u.bd.value = 1;
        d.u.bd.dephault = 1;
        expected.push_back({PARAM_AUTO_DETECT_GAMMA, d});
    }
    expected.push_back({PARAM_GAMMA_INFO, Blank(16, PF_Param_BUTTON, "", 0x240)});
    {
        PF_ParamDef d = Blank(11, PF_Param_POPUP, "View", 0x42);
        d.u.pd.value = 7;
        d.u.pd.num_choices = 7;
        d.u.pd.dephault = 7;
        expected.push_back({PARAM_VIEW, d});
    }
    expected.push_back({PARAM_BACKGROUND_BLUR, Slider(8, "Background Blur", 0, 2000, 0, 250, 10, 0)});
    // The two ranges may differ: values up to 1000 are valid here while the slider ends at 100.
    // The last argument goes to the display flags.
    expected.push_back(
        {PARAM_TINT_SATURATION, Slider(23, "Tint / Saturation", -100, 1000, -100, 100, 0, 1)});
    expected.push_back({PARAM_BIAS_AMOUNT, Slider(19, "Bias Amount", 0, 100, 0, 100, 0, 1)});
    expected.push_back({PARAM_LEFT, Slider(1, "Left", -1000, 1000, 0, 5, 0, 0)});
    {
        PF_ParamDef d = Blank(27, PF_Param_CHECKBOX, "Init", 0x2);
        expected.push_back({PARAM_INIT, d});
    }
    for (const Expect& e : expected) {
        SCOPED_TRACE("index " + std::to_string(e.index));
        const PF_ParamDef& got = At(e.index).def;
        EXPECT_EQ(got.uu.id, e.def.uu.id);
        EXPECT_EQ(got.ui_flags, e.def.ui_flags);
        EXPECT_EQ(got.param_type, e.def.param_type);
        EXPECT_STREQ(got.name, e.def.name);
        // The string comparison above stops at the terminator; this one covers the whole array and
        // finds leftover bytes behind a short label.
        EXPECT_EQ(std::memcmp(got.name, e.def.name, sizeof got.name), 0) << "bytes after the label";
        EXPECT_EQ(got.flags, e.def.flags);
        EXPECT_EQ(got.ui_width, 0);
        EXPECT_EQ(got.ui_height, 0);
        EXPECT_EQ(got.unused, 0);
        // Compares the full union, not only the members used by this type. Anything not set in the
        // expected definition has to be zero in the recorded one.
        EXPECT_EQ(std::memcmp(&got.u, &e.def.u, sizeof got.u), 0) << "type-specific part";
    }
}

TEST_F(ParamsSetupTest, EverySliderShowsTwoDecimalsAndStartsAtItsDefault) {
    ASSERT_EQ(Register(), PF_Err_NONE);
    int sliders = 0;
    for (PF_ParamIndex i = 1; i < PARAM_COUNT; ++i) {
        if (At(i).def.param_type != PF_Param_FLOAT_SLIDER) continue;
        ++sliders;
        const PF_FloatSliderDef& s = At(i).def.u.fs_d;
        EXPECT_EQ(s.precision, 2) << i;
        EXPECT_EQ(s.fs_flags, 0u) << i;
        EXPECT_FLOAT_EQ(s.curve_tolerance, 0.05f) << i;
        // The default is widened to the type of the value, so the two must match exactly, without
        // a tolerance.
        EXPECT_EQ(s.value, static_cast<double>(s.dephault)) << i;
        // With the next check this keeps the slider's span inside the valid range, so dragging
        // cannot reach a value that is not allowed.
        EXPECT_LE(s.valid_min, s.slider_min) << i;
        EXPECT_GE(s.valid_max, s.slider_max) << i;
    }
    // Makes sure the loop really met the sliders; without it the test would pass if none were
    // registered.
    EXPECT_EQ(sliders, 12);
}

}  // namespace
