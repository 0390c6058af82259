#pragma once
// The error of every data load: names the file, the object (its path in the file) and the
// field (component type, field, list index) where the data went wrong.

#include <stdexcept>
#include <string>

namespace platform::engine::data {

class DataError : public std::runtime_error {
  public:
    DataError(std::string file, std::string object, std::string field, std::string problem);

    const std::string& file() const { return file_; }
    const std::string& object() const { return object_; }  // empty: not inside an object
    const std::string& field() const { return field_; }    // empty: not inside a field
    const std::string& problem() const { return problem_; }

  private:
    std::string file_;
    std::string object_;
    std::string field_;
    std::string problem_;
};

}  // namespace platform::engine::data
