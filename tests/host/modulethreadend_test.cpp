// What the shipped module leaves for a thread's end: nothing. A per-thread object with a destructor is
// registered with the C library at its first use in a thread (__cxa_thread_atexit_impl, which allocates: a
// refusal ends the process) and pins its module until the thread ends. This program passes each
// registration on to the C library and counts those made for the module's objects.
#include "common/programtempfolder.h"
#include "host/zynlw.h"
#include "loopscene.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> threadEndRegistrationsOfTheModule{0};

} // namespace

extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* owner) {
    using Next = int (*)(void (*)(void*), void*, void*);
    static const Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    Dl_info info{};
    if (dladdr(owner, &info) != 0 && info.dli_fname != nullptr &&
        std::strstr(info.dli_fname, "zynlw80") != nullptr) {
        threadEndRegistrationsOfTheModule.fetch_add(1);
    }
    return next(destructor, object, owner);
}

namespace {

using zyn::RunZynlw;
using zyn::zyntest::LoopExportAnswers;
using zyn::zyntest::LoopImportAnswers;
using zyn::zyntest::LoopSceneScript;

// An export and an import of the loop's scene by the shipped module, each run on a thread of its own (the
// module's first use on that thread): the module registers nothing for the thread's end.
TEST(ModuleThreadEnd, TheModulesCommandsRegisterNothingForTheThreadsEnd) {
    const std::filesystem::path folder = zyn::zyntest::ProgramTempFolder() / "threadend";
    std::filesystem::create_directories(folder / "w");
    std::filesystem::create_directories(folder / "objects");
    const std::string work = folder.string();
    std::ofstream(folder / "scene.txt") << LoopSceneScript(false);
    std::ofstream(folder / "export.answers") << LoopExportAnswers(work + "/scene.zyn", "Take 001");
    std::ofstream(folder / "import.answers") << LoopImportAnswers(work + "/scene.zyn", work + "/objects");
    const std::vector<std::vector<std::string>> runs{
        {"--answers", work + "/export.answers", "--host-scene", work + "/scene.txt", "export"},
        {"--answers", work + "/import.answers", "import"},
    };
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments.back());
        std::vector<std::string> all{
            "zynlw",  "--module", ZYN_SHIPPED_MODULE_PATH, "--registry", work + "/registry.ini",
            "--work", work + "/w"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<const char*> argv;
        for (const std::string& a : all) {
            argv.push_back(a.c_str());
        }
        int status = -1;
        std::ostringstream out, err;
        std::thread run([&] { status = RunZynlw(int(argv.size()), argv.data(), out, err); });
        run.join();
        EXPECT_EQ(status, 0) << err.str();
    }
    EXPECT_EQ(threadEndRegistrationsOfTheModule.load(), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
