#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/config/settings.h"
#include "engine/unpack/zip_extract.h"
#include "engine/words/events.h"
#include "http/download_queue.h"
#include "tuf/client.h"

// Fetching an archive from the download base and unpacking it. Any thread.
namespace engine {

// An archive whose response has passed the status test, and whose body is still to be read.
struct ArchiveResponse {
    std::shared_ptr<http::DownloadQueue> queue;
    size_t ticket = 0;
    std::string file_name;
};

// The URL of an archive of the download base: built here only, so that the download a batch
// fetched ahead is the very one a tool takes (the queue matches them by their URL). With
// consistent snapshots, the name the maker signed it under.
std::string archive_url(const Settings& settings, std::string_view file_name);

// The most an archive's download may bring: its signed length; 0 (the settings' own limit) in a
// build that verifies nothing.
uint64_t archive_limit(const Settings& settings, std::string_view file_name);

// An archive whose bytes are not the ones the maker signed (or whose signatures have expired
// since the catalog was checked). Nothing has been unpacked.
class NotAsSigned : public std::runtime_error {
  public:
    explicit NotAsSigned(tuf::Failure failure)
        : std::runtime_error(failure.detail), failure_(std::move(failure)) {}
    const tuf::Failure& failure() const { return failure_; }

  private:
    tuf::Failure failure_;
};

// Waits until the archive at archive_url(file_name) has answered and passed the status test:
// from the batch's queue, which may have fetched it already, or by a download of its own. A
// retry of a download that broke off is an info line of log_func. Throws http::StatusError or
// http::Error (Cancelled when the batch is cancelled); the body is not read.
ArchiveResponse _request_archive(const std::string& file_name, const Settings& settings,
                                 const LogFunc& log_func);

// Waits for the whole body, checks it against what the maker signed, and unpacks it into folder,
// within the settings' limits, telling the batch of the download's progress. Throws http::Error
// for a transfer failure (Cancelled when the batch is cancelled), NotAsSigned, ExtractError or
// FileError otherwise. Returns what it unpacked.
Unpacked _extract_archive(ArchiveResponse& response, const std::filesystem::path& folder,
                          const Settings& settings, const LogFunc& log_func);

// Both steps for the shared data package, with its own lines; true on success. Never throws.
bool _download_and_extract_data_zip(const std::string& zip_file_name,
                                    const std::filesystem::path& extraction_root,
                                    const LogFunc& log_func, const Settings& settings);

}  // namespace engine
