// Natural name order of paths.
#include "files/name_order.h"

#include <algorithm>
#include <string_view>

namespace {

// The last component of path (the whole path when it has no separator).
std::string_view last_component(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// c with ASCII letters in lower case; every other byte as it is.
unsigned char folded(char c)
{
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Compares two names naturally: negative, zero or positive as a comes before, ties with or
// comes after b.
int compare_names(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Numbers: leading zeros skipped, then the longer run is the larger number, and
            // runs of one length compare digit by digit.
            while (i < a.size() && a[i] == '0')
                i++;
            while (j < b.size() && b[j] == '0')
                j++;
            size_t end_a = i, end_b = j;
            while (end_a < a.size() && is_digit(a[end_a]))
                end_a++;
            while (end_b < b.size() && is_digit(b[end_b]))
                end_b++;
            if (end_a - i != end_b - j) return end_a - i < end_b - j ? -1 : 1;
            const int digits = a.substr(i, end_a - i).compare(b.substr(j, end_b - j));
            if (digits) return digits;
            i = end_a;
            j = end_b;
            continue;
        }
        if (folded(a[i]) != folded(b[j])) return folded(a[i]) < folded(b[j]) ? -1 : 1;
        i++;
        j++;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace

bool natural_name_before(const std::string &a, const std::string &b)
{
    const int names = compare_names(last_component(a), last_component(b));
    if (names) return names < 0;
    return a < b;
}

void sort_by_natural_name(std::vector<std::string> *paths)
{
    std::sort(paths->begin(), paths->end(), natural_name_before);
}
