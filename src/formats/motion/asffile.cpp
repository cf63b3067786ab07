// NAsfFile: the section readers of ASF files and the writer's lines.
#include "formats/motion/asffile.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/motion/asfscene.h"
#include "formats/motion/motionshortage.h"
#include "foundation/matrix.h"
#include "foundation/textscan.h"

namespace zyn {

namespace {

// ":" last: it takes any other line that begins with a colon.
constexpr const char* sectionWords[] = {
    ":version", ":name", ":units", ":documentation", ":root", ":bonedata", ":hierarchy", ":skin", ":"};
// The values are positions in sectionWords, which is what MatchKeyword and PeekKeyword answer, so
// the table and this enum must change together. The same holds for each word table and enum below.
enum : int {
    SectionVersion = 0,
    SectionName,
    SectionUnits,
    SectionDocumentation,
    SectionRoot,
    SectionBoneData,
    SectionHierarchy,
    SectionSkin,
    SectionOther
};
constexpr const char* unitWords[] = {"mass", "length", "angle"};
enum : int { UnitMass = 0, UnitLength, UnitAngle };
constexpr const char* rootWords[] = {"axis", "order", "position", "orientation"};
enum : int { RootAxis = 0, RootOrder, RootPosition, RootOrientation };
constexpr const char* blockWords[] = {"begin", "end"};
enum : int { BlockBegin = 0, BlockEnd };
constexpr const char* boneWords[] = {"id",  "name",   "direction", "length", "axis",
                                     "dof", "limits", "bodymass",  "cofmass"};
enum : int {
    BoneId = 0,
    BoneName,
    BoneDirection,
    BoneLength,
    BoneAxis,
    BoneDof,
    BoneLimits,
    BoneBodyMass,
    BoneCofMass
};
constexpr const char* angleWords[] = {"deg", "rad"};
constexpr const char* orderWords[] = {"zyx", "xzy", "yxz", "yzx", "zxy", "xyz"};
// Runs parallel to orderWords: "zyx" is word 0 and gives code 10, "xyz" is word 5 and gives code
// 0. The code goes into RotationOrder, which SetAxisFrames hands to EulerToMatrix.
constexpr int orderCodes[] = {10, 6, 2, 8, 4, 0};
// The position of a word is its channel code, in the same order as AsfChannelWords, so that Write
// can print a Dof entry by indexing that table. "l" stands last so that ReadChannels can leave it
// out by passing a shorter count.
constexpr const char* dofWords[] = {"tx", "ty", "tz", "rz", "ry", "rx", "l"};
constexpr int DofWordL = 6;

// The bone name a reader keeps.
bool ReadBoneName(NMotionFile& file, std::string& name) {
    // One byte more than the longest name, for the terminating zero.
    char buffer[NZynAsfBone::ReadNameLength + 1];
    if (!file.ReadWordBuffer(buffer, NZynAsfBone::ReadNameLength)) {
        return false;
    }
    name = buffer;
    return true;
}

// Whether the line (its leading blanks skipped, its trailing blanks ignored) is a section word cut short: a
// proper prefix of a known one.
bool IsSectionWordPrefix(const std::string& line) {
    // For ":bonedat" followed by blanks the word compared is ":bonedat", eight characters that
    // begin ":bonedata", so the answer is true. The whole word ":bonedata" is not shorter than the
    // known one and gives false.
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || line[first] != ':') {
        return false;
    }
    const std::string word = line.substr(first, last - first + 1);
    // The last table entry, the bare ":", is left out: it is the catch-all and not a word that
    // could be cut.
    for (std::size_t i = 0; i + 1 < std::size(sectionWords); ++i) {
        const std::string known = sectionWords[i];
        if (word.size() < known.size() && known.compare(0, word.size(), word) == 0) {
            return true;
        }
    }
    return false;
}

// Call it once all lines of the bone are read, because it needs both the angles and their order. A
// rotation matrix has its transpose as its inverse, so no general inversion is needed.
void SetAxisFrames(NZynAsfBone& bone) {
    MatrixIdentity(bone.AxisMatrix);
    EulerToMatrix(bone.AxisMatrix, bone.Axis, bone.RotationOrder);
    MatrixIdentity(bone.InverseAxisMatrix);
    TransposeMatrix3x3(bone.InverseAxisMatrix, bone.AxisMatrix);
}

} // namespace

