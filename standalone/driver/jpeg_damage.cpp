/*
 * Picks out of a block of messages the lines that carry one of libjpeg's warnings about damaged
 * data. The texts to look for come from the message table of the libjpeg in use, are gathered on
 * the first call and kept for later ones.
 */
#include "jpeg_damage.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace velmora_driver {

namespace {

// libjpeg's own texts of those warnings, up to their first parameter.
const std::vector<std::string>& DamageWarnings() {
    static const std::vector<std::string> kTexts = [] {
        jpeg_error_mgr errors{};
        jpeg_std_error(&errors);
        std::vector<std::string> texts;
        for (const int code : {JWRN_JPEG_EOF, JWRN_HIT_MARKER, JWRN_HUFF_BAD_CODE,
                               JWRN_ARITH_BAD_CODE, JWRN_MUST_RESYNC}) {
            // A code past the table's last message would index outside it, so it is passed over.
            if (code > errors.last_jpeg_message) continue;
            const std::string text = errors.jpeg_message_table[code];
            texts.push_back(text.substr(0, text.find('%')));
        }
        return texts;
    }();
    return kTexts;
}

}  // namespace

std::string JpegDataDamage(const std::string& messages) {
    std::istringstream lines(messages);
    std::string damage;
    for (std::string line; std::getline(lines, line);)
        for (const std::string& warning : DamageWarnings())
            if (!warning.empty() && line.find(warning) != std::string::npos) {
                damage += (damage.empty() ? "" : "\n") + line;
                // One match is enough: a line that fits two warnings is still added once.
                break;
            }
    return damage;
}

}  // namespace velmora_driver
