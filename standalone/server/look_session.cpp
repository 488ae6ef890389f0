#include "look_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cli_error.h"
#include "commands.h"
#include "console.h"
#include "render_command_line.h"
#include "scene_options.h"
#include "standin/image.h"

namespace velmora_serve {

using velmora_cli::CliError;
using velmora_cli::UsageError;

namespace {

// The page asks for frames while a slider moves: fast encoding, which
// changes only the file's size, never its pixels.
constexpr bool kFastEncoding = true;

}  // namespace

LookSession::LookSession(const SceneSettings& settings)
    : settings_(settings), fg_pattern_(settings.foreground), bg_pattern_(settings.background) {
    if (settings.depth != 0) velmora_cli::CheckDepth(settings.depth);
    frames_ = velmora_cli::InputFrames(settings.frames, fg_pattern_, bg_pattern_);
    if (frames_.empty()) frames_.push_back(0);
    velmora_cli::CheckInputsPresent(fg_pattern_, frames_);
    velmora_cli::CheckInputsPresent(bg_pattern_, frames_);
    // Frames are PNG files, so the depth is the one a render into a PNG
    // takes unless asked for.
    depth_ = settings.depth ? settings.depth : velmora_cli::DefaultDepthFor("frame.png");

    velmora_cli::ImageInfo info;
    cached_foreground_ = std::make_shared<const Image>(
        velmora_cli::ReadImage(fg_pattern_.Path(frames_.front()), &info));
    cached_frame_ = frames_.front();
    width_ = cached_foreground_->width;
    height_ = cached_foreground_->height;

    velmora_cli::DriverSettings driver;
    driver.plugin_path = velmora_cli::PluginPath(settings.plugin);
    driver.threads = settings.threads;
    driver.jobs = 1;
    driver.background = !settings.background.empty();
    driver.scene_gamma = settings.scene_gamma ? *settings.scene_gamma
                                              : velmora_cli::SceneGammaFor(info);
    driver.foreground_collapse = settings.foreground_collapse;
    driver.background_collapse = settings.background_collapse;
    driver.background_x = settings.background_x;
    driver.background_y = settings.background_y;
    driver.depth = depth_;
    driver.on_show_user = [this](const std::string& text) {
        std::lock_guard<std::mutex> lock(messages_mutex_);
        messages_.push_back(text);
    };
    driver_ = std::make_unique<velmora_cli::EffectDriver>(driver);
    velmora_cli::ApplyControlChanges(*driver_, settings.changes);
    if (!settings.background.empty() && !bg_pattern_.IsSequence())
        driver_->SetBackground(velmora_cli::ReadImage(bg_pattern_.Path(0)));
    startup_messages_ = TakeMessages();
    PrintMessages(startup_messages_);
}

LookSession::~LookSession() = default;

bool LookSession::IsSequence() const {
    return fg_pattern_.IsSequence() || bg_pattern_.IsSequence() || frames_.size() > 1;
}

std::vector<std::string> LookSession::TakeMessages() {
    std::lock_guard<std::mutex> lock(messages_mutex_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
}

std::vector<std::string> LookSession::TakeStartupMessages() {
    std::lock_guard<std::mutex> lock(messages_mutex_);
    std::vector<std::string> taken;
    taken.swap(startup_messages_);
    return taken;
}

LookSession::PresetFile LookSession::Preset(bool composite) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    const velmora_cli::Preset preset = velmora_cli::PresetOf(*driver_);
    PresetFile file;
    file.text = velmora_cli::PresetToJson(preset);
    file.command =
        RenderCommandLine(settings_, preset, driver_->Controls(), IsSequence(), composite);
    return file;
}

std::string LookSession::ControlsJson() {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    return driver_->ControlsJson();
}

ChangeResult LookSession::Set(const std::string& label, const std::string& value) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    TakeMessages();
    ChangeResult result;
    driver_->Set(label, value, true);
    result.messages = TakeMessages();
    result.controls_json = driver_->ControlsJson();
    return result;
}

ChangeResult LookSession::Click(const std::string& label) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    TakeMessages();
    ChangeResult result;
    result.messages = driver_->Click(label);
    // Anything that arrived besides what the click itself showed.
    for (std::string& text : TakeMessages())
        if (std::find(result.messages.begin(), result.messages.end(), text) ==
            result.messages.end())
            result.messages.push_back(std::move(text));
    result.controls_json = driver_->ControlsJson();
    return result;
}

void LookSession::PrintMessages(const std::vector<std::string>& messages) {
    // Each once, however many frames repeat it, as a render prints them.
    if (settings_.quiet) return;
    std::lock_guard<std::mutex> lock(messages_mutex_);
    for (const std::string& text : messages) {
        if (std::find(printed_.begin(), printed_.end(), text) != printed_.end()) continue;
        printed_.push_back(text);
        std::fprintf(velmora_cli::Err(), "velmora: %s\n", text.c_str());
    }
}

std::shared_ptr<const Image> LookSession::ForegroundFor(long frame) {
    if (frame != cached_frame_) {
        cached_foreground_ =
            std::make_shared<const Image>(velmora_cli::ReadImage(fg_pattern_.Path(frame)));
        cached_frame_ = frame;
    }
    return cached_foreground_;
}

EncodedFrame LookSession::Frame(const FrameRequest& request) {
    if (request.downsample < 1 || request.downsample > 64)
        throw UsageError("downsample", "must be 1 to 64");
    if (std::find(frames_.begin(), frames_.end(), request.frame) == frames_.end())
        throw UsageError("frame", "frame " + std::to_string(request.frame) +
                                      " is not in the scene (" +
                                      velmora_cli::DescribeFrames({frames_.front(), frames_.back()}) +
                                      ")");
    Image image;
    EncodedFrame encoded;
    {
        std::lock_guard<std::mutex> lock(effect_mutex_);
        const std::shared_ptr<const Image> foreground = ForegroundFor(request.frame);
        const PF_RationalScale scale{1, A_u_long(request.downsample)};
        const auto start = std::chrono::steady_clock::now();
        if (request.special == SpecialView::kInput) {
            // The layer as the effect receives it at this resolution.
            image = standin::Downsample(*foreground, scale, scale);
        } else {
            std::unique_ptr<Image> background;
            if (!settings_.background.empty() && bg_pattern_.IsSequence())
                background =
                    std::make_unique<Image>(velmora_cli::ReadImage(bg_pattern_.Path(request.frame)));
            driver_->SetDownsample(request.downsample);
            velmora_cli::EffectDriver::Output picture;
            picture.view = request.view;
            picture.composition = request.composition;
            picture.alpha = velmora_cli::AlphaConventionFor("frame.png");
            image = std::move(
                driver_->RenderOutputs(foreground, background.get(), request.frame, {picture})
                    .front());
        }
        encoded.render_ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    }
    PrintMessages(TakeMessages());
    encoded.width = image.width;
    encoded.height = image.height;
    // As render -o out.png writes it: the samples of the render's depth.
    velmora_cli::OutputFormat format;
    format.depth = depth_;
    encoded.png = velmora_cli::EncodeImage(std::move(image), "frame.png", format, kFastEncoding);
    return encoded;
}

}  // namespace velmora_serve
