/*
 * Keeps one effect instance on one scene and turns requests into control changes, undo steps and
 * encoded frames. The constructor reads the first frame, settles colour and depth from it and then
 * builds the driver with them. A request that changes a setting records the state before it,
 * applies the change and answers with the controls, the messages and the sizes of both histories.
 * effect_mutex_ guards the driver, the colour and the histories; the private helpers expect their
 * caller to hold it, and it is not recursive. What the effect shows goes into a queue under
 * messages_mutex_, which may be taken while effect_mutex_ is held, not the other way round.
 */
#include "look_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "driver/driver_error.h"
#include "driver/console.h"
#include "driver/effect_vocabulary.h"
#include "driver/colour_spaces.h"
#include "half_samples.h"
#include "render_command_line.h"
#include "command_line/scene_options.h"
#include "standin/image.h"

namespace velmora_serve {

using velmora_driver::DriverError;
using velmora_driver::UsageError;

namespace {

// The page asks for frames while a slider moves: fast encoding, which
// changes only the file's size, never its pixels.
constexpr bool kFastEncoding = true;

// The page names a refused change by its control, where the command names
// the option it came with.
template <typename Change>
auto AsThePageSays(Change&& change) {
    // Only ControlRefused is reworded here; other exceptions pass through as they are.
    try {
        return change();
    } catch (const velmora_driver::ControlRefused& e) {
        throw UsageError(e.Refusal().name, e.Why());
    }
}

// Lets Restore skip reading the images again when an undo step touched only controls.
bool SameColourSettings(const velmora_driver::ColourSettings& a,
                        const velmora_driver::ColourSettings& b) {
    return a.working_space == b.working_space && a.foreground_space == b.foreground_space &&
           a.background_space == b.background_space;
}

// A line of the log --verbose asks for, whole and at once, so that one
// reading stderr sees it as it happens.
void Log(const std::string& line) {
    std::fprintf(velmora_driver::Err(), "velmora: %s\n", line.c_str());
    std::fflush(velmora_driver::Err());
}

}  // namespace

// The checks on depth, frame list and input files come before any pixels are read. After that each
// step needs the one before: the colour comes from the image infos, the depth from the infos too,
// and the driver from the colour, the foreground's info and the depth.
LookSession::LookSession(const SceneSettings& settings, const std::atomic<bool>* stop)
    : settings_(settings), fg_pattern_(settings.foreground), bg_pattern_(settings.background) {
    // Called between the steps, since most of them cannot be interrupted once begun; ReadImage
    // also gets `stop` itself. With a null `stop` this does nothing.
    const auto go_on = [stop] {
        if (stop && stop->load()) throw velmora_driver::ReadStopped();
    };
    if (settings.depth != 0) velmora_driver::CheckDepth(settings.depth);
    frames_ = velmora_driver::InputFrames(settings.frames, fg_pattern_, bg_pattern_);
    // Guarantees at least one frame, so that frames_.front() is valid everywhere below.
    if (frames_.empty()) frames_.push_back(0);
    velmora_driver::CheckInputsPresent(fg_pattern_, frames_);
    velmora_driver::CheckInputsPresent(bg_pattern_, frames_);

    go_on();
    velmora_driver::ImageInfo info, background_info;
    Image foreground = velmora_driver::ReadImage(fg_pattern_.Path(frames_.front()), &info, stop);
    cached_frame_ = frames_.front();
    width_ = foreground.width;
    height_ = foreground.height;
    // Read even when the background is a sequence, because colour and depth are settled from its
    // info. The pixels are kept further down only for a still.
    std::unique_ptr<Image> first_background;
    if (!settings.background.empty()) {
        go_on();
        first_background = std::make_unique<Image>(
            velmora_driver::ReadImage(bg_pattern_.Path(frames_.front()), &background_info, stop));
    }
    foreground_info_ = info;
    background_info_ = background_info;
    colour_ = velmora_driver::ResolveSceneColour(
        settings.colour, info, settings.background.empty() ? nullptr : &background_info);
    linear_ = colour_.raw ? info.is_float : velmora_driver::IsLinearSpace(colour_.working);
    go_on();
    // Converted in place before it is cached, so what ForegroundFor hands out is already in the
    // working space.
    colour_.ForegroundToWorking(foreground);
    cached_foreground_ = std::make_shared<const Image>(std::move(foreground));
    if (first_background) {
        go_on();
        colour_.BackgroundToWorking(*first_background);
    }
    // The depth render takes for these inputs, the look tuned as it renders:
    // float for deeper ones, else that of a PNG, which the command then writes.
    depth_ = settings.depth ? settings.depth
                            : velmora_driver::DefaultDepthFor("out.png", info, background_info);
    // OutputName looks at depth_ and frames_, so both must be final by now.
    output_alpha_ = velmora_driver::AlphaConventionFor(OutputName());

    go_on();
    velmora_driver::DriverSettings driver =
        velmora_driver::DriverSettingsFor(settings, colour_, info, depth_);
    // Frame asks for one frame per call and holds effect_mutex_ meanwhile, so there is no second
    // frame to render alongside.
    driver.jobs = 1;
    // Runs while a request may already hold effect_mutex_, so it locks only messages_mutex_;
    // taking the other here on the same thread would deadlock. It captures `this`, which stays
    // valid because the mutex members make the session impossible to copy or move.
    driver.on_show_user = [this](const std::string& text) {
        std::lock_guard<std::mutex> lock(messages_mutex_);
        messages_.push_back(text);
    };
    driver_ = std::make_unique<velmora_driver::EffectDriver>(driver);
    identity_ = velmora_driver::ReadEffectIdentity(driver_->ModulePath());
    go_on();
    for (const std::string& warning : velmora_driver::ApplyControlChanges(*driver_, settings.changes))
        std::fprintf(stderr, "velmora: warning: %s\n", warning.c_str());
    // A still background is handed to the driver once and kept for BackgroundFor. A sequence is
    // not kept: Frame reads the file of the frame it renders.
    if (first_background && !bg_pattern_.IsSequence()) {
        go_on();
        still_background_ = std::shared_ptr<const Image>(std::move(first_background));
        driver_->SetBackground(*still_background_);
    }
    go_on();
    // Empties the queue, so that the first change does not report the messages of the setup as its
    // own.
    startup_messages_ = TakeMessages();
    PrintMessages(startup_messages_);
}

LookSession::~LookSession() = default;

// Two stills count as a sequence too when more than one frame was asked for, as the effect may
// differ from frame to frame.
bool LookSession::IsSequence() const {
    return fg_pattern_.IsSequence() || bg_pattern_.IsSequence() || frames_.size() > 1;
}

// Swapping under the lock hands each message to exactly one caller. Changes also call this first
// and drop the result, to clear what earlier requests left.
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

// Depth 32 on a sequence gives out.####.exr; depth 8 on stills gives out.png.
std::string LookSession::OutputName() const {
    const std::string extension = depth_ == 32 ? ".exr" : ".png";
    return (IsSequence() ? "out.####" : "out") + extension;
}

LookSession::PresetFile LookSession::Preset(bool composite) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    // The rows are read once, so the file's text and the command describe the same settings. The
    // text holds only the part LookOf keeps, while the command is built from the whole preset.
    const std::vector<standin::ControlRow> rows = driver_->Controls();
    const velmora_driver::Preset preset = velmora_driver::PresetFromControls(rows, identity_);
    PresetFile file;
    file.text = velmora_driver::PresetToJson(velmora_driver::LookOf(preset, rows));
    file.command = RenderCommandLine(settings_, preset, rows, OutputName(), composite);
    return file;
}

