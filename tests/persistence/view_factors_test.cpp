/*
 * Feeds small hand-written view factor files to the import and checks the links that end up in the
 * model. A file holds two header values, a link count and then four numbers per link: two cells
 * and two factors, whose product is stored. The fixture writes the text, clears old messages and
 * imports, so each check sees the messages of one import. Most of the failure cases import a good
 * file first, to show that a refused one changes nothing.
 */
#include "persistence/view_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/geometry_reader.h"
#include "support/unreadable.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

// A tube of four cells with its view factor file written by each test.
struct Fixture : testing::Session {
  // Four cells set the range that the refusal messages quote, 0 to 4.
  Fixture() : Session(testing::Row1D("NT1", {"", "", "", ""}), "tube.gmt") {}
  bool Import(const std::string& text) {
    dir.Write("tube_rad", text);
    port.messages.clear();
    return ImportViewFactors(model, port);
  }
};

TEST(ViewFactors, RecordsMaySpreadOverLinesInAnyWay) {
  // The same numbers are split by spaces, commas, tabs, blank lines and lone CR or LF. The
  // trailing 99 99 in the last layout lies beyond the two announced links and is ignored.
  const std::string layouts[] = {
      "7 8 2 1 2 0.5 0.25 4 -3 2 3\r\n",
      "7\r\n8\r\n2\r\n1\r\n2\r\n.5\r\n.25\r\n4\r\n-3\r\n2\r\n3\r\n",
      "7,8,2\r\n\r\n1,2, 0.5\t0.25\n4 -3\r2,3 99 99",
  };
  for (const std::string& text : layouts) {
    Fixture f;
    ASSERT_TRUE(f.Import(text)) << text;
    const Model& m = f.model;
    EXPECT_EQ(f.port.messages, std::vector<std::string>{"2 Viewfactors imported"});
    EXPECT_EQ(m.RadN, 2);
    EXPECT_EQ(m.RadOn, 1);
    // Links are numbered from 1, so two links need three slots and slot 0 holds none.
    ASSERT_EQ(m.RadCell.size(), 3u);
    EXPECT_EQ(m.RadCell[1], (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(m.RadCell[2], (std::array<int32_t, 2>{4, -3}));
    // The two factors of a link are multiplied: 0.5 * 0.25 = 0.125, and 2 * 3 = 6 for the second
    // link.
    EXPECT_EQ(m.RadF[1], 0.125f);
    EXPECT_EQ(m.RadF[2], 6.0f);
    EXPECT_DOUBLE_EQ(m.SigmaRoot4, std::pow(5.67e-08, 0.25));
  }
}

TEST(ViewFactors, ASecondFileReplacesTheLinksAndZeroLinksIsAFile) {
  Fixture f;
  ASSERT_TRUE(f.Import("0 0 2 1 2 1 1 3 4 1 1"));
  ASSERT_TRUE(f.Import("0 0 0"));
  EXPECT_EQ(f.port.messages, std::vector<std::string>{"0 Viewfactors imported"});
  // A count of zero is a valid file: the two earlier links go, yet RadOn stays 1.
  EXPECT_EQ(f.model.RadN, 0);
  EXPECT_EQ(f.model.RadOn, 1);
}

TEST(ViewFactors, RefusedFilesKeepThePreviousLinks) {
  struct Case {
    const char* text;
    const char* problem;  // what the message says after the file name
  };
  // In the first case the count promises two links, link 1 takes 1 2 1 1, and the 3 is all that is
  // left for link 2. Negative cells are allowed, as -3 above shows, but their magnitude must stay
  // within the cell count, so -5 is refused. 1e10 is whole but too large for a 32-bit integer.
  const Case cases[] = {
      {"0 0 2 1 2 1 1 3", " ends where the second cell of link 2 of 2 was expected."},
      {"0 0 1 1 x 1 1",
       " holds \"x\" on line 1 where the second cell of link 1 of 1 was expected."},
      {"0 0 -1", " gives a negative number of links (-1)."},
      {"0 0 1 5 1 1 1", " names cell 5 in link 1, outside the model's cells 0 to 4."},
      {"0 0 1 1 -5 1 1", " names cell -5 in link 1, outside the model's cells 0 to 4."},
      {"0 0 1e10", " holds 10000000000 where the number of links (a whole number) was expected."},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Cells 2 and 3 form a link that none of the refused texts contains, so a partial load would
    // show.
    ASSERT_TRUE(f.Import("0 0 1 2 3 1 1"));
    EXPECT_FALSE(f.Import(c.text)) << c.text;
    const std::string expected = "The view factor file " + f.dir.File("tube_rad") + c.problem +
                                 " The previous view factors stay.";
    EXPECT_EQ(f.port.messages, std::vector<std::string>{expected});
    EXPECT_EQ(f.model.RadN, 1);
    EXPECT_EQ(f.model.RadCell[1], (std::array<int32_t, 2>{2, 3}));
  }
}

TEST(ViewFactors, NeedsAGeometryAndAFile) {
  testing::RecordingPort port;
  Model none;
  EXPECT_FALSE(ImportViewFactors(none, port));
  Fixture f;
  EXPECT_FALSE(ImportViewFactors(f.model, f.port));
  EXPECT_EQ(port.messages, std::vector<std::string>{"select an inputrange first"});
  EXPECT_EQ(f.port.messages.back(), "An error occured opening the file\r\n" +
                                        f.dir.File("tube_rad") + ": No such file or directory");
  EXPECT_EQ(f.model.RadOn, 0);
}

// A directory or FIFO is refused at the open (without waiting on the FIFO), a read error is
// reported with the system's reason; the links imported before stay.
TEST(ViewFactors, UnreadableFileKeepsThePreviousLinks) {
  Fixture f;
  ASSERT_TRUE(f.Import("0 0 1 1 2 1 1"));
  const std::string path = f.dir.File("tube_rad");
  // Repeats the import on whatever now stands at the path, checks that the first link survived,
  // and hands back the messages for comparison.
  const auto again = [&] {
    f.port.messages.clear();
    EXPECT_FALSE(ImportViewFactors(f.model, f.port));
    EXPECT_EQ(f.model.RadN, 1);
    EXPECT_EQ(f.model.RadCell[1], (std::array<int32_t, 2>{1, 2}));
    return f.port.messages;
  };
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(again(), std::vector<std::string>{"An error occured opening the file\r\n" + path +
                                              ": Is a directory"});
  std::filesystem::remove(path);
  {
    // The block ends the FIFO's lifetime before the symlink is made, since create_symlink throws
    // if the path still exists.
    testing::Fifo fifo(path);
    EXPECT_EQ(again(), std::vector<std::string>{"An error occured opening the file\r\n" + path +
                                                ": Not a regular file (a FIFO)"});
    EXPECT_FALSE(fifo.Released()) << "the open waited on the FIFO";
  }
  // On Linux this file opens normally, but reading at offset 0 fails with an I/O error because
  // that address is not mapped, so the failure comes after the open.
  std::filesystem::create_symlink("/proc/self/mem", path);
  EXPECT_EQ(again(), std::vector<std::string>{"The view factor file " + path +
                                              " could not be read on where the first header "
                                              "value was expected: Input/output error. The "
                                              "previous view factors stay."});
}

TEST(ViewFactors, LinksAreCheckedAgainstTheCurrentModel) {
  Fixture f;
  ASSERT_TRUE(f.Import("0 0 2 1 -2 1 1 4 0 1 1"));
  EXPECT_EQ(FirstLinkOutside(f.model), 0);
  f.model.nCells = 3;  // as after importing a smaller geometry
  // The result is the number of the first offending link, or 0 for none. With three cells, link 1
  // (1, -2) still fits, while cell 4 in link 2 does not.
  EXPECT_EQ(FirstLinkOutside(f.model), 2);
}

}  // namespace
}  // namespace dravik
