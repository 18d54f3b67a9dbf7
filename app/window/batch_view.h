#pragma once

#include "engine/batches/batches.h"
#include "platform/web_view.h"

namespace bridge {

// Follows one batch's reports to say how it stands outside the page: how far it has come (each
// tool an equal share, a download's bytes within it), whether it waits to try a download again,
// and whether a tool has failed. Worker threads, one batch's.
class BatchViewTracker {
  public:
    platform::BatchView next(const engine::Progress& progress);
    platform::BatchView ended(const engine::BatchOutcome& outcome) const;

  private:
    double fraction_ = -1;
    bool failed_ = false;
};

}  // namespace bridge
