// The files the velmora command writes (frames and presets) against what a
// neighbour on the same machine could put in their way: something other than
// a regular file at the target's name, links planted where a temporary file
// will be, and a write the system refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/atomic_output.h"
#include "driver/driver_error.h"
#include "support/cli_runner.h"
#include "support/known_name_part.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// The file type at `path` itself (a link is a link).
std::string TypeAt(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISREG(st.st_mode)) return "file";
    return "other";
}

class CliWrittenFilesTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string d = dir.path();
    const std::string fg = ExampleFile("foreground.png");
};

// A target that is not a regular file is refused and left as it is, before
// anything is rendered; a link to a regular file is replaced by the output.
TEST_F(CliWrittenFilesTest, OnlyARegularFileIsReplaced) {
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
    fs::create_directories(d + "/folder.png");
    std::ofstream(d + "/plain") << "x";
    fs::create_symlink(d + "/fifo", d + "/to-fifo.png");
    struct Case {
        std::vector<std::string> args;
        std::string target, type, says;
    } cases[] = {
        {{"render", "-f", fg, "-o", "@/fifo.png"}, "@/fifo.png", "fifo", "not a regular file"},
        {{"render", "-f", fg, "-o", "@/to-fifo.png"}, "@/to-fifo.png", "link", "not a regular file"},
        {{"render", "-f", fg, "-o", "@/folder.png"}, "@/folder.png", "folder", "is a folder"},
        {{"render", "-f", fg, "-o", "@/plain/o.png"}, "@/plain", "file", "not a folder: @/plain"},
        {{"params", "--save-preset", "@/fifo.json"}, "@/fifo.json", "fifo", "not a regular file"},
        {{"params", "--save-preset", "@/folder.png"}, "@/folder.png", "folder", "is a folder"},
    };
    ASSERT_EQ(mkfifo((d + "/fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((d + "/fifo.json").c_str(), 0644), 0);
    std::vector<std::vector<std::string>> runs;
    for (const Case& c : cases) runs.push_back(c.args);
    auto processes = StartEach(runs, d);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.args.back());
        const RunResult r = processes[k]->Wait();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("velmora: " + WithFolder(c.args.back(), d) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(WithFolder(c.says, d)), std::string::npos) << r.err;
        EXPECT_EQ(TypeAt(WithFolder(c.target, d)), c.type);
    }
    EXPECT_EQ(TypeAt(d + "/fifo"), "fifo");
    EXPECT_TRUE(FilesContaining(d, ".velmora-").empty());

    // A link to a regular file: the link is replaced, what it pointed to stays.
    fs::create_symlink(d + "/plain", d + "/to-plain.png");
    const RunResult r = RunVelmora({"render", "-f", fg, "-o", d + "/to-plain.png", "-q"}, d);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TypeAt(d + "/to-plain.png"), "file");
    EXPECT_EQ(ReadText(d + "/plain"), "x");
    EXPECT_TRUE(ReadPixels(d + "/to-plain.png").Valid());
}

// A folder the command may not write into is found before anything is
// rendered, with the system's reason.
TEST_F(CliWrittenFilesTest, AFolderThatCannotBeWrittenIsFoundBeforeRendering) {
    fs::create_directories(d + "/locked");
    fs::permissions(d + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult r = RunVelmora({"render", "-f", fg, "-o", d + "/locked/o.png", "-q"}, d,
                                   WithoutPermissionOverrides());
    fs::permissions(d + "/locked", fs::perms::owner_all);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "velmora: " + d + "/locked/o.png: cannot write into " + d +
                         "/locked: Permission denied\n");
}

// A frame whose target cannot be written stops the render before its first
// frame, not after the others were rendered.
TEST_F(CliWrittenFilesTest, ABadTargetIsFoundBeforeAnyFrameIsRendered) {
    fs::create_directories(d + "/o.0003.png");
    const RunResult r = RunVelmora(
        {"render", "-f", fg, "-o", d + "/o.####.png", "--frames", "1-4", "--jobs", "1", "-q"}, d);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "velmora: " + d + "/o.0003.png: is a folder, not a file\n");
    EXPECT_EQ(TypeAt(d + "/o.0001.png"), "none");
}

