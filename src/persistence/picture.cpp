#include "persistence/picture.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "display/render.h"
#include "display/surface.h"
#include "io/atomic_file.h"
#include "io/write_failure.h"
#include "model/text_format.h"

namespace dravik {

std::string PictureFileName(const Model& m, const LocalDateTime& time, std::string_view extension) {
  std::string name = m.BaseName + "_";
  AppendPadded(name, time.year, 4);
  AppendPadded(name, time.month, 2);
  AppendPadded(name, time.day, 2);
  name += '_';
  AppendPadded(name, time.hour, 2);
  AppendPadded(name, time.minute, 2);
  AppendPadded(name, time.second, 2);
  name += extension;
  return OutputPath(m, name);
}

std::string FreePictureName(const std::string& path) {
  std::error_code ec;
  // With an error code passed in, a failed check returns false instead of throwing, so a path that
  // cannot be examined counts as free.
  if (!std::filesystem::exists(path, ec)) return path;
  const std::filesystem::path p(path);
  const std::string extension = p.extension().string();
  // Cut from the whole path, so the directory stays in front: out/tube_1.bmp gives out/tube_1, and
  // the first candidate is out/tube_1_2.bmp.
  const std::string stem = path.substr(0, path.size() - extension.size());
  for (int n = 2;; ++n) {
    std::string next = stem + "_" + FormatWhole(n) + extension;
    // The limit ends the search: the name numbered 1000000 is returned even if it is taken.
    if (!std::filesystem::exists(next, ec) || n == 1000000) return next;
  }
}

void ExportPicture(Model& m, UserPort& port, int16_t announce) {
  // Part 0 draws and saves the picture; the other parts take part in the drawing whenever it
  // comes to that, which part 0 tells them first.
  const Peers& peers = *m.Part.peers;
  bool drawing = false;
  if (peers.IsFirst()) {
    ExportPicture(m, port, announce, [&] {
      drawing = true;
      peers.Broadcast(drawing);
      RenderSlice(m, port);
    });
    if (!drawing) peers.Broadcast(drawing);
    return;
  }
  peers.Broadcast(drawing);
  if (drawing) RenderSlice(m, port);
}

void ExportPicture(Model& m, UserPort& port, int16_t announce,
                   const std::function<void()>& render) {
  const LocalDateTime now = port.Now();
  Surface* pic = port.Picture();
  const std::string extension = pic != nullptr ? pic->ImageExtension() : ".bmp";
  const std::string named = PictureFileName(m, now, extension);
  // Every picture of a run has a name of its own; a failure is told once for all of them.
  const std::string series = OutputPath(m, m.BaseName + "_yyyymmdd_hhmmss" + extension);
  const auto refuse = [&](const char* reason) {
    if (RecordWriteFailure(m, series)) {
      port.Message(OpenErrorLines(named, reason));
    }
  };
  if (pic == nullptr) {
    refuse("there is no picture to save");
    return;
  }
  // Without an imported geometry the name has no directory and the picture would land wherever
  // the program happens to run.
  if (m.DirPath.empty()) {
    refuse("no geometry has been imported");
    return;
  }
  const std::string path = FreePictureName(named);

  pic->Clear();
  pic->SetPersistent(true);
  render();
  const std::optional<FileFailure> failure =
      ReplaceFile(path, [pic](const std::string& temp) { return pic->SaveImage(temp); });
  pic->Clear();
  port.Yield();
  pic->SetPersistent(false);

  if (failure) {
    ReportWriteFailure(m, port, path, *failure, false, series);
  } else if (announce == 1) {
    port.Message(path + " created");
  }
}

void AskTitle(Model& m, UserPort& port) {
  m.GraphTitle = port.Ask("Title graph", m.GraphTitle);
}

}  // namespace dravik
