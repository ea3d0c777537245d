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
  // The caret stays: the next character goes where the refused one would have.
  EXPECT_EQ(field.OnTextChanged(caret, letter), 1);
  EXPECT_EQ(field.text(), "+12:34:56.12");
  // Typing past the end of the mask never lengthens the text.
  auto [past, end] = Type(field.text(), 12, '3');
  EXPECT_EQ(field.OnTextChanged(end, past), 12);
  EXPECT_EQ(field.text(), "+12:34:56.12");
}

// Types keys one after the other as a plain edit field would receive them,
// starting with the whole text selected (the first key replaces it), and
// answers the field's text and caret afterwards.
std::pair<std::string, int> TypeOverSelection(MaskEditText& field, const std::string& keys) {
  field.KeyPressed(Key::Other);
  int caret = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string edited =
        i == 0 ? std::string(1, keys[0]) : Type(field.text(), caret, keys[i]).first;
    caret = *field.OnTextChanged(i == 0 ? 1 : caret + 1, edited);
  }
  return {field.text(), caret};
}

TEST(MaskEditText, TypedValuesStandAsTypedWithOrWithoutSeparators) {
  const struct {
    const char* mask;
    const char* keys;
    const char* shown;
  } cases[] = {
      {"##:##:##.##", "21:10:00.00", "21:10:00.00"},
      {"##:##:##.##", "2110000", "21:10:00.0_"},
      {"##:##:##.##", "21.10.00,00", "21:10:00.00"},
      {"####-##-##", "2023-12-01", "2023-12-01"},
      {"####-##-##", "2023/12/01", "2023-12-01"},
      {"####-##-##", "20231201", "2023-12-01"},
      {"##:##:##.###", "12:30:45.123", "12:30:45.123"},
      {"?##:##:##.##", "-05:30:00.00", "-05:30:00.00"},
      {"?##:##:##.##", "+0530", "+05:30:__.__"},
      // Letters in digit positions are dropped, the digits keep their places.
      {"####-##-##", "2023-1x2-0y1", "2023-12-01"},
  };
  for (const auto& c : cases) {
    MaskEditText field;
    field.SetMask(c.mask);
    EXPECT_EQ(TypeOverSelection(field, c.keys).first, c.shown) << c.mask << " " << c.keys;
  }
}

TEST(MaskEditText, PastedTextIsLaidOverTheMaskFromWhereItWentIn) {
  MaskEditText time;
  time.SetMask("##:##:##.##");
  time.KeyPressed(Key::Other);
  // The whole field selected and replaced by the pasted value.
  EXPECT_EQ(time.OnTextChanged(11, "21:10:00.00"), 11);
  EXPECT_EQ(time.text(), "21:10:00.00");
  // A pasted "07:33" inserted before the minutes of 21:10:00.00.
  std::string pasted = time.text();
  pasted.insert(3, "07:33");
  EXPECT_EQ(time.OnTextChanged(8, pasted), 9);
  EXPECT_EQ(time.text(), "21:07:33.00");
}

TEST(MaskEditText, BackspaceLeavesAPromptAndStopsBeforeTheLiteral) {
  MaskEditText field = Declination("+12345612");
  field.KeyPressed(Key::Backspace);
  auto [text, caret] = Backspace(field.text(), 5);
  EXPECT_EQ(field.OnTextChanged(caret, text), 3);
  EXPECT_EQ(field.text(), "+12:_4:56.12");
  // A digit typed there, before the colon, fills the emptied position.
  field.KeyPressed(Key::Other);
  auto [typed, at] = Type(field.text(), 3, '7');
  EXPECT_EQ(field.OnTextChanged(at, typed), 5);
  EXPECT_EQ(field.text(), "+12:74:56.12");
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
