// Console lines. Each line goes out in one write(2), so lines printed by
// processes running side by side never mix within a line.
#pragma once

#include <string_view>

namespace duv {

void print_line(std::string_view line);  // stdout
void error_line(std::string_view line);  // stderr

}  // namespace duv
