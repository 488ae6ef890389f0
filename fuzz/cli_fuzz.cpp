// The velmora command's own handling of what a user gives it: image files of
// any content under any image extension, frame patterns and ranges, --set
// assignments or a preset file's text followed by a frame, and the command
// line of every command with its options given values at and past their
// edges. Everything the command rejects must come back as a DriverError (one
// line for the user) or the command line's own parse error; a command line
// that parses must hold every number in its option's range. Any other
// exception, crash, leak or out-of-bounds access is a defect.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "command_line/cli_error.h"
#include "driver/effect_driver.h"
#include "driver/image_file.h"
#include "driver/image_ops.h"
#include "driver/preset.h"
#include "driver/sequence.h"
#include "resident_plugin.h"
#include "scratch_dir.h"
#include "velmora_options.h"

using velmora_driver::DriverError;

namespace {

// Empty until LLVMFuzzerInitialize sets it, which must happen before the first input: ReadFile and
// Patterns put it in front of their paths, so an empty value would make ReadFile write in the file
// system's root.
std::string g_dir;

// Picked apart from the file's bytes, so the content of one format can arrive under the name of
// another.
const char* const kExtensions[] = {".png", ".jpg", ".tif", ".bmp", ".exr", ".ppm",
                                   ".tga", ".hdr", ".gif", ".dpx", ".psd", ".dat"};

// Labels the user can reach, a few near misses, and the value words.
const char* const kLabels[] = {"Background Blur",
                               "Wrap Width",
                               "Blend Mode",
                               "Exposure",
                               "Tint / Saturation",
                               "Bias Amount",
                               "Bias Exposure",
                               "Bias Gamma",
                               "Auto Detect Gamma",
                               "Gamma Correction",
                               "View",
                               "Premult Background",
                               "Blend With Original",
                               "Background Layer",
                               "wrap width",
                               " View ",
                               "Left",
                               "Init",
                               "Velmora v1.0.0",
                               ""};
// Some entries sit side by side for a reason: 2000 and 2000.0001 straddle an edge, and "  3  " and
// 0x10 are numbers in forms a parser may or may not take.
const char* const kValues[] = {
    "0",          "2000",       "2000.0001", "-100", "1000", "5",     "1e308",
    "nan",        "inf",        "-0",        "on",   "off",  "true",  "1",
    "Screen",     "Soft Light", "(-",        "2",    "6",    "7",     "Final Composite",
    "background", "foreground", "none",      "99",   "",     "  3  ", "0x10"};

// Writes one file, reads it back through ReadImage and checks what came out. A DriverError is a
// proper refusal; any other exception leaves this function and stops the fuzzer.
void ReadFile(FuzzedDataProvider& data) {
    const std::string path =
        g_dir + "/in" +
        kExtensions[data.ConsumeIntegralInRange<size_t>(0, std::size(kExtensions) - 1)];
    // ConsumeRandomLengthString ends at a backslash followed by another character and turns a
    // doubled backslash into one, so a seed made from a real image file has to double its
    // backslashes to arrive whole.
    const std::string bytes = data.ConsumeRandomLengthString(1 << 16);
    {
        // The inner block closes the stream, and so flushes it, before ReadImage opens the path.
        // Truncation matters because inputs with the same extension share one path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    try {
        velmora_driver::ImageInfo info;
        const velmora_driver::Image image = velmora_driver::ReadImage(path, &info);
        // The signs are tested first, so the conversion to size_t never sees a negative width or
        // height, and the product is taken in size_t, where large sizes do not overflow an int.
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
            std::abort();
        }
        // Pixels reach the host as finite straight colour with alpha in [0, 1].
        for (const PF_PixelFloat& p : image.pixels) {
            // Written as a negated range because comparisons with NaN are false: a NaN alpha
            // aborts here, while a test for alpha < 0 or alpha > 1 would let it through.
            if (!(p.alpha >= 0 && p.alpha <= 1) || !std::isfinite(p.red) || !std::isfinite(p.green) ||
                !std::isfinite(p.blue)) {
                std::abort();
            }
        }
    } catch (const DriverError&) {
    }
    // Reached after a good read and after a DriverError alike, so refused files do not pile up in
    // the scratch folder.
    std::remove(path.c_str());
}