NAsfFile::NAsfFile(bool messagesOn) : NMotionFile("ASF", AcclaimDelimiters, "#", true, messagesOn) {}

NAsfFile::~NAsfFile() {
    Close();
}

// Only peeks, so the keyword is still there for MatchKeyword in ReadSections. Since the table ends
// with ":", an unknown colon word counts as a section too and ends the one before it.
bool NAsfFile::AtSection() const {
    return HasLine() && PeekKeyword(sectionWords) >= 0;
}

// Moves on before it looks, so the line of the section being left is not taken for the next one.
bool NAsfFile::SkipToSection() {
    while (NextLine()) {
        if (AtSection()) {
            return true;
        }
    }
    return false;
}

bool NAsfFile::Read(NZynAsfScene& target, bool collapse) {
    // FalseOnShortage turns a std::bad_alloc from the section readers into false. Such a throw
    // skips the end of ReadSections, so the scene pointer is cleared again here and does not
    // outlast the caller's scene.
    const bool read = FalseOnShortage([&] { return ReadSections(target, collapse); });
    scene = nullptr;
    return read;
}

bool NAsfFile::ReadSections(NZynAsfScene& target, bool collapse) {
    scene = &target;
    // All state of an earlier read is reset here, so one object can read more than once.
    bool read = Rewind();
    ResetKeywordCounts(sectionWords, sectionHits);
    bonesRead = 0;
    hierarchyClosed = false;
    sectionName = nullptr;
    ClearReadFailure();
    if (read && NoteIfEmpty()) {
        read = false;
    }
    // Each section reader leaves the next section's line as the current one, not yet consumed, or
    // no line at the end of the file. The loop therefore does not call NextLine itself; a reader
    // that stopped elsewhere would have its leftover line taken for an unknown keyword.
    while (read) {
        if (!HasLine()) {
            // Running out of lines is where a read succeeds, but only with a root, without an
            // overlong line and, once bones were read, with a closed hierarchy. A file with a root
            // and no bones needs no hierarchy.
            NZynAsfBone* root = scene->GetRoot();
            if (root == nullptr && !IsLineTooLong()) {
                SetReadFailure("The ASF file holds no :root section.");
            }
            if (root == nullptr || IsLineTooLong()) {
                read = false;
                break;
            }
            // Bones hang under their parents only in the hierarchy: a file that ends before its hierarchy
            // block is closed would give another skeleton.
            if (bonesRead > 0 && !hierarchyClosed) {
                SetReadFailure("The ASF file ends before the end of its :hierarchy section (" +
                               std::to_string(bonesRead) + " bones read); the file is cut.");
                read = false;
                break;
            }
            // Frames or a collapse that memory cut short give another skeleton; an index short of a bone
            // only makes its look-ups search the tree.
            read = root->ComputeTransforms() && (!collapse || root->CollapseDofLessBones());
            // The index is made after the collapse, which can take bones out of the tree.
            scene->RebuildIndex();
            break;
        }
        const int section = MatchKeyword(sectionWords, sectionHits);
        // Only known sections are remembered, so after an unknown one the failure text below still
        // names the last known section.
        if (section >= 0 && section < SectionOther) {
            sectionName = sectionWords[section];
        }
        switch (section) {
        case SectionVersion:
            read = ReadVersion();
            break;
        // Without a readable name the skeleton is called "Untitled". The lines after the name are
        // then read as unit lines; when the next line is already ":units", ReadUnits returns at
        // once and the loop handles that section.
        case SectionName: {
            std::string name;
            if (ReadBoneName(*this, name)) {
                read = scene->SetSkeletonName(name.c_str());
            } else {
                read = scene->SetSkeletonName("Untitled");
                Warning("Can't read skeleton name, using \"%s\"\n", scene->GetSkeletonName());
            }
            read = read && ReadUnits();
            break;
        }
        case SectionUnits:
            read = ReadUnits();
            break;
        case SectionDocumentation:
            read = SkipToSection();
            break;
        case SectionRoot:
            read = ReadRoot();
            break;
        case SectionBoneData:
            read = ReadBoneData();
            break;
        case SectionHierarchy:
            read = ReadHierarchy();
            break;
        case SectionSkin:
            read = ReadSkin();
            break;
        // Also reached with -1, by a line that begins with no colon. The line is copied first
        // because NextLine replaces it, and the copy is judged only if the file ended while
        // skipping: ":bonedat" in mid-file is just an unknown section.
        default: {
            // A section word cut short at the end of the file (":bonedat") is a cut, not another section.
            const std::string word(GetLine());
            Warning("Ignoring unknown keyword (:%s)\n", GetPosition());
            bool more = false;
            while ((more = NextLine()) && *GetPosition() != ':') {
            }
            if (!more && IsSectionWordPrefix(word)) {
                SetReadFailure("The ASF file ends inside the section word \"" + EscapedBytes(word) +
                               "\"; the file is cut.");
                read = false;
            }
            break;
        }
        }
    }
    // A section that the end of the file cut is named.
    if (!read && GetReadFailure().empty() && IsEnd() && !IsLineTooLong() && sectionName != nullptr) {
        // Reached only when no more exact text was set and the lines ran out, for example in the
        // middle of a bone, which gives "ends inside its :bonedata section".
        SetReadFailure(std::string("The ASF file ends inside its ") + sectionName + " section; the file is cut.");
    }
    scene = nullptr;
    return read;
}

