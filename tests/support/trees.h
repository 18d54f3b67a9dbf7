#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// A folder's contents for comparing whole: relative path → a file's content, or "<folder>",
// "<link>", "<fifo>".
using Tree = std::map<std::string, std::string>;

// Every item below root; empty when root does not exist.
Tree tree_of(const std::filesystem::path& root);

// Writes the files and folders of a tree below root.
void write_tree(const std::filesystem::path& root, const Tree& tree);

}  // namespace testing_support
