/*
 * Writes small models as VTK snapshots through VtkSeries and checks what can be read back. Duct
 * fills a model whose cells differ in their values; Begin starts or recalls a series, and a
 * successful Write leaves a snapshot and an updated duct.pvd. The VtkWriter tests pass that
 * collection to a Python script, and ReadWithVtk sorts the printed report into words to look up;
 * without the VTK module they skip. The VtkSeries tests use no Python and read the collection with
 * ParseVtkCollection. Model cells count from 1 and those of VTK from 0, so cell 5 is asked for as
 * index 4.
 */
#include "output/vtk_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_port.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::TempDir;

// Widths along dimension 1 of the cells of the two rows of a duct.
using Widths = std::array<std::array<float, 3>, 2>;
// Every cell its own size: the rows do not fit together.
constexpr Widths kOwnWidths = {{{0.5f, 0.25f, 1.0f}, {0.1f, 0.2f, 0.3f}}};

// A 3 x 2 duct of cells `widths` wide, 0.25 and 0.75 high, one species and some flags, at
// iteration 100 of 0.01 s.
Model Duct(const TempDir& dir, const Widths& widths = kOwnWidths) {
  Model m = testing::MakeSetUpModel({3, 2}, 1);
  m.DirPath = dir.Path();
  for (int32_t c = 1; c <= m.nCells; ++c) {
    const int col = CellCoord(m, c, 1);
    const int row = CellCoord(m, c, 2);
    m.DD(1, c) = widths[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    m.DD(2, c) = row == 0 ? 0.25f : 0.75f;
    // A cell starts where its lower neighbour ends, so the loop must run in ascending order: the
    // neighbour is c - 1 along dimension 1 and c - 3 along dimension 2, a row being 3 cells long.
    m.Pos(1, c) = col == 0 ? 0.0f : m.Pos(1, c - 1) + m.DD(1, c - 1);
    m.Pos(2, c) = row == 0 ? 0.0f : m.Pos(2, c - 3) + m.DD(2, c - 3);
    // Temperature and pressure differ from cell to cell, so that a value stored for the wrong cell
    // shows: cell 5 gets 305.5 K and 101305 Pa.
    m.TT[c] = 300.5f + static_cast<float>(c);
    m.PP[c] = 101300.0f + static_cast<float>(c);
    m.RH[c] = 1.25f;
    m.Vel(1, c) = 0.5f * static_cast<float>(c);
    m.Vel(2, c) = -0.25f;
    m.CC(1, c) = 0.125f;
    m.CC(0, c) = 0.875f;
  }
  // Both flags sit on the cell that the read-back test looks up; the negative one would also show
  // a lost sign.
  m.WT[5] = -1;
  m.WV(2, 5) = 1;
  m.DT = 0.01f;
  m.IterCount = 100;
  return m;
}

// What read_vtk.py printed, by its first three words ("grid tube_0000100.vtu 6", "value ...").
struct VtkReport {
  // The words after "dataset", one entry per line in printed order: time, part, file name.
  std::vector<std::vector<std::string>> datasets;
  // The remaining words of a line under its leading ones; a "value" line needs a fourth word in
  // its key, the cell index, since the third is the field name.
  std::map<std::string, std::vector<std::string>> lines;
};

// The shell returns 0 only if this interpreter starts and the import succeeds. ReadWithVtk runs
// the same /usr/bin/python3, so the answer holds for it too.
bool VtkReaderAvailable() {
  return std::system("/usr/bin/python3 -c 'import vtkmodules.vtkIOXML' >/dev/null 2>&1") == 0;
}

// Runs the script on a collection for the cell index in `cells` and parses what it printed. A
// failing script does not stop the caller here: the expectation fails, and a key missing from the
// report then makes at() throw.
VtkReport ReadWithVtk(const TempDir& dir, const std::string& collection, const std::string& cells) {
  const std::string out = dir.File("report.txt");
  // Standard error goes into the report as well, so that a failure message shows what the script
  // complained about.
  const std::string command = "/usr/bin/python3 '" DRAVIK_READ_VTK "' '" + collection + "' " +
                              cells + " > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << dir.Read("report.txt");
  VtkReport report;
  std::istringstream in(dir.Read("report.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w[0] == "dataset") {
      report.datasets.push_back({w.begin() + 1, w.end()});
    } else if (w.size() > 2) {
      // For example "value duct_0000100.vtu WT 4 -1.0" is stored as "-1.0" under its first four
      // words. Lines of one or two words other than "dataset" lines are dropped.
      std::string key = w[0] + " " + w[1] + " " + w[2];
      std::size_t rest = 3;
      if (w[0] == "value") key += " " + w[rest++];
      report.lines[key] = {w.begin() + static_cast<std::ptrdiff_t>(rest), w.end()};
    }
  }
  return report;
}

// Narrows the printed number to single precision, so that it can be compared exactly with a float
// literal such as 32.35f.
float AsFloat(const std::string& text) {
  return static_cast<float>(std::stod(text));
}

TEST(VtkWriter, VtkReadsBackCellsBoundsAndFieldsAndTheCollectionTimes) {
  if (!VtkReaderAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no vtk (python3-vtk9)";
  TempDir dir;
  Model m = Duct(dir);
  RecordingPort port;
  VtkSeries series;
  series.Begin(m, false, port);
  ASSERT_TRUE(series.Write(m, port));
  m.IterCount = 250;
  // Changed between the two snapshots, so the older file must still hold the old temperature and
  // the newer one the new.
  m.TT[5] = 400.0f;
  ASSERT_TRUE(series.Write(m, port));
  EXPECT_TRUE(port.messages.empty());

  const VtkReport r = ReadWithVtk(dir, dir.File("duct.pvd"), "4");
  using Words = std::vector<std::string>;
  ASSERT_EQ(r.datasets.size(), 2u);
  EXPECT_EQ(r.datasets[0], Words({"1", "0", "duct_0000100.vtu"}));
  // The time is the iteration times DT: 250 x 0.01 = 2.5.
  EXPECT_EQ(r.datasets[1], Words({"2.5", "0", "duct_0000250.vtu"}));
  // Six quads on 15 points: the rows share only their corners at x = 0, so the middle line of
  // nodes holds 1 + 2 + 2 + 2 of them.
  EXPECT_EQ(r.lines.at("grid duct_0000100.vtu 6"), Words({"9", "15"}));

  // Cell 5 (index 4) is the middle cell of the second row: x from 0.1 to 0.1 + 0.2 (summed as
  // the set-up sums the positions), y from 0.25 to 1.
  const Words bounds = r.lines.at("bounds duct_0000250.vtu 4");
  ASSERT_EQ(bounds.size(), 6u);
  // Compared exactly, as doubles made from single-precision sums: the coordinates must come
  // through the file and the report without losing digits.
  EXPECT_EQ(std::stod(bounds[0]), static_cast<double>(0.1f));
  EXPECT_EQ(std::stod(bounds[1]), static_cast<double>(0.1f + 0.2f));
  EXPECT_EQ(std::stod(bounds[2]), 0.25);
  EXPECT_EQ(std::stod(bounds[3]), 1.0);
  EXPECT_EQ(std::stod(bounds[4]), 0.0);

  // Kelvin in the model, Celsius in the file: 305.5 - 273.15 = 32.35, and 400 - 273.15 = 126.85 in
  // the second snapshot.
  EXPECT_EQ(AsFloat(r.lines.at("value duct_0000100.vtu Temperature_[C] 4")[0]), 32.35f);
  EXPECT_EQ(AsFloat(r.lines.at("value duct_0000250.vtu Temperature_[C] 4")[0]), 126.85f);
  EXPECT_EQ(AsFloat(r.lines.at("value duct_0000250.vtu Pressure_[Pa] 4")[0]), 101305.0f);
  // Cell 5 moves at (0.5 x 5, -0.25); the file's vectors have three components, so a 2-D model
  // gets a zero third one.
  EXPECT_EQ(r.lines.at("value duct_0000250.vtu Velocity_[m/s] 4"), Words({"2.5", "-0.25", "0.0"}));
  EXPECT_EQ(AsFloat(r.lines.at("value duct_0000250.vtu CC_1 4")[0]), 0.125f);
  EXPECT_EQ(r.lines.at("value duct_0000250.vtu WT 4"), Words({"-1.0"}));
  EXPECT_EQ(r.lines.at("value duct_0000250.vtu WV_2 4"), Words({"1.0"}));
}

TEST(VtkWriter, CellsWhoseCornersMakeOneLatticeAreARectilinearGridReadAlikeCompressedOrNot) {
  if (!VtkReaderAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no vtk (python3-vtk9)";
  struct Case {
    const char* what;
    Widths widths;
    const char* file;
    std::vector<std::string> grid;  // cell type and point count
  };
  // VTK cell type 8 is a pixel, the axis-aligned cell of a rectilinear grid, and 9 a general quad.
  // A shared lattice of 3 x 2 cells has 4 x 3 = 12 points; an upper corner that no longer fits
  // adds one, giving 13.
  const Case cases[] = {
      {"every column one width",
       {{{0.5f, 0.25f, 1.0f}, {0.5f, 0.25f, 1.0f}}},
       "duct_0000100.vtr",
       {"8", "12"}},
      // The rows fit together but for the last cell, which a look at the first row would miss;
      // its upper corner on the middle line of nodes is a point of its own.
      {"the last cell wider",
       {{{0.5f, 0.25f, 1.0f}, {0.5f, 0.25f, 2.0f}}},
       "duct_0000100.vtu",
       {"9", "13"}},
      {"every cell its own width", kOwnWidths, "duct_0000100.vtu", {"9", "15"}},
  };
  for (const Case& c : cases) {
    std::string report[2];
    std::string head[2];
    // The flag doubles as the index into report and head: 0 is plain, 1 compressed. Each pass has
    // a directory of its own, so neither can read the other's files.
    for (bool compress : {false, true}) {
      TempDir dir;
      Model m = Duct(dir, c.widths);
      RecordingPort port;
      VtkSeries series(VtkFormat{compress});
      series.Begin(m, false, port);
      ASSERT_TRUE(series.Write(m, port)) << c.what;
      const VtkReport r = ReadWithVtk(dir, dir.File("duct.pvd"), "5");
      EXPECT_EQ(r.lines.at(std::string("grid ") + c.file + " 6"), c.grid) << c.what;
      // Cell 6, the last one, ends where the widths of its row add up to.
      const std::array<float, 3>& row = c.widths[1];
      // Added left to right in single precision, the order in which Duct sums the positions;
      // another order could differ in the last bit.
      EXPECT_EQ(std::stod(r.lines.at(std::string("bounds ") + c.file + " 5")[1]),
                static_cast<double>(row[0] + row[1] + row[2]))
          << c.what;
      EXPECT_EQ(AsFloat(r.lines.at(std::string("value ") + c.file + " Temperature_[C] 5")[0]),
                33.35f)
          << c.what;
      report[compress] = dir.Read("report.txt");
      // The compressor is an attribute of the opening VTKFile element, so the start of the file is
      // enough to look for it.
      head[compress] = dir.Read(c.file).substr(0, 200);
    }
    EXPECT_EQ(report[0], report[1]) << c.what;
    EXPECT_EQ(head[0].find("vtkZLibDataCompressor"), std::string::npos) << c.what;
    EXPECT_NE(head[1].find("compressor=\"vtkZLibDataCompressor\""), std::string::npos) << c.what;
  }
}

TEST(VtkWriter, ABoxSnapshotSharesItsPointsAndTakesAtMostSixtyBytesACell) {
  if (!VtkReaderAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no vtk (python3-vtk9)";
  constexpr int kX = 40, kY = 30, kZ = 20;
  std::size_t bytes[2] = {};
  for (bool compress : {false, true}) {
    TempDir dir;
    Model m = testing::MakeSetUpModel({kX, kY, kZ}, 1);
    m.DirPath = dir.Path();
    m.IterCount = 7;
    // Temperatures that repeat every 97 cells vary from one cell to the next, yet leave the
    // compressor something to find.
    for (int32_t c = 1; c <= m.nCells; ++c) m.TT[c] = 300.0f + static_cast<float>(c % 97);
    RecordingPort port;
    VtkSeries series(VtkFormat{compress});
    series.Begin(m, false, port);
    ASSERT_TRUE(series.Write(m, port));
    bytes[compress] = dir.Read("duct_0000007.vtr").size();
    const VtkReport r = ReadWithVtk(dir, dir.File("duct.pvd"), "23999");
    // Type 11 is a voxel. With shared corners the box has 41 x 31 x 21 = 26691 points, against 8 x
    // 24000 if every cell brought its own.
    EXPECT_EQ(r.lines.at("grid duct_0000007.vtr 24000"),
              std::vector<std::string>({"11", std::to_string((kX + 1) * (kY + 1) * (kZ + 1))}));
    const std::vector<std::string> last = r.lines.at("bounds duct_0000007.vtr 23999");
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(std::stod(last[1]), kX * 0.5);
    EXPECT_EQ(std::stod(last[3]), kY * 0.25);
    EXPECT_EQ(std::stod(last[5]), kZ * 0.125);
    // 24000 % 97 is 41, so the last cell is at 341 K, or 67.85 C.
    EXPECT_EQ(AsFloat(r.lines.at("value duct_0000007.vtr Temperature_[C] 23999")[0]),
              static_cast<float>(300.0 + 24000 % 97 - 273.15));
  }
  // The limit, 60 x 24000 = 1440000 bytes, is for the plain file; the compressed one only has to
  // be smaller.
  EXPECT_LE(bytes[0], 60u * kX * kY * kZ);
  EXPECT_LT(bytes[1], bytes[0]);
}

// The fourth dimension has 3 coordinates, so one Write makes three files of 2 x 2 x 1 cells and
// three collection entries with the same time, told apart by part number and a name such as
// "x4=2". Both count from 0.
TEST(VtkWriter, ModelsBeyondThreeDimensionsWriteOnePartPerHigherCoordinate) {
  if (!VtkReaderAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no vtk (python3-vtk9)";
  TempDir dir;
  Model m = testing::MakeSetUpModel({2, 2, 1, 3});
  m.DirPath = dir.Path();
  m.DT = 0.5f;
  m.IterCount = 3;
  for (int32_t c = 1; c <= m.nCells; ++c) m.PP[c] = static_cast<float>(c);
  RecordingPort port;
  VtkSeries series;
  series.Begin(m, false, port);
  ASSERT_TRUE(series.Write(m, port));
  ASSERT_EQ(series.Entries().size(), 3u);
  EXPECT_EQ(series.Entries()[2].name, "x4=2");

  const VtkReport r = ReadWithVtk(dir, dir.File("duct.pvd"), "1");
  using Words = std::vector<std::string>;
  ASSERT_EQ(r.datasets.size(), 3u);
  EXPECT_EQ(r.datasets[2], Words({"1.5", "2", "duct_0000003_p2.vtr"}));
  EXPECT_EQ(r.lines.at("grid duct_0000003_p2.vtr 4"), Words({"11", "18"}));  // voxels
  // The second cell of section 2 is cell 2 + 2 * 4.
  EXPECT_EQ(r.lines.at("value duct_0000003_p2.vtr Pressure_[Pa] 1"), Words({"10.0"}));
  // The sections are 1 wide and lie 1.2 apart along dimension 1: that cell from 0.5 + 2.4.
  const Words bounds = r.lines.at("bounds duct_0000003_p2.vtr 1");
  ASSERT_EQ(bounds.size(), 6u);
  EXPECT_EQ(std::stod(bounds[0]), 0.5 + 2 * (1.0 + 0.2));
  EXPECT_EQ(std::stod(bounds[1]), 1.0 + 2 * (1.0 + 0.2));
  EXPECT_EQ(std::stod(bounds[3]), 0.25);
}

// Recalling reads duct.pvd back and keeps the entries up to the model's current iteration: at 200
// the times 1 and 2 stay and 3 goes, and the next snapshot adds 2.5. Begin therefore has to come
// after IterCount is set.
TEST(VtkSeries, ARecalledRunKeepsTheSnapshotsUpToItsStartAndAppends) {
  TempDir dir;
  Model m = Duct(dir);
  RecordingPort port;
  VtkSeries first;
  first.Begin(m, false, port);
  for (int32_t iteration : {100, 200, 300}) {
    m.IterCount = iteration;
    ASSERT_TRUE(first.Write(m, port));
  }
  // Saved at 200, stopped at 300: the continued run starts again from 200.
  m.IterCount = 200;
  VtkSeries second;
  second.Begin(m, true, port);
  m.IterCount = 250;
  ASSERT_TRUE(second.Write(m, port));
  ASSERT_TRUE(second.Write(m, port));  // once per iteration
  const auto read = ParseVtkCollection(dir.Read("duct.pvd"));
  ASSERT_TRUE(read.has_value());
  std::vector<double> times;
  for (const VtkEntry& e : *read) times.push_back(e.time);
  EXPECT_EQ(times, std::vector<double>({1, 2, 2.5}));

  // A fresh run starts a new collection.
  VtkSeries fresh;
  // Without recall the three entries already in duct.pvd are ignored, and the first Write replaces
  // the collection.
  fresh.Begin(m, false, port);
  m.IterCount = 1;
  ASSERT_TRUE(fresh.Write(m, port));
  EXPECT_EQ(ParseVtkCollection(dir.Read("duct.pvd"))->size(), 1u);
  EXPECT_TRUE(port.messages.empty());
}

TEST(VtkSeries, CollectionTextRoundTripsAndAStrangeOneIsReplaced) {
  // The file name holds the characters that XML must escape, and 1e-05 has to come back as the
  // same double, because the entries are compared for equality.
  const std::vector<VtkEntry> entries = {{0.25, 0, "a&b <\"c\">.vtu", ""},
                                         {1e-05, 3, "d.vtu", "x4=1 x5=0"}};
  EXPECT_EQ(ParseVtkCollection(VtkCollectionText(entries)), entries);
  EXPECT_FALSE(ParseVtkCollection("not xml").has_value());

  TempDir dir;
  Model m = Duct(dir);
  // The elements are never closed, so recalling finds a collection it cannot parse. That costs one
  // message, not the run: writing goes on with an empty list.
  dir.Write("duct.pvd", "<VTKFile type=\"Collection\"><Collection><DataSet file=\"x\"/>");
  RecordingPort port;
  VtkSeries series;
  series.Begin(m, true, port);
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_NE(port.messages[0].find("cannot be read; it is started anew"), std::string::npos);
  ASSERT_TRUE(series.Write(m, port));
  EXPECT_EQ(ParseVtkCollection(dir.Read("duct.pvd"))->size(), 1u);
}

TEST(VtkSeries, ADirectoryInPlaceOfTheCollectionIsReportedWhenItCannotBeReplaced) {
  TempDir dir;
  Model m = Duct(dir);
  std::filesystem::create_directory(dir.File("duct.pvd"));
  RecordingPort port;
  VtkSeries series;
  // With recall on, the directory is in the way of both the reading here and the replacing in
  // Write, yet only one message may come of it.
  series.Begin(m, true, port);
  EXPECT_FALSE(series.Write(m, port));
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0],
            "An error occured opening the file\r\n" + dir.File("duct.pvd") + ": Is a directory");
}

TEST(VtkSeries, AnUnwritableDirectoryIsReportedOnce) {
  TempDir dir;
  Model m = Duct(dir);
  m.DirPath = dir.File("missing");
  RecordingPort port;
  VtkSeries series;
  series.Begin(m, false, port);
  EXPECT_FALSE(series.Write(m, port));
  // A new iteration, so the second Write is a real attempt: it fails again but adds no message.
  m.IterCount = 200;
  EXPECT_FALSE(series.Write(m, port));
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0].rfind("An error occured opening the file\r\n", 0), 0u);
}

}  // namespace
}  // namespace dravik
