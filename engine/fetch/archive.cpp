#include "engine/fetch/archive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/fetch/signing_lines.h"
#include "engine/unpack/zip_extract.h"
#include "text/plain_text.h"

namespace engine {

namespace {

// The line of a retry, or of a resumed download that the server sent whole again.
std::string note_line(const std::string& file_name, const http::DownloadNote& note) {
    const std::string attempt =
        "attempt " + std::to_string(note.attempt) + " of " + std::to_string(note.attempts);
    if (note.kind == http::DownloadNote::Kind::restarted) {
        return "\U0001f501 The server sent " + file_name +
               " from the start: it could not resume the download, or the file has changed.";
    }
    if (note.kind == http::DownloadNote::Kind::started_over) {
        return "\U0001f501 The server's answer to the resumed download of " + file_name +
               " was not the rest of the same file (" + note.reason +
               "); downloading it again from the start.";
    }
    char wait[32];
    if (note.wait.count() >= 1000) {
        std::snprintf(wait, sizeof wait, "%.1f s", static_cast<double>(note.wait.count()) / 1e3);
    } else {
        std::snprintf(wait, sizeof wait, "%d ms", static_cast<int>(note.wait.count()));
    }
    if (!note.resuming) {
        return "\U0001f501 The download of " + file_name + " failed (" + note.reason +
               "); trying again in " + wait + " (" + attempt + ")...";
    }
    const std::string after = text::size_text(note.received) +
                              (note.total != 0 ? " of " + text::size_text(note.total) : "");
    return "\U0001f501 The download of " + file_name + " broke off after " + after + " (" +
           note.reason + "); asking for the rest in " + wait + " (" + attempt + ")...";
}

}  // namespace

std::string archive_url(const Settings& settings, std::string_view file_name) {
    if (settings.signed_files) {
        return settings.tools_base_url +
               tuf::target_name(*settings.signed_files, std::string(file_name));
    }
    return settings.tools_base_url + std::string(file_name);
}

uint64_t archive_limit(const Settings& settings, std::string_view file_name) {
    if (!settings.signed_files) {
        return 0;
    }
    const tuf::TargetFile* file = tuf::find_target(*settings.signed_files, std::string(file_name));
    // An archive that is not signed at all brings nothing worth reading: one byte tells.
    return file ? std::max<uint64_t>(file->length, 1) : 1;
}

namespace {

http::DownloadQueue::Note notes_to(const std::string& file_name, const LogFunc& log_func,
                                   const Settings& settings) {
    return [file_name, &log_func, &settings](const http::DownloadNote& note) {
        log_func(note_line(file_name, note), LogType::info);
        if (note.kind == http::DownloadNote::Kind::retrying && settings.batch.download_retrying) {
            settings.batch.download_retrying(note);
        }
    };
}

}  // namespace

namespace {

// Past its signed length: the download stopped there, and the archive is not the one signed.
[[noreturn]] void longer_than_signed(const std::string& file_name, const Settings& settings,
                                     const http::TooLarge& error) {
    if (!settings.signed_files) {
        throw error;
    }
    throw NotAsSigned({.problem = tuf::Problem::target_mismatch,
                       .role = file_name,
                       .detail = std::string("it is longer than signed: ") + error.what(),
                       .expired_on = {}});
}

}  // namespace

// The download edge: a cancelled transfer becomes the engine's cancel here.
ArchiveResponse _request_archive(const std::string& file_name, const Settings& settings,
                                 const LogFunc& log_func) {
    try {
        ArchiveResponse response{
            .queue = settings.batch.downloads, .ticket = 0, .file_name = file_name};
        if (!response.queue) {
            response.queue = std::make_shared<http::DownloadQueue>(settings.download_http,
                                                                   http::QueueLimits{.ahead = 0});
        }
        response.ticket = response.queue->take(archive_url(settings, file_name),
                                               notes_to(file_name, log_func, settings),
                                               archive_limit(settings, file_name));
        return response;
    } catch (const http::Cancelled&) {
        throw Cancelled{};
    } catch (const http::TooLarge& error) {
        longer_than_signed(file_name, settings, error);
    }
}

void _extract_archive(ArchiveResponse& response, const std::filesystem::path& folder,
                      const Settings& settings, const LogFunc& log_func) {
    http::Body body;
    try {
        body = response.queue->read_body(response.ticket, settings.batch.download_progress,
                                         notes_to(response.file_name, log_func, settings));
    } catch (const http::Cancelled&) {
        throw Cancelled{};
    } catch (const http::TooLarge& error) {
        longer_than_signed(response.file_name, settings, error);
    }
    if (settings.signed_files) {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        if (auto failure =
                tuf::check_target(*settings.signed_files, response.file_name, body.view(), now)) {
            throw NotAsSigned(std::move(*failure));
        }
    }
    extract_zip(body.view(), folder, settings.archive_limits, 0, settings.batch.cancel.get());
}

bool _download_and_extract_data_zip(const std::string& zip_file_name,
                                    const std::filesystem::path& extraction_root,
                                    const LogFunc& log_func, const Settings& settings) {
    log_func("\n\u27a1\ufe0f Downloading Data File: " + zip_file_name + "...", LogType::info);
    try {
        ArchiveResponse response = _request_archive(zip_file_name, settings, log_func);
        _extract_archive(response, extraction_root, settings, log_func);
    } catch (const NotAsSigned& error) {
        log_func(download_refused_line(zip_file_name, error.failure()), LogType::error);
        return false;
    } catch (const http::StatusError& error) {
        log_func("\u274c DATA FILE DOWNLOAD ERROR " + zip_file_name + ": HTTP Error " +
                     std::to_string(error.status()),
                 LogType::error);
        return false;
    } catch (const std::exception& error) {
        // EXTRACTION stands for every failure that is not an HTTP status, network ones too.
        log_func("\u274c DATA FILE EXTRACTION ERROR " + zip_file_name + ": " + error.what(),
                 LogType::error);
        return false;
    }
    log_func("\u2705 Data File downloaded and extracted successfully.", LogType::success);
    return true;
}

}  // namespace engine
