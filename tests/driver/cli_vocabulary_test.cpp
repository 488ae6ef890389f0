// The driver's words for the effect's controls match the effect's own
// panel: the View popup's choices, its separators and the sheet's views, the
// controls it names by index, the explanation of each control.
#include <gtest/gtest.h>

#include "driver/effect_vocabulary.h"
#include "standin/control_panel.h"
#include "support/controls_fixture.h"

namespace velmora_test {
namespace {

// Reads the effect's panel afresh for each test, so that the driver's fixed words and indices are
// held against what the effect really registers rather than against a second list.
class VocabularyTest : public ControlsTest {
protected:
    void SetUp() override {
        Register();
        rows = standin::ReadControls(host.Effect());
    }
    // A row's position here is taken as the control's parameter index; the tests look rows up by
    // the driver's index constants.
    std::vector<standin::ControlRow> rows;
};

// Numbers count from 1 and include the separators, so 2 and 6 are positions that exist but give 0,
// the answer for no such view. Names match in any case, and "007" is read as 7.
TEST_F(VocabularyTest, TheViewIsFoundByItsChoicesNameOrNumberAndNeverAtASeparator) {
    const struct {
        const char* asked;
        int value;
    } cases[] = {
        {"Background", 1},
        {"wrap matte", 3},
        {"WRAP SOLO", 4},
        {"Wrap on Black", 5},
        {"Final Composite", 7},
        {"3", 3},
        {"007", 7},
        {"2", 0},
        {"6", 0},
        {"(-", 0},
        {"0", 0},
        {"8", 0},
        {"-1", 0},
        {"Glow", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velmora_driver::ViewValue(rows, c.asked), c.value) << c.asked;
}

TEST_F(VocabularyTest, TheSheetsViewsAreTheViewPopupsChoicesInItsOrder) {
    const standin::ControlRow& view = rows.at(size_t(velmora_driver::kViewControl));
    ASSERT_EQ(view.label, "View");
    // Starting below the lowest valid choice and requiring a strict rise also rules out a view
    // listed twice.
    int last = 0;
    for (const velmora_driver::ViewChoice& v : velmora_driver::SheetViews()) {
        // These two checks must stop the test before the subscript below, where a value of 0 would
        // wrap round to a huge index.
        ASSERT_GE(v.value, 1);
        ASSERT_LE(size_t(v.value), view.choices.size());
        EXPECT_EQ(view.choices[size_t(v.value - 1)], v.name);
        EXPECT_GT(v.value, last);
        last = v.value;
    }
    EXPECT_STREQ(velmora_driver::SheetViews().back().name, "Final Composite");
    EXPECT_EQ(rows.at(size_t(velmora_driver::kBackgroundLayerControl)).label, "Background Layer");
    size_t separators = 0;
    for (const std::string& choice : view.choices) separators += standin::IsSeparator(choice);
    // The choices left out of the sheet must be as many as the separators: 7 choices with 2
    // separators leave 5 views. A view added to the popup but not to the sheet fails here.
    EXPECT_EQ(separators, view.choices.size() - velmora_driver::SheetViews().size());
}

// The indices are constants in the driver, so a control inserted into the panel shifts the ones
// after it; label and type together show which constant no longer fits.
TEST_F(VocabularyTest, EachControlNamedByIndexIsThePanelsControlOfThatName) {
    const struct {
        PF_ParamIndex index;
        const char* label;
        standin::ControlType type;
    } cases[] = {
        {velmora_driver::kBackgroundLayerControl, "Background Layer", standin::ControlType::kLayer},
        {velmora_driver::kViewControl, "View", standin::ControlType::kPopup},
        {velmora_driver::kSilenceWarningsControl, "Silence Warnings",
         standin::ControlType::kCheckbox},
        {velmora_driver::kWebsiteControl, "Velmora v1.0.0", standin::ControlType::kButton},
        {velmora_driver::kAutoDetectGammaControl, "Auto Detect Gamma",
         standin::ControlType::kCheckbox},
        {velmora_driver::kGammaInfoControl, "Gamma Info", standin::ControlType::kButton},
    };
    for (const auto& c : cases) {
        // Ends the test before an index past the end is used, as the subscripts below are not
        // checked.
        ASSERT_LT(size_t(c.index), rows.size()) << c.label;
        EXPECT_EQ(rows[size_t(c.index)].label, c.label);
        EXPECT_EQ(rows[size_t(c.index)].type, c.type) << c.label;
    }
}

// Takes one real row that has an explanation, then changes what identifies it while keeping its
// label, to show that the label alone is not enough.
TEST_F(VocabularyTest, AControlIsExplainedByItsOwnRowAndNoOther) {
    const standin::ControlRow* found = nullptr;
    for (const standin::ControlRow& row : rows)
        if (row.label == "Wrap Width") found = &row;
    ASSERT_NE(found, nullptr);
    const standin::ControlRow wrap = *found;
    const velmora_driver::ControlExplanation explained = velmora_driver::ExplanationOf(wrap);
    ASSERT_NE(explained.what, nullptr);
    EXPECT_STREQ(explained.unit, "pixels");

    standin::ControlRow other_disk_id = wrap, other_index = wrap, input = wrap;
    other_disk_id.disk_id = *wrap.disk_id + 1;
    // The row count is one past the last index, so no control of the panel has it.
    other_index.index = PF_ParamIndex(rows.size());
    // Stands for the input layer, which is parameter 0 of an effect, here without a disk id.
    input.index = 0;
    input.disk_id.reset();
    for (const standin::ControlRow& row : {other_disk_id, other_index, input})
        EXPECT_EQ(velmora_driver::ExplanationOf(row).what, nullptr) << row.index;
}

}  // namespace
}  // namespace velmora_test