std::string LookSession::ControlsJson() {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    return driver_->ControlsJson();
}

int LookSession::ViewValue(const std::string& name) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    return velmora_driver::ViewValue(driver_->Controls(), name);
}

// Call with effect_mutex_ held. The preset here is the full one, not cut down by LookOf as in
// Preset, and the layer is stored beside it because the preset does not carry it.
LookSession::LookState LookSession::CurrentState() const {
    const std::vector<standin::ControlRow> rows = driver_->Controls();
    LookState state;
    state.preset_json =
        velmora_driver::PresetToJson(velmora_driver::PresetFromControls(rows, identity_));
    for (const standin::ControlRow& row : rows)
        if (row.type == standin::ControlType::kLayer && row.disk_id)
            state.layer = standin::ValueText(row);
    state.colour = settings_.colour;
    return state;
}

// Call with effect_mutex_ held. The spaces are resolved again from the infos kept from the first
// frame; the files are then read again for their pixels, since the cached ones were already
// converted.
void LookSession::UseColour(const velmora_driver::ColourSettings& colour) {
    settings_.colour = colour;
    colour_ = velmora_driver::ResolveSceneColour(
        colour, foreground_info_, settings_.background.empty() ? nullptr : &background_info_);
    // What was read in the old spaces is read again in the new ones.
    cached_frame_ = -1;
    ForegroundFor(frames_.front());
    // A background sequence needs nothing here: its frames are converted with the new colour_ when
    // they are next read.
    if (still_background_) {
        Image background = velmora_driver::ReadImage(bg_pattern_.Path(frames_.front()));
        colour_.BackgroundToWorking(background);
        still_background_ = std::make_shared<const Image>(std::move(background));
        driver_->SetBackground(*still_background_);
    }
}

