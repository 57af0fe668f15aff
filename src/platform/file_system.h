// What the program asks of the file system beyond opening files: path syntax and directories.
#pragma once

#include <string>

namespace platform {

/// True for the characters that separate a path's components on this platform.
bool is_path_separator(char c);

/// True when `path` exists and is a directory.
bool directory_exists(const std::string& path);

}  // namespace platform