// A link planted at the temporary name a frame or a preset would be written
// to first, to a file or to nothing, makes the writer draw another name:
// nothing is written through the link, and the link is not the writer's to
// remove.
TEST_F(CliWrittenFilesTest, ALinkAtTheFirstTemporaryNameIsSteppedAround) {
    std::ofstream(d + "/victim") << "keep me";
    const std::string before =
        d + "/.o.velmora-" + velmora_driver::TempHostName() + "-" + std::to_string(getpid()) + "-";
    const std::string planted_at = before + KnownFirstNamePart::kFirst + ".png";
    for (const std::string& points_to : {d + "/victim", d + "/absent"}) {
        SCOPED_TRACE(points_to);
        fs::create_symlink(points_to, planted_at);
        KnownFirstNamePart names;
        {
            velmora_driver::TempOutput out(d + "/o.png", names.Source());
            ASSERT_EQ(names.Drawn().size(), 2u) << "the planted name was not tried first";
            EXPECT_EQ(out.Path(), before + names.Drawn()[1] + ".png");
            EXPECT_EQ(write(out.Descriptor(), "frame", 5), 5);
            out.Commit();
        }
        EXPECT_EQ(ReadText(d + "/o.png"), "frame");
        EXPECT_EQ(ReadText(d + "/victim"), "keep me");
        EXPECT_EQ(TypeAt(d + "/absent"), "none");
        EXPECT_EQ(TypeAt(planted_at), "link");
        EXPECT_EQ(FilesContaining(d, ".velmora-").size(), 1u);  // the planted link, only
        fs::remove(planted_at);
    }
}

