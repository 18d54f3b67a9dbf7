#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/json.h"
#include "catalog/tool.h"
#include "tuf/client.h"

namespace catalog {

// What vouches for the held catalog: nothing in a build without the maker's root (it is taken as
// the server sends it), or the maker's signatures, checked; refused: they did not hold.
enum class Trust { unsigned_build, verified, refused };

// The tool catalog held for the life of the process, as someone else fetched it. It is written
// before any reader exists (by the thread that loads it, into a catalog of its own that the
// bridge then holds), and only read afterwards, from any thread, without a lock.
class Catalog {
  public:
    // Decodes and tests a fetched document, holds it when it passes, and writes the one
    // diagnostic line. A document nested deeper than a catalog ever is fails to decode.
    bool accept_document(std::string_view body, std::ostream& diagnostics);

    // ALL_TOOLS_DATA: an empty object while no catalog is held.
    const Json& all_tools_data() const { return all_tools_data_; }
    bool empty() const { return all_tools_data_.empty(); }
    // The held catalog's tools, each entry read once; none while no catalog is held.
    const ToolList& tools() const { return tools_; }
    // The HTTP status that the server refused the catalog with (404: it has no catalog for this
    // version of the program); 0 when the load did not fail that way.
    long refused_status() const { return refused_status_; }
    // Records that the server refused the catalog with that HTTP status.
    void set_refused_status(long status) { refused_status_ = status; }
    // A line for each optional member of the held catalog that was left out as wrong: the tools'
    // details, then the manager's release.
    const std::vector<std::string>& dropped() const { return dropped_; }
    // The release of this program that the held catalog announces, if any and well formed.
    const std::optional<ManagerRelease>& manager() const { return manager_; }
    // That release, when it is newer than own_version.
    std::optional<ManagerRelease> manager_update(std::string_view own_version) const;

    Trust trust() const { return trust_; }
    // What the maker signed for the files of the download base, when the repository was
    // verified (the catalog is held only when it is one of those files).
    const std::shared_ptr<const tuf::Trusted>& signed_files() const { return signed_files_; }
    // Why the repository or the catalog was refused, when it was.
    const std::optional<tuf::Failure>& refusal() const { return refusal_; }
    void set_verified(std::shared_ptr<const tuf::Trusted> files) {
        trust_ = Trust::verified;
        signed_files_ = std::move(files);
    }
    void set_refused(tuf::Failure why) {
        trust_ = Trust::refused;
        signed_files_.reset();
        refusal_ = std::move(why);
    }

  private:
    Json all_tools_data_ = Json::object();
    ToolList tools_;
    long refused_status_ = 0;
    std::vector<std::string> dropped_;
    std::optional<ManagerRelease> manager_;
    Trust trust_ = Trust::unsigned_build;
    std::shared_ptr<const tuf::Trusted> signed_files_;
    std::optional<tuf::Failure> refusal_;
};

// One {"id", "name", "version", "is_free"} summary for each element of "tools", with its
// "description" when the entry has one as text, and the details that pass their checks
// ("release_notes", "size", "sketchup", "homepage"); empty while no catalog is held. Throws
// std::runtime_error when an element is not an object. Any thread.
Json get_available_tools(const Json& all_tools_data);

}  // namespace catalog