// One text serves twice, first as a frame range and then as a file name pattern; the bytes left
// over become a list of frame numbers.
void Patterns(FuzzedDataProvider& data) {
    const std::string text = data.ConsumeRandomLengthString(64);
    try {
        const velmora_driver::FrameRange range = velmora_driver::ParseFrameRange(text);
        // A range that is accepted must be ordered and not negative: a result of first 5, last 2
        // for "5-2" aborts, while a DriverError for it is fine.
        if (range.first < 0 || range.last < range.first) std::abort();
    } catch (const DriverError&) {
    }
    // Outside the try block on purpose of the check: a pattern takes any text, so even a
    // DriverError from here to the end of the function counts as a defect.
    const velmora_driver::FramePattern pattern(g_dir + "/" + text);
    const long frame = data.ConsumeIntegralInRange<long>(0, 1000000000L);
    (void)pattern.Path(frame);
    std::vector<long> frames;
    // Stops when the input runs out, since an empty provider would go on returning 0. The list is
    // neither sorted nor free of repeats, and it is empty when no bytes are left.
    while (data.remaining_bytes() > 0 && frames.size() < 16) {
        frames.push_back(data.ConsumeIntegralInRange<long>(0, 100000));
    }
    (void)velmora_driver::DescribeFrames(frames);
}

// Half the results are raw text; the others are put together from the tables, so that they get
// past the label lookup more often than random bytes would.
std::string Assignment(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) return data.ConsumeRandomLengthString(48);
    std::string a = kLabels[data.ConsumeIntegralInRange<size_t>(0, std::size(kLabels) - 1)];
    // One time in ten the equals sign is left out, giving text such as "ViewScreen". An exhausted
    // provider also returns 0 here.
    if (data.ConsumeIntegralInRange<int>(0, 9) != 0) a += "=";
    a += data.ConsumeBool() ? kValues[data.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)]
                            : data.ConsumeRandomLengthString(16);
    return a;
}

// Builds a driver from random settings, tries up to six assignments and renders one small frame,
// whatever mix of them was accepted.
void SetsAndFrame(FuzzedDataProvider& data) {
    velmora_driver::DriverSettings settings;
    settings.plugin_path = VELMORA_PLUGIN_PATH;
    settings.threads = 1;
    settings.background = data.ConsumeBool();
    settings.depth = data.ConsumeBool() ? 8 : 32;
    settings.downsample = data.ConsumeIntegralInRange<int>(1, 4);
    settings.scene_gamma = data.ConsumeBool() ? 2.2 : 1.0;
    try {
        velmora_driver::EffectDriver driver(settings);
        const int sets = data.ConsumeIntegralInRange<int>(0, 6);
        for (int k = 0; k < sets; ++k) {
            // Caught for each assignment separately, so a refused one neither stops those after it
            // nor keeps the frame from being rendered.
            try {
                driver.Set(Assignment(data));
            } catch (const DriverError&) {
            }
        }
        const int w = data.ConsumeIntegralInRange<int>(1, 12);
        const int h = data.ConsumeIntegralInRange<int>(1, 12);
        // One pixel wider than the foreground, so the two layers never have the same size: a 12
        // pixel wide frame gets a background of 13.
        if (settings.background) driver.SetBackground(velmora_driver::SyntheticBackground(w + 1, h));
        const velmora_driver::Image frame =
            driver.Render(velmora_driver::SyntheticForeground(w, h), nullptr, 0);
        if (frame.width <= 0 || frame.height <= 0) std::abort();
    } catch (const DriverError&) {
    }
}

// Disk IDs of every kind of control (settings, the layer, buttons, groups,
// hidden and invisible ones, none at all) and values of every JSON type.
const char* const kDiskIds[] = {"8",  "9",  "12", "24", "23", "19",         "22",  "20",   "14",
                                "15", "11", "28", "10", "7",  "26",         "16",  "32",   "29",
                                "1",  "27", "6",  "99", "-1", "2147483648", "9.5", "\"9\""};
// Pasted into the text as they stand, which is why the string entry carries its own quotes. 1e999
// is valid JSON grammar but too large for a double.
const char* const kJsonValues[] = {"0",     "2000", "2000.0001",  "-100", "1e308", "1e999",
                                   "-0.0",  "4",    "3",          "7",    "9.5",   "true",
                                   "false", "null", "\"Screen\"", "[]",   "{}",    "1E2"};

