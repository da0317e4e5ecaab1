#pragma once
// The numbers of a JSON text, apart from the text around them.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace portico::testing {

// The JSON's text with each number (a value after a colon, or in an array)
// replaced by '#', and the numbers in order.
inline std::pair<std::string, std::vector<double>> splitNumbers(const std::string& json) {
  std::pair<std::string, std::vector<double>> out;
  for (std::size_t k = 0; k < json.size();) {
    const char c = json[k];
    out.first += c;
    ++k;
    if ((c != ':' && c != '[' && c != ',') || k >= json.size()) continue;
    const char next = json[k];
    if (next != '-' && (next < '0' || next > '9')) continue;
    char* end = nullptr;
    out.second.push_back(std::strtod(json.c_str() + k, &end));
    out.first += '#';
    k = static_cast<std::size_t>(end - json.c_str());
  }
  return out;
}

}  // namespace portico::testing
