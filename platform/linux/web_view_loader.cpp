#include <dlfcn.h>

#include <stdexcept>

#include "platform/system.h"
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

const WebEngine WEB_ENGINE = WebEngine::webkitgtk;

std::unique_ptr<WebViewFacility> load_web_view_facility() {
    // RTLD_NOW: a missing WebKit library fails here, at start-up, not at the first use. The
    // module stays loaded for the life of the process.
    const std::string module_path = (program_folder() / "libkelvora-webview.so").string();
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
