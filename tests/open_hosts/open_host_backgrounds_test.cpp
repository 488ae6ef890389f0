// The open hosts' front ends convert a layer once while it stays as it is
// (the frei0r mixer its plate, the GEGL operation both pads), and render anew
// whatever makes it change: new pixels in the buffer the host passed before
// (frei0r hosts reuse their frame buffers), a GEGL buffer written to, or
// another node on a pad. Each frame equals what a new instance, which has
// nothing kept, renders of the same layers.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#if VELMORA_FREI0R_BUILT
extern "C" {
#include <frei0r.h>
}
#endif
#if VELMORA_GEGL_BUILT
#include <gegl.h>
#endif

#include "support/open_hosts.h"

// GCC 12's LeakSanitizer stops at exit with a crash of its own when it reads
// the thread-local storage of modules loaded with dlopen, as a host loads
// these front ends; the tests that run the hosts leave it off there too.
// AddressSanitizer still checks every access.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace velmora_test {
namespace {

constexpr int kWidth = 96, kHeight = 64;

// The same shapes in other colours: red and blue swapped.
Pixels Swapped(Pixels p) {
    for (size_t i = 0; i + 3 < p.data.size(); i += 4) std::swap(p.data[i], p.data[i + 2]);
    return p;
}

// A pixel of the plate beside the element's left edge, whose light the wrap
// takes in.
constexpr int kBesideEdgeX = kWidth / 5 - 2, kBesideEdgeY = kHeight / 2;

#if VELMORA_FREI0R_BUILT
std::vector<std::uint32_t> Rgba8(const Pixels& p) {
    std::vector<std::uint32_t> frame(size_t(p.width) * size_t(p.height));
    auto* bytes = reinterpret_cast<unsigned char*>(frame.data());
    for (size_t i = 0; i < p.data.size(); ++i) bytes[i] = (unsigned char)std::lround(p.data[i] * 255);
    return frame;
}

// The plug-in as a frei0r host loads it.
struct Frei0rPlugin {
    void* library = dlopen(VELMORA_BINARY_DIR "/frei0r/velmora_light_wrap.so", RTLD_NOW);
    template <typename F>
    F Find(const char* name) const {
        return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    }
    int (*init)() = Find<int (*)()>("f0r_init");
    f0r_instance_t (*construct)(unsigned, unsigned) =
        Find<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
    void (*destruct)(f0r_instance_t) = Find<void (*)(f0r_instance_t)>("f0r_destruct");
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                    uint32_t*) =
        Find<void (*)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                      uint32_t*)>("f0r_update2");

    // One frame of a new instance.
    std::vector<std::uint32_t> Fresh(const std::vector<std::uint32_t>& foreground,
                                     const std::vector<std::uint32_t>& background) const {
        f0r_instance_t instance = construct(kWidth, kHeight);
        std::vector<std::uint32_t> out(foreground.size());
        update2(instance, 0, foreground.data(), background.data(), nullptr, out.data());
        destruct(instance);
        return out;
    }
};
#endif

TEST(OpenHostBackgroundsTest, Frei0rRendersNewPixelsInTheSameBufferAnew) {
    VELMORA_NEEDS_FRONT_END(VELMORA_FREI0R_BUILT, "the frei0r plug-in");
#if VELMORA_FREI0R_BUILT
    const Frei0rPlugin plugin;
    ASSERT_TRUE(plugin.library) << dlerror();
    ASSERT_TRUE(plugin.init && plugin.construct && plugin.destruct && plugin.update2);
    ASSERT_EQ(plugin.init(), 1);
    const std::vector<std::uint32_t> foreground = Rgba8(ForegroundLayer(kWidth, kHeight));
    const std::vector<std::uint32_t> plate = Rgba8(BackgroundLayer(kWidth, kHeight));
    std::vector<std::uint32_t> one_pixel_changed = plate;
    one_pixel_changed[size_t(kBesideEdgeY) * kWidth + kBesideEdgeX] ^= 0x00FFFFFF;
    // The host's one background buffer, frame after frame.
    std::vector<std::uint32_t> background = plate, out(foreground.size());
    f0r_instance_t instance = plugin.construct(kWidth, kHeight);
    double time = 0;
    const auto frame = [&] {
        plugin.update2(instance, time += 0.04, foreground.data(), background.data(), nullptr,
                       out.data());
        return out;
    };
    const std::vector<std::uint32_t> first = frame();
    EXPECT_EQ(frame(), first);  // unchanged: the plate kept
    for (const auto& next :
         {Rgba8(Swapped(BackgroundLayer(kWidth, kHeight))), one_pixel_changed, plate}) {
        std::copy(next.begin(), next.end(), background.begin());
        const std::vector<std::uint32_t> fresh = plugin.Fresh(foreground, next);
        EXPECT_EQ(frame(), fresh);
    }
    // The changes show in the frame, so the kept plate would have been seen.
    EXPECT_NE(plugin.Fresh(foreground, one_pixel_changed), first);
    EXPECT_NE(plugin.Fresh(foreground, Rgba8(Swapped(BackgroundLayer(kWidth, kHeight)))), first);
    plugin.destruct(instance);
#endif
}