bool NAsfFile::ReadVersion() {
    double version = 0.0;
    // A wrong or unreadable version only warns. The magnitude test comes before the cast because
    // converting a double that does not fit an int is undefined; written as a negated "less than",
    // it catches NaN as well. The cast truncates, so 1.10 and 1.105 both give 110 and pass.
    if (!ReadDouble(version)) {
        Warning("Can't read file format version (%s), trying version 1.10\n", GetPosition());
    } else if (!(std::fabs(version) < 1e7) || static_cast<int>(version * 100.0) != 110) {
        Warning("Bad File format version (%f), trying 1.10\n", version);
    }
    return SkipToSection();
}

// The units must be known before the bones: ReadBone scales lengths and limits as it meets them,
// and a later unit line does not change bones already read. An end of the file here answers false,
// as a skeleton file cannot end with its units.
bool NAsfFile::ReadUnits() {
    while (NextLine()) {
        if (AtSection()) {
            return true;
        }
        switch (MatchKeyword(unitWords)) {
        case UnitMass:
            if (!ReadDouble(scene->MassUnit)) {
                Warning("Can't read mass unit, using %f\n", scene->MassUnit);
            }
            break;
        case UnitLength:
            if (!ReadDouble(scene->LengthUnit)) {
                Warning("Can't read length unit, using %f\n", scene->LengthUnit);
            }
            break;
        case UnitAngle: {
            const int angle = MatchKeyword(angleWords);
            if (angle == 0) {
                // AngleUnit is the factor that turns an angle limit of the file into degrees,
                // hence 1 for degrees.
                scene->AngleUnit = 1.0;
            } else if (angle == 1) {
                scene->AngleUnit = AsfDegreesPerRadian;
            } else {
                Warning("Unknown angle unit, using default (deg)\n");
            }
            break;
        }
        default:
            Warning("Unknown unit token\n");
            break;
        }
    }
    return false;
}

// On an unknown word the code keeps its old value and the caller decides; both callers fail the
// read.
bool NAsfFile::ReadOrder(int& code) {
    const int order = MatchKeyword(orderWords);
    if (order < 0) {
        return false;
    }
    code = orderCodes[order];
    return true;
}

