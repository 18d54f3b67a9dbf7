#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/window/script_host.h"
#include "platform/url_opener.h"
#include "tests/support/script_decoder.h"

namespace testing_support {

// Stands in for the window: records every script text it is asked to evaluate, with the thread
// that asked, and fails for the page functions it is told to lack.
class FakePage : public bridge::ScriptHost {
  public:
    struct Call {
        std::string script;
        std::thread::id thread;
    };

    void evaluate(const std::string& script) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
        calls_.push_back({script, std::this_thread::get_id()});
        changed_.notify_all();
        const std::string function = script.substr(0, script.find('('));
        if (missing_.count(function)) {
            throw std::runtime_error("ReferenceError: Can't find variable: " + function);
        }
    }

    // Waits until a script call holds `text`, or gives up after `limit` (a hang made a failure).
    bool wait_for_call_with(const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::minutes(1)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::any_of(calls_.begin(), calls_.end(), [&](const Call& call) {
                return call.script.find(text) != std::string::npos;
            });
        });
    }

    // The progress reports, decoded.
    std::vector<std::string> progress() const {
        std::vector<std::string> result;
        for (const Call& call : calls()) {
            if (auto parsed = parse_script_call(call.script);
                parsed && parsed->function == "update_progress" && parsed->arguments.size() == 1) {
                result.push_back(parsed->arguments[0]);
            }
        }
        return result;
    }

    void lack(const std::string& function) { missing_.insert(function); }
    // While held, every evaluation waits.
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls decoded, each "function | arg | arg", without the progress reports (whose number
    // depends on timing); those are in progress().
    std::vector<std::string> decoded() const {
        std::vector<std::string> result;
        for (const Call& call : calls()) {
            if (call.script.starts_with("update_progress(")) {
                continue;
            }
            auto parsed = parse_script_call(call.script);
            result.push_back(parsed ? call_words(*parsed) : "UNREADABLE " + call.script);
        }
        return result;
    }
    // The events that rode with the log lines and the closing dialogs, as JSON texts.
    std::vector<std::string> events() const {
        std::vector<std::string> result;
        for (const Call& call : calls()) {
            if (auto parsed = parse_script_call(call.script);
                parsed && parsed->function != "update_progress") {
                for (const auto& argument : parsed->arguments) {
                    if (argument.starts_with("{\"")) {
                        result.push_back(argument);
                    }
                }
            }
        }
        return result;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::set<std::string> missing_;
    std::vector<Call> calls_;
};

class FakeOpener : public platform::UrlOpener {
  public:
    void open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        if (url.find("fail") != std::string::npos) {
            throw std::runtime_error("cannot make the request");
        }
        opened.push_back(url);
    }
    std::mutex mutex_;
    std::vector<std::string> opened;
};

}  // namespace testing_support
