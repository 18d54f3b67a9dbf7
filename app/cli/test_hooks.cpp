/*
 * Builds a hook from two environment variables that either throws once at a named step or ends the
 * process at a counted one. The crash setting wins when both are set; with neither, the hook is
 * empty.
 */
#include "app/cli/test_hooks.h"

#include <atomic>
#include <memory>
#include <string>

#include "platform/system.h"

namespace cli {

engine::StepHook crash_hook(const locations::Environment& env) {
    const auto at = env("KELVORA_TEST_CRASH_AT");
    if (const auto fail = env("KELVORA_TEST_FAIL_AT"); fail && !at) {
        return
            [step = *fail, failed = std::make_shared<std::atomic<bool>>(false)](const char* name) {
                // The name is compared first, so other steps do not use up the single failure.
                if (step == name && !failed->exchange(true)) {
                    throw engine::FileError("injected failure");
                }
            };
    }
    if (!at) {
        return {};
    }
    // Counted across threads: a deletion shares its subfolders between several.
    return [count = std::make_shared<std::atomic<int>>(0), target = std::stoi(*at)](const char*) {
        if (++*count == target) {
            platform::end_process_now();
        }
    };
}

}  // namespace cli
