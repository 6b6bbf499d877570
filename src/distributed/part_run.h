// A run of a model shared among processes: the set-up, the stages with their halo and radiation
// exchanges, and the end-of-iteration actions, each process on its own part, with the same
// results bit for bit as one process running the whole model.
#pragma once

#include "distributed/part_session.h"
#include "model/model.h"

namespace dravik {

// The front end's work at the end of every iteration, on every process at once (any exchange
// it makes, every process makes).
class PartFrontEnd {
 public:
  virtual ~PartFrontEnd() = default;
  virtual void IterationEnded(Model&, PartSession&) {}
};

// The run set-up of every part (RunSetup), agreed among them; then the positions along the
// slowest dimension, which add up across the parts, and the halo slices of every array.
bool SetUpPart(Model& m, PartSession& session);

// RunSimulation of a shared model; every process calls it at once.
bool RunPart(Model& m, PartSession& session, PartFrontEnd& front);
// ContinueRun of a shared model.
bool ContinuePart(Model& m, PartSession& session, PartFrontEnd& front);

// The derived quantities of this part's own cells from slot WorkSlot and then its halo slices,
// with the negative-density messages in cell order, as UpdateDerived gives them.
void UpdateDerivedPart(Model& m, PartSession& session);

}  // namespace dravik
