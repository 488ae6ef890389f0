// Host suites: the PICA basic suite that hands them out, and each suite the
// effect uses as a table of function pointers, with its name and version.
// A suite is asked for by its name and numeric version, but its table type
// and version macro carry the host's own count of that suite's revisions:
// numeric version 13 of "AEGP Layer Suite" is AEGP_LayerSuite7. Each table
// has the host's size, and each function the plug-in calls sits in the
// host's slot; slots the plug-in never calls are declared by position only.
// Checked on every inclusion, so the guard below comes after it: with the
// builder's header in use, a plug-in source that reached for these directly
// would build against our layouts instead of the host's.
#if defined(VELMORA_HOST_API_HEADER) && !defined(VELMORA_INCLUDING_HOST_API_HEADER)
#error "the plug-in's sources include host/host_api.h, not the project's own declarations"
#endif
#ifndef VELMORA_HOST_PF_SUITES_H
#define VELMORA_HOST_PF_SUITES_H

#include <cstddef>

#include "host/pf_types.h"

extern "C" {

// ---------------------------------------------------------------- PICA
typedef struct SPBasicSuite {
    // The table comes back as an untyped pointer, so nothing checks that the name, the number and
    // the type it is cast to belong together; the caller has to keep the three in step. Each
    // successful acquire is matched by a ReleaseSuite with the same name and version.
    SPErr (*AcquireSuite)(const char* name, int version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int version);
    SPBoolean (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    SPErr (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
    SPErr (*Undefined)();
} SPBasicSuite;

// ---------------------------------------------------------------- AEGP handles and values
typedef struct _AEGP_Layer* AEGP_LayerH;
// The handles point to structs that are never defined here, so a source can pass them on but not
// look inside. Each has its own tag, which makes the compiler reject a layer handle where a
// composition handle is due.
typedef struct _AEGP_Comp* AEGP_CompH;
typedef struct _AEGP_Effect* AEGP_EffectRefH;
typedef struct _AEGP_Stream* AEGP_StreamRefH;
typedef struct _AEGP_World* AEGP_WorldH;
typedef struct _AEGP_PersistentBlob* AEGP_PersistentBlobH;
typedef struct _AEGP_ColorProfile* AEGP_ColorProfileP;
// A plain AEGP_ColorProfileP converts to this by itself, so a profile the caller owns can go to
// functions that only read it. The reverse needs a cast, which keeps a read-only profile from
// being disposed by accident.
typedef const struct _AEGP_ColorProfile* AEGP_ConstColorProfileP;
typedef struct _AEGP_MemHandle* AEGP_MemHandle;
typedef struct _AEGP_ArbBlock* AEGP_ArbBlockVal;
// The H forms point to a pointer and the P form points straight at the struct, so AEGP_MarkerValH
// takes one more dereference than AEGP_MarkerValP.
typedef struct _AEGP_MarkerVal** AEGP_MarkerValH;
typedef struct _AEGP_MarkerVal* AEGP_MarkerValP;
typedef struct _AEGP_MaskOutline** AEGP_MaskOutlineValH;
typedef struct _AEGP_TextDocument** AEGP_TextDocumentH;

// These are all the same integer type to the compiler. A layer ID passed as a mask ID, or a time
// mode as a flag, compiles without a word, so the argument order needs checking by eye.
typedef A_long AEGP_PluginID;
typedef A_long AEGP_LayerIDVal;
typedef A_long AEGP_MaskIDVal;
typedef A_long AEGP_LayerFlags;
typedef A_long AEGP_WorldType;
typedef A_long AEGP_LTimeMode;
typedef A_long AEGP_DynStreamFlags;

// The fixed underlying type gives the constants the width of the values the host passes. Flags are
// separate bits, to be tested with & rather than ==: a layer that is both active and collapsed
// reads 1 + 128 = 129.
enum : AEGP_LayerFlags {
    AEGP_LayerFlag_NONE = 0,
    AEGP_LayerFlag_VIDEO_ACTIVE = 1 << 0,
    AEGP_LayerFlag_COLLAPSE = 1 << 7,
};

// These are ordinal codes and not bit depths: 16 bits per channel is 2, and passing 16 itself
// would name no type in this list.
enum : AEGP_WorldType {
    AEGP_WorldType_NONE = 0,
    AEGP_WorldType_8 = 1,
    AEGP_WorldType_16 = 2,
    AEGP_WorldType_32 = 3,
};

// Layer time is zero, so a zero-initialised mode means time counted from the layer's own start,
// not the composition's.
enum : AEGP_LTimeMode { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

enum : AEGP_DynStreamFlags {
    AEGP_DynStreamFlag_ACTIVE_EYEBALL = 1 << 0,
    AEGP_DynStreamFlag_HIDDEN = 1 << 1,
    // The bit value is 16, not 4; bits 2 and 3 are skipped, so these flags cannot be numbered by
    // counting on from the one before.
    AEGP_DynStreamFlag_DISABLED = 1 << 4,
};

// A time in seconds as the fraction value / scale: 1001 over 30000 is one frame at 29.97 fps. The
// scale must not be zero. Value is signed and scale is not, so convert to floating point before
// dividing; -1 over 2 is then -0.5, where mixed integer arithmetic would first turn -1 into a huge
// positive number.
typedef struct A_Time {
    A_long value;
    A_u_long scale;
} A_Time;

typedef A_FpLong AEGP_OneDVal;
typedef A_FpLong AEGP_FourDVal[4];

typedef struct AEGP_TwoDVal {
    A_FpLong x, y;
} AEGP_TwoDVal;

typedef struct AEGP_ThreeDVal {
    A_FpLong x, y, z;
} AEGP_ThreeDVal;

typedef struct AEGP_ColorVal {
    // Alpha comes first, so a brace initialiser lists alpha, red, green, blue. An RGBA order would
    // compile and shift every channel.
    A_FpLong alphaF, redF, greenF, blueF;
} AEGP_ColorVal;

// A stream's value as "AEGP Stream Suite" 7 (AEGP_StreamSuite2) hands it out.
typedef union AEGP_StreamVal {
    // The union carries no tag: the reader must know the stream's type from elsewhere and read
    // only the matching member. With four doubles this first member is as large as any other, so
    // initialising the union with empty braces clears all 32 bytes.
    AEGP_FourDVal four_d;
    AEGP_ThreeDVal three_d;
    AEGP_TwoDVal two_d;
    AEGP_OneDVal one_d;
    AEGP_ColorVal color;
    AEGP_ArbBlockVal arbH;
    AEGP_MarkerValH markerH;
    // An ID fills only the first four bytes of the union; whatever lies behind it is not part of
    // the value.
    AEGP_LayerIDVal layer_id;
    AEGP_MaskIDVal mask_id;
    AEGP_MaskOutlineValH mask;
    AEGP_TextDocumentH text_documentH;
} AEGP_StreamVal;

typedef struct AEGP_StreamValue {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal val;
} AEGP_StreamValue;

// The same layout as "AEGP Stream Suite" 9 (AEGP_StreamSuite4) hands it out;
// markers by pointer instead of by handle.
typedef union AEGP_StreamVal2 {
    AEGP_FourDVal four_d;
    AEGP_ThreeDVal three_d;
    AEGP_TwoDVal two_d;
    AEGP_OneDVal one_d;
    AEGP_ColorVal color;
    AEGP_ArbBlockVal arbH;
    // This pointer takes the same room as markerH in AEGP_StreamVal, so the two unions match in
    // size, yet following one as if it were the other goes one dereference wrong.
    AEGP_MarkerValP markerP;
    AEGP_LayerIDVal layer_id;
    AEGP_MaskIDVal mask_id;
    AEGP_MaskOutlineValH mask;
    AEGP_TextDocumentH text_documentH;
} AEGP_StreamVal2;

// A type of its own rather than an alias of AEGP_StreamValue, so that handing a value to the other
// version's functions is a compile error.
typedef struct AEGP_StreamValue2 {
    AEGP_StreamRefH streamH;
    AEGP_StreamVal2 val;
} AEGP_StreamValue2;

// ---------------------------------------------------------------- PF suites
#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1
// The same functions in the same places as PF_ANSICallbacks.
typedef struct PF_ANSICallbacksSuite1 {
    // Order is the contract here, not names: asin and acos come after the two string functions,
    // and grouping them with the other trigonometry would redirect every call behind them.
    A_FpLong (*atan)(A_FpLong);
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
    // No buffer size is passed, so the caller must provide room for the longest possible text and
    // its terminator.
    int (*sprintf)(A_char* buffer, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dest, const A_char* src);
    A_FpLong (*asin)(A_FpLong);
    A_FpLong (*acos)(A_FpLong);
} PF_ANSICallbacksSuite1;

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion1 2
// This is the number to ask for when the result is used as PF_ParamUtilsSuite3.
#define kPFParamUtilsSuiteVersion3 3
typedef struct PF_ParamUtilsSuite3 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const PF_ParamDef* defP);
    // An array of eight function pointers takes the space of eight slots, which brings the table
    // to nine. The digits in such names are the first and last slot covered, counted from zero;
    // when a slot gets a real declaration, the array must be split around it so that everything
    // after stays in place. The placeholder signature is not the real one, so these must not be
    // called.
    void (*unused_slots_1_8[8])(void);
} PF_ParamUtilsSuite3;

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
typedef struct PF_WorldSuite2 {
    // The caller supplies the PF_EffectWorld record and the host allocates the pixels behind it.
    // Every world made here has to go back through PF_DisposeWorld, on error paths too.
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long widthL, A_long heightL, PF_Boolean clear_pixB,
                          PF_PixelFormat pixel_format, PF_EffectWorld* worldP);
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP);
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
} PF_WorldSuite2;

