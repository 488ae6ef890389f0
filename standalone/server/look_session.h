// What `velmora serve` looks at: one effect instance on the scene given on
// the command line, changed by the user through the page and rendered on
// request at any view, resolution and frame.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effect_driver.h"
#include "image_file.h"
#include "preset.h"
#include "sequence.h"

namespace velmora_serve {

using velmora_cli::Image;

struct SceneSettings {
    std::string foreground;  // file or pattern
    std::string background;  // file or pattern; empty: no background layer
    std::string frames;      // --frames A-B
    std::vector<velmora_cli::ControlChange> changes;  // --set and --preset, in order
    int depth = 0;  // 0: as a render into a PNG (8)
    std::optional<double> scene_gamma;
    int background_x = 0, background_y = 0;  // the background layer's origin
    bool background_collapse = false;
    bool foreground_collapse = false;
    int threads = 0;
    std::string plugin;
    bool quiet = false;  // nothing the effect shows goes to stderr
};

// What the page may ask to see besides the effect's own View values.
enum class SpecialView { kNone, kInput };

struct FrameRequest {
    int view = 0;  // a View value, 0: the View control as set
    // The composition: the layer over the background, as render --composite.
    bool composition = false;
    SpecialView special = SpecialView::kNone;
    int downsample = 1;
    long frame = 0;
};

struct EncodedFrame {
    std::vector<unsigned char> png;
    int width = 0, height = 0;
    double render_ms = 0;  // the effect's render, without reading and encoding
};

// The controls after a change, and what the effect showed the user for it.
struct ChangeResult {
    std::string controls_json;
    std::vector<std::string> messages;
};

class LookSession {
public:
    // Reads the first frame, sets up the effect and applies `sets`. Throws
    // CliError (usage errors for a wrong request).
    explicit LookSession(const SceneSettings& settings);
    ~LookSession();

    std::string ControlsJson();
    // A user's change, by label (or box or button text). Throws CliError:
    // a usage error when the change is refused.
    ChangeResult Set(const std::string& label, const std::string& value);
    ChangeResult Click(const std::string& label);
    // Renders and encodes one frame as `velmora render -o out.png` writes
    // it. Throws CliError (usage errors for a frame outside the scene).
    EncodedFrame Frame(const FrameRequest& request);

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
    int Depth() const { return depth_; }
    const SceneSettings& Settings() const { return settings_; }

private:
    std::shared_ptr<const Image> ForegroundFor(long frame);
    std::vector<std::string> TakeMessages();
    void PrintMessages(const std::vector<std::string>& messages);

    SceneSettings settings_;
    velmora_cli::FramePattern fg_pattern_, bg_pattern_;
    std::vector<long> frames_;
    int depth_ = 8;
    int width_ = 0, height_ = 0;

    std::mutex effect_mutex_;  // one request at a time reaches the effect
    std::unique_ptr<velmora_cli::EffectDriver> driver_;
    long cached_frame_ = -1;
    std::shared_ptr<const Image> cached_foreground_;
    long cached_background_frame_ = -1;

    std::mutex messages_mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> startup_messages_;
    std::vector<std::string> printed_;
};

}  // namespace velmora_serve