velmora_driver::SceneColour LookSession::Colour() {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    return colour_;
}

velmora_driver::ColourSettings LookSession::GivenColour() {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    return settings_.colour;
}

ChangeResult LookSession::SetColourSpace(const std::string& layer, const std::string& space) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    if (colour_.raw) throw UsageError("colour", "the scene converts no colour (--raw)");
    // Edits a copy, so an unknown layer or space throws before the session has changed.
    velmora_driver::ColourSettings colour = settings_.colour;
    // Without a background, "background" finds no setting to change and is refused with "expected
    // foreground, got 'background'".
    std::string* given = layer == "foreground" ? &colour.foreground_space
                         : layer == "background" && !settings_.background.empty()
                             ? &colour.background_space
                             : nullptr;
    if (!given)
        throw UsageError("layer",
                         "expected foreground" +
                             std::string(settings_.background.empty() ? "" : " or background") +
                             ", got '" + layer + "'");
    const std::string named = space.empty() ? "" : velmora_driver::ColourSpaceNamed(space, "space");
    // Choosing the space already given adds no undo step and leaves redo as it is.
    if (named == *given) return Answer();
    *given = named;
    // The working space the page shows stays: when it followed the
    // foreground's, the command is told it from now on.
    if (colour.working_space.empty()) colour.working_space = colour_.working;
    TakeMessages();
    // Must come before UseColour, which overwrites the settings_.colour that CurrentState records.
    undo_.push_back(CurrentState());
    redo_.clear();
    // Ends any running gesture: a later Set with the same gesture number opens a step of its own
    // instead of joining this one.
    last_gesture_ = 0;
    UseColour(colour);
    return Answer();
}

// Call with effect_mutex_ held. Colour and layer are set back separately from the preset. The
// histories are left alone; the caller moves the states between them.
void LookSession::Restore(const LookState& state) {
    if (!SameColourSettings(state.colour, settings_.colour)) UseColour(state.colour);
    for (const standin::ControlRow& row : driver_->Controls())
        if (row.type == standin::ControlType::kLayer && row.disk_id &&
            standin::ValueText(row) != state.layer)
            driver_->SetControl(row.index, state.layer);
    velmora_driver::ApplyPreset(*driver_, velmora_driver::ParsePreset(state.preset_json, "undo"),
                                "undo");
}

// Call with effect_mutex_ held, after the change. It empties the message queue into the result, so
// call it once per request.
ChangeResult LookSession::Answer() {
    ChangeResult result;
    result.messages = TakeMessages();
    result.controls_json = driver_->ControlsJson();
    result.undo_steps = undo_.size();
    result.redo_steps = redo_.size();
    return result;
}

ChangeResult LookSession::Set(const std::string& label, const std::string& value, long gesture) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    TakeMessages();
    // Taken before the driver changes, as this is the state an undo must bring back.
    LookState before = CurrentState();
    AsThePageSays([&] { driver_->Set(label, value, true); });
    const LookState after = CurrentState();
    // Compares the states rather than the values asked for, so setting a control to what it
    // already holds adds no step.
    const bool changed = after.preset_json != before.preset_json || after.layer != before.layer;
    // With gesture 7 dragging a slider from 10 to 20 and then 30, the first call stores the state
    // with 10 and the second stores nothing, so one undo returns to 10. Gesture 0 never joins a
    // step.
    const bool same_gesture = gesture != 0 && gesture == last_gesture_ && !undo_.empty();
    if (changed && !same_gesture) {
        undo_.push_back(std::move(before));
        last_gesture_ = gesture;
    }
    // Also cleared when the change joins an existing step, because the states to redo no longer
    // follow from the current one.
    if (changed) redo_.clear();
    return Answer();
}

ChangeResult LookSession::LoadPreset(const std::string& text, const std::string& name) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    TakeMessages();
    // Needed twice: to roll back a preset refused part-way, and as the undo step when it succeeds.
    // Unlike Set, a preset that changes nothing still adds a step.
    LookState before = CurrentState();
    try {
        velmora_driver::ApplyPreset(*driver_, velmora_driver::ParsePreset(text, name), name);
    } catch (const DriverError& e) {
        Restore(before);
        // Drops what the half-applied preset and the rollback showed, so that the next answer does
        // not carry it.
        TakeMessages();
        // The file is the request's fault, not the server's.
        throw UsageError(e.What(), e.Why());
    }
    undo_.push_back(std::move(before));
    redo_.clear();
    last_gesture_ = 0;
    return Answer();
}