#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateFloatSuiteVersion1 1
// Called once for each pixel, possibly from several threads at once. The refcon is the pointer
// given to iterate, shared by all calls, so treat it as read-only or synchronise it, and write
// only to the out pixel.
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);
typedef struct PF_iterateFloatSuite1 {
    PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                      PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);
    void (*unused_slots_1_2[2])(void);
} PF_iterateFloatSuite1;

#define kPFWorldTransformSuite "PF World Transform Suite"
#define kPFWorldTransformSuiteVersion1 1
typedef struct PF_WorldTransformSuite1 {
    void (*unused_slots_0_4[5])(void);
    // Slot 5. The trailing 0 in mask_world0 is the SDK's mark for a pointer that may be null;
    // dest_x and dest_y place the source rectangle in the destination world.
    PF_Err (*transfer_rect)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                            PF_Field field, const PF_Rect* src_rec, const PF_EffectWorld* src_world,
                            const PF_CompositeMode* comp_mode, const PF_MaskWorld* mask_world0,
                            A_long dest_x, A_long dest_y, PF_EffectWorld* dst_world);
    void (*unused_slot_6)(void);
} PF_WorldTransformSuite1;

// ---------------------------------------------------------------- AEGP suites
// Its name is "PF Color Settings Suite", but the host counts it among the AEGP suites.
#define kAEGPColorSettingsSuite "PF Color Settings Suite"
// AEGP_ColorSettingsSuite2 goes with this macro, whose number is 3; asking for 2 because the type
// ends in 2 would request another version.
#define kAEGPColorSettingsSuiteVersion2 3
#define kAEGPColorSettingsSuiteVersion3 4
typedef struct AEGP_ColorSettingsSuite2 {
    void (*unused_slots_0_2[3])(void);
    // "New" in a host function's name means the caller owns the result: this profile must be
    // passed to AEGP_DisposeColorProfile once its gamma has been read.
    A_Err (*AEGP_GetNewWorkingSpaceColorProfile)(AEGP_PluginID plugin_id, AEGP_CompH compH,
                                                 AEGP_ColorProfileP* profilePP);
    void (*unused_slots_4_6[3])(void);
    A_Err (*AEGP_DisposeColorProfile)(AEGP_ColorProfileP profileP);
    A_Err (*AEGP_GetColorProfileApproximateGamma)(AEGP_ConstColorProfileP profileP,
                                                  A_FpShort* approx_gammaP);
    void (*unused_slot_9)(void);
} AEGP_ColorSettingsSuite2;

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
typedef struct AEGP_PFInterfaceSuite1 {
    // The layer handle is only borrowed and has no dispose call. The effect reference from the
    // next function is owned by the caller and is released with AEGP_DisposeEffect, which lives in
    // AEGP_EffectSuite2.
    A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH);
    A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID plugin_id, PF_ProgPtr effect_ref,
                                        AEGP_EffectRefH* effectPH);
    void (*unused_slots_2_4[3])(void);
} AEGP_PFInterfaceSuite1;

