/*
 * Builds the message of a load error from its parts, leaving out an empty object or field, as in
 * "a.json: object 'Root/Panel': no such object property".
 */
#include "platform/engine/data/data_error.h"

#include <fmt/format.h>

namespace platform::engine::data {
namespace {

std::string describe(const std::string& file, const std::string& object, const std::string& field,
                     const std::string& problem) {
    std::string text = file.empty() ? std::string("(no file)") : file;
    if (!object.empty()) {
        text += fmt::format(": object '{}'", object);
    }
    if (!field.empty()) {
        text += fmt::format(": field '{}'", field);
    }
    return text + ": " + problem;
}

}  // namespace

// The base class is initialised first, so describe reads the four strings before they are moved
// into the members.
DataError::DataError(std::string file, std::string object, std::string field, std::string problem)
    : std::runtime_error(describe(file, object, field, problem)),
      file_(std::move(file)),
      object_(std::move(object)),
      field_(std::move(field)),
      problem_(std::move(problem)) {}

}  // namespace platform::engine::data
