// The desktop program opens only files: a frame, an object list or a
// catalogue star list that is a link to /dev/zero, a FIFO, a folder, or a
// file larger than its kind can be, is named in a message and left alone,
// without waiting and without harm to the windows already open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "app_fixture.h"
#include "test_fits.h"

namespace fs = std::filesystem;
using velmora::testing::WriteTestFits;

namespace velmora::app::testing {
namespace {

bool Holds(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& text : texts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

class SpecialFiles : public AppFixture {
 protected:
  // A frame that opens, and things that are no files of each kind.
  void MakeSpecials(const fs::path& folder, const std::string& stem, const std::string& extension) {
    fs::create_directories(folder);
    fs::create_symlink("/dev/zero", folder / (stem + "_zero" + extension));
    ASSERT_EQ(::mkfifo((folder / (stem + "_fifo" + extension)).c_str(), 0644), 0);
    fs::create_directories(folder / (stem + "_folder" + extension));
  }

  ImageDocument* OpenStarField(const std::string& name) {
    WriteTestFits(drive.root() / "field" / (name + ".fit"), StarFieldSpec({{40, 60}, {120, 110}}));
    return app->OpenDocumentFile(QString::fromStdString("C:\\field\\" + name + ".fit"));
  }
};

TEST_F(SpecialFiles, AFrameThatIsNoFileIsNamedAndTheOpenWindowsStay) {
  ImageDocument* open = OpenStarField("star");
  ASSERT_NE(open, nullptr);
  MakeSpecials(drive.root() / "field", "frame", ".fit");
  const std::pair<const char*, const char*> cases[] = {
      {"frame_zero", "it is a character device, not a file"},
      {"frame_fifo", "it is a FIFO (a named pipe), not a file"},
      {"frame_folder", "it is a folder, not a file"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    messages->Clear();
    const std::string path = "C:\\field\\" + std::string(name) + ".fit";
    EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(path)), nullptr);
    EXPECT_TRUE(Holds(messages->texts(),
                      "Impossibile aprire..." + path + "\n\n" + path + " is not read: " + why))
        << messages->texts().front();
    ASSERT_EQ(app->Documents().size(), 1u);
    EXPECT_EQ(app->Documents()[0], open);
    EXPECT_TRUE(open->image.HasBuffers());
  }
}

TEST_F(SpecialFiles, AnObjectListThatCannotBeReadIsNamedAndTheFrameOpensWithoutIt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string message;
  };
  const fs::path field = drive.root() / "field";
  fs::create_directories(field);
  const Case cases[] = {
      {"zero", [](const fs::path& xy) { fs::create_symlink("/dev/zero", xy); },
       "C:\\field\\zero.xy is not read: it is a character device, not a file"},
      {"fifo", [](const fs::path& xy) { ::mkfifo(xy.c_str(), 0644); },
       "C:\\field\\fifo.xy is not read: it is a FIFO (a named pipe), not a file"},
      {"folder", [](const fs::path& xy) { fs::create_directories(xy); },
       "C:\\field\\folder.xy is not read: it is a folder, not a file"},
      {"huge",
       [](const fs::path& xy) {
         std::ofstream(xy) << "'VLM0001'   40.50    60.50  0.0  3.0  0.0 \r\n";
         fs::resize_file(xy, std::uintmax_t{1} << 30);  // sparse
       },
       "C:\\field\\huge.xy is not read: it holds 1073741824 bytes, more than the 51200 bytes an "
       "object list can need"},
      {"utf8",
       [](const fs::path& xy) {
         std::ofstream(xy) << "'\xc3\x96LM0001'   40.50    60.50  0.0  3.0  0.0 \r\n";
       },
       "C:\\field\\utf8.xy line 1: The object name \"\\xC3\\x96LM0001\" holds the byte \\xC3"},
      // Two names alike in their 12 designation columns would become one object.
      {"long",
       [](const fs::path& xy) {
         std::ofstream(xy) << "'VLM0001ABCDE'   40.50    60.50  0.0  3.0  0.0 \r\n"
                              "'VLM0001ABCDE1'   80.50    60.50  0.0  3.0  0.0 \r\n";
       },
       "C:\\field\\long.xy line 2: The object name \"VLM0001ABCDE1\" has 13 characters, which "
       "an MPC report cannot carry: its designation columns hold 12 (blanks in front of a name "
       "count, blanks after it do not); the object list is not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(field / (std::string(c.name) + ".xy"));
    messages->Clear();
    ImageDocument* doc = OpenStarField(c.name);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->image.markedCount, 0);
    EXPECT_TRUE(Holds(messages->texts(), c.message));
  }
  EXPECT_EQ(app->Documents().size(), std::size(cases));
}

// A compressed frame that is no file is never handed to the expansion
// tool, which would wait on a FIFO and read a device without end.
TEST_F(SpecialFiles, ACompressedFrameThatIsNoFileIsNotExpanded) {
  if (QStandardPaths::findExecutable("funpack").isEmpty()) GTEST_SKIP() << "funpack missing";
  MakeSpecials(drive.root() / "packed", "frame", ".fz");
  const std::pair<const char*, const char*> cases[] = {
      {"frame_zero", "it is a character device, not a file"},
      {"frame_fifo", "it is a FIFO (a named pipe), not a file"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    messages->Clear();
    const std::string path = "C:\\packed\\" + std::string(name) + ".fz";
    app->OpenImageFiles({path});
    EXPECT_EQ(messages->texts(), std::vector<std::string>{path + " is not read: " + why});
    EXPECT_FALSE(fs::exists(drive.root() / "packed" / (std::string(name) + ".fit")));
  }
}

#ifdef VELMORA_SAMPLE_NIGHT
// Automatic processing meets a catalogue star list that is no file: it
// names it, fetches nothing in its place and writes no star match file.
TEST_F(SpecialFiles, ACatalogueListThatIsNoFileIsNamedAndNothingIsMatched) {
  const fs::path night = VELMORA_SAMPLE_NIGHT;
  MakeSpecials(drive.root() / "auto", "f", ".gaia");
  const std::pair<const char*, const char*> cases[] = {
      {"f_zero", "it is a character device, not a file"},
      {"f_fifo", "it is a FIFO (a named pipe), not a file"},
      {"f_folder", "it is a folder, not a file"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    fs::copy_file(night / "night1_01.fit", drive.root() / "auto" / (std::string(name) + ".fit"));
    messages->Clear();
    app->automaticProcessing = 1;
    ImageDocument* frame =
        app->OpenDocumentFile(QString::fromStdString("C:\\auto\\" + std::string(name) + ".fit"));
    app->automaticProcessing = 0;
    ASSERT_NE(frame, nullptr);
    const std::string list = "C:\\auto\\" + std::string(name) + ".gaia";
    EXPECT_TRUE(Holds(messages->texts(), list + " is not read: " + why));
    EXPECT_FALSE(fs::exists(drive.root() / "auto" / (std::string(name) + ".shf")));
    EXPECT_FALSE(fs::is_regular_file(drive.root() / "auto" / (std::string(name) + ".gaia")));
  }
}
#endif

}  // namespace
}  // namespace velmora::app::testing
