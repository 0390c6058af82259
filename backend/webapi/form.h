#pragma once
// Key=value texts of queries and form bodies, decoded once.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloudd::webapi {

class Form {
  public:
    // Splits at "&" and the first "=" and undoes one level of percent escapes ("+" is a
    // space when `plusIsSpace`). A piece without "=" is a key with an empty value.
    // std::nullopt for a bad escape, a key given twice or a text that is not UTF-8 after
    // decoding.
    static std::optional<Form> parse(std::string_view text, bool plusIsSpace);

    const std::string* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace cloudd::webapi
