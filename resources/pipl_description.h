// The plug-in's resource description (PiPL): what the host reads before it
// loads the code. Written down once here; pipl_gen turns it into the
// resource of each platform. Version and flags come from the constants that
// global set-up writes, so the two cannot drift apart.
#pragma once

#include <cstdint>

#include "ids/effect_ids.h"

namespace velmora {
namespace pipl {

// How a property's value is laid out in the resource.
enum class Value : uint8_t {
    Code,        // four-character code as a 32-bit integer
    Pascal,      // length byte and characters, zero-padded to a multiple of 4
    CString,     // characters and terminator, zero-padded to a multiple of 4
    Long,        // 32-bit integer
    ShortPair,   // 16-bit major, 16-bit minor
    Short,       // 16-bit integer (the recorded length is 2; padding follows)
};

struct Property {
    const char* key;        // four characters
    const char* host_name;  // the host's name for the property
    Value value;
    const char* text;       // Code, Pascal, CString
    uint32_t number;        // Long, Short; ShortPair: major
    uint16_t minor;         // ShortPair
};

constexpr const char* kVendor = "8BIM";
constexpr uint16_t kHeaderWord = 1;
constexpr uint32_t kFormatVersion = 0;
constexpr uint32_t kPropertyId = 0;

// Where the host looks for the resource in a Windows module.
constexpr uint16_t kResourceId = 16000;
constexpr uint16_t kLanguage = 0x0409;  // English (United States)

constexpr const char* kEntryPointName = "EntryPointFunc";
// The entry point property of each platform's code.
constexpr const char* kWindowsX64CodeKey = "8664";
constexpr const char* kMacIntel64CodeKey = "mi64";

// The effect API the plug-in is built against.
constexpr uint16_t kEffectSpecMajor = 13;
constexpr uint16_t kEffectSpecMinor = 25;

constexpr Property kProperties[] = {
    {"kind", "Kind", Value::Code, "eFKT", 0, 0},
    {"name", "Name", Value::Pascal, VELMORA_NAME, 0, 0},
    {"catg", "Category", Value::Pascal, VELMORA_CATEGORY, 0, 0},
    {kWindowsX64CodeKey, "CodeWin64X86", Value::CString, kEntryPointName, 0, 0},
    {"ePVR", "AE_PiPL_Version", Value::ShortPair, nullptr, 2, 0},
    {"eSVR", "AE_Effect_Spec_Version", Value::ShortPair, nullptr, kEffectSpecMajor, kEffectSpecMinor},
    {"eVER", "AE_Effect_Version", Value::Long, nullptr, kPackedVersion, 0},
    {"eINF", "AE_Effect_Info_Flags", Value::Short, nullptr, 0, 0},
    {"eGLO", "AE_Effect_Global_OutFlags", Value::Long, nullptr, static_cast<uint32_t>(kGlobalOutFlags), 0},
    {"eGL2", "AE_Effect_Global_OutFlags_2", Value::Long, nullptr, static_cast<uint32_t>(kGlobalOutFlags2), 0},
    {"eMNA", "AE_Effect_Match_Name", Value::Pascal, VELMORA_MATCH_NAME, 0, 0},
    {"aeFL", "AE_Reserved_Info", Value::Long, nullptr, 0, 0},
};

constexpr uint32_t kPropertyCount = sizeof kProperties / sizeof kProperties[0];
static_assert(kPropertyCount == 12, "the host expects twelve properties");

}  // namespace pipl
}  // namespace velmora
