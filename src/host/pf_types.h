// Our declarations of the host's effect API: scalar types, error codes,
// commands, pixel and world records, parameter definitions and the command
// records, each laid out member for member as the host lays it out (also the
// members nobody here reads: the host fills and reads whole records). The
// tables in tests/host_api/ hold them to the host's sizes, offsets and
// values at compile time. The plug-in's sources reach them through
// host/host_api.h; the stand-in host serves the same layouts.
// Checked on every inclusion, so the guard below comes after it: with the
// builder's header in use, a plug-in source that reached for these directly
// would build against our layouts instead of the host's.
#if defined(VELMORA_HOST_API_HEADER) && !defined(VELMORA_INCLUDING_HOST_API_HEADER)
#error "the plug-in's sources include host/host_api.h, not the project's own declarations"
#endif
#ifndef VELMORA_HOST_PF_TYPES_H
#define VELMORA_HOST_PF_TYPES_H

#include <cstdint>

extern "C" {

// ---------------------------------------------------------------- scalars
typedef int32_t A_long;
// Both 32-bit integers are spelled with fixed-width types because a C long is 32 bits on Windows
// and 64 on macOS; with a plain long the records below would change size between the two.
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef uint8_t A_u_char;
typedef char A_char;
typedef uint8_t A_Boolean;
typedef double A_FpLong;
typedef float A_FpShort;
typedef uint64_t A_u_longlong;
typedef int32_t A_Err;

typedef int32_t PF_Err;
typedef uint8_t PF_Boolean;
typedef double PF_FpLong;
typedef float PF_FpShort;
// 1.0 is 65536, so 2.5 is stored as 163840 and the whole part runs from -32768 to 32767.
// Multiplying two such values needs a 64-bit intermediate and a shift back by 16.
typedef A_long PF_Fixed;  // 16.16 fixed point
typedef A_u_long PF_UFixed;
typedef int32_t PF_ParamIndex;
typedef int32_t PF_ParamType;
typedef int32_t PF_ParamFlags;
typedef int32_t PF_ParamUIFlags;
typedef int32_t PF_ParamValue;
typedef A_long PF_ChangeFlags;
typedef int32_t PF_Quality;
typedef int32_t PF_Field;
typedef int32_t PF_ModeFlags;
typedef int32_t PF_TransferMode;
typedef PF_TransferMode PF_XferMode;
typedef A_long PF_MaskFlags;
typedef A_long PF_WorldFlags;
typedef A_long PF_NewWorldFlags;
typedef A_long PF_InFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_short PF_ValueDisplayFlags;
typedef A_u_long PF_FSliderFlags;
typedef A_short PF_RenderOutputFlags;
typedef A_long PF_ChannelMask;
typedef A_long PF_GPU_Framework;
typedef A_long PF_PathID;
typedef A_u_long PF_KernelFlags;
typedef A_long PF_CallbackID;
typedef A_long PF_PlatDataID;
typedef A_short PF_SoundChannels;
typedef A_short PF_SoundFormat;
typedef A_short PF_SoundSampleSize;
typedef uint32_t PF_PixelFormat;
typedef int32_t PF_Cmd;
// The same underlying type as PF_Err and A_Err, so the compiler accepts one where another is
// meant. AEGPWorkBuffer::Allocate therefore compares an acquire result with kSPNoError and raises
// a PF_Err code of its own instead of passing the SPErr on.
typedef int32_t SPErr;
typedef A_Boolean SPBoolean;

// The host's opaque handle for one effect instance; passed back on every callback.
typedef struct PF_ProgressInfo* PF_ProgPtr;
// Handles the host allocates; the effect reaches their memory through the host.
typedef void** PF_Handle;
typedef PF_Handle PF_ArbitraryH;
typedef struct _PF_LayerAudio* PF_LayerAudio;
typedef void* PF_SndSamplePtr;
// Records the plug-in only ever passes by pointer, never lays out.
struct PF_SampPB;
struct PF_FloatMatrix;
struct PF_CustomUIInfo;
typedef PF_Err (*PF_CallbackFunc)(void);

// ---------------------------------------------------------------- errors
enum : PF_Err {
    // Zero, so a result can be tested as a condition: `if (const PF_Err refused = ...)` in the
    // buffers' Allocate enters its branch only for an error.
    PF_Err_NONE = 0,
    // What CaughtErrorCode returns for std::bad_alloc.
    PF_Err_OUT_OF_MEMORY = 4,
    // What CaughtErrorCode returns for an exception that is neither an A_long nor std::bad_alloc.
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    // Cast to A_long before it is thrown, as AEGPWorkBuffer::Allocate does. A bare enumerator has
    // its own unnamed enum type, which `catch (A_long)` does not match, so CaughtErrorCode would
    // turn it into 512 instead of 516.
    PF_Err_BAD_CALLBACK_PARAM = 516,
    // Nonzero like the errors, so KeepFirstError treats a cancel as the first error and a later
    // failure does not replace it.
    PF_Interrupt_CANCEL = 517,
    PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518,
};

enum : A_Err {
    // A second numbering, used by the AEGP suites. It shares its integer type with PF_Err but not
    // its values: a bad parameter is 3 here and 516 there, so compare a result only with the list
    // it came from. Zero means success in both.
    A_Err_NONE = 0,
    A_Err_GENERIC = 1,
    A_Err_STRUCT = 2,
    A_Err_PARAMETER = 3,
    A_Err_ALLOC = 4,
    A_Err_MISSING_SUITE = 13,
};

// This code has its first character in the highest byte, the reverse of the pixel format codes
// below. The top byte is 0x53, under 0x80, so the value stays positive in a signed 32-bit SPErr.
enum : SPErr { kSPNoError = 0, kSPSuiteNotFoundError = 0x53214664 /* "S!Fd" */ };

// ---------------------------------------------------------------- commands
enum : PF_Cmd {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    // Holds place 2, so that the numbers run on without a gap.
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    // The entry point's untyped `extra` has a type that depends on the command: for this one it
    // points to a PF_UserChangedParamExtra.
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    // `extra` is a PF_PreRenderExtra here. What the effect leaves in output->pre_render_data is
    // handed back with the smart-render command.
    PF_Cmd_SMART_PRE_RENDER = 23,
    // `extra` is a PF_SmartRenderExtra here; casting it to the pre-render record would read the
    // callbacks from the wrong place.
    PF_Cmd_SMART_RENDER = 24,
};

// ---------------------------------------------------------------- version word
enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// Bits 0-8 build, 9-10 stage, 11-14 bug fix, 15-18 minor, 19-21 major; the
// bits of a major version above 7 go to 26-29.
constexpr A_u_long PF_VERSION(A_u_long vers, A_u_long subvers, A_u_long bugvers, A_u_long stage,
                              A_u_long build) {
    // Version 1.2.3, release, build 4 gives 524288 + 65536 + 6144 + 1536 + 4 = 597508. Major 9
    // splits into 1 << 26 and 1 << 19. Each part is masked to its width, so an oversized one wraps
    // instead of spilling into its neighbour: minor 16 becomes 0, and so does build 512. Since the
    // larger parts sit in the higher bits, two words compare in version order as long as no part
    // wraps.
    return ((((vers >> 3) & 0xF) << 26) | ((vers & 0x7) << 19) | ((subvers & 0xF) << 15) |
            ((bugvers & 0xF) << 11) | ((stage & 0x3) << 9) | (build & 0x1FF));
}

// The version of the effect API the host speaks.
typedef struct PF_SpecVersion {
    A_short major;
    A_short minor;
} PF_SpecVersion;

// ---------------------------------------------------------------- out flags
enum : PF_OutFlags {
    // Bits to be combined with |. Bit 30 is the highest that can be written as 1L << n here: where
    // long is 64 bits, 1L << 31 does not fit the signed 32-bit underlying type and would not
    // compile.
    PF_OutFlag_NONE = 0,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
    PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
    PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1L << 26,
};

enum : PF_OutFlags2 {
    // A separate word from PF_OutFlags with the same integer type. Bit 10 is
    // PF_OutFlag_PIX_INDEPENDENT there and PF_OutFlag2_SUPPORTS_SMART_RENDER here, so a flag put
    // in the wrong field compiles and means something else.
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1L << 3,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
    PF_OutFlag2_SUPPORTS_GET_FLATTENED_SEQUENCE_DATA = 1L << 23,
    // Not in hosts before the 2020 SDK editions; those ignore the bit.
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27,
};

// ---------------------------------------------------------------- pixels and worlds
typedef struct PF_Pixel {
    // Alpha comes first in memory, in the three pixel types alike. Code that walks channels by
    // index finds red at 1, not at 0.
    A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;
typedef PF_Pixel PF_UnionablePixel;

typedef struct PF_PixelFloat {
    // Full intensity is 1.0, and values below 0 or above 1 are legal, so highlights survive until
    // something clamps them. One pixel takes 16 bytes.
    PF_FpShort alpha, red, green, blue;
} PF_PixelFloat;
typedef PF_PixelFloat PF_Pixel32;

typedef struct PF_Pixel16 {
    // Full intensity in the host's 16-bit pixels is 32768, not 65535; half is 16384. Scaling by
    // 65535 would leave the image at about half brightness or overshoot white.
    A_u_short alpha, red, green, blue;
} PF_Pixel16;

typedef PF_Pixel* PF_PixelPtr;

typedef struct PF_LRect {
    // Right and bottom lie one past the last pixel: left 10 and right 30 cover columns 10 to 29, a
    // width of 20.
    A_long left, top, right, bottom;
} PF_LRect;
typedef PF_LRect PF_Rect;
typedef PF_LRect PF_UnionableRect;

typedef struct PF_Point {
    A_long h, v;
} PF_Point;

typedef struct PF_RationalScale {
    // Convert to floating point before dividing. As integers, 1 / 2 is 0, and the unsigned
    // denominator would also turn a negative numerator into a large positive number.
    A_long num;
    A_u_long den;
} PF_RationalScale;

// Pixel format codes: four characters, the first in the lowest byte.
enum : PF_PixelFormat {
    // The three formats with pixels take 4, 8 and 16 bytes per pixel in this order. They are the
    // ones PFWorkBuffer::Allocate accepts; its format field starts at 0, which matches none of
    // them, so a buffer whose format was not set is refused.
    PF_PixelFormat_ARGB32 = 0x62677261,   // "argb": PF_Pixel
    PF_PixelFormat_ARGB64 = 0x36316561,   // "ae16": PF_Pixel16
    PF_PixelFormat_ARGB128 = 0x32336561,  // "ae32": PF_PixelFloat
    // Allocate refuses this one too, since it is not among the formats IsKnownPixelFormat lists.
    PF_PixelFormat_INVALID = 0x66646162,  // "badf"
};

// A world's flags say only whether it is deep (16 bits per channel) and
// writeable; its pixel format is the host's to tell (PF_GetPixelFormat).
enum : PF_WorldFlags {
    PF_WorldFlag_DEEP = 1L << 0,
    PF_WorldFlag_WRITEABLE = 1L << 1,
};

// Pixel (x, y) lies at data + y * rowbytes + x * pixel size; rowbytes may
// exceed width * pixel size.
typedef struct PF_LayerDef {
    void* reserved0;
    void* reserved1;
    PF_WorldFlags world_flags;
    // Typed as 8-bit pixels whatever the depth. Cast it to the world's real pixel type before
    // reading a channel.
    PF_PixelPtr data;
    // Counted in bytes, so step rows on a byte pointer and cast afterwards. With float pixels and
    // rowbytes 1664, pixel (2, 3) lies at 3 * 1664 + 2 * 16 = 5024; adding 1664 to `data` itself
    // would move four times too far.
    A_long rowbytes;
    A_long width;
    A_long height;
    // AEGPWorkBuffer::GetExtentHint returns a pointer to this member inside the buffer's own
    // record, so the pointer is good only while the buffer lives.
    PF_UnionableRect extent_hint;
    void* platform_ref;
    A_long reserved_long1;
    void* reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void* reserved_long2;
    A_long origin_x;
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;
} PF_LayerDef;
// The same type under two names, which is why a layer parameter's u.ld can be used wherever a
// world is expected. Copying the record copies the `data` pointer, not the pixels.
typedef PF_LayerDef PF_EffectWorld;

// `refcon` is the pointer given to the iterate call. The host may call the function from several
// threads at once, so anything reached through it should be read-only or synchronised.
typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                        PF_Pixel16* out);

// ---------------------------------------------------------------- sound
typedef struct PF_SoundFormatInfo {
    // The double gives the record 8-byte alignment: its 14 bytes of members are padded to 16,
    // which moves the sample count that follows it in PF_SoundWorld.
    PF_FpLong rateF;
    PF_SoundChannels num_channels;
    PF_SoundFormat format;
    PF_SoundSampleSize sample_size;
} PF_SoundFormatInfo;

typedef struct PF_SoundWorld {
    PF_SoundFormatInfo fi;
    A_long num_samples;
    void* dataP;
} PF_SoundWorld;

// ---------------------------------------------------------------- parameters
enum : PF_ParamType {
    // The type says which member of PF_ParamDefUnion is in use. As this one is zero, a zeroed
    // PF_ParamDef, such as an entry of RenderContext::params before it is filled, reads as a layer
    // whose data pointer is null.
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    // The numbers jump here from 7 to 10, and again to 13. They are the host's values, so they
    // must not be closed up.
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
};

enum : PF_ParamFlags {
    PF_ParamFlag_RESERVED1 = 1 << 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
    PF_ParamFlag_CANNOT_INTERP = 1 << 2,
    PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,
    PF_ParamFlag_START_COLLAPSED = 1 << 5,  // the same bit, read at registration
    PF_ParamFlag_SUPERVISE = 1 << 6,
    PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN = 1 << 9,
};

enum : PF_ParamUIFlags {
    PF_PUI_NONE = 0,
    // Belongs in ui_flags. The bit has the same value as PF_ParamFlag_COLLAPSE_TWIRLY, and both
    // fields are 32-bit integers, so storing it in `flags` would compile and collapse a group
    // instead.
    PF_PUI_DISABLED = 1 << 5,
    PF_PUI_INVISIBLE = 1 << 9,
};

enum : PF_ValueDisplayFlags { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 };

// Zero means no layer, so a layer parameter left zeroed defaults to none; the effect's own layer
// has to be asked for with -1.
enum { PF_LayerDefault_NONE = 0, PF_LayerDefault_MYSELF = -1 };

// Both lengths leave out the terminating zero, and the arrays that use them add 1: 32 bytes for a
// name, 256 for a message. A name of 32 characters would leave no room for the terminator.
enum { PF_MAX_EFFECT_PARAM_NAME_LEN = 31, PF_MAX_EFFECT_MSG_LEN = 255 };

typedef struct PF_SliderDef {
    PF_ParamValue value;
    A_char value_str[32];
    A_char value_desc[32];
    // The valid range bounds the value itself, the slider range only what dragging reaches. A
    // value typed by the user may therefore lie outside slider_min and slider_max.
    PF_ParamValue valid_min, valid_max;
    PF_ParamValue slider_min, slider_max;
    PF_ParamValue dephault;
} PF_SliderDef;

typedef struct PF_FixedSliderDef {
    // The values, limits and default are 16.16: 0.25 is 16384. A plain integer stored here would
    // read as almost zero.
    PF_Fixed value;
    A_char value_str[32];
    A_char value_desc[32];
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    A_short precision;
    PF_ValueDisplayFlags display_flags;
} PF_FixedSliderDef;

typedef struct PF_FloatSliderDef {
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[32];
    // The limits and the default are float while `value` is double. 0.1 stored as float widens to
    // about 0.10000000149, so testing `value` for equality with a limit can fail even when the two
    // look the same.
    PF_FpShort valid_min, valid_max;
    PF_FpShort slider_min, slider_max;
    PF_FpShort dephault;
    A_short precision;
    PF_ValueDisplayFlags display_flags;
    PF_FSliderFlags fs_flags;
    PF_FpShort curve_tolerance;
    // One byte before a float: three bytes of padding follow, and `exponent` starts at the next
    // multiple of 4.
    PF_Boolean useExponent;
    PF_FpShort exponent;
} PF_FloatSliderDef;

typedef struct PF_AngleDef {
    // Degrees in 16.16, so 90 degrees is 5898240.
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
} PF_AngleDef;

typedef struct PF_CheckBoxDef {
    PF_ParamValue value;
    // One byte, unlike the 32-bit value. With the two reserved members after it the record reaches
    // 8 bytes, where the pointer starts without further padding in a 64-bit build.
    PF_Boolean dephault;
    A_char reserved;
    A_short reserved1;
    union {
        const A_char* nameptr;
    } u;
} PF_CheckBoxDef;

typedef struct PF_ColorDef {
    // 8 bits per channel even when the frame is rendered deep or in float; divide by 255 to get
    // the 0 to 1 range of float pixels.
    PF_UnionablePixel value;
    PF_UnionablePixel dephault;
} PF_ColorDef;

typedef struct PF_PointDef {
    PF_Fixed x_value;
    PF_Fixed y_value;
    A_char reserved[3];
    PF_Boolean restrict_bounds;
    // The default is a percentage of the layer's size while x_value is in pixels, both in 16.16.
    // The centre of the layer is 50 percent, stored as 3276800.
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
} PF_PointDef;

typedef struct PF_PopupDef {
    // Choices count from 1, so a table indexed by the popup needs value - 1.
    PF_ParamValue value;
    // Must agree with the list: \"A|B|C\" has two separators and three choices.
    A_short num_choices;
    A_short dephault;
    union {
        const A_char* namesptr;  // the choices, separated by '|'
    } u;
} PF_PopupDef;

typedef struct PF_ArbitraryDef {
    A_short id;
    A_short pad;
    PF_ArbitraryH dephault;
    PF_ArbitraryH value;
    void* refconPV;
} PF_ArbitraryDef;

typedef struct PF_PathDef {
    PF_PathID path_id;
    A_long reserved0;
    A_long dephault;
} PF_PathDef;

typedef struct PF_ButtonDef {
    PF_ParamValue value;
    union {
        const A_char* namesptr;
    } u;
} PF_ButtonDef;

typedef struct PF_Point3DDef {
    // Doubles, unlike PF_PointDef: these coordinates must not be divided by 65536.
    PF_FpLong x_value, y_value, z_value;
    PF_FpLong x_dephault, y_dephault, z_dephault;
    char reserved[16];
} PF_Point3DDef;

typedef union PF_ParamDefUnion {
    // The members share one storage, and only the one that matches param_type may be read; another
    // would reinterpret its bytes. In a 64-bit build this member is the largest, at 120 bytes, and
    // so sets the size of each parameter record.
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_ArbitraryDef arb_d;
    PF_PathDef path_d;
    PF_ButtonDef button_d;
    PF_Point3DDef point3d_d;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
    // One 32-bit slot with two uses: writing change_flags overwrites id, and the other way round.
    union {
        A_long id;
        PF_ChangeFlags change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamDefPtr;
// An array of pointers to records, not of records: the entry point's params[i] is a pointer,
// whereas RenderContext::params holds the records themselves.
typedef PF_ParamDef** PF_ParamList;

// ---------------------------------------------------------------- compositing
enum : PF_TransferMode {
    // \"None\" is -1, not 0. A zeroed mode, such as RenderContext::xfer before it is set,
    // therefore means PF_Xfer_COPY.
    PF_Xfer_NONE = -1,
    PF_Xfer_COPY = 0,
    PF_Xfer_BEHIND = 1,
    PF_Xfer_IN_FRONT = 2,
    PF_Xfer_DISSOLVE = 3,
    PF_Xfer_ADD = 4,
    PF_Xfer_MULTIPLY = 5,
    PF_Xfer_SCREEN = 6,
    PF_Xfer_OVERLAY = 7,
    PF_Xfer_SOFT_LIGHT = 8,
    PF_Xfer_HARD_LIGHT = 9,
    PF_Xfer_DARKEN = 10,
    PF_Xfer_LIGHTEN = 11,
    PF_Xfer_DIFFERENCE = 12,
    PF_Xfer_HUE = 13,
    PF_Xfer_SATURATION = 14,
    PF_Xfer_COLOR = 15,
    PF_Xfer_LUMINOSITY = 16,
    PF_Xfer_MULTIPLY_ALPHA = 17,
};

// Bits that combine: 3 asks for an inverted luminance mask.
enum : PF_MaskFlags { PF_MaskFlag_NONE = 0, PF_MaskFlag_INVERTED = 1, PF_MaskFlag_LUMINANCE = 2 };

enum : PF_Quality { PF_Quality_LO = 0, PF_Quality_HI = 1 };
enum : PF_Field { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

typedef struct PF_CompositeMode {
    PF_TransferMode xfer;
    A_long rand_seed;
    // 255 is opaque. This is the opacity for 8-bit worlds; opacitySu carries it for 16-bit ones,
    // where 32768 is opaque.
    A_u_char opacity;
    PF_Boolean rgb_only;
    A_u_short opacitySu;
} PF_CompositeMode;

typedef struct PF_MaskWorld {
    // The world record is held by value, but its pixels are still elsewhere: whoever owns them has
    // to keep them alive while the mask is in use.
    PF_EffectWorld mask;
    PF_Point offset;
    PF_MaskFlags what_is_mask;
} PF_MaskWorld;

// ---------------------------------------------------------------- callbacks
struct SPBasicSuite;
// Declared ahead because the iterate callbacks take a pointer to it, while its full definition
// needs the callback tables first.
struct PF_InData;

// The same functions in the same places as the "PF ANSI Suite" table.
typedef struct PF_ANSICallbacks {
    A_FpLong (*atan)(A_FpLong);
    // The vertical component comes first, as in the C library.
    A_FpLong (*atan2)(A_FpLong y, A_FpLong x);
    A_FpLong (*ceil)(A_FpLong);
    A_FpLong (*cos)(A_FpLong);
    A_FpLong (*exp)(A_FpLong);
    A_FpLong (*fabs)(A_FpLong);
    A_FpLong (*floor)(A_FpLong);
    A_FpLong (*fmod)(A_FpLong x, A_FpLong y);
    A_FpLong (*hypot)(A_FpLong x, A_FpLong y);
    A_FpLong (*log)(A_FpLong);
    A_FpLong (*log10)(A_FpLong);
    A_FpLong (*pow)(A_FpLong x, A_FpLong y);
    A_FpLong (*sin)(A_FpLong);
    A_FpLong (*sqrt)(A_FpLong);
    A_FpLong (*tan)(A_FpLong);
    int (*sprintf)(A_char* buffer, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dest, const A_char* src);
    A_FpLong (*asin)(A_FpLong);
    A_FpLong (*acos)(A_FpLong);
    A_long ansi_procs[1];
} PF_ANSICallbacks;

typedef struct PF_ColorCallbacks {
    PF_Err (*RGBtoHLS)(PF_ProgPtr effect_ref, PF_Pixel* rgb, PF_Fixed* hls);
    PF_Err (*HLStoRGB)(PF_ProgPtr effect_ref, PF_Fixed* hls, PF_Pixel* rgb);
    PF_Err (*RGBtoYIQ)(PF_ProgPtr effect_ref, PF_Pixel* rgb, PF_Fixed* yiq);
    PF_Err (*YIQtoRGB)(PF_ProgPtr effect_ref, PF_Fixed* yiq, PF_Pixel* rgb);
    PF_Err (*Luminance)(PF_ProgPtr effect_ref, PF_Pixel* rgb, A_long* lum100);
    PF_Err (*Hue)(PF_ProgPtr effect_ref, PF_Pixel* rgb, A_long* hue);
    PF_Err (*Lightness)(PF_ProgPtr effect_ref, PF_Pixel* rgb, A_long* lightness);
    PF_Err (*Saturation)(PF_ProgPtr effect_ref, PF_Pixel* rgb, A_long* saturation);
} PF_ColorCallbacks;

typedef struct _PF_UtilCallbacks {
    // The host fills this table by position. Removing, adding or reordering a member would make
    // each later name call a different function, with no error from the compiler.
    PF_Err (*begin_sampling)(PF_ProgPtr effect_ref, PF_Quality qual, PF_ModeFlags mf,
                             PF_SampPB* params);
    // The coordinates are 16.16, so x = 10.5 is passed as 688128.
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                              PF_Pixel* dst_pixel);
    PF_Err (*area_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                          PF_Pixel* dst_pixel);
    // Never called by name, but its slot has to stay so that end_sampling and the members after it
    // keep their places.
    void* get_batch_func_is_deprecated;
    PF_Err (*end_sampling)(PF_ProgPtr effect_ref, PF_Quality qual, PF_ModeFlags mf,
                           PF_SampPB* params);
    PF_Err (*composite_rect)(PF_ProgPtr effect_ref, PF_Rect* src_rect, A_long src_opacity,
                             PF_EffectWorld* source_wld, A_long dest_x, A_long dest_y,
                             PF_Field field_rdr, PF_XferMode xfer_mode, PF_EffectWorld* dest_wld);
    PF_Err (*blend)(PF_ProgPtr effect_ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                    PF_Fixed ratio, PF_EffectWorld* dst);
    PF_Err (*convolve)(PF_ProgPtr effect_ref, PF_EffectWorld* src, const PF_Rect* area,
                       PF_KernelFlags flags, A_long kernel_size, void* a_kernel, void* r_kernel,
                       void* g_kernel, void* b_kernel, PF_EffectWorld* dst);
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                   PF_Rect* dst_r);
    // AEGPWorkBuffer::Allocate passes null for the colour and the rectangle, which asks for the
    // whole world to be cleared. The colour is an 8-bit pixel; fill16 takes the 16-bit one.
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world);
    PF_Err (*gaussian_kernel)(PF_ProgPtr effect_ref, A_FpLong kRadius, PF_KernelFlags flags,
                              A_FpLong multiplier, A_long* diameter, void* kernel);
    // The iterate functions that walk worlds take the PF_InData record, not the effect_ref most of
    // the other callbacks take.
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
    // A nonzero `forward` multiplies colour by alpha; zero divides it out again.
    PF_Err (*premultiply)(PF_ProgPtr effect_ref, A_long forward, PF_EffectWorld* dst);
    PF_Err (*premultiply_color)(PF_ProgPtr effect_ref, PF_EffectWorld* src, const PF_Pixel* color,
                                A_long forward, PF_EffectWorld* dst);
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                        PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    PF_Err (*iterate_origin)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                             PF_EffectWorld* src, const PF_Rect* area, const PF_Point* origin,
                             void* refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
    PF_Err (*iterate_lut)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                          PF_EffectWorld* src, const PF_Rect* area, A_u_char* a_lut0,
                          A_u_char* r_lut0, A_u_char* g_lut0, A_u_char* b_lut0, PF_EffectWorld* dst);
    PF_Err (*transfer_rect)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                            PF_Field field, const PF_Rect* src_rec, const PF_EffectWorld* src_world,
                            const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0,
                            A_long dest_x, A_long dest_y, PF_EffectWorld* dst_world);
    PF_Err (*transform_world)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                              PF_Field field, const PF_EffectWorld* src_world,
                              const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0,
                              const PF_FloatMatrix* matrices, A_long num_matrices,
                              PF_Boolean src2dst_matrix, const PF_Rect* dest_rect,
                              PF_EffectWorld* dst_world);
    // Memory from here is reached by locking the handle and must go back through
    // host_dispose_handle, not through free or delete.
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle pf_handle);
    void (*host_unlock_handle)(PF_Handle pf_handle);
    void (*host_dispose_handle)(PF_Handle pf_handle);
    PF_Err (*get_callback_addr)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags mode_flags,
                                PF_CallbackID which_callback, PF_CallbackFunc* fn_ptr);
    PF_Err (*app)(PF_ProgPtr, A_long, ...);
    // Embedded by value, so its size, including the one-element ansi_procs at its end, decides
    // where colorCB and the callbacks after it lie.
    PF_ANSICallbacks ansi;
    PF_ColorCallbacks colorCB;
    PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, PF_PlatDataID which, void* data);
    A_u_longlong (*host_get_handle_size)(PF_Handle pf_handle);
    PF_Err (*iterate_origin_non_clip_src)(PF_InData* in_data, A_long progress_base,
                                          A_long progress_final, PF_EffectWorld* src,
                                          const PF_Rect* area, const PF_Point* origin, void* refcon,
                                          PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
    // Runs fn_func for i from 0 to iterationsL - 1, possibly on several threads and in no fixed
    // order. thread_indexL lets a worker pick scratch memory of its own.
    PF_Err (*iterate_generic)(A_long iterationsL, void* refconPV,
                              PF_Err (*fn_func)(void* refconPV, A_long thread_indexL, A_long i,
                                                A_long iterationsL));
    // Takes the handle's address because the handle may be replaced; copies made before the call
    // must not be used after it.
    PF_Err (*host_resize_handle)(A_u_longlong new_sizeL, PF_Handle* handlePH);
    PF_Err (*subpixel_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                const PF_SampPB* params, PF_Pixel16* dst_pixel);
    PF_Err (*area_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                            PF_Pixel16* dst_pixel);
    PF_Err (*fill16)(PF_ProgPtr effect_ref, const PF_Pixel16* color, const PF_Rect* dst_rect,
                     PF_EffectWorld* world);
    PF_Err (*premultiply_color16)(PF_ProgPtr effect_ref, PF_EffectWorld* src, const PF_Pixel16* color,
                                  A_long forward, PF_EffectWorld* dst);
    PF_Err (*iterate16)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                        PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                        PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
    PF_Err (*iterate_origin16)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                               PF_EffectWorld* src, const PF_Rect* area, const PF_Point* origin,
                               void* refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
    PF_Err (*iterate_origin_non_clip_src16)(PF_InData* in_data, A_long progress_base,
                                            A_long progress_final, PF_EffectWorld* src,
                                            const PF_Rect* area, const PF_Point* origin, void* refcon,
                                            PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
    // Gives a null pointer when the world does not hold 8-bit pixels, so the result also tells the
    // depth; get_pixel_data16 does the same for 16-bit ones.
    PF_Err (*get_pixel_data8)(PF_EffectWorld* worldP, PF_PixelPtr pixelsP0, PF_Pixel8** pixPP);
    PF_Err (*get_pixel_data16)(PF_EffectWorld* worldP, PF_PixelPtr pixelsP0, PF_Pixel16** pixPP);
    A_long reserved[1];
} PF_UtilCallbacks;

typedef struct PF_InteractCallbacks {
    // A successful checkout has to be matched by checkin_param with the same record, also when the
    // work between them fails.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
    // A nonzero result means the user cancelled. Return it to the host as it is, so that the
    // render ends as a cancel and not as a failure.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
    PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                                   A_long duration, A_u_long time_scale, PF_UFixed rate,
                                   A_long bytes_per_sample, A_long num_channels, A_long fmt_signed,
                                   PF_LayerAudio* audio);
    PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, PF_LayerAudio audio);
    PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, PF_LayerAudio audio, PF_SndSamplePtr* data0,
                             A_long* num_samples0, PF_UFixed* rate0, A_long* bytes_per_sample0,
                             A_long* num_channels0, A_long* fmt_signed0);
    void* reserved_str[3];
    void* reserved[10];
} PF_InteractCallbacks;

