#include "engine/change/change_journal.h"

#include <stdexcept>

#include "catalog/json.h"
#include "engine/change/folder_change.h"
#include "http/percent_encoding.h"

namespace engine::journal {

namespace {

using catalog::Json;

// Names in the journal keep every byte: what is not printable ASCII, and "%", is escaped as %XX,
// so that a name that is not UTF-8 survives the JSON text.
std::string escaped(const std::string& name) {
    return http::percent_encoded(name, [](std::string_view text, size_t at) {
        const auto c = static_cast<unsigned char>(text[at]);
        return c >= 0x20 && c < 0x7f && c != '%';
    });
}

std::string unescaped(const std::string& text) {
    auto name = http::percent_decoded(text);
    if (!name) {
        throw std::runtime_error("a broken escape");
    }
    return *name;
}

// A name that stays in the folder it is looked up in: one component, and nothing of the
// program's own staging.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos &&
           !is_staging_name(name);
}

const char* area_name(Area area) {
    switch (area) {
        case Area::fresh:
            return fresh_area;
        case Area::trash:
            return trash_area;
        case Area::base:
            break;
    }
    return "base";
}

std::optional<Area> area_of(const std::string& name) {
    if (name == "base") {
        return Area::base;
    }
    if (name == fresh_area) {
        return Area::fresh;
    }
    if (name == trash_area) {
        return Area::trash;
    }
    return std::nullopt;
}

Json place_json(const Place& place) {
    Json path = Json::array();
    for (const std::string& component : place.components) {
        path.push_back(escaped(component));
    }
    return {{"area", area_name(place.area)}, {"path", path}};
}

// One end of a move as the journal gives it; every component must be a plain name. The staged
// items lie directly in their area; an item kept aside may be reached below one moved aside.
Place place_of(const Json& value) {
    auto area = area_of(value.at("area").get<std::string>());
    if (!area) {
        throw std::runtime_error("an unknown area");
    }
    Place place{*area, {}};
    for (const Json& component : value.at("path")) {
        std::string name = unescaped(component.get<std::string>());
        if (!is_plain_name(name)) {
            throw std::runtime_error("a name that is not a plain name: " + escaped(name));
        }
        place.components.push_back(std::move(name));
    }
    if (place.components.empty() || (*area == Area::fresh && place.components.size() != 1)) {
        throw std::runtime_error("a path of the wrong length");
    }
    return place;
}

// A move as this program makes them: an old item aside into trash, a new item from new directly
// into the folder, or an item of one moved aside put back into the folder.
Move move_of(const Json& value) {
    Move move{place_of(value.at("from")), place_of(value.at("to"))};
    const bool aside = move.from.area == Area::base && move.to.area == Area::trash &&
                       move.to.components.size() == 1;
    const bool in_place = move.from.area == Area::fresh && move.to.area == Area::base &&
                          move.to.components.size() == 1;
    const bool put_back = move.from.area == Area::trash && move.to.area == Area::base;
    if (!aside && !in_place && !put_back) {
        throw std::runtime_error("a move this program never makes");
    }
    const auto item = value.find("item");
    if (item == value.end()) {
        throw std::runtime_error("a move that does not say which item it moved");
    }
    if (!item->is_array() || item->size() != 2 || !(*item)[0].is_number_unsigned() ||
        !(*item)[1].is_number_unsigned()) {
        throw std::runtime_error("an item that is not an identity");
    }
    move.item = Identity{(*item)[0].get<uint64_t>(), (*item)[1].get<uint64_t>()};
    return move;
}

}  // namespace

std::string text_of(const std::vector<Move>& moves, const Json& note) {
    Json list = Json::array();
    for (const Move& move : moves) {
        Json entry = {{"from", place_json(move.from)}, {"to", place_json(move.to)}};
        if (move.item) {
            entry["item"] = {move.item->device, move.item->id};
        }
        list.push_back(std::move(entry));
    }
    Json journal = {{"moves", list}};
    if (!note.is_null()) {
        journal["note"] = note;
    }
    return journal.dump(1) + "\n";
}

Contents contents_of(std::string_view text) {
    Contents contents;
    // A journal of this program's is at most six levels deep (its note's lists of names).
    Json journal = catalog::parse_bounded(text, 8, catalog::Deeper::refuse);
    for (const Json& move : journal.at("moves")) {
        contents.moves.push_back(move_of(move));
    }
    if (const auto note = journal.find("note"); note != journal.end()) {
        contents.note = std::move(*note);
    }
    return contents;
}

}  // namespace engine::journal
