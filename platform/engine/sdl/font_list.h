#pragma once
// The fonts list of an asset folder (fonts.json): fonts by name, each with the files it
// may be found in on different machines, first choice first.
//
//   {"fonts": [{"name": "cjk", "paths": ["/usr/share/fonts/.../wqy-microhei.ttc", ...]}]}

#include <filesystem>
#include <string>

namespace platform::engine::sdl {

// The first file of the list that exists on this machine; "" (with a warning in the log)
// when none does or the list cannot be read.
std::string firstInstalledFont(const std::filesystem::path& fontsList);

}  // namespace platform::engine::sdl