// ---------------------------------------------------------------- command records
typedef struct PF_InData {
    PF_InteractCallbacks inter;
    // A pointer, while `inter` above is embedded: calls are written in_data->utils->fill but
    // in_data->inter.abort. AEGPWorkBuffer::Allocate checks it for null before use.
    struct _PF_UtilCallbacks* utils;
    // PFWorkBuffer reads this when it makes its world and again in its destructor, through the
    // in_dataP it kept. The PF_InData record must therefore outlive the buffers that point to it.
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    PF_SpecVersion version;
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    // Units per second for the times above: current_time 50 with time_scale 25 is two seconds.
    A_u_long time_scale;
    PF_Field field;
    PF_Fixed shutter_angle;
    // The layer's size at full resolution; it does not shrink when the composition is previewed at
    // half or quarter size.
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    // At half resolution this is 1/2, so a distance of 40 full-size pixels covers 20 pixels of the
    // worlds being rendered.
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    PF_InFlags in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    PF_SoundWorld src_snd;
    // Suites are acquired and released through this, with the same name and version both times.
    // Both kinds of buffer hold their suite until the world is given back, so this pointer has to
    // stay valid until then.
    struct SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
} PF_InData;

typedef struct PF_OutData {
    // Built with PF_VERSION; it must agree with the version in the plug-in's resource, which the
    // host reads before it calls the effect.
    A_u_long my_version;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_Handle global_data;
    // Counts the input layer, which is parameter 0: ten controls of the effect's own make 11.
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    PF_OutFlags out_flags;
    // Room for 255 characters and the terminating zero. Text for the user goes here, and
    // PF_OutFlag_DISPLAY_ERROR_MESSAGE marks it as an error message.
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    A_long start_sampL;
    A_long dur_sampL;
    PF_SoundWorld dest_snd;
    PF_OutFlags2 out_flags2;
} PF_OutData;

