/*
 * Fetches an archive and unpacks it into a folder, in two steps. _request_archive() takes a ticket
 * from a download queue, and _extract_archive() reads the body for that ticket, checks it against
 * the signed metadata when there is any, and unpacks it. _download_and_extract_data_zip() runs
 * both for the data package and turns their failures into events and false.
 */
#include "engine/fetch/archive.h"

#include <chrono>

#include "engine/unpack/zip_extract.h"
#include "engine/words/english.h"
#include "text/plain_text.h"

namespace engine {

std::string archive_url(const Settings& settings, std::string_view file_name) {
    // With signed metadata, the name asked of the server comes from tuf::target_name(). Logs and
    // the later check keep using the plain file_name.
    if (settings.signed_files) {
        return settings.tools_base_url +
               tuf::target_name(*settings.signed_files, std::string(file_name));
    }
    return settings.tools_base_url + std::string(file_name);
}

uint64_t archive_limit(const Settings& settings, std::string_view file_name) {
    // 0 means that there is no signed length to hold the download to.
    if (!settings.signed_files) {
        return 0;
    }
    return tuf::download_bound(*settings.signed_files, std::string(file_name));
}

namespace {

http::DownloadQueue::Note notes_to(const std::string& file_name, const LogFunc& log_func,
                                   const Settings& settings) {
    // The file name is copied, but log_func and settings are only referred to, so both must
    // outlive the queue's use of this callback. Every note is logged; only a retry also reaches
    // the batch.
    return [file_name, &log_func, &settings](const http::DownloadNote& note) {
        log_func(events::DownloadNoted{.file = file_name, .note = note});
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
    // Without signed metadata the limit that was passed is not a signed one, so the error goes on
    // unchanged instead of blaming the signature.
    if (!settings.signed_files) {
        throw error;
    }
    throw NotAsSigned(tuf::longer_than_signed(file_name, error.what()));
}

}  // namespace

// The download edge: a cancelled transfer becomes the engine's cancel here.
ArchiveResponse _request_archive(const std::string& file_name, const Settings& settings,
                                 const LogFunc& log_func) {
    try {
        ArchiveResponse response{
            .queue = settings.batch.downloads, .ticket = 0, .file_name = file_name};
        // Outside a batch that fetches ahead, the archive gets a queue of its own. The response
        // shares ownership of it, so the queue is still there when _extract_archive() reads the
        // ticket, which belongs to this queue alone.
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

Unpacked _extract_archive(ArchiveResponse& response, const std::filesystem::path& folder,
                          const Settings& settings, const LogFunc& log_func) {
    http::Body body;
    try {
        // The queue can report a cancel or an oversized body here as well as in take(), so both
        // places translate them alike.
        body = response.queue->read_body(response.ticket, settings.batch.download_progress,
                                         notes_to(response.file_name, log_func, settings));
    } catch (const http::Cancelled&) {
        throw Cancelled{};
    } catch (const http::TooLarge& error) {
        longer_than_signed(response.file_name, settings, error);
    }
    // Checked before extract_zip(), so that nothing from a body that fails the check is written to
    // the folder.
    if (settings.signed_files) {
        // Rounded down to whole seconds: 12:00:05.9 counts as 12:00:05.
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        if (auto failure =
                tuf::check_target(*settings.signed_files, response.file_name, body.view(), now)) {
            throw NotAsSigned(std::move(*failure));
        }
    }
    // body owns the bytes and must live until the unpacking ends. The cancel pointer is borrowed
    // from settings and is null when the batch has none.
    return extract_zip(body.view(), folder, settings.archive_limits, 0,
                       settings.batch.cancel.get());
}

bool _download_and_extract_data_zip(const std::string& zip_file_name,
                                    const std::filesystem::path& extraction_root,
                                    const LogFunc& log_func, const Settings& settings) {
    log_func(events::DataDownloading{.file = zip_file_name});
    try {
        ArchiveResponse response = _request_archive(zip_file_name, settings, log_func);
        _extract_archive(response, extraction_root, settings, log_func);
    } catch (const NotAsSigned& error) {
        // Handlers are tried in order, so the two specific ones must stand before std::exception
        // to keep their own events. On false, extraction_root is not cleared here.
        log_func(events::DownloadNotAsSigned{.name = zip_file_name, .failure = error.failure()});
        return false;
    } catch (const http::StatusError& error) {
        log_func(events::DataRefused{.file = zip_file_name, .status = error.status()});
        return false;
    } catch (const std::exception& error) {
        log_func(events::DataFailed{.file = zip_file_name, .why = error.what()});
        return false;
    }
    // Reached only after the unpacking, so this event means that the files are in extraction_root,
    // not just that the transfer ended.
    log_func(events::DataDownloaded{});
    return true;
}

}  // namespace engine
