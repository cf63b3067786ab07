// Persistence of NFCurve in Zyn scene files: the writer (key version 4004, optionally with the legacy form of
// automatic tangents) and the reader, which accepts every older key version and letter family, drops the
// keys it cannot read or that break the time order, and converts legacy tangents to the current model.
#include "animation/fcurve.h"

#include "fileformat/fieldvaluerun.h"
#include "fileformat/zynfile.h"
#include "foundation/narrow.h"

#include <algorithm>
#include <cmath>

namespace zyn {

namespace {

// Field names.
constexpr const char* FieldDefault = "Default";
constexpr const char* FieldKeyVersion = "KeyVer";
constexpr const char* FieldKeyCount = "KeyCount";
constexpr const char* FieldKey = "Key";
constexpr const char* FieldPreExtrapolation = "Pre-Extrapolation";
constexpr const char* FieldPostExtrapolation = "Post-Extrapolation";
constexpr const char* FieldType = "Type";
constexpr const char* FieldRepetition = "Repetition";
constexpr const char* FieldColor = "Color";

// Key versions: the one written, and the older ones whose rules the reader still applies.
constexpr int KeyVersionCurrent = 4004;
constexpr int KeyVersionWeights = 4002;
constexpr int KeyVersionExtraDouble = 4000;

// Letters of a key inside "Key".
namespace Letter {
constexpr char Constant = 'C';
constexpr char Linear = 'L';
constexpr char Cubic = 'U';
constexpr char ConstantNext = 'n';
constexpr char ConstantStandard = 's';
constexpr char Tcb = 't';
constexpr char User = 's';
constexpr char UserBroken = 'b';
constexpr char AutoParams = 'p';
constexpr char AutoBrokenParams = 'q';
constexpr char Auto = 'a';
constexpr char AutoNextLeft = 'd';
constexpr char WeightNone = 'n';
constexpr char WeightRight = 'r';
constexpr char WeightNextLeft = 'l';
constexpr char WeightBoth = 'a';
// Older interpolation letters.
constexpr char ConstantOld1 = 'A';
constexpr char ConstantOld2 = 'Z';
constexpr char LegacyTcb = 'T';
constexpr char LegacyHandles = 'B';
} // namespace Letter

// The most values one key writes: time, value, two letters, two slopes, the weight letter and two weights.
constexpr size_t MaxKeyValues = 9;

// Binary value types.
constexpr char TypeChar = 'C';
constexpr char TypeDouble = 'D';
constexpr char TypeFloat = 'F';

// The extrapolation type letters, indexed by mode.
constexpr char ExtrapolationLetters[] = {'0', 'C', 'R', 'M', 'K'};
// Marks a key rejected while a curve is read; bit 0 of the flag word has no other use.
constexpr std::uint32_t RejectedBit = 0x1;

char ExtrapolationLetter(int mode) {
    return mode >= 1 && mode <= 4 ? ExtrapolationLetters[mode] : '0';
}

NFCurve::Extrapolation ExtrapolationFromLetter(char letter) {
    for (int mode = 1; mode <= 4; ++mode) {
        if (ExtrapolationLetters[mode] == letter) {
            return static_cast<NFCurve::Extrapolation>(mode);
        }
    }
    return NFCurve::ExtrapolationUndefined;
}

bool IsLegacyCubicLetter(char letter) {
    return letter == 'B' || letter == 'H' || letter == 'I' || letter == 'O' || letter == 'R';
}

bool HasUserBit(const NFCurveKey& key) {
    return key.IsCubic() && (key.GetTangentMode() & NFCurveKey::TangentUser) != 0;
}

bool HasAutoBit(const NFCurveKey& key) {
    return key.IsCubic() && (key.GetTangentMode() & NFCurveKey::TangentAuto) != 0;
}

bool IsExactlyAuto(const NFCurveKey& key) {
    return key.IsCubic() && key.GetTangentMode() == NFCurveKey::TangentAuto;
}

// The values of the open "Key" field, one field-reader call a value: every file form (an ASCII value has
// no type; the field reader answers the string's letter for it).
class KeyValuesFromFile {
public:
    explicit KeyValuesFromFile(NZynFile& file) : file(file), binary(file.IsBinary()) {}
    bool IsBinary() const { return binary; }
    bool AtEnd() { return file.FieldReadGetRemain() == 0; }
    char NextType() { return file.FieldReadGetType(); }
    NTime ReadTime() { return file.FieldReadT(); }
    double ReadDouble() { return file.FieldReadD(); }
    char ReadChar() { return file.FieldReadC(); }

private:
    NZynFile& file;
    const bool binary;
};

// What a read past the last value answers: no type, 0, 0 seconds, no character.
constexpr NZynValue NoKeyValue{};

// The values of the open "Key" field of a binary file, decoded a run at a time by the field reader's bulk
// read: the answers of KeyValuesFromFile without a field-reader call a value.
class KeyValuesDecoded {
public:
    explicit KeyValuesDecoded(NZynFile& file) : file(file) {}
    static constexpr bool IsBinary() { return true; }
    bool AtEnd() { return !Fill(); }
    char NextType() { return Fill() ? run[at].type : ZynFormat::TypeString; }
    NTime ReadTime() { return Next().AsTime(); }
    double ReadDouble() { return Next().AsDouble(); }
    char ReadChar() { return Next().AsChar(); }

private:
    // Values decoded at once: a few keys' worth, on the stack.
    static constexpr size_t RunLength = 128;
    bool Fill() {
        if (at < size) {
            return true;
        }
        at = 0;
        size = file.FieldReadValues(run, RunLength);
        return size > 0;
    }
    const NZynValue& Next() { return Fill() ? run[at++] : NoKeyValue; }