typedef struct PF_UserChangedParamExtra {
    PF_ParamIndex param_index;
} PF_UserChangedParamExtra;

// Smart pre-render.
typedef struct PF_RenderRequest {
    PF_LRect rect;
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    // Fills the three bytes after the Boolean, so that `reserved` starts at byte 28 and the record
    // is 44 bytes long.
    char unused[3];
    A_long reserved[4];
} PF_RenderRequest;

typedef struct PF_CheckoutResult {
    // May be smaller than the rectangle asked for, and even empty, so the pixels cannot be assumed
    // to cover the request.
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    PF_Boolean solid;
    PF_Boolean reservedB[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
} PF_CheckoutResult;

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

// Hosts before the 2020 SDK editions hand the input without its GPU members.
typedef struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    short bitdepth;
    const void* gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
} PF_PreRenderInput;

typedef struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_Boolean solid;
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    // Comes back as PF_SmartRenderInput::pre_render_data. The host keeps the pointer after the
    // pre-render call returns, so it must not point to that call's stack.
    void* pre_render_data;
    // The host calls this to free pre_render_data, so the render code must not free it as well.
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct PF_PreRenderCallbacks {
    // checkout_idL is the effect's own choice and must be unique within the pre-render; the render
    // call later asks for the pixels by the same number.
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
    PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
} PF_PreRenderCallbacks;

typedef struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

// Smart render.
typedef struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    // Bits per channel: 8, 16 or 32, for PF_Pixel, PF_Pixel16 and PF_PixelFloat. It selects the
    // type to cast the worlds' `data` to.
    short bitdepth;
    // Lies ahead of the GPU members, so its offset does not depend on them.
    void* pre_render_data;
    const void* gpu_data;
    PF_GPU_Framework what_gpu;
    A_u_long device_index;
} PF_SmartRenderInput;

typedef struct PF_SmartRenderCallbacks {
    // Yields a pointer to a world the host owns. Give it back with checkin_layer_pixels and the
    // same id, not by disposing the world, and do not use the pointer afterwards.
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                    PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;

// The effect's single entry point.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // extern "C"

#endif  // VELMORA_HOST_PF_TYPES_H
