// The peer a light wrap is measured against: the same separable box work
// written plainly with OpenCV, without a host between the passes. For the
// default controls at full resolution: the foreground's alpha blurred at the
// three wrap radii (12, 25 and 50), each by three box passes per axis, the
// three merged; the background blurred at radius 5 by three box passes per
// axis on all four channels; then the blurred background laid Over the
// foreground through the inverted matte. Edges fold back in, as the effect's
// passes do.
//
//   velmora_peer [--size WxH] [--frames N] [--threads N] [--json]
//
// threads 0 is every core. Prints the median and the minimum over the frames
// after one warm-up frame.
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    int width = 1920;
    int height = 1080;
    int frames = 15;
    int threads = 0;
    bool json = false;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "velmora_peer: %s\nusage: velmora_peer [--size WxH] [--frames N] [--threads N] [--json]\n",
                 why);
    std::exit(2);
}

int WholeNumber(const char* text, int low, int high, const char* option) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) Usage(option);
    return static_cast<int>(v);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--json") {
            o.json = true;
        } else if (a == "--size" && has_value) {
            const std::string v = argv[++i];
            const size_t x = v.find('x');
            if (x == std::string::npos) Usage("--size takes WxH");
            o.width = WholeNumber(v.substr(0, x).c_str(), 1, 16384, "--size: width from 1 to 16384");
            o.height = WholeNumber(v.substr(x + 1).c_str(), 1, 16384, "--size: height from 1 to 16384");
        } else if (a == "--frames" && has_value) {
            o.frames = WholeNumber(argv[++i], 1, 1000, "--frames: from 1 to 1000");
        } else if (a == "--threads" && has_value) {
            o.threads = WholeNumber(argv[++i], 0, 1024, "--threads: from 0 to 1024");
        } else {
            Usage(("unknown argument " + a).c_str());
        }
    }
    return o;
}

// Three box passes along each axis, the vertical ones first as the effect's matte does.
void BoxThreeTimes(const cv::Mat& src, cv::Mat& dst, int radius) {
    const cv::Size across(2 * radius + 1, 1), down(1, 2 * radius + 1);
    const cv::Point centre(-1, -1);
    cv::Mat a, b;
    cv::boxFilter(src, a, -1, down, centre, true, cv::BORDER_REFLECT);
    cv::boxFilter(a, b, -1, across, centre, true, cv::BORDER_REFLECT);
    cv::boxFilter(b, a, -1, down, centre, true, cv::BORDER_REFLECT);
    cv::boxFilter(a, b, -1, across, centre, true, cv::BORDER_REFLECT);
    cv::boxFilter(b, a, -1, down, centre, true, cv::BORDER_REFLECT);
    cv::boxFilter(a, dst, -1, across, centre, true, cv::BORDER_REFLECT);
}

struct Frame {
    cv::Mat foreground;  // CV_32FC4, alpha first as the host's pixels hold it
    cv::Mat background;
    cv::Mat alpha, merged, blurred, out;
    std::vector<cv::Mat> mattes = std::vector<cv::Mat>(3);
};

void Render(Frame& f) {
    cv::extractChannel(f.foreground, f.alpha, 0);
    const int radii[3] = {12, 25, 50};
    for (int k = 0; k < 3; ++k) BoxThreeTimes(f.alpha, f.mattes[k], radii[k]);
    BoxThreeTimes(f.background, f.blurred, 5);
    f.out.create(f.foreground.size(), CV_32FC4);
    // The merge of the mattes and the Over in one pass over the frame.
    cv::parallel_for_(cv::Range(0, f.out.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec4f* fg = f.foreground.ptr<cv::Vec4f>(y);
            const cv::Vec4f* bg = f.blurred.ptr<cv::Vec4f>(y);
            const float* m0 = f.mattes[0].ptr<float>(y);
            const float* m1 = f.mattes[1].ptr<float>(y);
            const float* m2 = f.mattes[2].ptr<float>(y);
            cv::Vec4f* o = f.out.ptr<cv::Vec4f>(y);
            for (int x = 0; x < f.out.cols; ++x) {
                const float merged = std::min(1.0f, std::max(0.0f, (m0[x] + m1[x] + m2[x]) * 0.3333f));
                const float wrap = (1.0f - merged) * fg[x][0];  // strongest at the edge, inside the element
                const float keep = 1.0f - wrap;
                o[x] = cv::Vec4f(fg[x][0], bg[x][1] * wrap + fg[x][1] * keep, bg[x][2] * wrap + fg[x][2] * keep,
                                 bg[x][3] * wrap + fg[x][3] * keep);
            }
        }
    });
}

// A soft-edged disc over a textured plate; what the pixels are does not
// change the work, but keeps it from being a constant.
void Fill(Frame& f, int width, int height) {
    f.foreground.create(height, width, CV_32FC4);
    f.background.create(height, width, CV_32FC4);
    const float cx = width * 0.5f, cy = height * 0.5f, r = std::min(width, height) * 0.35f;
    for (int y = 0; y < height; ++y) {
        cv::Vec4f* fg = f.foreground.ptr<cv::Vec4f>(y);
        cv::Vec4f* bg = f.background.ptr<cv::Vec4f>(y);
        for (int x = 0; x < width; ++x) {
            const float d = std::hypot(x - cx, y - cy);
            const float a = std::min(1.0f, std::max(0.0f, (r - d) / 40.0f));
            fg[x] = cv::Vec4f(a, 0.8f, 0.5f, 0.3f);
            bg[x] = cv::Vec4f(1.0f, ((x * 7 + y * 3) % 255) / 255.0f, ((x * y) % 255) / 255.0f, (x % 97) / 97.0f);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const int threads = o.threads > 0 ? o.threads : cv::getNumberOfCPUs();
    cv::setNumThreads(threads);

    Frame f;
    Fill(f, o.width, o.height);
    Render(f);  // warm-up: first touch of the buffers, the threads' start
    std::vector<double> times;
    for (int i = 0; i < o.frames; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Render(f);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    if (o.json) {
        std::printf("{\"width\": %d, \"height\": %d, \"threads\": %d, \"frames\": %d, \"median_ms\": %.3f, "
                    "\"min_ms\": %.3f}\n",
                    o.width, o.height, threads, o.frames, median, sorted.front());
    } else {
        std::printf("%d frames at %dx%d, float, %d threads\nmedian %.2f ms, minimum %.2f ms\n", o.frames, o.width,
                    o.height, threads, median, sorted.front());
    }
    return 0;
}
