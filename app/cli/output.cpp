#include "app/cli/output.h"

#include <iostream>

#include "kelvora/build_info.h"
#include "text/plain_text.h"

namespace cli {

void print_table(std::vector<std::vector<std::string>> rows) {
    for (auto& row : rows) {
        for (std::string& cell : row) {
            cell = text::one_line_text(cell);  // a catalog's text, never a terminal's command
        }
    }
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], text_width(row[i]));
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - text_width(row[i]) + 2, ' ');
            }
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::cout << line << '\n';
    }
}

std::string text_of(const catalog::Json& value) {
    return value.is_string() ? value.get<std::string>() : value.is_null() ? "" : value.dump();
}

void print_summary(const catalog::Json& summary) {
    std::cout << summary.dump(-1, ' ', true) << std::endl;
}

void print_dropped(const catalog::Catalog& held) {
    for (const std::string& line : held.dropped()) {
        std::cerr << text::one_line_text(line) << '\n';
    }
}

void print_manager_update(const catalog::Catalog& held) {
    if (const auto update = held.manager_update(KELVORA_VERSION)) {
        std::cerr << "Kelvora Tools Manager " << text::one_line_text(update->version)
                  << " is available: " << text::one_line_text(update->url) << '\n';
    }
}

}  // namespace cli