ChangeResult LookSession::Undo() { return StepBack(undo_, redo_, "undo"); }
ChangeResult LookSession::Redo() { return StepBack(redo_, undo_, "redo"); }

// Undo and Redo are the same move with the stacks swapped. With A and B to undo and C current, an
// undo puts C on `to`, restores B and leaves only A on `from`.
ChangeResult LookSession::StepBack(std::vector<LookState>& from, std::vector<LookState>& to,
                                   const char* what) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    if (from.empty()) throw UsageError(what, std::string("nothing to ") + what);
    TakeMessages();
    to.push_back(CurrentState());
    // Restore reads the state by reference from the stack, so it may be popped only afterwards.
    Restore(from.back());
    from.pop_back();
    last_gesture_ = 0;
    return Answer();
}

// Stores no undo step and leaves redo as it is. The result is filled here rather than by Answer,
// because the driver's own return value holds messages as well as the queue.
ChangeResult LookSession::Click(const std::string& label) {
    std::lock_guard<std::mutex> lock(effect_mutex_);
    TakeMessages();
    ChangeResult result;
    result.messages = AsThePageSays([&] { return driver_->Click(label); });
    // Anything that arrived besides what the click itself showed.
    for (std::string& text : TakeMessages())
        if (std::find(result.messages.begin(), result.messages.end(), text) == result.messages.end())
            result.messages.push_back(std::move(text));
    result.controls_json = driver_->ControlsJson();
    result.undo_steps = undo_.size();
    result.redo_steps = redo_.size();
    return result;
}

// messages_mutex_ also guards printed_, so the caller must not hold it. Passing TakeMessages() as
// the argument is fine, as that lock is released before this one is taken.
void LookSession::PrintMessages(const std::vector<std::string>& messages) {
    // Each once, however many frames repeat it, as a render prints them.
    if (settings_.quiet) return;
    std::lock_guard<std::mutex> lock(messages_mutex_);
    for (const std::string& text : messages) {
        if (std::find(printed_.begin(), printed_.end(), text) != printed_.end()) continue;
        printed_.push_back(text);
        std::fprintf(velmora_driver::Err(), "velmora: %s\n", text.c_str());
    }
}

// Call with effect_mutex_ held. Only the last frame is cached; the shared pointer keeps an image
// alive for its user after the cache has moved on. The frame number is set last, so a read that
// throws does not label the old image with the new number.
std::shared_ptr<const Image> LookSession::ForegroundFor(long frame) {
    if (frame != cached_frame_) {
        Image foreground = velmora_driver::ReadImage(fg_pattern_.Path(frame));
        colour_.ForegroundToWorking(foreground);
        cached_foreground_ = std::make_shared<const Image>(std::move(foreground));
        cached_frame_ = frame;
    }
    return cached_foreground_;
}

// Null without a background. A sequence's frame is read and converted on every call, not cached.
std::shared_ptr<const Image> LookSession::BackgroundFor(long frame) {
    if (settings_.background.empty()) return nullptr;
    if (still_background_) return still_background_;
    Image background = velmora_driver::ReadImage(bg_pattern_.Path(frame));
    colour_.BackgroundToWorking(background);
    return std::make_shared<const Image>(std::move(background));
}

Image LookSession::PlainOver(const Image& foreground, int layer_width, int layer_height,
                             const Image* background, int downsample,
                             velmora_driver::AlphaConvention alpha) const {
    // The layers where the composition places them (the layer's full size
    // decides where), as the effect's composition does, at the frame's scale;
    // `foreground` is already at it.
    const Image none;
    const Image& plate = background ? *background : none;
    // Placed at full size first and scaled afterwards, so `layer_width` and `layer_height` must be
    // the undivided size, not that of `foreground`.
    const velmora_driver::Placement placement = velmora_driver::ScaledPlacement(
        velmora_driver::Place(velmora_driver::LayoutOf(settings_), layer_width, layer_height,
                              plate.width, plate.height),
        downsample);
    // At a downsample of 2 the scale is 1/2 and the plate is halved to match `foreground`. At 1,
    // or with no background, the plate is used as it is.
    const PF_RationalScale scale{1, A_u_long(downsample)};
    return velmora_driver::CompositeFrame(
        foreground,
        standin::IsUnitScale(scale) || !background ? plate : standin::Downsample(plate, scale, scale),
        placement, alpha);
}