void NAsfFile::ReadChannels(NZynAsfBone& bone, bool dofLine) {
    // A repeated line replaces the channels of the earlier one instead of adding to them.
    bone.DofCount = 0;
    // With six words "l" is unknown and ends an "order" list silently; with seven it is matched on
    // a "dof" line, warned about and passed over, so that the channels after it still count. "dof
    // rx l rz" gives the codes 5 and 3.
    const std::size_t words = dofLine ? 7 : 6;
    for (;;) {
        // Noted before the match, which moves past the word, so that the warning can show it.
        const char* at = GetPosition();
        const int code = MatchKeyword(NMotionKeywords(dofWords, words));
        if (code < 0) {
            break;
        }
        // "l" has no channel; a seventh channel has no place in the list.
        if (code == DofWordL || bone.DofCount == NZynAsfBone::MaxDof) {
            Warning("Unknown degree of freedom (%s)\n", at);
            continue;
        }
        bone.Dof[bone.DofCount++] = code;
    }
}

bool NAsfFile::ReadRoot() {
    // A bone that cannot be made throws, for the read to answer the shortage; the bone is the read's until
    // the scene takes it.
    std::unique_ptr<NZynAsfBone> bone(new NZynAsfBone("root"));
    ResetKeywordCounts(rootWords, rootHits);
    // The root reaches the scene only when a following section line is met. At the end of the file
    // the result is false and the unique_ptr destroys the bone.
    while (NextLine()) {
        if (AtSection()) {
            SetAxisFrames(*bone);
            // A second root takes over the bones of the first.
            if (NZynAsfBone* old = scene->GetRoot()) {
                // Room first: a bone is never in two lists when a shortage stops the move.
                bone->Children.reserve(old->Children.size());
                for (NZynAsfBone* child : old->Children) {
                    bone->AddChild(child);
                }
                // The old root gives up its list before SetRoot replaces it, so that the children
                // have one parent only.
                old->Children.clear();
            }
            scene->SetRoot(bone.release());
            return true;
        }
        switch (MatchKeyword(rootWords, rootHits)) {
        case RootAxis:
            if (!ReadOrder(bone->RotationOrder)) {
                Error("Unknown rotation order\n");
                return false;
            }
            break;
        case RootOrder:
            ReadChannels(*bone, false);
            break;
        case RootPosition:
            if (!ReadVector(bone->Position)) {
                Warning("Can't read position, using 0.0 0.0 0.0\n");
            }
            break;
        case RootOrientation:
            if (!ReadVector(bone->Axis)) {
                Warning("Can't read orientation, using 0.0 0.0 0.0\n");
            }
            break;
        default:
            Warning("Unknown %s token (%s)\n", ":root", GetPosition());
            break;
        }
    }
    return false;
}

bool NAsfFile::ReadBoneData() {
    // ReadBone hangs each new bone under the root, so the root must exist first.
    if (scene->GetRoot() == nullptr) {
        Error("Bone data before root\n");
        return false;
    }
    ResetKeywordCounts(blockWords, blockHits);
    if (!NextLine()) {
        return false;
    }
    // ReadBone returns with the "begin" or "end" line that stopped it still current, so the loop
    // looks at it again without moving on. A "begin" that follows a bone with no "end" thus starts
    // the next bone.
    while (!AtSection()) {
        const int block = MatchKeyword(blockWords, blockHits);
        if (block == BlockBegin) {
            if (!ReadBone()) {
                return false;
            }
            continue;
        }
        if (block != BlockEnd) {
            Warning("Begin/End keyword expected\n");
        }
        if (!NextLine()) {
            return false;
        }
    }
    return true;
}

