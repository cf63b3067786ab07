// A whole-file check of the scene reader: a Zyn file image held in memory opened, its read options taken
// (from its summary or a scan of section 0) and the scene read with every option flag on; a scene read whole
// is then written again (binary, version 6) into memory and read back; shared by the fuzz target and the
// tests that feed the reader damaged files. Media files that the reads extracted are removed before the check
// returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

struct NZynSceneFileCheckStats {
    bool opened = false;
    bool optionsRead = false;
    bool read = false;
    // Nodes under the scene's root, the root excluded.
    int64_t nodes = 0;
    int takes = 0;
    // A scene read whole written again and that image read back, with its node count.
    bool rewritten = false;
    bool readAgain = false;
    int64_t nodesAgain = 0;
};

// Caps of one call on work that the image decides.
struct NZynSceneFileCheckLimits {
    // The iteration count of a password id that the check may derive (a hostile id asks for millions).
    uint32_t maxPasswordIterations = 2000;
    // The samples one baked warp or merged layer stack may take (an image can ask for ten million per curve).
    int64_t maxBakeSamples = 100000;
};

// The caller has started the io layer. False when the image cannot be opened, or (the refusal noted, the
// stats as far as the check came) when memory the check needs is refused.
bool CheckSceneFileImage(const void* data, size_t size, const NZynSceneFileCheckLimits& limits,
                         NZynSceneFileCheckStats* stats);

} // namespace zyn