#if VELMORA_GEGL_BUILT
// Straight RGBA floats in a new GEGL buffer.
GeglBuffer* BufferOf(const Pixels& p) {
    const GeglRectangle box{0, 0, p.width, p.height};
    GeglBuffer* buffer = gegl_buffer_new(&box, babl_format("RGBA float"));
    gegl_buffer_set(buffer, &box, 0, babl_format("RGBA float"), p.data.data(), GEGL_AUTO_ROWSTRIDE);
    return buffer;
}

// A graph of the operation over a foreground and an aux node, as GIMP or a
// GEGL program builds one.
struct GeglGraph {
    GeglNode* graph = gegl_node_new();
    GeglNode* input;
    GeglNode* aux;
    GeglNode* wrap = gegl_node_new_child(graph, "operation", "velmora:light-wrap", nullptr);
    GeglGraph(GeglBuffer* foreground, GeglBuffer* background) {
        input = Source(foreground);
        aux = Source(background);
        gegl_node_connect_to(input, "output", wrap, "input");
        gegl_node_connect_to(aux, "output", wrap, "aux");
    }
    ~GeglGraph() { g_object_unref(graph); }
    GeglNode* Source(GeglBuffer* buffer) {
        return gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", buffer,
                                   nullptr);
    }
    std::vector<float> Render() {
        const GeglRectangle box{0, 0, kWidth, kHeight};
        std::vector<float> out(size_t(kWidth) * kHeight * 4);
        gegl_node_blit(wrap, 1.0, &box, babl_format("RGBA float"), out.data(), GEGL_AUTO_ROWSTRIDE,
                       GEGL_BLIT_DEFAULT);
        return out;
    }
};
#endif

// Either pad: its buffer written to (GEGL invalidates the pad), a property
// alone changed (the layers as they are now), another node connected.
TEST(OpenHostBackgroundsTest, GeglRendersAWrittenOrReplacedLayerAnew) {
    VELMORA_NEEDS_FRONT_END(VELMORA_GEGL_BUILT, "the GEGL operation");
#if VELMORA_GEGL_BUILT
    setenv("GEGL_PATH", VELMORA_BINARY_DIR "/gegl:" VELMORA_GEGL_PLUGINSDIR, 1);
    gegl_init(nullptr, nullptr);
    ASSERT_TRUE(gegl_has_operation("velmora:light-wrap"));
    const Pixels element = ForegroundLayer(kWidth, kHeight);
    const Pixels plate = BackgroundLayer(kWidth, kHeight, /*hdr=*/true);
    for (const char* pad : {"input", "aux"}) {
        SCOPED_TRACE(pad);
        const bool input = std::string(pad) == "input";
        GeglBuffer* layers[2] = {BufferOf(element), BufferOf(plate)};
        GeglBuffer*& layer = layers[input ? 0 : 1];
        // What a new node renders of the layers as they are.
        const auto fresh = [&](double wrap_width) {
            GeglGraph g(layers[0], layers[1]);
            gegl_node_set(g.wrap, "wrap-width", wrap_width, nullptr);
            return g.Render();
        };
        {
            GeglGraph g(layers[0], layers[1]);
            const std::vector<float> first = g.Render();
            const Pixels other = Swapped(input ? element : plate);
            const GeglRectangle box{0, 0, kWidth, kHeight};
            gegl_buffer_set(layer, &box, 0, babl_format("RGBA float"), other.data.data(),
                            GEGL_AUTO_ROWSTRIDE);
            const std::vector<float> written = g.Render();
            EXPECT_EQ(written, fresh(100));
            EXPECT_NE(written, first);
            gegl_node_set(g.wrap, "wrap-width", 250.0, nullptr);
            const std::vector<float> wider = g.Render();
            EXPECT_EQ(wider, fresh(250));
            // The layer as it was first, from another node.
            GeglBuffer* original = BufferOf(input ? element : plate);
            gegl_node_connect_to(g.Source(original), "output", g.wrap, pad);
            const std::vector<float> replaced = g.Render();
            g_object_unref(layer);
            layer = original;
            EXPECT_EQ(replaced, fresh(250));
            EXPECT_NE(replaced, wider);
        }
        for (GeglBuffer* b : layers) g_object_unref(b);
    }
    gegl_exit();
#endif
}

}  // namespace
}  // namespace velmora_test
