#pragma once

#include <string>
#include <vector>

#include "catalog/json.h"

namespace catalog {

// A view over one tool entry of the catalog, as the engine reads it:
//   {"id": "kelvora_stairs", "name": "Kelvora Stairs", "version": "2.0.1",
//    "rbz_file": "kelvora_stairs.rbz",
//    "cleanup": {"plugins": ["kelvora_stairs.rb", "kelvora_stairs"], "data_docs": []}}
// The entry must outlive the view. A member that is missing or of the wrong kind fails where it
// is read, with the words below, which a batch reports as its critical error.
class ToolEntry {
  public:
    explicit ToolEntry(const Json& entry) : entry_(entry) {}

    const Json& json() const { return entry_; }

    // The "id" as it stands; throws std::runtime_error when there is none.
    const Json& id() const;
    // The "name" and the "version" as log lines show them; throw std::runtime_error ("the tool
    // entry has no \"name\"") when missing.
    std::string name() const;
    std::string version() const;
    // The "name" as log lines show it, or "(unnamed)".
    std::string name_or_unnamed() const;

    // Whether there is an archive to download: "rbz_file" present, not null, not an empty text.
    bool has_rbz_file() const;
    // The archive's file name; throws std::runtime_error when "rbz_file" is not a text.
    std::string rbz_file() const;

    // The "cleanup" lists' elements, as they stand (each checked where it is used); empty when a
    // list is absent or not an array. Throw std::runtime_error when there is no "cleanup" object.
    std::vector<Json> plugins() const;
    std::vector<Json> data_docs() const;

  private:
    const Json& required(const char* member) const;
    const Json& entry_;
};

}  // namespace catalog
