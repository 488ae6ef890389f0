// The velmora command refuses bad requests and bad files with one line on
// stderr, "velmora: <what>: <why>", exit 1 (2 for usage errors), and writes
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before the next step copies it or a process opens it. Binary mode keeps "\n" from being
// translated, and an empty string still creates a file, of zero bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bitwise CRC-32 as PNG chunks use it: the register starts as all ones, takes each byte low bit
// first and is inverted at the end. The text "123456789" gives 0xCBF43926, and empty input gives
// 0.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    // Read as unsigned: where char is signed, a byte such as 0x89 would be sign-extended and flip
    // the upper 24 bits of the register too.
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied only when a 1 is shifted out. From crc = 2 the step gives 1; from crc = 1 it
        // gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG header claiming `w` x `h` pixels, without the pixels.
std::string PngHeader(uint32_t w, uint32_t h) {
    // PNG stores integers with the most significant byte first, whatever the machine's own order:
    // 200000 is 0x00030D40 and becomes the bytes 00 03 0D 40.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length counts the body alone, while the checksum covers type and body but not the
    // length. IEND, with no body, therefore has length 0 and a CRC over its four letters.
    auto chunk = [&](const std::string& type, const std::string& body) {
        const std::string tb = type + body;
        return be32(uint32_t(body.size())) + tb + be32(Crc32(tb));
    };
    // The rest of the 13-byte IHDR body: 8 bits per channel, colour type 6 (RGBA), then the
    // standard compression and filter methods and no interlacing.
    const std::string ihdr = be32(w) + be32(h) + std::string{8, 6, 0, 0, 0};
    // The explicit lengths matter: the IDAT body contains zero bytes, and a string built from the
    // bare literal would stop after its first three.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

// Each test gets a folder of its own, filled with good inputs and one broken input per kind of
// failure. The cases only read these files, which is what lets their processes run side by side in
// the same folder.
class CliErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = dir.path();
        fs::copy_file(ExampleFile("foreground.png"), d + "/fg.png");
        fs::copy_file(ExampleFile("background.jpg"), d + "/bg.jpg");
        const std::string png = ReadText(ExampleFile("foreground.png"));
        // The first third of a good PNG: it begins exactly as the real file does, but its end is
        // lost.
        WriteBytes(d + "/truncated.png", png.substr(0, png.size() / 3));
        WriteBytes(d + "/text.png", "this is not an image\n");
        WriteBytes(d + "/empty.png", "");
        // The checksums are right, so they cannot be the reason for a refusal. The file is only 65
        // bytes long yet claims 40 billion pixels, 160 GB at four bytes each.
        WriteBytes(d + "/huge.png", PngHeader(200000, 200000));
        WriteBytes(d + "/not_a_module.so", "no code here");
        // Frames 1 and 3 exist and 2 does not, so a request for 1-4 has a gap inside the sequence
        // and another past its end: "missing frames 2, 4".
        fs::copy_file(d + "/fg.png", d + "/seq.0001.png");
        fs::copy_file(d + "/fg.png", d + "/seq.0003.png");
    }
    TempDir dir;
    std::string d;
};

// One command line and the refusal it must get. The message is matched as a substring, so a row
// may give the whole line or just the part that matters to it.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's folder
    int code;
    const char* message;  // part of the one line on stderr
};

