/*
 * Checks how a picture of the model is named, drawn, saved and announced, and how a title is asked
 * for. ExportFixture joins a recording surface, a port with a fixed clock and a small model, so
 * file names are known beforehand and the order of drawing, saving and yielding can be read from
 * one list of calls. The last argument of ExportPicture decides whether a saved picture is
 * announced: 1 tells the user, 0 stays silent.
 */
#include "persistence/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "support/faulty_file_ops.h"
#include "support/recording_port.h"
#include "support/recording_surface.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::RecordingSurface;
using testing::TempDir;

using Calls = std::vector<std::string>;

// A port whose yields show up among the picture's calls, so their order can be checked.
class YieldLoggingPort : public RecordingPort {
 public:
  // The base class still counts the yield; the log only adds its place among the surface's calls.
  void Yield() override {
    RecordingPort::Yield();
    if (log) log->calls.push_back("yield");
  }
  // Not owned; while null, yields are only counted.
  RecordingSurface* log = nullptr;
};

// The port keeps pointers to this object's own surface, so a fixture is used where it was made and
// not copied.
struct ExportFixture {
  TempDir dir;
  RecordingSurface surface{425, 260};
  YieldLoggingPort port;
  Model m = testing::MakeSetUpModel({3, 2});

  ExportFixture() {
    port.picture = &surface;
    port.log = &surface;
    port.clock = {2026, 3, 5, 14, 30, 15};
    m.DirPath = dir.Path();
  }
  std::string Picture() const { return dir.File("duct_20260305_143015.bmp"); }
};

TEST(PictureFileName, CarriesTheDateAndTime) {
  Model m;
  m.DirPath = "runs";
  m.BaseName = "tube";
  EXPECT_EQ(PictureFileName(m, {2026, 3, 5, 14, 30, 15}),
            JoinPath("runs", "tube_20260305_143015.bmp"));
  // Each part is padded with zeros to a fixed width: year 987 becomes 0987 and second 9 becomes
  // 09.
  EXPECT_EQ(PictureFileName(m, {987, 12, 31, 0, 0, 9}),
            JoinPath("runs", "tube_09871231_000009.bmp"));
}

TEST(ExportPicture, SavesTheDrawingAndAnnouncesIt) {
  ExportFixture f;
  ExportPicture(f.m, f.port, 1);

  const Calls& calls = f.surface.calls;
  // Three calls are checked at the front and five at the back; with fewer than eight the two
  // ranges would overlap or run out of the list.
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
            Calls({"clear", "persistent 1", "color 0 0 128"}));  // then the drawing
  // The save call contains a temporary name that is not known here, so it is compared with itself
  // to fix its place, and its prefix is checked below.
  EXPECT_EQ(Calls(calls.end() - 5, calls.end()),
            Calls({"show", calls[calls.size() - 4], "clear", "yield", "persistent 0"}));
  // Saved under a temporary name beside the picture, then renamed.
  EXPECT_EQ(calls[calls.size() - 4].rfind("save " + TemporaryPrefixFor(f.Picture()), 0), 0u);
  EXPECT_EQ(f.dir.Read("duct_20260305_143015.bmp"), "BM picture");
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), Calls{});
  EXPECT_EQ(f.port.messages, Calls({f.Picture() + " created"}));
  EXPECT_EQ(f.port.yields, 1);
}

TEST(ExportPicture, FromTheLoopIsSilentAndKeepsEveryPictureOfTheSameSecond) {
  ExportFixture f;
  ExportPicture(f.m, f.port, 0);
  // The clock stands still, so all three exports ask for the same name; different contents show
  // which export each file came from.
  f.surface.image = "BM second";
  ExportPicture(f.m, f.port, 0);
  f.surface.image = "BM third";
  ExportPicture(f.m, f.port, 0);
  EXPECT_EQ(f.dir.Read("duct_20260305_143015.bmp"), "BM picture");
  EXPECT_EQ(f.dir.Read("duct_20260305_143015_2.bmp"), "BM second");
  EXPECT_EQ(f.dir.Read("duct_20260305_143015_3.bmp"), "BM third");
  EXPECT_TRUE(f.port.messages.empty());
}

TEST(FreePictureName, CountsOnFromTheFirstTakenName) {
  // The first name carries no number and the next one ends in _2, so with both taken the answer is
  // _3.
  TempDir dir;
  const std::string first = dir.File("tube_20260305_143015.png");
  EXPECT_EQ(FreePictureName(first), first);
  dir.Write("tube_20260305_143015.png", "x");
  dir.Write("tube_20260305_143015_2.png", "x");
  EXPECT_EQ(FreePictureName(first), dir.File("tube_20260305_143015_3.png"));
}

TEST(ExportPicture, PictureThatCannotBeSavedKeepsTheEarlierFile) {
  ExportFixture f;
  f.dir.Write("duct_20260305_143015.bmp", "BM earlier");
  // The surface refuses without a system error, hence "reason unknown" in the message.
  f.surface.refuseSave = true;
  ExportPicture(f.m, f.port, 1);
  // The export went for the next free name, told it, and left nothing there.
  const std::string next = f.dir.File("duct_20260305_143015_2.bmp");
  EXPECT_EQ(f.port.messages,
            Calls({"The file " + next + " could not be written: reason unknown."}));
  EXPECT_EQ(f.dir.Read("duct_20260305_143015.bmp"), "BM earlier");
  EXPECT_FALSE(std::filesystem::exists(next));
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), Calls{});
  // The picture is left blank and ordinary again.
  const Calls& calls = f.surface.calls;
  EXPECT_EQ(Calls(calls.end() - 3, calls.end()), Calls({"clear", "yield", "persistent 0"}));
}

TEST(ExportPicture, ShowsTheErrorWhereThePictureCannotGo) {
  for (const char* why : {"missing directory", "no geometry", "no picture"}) {
    ExportFixture f;
    const std::string w = why;
    if (w == "missing directory") f.m.DirPath = f.dir.File("missing");
    if (w == "no geometry") f.m.DirPath.clear();
    // The log still points to the surface, so an empty call list below also shows that the port
    // was not asked to yield.
    if (w == "no picture") f.port.picture = nullptr;
    ExportPicture(f.m, f.port, 0);
    ASSERT_FALSE(f.port.messages.empty()) << why;
    // A missing directory may bring more than one message, so the last one is examined; the other
    // two cases must give exactly one and draw nothing.
    const std::string& said = f.port.messages.back();
    EXPECT_EQ(said.rfind("An error occured opening the file\r\n", 0), 0u) << said;
    EXPECT_NE(said.find("duct_20260305_143015.bmp: "), std::string::npos) << said;
    if (w != "missing directory") {
      EXPECT_EQ(f.port.messages.size(), 1u) << why;
      EXPECT_TRUE(f.surface.calls.empty()) << why;
    }
  }
}

TEST(AskTitle, StoresTheAnswerEvenWhenEmpty) {
  RecordingPort port;
  Model m;
  m.GraphTitle = "duct";
  AskTitle(m, port);  // OK on the offered default
  EXPECT_EQ(m.GraphTitle, "duct");
  // One answer is used up per question; an empty one stands for Cancel and still replaces the
  // title.
  port.answers = {"Run 7", ""};
  AskTitle(m, port);
  EXPECT_EQ(m.GraphTitle, "Run 7");
  AskTitle(m, port);  // Cancel
  EXPECT_EQ(m.GraphTitle, "");
  EXPECT_EQ(port.prompts, Calls({"Title graph", "Title graph", "Title graph"}));
}

}  // namespace
}  // namespace dravik
