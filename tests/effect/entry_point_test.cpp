#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <vector>

#include "host/suite_handler.h"
#include "ids/effect_ids.h"
#include "shell/open_home_page.h"
#include "support/controls_fixture.h"
#include "support/host_fixture.h"

// The test's own definition takes the place of the library's: a website
// button pressed by mistake is counted, and no browser opens.
namespace {
int g_home_pages_opened = 0;
}
// Has the signature of the declaration in open_home_page.h, so calls from the effect link to it.
// The count is never reset, and a test expects it to be 0.
void OpenHomePage(const char*) { ++g_home_pages_opened; }

namespace {

using velmora_test::ControlsTest;
using velmora_test::HostTest;

// out_data as a host might leave it between commands: every byte known.
PF_OutData Patterned() {
    PF_OutData out;
    // With a zeroed record, a handler that wrote zeros would go unnoticed. Against this pattern it
    // changes the bytes.
    std::memset(&out, 0xA5, sizeof out);
    return out;
}

// Covers commands sent without an instance context, params or extra data.
class EntryPointTest : public HostTest {
protected:
    // Builds in_data afresh for each command, so nothing carries over from the one before. A test
    // that alters in_data has to call host.Send itself, as its changes would be overwritten here.
    PF_Err Send(PF_Cmd cmd, PF_OutData* out) {
        in = host.MakeInData(nullptr);
        return host.Send(cmd, &in, out, nullptr, nullptr, nullptr);
    }
    PF_InData in{};
};

TEST_F(EntryPointTest, UnhandledCommandsAnswerZeroAndLeaveOutDataAlone) {
    const PF_Cmd unhandled[] = {2,  3,  5,  6,  7,  8,  9,  10, 11, 12,
                                15, 16, 17, 18, 19, 20, 21, 22, 25, 99};
    for (PF_Cmd cmd : unhandled) {
        SCOPED_TRACE("cmd " + std::to_string(cmd));
        // A new pattern for each command, so a write by one cannot hide a write by another.
        PF_OutData out = Patterned();
        const PF_OutData before = out;
        EXPECT_EQ(Send(cmd, &out), PF_Err_NONE);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    }
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(EntryPointTest, GlobalSetupWritesTheThreeWordsAndNothingElse) {
    PF_OutData out = Patterned();
    // Starts as a copy of the pattern and differs from it in three fields only, so the comparison
    // of the whole record checks both the values written and that all other bytes were left alone.
    PF_OutData expected = out;
    expected.my_version = 0x00080001;
    expected.out_flags = 0x04000000;
    expected.out_flags2 = 0x08001408;
    EXPECT_EQ(Send(PF_Cmd_GLOBAL_SETUP, &out), PF_Err_NONE);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
    EXPECT_EQ(out.out_flags & PF_OutFlag_DEEP_COLOR_AWARE, 0);
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(EntryPointTest, AboutBoxShowsNameShortVersionAndDescription) {
    PF_OutData out{};
    EXPECT_EQ(Send(PF_Cmd_ABOUT, &out), PF_Err_NONE);
    const std::string text = out.return_msg;
    const std::string head = "Velmora v1.0\r\n\nWraps your layer in background luminance.";
    // Only the beginning is compared, and whatever follows it is free to change. A shorter text
    // gives a shorter substring and fails without throwing.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(EntryPointTest, AboutBoxWithoutAnsiSuiteFailsAndWritesNothing) {
    host.MakeSuiteUnavailable(kPFANSISuite);
    PF_OutData out = Patterned();
    const PF_OutData before = out;
    EXPECT_EQ(Send(PF_Cmd_ABOUT, &out), PF_Err_BAD_CALLBACK_PARAM);
    // The message buffer still holds the pattern, so the suite is obtained before any of the text
    // is written.
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(host.Leaks(), "");
}

TEST_F(EntryPointTest, MissingBasicSuiteIsReturnedAsTheResult) {
    PF_OutData out = Patterned();
    const PF_OutData before = out;
    in = host.MakeInData(nullptr);
    // Set after MakeInData and sent through the host directly, because the fixture's Send would
    // put a valid pointer back.
    in.pica_basicP = nullptr;
    EXPECT_EQ(host.Send(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

// Whatever a handler throws, the host gets an error code, never an exception.
TEST_F(EntryPointTest, ExceptionsFromHandlersBecomeErrorCodes) {
    using AddParam = PF_Err (*)(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr);
    struct Case {
        const char* what;
        AddParam add_param;
        PF_Err expected;
    };
    // The unary plus turns each captureless lambda into a plain function pointer of type AddParam.
    // A thrown A_long is taken as the error code itself, so 77 comes back as 77, while the other
    // two exceptions map to fixed codes.
    const Case cases[] = {
        {"integer", +[](PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) -> PF_Err { throw A_long{77}; },
         77},
        {"bad_alloc",
         +[](PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) -> PF_Err { throw std::bad_alloc(); },
         PF_Err_OUT_OF_MEMORY},
        {"other",
         +[](PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr) -> PF_Err { throw std::runtime_error("x"); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        in = host.MakeInData(nullptr);
        // Parameter set-up calls this while it registers controls, so the exception starts in the
        // middle of a handler and has to pass through it.
        in.inter.add_param = c.add_param;
        PF_OutData out{};
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr), c.expected);
    }
}

// Every command the entry point handles, called with one of the records it
// reads missing: each is refused with 516 before anything is read, written
// or asked of the host. (output is null in every call the stand-in host
// makes, as no command reads it.)
TEST_F(ControlsTest, EveryHandledCommandRefusesAMissingRecordAlike) {
    // Puts the controls in place first, since the parameter array and the count below are taken
    // from the registered effect.
    Register();
    // The values index kRecordNames, so the two lists have to keep the same order.
    enum Record { kInData, kOutData, kParams, kExtra, kExtraInput, kExtraOutput, kExtraCallbacks };
    const char* const kRecordNames[] = {"in_data",      "out_data",      "params",   "extra",
                                        "extra->input", "extra->output", "extra->cb"};
    struct Command {
        const char* what;
        PF_Cmd cmd;
        PF_ParamIndex changed;  // user actions: the control pressed
        std::vector<Record> missing;
    };
    const std::vector<Record> kRecords = {kInData, kOutData};
    // Each command lists only the records it is refused without. The UI update needs params and no
    // extra, and smart render has no output record in its extra, unlike pre-render.
    const Command commands[] = {
        {"about", PF_Cmd_ABOUT, 0, kRecords},
        {"global set-up", PF_Cmd_GLOBAL_SETUP, 0, kRecords},
        {"params set-up", PF_Cmd_PARAMS_SETUP, 0, kRecords},
        {"website", PF_Cmd_USER_CHANGED_PARAM, PARAM_WEBSITE, {kInData, kOutData, kExtra}},
        {"silence warnings",
         PF_Cmd_USER_CHANGED_PARAM,
         PARAM_SILENCE_WARNINGS,
         {kInData, kOutData, kExtra}},
        {"gamma info", PF_Cmd_USER_CHANGED_PARAM, PARAM_GAMMA_INFO, {kInData, kOutData, kExtra}},
        {"ui update", PF_Cmd_UPDATE_PARAMS_UI, 0, {kInData, kOutData, kParams}},
        {"smart pre-render",
         PF_Cmd_SMART_PRE_RENDER,
         0,
         {kInData, kOutData, kExtra, kExtraInput, kExtraOutput, kExtraCallbacks}},
        {"smart render",
         PF_Cmd_SMART_RENDER,
         0,
         {kInData, kOutData, kExtra, kExtraInput, kExtraCallbacks}},
    };
    // Taken before the loop, so a refused parameter set-up that still added a control would raise
    // the count.
    const size_t registered = host.Effect().Count();
    for (const Command& c : commands) {
        for (const Record missing : c.missing) {
            SCOPED_TRACE(std::string(c.what) + " without " + kRecordNames[missing]);
            PF_InData in = host.MakeInData(host.InstanceContext());
            PF_OutData out = Patterned();
            const PF_OutData before = out;
            standin::EffectInstance::ParamArray params = host.Effect().MakeParamArray();
            // Records of the right type whose contents a refused call never
            // reaches: zeroed, their callbacks null.
            PF_UserChangedParamExtra changed{c.changed};
            PF_PreRenderInput pre_input{};
            PF_PreRenderOutput pre_output{};
            PF_PreRenderCallbacks pre_callbacks{};
            PF_PreRenderExtra pre{&pre_input, &pre_output, &pre_callbacks};
            PF_SmartRenderInput render_input{};
            PF_SmartRenderCallbacks render_callbacks{};
            PF_SmartRenderExtra render{&render_input, &render_callbacks};
            // The extra record's type depends on the command. The three commands without one get
            // null, and for them that is not a missing record.
            void* extra = c.cmd == PF_Cmd_USER_CHANGED_PARAM ? static_cast<void*>(&changed)
                          : c.cmd == PF_Cmd_SMART_PRE_RENDER ? static_cast<void*>(&pre)
                          : c.cmd == PF_Cmd_SMART_RENDER     ? static_cast<void*>(&render)
                                                             : nullptr;
            // Clears the pointer in both render records, of which only the one chosen above is
            // passed on.
            if (missing == kExtraInput) pre.input = nullptr, render.input = nullptr;
            if (missing == kExtraOutput) pre.output = nullptr;
            if (missing == kExtraCallbacks) pre.cb = nullptr, render.cb = nullptr;

            // Tracing starts just before the command and the list is read before it stops, so the
            // empty list covers the whole call, including any suite that might have been
            // requested.
            host.TraceCalls(true);
            const PF_Err err = host.Send(c.cmd, missing == kInData ? nullptr : &in,
                                         missing == kOutData ? nullptr : &out,
                                         missing == kParams ? nullptr : params.data(), nullptr,
                                         missing == kExtra ? nullptr : extra);
            EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_EQ(host.TracedCalls(), std::vector<std::string>{});
            host.TraceCalls(false);
            EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
            EXPECT_EQ(host.Effect().Count(), registered);
            EXPECT_EQ(host.Leaks(), "");
        }
    }
    EXPECT_EQ(g_home_pages_opened, 0);
}

TEST_F(HostTest, SuitesHeldWhenAnAcquisitionThrowsAreReleased) {
    host.MakeSuiteUnavailable(kPFWorldSuite);
    standin::Host::Scope scope(host.InstanceContext());
    try {
        // Built inside the try block so that the exception destroys it before the catch clause
        // runs. Its destructor is what gives back the suites it holds.
        AEGP_SuiteHandler suites(host.BasicSuite());
        suites.ANSICallbacksSuite1();
        // Shows that one suite really is held at this point. Without that, the empty result at the
        // end would prove nothing.
        EXPECT_EQ(host.Leaks(), "Suite=1");
        // Has to throw because the suite was made unavailable above, and the line after it is
        // reached only if it did not.
        suites.WorldSuite2();
        ADD_FAILURE() << "an unavailable suite was handed out";
    } catch (A_long err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_EQ(host.Leaks(), "");
}

}  // namespace
