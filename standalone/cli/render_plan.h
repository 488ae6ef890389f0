// What a render is asked to do, settled from the command line before any
// image is read: the frames, where each goes, and which are left to render.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "driver/preset.h"
#include "driver/image_file.h"
#include "driver/sequence.h"
#include "farm_task.h"

namespace velmora_cli {

using namespace velmora_driver;
using namespace velmora_command_line;

struct RenderPlan {
    SampleType sample_type = SampleType::kUnset;  // -d
    // The user's changes, then the View --view names.
    std::vector<ControlChange> changes;
    bool contact_sheet = false;  // --view all
    bool farm_task = false;      // --task given
    velmora_farm::FarmTask task{1, 1};
    std::string task_text;  // "I/N", as the farm's log names the task
    FramePattern fg, bg, out;
    std::vector<long> all_frames;  // what the inputs hold
    std::vector<long> frames;      // this task's share of them
    std::vector<long> todo;        // those of `frames` --skip-existing leaves
    long skipped = 0;
};

// Checks the arguments and the outputs' places; throws a usage error or
// CliError naming what is wrong. When the task has frames, removes what runs
// killed outright left beside their outputs (reported unless `o.quiet`) and
// finds which frames are left to render. The plan's `todo` is empty when
// there is nothing to do.
RenderPlan PlanRender(const RenderOptions& o);

}  // namespace velmora_cli
