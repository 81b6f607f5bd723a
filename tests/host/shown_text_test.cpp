// What reaches the terminal of a block's text: no byte a terminal takes for
// a control, no broken character, everything else as written.
#include <gtest/gtest.h>

#include <string>

#include "frame/zbplug.h"
#include "host/shown_text.h"

namespace {

using zb::host::shown_text;

TEST(ShownText, ControlsAndInvalidUtf8AreShownAsQuestionMarks)
{
    const struct {
        const char *name, *text, *shown;
    } cases[] = {
        {"valid multi-byte text kept", "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF",
         "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF"},
        {"C0 controls and DEL", "\x1b[31mRed\rOver\x7f", "?[31mRed?Over?"},
        {"C1 bytes outside a sequence",
         "a\x85"
         "b\x9B"
         "c\x80",
         "a?b?c?"},
        {"C1 controls in UTF-8 (C2 9B is CSI)",
         "a\xC2\x9B"
         "31m\xC2\x80\xC2\x9F\xC2\xA0",
         "a?31m??\xC2\xA0"},
        {"overlong forms", "\xC0\xAF\xC1\xBF|\xE0\x80\xAF|\xF0\x80\x80\xAF", "????|???|????"},
        {"surrogates", "\xED\xA0\x80|\xED\xBF\xBF|\xED\x9F\xBF", "???|???|\xED\x9F\xBF"},
        {"past U+10FFFF, and bytes that start nothing", "\xF4\x90\x80\x80|\xF5\xF8\xFE\xFF", "????|????"},
        // One '?' for each maximal subpart: the bytes that could still
        // have been a character.
        {"sequences that break off",
         "\xE2\x82"
         "A\xF0\x9F\x98"
         "B\xC3"
         "C",
         "?A?B?C"},
        // What reorders or hides the text around it, and the line and
        // paragraph separators; their neighbours in the code charts stay.
        {"directional marks, embeddings, overrides and isolates",
         "a\xD8\x9C"
         "b\xE2\x80\x8E\xE2\x80\x8F"
         "c\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"
         "d\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "a?b??c?????d????"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a?b"},
        {"their neighbours kept (U+061B, U+200D, U+2027, U+202F, U+206A)",
         "\xD8\x9B\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xAA",
         "\xD8\x9B\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xAA"},
        {"a cut character at the text's end is dropped", "Title \xE2\x82", "Title"},
        {"trailing blanks and line ends go, inner ones stay", "A \t B\t \r\n", "A ? B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

// The text is read up to its slot: a character that the slot cuts in two is
// dropped, and one that fits whole is kept.
TEST(ShownText, ACharacterCutAtTheSlotIsDropped)
{
    const std::string kEuro = "\xE2\x82\xAC";
    for (size_t fill : {ZB_TEXT_MAX_CHARS - 3, ZB_TEXT_MAX_CHARS - 2, ZB_TEXT_MAX_CHARS - 1}) {
        char field[ZB_TEXT_SIZE + 8] = {};
        std::string text = std::string(fill, 'a') + kEuro + "tail";
        text.copy(field, sizeof field - 1);  // no NUL within the slot
        std::string expected = std::string(fill, 'a') + (fill + kEuro.size() <= ZB_TEXT_MAX_CHARS ? kEuro : "");
        EXPECT_EQ(shown_text(field), expected) << fill;
    }
}

}  // namespace