// A quarter of the texts are raw bytes. The rest follow the preset's layout, with IDs drawn
// independently, so the same control can appear twice.
std::string PresetText(FuzzedDataProvider& data) {
    if (data.ConsumeIntegralInRange<int>(0, 3) == 0) return data.ConsumeRandomLengthString(512);
    std::string text = "{\"preset_format\": " + std::string(data.ConsumeBool() ? "1" : "2") +
                       ", \"match_name\": " + (data.ConsumeBool() ? "\"QVRN\"" : "\"QVRX\"") +
                       ", \"controls\": [";
    const int n = data.ConsumeIntegralInRange<int>(0, 8);
    for (int k = 0; k < n; ++k) {
        text += k ? ", " : "";
        text += "{\"disk_id\": ";
        text += kDiskIds[data.ConsumeIntegralInRange<size_t>(0, std::size(kDiskIds) - 1)];
        text += ", \"value\": ";
        // The random text goes in without quotes or escapes, so it can break the JSON around it as
        // well as the value.
        text += data.ConsumeBool()
                    ? kJsonValues[data.ConsumeIntegralInRange<size_t>(0, std::size(kJsonValues) - 1)]
                    : data.ConsumeRandomLengthString(12);
        text += "}";
    }
    // A draw of 0, one in ten, leaves out the closing brackets and gives a text that is cut short.
    return text + (data.ConsumeIntegralInRange<int>(0, 9) ? "]}" : "");
}

// Applies a preset, checks that the driver's state survives being saved and parsed again, then
// renders. A refused preset still goes on to the render, with the driver in the state the refusal
// left.
void PresetAndFrame(FuzzedDataProvider& data) {
    velmora_driver::DriverSettings settings;
    settings.plugin_path = VELMORA_PLUGIN_PATH;
    settings.threads = 1;
    settings.background = true;
    settings.depth = data.ConsumeBool() ? 8 : 32;
    try {
        velmora_driver::EffectDriver driver(settings);
        const std::string text = PresetText(data);
        try {
            velmora_driver::ApplyPreset(driver, velmora_driver::ParsePreset(text, "fuzz.json"),
                                        "fuzz.json");
            // What was applied saves and reads back as itself.
            const velmora_driver::Preset saved = velmora_driver::PresetOf(driver);
            const velmora_driver::Preset again =
                velmora_driver::ParsePreset(velmora_driver::PresetToJson(saved), "again.json");
            // Must come before the loop, which indexes both lists with the same k.
            if (again.controls.size() != saved.controls.size()) std::abort();
            for (size_t k = 0; k < saved.controls.size(); ++k) {
                const velmora_driver::PresetValue &a = saved.controls[k].value,
                                                  &b = again.controls[k].value;
                // Numbers are compared by their bytes, because == calls 0.0 and -0.0 equal and a
                // NaN unequal to itself. A boolean is compared by its on field alone.
                if (a.is_boolean != b.is_boolean || (a.is_boolean && a.on != b.on) ||
                    (!a.is_boolean && std::memcmp(&a.number, &b.number, sizeof a.number) != 0))
                    std::abort();
            }
        } catch (const DriverError&) {
        }
        driver.SetBackground(velmora_driver::SyntheticBackground(5, 4));
        const velmora_driver::Image frame =
            driver.Render(velmora_driver::SyntheticForeground(4, 4), nullptr, 0);
        if (frame.width <= 0 || frame.height <= 0) std::abort();
    } catch (const DriverError&) {
    }
}

