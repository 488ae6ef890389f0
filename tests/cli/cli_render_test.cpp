// Frames rendered by the velmora command from the example images: what each
// view holds, the contact sheet, sequences, skipping and interruption.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "driver/sequence.h"
#include "support/cli_runner.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

class CliRenderTest : public ::testing::Test {
protected:
    CliRenderTest()
        : d(dir.path()), fg(ExampleFile("foreground.png")), bg(ExampleFile("background.jpg")) {}

    // Renders the example with `extra` options into `out` and reads it back.
    Pixels Render(const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args{"render", "-f", fg, "-b", bg, "-o", d + "/" + out, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = RunVelmora(args, d);
        EXPECT_EQ(r.code, 0) << r.err;
        return ReadPixels(d + "/" + out);
    }

    TempDir dir;
    std::string d;
    std::string fg, bg;
};

double MeanAbsStep(const Pixels& p, int c) {
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 1; x < p.width; ++x) sum += std::fabs(p.At(x, y, c) - p.At(x - 1, y, c));
    return sum / (double(p.height) * (p.width - 1));
}

double Mean(const Pixels& p, int c) {
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) sum += p.At(x, y, c);
    return sum / (double(p.width) * p.height);
}

TEST_F(CliRenderTest, EachViewHoldsWhatItShows) {
    const Pixels foreground = ReadPixels(fg);
    const Pixels background = ReadPixels(bg);
    ASSERT_TRUE(foreground.Valid() && background.Valid());
    // 8-bit renders end in a truncating conversion, so a float a hair below
    // a byte's value comes out one step lower. The linear workflow (on for
    // these display-encoded files) raises every channel, alpha included, to
    // 2.222222 and back with 0.45454545, which are not exact reciprocals: a
    // value may move by up to 0.004.
    constexpr float kGammas = 0.004f;
    struct Depth {
        const char* file;
        float tolerance;
    } depths[] = {{"png", 1.01f / 255}, {"exr", 1e-4f}};
    const char* views[] = {"Background", "Wrap Matte", "Wrap Solo", "Wrap on Black",
                           "Final Composite"};

    // Every render at once, then the checks.
    std::vector<std::unique_ptr<VelmoraProcess>> runs;
    for (const Depth& depth : depths)
        for (const char* view : views)
            runs.push_back(std::make_unique<VelmoraProcess>(
                // --raw: the EXR holds the display-encoded samples the views
                // are checked against, as the PNG does.
                std::vector<std::string>{"render", "-f", fg, "-b", bg, "--view", view, "-o",
                                         d + "/" + view + "." + depth.file, "--raw"},
                d, std::string(view) + depth.file));
    size_t k = 0;
    for (const Depth& depth : depths) {
        for (const std::string view : views) {
            SCOPED_TRACE(view + " " + depth.file);
            const RunResult r = runs[k++]->Wait();
            ASSERT_EQ(r.code, 0) << r.err;
            const Pixels out = ReadPixels(d + "/" + view + "." + depth.file);
            ASSERT_EQ(out.width, foreground.width);
            ASSERT_EQ(out.height, foreground.height);
            ASSERT_EQ(out.channels, 4);
            const float tol = depth.tolerance;
            float wrap_inside = 0;
            for (int y = 0; y < out.height; ++y) {
                for (int x = 0; x < out.width; ++x) {
                    const float a = foreground.At(x, y, 3);
                    const bool outside = a == 0.0f;
                    if (view == "Final Composite") {
                        ASSERT_NEAR(out.At(x, y, 3), a, tol + kGammas) << x << "," << y;
                    } else if (view == "Wrap Solo") {
                        if (outside) {
                            ASSERT_LE(out.At(x, y, 3), tol) << x << "," << y;
                        }
                        ASSERT_LE(out.At(x, y, 3), a + tol + kGammas) << x << "," << y;
                        wrap_inside = std::max(wrap_inside, out.At(x, y, 3));
                    } else if (view == "Wrap on Black") {
                        ASSERT_NEAR(out.At(x, y, 3), 1.0f, tol);
                        for (int c = 0; c < 3 && outside; ++c) {
                            ASSERT_LE(out.At(x, y, c), tol) << x << "," << y;
                        }
                        wrap_inside = std::max(wrap_inside, out.At(x, y, 0));
                    } else if (view == "Wrap Matte") {
                        // The foreground's alpha as grey on black.
                        ASSERT_NEAR(out.At(x, y, 3), 1.0f, tol);
                        ASSERT_NEAR(out.At(x, y, 0), a, tol + kGammas) << x << "," << y;
                    }
                }
            }
            if (view == "Wrap Solo" || view == "Wrap on Black") {
                EXPECT_GT(wrap_inside, 0.05f);
            }
            if (view == "Background") {
                // The background, blurred: its colours kept on the whole, its
                // detail gone.
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(Mean(out, c), Mean(background, c), 0.02) << c;
                    EXPECT_LT(MeanAbsStep(out, c), 0.5 * MeanAbsStep(background, c)) << c;
                }
            }
        }
    }
}

