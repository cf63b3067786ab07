// NWriter and NReader: error tables and the node-name checks.
#include "sceneio/iobase.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "scene/clashcollector.h"
#include "scene/node.h"
#include "scene/scene.h"

namespace zyn {

const char* const NWriter::ErrorTexts[NWriter::ErrorCodeCount] = {
    "File is corrupted", "File not opened",        "File not created",
    "Out of disk space", "Stream options not set", "Unidentified error",
};

const char* const NReader::ErrorTexts[NReader::ErrorCodeCount] = {
    "File is corrupted",
    "File version is not supported yet",
    "File version is not supported anymore",
    "File not opened",
    "File not created",
    "Wrong password",
    "Stream options not set",
    "Unidentified error",
};

namespace {

void AppendListedName(NString& list, const char* name) {
    list += "\n    ";
    list += name;
}

} // namespace

NWriter::NWriter(NZynObjectManager* manager) : manager(manager), error(ErrorTexts, ErrorCodeCount) {}

NWriter::~NWriter() = default;

NZynNode* NWriter::FindSkeletonRoot(NZynScene* scene) {
    return FindSkeletonRootBelow(scene != nullptr ? scene->GetRootNode() : nullptr);
}

NZynNode* NWriter::FindSkeletonRootBelow(NZynNode* root) {
    if (root == nullptr || root->GetChildCount() != 1) {
        return nullptr;
    }
    NZynNode* node = root->GetChild(0);
    while (node != nullptr && !node->GetMark(false)) {
        if (node->GetChildCount() != 1) {
            return nullptr;
        }
        node = node->GetChild(0);
    }
    return node;
}

bool NWriter::CheckNodeNames(NZynNode* node, NString& list) {
    // Its own stack, in the order of the recursive walk: a deep tree from a file cannot exhaust the stack.
    bool clean = true;
    std::vector<std::pair<NZynNode*, int>> stack;
    if (node == nullptr) {
        return true;
    }
    stack.emplace_back(node, -1);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        if (next < 0) {
            NString name = current->GetNameWithoutPrefix();
            if (std::strpbrk(name, " \t\r\n") != nullptr) {
                AppendListedName(list, name);
                clean = false;
            }
            next = 0;
        }
        if (next < current->GetChildCount()) {
            NZynNode* child = current->GetChild(next++);
            if (child != nullptr) {
                stack.emplace_back(child, -1);
            }
        } else {
            stack.pop_back();
        }
    }
    return clean;
}

NReader::NReader(NZynObjectManager* manager) : manager(manager), error(ErrorTexts, ErrorCodeCount) {}

NReader::~NReader() = default;

bool NReader::ReportDuplicateNames(NZynNode* node, NString& list) {
    if (node == nullptr) {
        return true;
    }
    NZynSubtreeClashCollector collector(nullptr);
    for (int check = NZynSubtreeClashCollector::CheckMaterials; check < NZynSubtreeClashCollector::CheckCount;
         ++check) {
        collector.SetCheck(check, false);
    }
    collector.Collect(node);
    NBlockArray<NZynNode*>& clashing = collector.GetClashingNodes();
    std::unordered_set<std::string> listed;
    for (int i = 0; i < clashing.GetCount(); ++i) {
        NString name = clashing[i]->GetNameWithoutPrefix();
        if (listed.insert(name.Buffer()).second) {
            AppendListedName(list, name);
        }
    }
    return clashing.GetCount() == 0;
}

}  // namespace zyn
