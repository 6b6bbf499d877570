// The files of a model shared among processes, each written and read by process 0 alone with
// the cells' values sent to it by the part that owns them: the state file, the display table
// and picture, and the run log. Every process calls each of these at once.
#pragma once

#include <cstdint>

#include "distributed/part_session.h"
#include "model/model.h"

namespace dravik {

// SaveState of the whole model; true on every process when the file was written.
bool SaveStatePart(Model& m, PartSession& session);
// RecallState of the whole model: process 0 reads the file and hands each part its cells.
bool RecallStatePart(Model& m, PartSession& session);

// RenderSlice, ExportPicture and WriteLogRecord of the whole model.
void RenderSlicePart(Model& m, PartSession& session);
void ExportPicturePart(Model& m, PartSession& session, int16_t announce);
void WriteLogRecordPart(Model& m, PartSession& session);

// The part that owns whole-model cell c, and the whole-model cells [begin, end) part r owns.
int PartOfCell(const Model& m, int32_t c);
struct CellSpan {
  int32_t begin, end;
};
CellSpan OwnedCells(const Model& m, int part);

}  // namespace dravik
