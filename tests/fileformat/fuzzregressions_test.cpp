// Every input kept under fuzz/regressions (each once made the fuzz target fail) read through the check
// routine as the fuzz target calls it, with record lists in memory and record by record: each gives an error
// or a read, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fileformat/zynfilecheck.h"
#include "fileformat/zynformat.h"

using namespace zyn;

namespace {

TEST(NZynFuzzRegressionsTest, EveryKeptInputReadsCleanly) {
    // Lexically, as the data folder itself need not exist.
    const std::filesystem::path folder =
        std::filesystem::path(ZYN_TEST_DATA_DIR "/../../fuzz/regressions").lexically_normal();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int64_t limit : {ZynFormat::ReadBufferLimit, int64_t{0}}) {
            CheckZynFileImage(bytes.data(), bytes.size(), limit, nullptr, 1000);
        }
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