#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion5 11
#define kAEGPLayerSuiteVersion7 13
#define kAEGPLayerSuiteVersion8 14
typedef struct AEGP_LayerSuite5 {
    // Slots 0 to 5, then the one named function in slot 6, then 39 more: 46 in all.
    // AEGP_LayerSuite7 keeps that function in the same slot but has 48.
    void (*unused_slots_0_5[6])(void);
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH* compPH);
    void (*unused_slots_7_45[39])(void);
} AEGP_LayerSuite5;

typedef struct AEGP_LayerSuite7 {
    void (*unused_slots_0_5[6])(void);
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH* compPH);
    void (*unused_slots_7_9[3])(void);
    A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layerH, AEGP_LayerFlags* layer_flagsP);
    void (*unused_slots_11_44[34])(void);
    // Slot 45, from 6 + 1 + 3 + 1 + 34 before it. The ID is looked up in a composition, so the
    // caller needs one first, for instance from AEGP_GetLayerParentComp; the ID itself can be the
    // layer_id of a stream value.
    A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH parent_compH, AEGP_LayerIDVal id,
                                      AEGP_LayerH* layerPH);
    void (*unused_slots_46_47[2])(void);
} AEGP_LayerSuite7;

#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion2 7
#define kAEGPStreamSuiteVersion4 9
#define kAEGPStreamSuiteVersion5 10
// Versions 7 and 9 hold the same functions in the same slots; values pass
// as AEGP_StreamValue through version 7 and as AEGP_StreamValue2 through 9.
typedef struct AEGP_StreamSuite2 {
    void (*unused_slots_0_4[5])(void);
    // First step of a chain: effect reference, stream, value. Release in the opposite order, the
    // value with AEGP_DisposeStreamValue and then the stream with AEGP_DisposeStream.
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect_refH,
                                            PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
    void (*unused_slot_6)(void);
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
    void (*unused_slots_8_12[5])(void);
    // Slot 13. The time is read according to time_mode, so the two must agree. With
    // pre_expressionB set, the value is the one before any expression is applied.
    A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH,
                                    AEGP_LTimeMode time_mode, const A_Time* timePT,
                                    A_Boolean pre_expressionB, AEGP_StreamValue* valueP);
    A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue* valueP);
    A_Err (*AEGP_SetStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH,
                                 AEGP_StreamValue* valueP);
    void (*unused_slots_16_21[6])(void);
} AEGP_StreamSuite2;