EncodedFrame LookSession::Frame(const ViewerFrameRequest& request) {
    if (request.downsample < 1 || request.downsample > 64)
        throw UsageError("downsample", "must be 1 to 64");
    // Looks for the exact number, since the frame list need not be tested by its ends alone; the
    // message names only the first and last.
    if (std::find(frames_.begin(), frames_.end(), request.frame) == frames_.end())
        throw UsageError("frame",
                         "frame " + std::to_string(request.frame) + " is not in the scene (" +
                             velmora_driver::DescribeFrames({frames_.front(), frames_.back()}) + ")");
    const bool half = request.format == FrameFormat::kHalf;
    // A PNG is straight whatever the command writes.
    const velmora_driver::AlphaConvention alpha =
        half ? output_alpha_ : velmora_driver::AlphaConventionFor("frame.png");
    Image image;
    EncodedFrame encoded;
    velmora_driver::SceneColour colour;
    velmora_driver::ColourSettings given;
    {
        // The colour is copied while the lock is held. Encoding runs after its release, and a
        // colour change in between must not alter how this image is converted.
        std::lock_guard<std::mutex> lock(effect_mutex_);
        colour = colour_;
        given = settings_.colour;
        const std::shared_ptr<const Image> foreground = ForegroundFor(request.frame);
        const PF_RationalScale scale{1, A_u_long(request.downsample)};
        if (log_renders_)
            Log("frame " + std::to_string(request.frame) + ": rendering at 1/" +
                std::to_string(request.downsample));
        const auto start = std::chrono::steady_clock::now();
        // The special views do not run the effect: the input is only reduced, and the plain Over
        // composites that reduced image using the full layer size.
        if (request.special != SpecialView::kNone) {
            // The layer as the effect receives it at this resolution.
            image = standin::Downsample(*foreground, scale, scale);
            if (request.special == SpecialView::kOver) {
                const std::shared_ptr<const Image> background = BackgroundFor(request.frame);
                image = PlainOver(image, foreground->width, foreground->height, background.get(),
                                  request.downsample, alpha);
            }
        } else {
            // Stays null for a still background, which the driver was already given through
            // SetBackground; only a sequence has a file to read for this frame.
            std::unique_ptr<Image> background;
            if (!settings_.background.empty() && bg_pattern_.IsSequence()) {
                background = std::make_unique<Image>(
                    velmora_driver::ReadImage(bg_pattern_.Path(request.frame)));
                colour_.BackgroundToWorking(*background);
            }
            // The driver keeps this between calls, so it is set for each render, whatever the last
            // request used.
            driver_->SetDownsample(request.downsample);
            velmora_driver::EffectDriver::Output picture;
            picture.view = request.view;
            picture.composition = request.composition;
            picture.alpha = alpha;
            // One output was asked for, so the first is the whole result.
            image = std::move(
                driver_->RenderOutputs(foreground, background.get(), request.frame, {picture})
                    .front());
        }
        encoded.render_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (log_renders_)
            Log("frame " + std::to_string(request.frame) + ": rendered in " +
                std::to_string(std::lround(encoded.render_ms)) + " ms");
    }
    // From here on effect_mutex_ is free, so another request can use the effect while this frame
    // is encoded.
    PrintMessages(TakeMessages());
    // The size as rendered, after downsampling; read now because EncodeImage is later given the
    // image by move.
    encoded.width = image.width;
    encoded.height = image.height;
    // Returns before WorkingToOutput, so half samples travel in the working space, while a PNG is
    // converted for display.
    if (half) {
        encoded.associated = alpha == velmora_driver::AlphaConvention::kAssociated;
        encoded.bytes = HalfSamples(image, encoded.associated);
        return encoded;
    }
    // As render -o out.png writes it: the samples of the render's depth,
    // a display image in sRGB.
    velmora_driver::WorkingToOutput(image, colour,
                                    velmora_driver::OutputColourFor(colour, given, true, true));
    velmora_driver::OutputFormat format;
    format.depth = depth_;
    const std::vector<unsigned char> png =
        velmora_driver::EncodeImage(std::move(image), "frame.png", format, kFastEncoding);
    // The string is a plain byte container here: PNG data contains zero bytes, so its length must
    // come from size().
    encoded.bytes.assign(png.begin(), png.end());
    return encoded;
}

}  // namespace velmora_serve