// Numbers at and past the edges of the options' ranges, in the forms a
// user types and a few that only look like numbers.
const char* const kNumbers[] = {"0",
                                "1",
                                "-1",
                                "8",
                                "16",
                                "32",
                                "64",
                                "65",
                                "1024",
                                "1025",
                                "65546",
                                "70000",
                                "2147483648",
                                "-2147483649",
                                "99999999999999999999",
                                "0.01",
                                "0.00999",
                                "100",
                                "100.0001",
                                "2.2",
                                "1e2",
                                "1e-2",
                                "1e999",
                                "-1e999",
                                "1e-400",
                                "nan",
                                "-nan",
                                "inf",
                                "-inf",
                                "infinity",
                                "0x10",
                                "0x1p0",
                                " 4",
                                "4 ",
                                "+4",
                                "-0",
                                "4.",
                                ".5",
                                "1,2",
                                "-5,7",
                                "1000000,-1000000",
                                "1000001,0",
                                "3,",
                                ",3",
                                "1920x1080",
                                "65535x1",
                                "65536x1",
                                "8192X8192",
                                "0x0",
                                "1-3",
                                "5-2",
                                "0-999999999",
                                "",
                                "--threads",
                                "-"};

// Makes up a command line from the options the parser itself declares, so an option added to a
// command is covered here without a change.
void CommandLines(FuzzedDataProvider& data) {
    // As main builds it: commands of other folders add themselves.
    velmora_cli::CommandLine line;
    // The empty filter asks CLI11 for the declared subcommands; the overload without an argument
    // gives those already parsed, of which there are none yet. The next line needs at least one,
    // or size() - 1 would wrap around.
    const std::vector<CLI::App*> commands = line.app.get_subcommands({});
    CLI::App* command = commands[data.ConsumeIntegralInRange<size_t>(0, commands.size() - 1)];
    std::vector<const CLI::Option*> options;
    // Help is left out because it ends the parse with an exception, and the range check at the end
    // would not be reached.
    for (const CLI::Option* option : command->get_options())
        if (option->get_name() != "--help" && option->get_name() != "-h") options.push_back(option);
    std::vector<std::string> args{"velmora", command->get_name()};
    const int given = data.ConsumeIntegralInRange<int>(0, 6);
    for (int k = 0; k < given && !options.empty(); ++k) {
        const CLI::Option* option =
            options[data.ConsumeIntegralInRange<size_t>(0, options.size() - 1)];
        // A positional argument has neither a long nor a short name, so nothing is added here and
        // its value stands alone.
        if (!option->get_lnames().empty())
            args.push_back("--" + option->get_lnames().front());
        else if (!option->get_snames().empty())
            args.push_back("-" + option->get_snames().front());
        if (option->get_type_size_max() == 0) continue;  // a flag
        args.push_back(data.ConsumeBool()
                           ? kNumbers[data.ConsumeIntegralInRange<size_t>(0, std::size(kNumbers) - 1)]
                           : data.ConsumeRandomLengthString(24));
    }
    std::vector<char*> argv;
    // The pointers go into the strings of args, so args must be complete by now: another push_back
    // could move the strings and leave argv dangling.
    for (std::string& a : args) argv.push_back(a.data());
    try {
        line.Parse(int(argv.size()), argv.data());
    } catch (const DriverError& e) {
        // A refusal by the command's own checks must be marked as a usage error and carry both of
        // its texts.
        if (!e.IsUsage() || e.What().empty() || e.Why().empty()) std::abort();
        return;
    } catch (const CLI::ParseError&) {
        return;  // CLI11's own usage errors, --help and --version included
    }
    // Reached after a successful parse alone; a refused line has returned above, as its numbers
    // carry no promise about their ranges.
    for (const velmora_command_line::NumericOptions::Entry& entry : line.numbers.Entries())
        if (!entry.value_in_range()) std::abort();
}

}  // namespace

// Called once before the first input, by libFuzzer or by the main of the corpus replay.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Gone when the process ends normally; the effect's preferences inside.
    g_dir = velmora_fuzz::ScratchDir("cli-fuzz");
    velmora_fuzz::KeepPluginResident();
    // The effect's developer diagnostics (standard output) would drown the
    // fuzzer's own report, which goes to standard error.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

// FuzzedDataProvider takes integers from the end of the input and strings from the front. The last
// byte therefore picks the part to run: 7 gives 7 % 5 = 2, PresetAndFrame. An empty input gives 0,
// an empty .png file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    // Renumbering the cases, or changing the order in which a function draws its values, gives the
    // inputs already kept in a corpus another meaning.
    switch (data.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: ReadFile(data); break;
    case 1: Patterns(data); break;
    case 2: PresetAndFrame(data); break;
    case 3: SetsAndFrame(data); break;
    default: CommandLines(data); break;
    }
    return 0;
}
