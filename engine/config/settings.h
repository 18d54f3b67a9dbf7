#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/basics/cancel.h"
#include "engine/basics/log.h"
#include "engine/files/file_ops.h"
#include "engine/unpack/zip_extract.h"
#include "http/download_queue.h"
#include "http/http_client.h"
#include "locations/locations.h"
#include "platform/system.h"
#include "tuf/client.h"

namespace engine {

// What one batch adds to the settings, for its own tools only: its downloads fetched ahead, its
// cancel, and what it is told of a download.
struct BatchContext {
    // The archives of its tools, fetched ahead in their order. Empty: each archive is fetched
    // when its turn comes.
    std::shared_ptr<http::DownloadQueue> downloads{};
    // Set, asks it to stop at its next safe point (see BatchHost::cancel).
    std::shared_ptr<const std::atomic<bool>> cancel{};
    // Told of a download's bytes received and announced (0: none).
    std::function<void(uint64_t received, uint64_t total)> download_progress{};
    // Told when a download is about to be tried again, and after how long.
    std::function<void(const http::DownloadNote& note)> download_retrying{};
    // Told when a tool's download failed, with the HTTP status the server refused it with, or 0
    // when the transfer itself failed (no connection, a time-out, a broken-off body). Nothing on
    // disk has been changed for the tool then.
    std::function<void(long http_status)> download_failed{};
    // Told when a tool's download was not the file the maker signed. Nothing on disk has been
    // changed for the tool then.
    std::function<void()> download_not_as_signed{};
};

// What the engine needs from start-up: the folders, the download base and how to download; and,
// in a batch's own copy, that batch's context.
struct Settings {
    locations::Locations where{};
    std::string tools_base_url{};  // ends in "/"
    http::Options download_http{};
    // How many archives a batch fetches ahead of the tool it installs, and the memory they may
    // hold meanwhile.
    http::QueueLimits download_ahead{};
    // Where temporary folders are made; empty means the system's temporary-files location.
    std::filesystem::path temp_root{};
    // What an archive may unpack to.
    ArchiveLimits archive_limits{};
    // Where the batches keep their log files, one a day; empty: no log file.
    std::filesystem::path log_folder{};
    // How long a batch waits for another batch of the same user to end before it gives up.
    std::chrono::milliseconds lock_wait{std::chrono::minutes(10)};
    StepHook step_hook{};
    // Whether the process of a number is running, which tells the leftovers of runs that have
    // ended (swept) from those of runs still at work.
    std::function<bool(int64_t process)> process_alive = platform::process_alive;
    // What the maker signed for the files of the download base, from the verified catalog; none
    // in a build without the maker's root, where the files are taken as the server sends them.
    std::shared_ptr<const tuf::Trusted> signed_files{};
    // One batch's own, set by the batch for its tools; empty in the settings made at start-up.
    BatchContext batch{};
};

// Throws Cancelled when the batch has been asked to stop. Any thread.
inline void check_cancel(const Settings& settings) {
    stop_if_cancelled(settings.batch.cancel.get());
}

}  // namespace engine