bool NAsfFile::ReadBone() {
    // As in ReadRoot: the bone is the read's until the tree takes it.
    std::unique_ptr<NZynAsfBone> bone(new NZynAsfBone());
    ResetKeywordCounts(boneWords, boneHits);
    while (NextLine()) {
        // Peeked and not matched, so that ReadBoneData can still act on the word. Name, direction
        // and length are required, and their hit counts tell whether the lines were met; the other
        // lines are optional.
        if (PeekKeyword(blockWords) >= 0) {
            if (boneHits[BoneName] == 0) {
                Error("Bone has no name\n");
                return false;
            }
            if (boneHits[BoneDirection] == 0) {
                Error("Bone has no direction\n");
                return false;
            }
            if (boneHits[BoneLength] == 0) {
                Error("Bone has no length\n");
                return false;
            }
            SetAxisFrames(*bone);
            // A bone refused its place is a shortage: the read fails rather than go on without it.
            if (!scene->GetRoot()->AddChild(bone.get())) {
                return false;
            }
            // The pointer is released only after AddChild has accepted the bone; before that, each
            // return or throw destroys it.
            scene->IndexBone(bone.release());
            ++bonesRead;
            return true;
        }
        switch (MatchKeyword(boneWords, boneHits)) {
        case BoneId: {
            // The number is parsed but not kept: the hierarchy refers to bones by name.
            int id = 0;
            if (!ReadInt(id)) {
                Warning("Can't read bone id value\n");
            }
            break;
        }
        case BoneName:
            if (!ReadBoneName(*this, bone->Name)) {
                Error("Can't read bone name\n");
                return false;
            }
            // ReadHierarchyLine takes "root" as the root bone and skips its line, so an ordinary
            // bone of that name could not be given children.
            if (bone->Name == "root") {
                Error("Forbidden bone name\n");
                return false;
            }
            break;
        case BoneDirection: {
            if (!ReadVector(bone->Direction)) {
                Error("Can't read bone direction\n");
                return false;
            }
            const double length =
                std::sqrt(bone->Direction[0] * bone->Direction[0] + bone->Direction[1] * bone->Direction[1] +
                          bone->Direction[2] * bone->Direction[2]);
            // Scales the direction to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0,
            // 0.8). A zero direction stays as it is, which avoids a division by zero.
            if (length > 0.0) {
                for (int c = 0; c < 3; ++c) {
                    bone->Direction[c] /= length;
                }
            }
            break;
        }
        case BoneLength:
            if (!ReadDouble(bone->Length)) {
                Error("Can't read bone length\n");
                return false;
            }
            // Brings the length to centimetres: with a length unit of 0.45, a length of 1 becomes
            // 2.54 / 0.45, about 5.64. A unit of zero or less leaves the length as read.
            if (scene->LengthUnit > 0.0) {
                bone->Length *= AsfCentimetresPerInch / scene->LengthUnit;
            }
            break;
        case BoneAxis:
            if (!ReadVector(bone->Axis)) {
                Error("Can't read bone local coordinate system\n");
                return false;
            }
            if (!ReadOrder(bone->RotationOrder)) {
                Error("Unknown rotation order\n");
                return false;
            }
            break;
        case BoneDof:
            ReadChannels(*bone, true);
            break;
        case BoneLimits:
            // One range is needed for each channel, so the "dof" line must come before "limits";
            // without channels nothing is read and HasLimits stays false. Each range may stand on
            // the current line or on the next one, which takes both "limits (a b) (c d)" and one
            // range per line. Too few ranges fail the read.
            for (int i = 0; i < bone->DofCount; ++i) {
                double range[2];
                if (!ReadRange(range) && !(NextLine() && ReadRange(range))) {
                    Error("Can't read dof limits\n");
                    return false;
                }
                // Kept in degrees and centimetres, as the channel values are read.
                const double factor =
                    bone->Dof[i] <= AsfTz
                        ? (scene->LengthUnit > 0.0 ? AsfCentimetresPerInch / scene->LengthUnit : 1.0)
                        : scene->AngleUnit;
                // Codes up to AsfTz are translations and take the length factor, the others the
                // angle factor. A side that is not finite, such as an open limit, is kept
                // unscaled.
                for (int side = 0; side < 2; ++side) {
                    bone->Limits[i][side] = std::isfinite(range[side]) ? range[side] * factor : range[side];
                }
            }
            bone->HasLimits = bone->DofCount > 0;
            break;
        case BoneBodyMass: {
            double mass = 0.0;
            if (!ReadDouble(mass, scene->MassUnit)) {
                Warning("Can't read bodymass value\n");
            }
            break;
        }
        case BoneCofMass: {
            double mass = 0.0;
            if (!ReadDouble(mass)) {
                Warning("Can't read cofmass value\n");
            }
            break;
        }
        default:
            Warning("Unknown bonedata token\n");
            break;
        }
    }
    return false;
}

