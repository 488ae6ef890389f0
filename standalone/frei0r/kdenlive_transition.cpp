/*
 * Builds the XML by joining strings: a header, then one parameter element per control, in the
 * order given. Defaults and popup values pass through ParameterFor and so are on the plug-in's 0
 * to 1 scale, while a slider's min and max stay in the control's own units. Names, labels and
 * descriptions pass through Escaped on their way in, numbers through Number.
 */
#include "kdenlive_transition.h"

#include <charconv>

#include "parameter_map.h"

namespace velmora_frei0r {

using velmora_driver::OpenHostControl;

namespace {

// The shortest text that reads back as `v`.
std::string Number(double v) {
    char text[32];
    // to_chars ignores the locale, so the decimal point is never a comma. Negative zero is written
    // as 0. No terminator is written, hence the string made from the two ends.
    const auto end = std::to_chars(text, text + sizeof text, v == 0 ? 0.0 : v).ptr;
    return std::string(text, end);
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each input character is looked at once, so the ampersand of an entity just written is
        // not escaped again.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The name attribute has to match the name the plug-in registers, so both come from ParameterName;
// the panel's text is the untouched label.
std::string Parameter(const OpenHostControl& c) {
    const std::string name = Escaped(ParameterName(c.label));
    const std::string dephault = Number(ParameterFor(c, c.dephault));
    std::string head, body;
    switch (c.kind) {
    // A slider from -100 to 100 with default 0 gives default 0.5, factor 200 and offset -100: 0.5
    // * 200 - 100 is 0 again.
    case OpenHostControl::Kind::kSlider:
        // Kdenlive shows value * factor + offset, the slider's range;
        // it keyframes a slider (animated) but applies an offset only
        // to a constant one, so a slider starting elsewhere than 0 is
        // constant.
        head = std::string("type=\"") + (c.slider_min == 0 ? "animated" : "constant") + "\" name=\"" +
               name + "\" default=\"" + dephault + "\" min=\"" + Number(c.slider_min) + "\" max=\"" +
               Number(c.slider_max) + "\" factor=\"" + Number(c.slider_max - c.slider_min) + "\"" +
               (c.slider_min != 0 ? " offset=\"" + Number(c.slider_min) + "\"" : "") +
               " decimals=\"2\"";
        break;
    case OpenHostControl::Kind::kCheckbox:
        head = "type=\"bool\" name=\"" + name + "\" default=\"" + dephault + "\"";
        break;
    case OpenHostControl::Kind::kPopup: {
        std::string values, names;
        // Values and names are paired by position, so both lists must keep the order of the
        // choices. Three choices give the values 0;0.5;1.
        for (const OpenHostControl::Choice& choice : c.choices) {
            values += (values.empty() ? "" : ";") + Number(ParameterFor(c, choice.value));
            names += (names.empty() ? "" : ",") + Escaped(choice.name);
        }
        head = "type=\"list\" name=\"" + name + "\" default=\"" + dephault + "\" paramlist=\"" +
               values + "\"";
        body = "        <paramlistdisplay>" + names + "</paramlistdisplay>\n";
        break;
    }
    }
    return "    <parameter " + head + ">\n" + body + "        <name>" + Escaped(c.label) +
           "</name>\n    </parameter>\n";
}

}  // namespace

std::string KdenliveTransition(const std::string& service, const std::string& title,
                               const std::string& description,
                               const std::vector<OpenHostControl>& controls, bool hidden) {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<transition tag=\"" +
                      Escaped(service) + "\" id=\"" + Escaped(service) + "\"" +
                      (hidden ? " type=\"hidden\"" : "") + ">\n    <name>" + Escaped(title) +
                      "</name>\n    <description>" + Escaped(description) +
                      "</description>\n    <author>Kestrelyn</author>\n";
    for (const OpenHostControl& c : controls) xml += Parameter(c);
    return xml + "</transition>\n";
}

}  // namespace velmora_frei0r
