// Test helpers of the node and manager tests: attributes of a chosen type, a manager whose New slots make
// logging nodes, and a referrer that records the slots it was asked to clear.
#pragma once

#include "scene/linkreferrer.h"
#include "scene/node.h"
#include "scene/nodeattribute.h"
#include "scene/objectmanager.h"

#include <string>
#include <tuple>
#include <vector>

using namespace zyn;

// An attribute of a given type code that logs its deletion.
class TypedAttribute : public NZynNodeAttribute {
public:
    TypedAttribute(NZynObjectManager* manager, int type, std::vector<std::string>* log = nullptr,
                   std::string name = "")
        : NZynNodeAttribute(manager), type(type), log(log), name(std::move(name)) {}
    ~TypedAttribute() override {
        if (log != nullptr) {
            log->push_back("attribute " + name + (GetNode() != nullptr ? " attached" : " detached"));
        }
    }
    int GetAttributeType() const override { return type; }
    NString GetTypeName() const override { return NString("Typed"); }

    int type;
    std::vector<std::string>* log;
    std::string name;
};

// A node that logs its destruction with its name; a node with a partner gives the partner back to the
// manager first, as a scene gives back the objects it holds.
class LoggingNode : public NZynNode {
public:
    LoggingNode(NZynObjectManager* manager, const char* name, std::vector<std::string>* log)
        : NZynNode(manager, name), log(log) {}
    ~LoggingNode() override {
        if (partner != nullptr) {
            const bool given = GetObjectManager()->DestroyNode(partner, false);
            log->push_back(std::string("partner given back: ") + (given ? "yes" : "no"));
        }
        log->push_back(std::string("node ") + GetName());
    }

    std::vector<std::string>* log;
    NZynNode* partner = nullptr;
};

// A manager whose nodes log, and which lists attributes made by the tests.
class TestManager : public NZynObjectManager {
public:
    // The objects go while the log still exists.
    ~TestManager() override { DestroyAll(); }
    NZynNode* NewNode(const char* name) override { return new LoggingNode(this, name, &log); }
    // An attribute of the type, listed here.
    TypedAttribute* CreateAttribute(int type, const std::string& name = "") {
        auto* attribute = new TypedAttribute(this, type, &log, name);
        ListNodeAttribute(attribute);
        return attribute;
    }
    using NZynObjectManager::SetNamePolicy;

    std::vector<std::string> log;
};

// Records the slots it is asked to clear, in order.
class RecordingReferrer : public NZynLinkReferrer {
public:
    void ClearLinkSlot(NZynNode* node, int kind, int index, int subIndex) override {
        cleared.emplace_back(node, kind, index, subIndex);
    }
    std::vector<std::tuple<NZynNode*, int, int, int>> cleared;
};