// Running out of lines answers true here and leaves hierarchyClosed unset. ReadSections then
// decides: with bones read it is a cut file, with the root alone it is a whole one.
bool NAsfFile::ReadHierarchy() {
    ResetKeywordCounts(blockWords, blockHits);
    if (!NextLine()) {
        return true;
    }
    for (;;) {
        if (AtSection()) {
            // The next section ends this one.
            hierarchyClosed = true;
            return true;
        }
        const int block = MatchKeyword(blockWords, blockHits);
        if (block == BlockEnd) {
            hierarchyClosed = true;
        }
        if (block == BlockBegin) {
            for (;;) {
                if (!NextLine()) {
                    return true;
                }
                if (PeekKeyword(blockWords) >= 0) {
                    break;
                }
                // Inside a block each line names a parent and then its children, and only a line
                // that begins with "begin" or "end" stops the block.
                if (!ReadHierarchyLine()) {
                    return false;
                }
            }
            // The "begin" or "end" line that closed the block is looked at as it stands.
            continue;
        }
        if (block != BlockEnd) {
            Warning("Begin/End keyword expected\n");
        }
        if (!NextLine()) {
            return true;
        }
    }
}

bool NAsfFile::ReadHierarchyLine() {
    NString name;
    if (!ReadWord(name)) {
        Warning("Can't read parent bone name\n");
        return true;
    }
    // ReadBone has already put every bone under the root, so a line with the root as parent has
    // nothing to move.
    if (std::strcmp(name, "root") == 0) {
        return true;
    }
    NZynAsfBone* parent = scene->FindBone(name);
    if (parent == nullptr) {
        Error("Unknown parent bone name (%s)\n", static_cast<const char*>(name));
        return false;
    }
    NZynAsfBone* root = scene->GetRoot();
    while (ReadWord(name)) {
        NZynAsfBone* child = scene->FindBone(name);
        if (child == nullptr) {
            Error("Unknown child bone name (%s)\n", static_cast<const char*>(name));
            return false;
        }
        // Only a bone still directly under the root is moved. One that an earlier line placed
        // keeps that parent, and a repeated child is passed over.
        if (child->Parent != root) {
            continue;
        }
        // A bone cannot hang under itself or under one of its own descendants.
        if (parent->IsSelfOrDescendantOf(child)) {
            // After "a b" has put b under a, the line "b a" finds a still under the root, but b is
            // a descendant of a; moving a would cut both off from the root in a loop. "a a" is
            // refused the same way.
            Error("Bone %s cannot be a child of %s\n", child->Name.c_str(), parent->Name.c_str());
            return false;
        }
        // Room first: a shortage cannot leave the child in no list.
        parent->Children.reserve(parent->Children.size() + 1);
        root->RemoveChild(child);
        parent->AddChild(child);
    }
    return true;
}

bool NAsfFile::ReadSkin() {
    for (int i = 0; i < 3; ++i) {
        NString word;
        if (!ReadWord(word) || !NextLine()) {
            break;
        }
    }
    // Nothing of the skin is kept. The next line with a colon stays current for ReadSections, and
    // an end of the file here is no failure.
    while (HasLine() && *GetPosition() != ':') {
        NextLine();
    }
    return true;
}

