// What `velmora serve` looks at: one effect instance on the scene given on
// the command line, changed by the user through the page and rendered on
// request at any view, resolution and frame.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/composite.h"
#include "driver/effect_driver.h"
#include "driver/image_file.h"
#include "driver/preset.h"
#include "command_line/scene_options.h"
#include "driver/sequence.h"

namespace velmora_serve {

using velmora_driver::Image;

using velmora_driver::SceneSettings;

// What the page may ask to see besides the effect's own View values.
enum class SpecialView {
    kNone,
    kInput,  // the foreground as the effect receives it
    kOver,   // the foreground over the background with no effect: a plain Over
};

// How a frame travels: a PNG file as render writes one, or the samples
// themselves, RGBA half floats row by row from the top (little-endian), in
// the alpha convention of the file the copied command writes.
enum class FrameFormat { kPng, kHalf };

// A frame the viewer asks for: which view of it, at what downsampling, in
// which form (the host's own request for a frame is standin::FrameRequest).
struct ViewerFrameRequest {
    int view = 0;  // a View value, 0: the View control as set
    // The composition: the layer over the background, as render --composite.
    bool composition = false;
    SpecialView special = SpecialView::kNone;
    int downsample = 1;
    long frame = 0;
    FrameFormat format = FrameFormat::kPng;
};

struct EncodedFrame {
    std::string bytes;
    int width = 0, height = 0;
    bool associated = false;  // half samples: colour multiplied by alpha
    double render_ms = 0;     // the effect's render, without reading and encoding
};

// The controls after a change, and what the effect showed the user for it.
struct ChangeResult {
    std::string controls_json;
    std::vector<std::string> messages;
    size_t undo_steps = 0, redo_steps = 0;
};

class LookSession {
public:
    // Reads the first frame, sets up the effect and applies `sets`. Throws
    // DriverError (usage errors for a wrong request). Once `stop` (if given) is
    // set, gives up at the next step of the reading or the setting up,
    // throwing velmora_driver::ReadStopped.
    explicit LookSession(const SceneSettings& settings, const std::atomic<bool>* stop = nullptr);
    ~LookSession();

    std::string ControlsJson();
    // The View popup's value for a choice's name or number; 0 for neither.
    int ViewValue(const std::string& name);
    // A user's change, by label (or box or button text). Throws DriverError:
    // a usage error when the change is refused.
    // Changes with the same nonzero `gesture` in a row (a slider dragged)
    // are one step of the undo history.
    ChangeResult Set(const std::string& label, const std::string& value, long gesture = 0);
    ChangeResult Click(const std::string& label);
    // A preset file's text applied as --preset applies it; a preset that is
    // refused part-way leaves the settings as they were. Throws a usage
    // error naming `name`.
    ChangeResult LoadPreset(const std::string& text, const std::string& name);
    // The colour space `layer` ("foreground" or "background") is read in,
    // as --foreground-colorspace and --background-colorspace give it; empty:
    // what its files say. The working space stays as it is (the copied
    // command names it when it no longer follows from the inputs). Throws a
    // usage error for an unknown name or layer.
    ChangeResult SetColourSpace(const std::string& layer, const std::string& space);
    // The settings before the last change (Set, LoadPreset, SetColourSpace), and back.
    // Throws a usage error when there is nothing to undo or redo.
    ChangeResult Undo();
    ChangeResult Redo();
    // Renders one frame, with the pixels `velmora render` writes for it
    // into the command's output (OutputName) or, as PNG, into out.png.
    // Throws DriverError (usage errors for a frame outside the scene).
    EncodedFrame Frame(const ViewerFrameRequest& request);

    // The preset file of the current settings, as params --save-preset
    // writes it, and the velmora render command line that renders them
    // (the composition with `composite`).
    struct PresetFile {
        std::string text;
        std::string command;
    };
    PresetFile Preset(bool composite);

    // What the effect showed while it was applied (the first UI update);
    // handed out once, as the host shows it once.
    std::vector<std::string> TakeStartupMessages();
    // The frames the scene holds; one (0) for stills.
    const std::vector<long>& Frames() const { return frames_; }
    bool IsSequence() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    // 32 (float) when any input holds more than 8 bits a sample (EXR,
    // half, 16-bit, 10-bit DPX), else 8; or as --depth says.
    int Depth() const { return depth_; }
    // True when the working space is linear (with --raw: when the
    // foreground holds float samples, scene-linear by convention); false for
    // display-encoded ones.
    bool Linear() const { return linear_; }
    // The scene's colour as it is now: the working space and each layer's.
    velmora_driver::SceneColour Colour();
    // The colour spaces given for it, by the command line and the page
    // (Settings().colour, which the page changes while other requests read).
    velmora_driver::ColourSettings GivenColour();
    // The file the copied command writes: EXR at 32 bits, PNG at 8.
    std::string OutputName() const;
    // The alpha convention of that file, which the half frames follow.
    velmora_driver::AlphaConvention OutputAlpha() const { return output_alpha_; }
    const SceneSettings& Settings() const { return settings_; }
    // Whether each frame's render is logged on stderr as it starts and when
    // it has ended, with its time. Set before the first request.
    void LogRenders(bool on) { log_renders_ = on; }

private:
    // What undo restores: the preset of the settings and the layer chosen
    // as Background Layer, which a preset leaves to the composition.
    struct LookState {
        std::string preset_json;
        std::string layer;                      // as Set takes it; empty without a layer control
        velmora_driver::ColourSettings colour;  // the inputs' colour spaces
    };
    // Reads the layers into the working space `colour` gives anew.
    void UseColour(const velmora_driver::ColourSettings& colour);
    LookState CurrentState() const;
    void Restore(const LookState& state);
    // The state on top of `from` restored, the current one kept on `to`.
    ChangeResult StepBack(std::vector<LookState>& from, std::vector<LookState>& to, const char* what);
    ChangeResult Answer();
    std::shared_ptr<const Image> ForegroundFor(long frame);
    std::shared_ptr<const Image> BackgroundFor(long frame);
    Image PlainOver(const Image& foreground, int layer_width, int layer_height,
                    const Image* background, int downsample,
                    velmora_driver::AlphaConvention alpha) const;
    std::vector<std::string> TakeMessages();
    void PrintMessages(const std::vector<std::string>& messages);

    SceneSettings settings_;
    velmora_driver::FramePattern fg_pattern_, bg_pattern_;
    std::vector<long> frames_;
    int depth_ = 8;
    bool linear_ = false;
    velmora_driver::SceneColour colour_;
    // What the first frame's files say of their colour.
    velmora_driver::ImageInfo foreground_info_, background_info_;
    velmora_driver::AlphaConvention output_alpha_ = velmora_driver::AlphaConvention::kStraight;
    velmora_driver::EffectIdentity identity_;
    int width_ = 0, height_ = 0;

    std::mutex effect_mutex_;  // one request at a time reaches the effect
    std::unique_ptr<velmora_driver::EffectDriver> driver_;
    long cached_frame_ = -1;
    std::shared_ptr<const Image> cached_foreground_;
    bool log_renders_ = false;
    std::shared_ptr<const Image> still_background_;

    std::vector<LookState> undo_, redo_;
    long last_gesture_ = 0;  // of the newest undo step

    std::mutex messages_mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> startup_messages_;
    std::vector<std::string> printed_;
};

}  // namespace velmora_serve
