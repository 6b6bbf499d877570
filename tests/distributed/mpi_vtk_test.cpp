// Field snapshots of a model run on three processes under mpirun, as VTK reads them, against the
// snapshots of the same model run on one process: the same datasets at the same times, and the
// same cells with the same values once the pieces are merged in process order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "output/vtk_writer.h"
#include "support/mpi_run.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::TempDir;

constexpr auto kLimit = std::chrono::seconds(90);

// mpirun of `processes` dravik-run processes in `dir`.
int RunUnderMpirun(const TempDir& dir, int processes, std::vector<std::string> args) {
  return testing::MpiRunToEnd(dir, processes, std::move(args), kLimit);
}

int RunAlone(const TempDir& dir, std::vector<std::string> args) {
  return testing::Runner(dir, std::move(args)).Wait(kLimit);
}

bool VtkReaderAvailable() {
  return std::system("/usr/bin/python3 -c 'import vtkmodules.vtkIOXML' >/dev/null 2>&1") == 0;
}

// What VTK reads from the collection: every dataset, and the bounds and values of every cell,
// with the parallel files named as the files of one process.
std::string ReadWithVtk(const TempDir& dir, const std::string& collection, int cells) {
  std::string command = "/usr/bin/python3 '" DRAVIK_READ_VTK "' '" + dir.File(collection) + "'";
  for (int c = 0; c < cells; ++c) {
    // Appended piece by piece: GCC 12 warns falsely about " " + a string in release builds.
    command += ' ';
    command += std::to_string(c);
  }
  command += " > '" + dir.File("report.txt") + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << dir.Read("report.txt");
  std::string report = dir.Read("report.txt");
  for (const char* parallel : {".pvtr", ".pvtu"}) {
    for (std::size_t at = 0; (at = report.find(parallel, at)) != std::string::npos;) {
      report.erase(at + 1, 1);
    }
  }
  return report;
}

// A 3-D model of 3 x 2 cells in six layers, with a hot cell and a pressure step, so that the
// values differ from layer to layer; with `wider`, the cells of layer 3 from its second on are
// half as wide, so that the layers do not fit on one lattice.
std::string Box(const std::string& header, bool wider = false) {
  std::string text = header + "\tTT293\tDD0;10\r\nL\t\t\r\n";
  for (int layer = 0; layer < 6; ++layer) {
    if (layer == 2) {
      text += "\tTT350:WT-1\t\r\n";
    } else {
      text += layer == 3 && wider ? "\tDD1;5\t\r\n" : "\t\t\r\n";
    }
    text += layer == 4 ? "PP102000\t\t\r\n" : "\t\t\r\n";
    text += "L\t\t\r\n";
  }
  return text;
}

// A 4-D model of three groups of two layers of 3 x 2 cells.
std::string Groups(const std::string& header) {
  std::string text = header + "\tTT293\tDD0;10\r\nL\t\t\r\n";
  for (int group = 0; group < 3; ++group) {
    for (int layer = 0; layer < 2; ++layer) {
      text += group == 1 && layer == 0 ? "\tTT350:WT-1\t\r\n" : "\t\t\r\n";
      text += "\t\t\r\n";
      text += layer == 1 ? "L4\t\t\r\n" : "L\t\t\r\n";
    }
  }
  return text;
}

// The model `text` as `name` in both folders, run with `args` alone in `one` and on three
// processes in `three`.
void RunAloneAndOnThree(const TempDir& one, const TempDir& three, const std::string& name,
                        const std::string& text, std::vector<std::string> args) {
  for (const TempDir* dir : {&one, &three}) dir->Write(name, text);
  args.push_back(name);
  ASSERT_EQ(RunAlone(one, args), 0) << one.Read("stderr.txt");
  ASSERT_EQ(RunUnderMpirun(three, 3, args), 0) << three.Read("stderr.txt");
}