void NAsfFile::Write(NZynAsfScene& source) {
    // Needed until the last line, since the limits below take their length unit from this member.
    scene = &source;
    Print(0, "%s 1.10\n", ":version");
    Print(0, "%s %s\n", ":name", source.GetSkeletonName());
    Print(0, "%s\n", ":units");
    Print(1, "%s %g\n", "mass", 1.0);
    Print(1, "%s %g\n", "length", source.LengthUnit);
    // Angle limits are held in degrees whatever unit was read, so this word is fixed and their
    // write factor is 1.
    Print(1, "%s %s\n", "angle", "deg");
    Print(0, "%s\n", ":documentation");
    Print(1, "%s\n", "ASF file generated by Velmora");
    Print(0, "%s\n", ":root");
    Print(1, "%s %s\n", "axis", "xyz");
    NZynAsfBone* root = source.GetRoot();
    Print(1, "%s ", "order");
    if (root != nullptr) {
        for (int i = 0; i < root->DofCount; ++i) {
            Print(0, " %s", AsfChannelWords[root->Dof[i]]);
        }
    }
    Print(0, "\n");
    Print(1, "%s %g %g %g\n", "position", 0.0, 0.0, 0.0);
    Print(1, "%s %g %g %g\n", "orientation", 0.0, 0.0, 0.0);
    Print(0, "%s\n", ":bonedata");
    std::vector<NZynAsfBone*> order;
    if (root != nullptr) {
        // One list serves both sections, with a parent ahead of its descendants. It stays empty
        // without a root, and the sections are then written with no bones.
        order = root->PreOrder();
    }
    int id = 1;
    for (NZynAsfBone* bone : order) {
        // The root has its own section, so it gets no block here and uses up no id: the first bone
        // written has id 1.
        if (bone == root) {
            continue;
        }
        Print(1, "%s\n", "begin");
        Print(2, "%s %d\n", "id", id++);
        Print(2, "%s %s\n", "name", bone->Name.c_str());
        // Adding 0 turns a negative zero into 0, so that no "-0" is written.
        Print(2, "%s %g %g %g\n", "direction", bone->Direction[0] + 0.0, bone->Direction[1] + 0.0,
              bone->Direction[2] + 0.0);
        Print(2, "%s %g\n", "length", bone->Length + 0.0);
        Print(2, "%s %g %g %g %s\n", "axis", bone->Axis[0] + 0.0, bone->Axis[1] + 0.0, bone->Axis[2] + 0.0,
              "xyz");
        if (bone->DofCount > 0) {
            Print(2, "%s", "dof");
            for (int i = 0; i < bone->DofCount; ++i) {
                Print(0, " %s", AsfChannelWords[bone->Dof[i]]);
            }
            Print(0, "\n");
        }
        if (bone->HasLimits && bone->DofCount > 0) {
            // Degrees as they are, centimetres in the written length unit (inches).
            for (int i = 0; i < bone->DofCount; ++i) {
                // Undoes the scaling of ReadBone: 5.08 cm with a length unit of 0.45 is written as
                // 0.9, and reading gives 0.9 * 2.54 / 0.45 = 5.08 again. Infinite sides skip the
                // factor, since infinity times a zero unit would be NaN.
                const double factor =
                    bone->Dof[i] <= AsfTz ? scene->LengthUnit * AsfInchesPerCentimetre : 1.0;
                const double low =
                    std::isfinite(bone->Limits[i][0]) ? bone->Limits[i][0] * factor : bone->Limits[i][0];
                const double high =
                    std::isfinite(bone->Limits[i][1]) ? bone->Limits[i][1] * factor : bone->Limits[i][1];
                // One range per line in the order of the "dof" words, the first beside the
                // keyword: the layout that the limits loop of ReadBone follows onto the next
                // lines.
                Print(2, i == 0 ? "limits (%g %g)\n" : "       (%g %g)\n", low + 0.0, high + 0.0);
            }
        }
        Print(1, "%s\n", "end");
    }
    Print(0, "%s\n", ":hierarchy");
    Print(1, "%s\n", "begin");
    for (NZynAsfBone* bone : order) {
        // A bone without children needs no line; it is named on its parent's.
        if (bone->Children.empty()) {
            continue;
        }
        Print(2, "%s", bone->Name.c_str());
        for (NZynAsfBone* child : bone->Children) {
            Print(0, " %s", child->Name.c_str());
        }
        Print(0, "\n");
    }
    // This "end" is what marks the hierarchy as closed when the file is read back; without it, a
    // file with bones would be taken as cut.
    Print(1, "%s\n", "end");
    scene = nullptr;
}

} // namespace zyn
