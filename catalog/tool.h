#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/details.h"
#include "catalog/json.h"

namespace catalog {

// A tool's id as the catalog, the record or the page gives it. Two texts are the same id when
// identical, two numbers when equal in value (7 and 7.0); a text never equals a number. Any JSON
// value can be sent as an id: a list or an object equals no id, itself included.
class ToolId {
  public:
    ToolId() = default;  // null
    explicit ToolId(Json value);

    // The id as it was given, for the listings and the record.
    const Json& json() const { return value_; }
    // The id as log lines show it: a text as it stands, anything else as its JSON text.
    std::string text() const;
    // Whether the id can equal one: false for lists and objects.
    bool comparable() const { return key_.has_value(); }

    friend bool operator==(const ToolId& a, const ToolId& b) {
        return a.key_.has_value() && a.key_ == b.key_;
    }
    size_t hash() const;

  private:
    Json value_{};
    std::optional<std::string> key_{"null"};
};

struct ToolIdHash {
    size_t operator()(const ToolId& id) const { return id.hash(); }
};

// Where a tool's entry came from: the catalog, or this program's record of what it installed
// (a tool the catalog no longer lists, or one known while the catalog is out of reach).
enum class Origin { catalog, record };

// One tool entry, read once:
//   {"id": "kelvora_stairs", "name": "Kelvora Stairs", "version": "2.0.1", "is_free": true,
//    "rbz_file": "kelvora_stairs.rbz",
//    "cleanup": {"plugins": ["kelvora_stairs.rb", "kelvora_stairs"], "data_docs": []}}
// Only the id is required to make one. A member that is missing or of the wrong kind fails where
// it is read, with the words below, which a batch reports as its critical error: a broken entry
// fails only the batch that uses it.
class Tool {
  public:
    // Throws std::runtime_error for an entry that is not an object, has no "id", or has an "id"
    // that is a list or an object. Each optional detail left out adds its line to `dropped`,
    // when given.
    explicit Tool(const Json& entry, Origin origin = Origin::catalog,
                  std::vector<std::string>* dropped = nullptr);

    const ToolId& id() const { return id_; }
    Origin origin() const { return origin_; }

    // The "name" and the "version" as log lines show them; throw std::runtime_error ("the tool
    // entry has no \"name\"") when missing.
    std::string name() const;
    std::string version() const;
    // The "name" as log lines show it, or "(unnamed)".
    std::string name_or_unnamed() const;
    // The "name" and the "version" as the entry gives them; null when missing.
    const Json& name_value() const;
    const Json& version_value() const;
    bool is_free() const { return is_free_; }

    // Whether there is an archive to download: "rbz_file" present, not null, not an empty text.
    bool has_archive() const;
    // The archive's file name; throws std::runtime_error when "rbz_file" is not a text.
    std::string archive() const;
    bool archive_is_text() const { return archive_ && archive_->is_string(); }

    // Whether the entry has a "cleanup" object.
    bool has_cleanup() const { return plugins_.has_value(); }
    // The "cleanup" lists' elements, as they stand (each checked where it is used); empty when a
    // list is absent or not a list. Throw std::runtime_error when there is no "cleanup" object.
    const std::vector<Json>& plugins() const;
    const std::vector<Json>& data_docs() const;

    // What the entry says of itself besides what installing needs (release notes, size, the
    // SketchUp versions supported, a homepage), each checked when the entry was read.
    const ToolDetails& details() const { return details_; }
    // Whether the tool may be installed in that SketchUp version: any, unless the entry names
    // the versions it supports.
    bool supports(int year) const { return !details_.sketchup || details_.sketchup->allows(year); }

  private:
    ToolId id_;
    Origin origin_;
    std::optional<Json> name_;
    std::optional<Json> version_;
    std::optional<Json> archive_;
    std::optional<std::vector<Json>> plugins_;
    std::optional<std::vector<Json>> data_docs_;
    bool is_free_ = false;
    ToolDetails details_;
};

// The tools of one catalog (and, for a removal, those of the record), each read once, in order.
class ToolList {
  public:
    ToolList() = default;
    // Every element of all_tools_data's "tools" (none when there is no such list). An element
    // that cannot be a tool is left out, and the first such makes the list unusable for a batch:
    // error() says why.
    explicit ToolList(const Json& all_tools_data);

    void add(Tool tool);
    // The tool entered last under an id equal to this one, or nullptr.
    const Tool* find(const ToolId& id) const;

    const std::vector<Tool>& tools() const { return tools_; }
    // Empty when every entry is a tool.
    const std::string& error() const { return error_; }
    // A line for each optional detail an entry had that was left out.
    const std::vector<std::string>& dropped() const { return dropped_; }

  private:
    std::vector<Tool> tools_;
    std::vector<std::string> dropped_;
    std::unordered_map<ToolId, size_t, ToolIdHash> index_;
    std::string error_;
};

}  // namespace catalog
