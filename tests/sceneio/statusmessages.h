// Test helper: a status owner that keeps the texts a writer or reader tells it (progress steps without a
// text are left out).
#pragma once

#include <string>
#include <vector>

#include "sceneio/iofrontend.h"

namespace zyn::zyntest {

class StatusMessages : public NIOBase {
public:
    explicit StatusMessages(NZynObjectManager* manager) : NIOBase(manager) {}
    void ReportStatus(int, const char* text, const char* detail, float) override {
        if (text != nullptr && text[0] != 0) {
            texts.push_back(std::string(text) +
                            (detail != nullptr && detail[0] != 0 ? "|" + std::string(detail) : ""));
        }
    }
    // The texts that hold the part.
    std::vector<std::string> Holding(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& text : texts) {
            if (text.find(part) != std::string::npos) {
                found.push_back(text);
            }
        }
        return found;
    }
    std::vector<std::string> texts;
};

} // namespace zyn::zyntest
