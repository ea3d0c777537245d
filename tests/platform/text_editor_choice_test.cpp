#include "platform/text_editor_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_drive.h"

using namespace velmora::platform;
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A desktop whose configuration lives in a folder of the test: a text
// editor and a music player installed, report files (".mpc") known as audio.
class EditorChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    data = drive.root() / "share";
    config = drive.root() / "config";
    WriteFile(data / "applications" / "org.example.TextEditor.desktop",
              "[Desktop Entry]\nName=Text Editor\nExec=example-editor --new-window %U\n"
              "Terminal=false\nMimeType=text/plain;\n");
    WriteFile(data / "applications" / "player.desktop",
              "[Desktop Entry]\nName=Music\nExec=music-player %F\nMimeType=audio/x-musepack;\n");
    WriteFile(data / "applications" / "vim.desktop",
              "[Desktop Entry]\nName=Vim\nExec=vim %F\nTerminal=true\nMimeType=text/plain;\n");
    WriteFile(data / "applications" / "gedit.desktop",
              "[Desktop Entry]\nName=gedit\nExec=gedit %U\nTerminal=false\n");
    WriteFile(config / "mimeapps.list",
              "[Default Applications]\naudio/x-musepack=player.desktop\n"
              "text/plain=missing.desktop;org.example.TextEditor.desktop;\n");
    environment.configDirs = {config};
    environment.dataDirs = {data};
    environment.terminal = "x-terminal-emulator";
  }

  velmora::testing::TempDrive drive;
  fs::path data, config;
  DesktopEnvironment environment;
};

TEST_F(EditorChoice, TheDesktopsPlainTextApplicationOpensReportsWhateverTheirName) {
  const auto command = TextEditorCommand(environment, "/obs/mpc_local.mpc");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "example-editor");
  EXPECT_EQ(command->arguments, (std::vector<std::string>{"--new-window", "/obs/mpc_local.mpc"}));
}

TEST_F(EditorChoice, TheUsersOwnEditorComesFirst) {
  struct Case {
    std::string visual, editor;
    EditorCommand expected;
  };
  const std::string file = "/home/o/my reports/mpc.mpc";
  const Case cases[] = {
      // A desktop application that needs no terminal is started as it is.
      {"gedit", "vim", {"gedit", {file}}},
      // Words and quotes of the variable are kept apart, never given to a shell.
      {"", "gedit --standalone '-s x'", {"gedit", {"--standalone", "-s x", file}}},
      // An editor for the terminal, or one the desktop does not know, gets a window.
      {"vim", "", {"x-terminal-emulator", {"-e", "vim", file}}},
      {"", "nano -w", {"x-terminal-emulator", {"-e", "nano", "-w", file}}},
      {"/usr/bin/gedit", "", {"/usr/bin/gedit", {file}}},
  };
  for (const Case& c : cases) {
    environment.visual = c.visual;
    environment.editor = c.editor;
    const auto command = TextEditorCommand(environment, file);
    ASSERT_TRUE(command) << c.visual << "|" << c.editor;
    EXPECT_EQ(command->program, c.expected.program) << c.visual << "|" << c.editor;
    EXPECT_EQ(command->arguments, c.expected.arguments) << c.visual << "|" << c.editor;
  }
  // Without a terminal program an editor for the terminal would show
  // nothing: the command says so, and one for the desktop is unaffected.
  environment.visual = "vim";
  environment.terminal.clear();
  auto command = TextEditorCommand(environment, file);
  EXPECT_EQ(command->program, "vim");
  EXPECT_TRUE(command->lacksTerminal);
  environment.visual = "gedit";
  command = TextEditorCommand(environment, file);
  EXPECT_FALSE(command->lacksTerminal);
  // The desktop's terminal application is no better off.
  environment.visual.clear();
  WriteFile(config / "mimeapps.list", "[Default Applications]\ntext/plain=vim.desktop;\n");
  command = TextEditorCommand(environment, file);
  ASSERT_TRUE(command);
  EXPECT_TRUE(command->lacksTerminal);
}

TEST_F(EditorChoice, AssociationsAndTheInstalledListAreReadInTheirOrder) {
  // No default: an added association, then the installed applications'
  // own list of types.
  WriteFile(config / "mimeapps.list", "[Added Associations]\ntext/plain=vim.desktop;\n");
  auto command = TextEditorCommand(environment, "/f.mpc");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->arguments, (std::vector<std::string>{"-e", "vim", "/f.mpc"}));
  fs::remove(config / "mimeapps.list");
  WriteFile(data / "applications" / "mimeinfo.cache",
            "[MIME Cache]\ntext/plain=org.example.TextEditor.desktop;vim.desktop;\n");
  command = TextEditorCommand(environment, "/f.mpc");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "example-editor");
  fs::remove(data / "applications" / "mimeinfo.cache");
  EXPECT_FALSE(TextEditorCommand(environment, "/f.mpc"));
}

TEST(CommandWords, BlanksSeparateQuotesGroupBackslashesKeep) {
  EXPECT_EQ(SplitCommandWords("  code   --wait "), (std::vector<std::string>{"code", "--wait"}));
  EXPECT_EQ(SplitCommandWords("\"/opt/My Editor/ed\" -x"),
            (std::vector<std::string>{"/opt/My Editor/ed", "-x"}));
  EXPECT_EQ(SplitCommandWords("a\\ b 'c d' \"e\\\"f\""),
            (std::vector<std::string>{"a b", "c d", "e\"f"}));
  EXPECT_EQ(SplitCommandWords("ed ; rm -rf x"),
            (std::vector<std::string>{"ed", ";", "rm", "-rf", "x"}));  // no shell meaning
  EXPECT_TRUE(SplitCommandWords("").empty());
}

}  // namespace
