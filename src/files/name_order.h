// The order in which files chosen or dropped together are taken: natural name order, as file
// managers show names, so that take-2 comes before take-10.
#pragma once

#include <string>
#include <vector>

// Whether path a comes before path b: their last components compared with runs of digits
// taken as numbers and letters in any case (ASCII), then, where they tie, the whole paths
// byte for byte, so that the order is total and the same every time. Names are bytes: they
// need not be UTF-8.
bool natural_name_before(const std::string &a, const std::string &b);

// Sorts paths into natural name order.
void sort_by_natural_name(std::vector<std::string> *paths);
