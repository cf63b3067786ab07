// A plug-in module with recording workers, loaded by the host tests and by zynlw as the host loads a
// module. Each worker appends its calls to the file named by ZYN_TEST_MODULE_LOG, one line a call, and
// answers what ZYN_TEST_MODULE_INIT (0: Initialize fails), ZYN_TEST_MODULE_RUN (Run's result, 1 by
// default) and ZYN_TEST_MODULE_REASON (the failure text of export and import, empty by default) say.
#include "plugin/pluginmodule.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zyn;

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("ZYN_TEST_MODULE_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

int setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : fallback;
}

// The worker operations every command uses, recorded under the worker's name.
class RecordingWorker {
public:
    explicit RecordingWorker(const char* kind) : kind(kind) { record(this->kind + " construct"); }
    ~RecordingWorker() { record(kind + " destroy"); }
    RecordingWorker(const RecordingWorker&) = delete;
    RecordingWorker& operator=(const RecordingWorker&) = delete;

    bool Initialize(LwGlobalFunc global, void* local) {
        bool ok = setting("ZYN_TEST_MODULE_INIT", 1) != 0 && global != nullptr && local != nullptr;
        record(kind + " Initialize " + (ok ? "1" : "0"));
        return ok;
    }
    void SetInteractive(bool interactive) { record(kind + " SetInteractive " + (interactive ? "1" : "0")); }
    NString GetFailureText() const {
        const char* text = std::getenv("ZYN_TEST_MODULE_REASON");
        return NString(text != nullptr ? text : "");
    }

protected:
    int result(const std::string& arguments) {
        int answer = setting("ZYN_TEST_MODULE_RUN", 1);
        record(kind + " Run " + arguments + " -> " + std::to_string(answer));
        return answer;
    }

private:
    std::string kind;
};

struct Exporter : RecordingWorker {
    Exporter() : RecordingWorker("export") {}
    int Run(int flags, const NString& fileName, const NString& takeName) {
        return result(std::to_string(flags) + " \"" + fileName.Buffer() + "\" \"" + takeName.Buffer() + "\"");
    }
};

struct Merger : RecordingWorker {
    Merger() : RecordingWorker("merge") {}
    int Run(const NString& fileName, int takeIndex) {
        return result("\"" + std::string(fileName.Buffer()) + "\" " + std::to_string(takeIndex));
    }
};

struct Importer : RecordingWorker {
    Importer() : RecordingWorker("import") {}
    int Run(const NString& fileName, const NString& objectFolder, int takeIndex) {
        return result("\"" + std::string(fileName.Buffer()) + "\" \"" + objectFolder.Buffer() + "\" " +
                      std::to_string(takeIndex));
    }
};

} // namespace

ZYN_LW_MODULE(Exporter, Merger, Importer)
