// NAsfFile: the text of Acclaim skeleton (ASF) files both ways: the sections read into an NZynAsfScene with
// their warnings and skip rules, and the scene's bones printed.
#pragma once

#include "formats/motion/motionfile.h"

namespace zyn {

class NZynAsfBone;
class NZynAsfScene;

// The delimiters and separators of the Acclaim files: blanks, commas and parentheses.
inline constexpr const char* AcclaimDelimiters = " \t, ()\r\n";

// The channel words of the "dof" and "order" lines by channel code.
inline constexpr const char* AsfChannelWords[] = {"tx", "ty", "tz", "rz", "ry", "rx"};

class NAsfFile : public NMotionFile {
public:
    explicit NAsfFile(bool messagesOn);
    ~NAsfFile() override;

    // The whole file into the scene: a root bone with its derived frames, and with collapse set no bone
    // without channels. False after an error, an end of the file inside a section, or without ":root"; an
    // empty file, or one that ends before the hierarchy of the bones it holds or inside a section word, also
    // leaves a failure text (GetReadFailure). False, with the refusal noted, when memory cut the read short
    // (the bones read by then stay with the scene).
    bool Read(NZynAsfScene& scene, bool collapse);
    // The whole scene as text.
    void Write(NZynAsfScene& scene);

private:
    // Read's work, which throws std::bad_alloc when memory cuts it short.
    bool ReadSections(NZynAsfScene& scene, bool collapse);
    // Moves to the next line that begins with a section keyword: false at the end of the file.
    bool SkipToSection();
    bool AtSection() const;
    bool ReadVersion();
    bool ReadUnits();
    bool ReadRoot();
    bool ReadBoneData();
    bool ReadBone();
    bool ReadHierarchy();
    bool ReadHierarchyLine();
    bool ReadSkin();
    // Channel words into the bone's list while they match (table with "l" for the "dof" line).
    void ReadChannels(NZynAsfBone& bone, bool dofLine);
    bool ReadOrder(int& code);

    NZynAsfScene* scene = nullptr;
    // The bones of the read so far, and whether its hierarchy section was closed (by "end" or the next
    // section).
    int bonesRead = 0;
    bool hierarchyClosed = false;
    // The keyword of the last known section met.
    const char* sectionName = nullptr;
    int sectionHits[9] = {};
    int rootHits[4] = {};
    int blockHits[2] = {};
    int boneHits[9] = {};
};

} // namespace zyn
