/*
 * Checks the imported view-factor links against the model's cell numbers and, if one lies outside,
 * drops the whole set and tells the user which.
 */
#include "input/radiation_links.h"

#include <cstddef>

#include "model/text_format.h"

namespace dravik {

bool DropLinksOutsideModel(Model& m, UserPort& port) {
  const int32_t link = FirstLinkOutside(m);
  if (link == 0) return false;
  const auto& cells = m.RadCell[static_cast<std::size_t>(link)];
  const std::string message =
      "The view factors imported before do not fit this model: link " + FormatWhole(link) +
      " joins cells " + FormatWhole(cells[0]) + " and " + FormatWhole(cells[1]) +
      ", outside its cells 0 to " + FormatWhole(WholeCells(m)) +
      ". They were dropped; use \"import rad\" to import view factors for this model.";
  // The message must be complete by now, as cells refers into RadCell.
  m.RadN = 0;
  m.RadCell.assign(1, {0, 0});
  m.RadF.assign(1, 0.0f);
  port.Message(message);
  return true;
}

}  // namespace dravik