TEST(MpiVtk, ThreeProcessesWriteWhatOneWritesThroughAFreshRunAndARecall) {
  if (!VtkReaderAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no vtk (python3-vtk9)";
  TempDir one;
  TempDir three;
  ASSERT_NO_FATAL_FAILURE(
      RunAloneAndOnThree(one, three, "box.gmt", Box("NS1:DT0.005:NT5:ST5"), {"--vtk-every", "2"}));

  // Every process writes the piece of its own two layers, and the .pvtr lists them in order,
  // each with its extent in the whole grid.
  const std::string parallel = three.Read("box_0000004.pvtr");
  const std::size_t r0 =
      parallel.find("<Piece Extent=\"0 3 0 2 0 2\" Source=\"box_0000004_r0.vtr\"/>");
  const std::size_t r1 =
      parallel.find("<Piece Extent=\"0 3 0 2 2 4\" Source=\"box_0000004_r1.vtr\"/>");
  const std::size_t r2 =
      parallel.find("<Piece Extent=\"0 3 0 2 4 6\" Source=\"box_0000004_r2.vtr\"/>");
  ASSERT_NE(r2, std::string::npos) << parallel;
  EXPECT_LT(r0, r1);
  EXPECT_LT(r1, r2);
  EXPECT_NE(three.Read("box_0000004_r1.vtr").find("<Piece Extent=\"0 3 0 2 2 4\">"),
            std::string::npos);

  const std::string alone = ReadWithVtk(one, "box.pvd", 36);
  // 36 voxels on the 4 x 3 x 7 points of one grid, the pieces' shared layers of points merged.
  EXPECT_NE(alone.find("grid box_0000005.vtr 36 11 84\n"), std::string::npos) << alone;
  EXPECT_EQ(ReadWithVtk(three, "box.pvd", 36), alone);

  // Continued from the save at 5 for 2 more: snapshots after 6 and at the end, 7, appended.
  ASSERT_NO_FATAL_FAILURE(RunAloneAndOnThree(one, three, "box.gmt", Box("NS1:DT0.005:NT2"),
                                             {"--recall", "--vtk-every", "2"}));
  const auto entries = ParseVtkCollection(three.Read("box.pvd"));
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> files;
  for (const VtkEntry& e : *entries) files.push_back(e.file);
  EXPECT_EQ(files,
            std::vector<std::string>({"box_0000002.pvtr", "box_0000004.pvtr", "box_0000005.pvtr",
                                      "box_0000006.pvtr", "box_0000007.pvtr"}));
  EXPECT_EQ(ReadWithVtk(three, "box.pvd", 36), ReadWithVtk(one, "box.pvd", 36));
}

TEST(MpiVtk, PiecesOffTheLatticeAreUnstructuredAndHoldTheCellsOfOneProcess) {
  if (!VtkReaderAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no vtk (python3-vtk9)";
  TempDir one;
  TempDir three;
  ASSERT_NO_FATAL_FAILURE(RunAloneAndOnThree(one, three, "box.gmt", Box("NS1:DT0.005:NT2", true),
                                             {"--vtk-every", "2", "--vtk-uncompressed"}));
  const std::string parallel = three.Read("box_0000002.pvtu");
  EXPECT_NE(parallel.find("<Piece Source=\"box_0000002_r2.vtu\"/>"), std::string::npos) << parallel;
  EXPECT_EQ(three.Read("box_0000002_r0.vtu").find("compressor="), std::string::npos);
  // One process's grid has one point per distinct corner: 4 x 3 x 7 on the lattice and 8 more
  // where layer 3's narrower cells meet the layers beside it. The pieces' points are their own,
  // so only the cells are compared.
  std::string alone = ReadWithVtk(one, "box.pvd", 36);
  ASSERT_NE(alone.find("grid box_0000002.vtu 36 12 92\n"), std::string::npos) << alone;
  std::string parts = ReadWithVtk(three, "box.pvd", 36);
  for (std::string* report : {&alone, &parts}) {
    // The grid line ends in the point count.
    const std::size_t end = report->find('\n', report->find("grid "));
    ASSERT_NE(end, std::string::npos) << *report;
    const std::size_t last = report->rfind(' ', end);
    report->erase(last, end - last);
  }
  EXPECT_EQ(parts, alone);
}

TEST(MpiVtk, APieceThatAnotherProcessCannotWriteIsToldOnceByProcessZero) {
  TempDir dir;
  dir.Write("box.gmt", Box("NS1:DT0.005:NT4"));
  // A directory where process 2's piece of snapshot 2 should go: its rename fails, the run goes
  // on, and snapshot 2 is left out of the collection.
  std::filesystem::create_directory(dir.File("box_0000002_r2.vtr"));
  EXPECT_EQ(RunUnderMpirun(dir, 3, {"--vtk-every", "1", "box.gmt"}), 4);
  const std::string errors = dir.Read("stderr.txt");
  const std::size_t told = errors.find("An error occured opening the file");
  ASSERT_NE(told, std::string::npos) << errors;
  EXPECT_EQ(errors.find("An error occured opening the file", told + 1), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("./box_0000002_r2.vtr"), std::string::npos) << errors;
  EXPECT_NE(errors.find("these files could not be written: ./box_nnnnnnn_r2.vtr"),
            std::string::npos)
      << errors;
  const auto entries = ParseVtkCollection(dir.Read("box.pvd"));
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> files;
  for (const VtkEntry& e : *entries) files.push_back(e.file);
  EXPECT_EQ(files,
            std::vector<std::string>({"box_0000001.pvtr", "box_0000003.pvtr", "box_0000004.pvtr"}));
}

TEST(MpiVtk, BeyondThreeDimensionsEachPartIsWrittenByItsProcessAsOneProcessWritesIt) {
  TempDir one;
  TempDir three;
  ASSERT_NO_FATAL_FAILURE(RunAloneAndOnThree(one, three, "groups.gmt", Groups("NS1:DT0.005:NT3"),
                                             {"--vtk-every", "2"}));
  std::vector<std::string> names = {"groups.pvd"};
  for (const char* iteration : {"2", "3"}) {
    for (const char* part : {"0", "1", "2"}) {
      names.push_back(std::string("groups_000000") + iteration + "_p" + part + ".vtr");
    }
  }
  for (const std::string& name : names) {
    const std::string bytes = one.Read(name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(bytes == three.Read(name)) << name;
  }
}

}  // namespace
}  // namespace dravik
