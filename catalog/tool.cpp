#include "catalog/tool.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "catalog/cleanup_names.h"

namespace catalog {

namespace {

// The normalised form under which an id is compared; nothing for lists and objects.
std::optional<std::string> id_key(const Json& id) {
    // The prefix keeps kinds apart: the text "7" becomes "s:7", while 7 and 7.0 both become "i:7"
    // and 7.5 becomes "f:7.5".
    switch (id.type()) {
        case Json::value_t::string:
            return "s:" + id.get<std::string>();
        case Json::value_t::number_integer:
            return "i:" + std::to_string(id.get<int64_t>());
        case Json::value_t::number_unsigned:
            return "i:" + std::to_string(id.get<uint64_t>());
        case Json::value_t::number_float: {
            const double value = id.get<double>();
            // An integral value compares with integers exactly, however large.
            if (std::isfinite(value) && std::trunc(value) == value) {
                // The upper bounds are exclusive because 2^63 and 2^64 do not fit their integer
                // types, and casting an out-of-range double is undefined. Larger integral values,
                // such as 1e20, fall through to the "f:" form.
                if (value >= -0x1p63 && value < 0x1p63) {
                    return "i:" + std::to_string(static_cast<int64_t>(value));
                }
                if (value >= 0 && value < 0x1p64) {
                    return "i:" + std::to_string(static_cast<uint64_t>(value));
                }
            }
            char text[32];
            // Seventeen significant digits are enough to give two different doubles different
            // texts.
            std::snprintf(text, sizeof text, "%.17g", value);
            return std::string("f:") + text;
        }
        case Json::value_t::boolean:
            return id.get<bool>() ? "b:true" : "b:false";
        case Json::value_t::null:
            return "null";
        default:
            return std::nullopt;
    }
}

// Keeps absent apart from null: a missing member gives no value, an explicit null gives a value
// holding JSON null.
std::optional<Json> member(const Json& entry, const char* name) {
    const auto found = entry.find(name);
    return found == entry.end() ? std::nullopt : std::optional<Json>(*found);
}

std::vector<Json> list_of(const Json& cleanup, const char* name) {
    const auto list = cleanup.find(name);
    if (list == cleanup.end() || !list->is_array()) {
        return {};
    }
    return {list->begin(), list->end()};
}

// Lives as long as the program, so name_value() and version_value() can return a reference to it
// when the member is missing.
const Json null_value;

[[noreturn]] void missing(const char* member) {
    throw std::runtime_error(std::string("the tool entry has no \"") + member + "\"");
}

}  // namespace

// The key is computed from value_, not from the moved-from parameter; this relies on value_ being
// declared before key_.
ToolId::ToolId(Json value) : value_(std::move(value)), key_(id_key(value_)) {}

std::string ToolId::text() const {
    return display_text(value_);
}

size_t ToolId::hash() const {
    // Lists and objects share hash 0, which does no harm as they never compare equal.
    return key_ ? std::hash<std::string>()(*key_) : 0;
}

Tool::Tool(const Json& entry, Origin origin, std::vector<std::string>* dropped) : origin_(origin) {
    if (!entry.is_object()) {
        throw std::runtime_error("a tool entry is not an object: " + entry.dump());
    }
    const auto id = entry.find("id");
    if (id == entry.end()) {
        throw std::runtime_error("a tool entry has no \"id\": " + entry.dump());
    }
    id_ = ToolId(*id);
    if (!id_.comparable()) {
        throw std::runtime_error("a tool entry has an \"id\" that is not a text or a number: " +
                                 id->dump());
    }
    name_ = member(entry, "name");
    version_ = member(entry, "version");
    archive_ = member(entry, "rbz_file");
    is_free_ = entry.value("is_free", Json()) == true;
    if (const auto cleanup = entry.find("cleanup");
        cleanup != entry.end() && cleanup->is_object()) {
        plugins_ = list_of(*cleanup, "plugins");
        data_docs_ = list_of(*cleanup, "data_docs");
    }
    std::vector<std::string> ignored;
    details_ = read_details(entry, name_or_unnamed(), dropped ? *dropped : ignored);
}

std::string Tool::name() const {
    if (!name_) {
        missing("name");
    }
    return display_text(*name_);
}

std::string Tool::version() const {
    if (!version_) {
        missing("version");
    }
    return display_text(*version_);
}

std::string Tool::name_or_unnamed() const {
    // A name that is present but null shows as "null", not "(unnamed)".
    return name_ ? display_text(*name_) : std::string("(unnamed)");
}

const Json& Tool::name_value() const {
    return name_ ? *name_ : null_value;
}

const Json& Tool::version_value() const {
    return version_ ? *version_ : null_value;
}

bool Tool::has_archive() const {
    // A value of another kind, such as 7, still counts as an archive here, and archive() then
    // throws for it.
    return archive_ && !archive_->is_null() &&
           !(archive_->is_string() && archive_->get_ref<const std::string&>().empty());
}

std::string Tool::archive() const {
    if (!archive_) {
        missing("rbz_file");
    }
    if (!archive_->is_string()) {
        throw std::runtime_error("the tool entry's \"rbz_file\" is not a text: " +
                                 archive_->dump());
    }
    return archive_->get<std::string>();
}

const std::vector<Json>& Tool::plugins() const {
    if (!plugins_) {
        throw std::runtime_error("the tool entry has no \"cleanup\" object");
    }
    return *plugins_;
}

const std::vector<Json>& Tool::data_docs() const {
    if (!data_docs_) {
        throw std::runtime_error("the tool entry has no \"cleanup\" object");
    }
    return *data_docs_;
}

ToolList::ToolList(const Json& all_tools_data) {
    if (!all_tools_data.is_object()) {
        return;
    }
    const auto tools = all_tools_data.find("tools");
    if (tools == all_tools_data.end() || !tools->is_array()) {
        return;
    }
    for (const Json& entry : *tools) {
        try {
            add(Tool(entry, Origin::catalog, &dropped_));
        } catch (const std::runtime_error& error) {
            if (error_.empty()) {
                error_ = error.what();
            }
        }
    }
}

void ToolList::add(Tool tool) {
    // The position is taken before the push, so it is the new tool's own. With a repeated id the
    // index moves to the later tool, while the earlier one stays in tools().
    index_.insert_or_assign(tool.id(), tools_.size());
    tools_.push_back(std::move(tool));
}

const Tool* ToolList::find(const ToolId& id) const {
    const auto found = index_.find(id);
    // The index holds positions because growing the vector moves its tools; for the same reason a
    // returned pointer must not be used after another add().
    return found == index_.end() ? nullptr : &tools_[found->second];
}

}  // namespace catalog
