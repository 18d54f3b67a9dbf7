#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/json.h"

// The journal of a change to a folder: the moves the change makes, in their order, written before
// the first of them and read by a later run that finds the change unfinished. Its text:
//   {"moves": [{"from": {"area": "base", "path": ["kelvora_stairs"]},
//               "to": {"area": "trash", "path": ["0"]}, "item": [device, id]},
//              {"from": {"area": "new", "path": ["kelvora_stairs"]},
//               "to": {"area": "base", "path": ["kelvora_stairs"]}, ...}]}
// Names keep every byte: what is not printable ASCII, and "%", is written as %XX, so that a name
// that is not UTF-8 survives the JSON text. "item" (the moved item's identity) is missing in the
// journals of earlier builds, which are not followed: without it a later run cannot tell the items
// the change moved from items that took their names since.
//
// "note" (optional) is what the change's client needs to bring its own records to what the folder
// holds after a later run finished or undid the change (the record of installed tools); the
// journal only carries it.
namespace engine::journal {

// Where one end of a move lies: in the folder changed, or in one of the staging folder's areas.
enum class Area { base, fresh, trash };
// The staging folder's two areas on disk: the staged items, and the old items moved aside.
inline constexpr const char* fresh_area = "new";
inline constexpr const char* trash_area = "trash";

struct Place {
    Area area;
    std::vector<std::string> components;
};

// An item as the file system knows it whatever its name: the device and the inode on Linux, the
// volume serial and the file ID on Windows. A rename keeps both.
struct Identity {
    uint64_t device = 0;
    uint64_t id = 0;
    bool operator==(const Identity&) const = default;
};

struct Move {
    Place from;
    Place to;
    std::optional<Identity> item{};  // known once the item to move is there
};

struct Contents {
    std::vector<Move> moves;
    catalog::Json note{};  // null when the journal has none
};

// The journal's text; a null note is left out.
std::string text_of(const std::vector<Move>& moves, const catalog::Json& note = {});

// What a journal's text holds: moves, each one this program makes (an old item aside into the
// trash, a new item from the staged ones straight into the folder) between plain names, each with
// the identity of the item it moves; and the note. Throws std::runtime_error saying what is wrong
// with it.
Contents contents_of(std::string_view text);

}  // namespace engine::journal