// The target is checked again when the finished file is moved into place:
// a pipe, a link to one or a folder put at its name while the output was
// being written is refused there, left as it is, and the file is removed.
TEST_F(CliWrittenFilesTest, WhatIsPutAtTheTargetWhileItIsWrittenIsLeftAlone) {
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
    const std::string not_regular =
        "not a regular file (a device, a pipe or a socket); only a regular file is replaced";
    struct Case {
        std::string target, type, says;
        void (*put)(const std::string& target, const std::string& dir);
    } cases[] = {
        {d + "/pipe.png", "fifo", not_regular,
         [](const std::string& t, const std::string&) { mkfifo(t.c_str(), 0644); }},
        {d + "/to-fifo.png", "link", not_regular,
         [](const std::string& t, const std::string& dir) { fs::create_symlink(dir + "/fifo", t); }},
        {d + "/folder.png", "folder", "is a folder, not a file",
         [](const std::string& t, const std::string&) { fs::create_directory(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string refusal;
        try {
            velmora_driver::TempOutput out(c.target);
            EXPECT_EQ(write(out.Descriptor(), "frame", 5), 5);
            c.put(c.target, d);
            out.Commit();
        } catch (const velmora_driver::DriverError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.target + ": " + c.says);
        EXPECT_EQ(TypeAt(c.target), c.type);
    }
    EXPECT_EQ(TypeAt(d + "/fifo"), "fifo");
    EXPECT_TRUE(FilesContaining(d, ".velmora-").empty());
}

// The system's reason for a failed write reaches the user, and no partial
// file is left: files may not grow past 2 KB here (the message stays under).
TEST_F(CliWrittenFilesTest, AFailedWriteNamesTheSystemsReason) {
    const std::vector<std::string> small_files = {"sh", "-c",
                                                  "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\""};
    std::vector<std::string> targets;
    for (const char* ext : {"png", "exr", "tif", "jpg"}) targets.push_back(d + "/o." + ext);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const RunResult r = RunVelmora({"render", "-f", fg, "-o", target, "-q"}, d, small_files);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "velmora: " + target + ": cannot write: File too large\n");
        EXPECT_EQ(TypeAt(target), "none");
    }
    // A preset is smaller than a frame: 512 bytes are room for part of it.
    const RunResult r = RunVelmora({"params", "--save-preset", d + "/look.json", "-q"}, d,
                                   {"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("velmora: " + d + "/look.json: cannot write: File too large\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(TypeAt(d + "/look.json"), "none");
    EXPECT_TRUE(FilesContaining(d, ".velmora-").empty());
}

// A file the image library wrote but cannot read back is an error naming
// the file and the library's reason, and the target stays as it was:
// OpenImageIO's JPEG 2000 writer reports success over an empty or headless
// file for a frame this small.
TEST_F(CliWrittenFilesTest, AFileThatDoesNotReadBackIsNotPutInPlace) {
    Pixels small;
    small.width = 16;
    small.height = 12;
    small.channels = 4;
    small.data.assign(size_t(16 * 12 * 4), 0.5f);
    WritePixels(d + "/small.png", small);
    struct Case {
        std::string target, reason;
    } cases[] = {{d + "/o.j2k", "Empty file"}, {d + "/o.jp2", "Expected a SOC marker"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::ofstream(c.target) << "before";
        const RunResult r = RunVelmora({"render", "-f", d + "/small.png", "-o", c.target}, d);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("velmora: " + c.target + ": the file written does not read back ("),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("frame written"), std::string::npos) << r.out;
        EXPECT_EQ(ReadText(c.target), "before");
    }
    EXPECT_TRUE(FilesContaining(d, ".velmora-").empty());
}

// An -o that names no file to write is refused as what it is: a folder (its
// name has no format), or a format of the image library that writes no
// file ("null" discards the frame, "term" prints it on standard output).
TEST_F(CliWrittenFilesTest, AnOutputThatIsNoFileIsRefusedAsWhatItIs) {
    fs::create_directories(d + "/renders");
    struct Case {
        std::string output;
        int code;
        std::string says;
    } cases[] = {
        {d + "/renders", 1,
         "is a folder, not a file: -o names the file to write (" + d +
             "/renders/frame.png, or a "
             "pattern such as " +
             d + "/renders/frame.####.exr)"},
        {d + "/renders/", 1, "is a folder, not a file"},
        {d + "/o.null", 2,
         "writes no image file (OpenImageIO's \"null\" format discards the pixels)"},
        {d + "/o.term", 2,
         "writes no image file (OpenImageIO's \"term\" format prints to the terminal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = RunVelmora({"render", "-f", fg, "-o", c.output}, d);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.rfind("velmora: " + c.output + ": " + c.says, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(fs::is_empty(d + "/renders"));
    EXPECT_EQ(TypeAt(d + "/o.null"), "none");
    EXPECT_EQ(TypeAt(d + "/o.term"), "none");
}

// A layer with transparency written where alpha cannot go is warned of,
// naming what keeps it; an opaque frame (the composition over a plate, or an
// opaque foreground) and a format with alpha are not.
TEST_F(CliWrittenFilesTest, AFormatWithoutAlphaIsWarnedOfWithOnesThatKeepIt) {
    const std::string bg = ExampleFile("background.jpg");
    const std::string warning =
        ": JPEG files keep no alpha, so the layer's transparency is "
        "flattened on black; " +
        d + "/layer.png, .tif or .exr keeps it";
    struct Case {
        std::vector<std::string> args;
        std::string says;  // empty: no such warning
    } cases[] = {
        {{"-f", fg, "-b", bg, "-o", d + "/layer.jpg"}, d + "/layer.jpg" + warning},
        {{"-f", fg, "-b", bg, "-o", d + "/layer.hdr"}, d + "/layer.hdr: HDR files keep no alpha"},
        {{"-f", fg, "-b", bg, "-o", d + "/comp.jpg", "--composite"}, ""},
        {{"-f", bg, "-o", d + "/plate.jpg"}, ""},
        {{"-f", fg, "-b", bg, "-o", d + "/layer.png"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"render"};
        SCOPED_TRACE(*(std::find(c.args.begin(), c.args.end(), "-o") + 1));
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunVelmora(args, d);
        ASSERT_EQ(r.code, 0) << r.err;
        if (c.says.empty())
            EXPECT_EQ(r.err.find("keep no alpha"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find("velmora: warning: " + c.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace velmora_test
