// Draws the state a geometry file defines before any run, the way the output window shows it, and
// saves it as an image (PNG, or BMP by the name's extension): a preview of a model, and the source
// of the picture in docs/.
//
//   dravik_draw_geometry model.gmt picture.png [MinScale MaxScale]
//
// Every cell gets the built-in default properties and then its own cell codes; the header's run
// parameters and cell sizes are not read (every cell is 0.01 m along every dimension). The faces
// are closed as a run would close them: "WV0" applies to every dimension, a wall flag of 2 also
// closes the face of the lower neighbour, and the last cell along every dimension gets a wall.
// The temperature of slice 0 is drawn with dimension 1 as columns and dimension 2 as rows, on the
// scale given (degrees Celsius, 600 to 1000 when none is given).
#include <QGuiApplication>
#include <filesystem>
#include <iostream>
#include <string>

#include "display/quantities.h"
#include "display/render.h"
#include "input/cell_codes.h"
#include "input/geometry_reader.h"
#include "model/text_format.h"
#include "shell/image_surface.h"

namespace {

using namespace dravik;

class ConsolePort : public UserPort {
 public:
  void Message(std::string_view text) override { std::cerr << text << "\n"; }
  std::string Ask(std::string_view, std::string_view defaultAnswer) override {
    return std::string(defaultAnswer);
  }
  void SetStatusText(std::string_view) override {}
  void Yield() override {}
  Surface* Picture() override { return &surface; }

  ImageSurface surface;
};

void GiveDefaults(Model& m, int32_t c) {
  m.TT[c] = 298.15f;
  m.PP[c] = 101300;
  m.RH[c] = 1;
  m.CP[c] = 1000;
  m.LA[c] = 0.02f;
  m.ET[c] = 0.00001f;
  m.HH[c] = 1;
  m.CC(0, c) = 1;
  for (int k = 1; k <= m.nDim; ++k) m.DD(k, c) = 0.01f;
}

bool ApplyCellTexts(Model& m, UserPort& port) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
    GiveDefaults(m, c);
    const GridPlace place = CellGridPlace(m, c);
    const bool ok = ForEachDefinition(m.Grid.Field(place.line, place.field), [&](std::string& d) {
      if (const auto error = ApplyCellCodes(m, d, c)) {
        port.Message("Cell " + FormatWhole(c) + ": " + Describe(*error));
        return false;
      }
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

void CloseFacesAndPlaceCells(Model& m) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
    for (int k = 1; k <= m.nDim; ++k) {
      if (m.WV(0, c) != 0) m.WV(k, c) = m.WV(0, c);
      if (m.WV(k, c) == 2) {
        if (HasLowerNeighbour(m, c, k)) m.WV(k, c - m.Stride[k]) = 1;
        m.WV(k, c) = 1;
      }
      if (!HasUpperNeighbour(m, c, k) && m.WV(k, c) == 0) m.WV(k, c) = 1;
      m.Pos(k, c) =
          HasLowerNeighbour(m, c, k)
              ? ToSingle(static_cast<double>(m.Pos(k, c - m.Stride[k])) + m.DD(k, c - m.Stride[k]))
              : 0.0f;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::cerr << "usage: dravik_draw_geometry model.gmt picture.png [MinScale MaxScale]\n";
    return 2;
  }
  PreferOffscreenPlatform();
  QGuiApplication app(argc, argv);

  const std::filesystem::path geometry = std::filesystem::absolute(argv[1]);
  ConsolePort port;
  Model m;
  m.BatchMode = 1;  // no structure summary
  if (!ReadGeometry(m, port, geometry.parent_path().string(), geometry.filename().string())) {
    return 1;
  }
  if (m.nDim < 2) {
    std::cerr << "The preview draws structures of two or more dimensions\n";
    return 1;
  }
  FillStrides(m);
  GiveDefaults(m, 0);
  if (!ApplyCellTexts(m, port)) return 1;
  CloseFacesAndPlaceCells(m);

  m.DispQuantity = kTemperature;
  m.MinScale = argc == 5 ? ToSingle(ReadNumber(argv[3])) : 600.0f;
  m.MaxScale = argc == 5 ? ToSingle(ReadNumber(argv[4])) : 1000.0f;
  m.ColRowDim = {1, 2};
  for (int k = 1; k <= m.nDim; ++k) {
    m.DimZoom[k] = 1;
    m.DimSlice[k] = k == 1 ? -2 : k == 2 ? -1 : 0;
  }
  // The display text file goes to the temporary directory, not beside the geometry.
  m.DirPath = std::filesystem::temp_directory_path().string();

  port.surface.Clear();
  RenderSlice(m, port);
  if (!port.surface.Image().save(QString::fromLocal8Bit(argv[2]))) {
    std::cerr << "An error occured opening the file\n";
    return 1;
  }
  return 0;
}