TEST_F(CliRenderTest, BackgroundWithoutBlurIsTheBackground) {
    const Pixels background = ReadPixels(bg);
    const Pixels out = Render("sharp.png", {"--view", "Background", "--set", "Background Blur=0"});
    ASSERT_EQ(out.width, background.width);
    float worst = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(out.At(x, y, c) - background.At(x, y, c)));
    // The linear workflow's two gammas are not exact reciprocals.
    EXPECT_LE(worst, 3.0f / 255);
}

TEST_F(CliRenderTest, ContactSheetHoldsTheFiveViewsAndTheCompositionSideBySide) {
    const Pixels sheet = Render("sheet.png", {"--view", "all"});
    const Pixels background = Render("background.png", {"--view", "Background"});
    const Pixels final_composite = Render("final.png", {});
    const Pixels composition = Render("composition.png", {"--composite"});
    ASSERT_EQ(sheet.width, 6 * final_composite.width);
    ASSERT_EQ(sheet.height, final_composite.height);
    const int w = final_composite.width;
    // Below the labels each panel is its view, the last the composition,
    // flattened over a grey checkerboard of 16-pixel squares where it is
    // transparent (each quantized to 8 bits before and after).
    auto flattened = [&](const Pixels& view, int x, int y, int c) {
        const float a = view.At(x, y, 3);
        if (c == 3) return 1.0f;
        const float k = ((x / 16 + y / 16) % 2) ? 0.6f : 0.4f;
        return view.At(x, y, c) * a + k * (1 - a);
    };
    int see_through = 0;
    for (int y = sheet.height / 4; y < sheet.height; ++y)
        for (int x = 0; x < w; ++x) {
            see_through += final_composite.At(x, y, 3) < 1.0f;
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(sheet.At(x, y, c), flattened(background, x, y, c), 1.5f / 255)
                    << x << "," << y;
                ASSERT_NEAR(sheet.At(4 * w + x, y, c), flattened(final_composite, x, y, c),
                            1.5f / 255)
                    << x << "," << y;
                ASSERT_NEAR(sheet.At(5 * w + x, y, c), flattened(composition, x, y, c), 1.5f / 255)
                    << x << "," << y;
            }
        }
    EXPECT_GT(see_through, 1000);  // the checkerboard shows where it should

    // A sheet wider than asked is scaled down, the panels keeping their shape.
    const Pixels small = Render("small.png", {"--view", "all", "--sheet-width", "960"});
    EXPECT_EQ(small.width, 960);
    EXPECT_EQ(small.height, 160);
    // The label: white text on black in the corner of the first panel.
    int white = 0;
    for (int y = 0; y < sheet.height / 8; ++y)
        for (int x = 0; x < w / 2; ++x)
            white += sheet.At(x, y, 0) == 1.0f && sheet.At(x, y, 3) == 1.0f;
    EXPECT_GT(white, 50);
}

// Frame n of the foreground sequence: the example shifted right by 20 n.
Pixels Shifted(const Pixels& p, int dx) {
    Pixels s = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 4; ++c)
                s.data[(size_t(y) * p.width + x) * 4 + c] = x >= dx ? p.At(x - dx, y, c) : 0.0f;
    return s;
}

TEST_F(CliRenderTest, SequenceOverAStillBackground) {
    const Pixels example = ReadPixels(fg);
    for (int n = 1; n <= 3; ++n)
        WritePixels(d + "/fg." + std::to_string(n) + ".png", Shifted(example, 20 * n));
    const RunResult r =
        RunVelmora({"render", "-f", d + "/fg.#.png", "-b", bg, "-o", d + "/out.%04d.png", "--frames",
                    "1-3", "--jobs", "2", "--scene-gamma", "1", "--uncollapsed"},
                   d);
    ASSERT_EQ(r.code, 0) << r.err;
    // The effect warns about the foreground's rasterization; the user reads
    // it once, however many frames and hosts repeat it.
    size_t warnings = 0;
    for (size_t p = 0; (p = r.err.find("continuous rasterization", p)) != std::string::npos; ++p)
        ++warnings;
    EXPECT_EQ(warnings, 1u) << r.err;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const Pixels frame = ReadPixels(d + "/out.000" + std::to_string(n) + ".png");
        const Pixels source = Shifted(example, 20 * n);
        ASSERT_TRUE(frame.Valid());
        // Final Composite keeps each frame's own foreground alpha; without
        // the linear workflow exactly.
        for (int x = 0; x < frame.width; x += 7)
            ASSERT_EQ(frame.At(x, frame.height / 2, 3), source.At(x, frame.height / 2, 3)) << x;
    }
    EXPECT_FALSE(fs::exists(d + "/out.0004.png"));
}