typedef struct AEGP_StreamSuite4 {
    void (*unused_slots_0_4[5])(void);
    A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID plugin_id, AEGP_EffectRefH effect_refH,
                                            PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
    void (*unused_slot_6)(void);
    A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
    void (*unused_slots_8_12[5])(void);
    // Filled as AEGP_StreamValue2, and to be disposed through this same table, since the marker
    // member differs from version 7's.
    A_Err (*AEGP_GetNewStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH,
                                    AEGP_LTimeMode time_mode, const A_Time* timePT,
                                    A_Boolean pre_expressionB, AEGP_StreamValue2* valueP);
    A_Err (*AEGP_DisposeStreamValue)(AEGP_StreamValue2* valueP);
    A_Err (*AEGP_SetStreamValue)(AEGP_PluginID plugin_id, AEGP_StreamRefH streamH,
                                 AEGP_StreamValue2* valueP);
    void (*unused_slots_16_21[6])(void);
} AEGP_StreamSuite4;

#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion2 2
#define kAEGPDynamicStreamSuiteVersion4 5
typedef struct AEGP_DynamicStreamSuite2 {
    void (*unused_slots_0_4[5])(void);
    // Takes a single flag for each call, as one_flag says: setB turns it on or off, so hiding and
    // disabling a stream needs two calls.
    A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags one_flag,
                                       A_Boolean undoableB, A_Boolean setB);
    void (*unused_slots_6_16[11])(void);
} AEGP_DynamicStreamSuite2;

#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion2 2
#define kAEGPEffectSuiteVersion4 4
typedef struct AEGP_EffectSuite2 {
    void (*unused_slots_0_7[8])(void);
    A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effectH);
    void (*unused_slots_9_16[8])(void);
} AEGP_EffectSuite2;

