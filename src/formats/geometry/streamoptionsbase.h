// The option objects of the side formats (OBJ/MTL, 3DS, DXF): one table of 17 numbered options shared by
// the three formats, of which each format class defines its subset with a caption, a kind, a direction, a
// dependency and a default, so that a caller can list and present them without knowing the format.
#pragma once

#include <cstdint>

#include "foundation/nstring.h"
#include "sceneio/streamoptions.h"

namespace zyn {

class NStreamOptionsBase : public NStreamOptions {
    ZYN_DECLARE_CLASS_ID()

public:
    // The option indices, one numbering for all side formats.
    enum Option : int {
        OptionCreateReferenceNode = 1,
        OptionForceTriangulation = 2,
        OptionEvaluateDeformations = 3,
        OptionWeldVertices = 4,
        OptionObjectDerivationHeading = 5,
        OptionObjectDerivation = 6,
        OptionMaterials = 7,
        OptionTextureMapping = 8,
        OptionAnimation = 9,
        OptionGeometries = 10,
        OptionLights = 11,
        OptionCamera = 12,
        OptionAmbientLight = 13,
        OptionRescale = 14,
        OptionReduceKeys = 15,
        OptionSmoothGroup = 16,
        OptionUVPerPolygon = 17,
    };
    // Index 0 of the table is never used: the valid indices are 1 to OptionCount - 1.
    static constexpr int OptionCount = 18;
    enum Direction : int { DirectionRead = 0, DirectionWrite = 1, DirectionBoth = 2 };
    // A heading has no value of its own; a choice's caption joins its items with "~".
    enum Kind : int { KindHeading = 0, KindOnOff = 1, KindChoice = 2 };

    NStreamOptionsBase();

    // Whether the take name is kept; false here.
    virtual bool SupportsTakeName() const;

    // Setters ignore an index outside 1 to 17; getters answer the fallback named for it.
    void SetOptionValue(int index, int value);
    int GetOptionValue(int index) const; // 0
    // An on/off option is on only when its value is exactly 1.
    bool IsOptionOn(int index) const { return GetOptionValue(index) == 1; }
    void SetOptionDefined(int index, bool defined);
    bool IsOptionDefined(int index) const; // false
    void SetOptionDirection(int index, int direction);
    int GetOptionDirection(int index) const; // DirectionBoth
    void SetOptionKind(int index, int kind);
    int GetOptionKind(int index) const; // KindHeading
    void SetOptionCaption(int index, const NString& caption);
    NString GetOptionCaption(int index) const; // empty
    void SetOptionDependency(int index, int dependency);
    int GetOptionDependency(int index) const; // 0

    // Kept only when SupportsTakeName; GetTakeName answers null otherwise.
    void SetTakeName(const char* name);
    const char* GetTakeName() const;

    // Spare settings kept for callers; no reader or writer consults them. Numbers 0 (default 4) and 1
    // (default 1), flags 0 and 1 (default false); other indices are ignored and read as 0 and false.
    void SetSpareNumber(int which, int32_t value);
    int32_t GetSpareNumber(int which) const;
    void SetSpareFlag(int which, bool on);
    bool GetSpareFlag(int which) const;

protected:
    // One defined option of a format class.
    struct OptionRow {
        int index;
        int value;
        int direction;
        int kind;
        const char* caption;
        int dependency;
    };
    // The callbacks back to their defaults, then each row in order: value, defined, direction, kind,
    // caption, dependency. Other indices, the spare settings and the take name stay as they are.
    void ResetRows(const OptionRow* rows, int count);
    // The callbacks and, for every index, value, defined flag, direction, kind, caption and dependency;
    // not the spare settings or the take name.
    void CopyTable(const NStreamOptionsBase& other);

private:
    static bool IsValidIndex(int index) { return index >= 1 && index < OptionCount; }

    int32_t values[OptionCount] = {};
    bool defined[OptionCount] = {};
    int32_t directions[OptionCount];
    int32_t kinds[OptionCount];
    NString captions[OptionCount];
    int32_t dependencies[OptionCount] = {};
    int32_t spareNumbers[2] = {4, 1};
    bool spareFlags[2] = {false, false};
    NString takeName;
};

// OBJ/MTL: 1 "Create Reference Node" (read, on), 2 "Force Triangulation" (write, off), 3 "Evaluate
// Link/Shape deformations" (write, on).
class NStreamOptionsObj : public NStreamOptionsBase {
    ZYN_DECLARE_CLASS_ID()

public:
    // New options, reset; null when memory is short.
    static NStreamOptionsObj* Create();
    NStreamOptionsObj();
    void Reset() override;
    void CopyFrom(const NStreamOptionsObj& other);
};

// 3DS: 1 and 7 to 17; keeps a take name.
class NStreamOptions3ds : public NStreamOptionsBase {
    ZYN_DECLARE_CLASS_ID()

public:
    static constexpr int ReservedCount = 3;

    static NStreamOptions3ds* Create();
    NStreamOptions3ds();
    void Reset() override;
    bool SupportsTakeName() const override;
    // Also the reserved numbers.
    void CopyFrom(const NStreamOptions3ds& other);

    // Three numbers kept for callers (default 0); no reader or writer consults them. Indices 0 to 2; others
    // are ignored and read as 0.
    void SetReservedValue(int index, int32_t value);
    int32_t GetReservedValue(int index) const;

private:
    int32_t reserved[ReservedCount] = {};
};

// DXF: 1 to 6; option 6 chooses how the reader makes objects ("Layer~Block~Entity").
class NStreamOptionsDxf : public NStreamOptionsBase {
    ZYN_DECLARE_CLASS_ID()

public:
    // The reader's derivation modes.
    enum Derivation : int { DerivationLayer = 0, DerivationEntity = 1, DerivationBlock = 2 };
    // The items of option 6, in their order.
    enum DerivationChoice : int { ChoiceLayer = 0, ChoiceBlock = 1, ChoiceEntity = 2 };

    static NStreamOptionsDxf* Create();
    NStreamOptionsDxf();
    void Reset() override;
    // Also the derivation mode.
    void CopyFrom(const NStreamOptionsDxf& other);

    // Maps option 6's item to the reader's mode (Layer 0, Block 2, Entity 1), stores it and answers it; for
    // any other value of option 6 answers the stored mode unchanged.
    int GetDerivation();
    // Stores the value unmapped as the mode and as option 6's value.
    void SetDerivation(int value);

private:
    int32_t derivation = DerivationLayer;
};

} // namespace zyn
