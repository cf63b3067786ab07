// StandInHost: the stand-in for LightWave Layout that a plug-in module runs against: the scene model, the
// messages and panels, the service tables by name and the local data of a generic server. The C service
// functions carry no context, so they act on the current host (MakeCurrent); one host is current at a time.
// A test switch withholds services and makes chosen calls fail.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/hostscene.h"
#include "host/hostui.h"
#include "plugin/hostapi.h"

namespace zyn {

// Host calls a test can make fail; each then answers its failure value (0 or null).
enum class HostCall {
    CreateEnvelope,
    CreateGroup,
    CreateKey,
    DestroyKey,
    KeyGet,
    KeySet,
    EnvelopeGetInt,
    EnvelopeSetInt,
    ImageLoad,
    ImageSave,
    PanelCreate,
    AddControl,
    MeshInfo,
    Count
};
static_assert(unsigned(HostCall::Count) <= 32, "the failing calls are bits of one word");

class StandInHost {
public:
    StandInHost();
    ~StandInHost();
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // The host the service functions act on; null when none.
    static StandInHost* Current();
    void MakeCurrent();

    HostScene& GetScene() { return scene; }
    HostUi& GetUi() { return ui; }

    // The global-service function handed to an activation: (name, 0) gives the table of that exact name,
    // anything else null.
    static LwGlobalFunc GetGlobalFunc();
    const void* GetService(const char* name, int useMode) const;
    // The local data of a generic server, whose command function runs commands on this host.
    LwLayoutGeneric* GetLocalData() { return &localData; }

    // Runs one Layout command line and records it in the command transcript, marked ok or failed.
    bool EvaluateCommand(const char* line);
    const std::vector<std::string>& GetCommandTranscript() const { return commandLines; }
    // Why the last command failed; empty after one that succeeded.
    const std::string& GetLastCommandError() const { return lastCommandError; }

    void WithholdService(const std::string& name) { withheld.insert(name); }
    void FailCall(HostCall call, bool fail = true) {
        const uint32_t bit = uint32_t(1) << unsigned(call);
        failing = fail ? failing | bit : failing & ~bit;
    }
    // Every service call asks this first, so it is one load and a bit test.
    bool ShouldFail(HostCall call) const { return (failing >> unsigned(call)) & 1; }

private:
    HostScene scene;
    HostUi ui;
    LwLayoutGeneric localData;
    std::vector<std::string> commandLines;
    std::string lastCommandError;
    std::unordered_set<std::string> withheld;
    uint32_t failing = 0; // one bit a HostCall
};

} // namespace zyn
