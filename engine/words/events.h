#pragma once

#include <string>
#include <variant>

#include "http/download_queue.h"
#include "tuf/metadata.h"

// What the engine tells of its work, as values: each kind of event with its fields and nothing
// else. english.h words each one; the engine itself writes no sentence for them.
namespace engine::events {

// An archive's download.
struct DownloadNoted {  // tried again, or sent whole again
    std::string file;
    http::DownloadNote note;
};
struct DownloadNotAsSigned {  // its bytes are not the ones the maker signed
    std::string name;         // the tool's name, or the file's for the data package
    tuf::Failure failure;
};

// The shared data package.
struct DataStarted {};
struct DataDownloading {
    std::string file;
};
struct DataDownloaded {};
struct DataRefused {  // the server refused it with an HTTP status
    std::string file;
    long status = 0;
};
struct DataFailed {  // any other failure of its download or its unpacking
    std::string file;
    std::string why;
};
struct DataSkipped {};
struct DataFolderMissing {  // the package holds no such folder
    std::string folder;
};
struct DataDeleting {
    std::string folder;
};
struct DataDeleteFailed {
    std::string why;
};
struct DataCopying {};
struct DataCopyFailed {
    std::string why;
};
struct DataKept {};  // the previous data folder stays as it was
struct DataOldDeleted {};
struct DataOldMissing {};
struct DataCopied {
    std::string folder;
};

}  // namespace engine::events

namespace engine {

using Event = std::variant<events::DownloadNoted, events::DownloadNotAsSigned, events::DataStarted,
                           events::DataDownloading, events::DataDownloaded, events::DataRefused,
                           events::DataFailed, events::DataSkipped, events::DataFolderMissing,
                           events::DataDeleting, events::DataDeleteFailed, events::DataCopying,
                           events::DataCopyFailed, events::DataKept, events::DataOldDeleted,
                           events::DataOldMissing, events::DataCopied>;

}  // namespace engine
