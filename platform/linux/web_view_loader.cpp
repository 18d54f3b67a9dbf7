#include <dlfcn.h>

#include <stdexcept>

#include "platform/web_view.h"

namespace platform {

namespace {

class ModuleFacility : public WebViewFacility {
  public:
    explicit ModuleFacility(kelvora_create_web_view_window_t create) : create_(create) {}

    std::unique_ptr<WebViewWindow> create_window(const WebViewOptions& options) override {
        return std::unique_ptr<WebViewWindow>(create_(&options));
    }

  private:
    kelvora_create_web_view_window_t create_;
};

}  // namespace

std::unique_ptr<WebViewFacility> load_web_view_facility(const std::string& module_path) {
    // RTLD_NOW: a missing WebKit library fails here, at start-up, not at the first use. The
    // module stays loaded for the life of the process.
    void* module = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        throw std::runtime_error(dlerror());
    }
    auto create = reinterpret_cast<kelvora_create_web_view_window_t>(
        dlsym(module, "kelvora_create_web_view_window"));
    if (!create) {
        throw std::runtime_error(dlerror());
    }
    return std::make_unique<ModuleFacility>(create);
}

}  // namespace platform
