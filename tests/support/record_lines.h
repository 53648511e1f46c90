#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The record file (/J) as the tests read it: line by line, by the JSON library.
namespace tvxtest {

// Every line of a record: each must end in LF and be one JSON object.
inline std::vector<nlohmann::json> RecordLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a line that is not whole: " << text.substr(from);
      break;
    }
    nlohmann::json line = nlohmann::json::parse(text.substr(from, end - from), nullptr, false);
    EXPECT_TRUE(line.is_object() && line.contains("event")) << text.substr(from, end - from);
    lines.push_back(std::move(line));
    from = end + 1;
  }
  return lines;
}

// The objects of one event, in the record's order.
inline std::vector<nlohmann::json> RecordEvents(const std::vector<nlohmann::json>& lines,
                                                const std::string& event) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& line : lines) {
    if (line["event"] == event) found.push_back(line);
  }
  return found;
}

}  // namespace tvxtest
