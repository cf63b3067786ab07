// The shipped module "zynlw80.p" loaded as Layout loads it, and one activation of one of its servers on a
// stand-in host with scripted answers, with what the activation added to the host's transcripts.
#pragma once

#include "host/answerscript.h"
#include "host/standinhost.h"
#include "plugin/hostapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zyn::zyntest {

inline const LwModuleDescriptor* ShippedModule() {
    static void* handle = dlopen(ZYN_SHIPPED_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? static_cast<const LwModuleDescriptor*>(dlsym(handle, "_mod_descrip"))
                             : nullptr;
}

struct ModuleActivation {
    int result = -1;
    std::vector<std::string> commands, messages, panels, failures;
};

// Runs the server of that name on the host with the answers; every answer must be used.
inline ModuleActivation ActivateShipped(const LwModuleDescriptor* module, StandInHost& host,
                                        const char* server, const std::string& answers) {
    host.MakeCurrent();
    ModuleActivation done;
    AnswerScript script;
    std::string error;
    EXPECT_TRUE(script.Parse(answers, error)) << error;
    host.GetUi().SetAnswers(std::move(script));
    const size_t commandsFrom = host.GetCommandTranscript().size();
    const size_t messagesFrom = host.GetUi().GetMessageTranscript().size();
    const size_t panelsFrom = host.GetUi().GetPanelTranscript().size();
    const size_t failuresFrom = host.GetUi().GetFailures().size();
    for (const LwServerRecord* record = module->servers; record->className != nullptr; ++record) {
        if (std::strcmp(record->name, server) == 0) {
            done.result = record->activate(4, StandInHost::GetGlobalFunc(), host.GetLocalData(), nullptr);
        }
    }
    host.GetUi().FinishRun();
    auto from = [](const std::vector<std::string>& all, size_t start) {
        return std::vector<std::string>(all.begin() + long(start), all.end());
    };
    done.commands = from(host.GetCommandTranscript(), commandsFrom);
    done.messages = from(host.GetUi().GetMessageTranscript(), messagesFrom);
    done.panels = from(host.GetUi().GetPanelTranscript(), panelsFrom);
    done.failures = from(host.GetUi().GetFailures(), failuresFrom);
    return done;
}

} // namespace zyn::zyntest