TEST_F(CliRenderTest, SkipExistingLeavesFinishedFramesAlone) {
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        Pixels marker;
        marker.width = marker.height = 2;
        marker.channels = 4;
        marker.data.assign(16, 1.0f);
        WritePixels(d + "/s.0002.png", marker);
        fs::remove(d + "/s.0001.png");
        std::vector<std::string> args{"render", "-f", fg, "-o", d + "/s.####.png", "--frames", "1-2"};
        if (skip) args.push_back("--skip-existing");
        const RunResult r = RunVelmora(args, d);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadPixels(d + "/s.0001.png").width, 320);
        EXPECT_EQ(ReadPixels(d + "/s.0002.png").width, skip ? 2 : 320);
    }
}

// A run stops at its first failed frame, while others are under way and may
// fail too (a full disk fails every write): every failure is named, and so
// is every frame the run did not write, whether it failed or never started.
TEST_F(CliRenderTest, ARunStoppedByAFailureNamesEveryFrameItDidNotWrite) {
    for (long f = 1; f <= 8; ++f) {
        const std::string name = d + "/fg.000" + std::to_string(f) + ".png";
        if (f == 3 || f == 4 || f == 6)
            std::ofstream(name) << "";
        else
            fs::copy_file(fg, name);
    }
    const RunResult r = RunVelmora({"render", "-f", d + "/fg.####.png", "-o", d + "/o.####.png",
                                    "--frames", "1-8", "--jobs", "3", "-q"},
                                   d);
    EXPECT_EQ(r.code, 1) << r.err;
    std::vector<long> missing;
    for (long f = 1; f <= 8; ++f)
        if (!fs::exists(d + "/o.000" + std::to_string(f) + ".png")) missing.push_back(f);
    ASSERT_GE(missing.size(), 3u);
    EXPECT_NE(r.err.find("velmora: " + d + "/fg.0003.png: empty file\n"), std::string::npos) << r.err;
    const std::string last = "velmora: render: " + std::to_string(missing.size()) +
                             " of 8 frames not written: " + velmora_driver::DescribeFrames(missing) +
                             " (--skip-existing renders only those)\n";
    EXPECT_TRUE(r.err.size() >= last.size() &&
                r.err.compare(r.err.size() - last.size(), last.size(), last) == 0)
        << r.err;
    // Each frame that failed is named once.
    for (const std::string bad : {"fg.0003.png", "fg.0004.png", "fg.0006.png"}) {
        const size_t at = r.err.find(bad);
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(bad, at + 1), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliRenderTest, AnInterruptedRenderLeavesOnlyFinishedFrames) {
    struct Case {
        int sig;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        const std::string out = d + "/k" + std::to_string(c.sig);
        fs::create_directory(out);
        // The interrupt comes while frame 3 is being written: its writer is
        // held once its temporary file exists, until the signal.
        setenv("VELMORA_HOLD_OUTPUT", (out + "/f.0003.exr").c_str(), 1);
        VelmoraProcess p(
            {"render", "-f", fg, "-b", bg, "-o", out + "/f.####.exr", "--frames", "1-500"}, d,
            "kill" + std::to_string(c.sig));
        unsetenv("VELMORA_HOLD_OUTPUT");
        ASSERT_TRUE(p.Started());
        // Finished frames, not temporary files (".f.0001.velmora-...").
        auto finished = [&] {
            std::vector<std::string> names;
            for (const std::string& name : FilesContaining(out, "f."))
                if (name.rfind("f.", 0) == 0) names.push_back(name);
            return names;
        };
        for (int i = 0;
             i < 12000 && FilesContaining(out, ".f.0003.velmora-").empty() && !p.Finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p.Signal(c.sig);
        const RunResult r = p.Wait();
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(FilesContaining(out, ".velmora-").empty());
        // The write under way when the signal came was finished, not cut.
        const std::vector<std::string> frames = finished();
        EXPECT_NE(std::find(frames.begin(), frames.end(), "f.0003.exr"), frames.end());
        EXPECT_LT(frames.size(), 500u);
        for (const std::string& name : frames)
            EXPECT_EQ(ReadPixels(out + "/" + name).width, 320) << name;
    }
}

}  // namespace
}  // namespace velmora_test
