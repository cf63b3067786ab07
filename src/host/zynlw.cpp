// The zynlw program's work, apart from its main so that tests can run it.
#include "host/zynlw.h"

#include "host/answerscript.h"
#include "host/hostscript.h"
#include "host/standinhost.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zyn {

namespace {

constexpr const char* Usage = "usage: zynlw [--module PATH] [--registry FILE] [--answers FILE] "
                              "[--host-scene FILE] [--work DIR] [--dump FILE] export|import|merge";
constexpr const char* DefaultModule = "./zynlw80.p";
constexpr const char* DescriptorSymbol = "_mod_descrip";
constexpr long ActivationVersion = 4;

struct Options {
    std::string module = DefaultModule;
    std::string registry, answers, hostScene, work, dump, command;
};

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return !in.bad();
}

bool parseArguments(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string* value = word == "--module"       ? &options.module
                             : word == "--registry"   ? &options.registry
                             : word == "--answers"    ? &options.answers
                             : word == "--host-scene" ? &options.hostScene
                             : word == "--work"       ? &options.work
                             : word == "--dump"       ? &options.dump
                                                      : nullptr;
        if (value != nullptr) {
            if (i + 1 >= argc) {
                error = word + " needs a value";
                return false;
            }
            *value = argv[++i];
        } else if (options.command.empty() && (word == "export" || word == "import" || word == "merge")) {
            options.command = word;
        } else {
            error = "unexpected argument \"" + word + "\"";
            return false;
        }
    }
    if (options.command.empty()) {
        error = "no command";
        return false;
    }
    return true;
}

const char* serverOf(const std::string& command) {
    return command == "export"   ? "ZYNSceneExporter"
           : command == "import" ? "ZYNSceneImporter"
                                 : "ZYNSceneMerger";
}

// The loaded module, unloaded when it goes.
struct Module {
    void* handle = nullptr;
    ~Module() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
};

void printLines(std::ostream& out, const char* heading, const std::vector<std::string>& lines) {
    out << heading << "\n";
    for (const std::string& line : lines) {
        out << "  " << line << "\n";
    }
}

} // namespace

int RunZynlw(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    Options options;
    std::string error;
    if (!parseArguments(argc, argv, options, error)) {
        err << "zynlw: " << error << "\n" << Usage << "\n";
        return 2;
    }
    StandInHost host;
    host.MakeCurrent();
    if (!options.answers.empty()) {
        std::string text;
        AnswerScript script;
        if (!readFile(options.answers, text)) {
            err << "zynlw: cannot read the answers " << options.answers << "\n";
            return 1;
        }
        if (!script.Parse(text, error)) {
            err << "zynlw: " << options.answers << ": " << error << "\n";
            return 1;
        }
        host.GetUi().SetAnswers(std::move(script));
    }
    if (!options.hostScene.empty()) {
        std::string text;
        if (!readFile(options.hostScene, text)) {
            err << "zynlw: cannot read the host scene " << options.hostScene << "\n";
            return 1;
        }
        std::string work = options.work;
        if (work.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/zynlw-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) {
                err << "zynlw: cannot make a work folder\n";
                return 1;
            }
            work = pattern;
        }
        if (!HostScript::Run(host.GetScene(), text, work, error)) {
            err << "zynlw: " << options.hostScene << ": " << error << "\n";
            return 1;
        }
    }
    if (!options.registry.empty()) {
        setenv("ZYN_REGISTRY_FILE", options.registry.c_str(), 1);
    }
    // A path with "/" so that dlopen never searches the library path for it.
    std::string path = options.module.find('/') == std::string::npos ? "./" + options.module : options.module;
    Module module;
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        const char* reason = dlerror();
        err << "zynlw: cannot load the module " << path << ": " << (reason != nullptr ? reason : "") << "\n";
        return 1;
    }
    const auto* descriptor = static_cast<const LwModuleDescriptor*>(dlsym(module.handle, DescriptorSymbol));
    if (descriptor == nullptr) {
        err << "zynlw: " << path << " has no " << DescriptorSymbol << "\n";
        return 1;
    }
    if (descriptor->syncWord != LwModuleSyncWord || descriptor->version != LwModuleVersion ||
        descriptor->machine != LwModuleMachine || descriptor->startup == nullptr ||
        descriptor->servers == nullptr) {
        err << "zynlw: " << path << " is not a Layout module of this kind (sync word, version or machine)\n";
        return 1;
    }
    void* started = descriptor->startup();
    if (started == nullptr) {
        err << "zynlw: the module's start-up failed\n";
        return 1;
    }
    const LwServerRecord* server = nullptr;
    for (const LwServerRecord* record = descriptor->servers; record->className != nullptr; ++record) {
        if (std::strcmp(record->className, LwLayoutGenericClass) == 0 && record->name != nullptr &&
            std::strcmp(record->name, serverOf(options.command)) == 0) {
            server = record;
            break;
        }
    }
    int result = -1;
    if (server == nullptr || server->activate == nullptr) {
        err << "zynlw: the module has no " << LwLayoutGenericClass << " server " << serverOf(options.command)
            << "\n";
    } else {
        result =
            server->activate(ActivationVersion, StandInHost::GetGlobalFunc(), host.GetLocalData(), nullptr);
    }
    if (descriptor->shutdown != nullptr) {
        descriptor->shutdown(started);
    }
    host.GetUi().FinishRun();
    printLines(out, "commands:", host.GetCommandTranscript());
    printLines(out, "messages:", host.GetUi().GetMessageTranscript());
    printLines(out, "panels:", host.GetUi().GetPanelTranscript());
    out << "result: " << result << "\n";
    const std::vector<std::string>& failures = host.GetUi().GetFailures();
    for (const std::string& failure : failures) {
        err << "zynlw: " << failure << "\n";
    }
    if (!options.dump.empty()) {
        std::ofstream dump(options.dump, std::ios::binary | std::ios::trunc);
        dump << host.GetScene().Dump();
        if (!dump) {
            err << "zynlw: cannot write the dump " << options.dump << "\n";
            return 1;
        }
    }
    return result == LwActivateOk && failures.empty() ? 0 : 1;
}

} // namespace zyn
