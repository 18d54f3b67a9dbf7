#pragma once

#include "engine/files/file_ops.h"
#include "locations/locations.h"

// What only the tests ask of the command line.
namespace cli {

// For the crash tests only: KELVORA_TEST_CRASH_AT=N ends the process at once just before
// the N-th change to the disk of a folder change or of a recovery (see engine::StepHook), as a
// power cut or a kill would; KELVORA_TEST_FAIL_AT=STEP makes the first change of that kind
// ("undo", "rename", ...) fail, as a file held open by another program would.
engine::StepHook crash_hook(const locations::Environment& env);

}  // namespace cli
