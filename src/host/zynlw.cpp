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
#include <vector>

namespace zyn {

namespace {

// Loads a plug-in module into this process and activates its servers against one host object.
// RunZynlw keeps a fixed order: arguments, answers, host scene, environment, module load and
// checks, start-up, commands, shutdown, failures, dump. The commands share the host and the one
// start-up, so what one leaves in the scene is there for the next. A failure before the commands
// returns at once, while a failed command only changes the exit status: 2 for a bad command line,
// 1 for other failures.
constexpr const char* Usage = "usage: zynlw [--module PATH] [--registry FILE] [--answers FILE] "
                              "[--host-scene FILE] [--work DIR] [--dump FILE] export|import|merge...";
// The shipped module, looked for beside the running program.
constexpr const char* DefaultModuleName = "zynlw80.p";
constexpr const char* DescriptorSymbol = "_mod_descrip";
constexpr long ActivationVersion = 4;

// An empty string stands for an option not given, and RunZynlw then skips that step or picks a
// default. The commands keep their order and repeats, so "export export" activates the same server
// twice.
struct Options {
    std::string module;
    std::string registry, answers, hostScene, work, dump;
    std::vector<std::string> commands;
};

// The folder of the running program's file, with a final "/"; "./" when the system does not say.
std::string programFolder() {
    // readlink adds no final null and cuts a long path without an error, so a result that fills
    // the buffer counts as cut. A path of 256 bytes fills the first buffer, which grows to 512;
    // the second call answers 256 and the string is trimmed to that.
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length <= 0) {
            return "./";
        }
        if (size_t(length) < path.size()) {
            path.resize(size_t(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    // An empty file succeeds with empty text: inserting nothing sets the fail bit on bytes, not on
    // the input stream tested here.
    return !in.bad();
}

// On false, error holds the reason and options may be partly filled. An option takes the next word
// whatever it looks like, so "--dump export" names a file and adds no command. When an option is
// repeated, the last value stands.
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
        } else if (word == "export" || word == "import" || word == "merge") {
            options.commands.push_back(word);
        } else {
            error = "unexpected argument \"" + word + "\"";
            return false;
        }
    }
    if (options.commands.empty()) {
        error = "no command";
        return false;
    }
    if (options.module.empty()) {
        options.module = programFolder() + DefaultModuleName;
    }
    return true;
}

// Anything but export and import maps to the merger, which holds because parseArguments lets only
// the three words through. A new command word needs its case here too.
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

// The lines from an index on, under a heading.
void printLines(std::ostream& out, const char* heading, const std::vector<std::string>& lines, size_t from) {
    out << heading << "\n";
    for (size_t i = from; i < lines.size(); ++i) {
        out << "  " << lines[i] << "\n";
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
            // An unset or empty TMPDIR gives "/tmp/zynlw-XXXXXX". mkdtemp replaces the X's in
            // place, so afterwards this string is the name of the new folder.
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
        // Set before dlopen, so that the module's load-time code and its start-up both find it in
        // the environment. The 1 replaces a value already there.
        setenv("ZYN_REGISTRY_FILE", options.registry.c_str(), 1);
    }
    // A path with "/" so that dlopen never searches the library path for it.
    std::string path = options.module.find('/') == std::string::npos ? "./" + options.module : options.module;
    // Declared after the host and so destroyed first: the module is unloaded while the host its
    // servers worked on still exists. The returns below rely on the destructor to unload it.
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
    // These marks are compared before any function in the descriptor is called or its server table
    // walked. A null shutdown is accepted and tested where it is used.
    if (descriptor->syncWord != LwModuleSyncWord || descriptor->version != LwModuleVersion ||
        descriptor->machine != LwModuleMachine || descriptor->startup == nullptr ||
        descriptor->servers == nullptr) {
        err << "zynlw: " << path << " is not a Layout module of this kind (sync word, version or machine)\n";
        return 1;
    }
    // Only null is tested, as failure; the pointer is otherwise opaque here and goes back to
    // shutdown unchanged.
    void* started = descriptor->startup();
    if (started == nullptr) {
        err << "zynlw: the module's start-up failed\n";
        return 1;
    }
    // The commands run one after the other on the same scene; each prints what it added to the transcripts.
    bool allOk = true;
    // The host's transcripts grow over the whole run, and these are the first indexes not printed
    // yet. If an export leaves three command lines, commandsFrom becomes 3 and the next command
    // prints from there.
    size_t commandsFrom = 0;
    size_t messagesFrom = 0;
    size_t panelsFrom = 0;
    for (const std::string& command : options.commands) {
        const LwServerRecord* server = nullptr;
        // The table ends at a record with a null class name. A server must match in both class and
        // name, and the first match wins.
        for (const LwServerRecord* record = descriptor->servers; record->className != nullptr; ++record) {
            if (std::strcmp(record->className, LwLayoutGenericClass) == 0 && record->name != nullptr &&
                std::strcmp(record->name, serverOf(command)) == 0) {
                server = record;
                break;
            }
        }
        // Stays -1 when no server is activated, so the command counts as failed while the later
        // ones still run.
        int result = -1;
        if (server == nullptr || server->activate == nullptr) {
            err << "zynlw: the module has no " << LwLayoutGenericClass << " server " << serverOf(command)
                << "\n";
        } else {
            result = server->activate(ActivationVersion, StandInHost::GetGlobalFunc(), host.GetLocalData(),
                                      nullptr);
        }
        if (options.commands.size() > 1) {
            out << "== " << command << "\n";
        }
        printLines(out, "commands:", host.GetCommandTranscript(), commandsFrom);
        printLines(out, "messages:", host.GetUi().GetMessageTranscript(), messagesFrom);
        printLines(out, "panels:", host.GetUi().GetPanelTranscript(), panelsFrom);
        out << "result: " << result << "\n";
        commandsFrom = host.GetCommandTranscript().size();
        messagesFrom = host.GetUi().GetMessageTranscript().size();
        panelsFrom = host.GetUi().GetPanelTranscript().size();
        allOk = allOk && result == LwActivateOk;
    }
    if (descriptor->shutdown != nullptr) {
        descriptor->shutdown(started);
    }
    // Called after shutdown and before the failures are read, so that the run it closes includes
    // whatever the module did while shutting down.
    host.GetUi().FinishRun();
    const std::vector<std::string>& failures = host.GetUi().GetFailures();
    for (const std::string& failure : failures) {
        err << "zynlw: " << failure << "\n";
    }
    // Also done when a command failed, so the dump shows the scene as the run left it. A dump that
    // cannot be opened makes the status 1 even if the commands succeeded.
    if (!options.dump.empty()) {
        std::ofstream dump(options.dump, std::ios::binary | std::ios::trunc);
        dump << host.GetScene().Dump();
        if (!dump) {
            err << "zynlw: cannot write the dump " << options.dump << "\n";
            return 1;
        }
    }
    return allOk && failures.empty() ? 0 : 1;
}

} // namespace zyn
