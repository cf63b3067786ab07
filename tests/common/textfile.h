// The whole text of a file, and a file written from a text, byte for byte: what the format tests read back
// from their writers and hand to their readers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zyn::zyntest {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace zyn::zyntest
