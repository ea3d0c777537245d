#include "app/core/mask_edit_text.h"

#include <gtest/gtest.h>

using velmora::app::MaskEditText;
using Key = MaskEditText::Key;

namespace {

MaskEditText Declination(const std::string& value) {
  MaskEditText field;
  field.SetMask("?##:##:##.##", '_');
  if (!value.empty()) field.SetMaskedText(value);
  return field;
}

// What a plain edit field does before the mask sees the change: a typed
// character is inserted at the caret, Backspace removes the one before it,
// Delete the one after it. Returns the text and the caret after the edit.
std::pair<std::string, int> Type(const std::string& text, int caret, char ch) {
  std::string t = text;
  t.insert(t.begin() + caret, ch);
  return {t, caret + 1};
}
std::pair<std::string, int> Backspace(const std::string& text, int caret) {
  std::string t = text;
  t.erase(t.begin() + caret - 1);
  return {t, caret - 1};
}
std::pair<std::string, int> Delete(const std::string& text, int caret) {
  std::string t = text;
  t.erase(t.begin() + caret);
  return {t, caret};
}

}  // namespace

TEST(MaskEditText, SetMaskShowsPromptsAndLiterals) {
  EXPECT_EQ(Declination("").text(), "___:__:__.__");
  MaskEditText date;
  date.SetMask("####-##-##");
  EXPECT_EQ(date.text(), "____-__-__");
}

TEST(MaskEditText, SetMaskedTextFillsInputPositionsInOrder) {
  EXPECT_EQ(Declination("+12345612").text(), "+12:34:56.12");
  EXPECT_EQ(Declination("123").text(), "123:__:__.__");
  // Characters beyond the input positions are dropped.
  MaskEditText time;
  time.SetMask("##:##:##.##");
  time.SetMaskedText("210733500");
  EXPECT_EQ(time.text(), "21:07:33.50");
}

TEST(MaskEditText, UnmaskedTextLeavesLiteralsOut) {
  EXPECT_EQ(Declination("+12345612").GetUnmaskedText(), "+12345612");
}

TEST(MaskEditText, PositionRules) {
  MaskEditText field = Declination("");
  EXPECT_FALSE(field.IsLiteral(0));
  EXPECT_TRUE(field.IsLiteral(3));
  EXPECT_TRUE(field.IsLiteral(12));  // the end of the mask counts as a literal
  struct Case {
    int pos;
    char ch;
    bool accepted;
    char placed;
  } cases[] = {{0, '+', true, '+'},  {0, '-', true, '-'},  {0, 'x', true, 'x'},
               {0, '5', false, '5'}, {1, '7', true, '7'},  {1, 'a', false, 'a'},
               {3, '9', true, ':'},  {12, '1', false, '1'}};
  for (const Case& c : cases) {
    auto [accepted, placed] = field.ValidateChar(c.pos, c.ch);
    EXPECT_EQ(accepted, c.accepted) << c.pos << " " << c.ch;
    EXPECT_EQ(placed, c.placed) << c.pos << " " << c.ch;
  }
  EXPECT_EQ(field.NextInputPosition(3), 4);
  EXPECT_EQ(field.NextInputPosition(12), 12);
  field.KeyPressed(Key::Backspace);
  EXPECT_EQ(field.NextInputPosition(4), 3);
  EXPECT_EQ(field.NextInputPosition(0), 0);
}

TEST(MaskEditText, TypedDigitOverwritesAndSkipsTheLiteral) {
  MaskEditText field = Declination("+12345612");
  field.KeyPressed(Key::Other);
  auto [text, caret] = Type(field.text(), 2, '7');
  EXPECT_EQ(field.OnTextChanged(caret, text), 4);
  EXPECT_EQ(field.text(), "+17:34:56.12");
}

TEST(MaskEditText, RefusedCharactersLeaveTheTextUnchanged) {
  MaskEditText field = Declination("+12345612");
  field.KeyPressed(Key::Other);
  auto [letter, caret] = Type(field.text(), 1, 'q');
  EXPECT_EQ(field.OnTextChanged(caret, letter), 2);
  EXPECT_EQ(field.text(), "+12:34:56.12");
  // Typing past the end of the mask never lengthens the text.
  auto [past, end] = Type(field.text(), 12, '3');
  EXPECT_EQ(field.OnTextChanged(end, past), 12);
  EXPECT_EQ(field.text(), "+12:34:56.12");
}

TEST(MaskEditText, BackspaceLeavesAPromptAndStopsBeforeTheLiteral) {
  MaskEditText field = Declination("+12345612");
  field.KeyPressed(Key::Backspace);
  auto [text, caret] = Backspace(field.text(), 5);
  EXPECT_EQ(field.OnTextChanged(caret, text), 3);
  EXPECT_EQ(field.text(), "+12:_4:56.12");
}

TEST(MaskEditText, DeleteLeavesAPromptAndMovesOn) {
  MaskEditText field = Declination("+12345612");
  field.KeyPressed(Key::Delete);
  auto [text, caret] = Delete(field.text(), 2);
  EXPECT_EQ(field.OnTextChanged(caret, text), 4);
  EXPECT_EQ(field.text(), "+1_:34:56.12");
  // Deleting a literal keeps it.
  auto [literal, at] = Delete(field.text(), 3);
  EXPECT_EQ(field.OnTextChanged(at, literal), 4);
  EXPECT_EQ(field.text(), "+1_:34:56.12");
}

TEST(MaskEditText, UnchangedOrEmptiedTextsAreRestored) {
  MaskEditText field = Declination("+12345612");
  EXPECT_FALSE(field.OnTextChanged(3, field.text()).has_value());
  field.KeyPressed(Key::Other);
  // Everything cut away: the masked text comes back.
  EXPECT_EQ(field.OnTextChanged(0, ""), 0);
  EXPECT_EQ(field.text(), "+12:34:56.12");
}
