// Work run in a fresh copy of the test program, for what the SDK makes once a process on first use (a
// process-wide table, a lock, the standard data types): a forked child has them already when the test
// program used them before, a fresh program has not. The test file declares its rows in a table of
// FirstUseRow and one FirstUseRunner over it at namespace scope; RunFirstUseRow starts the test program again
// (/proc/self/exe) with the row, the allocation to refuse and whether every later one is refused too in its
// environment, and the runner, made as the program starts, runs that row alone before any test and ends the
// program with what it saw.
#pragma once

#include "common/allocationhook.h"
#include "common/eachrefusal.h"
#include "foundation/memoryrefusal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace zyn::zyntest {

// A call that meets a first use: it answers a small number (0 to 99) that tells what it did, and what it
// makes is destroyed before it returns.
struct FirstUseRow {
    const char* name;
    int (*call)();
};

// What a row did in a fresh program.
struct FirstUseOutcome {
    // The program ran the row and told what it saw.
    bool ran = false;
    // An exception left the call.
    bool thrown = false;
    int answer = -1;
    // A refusal was noted (NoteMemoryRefusal) while the call ran.
    bool refusalNoted = false;
    // The allocations the call made (of every kind), with the refused ones.
    long long calls = 0;
};

inline constexpr const char* FirstUseVariable = "ZYN_TEST_FIRST_USE_ROW";

// Runs the row of that name in a fresh copy of the test program with the allocation numbered call refused
// (0: none), and with everyLater every later one too.
inline FirstUseOutcome RunFirstUseRow(const char* name, long long call, bool everyLater, unsigned seconds = 20) {
    FirstUseOutcome outcome;
    int ends[2];
    if (pipe(ends) != 0) {
        return outcome;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        alarm(seconds);
        const std::string request = std::string(name) + " " + std::to_string(call) + " " +
                                    (everyLater ? "1" : "0") + " " + std::to_string(ends[1]);
        setenv(FirstUseVariable, request.c_str(), 1);
        // Nothing but the runner's row: no test is run should the runner not end the program.
        execl("/proc/self/exe", "first-use-row", "--gtest_filter=-*", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while (child > 0 && (got = read(ends[0], buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return outcome;
    }
    int thrown = 0;
    int noted = 0;
    if (std::sscanf(text.c_str(), "%d %d %d %lld", &thrown, &outcome.answer, &noted, &outcome.calls) == 4) {
        outcome.ran = true;
        outcome.thrown = thrown != 0;
        outcome.refusalNoted = noted != 0;
    }
    return outcome;
}

// Made at namespace scope over a test file's rows: in a program started by RunFirstUseRow for one of them,
// runs it as the program starts, writes what it saw and ends the program.
class FirstUseRunner {
public:
    explicit FirstUseRunner(std::span<const FirstUseRow> rows) {
        const char* request = std::getenv(FirstUseVariable);
        if (request == nullptr) {
            return;
        }
        char name[128] = {};
        long long call = 0;
        int everyLater = 0;
        int fd = -1;
        if (std::sscanf(request, "%127s %lld %d %d", name, &call, &everyLater, &fd) != 4) {
            return;
        }
        for (const FirstUseRow& row : rows) {
            if (std::strcmp(row.name, name) != 0) {
                continue;
            }
            const std::uint64_t before = MemoryRefusalCount();
            int thrown = 0;
            int answer = -1;
            ArmHeapRefusal(HeapAny, call, everyLater != 0);
            try {
                answer = row.call();
            } catch (...) {
                thrown = 1;
            }
            const long long calls = DisarmHeapRefusal();
            const int noted = MemoryRefusalCount() != before ? 1 : 0;
            char line[96];
            const int length = std::snprintf(line, sizeof(line), "%d %d %d %lld\n", thrown, answer, noted, calls);
            const bool written = length > 0 && write(fd, line, static_cast<std::size_t>(length)) == length;
            _exit(written ? 0 : 1);
        }
    }
};

// Each row in a fresh program, with each of its allocations refused in turn, alone and with every later
// one: no exception leaves the call (a noexcept one does not end the program), and it answers 1, what it
// answers with memory, or another answer but 0 with the refusal noted.
inline void ExpectEachFirstUseRowAnswers(std::span<const FirstUseRow> rows) {
    for (const FirstUseRow& row : rows) {
        SCOPED_TRACE(row.name);
        const FirstUseOutcome whole = RunFirstUseRow(row.name, 0, false);
        ASSERT_TRUE(whole.ran) << "the program ended without telling";
        ASSERT_FALSE(whole.thrown);
        ASSERT_EQ(whole.answer, 1);
        bool broken = false;
        ForEachRefusedCall(whole.calls, [&](long long call, bool everyLater) {
            if (broken) {
                return;
            }
            const FirstUseOutcome outcome = RunFirstUseRow(row.name, call, everyLater);
            EXPECT_TRUE(outcome.ran) << "the program ended (std::terminate?) without telling";
            EXPECT_FALSE(outcome.thrown) << "an exception left the call";
            const bool fallback = outcome.ran && !outcome.thrown && outcome.answer != whole.answer;
            EXPECT_FALSE(fallback && !outcome.refusalNoted)
                << "answered " << outcome.answer << " without a refusal noted";
            EXPECT_FALSE(fallback && outcome.answer == 0) << "answered wrongly";
            broken = !outcome.ran || outcome.thrown || (fallback && (!outcome.refusalNoted || outcome.answer == 0));
        });
    }
}

} // namespace zyn::zyntest