#define kAEGPPersistentDataSuite "AEGP Persistent Data Suite"
#define kAEGPPersistentDataSuiteVersion3 3
#define kAEGPPersistentDataSuiteVersion4 4
typedef struct AEGP_PersistentDataSuite3 {
    A_Err (*AEGP_GetApplicationBlob)(AEGP_PersistentBlobH* blobPH);
    void (*unused_slots_1_2[2])(void);
    // Tells a missing key from a stored one. AEGP_GetLong alone cannot, because a result equal to
    // defaultL may be either.
    A_Err (*AEGP_DoesKeyExist)(AEGP_PersistentBlobH blobH, const A_char* section_keyZ,
                               const A_char* value_keyZ, A_Boolean* existsPB);
    void (*unused_slots_4_8[5])(void);
    // Slot 9, and its setter is slot 14; section and key strings must be identical in both for a
    // value to be found again.
    A_Err (*AEGP_GetLong)(AEGP_PersistentBlobH blobH, const A_char* section_keyZ,
                          const A_char* value_keyZ, A_long defaultL, A_long* valuePL);
    void (*unused_slots_10_13[4])(void);
    A_Err (*AEGP_SetLong)(AEGP_PersistentBlobH blobH, const A_char* section_keyZ,
                          const A_char* value_keyZ, A_long valueL);
    void (*unused_slots_15_17[3])(void);
} AEGP_PersistentDataSuite3;

#define kAEGPUtilitySuite "AEGP Utility Suite"
#define kAEGPUtilitySuiteVersion5 11
#define kAEGPUtilitySuiteVersion6 13
typedef struct AEGP_UtilitySuite5 {
    void (*unused_slots_0_5[6])(void);
    // Every group started must be ended, also when a step in between fails; the end call takes no
    // argument that would say which group it closes.
    A_Err (*AEGP_StartUndoGroup)(const A_char* undo_nameZ);
    A_Err (*AEGP_EndUndoGroup)(void);
    void (*unused_slots_8_26[19])(void);
    // Slot 27. Both result handles are optional by their trailing 0. The const on
    // platform_encodingB does not alter the function's type, since it applies to a by-value
    // parameter.
    A_Err (*AEGP_ExecuteScript)(AEGP_PluginID plugin_id, const A_char* scriptZ,
                                const A_Boolean platform_encodingB, AEGP_MemHandle* resultPH0,
                                AEGP_MemHandle* error_stringPH0);
    void (*unused_slots_28_30[3])(void);
} AEGP_UtilitySuite5;

#define kAEGPWorldSuite "AEGP World Suite"
#define kAEGPWorldSuiteVersion3 3
typedef struct AEGP_WorldSuite3 {
    A_Err (*AEGP_New)(AEGP_PluginID plugin_id, AEGP_WorldType type, A_long widthL, A_long heightL,
                      AEGP_WorldH* worldPH);
    A_Err (*AEGP_Dispose)(AEGP_WorldH worldH);
    void (*unused_slots_2_7[6])(void);
    // Fills a PF_EffectWorld that describes the same pixels as the AEGP world and does not copy
    // them, so the record must not be used after AEGP_Dispose on worldH.
    A_Err (*AEGP_FillOutPFEffectWorld)(AEGP_WorldH worldH, PF_EffectWorld* pf_worldP);
    void (*unused_slots_9_12[4])(void);
} AEGP_WorldSuite3;

#define kAEGPIterateSuite "AEGP Iterate Suite"
#define kAEGPIterateSuiteVersion1 1
typedef struct AEGP_IterateSuite1 {
    A_Err (*AEGP_GetNumThreads)(A_long* num_threadsPL);
    // Runs fn_func for i from 0 to iterationsL - 1, spread over threads and in no order to rely
    // on. Calls share refconPV; thread_indexL lets each thread keep to its own scratch space,
    // sized by AEGP_GetNumThreads.
    A_Err (*AEGP_IterateGeneric)(A_long iterationsL, void* refconPV,
                                 A_Err (*fn_func)(void* refconPV, A_long thread_indexL, A_long i,
                                                  A_long iterationsL));
} AEGP_IterateSuite1;

}  // extern "C"

#endif  // VELMORA_HOST_PF_SUITES_H
