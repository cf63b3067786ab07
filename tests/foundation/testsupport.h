// Helpers shared by the foundation tests: temporary folders and whole-file reads and writes, scoped
// environment variables, a recorder of event callbacks, the fixture that keeps the global time defaults, and
// the matrix helpers of the matrix kit tests.
#pragma once

#include "common/textfile.h"
#include "foundation/callbacklist.h"
#include "foundation/matrix.h"
#include "foundation/time.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// Runs body in a child process; the test passes when body answers 0 (each check answers its own number).
#define EXPECT_IN_CHILD(...)                                                                                 \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(std::exit((__VA_ARGS__)()), ::testing::ExitedWithCode(0), "");                           \
    } while (false)

using namespace zyn;

namespace zyn::zyntest {

// Makes a fresh folder named prefix and six random characters under the temporary folder; the empty path
// when that fails.
inline std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        return {};
    }
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

// The whole content of a file; the empty text when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
    return ReadText(path);
}

// Replaces a file's content with bytes; the folder must exist.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    WriteText(path, bytes);
}

// Sets an environment variable (or unsets it for a null value) for the lifetime of the object and restores
// the earlier state.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

// The items separated by single spaces.
inline std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += text.empty() ? "" : " ";
        text += item;
    }
    return text;
}

// A callback target that logs its name on every call and keeps what the last call brought.
struct EventRecorder {
    std::string name;
    std::vector<std::string>* log = nullptr;
    // Runs on the first call only.
    std::function<void(NEventCode, NEventRecord*)> action;
    NEventCode lastCode = -1;
    NEventRecord* lastData = nullptr;
    int lastParam1 = -1;
    // A copy of the last record given (the default record while none was).
    NEventRecord lastRecord;

    void OnEvent(NEventCode code, NEventRecord* data) {
        log->push_back(name);
        lastCode = code;
        lastData = data;
        lastParam1 = data != nullptr ? data->param1 : -1;
        if (data != nullptr) {
            lastRecord = *data;
        }
        if (action) {
            auto once = std::move(action);
            action = nullptr;
            once(code, data);
        }
    }
};

inline constexpr NCallbackFunction OnEvent = NMemberCallback<&EventRecorder::OnEvent>;

// A fixture that owns named recorders writing to one shared log; public, so that callbacks can reach it.
class RecordingTest : public ::testing::Test {
public:
    EventRecorder& Make(const std::string& name) {
        recorders.push_back(std::make_unique<EventRecorder>());
        recorders.back()->name = name;
        recorders.back()->log = &log;
        return *recorders.back();
    }
    EventRecorder& Get(const std::string& name) {
        for (auto& recorder : recorders) {
            if (recorder->name == name) {
                return *recorder;
            }
        }
        ADD_FAILURE() << "no recorder " << name;
        return *recorders.front();
    }

    std::vector<std::unique_ptr<EventRecorder>> recorders;
    std::vector<std::string> log;
};

// Keeps the process-wide time defaults of each test from leaking into the next.
class TimeDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMode = NTime::GetGlobalTimeMode();
        savedFormat = NTime::GetGlobalTimeFormat();
    }
    void TearDown() override {
        NTime::SetGlobalTimeMode(savedMode);
        NTime::SetGlobalTimeFormat(savedFormat);
    }

    int savedMode = 0;
    int savedFormat = 0;
};

// A 4x4 matrix in the matrix kit's layout.
using Matrix = std::array<double, 16>;

inline constexpr double Pi = 3.14159265358979323846;

inline Matrix Identity() {
    Matrix m;
    MatrixIdentity(m.data());
    return m;
}

inline void ExpectPoint(const double* p, double x, double y, double z, double tolerance = 1e-12) {
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

} // namespace zyn::zyntest