    NZynFile& file;
    NZynValue run[RunLength];
    size_t at = 0;
    size_t size = 0;
};

// Reads a letter; in binary files only a value of the char type is one.
template <class Values> char ReadKeyLetter(Values& values) {
    if (values.IsBinary() && values.NextType() != TypeChar) {
        return 0;
    }
    return values.ReadChar();
}

template <class Values> float ReadKeyFloat(Values& values) {
    return NarrowToFloat(values.ReadDouble());
}

// The weight part of a key: its letter, then the weights it names.
template <class Values> void ReadKeyWeights(Values& values, NFCurveKey& key) {
    char weights = ReadKeyLetter(values);
    bool right = weights == Letter::WeightBoth || weights == Letter::WeightRight;
    bool nextLeft = weights == Letter::WeightBoth || weights == Letter::WeightNextLeft;
    if (right) {
        key.SetWeightedMode(NFCurveKey::WeightedRight, NFCurveKey::WeightedRight);
        key.SetData(NFCurveKey::RightWeight, ReadKeyFloat(values));
    }
    if (nextLeft) {
        key.SetWeightedMode(NFCurveKey::WeightedNextLeft, NFCurveKey::WeightedNextLeft);
        key.SetData(NFCurveKey::NextLeftWeight, ReadKeyFloat(values));
    }
}

// A key read as automatic without parameters resets the weight of its left side, held by the key before;
// a TCB key holds its bias in those bytes and keeps it.
void ResetNextLeftWeight(NFCurveKey* key) {
    if (key != nullptr && !key->IsCubicTCB()) {
        key->ResetWeight(NFCurveKey::NextLeftWeight);
    }
}

void WriteWeights(NZynFieldValueRun& run, const NFCurveKey& key) {
    int weighted = key.GetWeightedMode();
    bool right = (weighted & NFCurveKey::WeightedRight) != 0;
    bool nextLeft = (weighted & NFCurveKey::WeightedNextLeft) != 0;
    run.AddChar(right ? (nextLeft ? Letter::WeightBoth : Letter::WeightRight)
                      : (nextLeft ? Letter::WeightNextLeft : Letter::WeightNone));
    if (right) {
        run.AddDouble(key.GetData(NFCurveKey::RightWeight));
    }
    if (nextLeft) {
        run.AddDouble(key.GetData(NFCurveKey::NextLeftWeight));
    }
}

void WriteExtrapolation(NZynFile& file, const char* name, int mode, int count) {
    if (mode == 0 || (mode == NFCurve::ExtrapolationConstant && count == 0)) {
        return;
    }
    file.FieldWriteBegin(name);
    file.FieldWriteBlockBegin();
    file.FieldWriteBegin(FieldType);
    file.FieldWriteC(ExtrapolationLetter(mode));
    file.FieldWriteEnd();
    file.FieldWriteBegin(FieldRepetition);
    file.FieldWriteI(count);
    file.FieldWriteEnd();
    file.FieldWriteBlockEnd();
    file.FieldWriteEnd();
}

// Whether the legacy form writes an automatic key with derivatives: a slot of its own, or a next-left slot
// or weight held by the key before (a TCB key holds no slot: its next-left bytes are its continuity).
inline bool HoldsLegacyDerivatives(const NFCurveKey& key, const NFCurveKey* previous) {
    if (key.GetData(NFCurveKey::RightSlot) != 0.0f) {
        return true;
    }
    if (previous == nullptr || previous->IsCubicTCB()) {
        return false;
    }
    return previous->GetData(NFCurveKey::NextLeftSlot) != 0.0f ||
           (previous->GetWeightedMode() & NFCurveKey::WeightedNextLeft) != 0;
}

// Whether a key written in the legacy form reads back as a user key.
inline bool ReadsAsLegacyUser(const NFCurveKey& key, const NFCurveKey* previous) {
    return key.IsCubicUser() || (key.IsCubicAuto() && HoldsLegacyDerivatives(key, previous));
}

} // namespace

// ---- Writing ----

template <bool legacy>
void NFCurve::StoreKey(NZynFieldValueRun& run, int index, const NFCurveKey& key, const NFCurveKey* previous,
                      const NFCurveKey* next) const {
    run.AddTime(key.GetTime());
    run.AddDouble(key.GetValue());
    switch (key.GetInterpolation()) {
    case NFCurveKey::InterpolationConstant:
        run.AddChar(Letter::Constant);
        run.AddChar(key.GetConstantMode() ? Letter::ConstantNext : Letter::ConstantStandard);
        return;
    case NFCurveKey::InterpolationLinear:
        run.AddChar(Letter::Linear);
        return;
    case NFCurveKey::InterpolationCubic:
        run.AddChar(Letter::Cubic);
        break;
    default:
        return;
    }
    const float right = key.GetData(NFCurveKey::RightSlot);
    const float nextLeft = key.GetData(NFCurveKey::NextLeftSlot);
    switch (key.GetTangentMode()) {
    case NFCurveKey::TangentTCB:
        run.AddChar(Letter::Tcb);
        run.AddDouble(key.GetRawData(NFCurveKey::Tension));
        run.AddDouble(key.GetRawData(NFCurveKey::Continuity));
        run.AddDouble(key.GetRawData(NFCurveKey::Bias));
        return;
    case NFCurveKey::TangentUser:
    case NFCurveKey::TangentUserBroken:
        run.AddChar(key.GetTangentMode() == NFCurveKey::TangentUser ? Letter::User : Letter::UserBroken);
        run.AddDouble(right);
        run.AddDouble(legacy && next != nullptr ? LegacyNextLeft(index) : nextLeft);
        WriteWeights(run, key);
        return;
    case NFCurveKey::TangentAuto:
    case NFCurveKey::TangentAutoBroken:
        break;
    default:
        return;
    }
    // A key read as automatic without parameters resets the weight of its left side (held by the key
    // before), so a weighted left side keeps the key in the form with parameters.
    const bool leftWeighted =
        previous != nullptr && (previous->GetWeightedMode() & NFCurveKey::WeightedNextLeft) != 0;
    if constexpr (!legacy) {
        if (right != 0.0f || nextLeft != 0.0f || leftWeighted) {
            run.AddChar(key.GetTangentMode() == NFCurveKey::TangentAuto ? Letter::AutoParams
                                                                        : Letter::AutoBrokenParams);
            run.AddDouble(right);
            run.AddDouble(nextLeft);
            WriteWeights(run, key);
        } else {
            run.AddChar(Letter::Auto);
        }
        return;
    }
    // The legacy form writes derivatives: the key's right one and the next key's left one.
    if (HoldsLegacyDerivatives(key, previous)) {
        run.AddChar(key.GetTangentBreak() ? Letter::UserBroken : Letter::User);
        run.AddDouble(GetRightDerivative(index));
        run.AddDouble(next != nullptr ? LegacyNextLeft(index) : 0.0);
        WriteWeights(run, key);
    } else if (next != nullptr && ReadsAsLegacyUser(*next, &key)) {
        run.AddChar(Letter::AutoNextLeft);
        run.AddDouble(GetLeftDerivative(index + 1));
        WriteWeights(run, key);
    } else {
        run.AddChar(Letter::Auto);
    }
}

template <bool legacy> void NFCurve::StoreKeys(NZynFile& file) const {
    // The keys' values go out in runs: a key adds at most MaxKeyValues of them. Each key is written with its
    // neighbours at hand (the legacy form and a weighted left side look at them), so the chunked table is
    // indexed once a key.
    NZynFieldValueRun run;
    const NFCurveKey* previous = nullptr;
    const NFCurveKey* key = &KeyAt(0);
    for (int i = 0; i < keyCount; ++i) {
        if (run.Room() < MaxKeyValues) {
            file.FieldWriteValues(run);
            run.Clear();
        }
        // The next key lies beside this one but across a chunk's end.
        const NFCurveKey* next = i + 1 == keyCount                       ? nullptr
                                 : (i + 1) % KeysPerChunk != 0 ? key + 1
                                                               : &KeyAt(i + 1);
        StoreKey<legacy>(run, i, *key, previous, next);
        previous = key;
        key = next;
    }
    file.FieldWriteValues(run);
}

double NFCurve::LegacyNextLeft(int index) const {
    // The next key's left side as the reader takes it: the automatic parameter before a key read as
    // automatic or TCB, a derivative before any other (user, linear, constant).
    if (index + 1 < keyCount) {
        const NFCurveKey& next = KeyAt(index + 1);
        if (!next.IsCubic() || ReadsAsLegacyUser(next, &KeyAt(index))) {
            return GetLeftDerivative(index + 1);
        }
    }
    return KeyAt(index).GetData(NFCurveKey::NextLeftSlot);
}

int NFCurve::Store(NZynFile& file, bool defaultOnly, bool withColor, bool legacy) {
    file.FieldWriteBegin(FieldDefault);
    file.FieldWriteD(defaultValue);
    file.FieldWriteEnd();
    if (defaultOnly) {
        return 0;
    }
    if (keyCount > 0) {
        file.FieldWriteBegin(FieldKeyVersion);
        file.FieldWriteI(KeyVersionCurrent);
        file.FieldWriteEnd();
        file.FieldWriteBegin(FieldKeyCount);
        file.FieldWriteI(keyCount);
        file.FieldWriteEnd();
        file.FieldWriteBegin(FieldKey);
        if (legacy) {
            StoreKeys<true>(file);
        } else {
            StoreKeys<false>(file);
        }
        file.FieldWriteEnd();
        WriteExtrapolation(file, FieldPreExtrapolation, GetPreExtrapolation(), GetPreExtrapolationCount());
        WriteExtrapolation(file, FieldPostExtrapolation, GetPostExtrapolation(), GetPostExtrapolationCount());
    }
    if (withColor) {
        file.FieldWriteBegin(FieldColor);
        for (float component : color) {
            file.FieldWriteD(component);
        }
        file.FieldWriteEnd();
    }
    return 0;
}

// ---- Reading ----

int NFCurve::RetrieveIfPresent(NZynFile& file, bool defaultOnly, bool withColor) {
    if (!file.FieldReadBegin(FieldDefault)) {
        return 1;
    }
    return Retrieve(file, defaultOnly, withColor);
}

NFCurve* NFCurve::CreateFromFile(NZynFile& file, NFCurve* curve, bool defaultOnly, bool withColor) {
    if (!file.FieldReadBegin(FieldDefault)) {
        return nullptr;
    }
    if (curve != nullptr) {
        curve->KeyClear();
    } else {
        curve = Create();
        if (curve == nullptr) {
            file.FieldReadEnd();
            return nullptr;
        }
    }
    curve->Retrieve(file, defaultOnly, withColor);
    return curve;
}

NFCurve* NFCurve::CreateFromFile(NZynFile& file, bool defaultOnly, bool withColor) {
    return CreateFromFile(file, nullptr, defaultOnly, withColor);
}

int NFCurve::Retrieve(NZynFile& file, bool defaultOnly, bool withColor) {
    KeyClear();
    SetValue(NarrowToFloat(file.FieldReadD()));
    file.FieldReadEnd();
    if (defaultOnly) {
        return 0;
    }
    const int version = file.FieldReadI(FieldKeyVersion, 0);
    const int declared = file.FieldReadI(FieldKeyCount, 0);
    int rejected = 0;
    if (declared > 0) {
        // The declared count is not trusted: a key takes at least one value of "Key", and storage is taken
        // only for keys really read.
        int count = 0;
        bool keyField = file.FieldReadBegin(FieldKey);
        if (keyField) {
            count = std::min(declared, file.FieldReadGetRemain());
        }
        KeyClear();
        KeyBulkBegin(0);
        if (count > 0) {
            rejected = RetrieveKeys(file, version, count);
        }
        if (count < 0) {
            count = 0;
            rejected = 0;
        }
        if (keyField) {
            file.FieldReadEnd();
        }
        KeyBulkEnd(count);
        RetrieveExtrapolation(file, FieldPreExtrapolation, true);
        RetrieveExtrapolation(file, FieldPostExtrapolation, false);
    }
    if (withColor && file.FieldReadBegin(FieldColor)) {
        float red = NarrowToFloat(file.FieldReadD());
        float green = NarrowToFloat(file.FieldReadD());
        float blue = NarrowToFloat(file.FieldReadD());
        file.FieldReadEnd();
        SetColor(red, green, blue);
    }
    if (rejected > 0) {
        RemoveRejectedKeys();
    }
    if (version < KeyVersionExtraDouble && keyCount > 0) {
        ConvertLegacyTangents();
    }
    return 0;
}

void NFCurve::RetrieveExtrapolation(NZynFile& file, const char* name, bool pre) {
    if (!file.FieldReadBegin(name)) {
        return;
    }
    Extrapolation mode = ExtrapolationUndefined;
    int count = 0;
    if (file.FieldReadBlockBegin()) {
        mode = ExtrapolationFromLetter(file.FieldReadC(FieldType, '0'));
        count = file.FieldReadI(FieldRepetition, 0);
        file.FieldReadBlockEnd();
    }
    file.FieldReadEnd();
    if (pre) {
        SetPreExtrapolation(mode);
        SetPreExtrapolationCount(count);
    } else {
        SetPostExtrapolation(mode);
        SetPostExtrapolationCount(count);
    }
}

int NFCurve::RetrieveKeys(NZynFile& file, int version, int& count) {
    if (file.IsBinary()) {
        KeyValuesDecoded values(file);
        return RetrieveKeysFrom(values, version, count);
    }
    KeyValuesFromFile values(file);
    return RetrieveKeysFrom(values, version, count);
}

template <class Values> int NFCurve::RetrieveKeysFrom(Values& values, int version, int& count) {
    const bool binary = values.IsBinary();
    const char timeType = binary ? values.NextType() : 0;
    auto nextIs = [&values](char type) { return values.NextType() == type; };
    int rejected = 0;
    bool anyKept = false;
    NTime lastKeptTime;
    char previousLetter = 0;

    const int most = count;
    keyCount = 0;
    for (int i = 0; i < most; ++i) {
        if (values.AtEnd()) {
            count = i;
            return rejected;
        }
        // The key after the one read is in place too (zeroed), as the shapes of a key may look at it.
        if (i + 1 >= keyCount && keyCount < most) {
            const int grown = std::min(most, (std::max(i + 2, keyCount) / KeysPerBlock + 1) * KeysPerBlock);
            if (!KeyReserve(grown)) {
                count = -1;
                return 0;
            }
            keyCount = grown;
        }
        NFCurveKey& key = KeyAt(i);
        bool reject = false;

        // Time: in binary files values of another type before it are skipped.
        NTime time;
        if (binary) {
            while (!nextIs(timeType) && !values.AtEnd()) {
                values.ReadDouble();
            }
            if (!nextIs(timeType) || values.AtEnd()) {
                time = NTime::Infinite;
                reject = true;
            } else {
                time = values.ReadTime();
            }
        } else {
            time = values.ReadTime();
        }
        if (time == NTime::MinusInfinite) {
            reject = true;
        }
        // The key is still as its block was made, all zero (keys are only ever written from here on), so one
        // store begins it.
        key.BeginRead(time);

        // Value and interpolation letter; in binary files each must have its type.
        float value = 0.0f;
        if (!binary || nextIs(TypeDouble) || nextIs(TypeFloat)) {
            value = NarrowToFloat(values.ReadDouble());
        } else {
            reject = true;
        }
        key.SetValue(value);
        char letter = 0;
        if (!binary || nextIs(TypeChar)) {
            letter = values.ReadChar();
        }
        if (!RetrieveKeyShape(values, i, letter, previousLetter, version)) {
            reject = true;
        }

        if (!reject && anyKept && lastKeptTime >= time) {
            reject = true;
        }
        previousLetter = letter;
        if (reject) {
            key.SetFlags(key.GetFlags() | RejectedBit);
            ++rejected;
        } else {
            anyKept = true;
            lastKeptTime = time;
        }
    }
    return rejected;
}

template <class Values>
bool NFCurve::RetrieveKeyShape(Values& values, int i, char letter, char previousLetter, int version) {
    NFCurveKey& key = KeyAt(i);
    NFCurveKey* previous = i > 0 ? &KeyAt(i - 1) : nullptr;
    switch (letter) {
    case Letter::Constant:
    case Letter::ConstantOld1:
    case Letter::ConstantOld2:
        key.SetInterpolation(NFCurveKey::InterpolationConstant);
        if (version >= KeyVersionCurrent) {
            key.SetConstantMode(ReadKeyLetter(values) == Letter::ConstantNext);
        } else if (previous != nullptr && HasAutoBit(*previous)) {
            SetLeftAutoParam(i, 100.0);
        }
        return true;
    case Letter::Linear:
        key.SetInterpolation(NFCurveKey::InterpolationLinear);
        if (version < KeyVersionCurrent && previous != nullptr && HasAutoBit(*previous)) {
            SetLeftAutoParam(i, 100.0);
        }
        return true;
    case Letter::LegacyTcb: {
        float tension = ReadKeyFloat(values);
        float continuity = ReadKeyFloat(values);
        float bias = ReadKeyFloat(values);
        key.SetTCB(key.GetTime(), key.GetValue(), tension, continuity, bias);
        return true;
    }
    case Letter::Cubic:
        return RetrieveCubicShape(values, i, version);
    default:
        break;
    }
    if (!IsLegacyCubicLetter(letter)) {
        return false;
    }
    key.SetInterpolation(NFCurveKey::InterpolationCubic);
    const bool previousHoldsSlot = previous != nullptr && !previous->IsCubicTCB();
    switch (ReadKeyLetter(values)) {
    case 'A':
    case 'a':
        key.SetTangentMode(NFCurveKey::TangentAuto);
        break;
    case 'B':
    case 'b': {
        key.SetTangentMode(NFCurveKey::TangentUserBroken);
        float first = ReadKeyFloat(values);
        float second = ReadKeyFloat(values);
        if (previousHoldsSlot) {
            previous->SetData(NFCurveKey::NextLeftSlot, first);
        }
        key.SetData(NFCurveKey::RightSlot, second);
        break;
    }
    default: {
        key.SetTangentMode(NFCurveKey::TangentUser);
        float both = ReadKeyFloat(values);
        if (previousHoldsSlot) {
            previous->SetData(NFCurveKey::NextLeftSlot, both);
        }
        key.SetData(NFCurveKey::RightSlot, both);
        break;
    }
    }
    // After a key written with handles, its stored values are handle values: they become slopes. Keys out of
    // order have no slope to give.
    if (previous != nullptr && previousLetter == Letter::LegacyHandles) {
        double dt = (key.GetTime() - previous->GetTime()).GetSecondDouble();
        if (dt > 0.0) {
            float right = previous->GetData(NFCurveKey::RightSlot);
            float nextLeft = previous->GetData(NFCurveKey::NextLeftSlot);
            previous->SetData(NFCurveKey::RightSlot,
                              NarrowToFloat((right - previous->GetValue()) * 3.0 / dt));
            previous->SetData(NFCurveKey::NextLeftSlot,
                              letter == Letter::LegacyHandles
                                  ? NarrowToFloat((nextLeft - key.GetValue()) * -3.0 / dt)
                                  : 0.0f);
        }
    }
    return true;
}

template <class Values> bool NFCurve::RetrieveCubicShape(Values& values, int i, int version) {
    NFCurveKey& key = KeyAt(i);
    NFCurveKey* previous = i > 0 ? &KeyAt(i - 1) : nullptr;
    key.SetInterpolation(NFCurveKey::InterpolationCubic);
    // In binary files a missing tangent letter reads as automatic.
    char tangent = values.IsBinary() && values.NextType() != TypeChar ? Letter::Auto : values.ReadChar();
    switch (tangent) {
    case 'A':
    case 'a':
        key.SetTangentMode(NFCurveKey::TangentAuto);
        if (version >= KeyVersionWeights) {
            ResetNextLeftWeight(previous);
        }
        key.SetData(NFCurveKey::NextLeftSlot, 0.0f);
        key.SetData(NFCurveKey::RightSlot,
                    version < KeyVersionCurrent && previous != nullptr &&
                            previous->GetInterpolation() == NFCurveKey::InterpolationLinear
                        ? -100.0f
                        : 0.0f);
        if (version < KeyVersionCurrent && previous != nullptr && HasUserBit(*previous)) {
            previous->SetData(NFCurveKey::NextLeftSlot, 0.0f);
        }
        if (version == KeyVersionExtraDouble) {
            key.SetData(NFCurveKey::NextLeftSlot, ReadKeyFloat(values));
        }
        return true;
    case 'S':
    case 's':
    case 'B':
    case 'b':
        key.SetTangentMode(tangent == 'S' || tangent == 's' ? NFCurveKey::TangentUser
                                                            : NFCurveKey::TangentUserBroken);
        key.SetData(NFCurveKey::RightSlot, ReadKeyFloat(values));
        key.SetData(NFCurveKey::NextLeftSlot, ReadKeyFloat(values));
        if (version < KeyVersionExtraDouble && previous != nullptr && IsExactlyAuto(*previous)) {
            previous->SetData(NFCurveKey::NextLeftSlot, key.GetData(NFCurveKey::RightSlot));
        }
        if (version >= KeyVersionWeights) {
            ReadKeyWeights(values, key);
        }
        return true;
    case 'D':
    case 'd':
        key.SetTangentMode(NFCurveKey::TangentAuto);
        key.SetData(NFCurveKey::NextLeftSlot, ReadKeyFloat(values));
        key.SetData(NFCurveKey::RightSlot, 0.0f);
        if (version >= KeyVersionWeights) {
            ResetNextLeftWeight(previous);
            ReadKeyWeights(values, key);
        }
        return true;
    case 'P':
    case 'p':
        key.SetTangentMode(NFCurveKey::TangentAuto);
        key.SetData(NFCurveKey::RightSlot, ReadKeyFloat(values));
        key.SetData(NFCurveKey::NextLeftSlot, ReadKeyFloat(values));
        if (previous != nullptr && std::fabs(GetRightAutoParam(i) + GetLeftAutoParam(i)) > 0.001) {
            key.SetTangentMode(NFCurveKey::TangentAutoBroken);
        }
        ReadKeyWeights(values, key);
        return true;
    case 'Q':
    case 'q':
        key.SetTangentMode(NFCurveKey::TangentAutoBroken);
        key.SetData(NFCurveKey::RightSlot, ReadKeyFloat(values));
        key.SetData(NFCurveKey::NextLeftSlot, ReadKeyFloat(values));
        ReadKeyWeights(values, key);
        return true;
    case 'T':
    case 't': {
        float tension = ReadKeyFloat(values);
        float continuity = ReadKeyFloat(values);
        float bias = ReadKeyFloat(values);
        key.SetTCB(key.GetTime(), key.GetValue(), tension, continuity, bias);
        return true;
    }
    default:
        return false;
    }
}

void NFCurve::RemoveRejectedKeys() {
    // The result is that of removing the rejected keys one by one from the highest index (KeyRemove), in one
    // linear pass: walking down, each rejected key's removal hands the left side of the next kept key to the
    // key before the rejected one. Only those few keys take part, so the step runs on a small scratch curve.
    // When every key goes, the default value read from the file stays.
    KeyModifyBegin();
    NFCurve scratch;
    // Without room for the scratch keys the rejected keys still go, their left sides not handed over: the
    // refusal is noted, so the read that asked fails.
    const bool room = scratch.KeyReserve(4);
    scratch.KeyModifyBegin();
    int next = -1;
    int afterNext = -1;
    for (int j = keyCount - 1; j >= 0; --j) {
        if ((KeyAt(j).GetFlags() & RejectedBit) == 0) {
            afterNext = next;
            next = j;
            continue;
        }
        if (next >= 0 && room) {
            HandOverLeftSide(scratch, j, next, afterNext);
        }
        Fire(NFCurveEvent::KeysChanged, j - 1);
    }
    ForgetSegment();
    int kept = 0;
    for (int j = 0; j < keyCount; ++j) {
        const NFCurveKey& key = KeyAt(j);
        if ((key.GetFlags() & RejectedBit) == 0) {
            if (kept != j) {
                KeyAt(kept) = key;
            }
            ++kept;
        }
    }
    keyCount = kept;
    KeyModifyEnd();
}

void NFCurve::HandOverLeftSide(NFCurve& scratch, int removed, int next, int afterNext) {
    // Before: [removed - 1], removed, next, [afterNext]; after: [removed - 1], next, [afterNext].
    const bool hasBefore = removed > 0;
    const bool hasAfter = afterNext >= 0;
    auto fill = [&](bool withRemoved) {
        int n = 0;
        if (hasBefore) {
            scratch.KeyAt(n++) = KeyAt(removed - 1);
        }
        if (withRemoved) {
            scratch.KeyAt(n++) = KeyAt(removed);
        }
        int at = n;
        scratch.KeyAt(n++) = KeyAt(next);
        if (hasAfter) {
            scratch.KeyAt(n++) = KeyAt(afterNext);
        }
        scratch.keyCount = n;
        scratch.ResetEvaluationCache();
        scratch.ForgetSegment();
        return at;
    };
    int at = fill(true);
    NFCurveTangentInfo left = scratch.GetLeftTangentInfo(at);
    at = fill(false);
    scratch.ClearPendingEvent();
    scratch.SetLeftTangentInfo(at, left);
    int events = scratch.GetPendingEvent().count;
    if (hasBefore) {
        KeyAt(removed - 1) = scratch.KeyAt(0);
    }
    KeyAt(next) = scratch.KeyAt(at);
    // The events the removal's restore fires, at the index the next key then has.
    for (int e = 0; e < events; ++e) {
        Fire(NFCurveEvent::KeysChanged, removed);
    }
}

void NFCurve::ConvertLegacyTangents() {
    const int count = keyCount;
    auto secant = [this](int from, int to) {
        return static_cast<double>(KeyAt(to).GetValue() - KeyAt(from).GetValue()) /
               (KeyAt(to).GetTime() - KeyAt(from).GetTime()).GetSecondDouble();
    };
    // 1. The last key is cubic automatic.
    NFCurveKey& lastKey = KeyAt(count - 1);
    lastKey.SetInterpolation(NFCurveKey::InterpolationCubic);
    lastKey.SetTangentMode(NFCurveKey::TangentAuto);

    // 2. Backward: keys after TCB keys and automatic keys take explicit slopes.
    for (int j = count - 1; j >= 1; --j) {
        NFCurveKey& cur = KeyAt(j);
        NFCurveKey& prev = KeyAt(j - 1);
        const bool hasNext = j + 1 < count;
        if (cur.IsCubic() && cur.GetTangentMode() == NFCurveKey::TangentUser && prev.IsCubicTCB()) {
            cur.SetTangentMode(NFCurveKey::TangentUserBroken);
        } else if (cur.GetInterpolation() == NFCurveKey::InterpolationLinear && prev.IsCubicTCB()) {
            float m = NarrowToFloat(GetRightDerivative(j));
            cur.SetInterpolation(NFCurveKey::InterpolationCubic);
            cur.SetTangentMode(NFCurveKey::TangentUserBroken);
            cur.SetData(NFCurveKey::RightSlot, m);
            cur.SetData(NFCurveKey::NextLeftSlot, m);
        } else if (IsExactlyAuto(cur)) {
            double g = j < count - 1 ? GetRightDerivative(j + 1) : 0.0;
            if (j + 1 == count - 1) {
                g = secant(j, j + 1);
            }
            if (HasUserBit(prev)) {
                cur.SetTangentMode(NFCurveKey::TangentUser);
                cur.SetData(NFCurveKey::RightSlot, prev.GetData(NFCurveKey::NextLeftSlot));
                cur.SetData(NFCurveKey::NextLeftSlot, NarrowToFloat(g));
            } else if (prev.IsCubicTCB()) {
                cur.SetTCB(cur.GetTime(), cur.GetValue(), prev.GetRawData(NFCurveKey::Tension),
                           prev.GetRawData(NFCurveKey::Continuity), prev.GetRawData(NFCurveKey::Bias));
                if (hasNext) {
                    float right = NarrowToFloat(GetLeftDerivative(j));
                    cur.SetTangentMode(NFCurveKey::TangentUser);
                    cur.SetData(NFCurveKey::RightSlot, right);
                    cur.SetData(NFCurveKey::NextLeftSlot, NarrowToFloat(g));
                }
            } else if (prev.GetInterpolation() == NFCurveKey::InterpolationConstant) {
                cur.SetTangentMode(NFCurveKey::TangentUser);
                cur.SetData(NFCurveKey::RightSlot, 0.0f);
                cur.SetData(NFCurveKey::NextLeftSlot, NarrowToFloat(g));
            }
        }
    }

    // 3. Forward: an automatic key before a key that is not becomes a user key with its slopes.
    for (int k = 1; k < count; ++k) {
        NFCurveKey& before = KeyAt(k - 1);
        if (IsExactlyAuto(before) && !IsExactlyAuto(KeyAt(k))) {
            float right = NarrowToFloat(GetRightDerivative(k - 1));
            float nextLeft = NarrowToFloat(GetRightDerivative(k));
            before.SetTangentMode(NFCurveKey::TangentUser);
            before.SetData(NFCurveKey::RightSlot, right);
            before.SetData(NFCurveKey::NextLeftSlot, nextLeft);
        }
    }

    // 4. Backward: a TCB key after a user key becomes broken user with its TCB slopes.
    for (int j = count - 1; j >= 1; --j) {
        NFCurveKey& cur = KeyAt(j);
        if (!cur.IsCubicTCB() || !HasUserBit(KeyAt(j - 1))) {
            continue;
        }
        const double tension = cur.GetRawData(NFCurveKey::Tension);
        const double continuity = cur.GetRawData(NFCurveKey::Continuity);
        const double bias = cur.GetRawData(NFCurveKey::Bias);
        double a = GetRightDerivative(j);
        double b = j + 1 < count ? GetLeftDerivative(j + 1) : 0.0;
        if (j + 1 < count && !KeyAt(j + 1).IsCubicTCB()) {
            double s1 = secant(j, j + 1);
            if (j + 2 < count) {
                float s2 = NarrowToFloat(secant(j + 1, j + 2));
                b = 0.5 * (1.0 - tension) *
                    ((1.0 + bias) * (1.0 - continuity) * s1 +
                     NarrowToFloat((1.0 + continuity) * (1.0 - bias) * s2));
            } else {
                b = (1.0 - tension) * (1.0 + bias) * (1.0 - continuity) * s1;
            }
        }
        cur.SetTangentMode(NFCurveKey::TangentUserBroken);
        cur.SetData(NFCurveKey::RightSlot, NarrowToFloat(a));
        cur.SetData(NFCurveKey::NextLeftSlot, NarrowToFloat(b));
    }
    ResetEvaluationCache();
}

} // namespace zyn
