// The effect's names are those of its design: the handlers and stages, the
// kernels, the work-buffer classes and the render context keep the form the
// documents describing the effect, and the checks built on them, call them by,
// with the signatures the iterate suites call them with. This file only
// compiles, and a rename inside src/ breaks the build, by design: rename above
// the effect instead (ARCHITECTURE.md, "Inside the effect").
#include <type_traits>

#include "kernels/kernels.h"
#include "render/render_context.h"
#include "render/smart_pre_render.h"
#include "render/smart_render.h"
#include "render/work_buffers.h"
#include "shell/params_setup.h"
#include "shell/update_params_ui.h"
#include "shell/user_changed_param.h"
#include "wrap/wrap.h"

namespace {

// The iterate suites' two calling conventions: per pixel and per iteration.
using PixelKernel = PF_Err(void*, A_long, A_long, PF_PixelFloat*, PF_PixelFloat*);
using IterationKernel = A_Err(void*, A_long, A_long, A_long);

static_assert(std::is_class_v<myParams> && std::is_class_v<QV_EffectWorld> &&
              std::is_class_v<AEGQV_WorldH> && std::is_class_v<PreRenderData> &&
              std::is_class_v<BoxBlurInfo> && std::is_class_v<ToneInfo> && std::is_class_v<TintInfo>);
static_assert(std::is_same_v<decltype(&QV_EffectWorld::ActuallyInit), PF_Err (QV_EffectWorld::*)()>);
static_assert(std::is_same_v<decltype(&AEGQV_WorldH::ActuallyInit), PF_Err (AEGQV_WorldH::*)()>);
static_assert(std::is_same_v<decltype(&AEGQV_WorldH::CleanUp), PF_Err (AEGQV_WorldH::*)()>);

static_assert(std::is_function_v<decltype(SmartPreRender)> &&
              std::is_function_v<decltype(SmartRender)> &&
              std::is_function_v<decltype(ParamsSetup)> &&
              std::is_function_v<decltype(UpdateParamsUI)> &&
              std::is_function_v<decltype(UserChangedParam)>);
static_assert(std::is_same_v<decltype(RenderWrap), PF_Err(PF_InData*, myParams*, PF_OutData*)>);
static_assert(std::is_same_v<decltype(invblur), PF_Err(PF_InData*, myParams*, PF_OutData*)>);
static_assert(std::is_same_v<decltype(bgblur), PF_Err(PF_InData*, myParams*)>);

static_assert(std::is_same_v<decltype(MultBG), PixelKernel> &&
              std::is_same_v<decltype(Gamma32), PixelKernel> &&
              std::is_same_v<decltype(Delegate), PixelKernel>);
static_assert(std::is_same_v<decltype(Iterate8_to_32), IterationKernel> &&
              std::is_same_v<decltype(Iterate32_to_8), IterationKernel> &&
              std::is_same_v<decltype(RGB2A_32), IterationKernel> &&
              std::is_same_v<decltype(BoxW), IterationKernel> &&
              std::is_same_v<decltype(BoxH), IterationKernel> &&
              std::is_same_v<decltype(Box_W_RGBA_32), IterationKernel> &&
              std::is_same_v<decltype(Box_H_RGBA_32), IterationKernel>);
static_assert(std::is_same_v<decltype(mirrored_repeat), A_long(A_long, A_long)>);
static_assert(std::is_same_v<decltype(SampleLegalPixW32),
                             float(A_long, A_long, const PF_EffectWorld*, A_Boolean, A_Boolean)> &&
              std::is_same_v<decltype(SampleLegalPixH32),
                             float(A_long, A_long, const PF_EffectWorld*, A_Boolean, A_Boolean)>);
static_assert(std::is_same_v<decltype(SampleLegalPix_W_RGBA_32),
                             PF_PixelFloat(A_long, A_long, const PF_EffectWorld*)> &&
              std::is_same_v<decltype(SampleLegalPix_H_RGBA_32),
                             PF_PixelFloat(A_long, A_long, const PF_EffectWorld*)>);
static_assert(std::is_same_v<decltype(rgb2hsl), HSL(float, float, float)> &&
              std::is_same_v<decltype(hsl2rgb), RGB(float, float, float)> &&
              std::is_same_v<decltype(hue2rgb), float(float, float, float)>);

}  // namespace
