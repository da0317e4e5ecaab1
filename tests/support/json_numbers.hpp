#pragma once
// The numbers of a JSON text, apart from the text around them.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace portico::testing {

// The JSON's text with each number after a colon replaced by '#', and the
// numbers in order.
inline std::pair<std::string, std::vector<double>> splitNumbers(const std::string& json) {
  std::pair<std::string, std::vector<double>> out;
  for (std::size_t k = 0; k < json.size();) {
    if (json[k] == ':' && k + 1 < json.size() && json[k + 1] != '"' && json[k + 1] != '[') {
      char* end = nullptr;
      out.second.push_back(std::strtod(json.c_str() + k + 1, &end));
      out.first += ":#";
      k = static_cast<std::size_t>(end - json.c_str());
    } else {
      out.first += json[k++];
    }
  }
  return out;
}

}  // namespace portico::testing