TEST_F(CliErrorsTest, EachRefusalIsOneLineWithItsExitCode) {
    // Built at run time because one row needs the folder's own name: "@/../<folder>/bg.jpg"
    // reaches the background file by another spelling, so comparing the two path strings as typed
    // would not show that output and input are the same file.
    const ErrorCase cases[] = {
        {"no command", {}, 2, "velmora: usage:"},
        {"no output",
         {"render", "-f", "@/fg.png"},
         2,
         "velmora: render: --output is required (see velmora render --help)"},
        {"misspelt option",
         {"render", "--vew", "all"},
         2,
         "velmora: --vew: not an option of velmora render; did you mean --view? (see velmora "
         "render --help)"},
        {"misspelt option with its value",
         {"params", "--jsn", "--sett=View=1"},
         2,
         "velmora: --jsn: not an option of velmora params; did you mean --json?"},
        {"misspelt command",
         {"rendr", "-f", "@/fg.png"},
         2,
         "velmora: rendr: not a command of velmora; did you mean render? (see velmora --help)"},
        {"misspelt label",
         {"params", "--set", "Wrap Widht=3"},
         2,
         "velmora: --set: no control is called 'Wrap Widht'; did you mean 'Wrap Width'? "
         "(velmora params lists the controls)"},
        {"misspelt button",
         {"click", "gama info"},
         2,
         "velmora: click: no control is called 'gama info'; did you mean 'Gamma Info'?"},
        {"misspelt choice",
         {"params", "--set", "Blend Mode=Scren"},
         2,
         "not 'Scren'; did you mean Screen?"},
        {"label by one of its words",
         {"params", "--set", "width=50"},
         2,
         "no control is called 'width'; did you mean 'Wrap Width'?"},
        {"choice by one of its words",
         {"params", "--set", "View=matte"},
         2,
         "not 'matte'; did you mean Wrap Matte?"},
        {"16-bit depth",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--depth", "16"},
         2,
         "velmora: --depth: 16 is not supported: the effect renders 8-bit and float"},
        {"depth 12",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--depth", "12"},
         2,
         "expected 8 or 32"},
        {"unknown label",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--set", "Glow=3"},
         2,
         "no control is called 'Glow'; the controls are: "},
        {"separator by number",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--set", "View=2"},
         2,
         "Final Composite (7)"},
        {"view without its space",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--view", "WrapSolo"},
         2,
         "velmora: --view: 'WrapSolo' is not a view; --view takes Background (1), Wrap Matte (3), "
         "Wrap Solo (4), Wrap on Black (5), Final Composite (7), or all (the contact sheet); did "
         "you mean 'Wrap Solo'?"},
        {"composition as a view",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--view", "Composition"},
         2,
         "the composition is not a view of the effect: --composite writes it"},
        {"view by one of its words",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--view", "matte"},
         2,
         "did you mean 'Wrap Matte'?"},
        {"separator by name",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--view", "(-"},
         2,
         "Wrap Matte (3)"},
        {"out of range",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--set", "wrap width=2000.5"},
         2,
         "from 0 to 2000"},
        {"bad checkbox",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--set", "Premult Background=yes"},
         2,
         "on, off, true, false, 1 or 0"},
        {"missing file",
         {"render", "-f", "@/nothing.png", "-o", "@/o.png"},
         1,
         "velmora: @/nothing.png: no such file"},
        {"truncated",
         {"render", "-f", "@/truncated.png", "-o", "@/o.png"},
         1,
         "velmora: @/truncated.png: "},
        {"not an image", {"render", "-f", "@/text.png", "-o", "@/o.png"}, 1, "not a readable image"},
        {"zero size",
         {"render", "-f", "@/empty.png", "-o", "@/o.png"},
         1,
         "velmora: @/empty.png: empty file"},
        {"huge",
         {"render", "-f", "@/huge.png", "-o", "@/o.png"},
         1,
         "image too large (200000x200000"},
        {"background broken",
         {"render", "-f", "@/fg.png", "-b", "@/text.png", "-o", "@/o.png"},
         1,
         "velmora: @/text.png: not a readable image"},
        {"output is input",
         {"render", "-f", "@/fg.png", "-b", "@/bg.jpg", "-o",
          "@/../" + fs::path(d).filename().string() + "/bg.jpg"},
         2,
         "is also an input"},
        {"frames into one file",
         {"render", "-f", "@/seq.####.png", "-o", "@/o.png", "--frames", "1-3"},
         2,
         "must be a pattern"},
        {"missing frames",
         {"render", "-f", "@/seq.####.png", "-o", "@/o.%04d.png", "--frames", "1-4"},
         1,
         "velmora: @/seq.####.png: missing frames 2, 4"},
        {"bad range",
         {"render", "-f", "@/fg.png", "-o", "@/o.#.png", "--frames", "5-2"},
         2,
         "velmora: --frames: the first frame comes first: '5-2' ends before it starts (did you "
         "mean 2-5?)"},
        {"task counted from 0",
         {"render", "-f", "@/fg.png", "-o", "@/o.#.png", "--frames", "1-3", "--task", "0/3"},
         2,
         "velmora: --task: expected I/N, each a whole number from 1 to 1000000, got '0/3'; tasks "
         "count from 1: a 0-based array index is given as index + 1"},
        {"no output folder",
         {"render", "-f", "@/fg.png", "-o", "@/nowhere/o.png"},
         1,
         "velmora: @/nowhere/o.png: no such folder: @/nowhere (mkdir -p @/nowhere makes it)"},
        {"unknown format",
         {"render", "-f", "@/fg.png", "-o", "@/o.nosuchformat"},
         2,
         "unknown image format"},
        {"bad offset",
         {"render", "-f", "@/fg.png", "-b", "@/bg.jpg", "-o", "@/o.png", "--background-offset", "3"},
         2,
         "--background-offset: expected X,Y"},
        {"module missing",
         {"render", "-f", "@/fg.png", "-o", "@/o.png", "--plugin", "@/none.so"},
         1,
         "velmora: @/none.so: "},
        {"not a module",
         {"about", "--plugin", "@/not_a_module.so"},
         1,
         "velmora: @/not_a_module.so: "},
        {"click a slider",
         {"click", "Wrap Width", "--foreground-collapse"},
         2,
         "neither a button nor a checkbox"},
        {"pipl of a picture", {"pipl", "@/fg.png"}, 1, "velmora: @/fg.png: "},
        {"bench size", {"bench", "--size", "0x10"}, 2, "velmora: --size:"},
    };
    // The messages hold "@" as well, since errors print full paths: "velmora: @/nothing.png" has
    // to become the real folder before it can be found in stderr.
    auto expand = [&](const std::string& text) { return WithFolder(text, d); };
    // Every case at once: each is a process of its own.
    std::vector<std::vector<std::string>> arg_lists;
    for (const ErrorCase& c : cases) arg_lists.push_back(c.args);
    // The argument lists are in table order, so runs[k] belongs to cases[k]. Waiting in that order
    // costs little, as the later processes keep running meanwhile.
    const auto runs = StartEach(arg_lists, d);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const ErrorCase& c = cases[k];
        SCOPED_TRACE(c.name);
        const RunResult r = runs[k]->Wait();
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(expand(c.message)), std::string::npos) << r.err;
        // rfind with position 0 can match only at the very start, so text printed ahead of the
        // prefix fails here even though the search above would accept it.
        EXPECT_EQ(r.err.rfind("velmora: ", 0), 0u) << r.err;
        // Exactly one newline: a message that lacks its line end counts 0 and a second line counts
        // 2, and both fail.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Looked at only after the loop, when every process has ended. The outputs asked for are named
    // "o." and something, except the one aimed at bg.jpg, and no input made in SetUp has "o." in
    // its name, so a hit means a refused command wrote.
    EXPECT_TRUE(FilesContaining(d, "o.").empty()) << "an output was written";
    EXPECT_TRUE(FilesContaining(d, ".velmora-").empty()) << "a temporary file was left";
}

}  // namespace
}  // namespace velmora_test
