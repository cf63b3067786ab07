// NFCurve, the function curve: an ordered sequence of keys that animates one scalar channel, with a default
// value for a curve without keys, pre- and post-extrapolation, change notification and an evaluation cache.
//
// Keys live in zero-filled blocks of 25 keys (counted as 1024 bytes each): the storage holds them in chunks
// of 1600 keys (64 blocks) addressed through a chunk table. Every chunk but the last is full; the last one
// grows geometrically from one block to a full chunk, so a short curve holds about what its keys need and a
// long one pays one table entry and one heap header per 1600 keys. A curve within its first block holds room
// for the keys it was given room for only (at least two), doubling up to the block: a curve of a few keys
// does not take a whole block. Growing the last chunk may move its keys:
// a key reference from KeyAt stays valid until the storage grows or the key is moved by an insertion or
// removal. The table's memory grows geometrically underneath its chunk count, so appending keys one by one
// costs amortised constant time.
//
// Results follow the curve conventions: 0 for done and 1 for refused or absent, except where an operation
// answers an index or a value. Times are NTime ticks; durations enter formulas in seconds.
#pragma once

#include "animation/fcurvekey.h"
#include "animation/fcurveregistrations.h"
#include "animation/fcurvetangent.h"
#include "foundation/blockarray.h"
#include "foundation/time.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zyn {

class NFCurve;
class NZynFile;
class NZynFieldValueRun;

// The pending event record of a curve: the kinds recorded since the last delivery, the lowest and highest
// key index concerned (-1 for none or for the whole curve) and the number of events.
struct NFCurveEvent {
    // The event kinds; the record's kinds field holds an OR of them.
    enum Kind : int { ValueChanged = 1, KeysChanged = 16, SelectionChanged = 256, Destroyed = 512 };

    int kinds = 0;
    bool reserved = false;
    int firstIndex = -1;
    int lastIndex = -1;
    int count = 0;
};

// What a copy takes from a curve besides its keys.
struct NFCurveSettings {
    float defaultValue = 0.0f;
    float color[3] = {1.0f, 1.0f, 1.0f};
    NTime cacheTime = NTime::Infinite;
    float cacheValue = 0.0f;
    int tag = 0;
    int preMode = 1;
    int preCount = 0;
    int postMode = 1;
    int postCount = 0;
    bool selected = false;
};

// Called with the curve, the delivered event record and the user data given at registration.
using NFCurveCallback = void (*)(NFCurve* curve, NFCurveEvent* event, void* userData);

class NFCurve {
public:
    static constexpr int KeysPerBlock = 25;
    // Bytes a block counts for in GetAllocatedBytes.
    static constexpr int BlockBytes = 1024;
    static constexpr int KeysPerChunk = 1600;
    static constexpr int BlocksPerChunk = KeysPerChunk / KeysPerBlock;
    static constexpr int ChunkBytes = 256;
    // Largest key count the storage can address.
    static constexpr int MaxKeyCount = KeysPerChunk * (0x7FFFFFFF / KeysPerChunk);

    // Extrapolation modes. A file may yield the undefined mode 0, which evaluates as constant.
    enum Extrapolation : int {
        ExtrapolationUndefined = 0,
        ExtrapolationConstant = 1,
        ExtrapolationRepetition = 2,
        ExtrapolationMirrorRepetition = 3,
        ExtrapolationKeepSlope = 4
    };

    // The whole time line.
    static constexpr NTime TimeLineStart{NTime::MinusInfiniteTicks + 1};
    static constexpr NTime TimeLineStop{NTime::InfiniteTicks};

    // Colour 1, 1, 1, default value 0, constant extrapolation, no keys; sets the key-time tolerance.
    NFCurve();
    // Clears the keys (event 16), then fires the destroy event 512 with recording and delivery on.
    virtual ~NFCurve();
    NFCurve(const NFCurve&) = delete;
    NFCurve& operator=(const NFCurve&) = delete;

    // A new curve on the heap, or null when memory is refused.
    static NFCurve* Create();
    // Deletes the curve; nothing for null.
    static void Destroy(NFCurve* curve);
    // Bytes of key storage held by all curves: 1024 a block and 256 a table chunk.
    static int GetAllocatedBytes();
    // 1e-5 seconds (461861 ticks) once a curve has been constructed, 0 before.
    static NTime GetKeyTimeTolerance();

    // ---- Key storage ----
    int KeyGetCount() const { return keyCount; }
    // The key record in place. The index must lie within 0 to count - 1 (within the reserved storage during
    // a bulk fill).
    NFCurveKey& KeyAt(int index) {
        return chunks[static_cast<unsigned>(index) / KeysPerChunk]
                     [static_cast<unsigned>(index) % KeysPerChunk];
    }
    const NFCurveKey& KeyAt(int index) const {
        return chunks[static_cast<unsigned>(index) / KeysPerChunk]
                     [static_cast<unsigned>(index) % KeysPerChunk];
    }
    // Copies key index into key; false, key untouched, for an index outside 0 to count - 1.
    bool KeyGet(int index, NFCurveKey& key) const;
    // A copy of key index; a default key for an index outside 0 to count - 1.
    NFCurveKey KeyGet(int index) const;
    // Makes room for n keys: the table grows to ceil(n / 1600) chunks and blocks are allocated up to the one
    // holding key n - 1; keys 0 to n - 1 may then be written through KeyAt. Resets the evaluation cache.
    // False when n exceeds MaxKeyCount or memory is refused (noted, see NoteMemoryRefusal): the storage stays
    // valid, keeps what was allocated and addresses no more (KeyGetRoom tells what may be written).
    bool KeyReserve(int n);
    // Releases the blocks past the one holding the last key, and shrinks the table when it has more than one
    // spare chunk; with no keys releases everything.
    void KeyCompact();
    // Removes every key and releases the storage; fires (16, -1).
    void KeyClear();
    // The block table agrees with the block and key counts.
    bool IsStorageValid() const;
    // Keys the chunks holding blocks address (a multiple of 1600); more than may be written (see KeyGetRoom).
    int KeyGetCapacity() const { return capacity; }
    // Allocated blocks (index of the last block + 1).
    int KeyGetBlockCount() const { return lastBlock + 1; }
    // Keys 0 to this count - 1 may be written through KeyAt: the keys of the allocated blocks (of the first
    // block, those it has room for).
    int KeyGetRoom() const {
        if (lastBlock != 0) {
            return KeysPerBlock * (lastBlock + 1);
        }
        return tailRoom < KeysPerBlock ? tailRoom : KeysPerBlock;
    }

    // ---- Notification ----
    // Records the event (nothing when recording is off), counts it in the change counter (0x10000 for
    // kind 256, 1 otherwise) and, when delivery is on, passes it to every callback and empties the record.
    void Fire(NFCurveEvent::Kind kind, int index);
    // Delivery off: events are recorded until KeyModifyEnd.
    void KeyModifyBegin();
    // Resets the evaluation cache, counts one change, turns delivery on and delivers what was recorded.
    // Delivery has no nesting count.
    void KeyModifyEnd();
    // KeyModifyBegin, then KeyReserve (n); the caller then fills keys 0 to n - 1 through KeyAt. False when
    // the room could not be made; the bracket is open either way and KeyBulkEnd closes it.
    bool KeyBulkBegin(int n);
    // The key count becomes n (no order check), one change is counted and delivery resumes. A count below 0
    // or beyond the allocated storage is clamped to it and answers false.
    bool KeyBulkEnd(int n);
    // Appends a registration; false when memory is refused.
    bool AddCallback(NFCurveCallback function, void* userData);
    // Removes the last registration with exactly this pair; nothing when absent.
    void RemoveCallback(NFCurveCallback function, void* userData);
    int GetCallbackCount() const { return extras != nullptr ? extras->callbacks.GetCount() : 0; }
    // Low 16 bits of the change counter (key and value changes).
    int GetChangeCount() const { return static_cast<int>(changeCounter & 0xFFFFu); }
    // The whole counter; the high 16 bits count selection changes.
    int GetFullChangeCount() const { return static_cast<int>(changeCounter); }
    bool IsDeliveryOn() const { return deliveryOn; }
    bool IsRecordingOn() const { return recordingOn; }
    // With recording off, Fire does nothing at all.
    void SetRecordingOn(bool on) { recordingOn = on; }
    const NFCurveEvent& GetPendingEvent() const;
    // Empties the pending record without delivering it.
    void ClearPendingEvent();

    // ---- Curve attributes ----
    // The default value, used when the curve has no keys. The setter fires (1, -1) and counts one more
    // change.
    float GetValue() const { return defaultValue; }
    void SetValue(float value);
    void GetColor(float& red, float& green, float& blue) const;
    void SetColor(float red, float green, float blue);
    // An attribute kept for the owner.
    int GetTag() const { return extras != nullptr ? extras->tag : 0; }
    void SetTag(int value);
    bool GetSelected() const { return selected; }
    // Fires (256, -1).
    void SetSelected(bool on);
    // Extrapolation modes 1 constant, 2 repetition, 3 mirror repetition, 4 keep slope; counts are
    // repetitions (-1 unbounded). Every setter fires (16, -1).
    Extrapolation GetPreExtrapolation() const { return ModeOf(preModeCode, true); }
    void SetPreExtrapolation(Extrapolation mode);
    int GetPreExtrapolationCount() const { return extras != nullptr ? extras->preCount : 0; }
    void SetPreExtrapolationCount(int count);
    Extrapolation GetPostExtrapolation() const { return ModeOf(postModeCode, false); }
    void SetPostExtrapolation(Extrapolation mode);
    int GetPostExtrapolationCount() const { return extras != nullptr ? extras->postCount : 0; }
    void SetPostExtrapolationCount(int count);

    // ---- Key operations ----
    // Fractional key position of a time: k on key k, k + f between keys k and k + 1, -0.5 before the first
    // key, count - 0.5 after the last, -1 without keys. The hint (the curve's own when none is given) is the
    // index to start from and receives the index found; sequential calls cost constant time, others
    // logarithmic time.
    double KeyFind(NTime time, int* hint = nullptr) const;
    // Stores a copy of the key at the index (0); refuses (1) an index outside 0 to count - 1 or a key that
    // would break the time order. Fires (16, index) when stored; resets the evaluation cache either way.
    int KeySet(int index, const NFCurveKey& key);
    // Inserts the key at the time in time order, or replaces the key already at that time; the index, also
    // written to *index. *index, when given, is also the search hint. -1 when memory is refused.
    int KeyAdd(NTime time, const NFCurveKey& key, int* index = nullptr);
    // Appends a cubic automatic key without order check, sort or event; the index, -1 when memory is refused.
    int KeyAppend(NTime time, float value);
    // Removes key index, keeping the shape of the segment that now spans the gap; 1 for an index outside 0 to
    // count - 1. Removing the only key makes its value the default value.
    int KeyRemove(int index);
    // Copies the other curve's default value, colour, selection, tag, evaluation cache and extrapolation,
    // and its keys when asked (otherwise this curve's keys are cleared). Fires (16, -1). False when memory
    // for the keys is refused (nothing copied).
    bool CopyFrom(const NFCurve& other, bool withKeys);
    // The settings CopyFrom takes, and CopyFrom (with keys) of a curve without keys that holds them.
    NFCurveSettings GetSettings() const;
    void CopyFromSettings(const NFCurveSettings& settings);
    // A new curve with this curve's settings and the keys from start to stop inclusive (every key over the
    // whole time line, through CopyFrom); null when memory is refused.
    NFCurve* Clone(NTime start, NTime stop) const;

    // ---- Range operations ----
    // Inserts a key with the cached value at the cached time (a given time, other than NTime::Infinite,
    // first replaces the cached time), keeping the shape of the curve around it. A key within the tolerance
    // (in key-index units) of the time is taken as the existing key and changed instead: only its time and
    // value, or, with full replace, the whole key. With tangentBreak the new key's tangents are broken. The
    // key's index goes to *index, which is also the search hint. 1 when the cache holds no time, else 0.
    int InsertAtCachedTime(int* index, int interpolation, int tangentMode, bool tangentBreak,
                           bool fullReplace, NTime time = NTime::Infinite, double tolerance = 0.0);
    // Adds a cubic automatic key with zero parameters at the time, with the curve's value there; the index,
    // -1 when memory is refused.
    int KeyAddEvaluated(NTime time, int* hint = nullptr);
    // Adds a key at the time without changing the curve's shape (the key before it gives the interpolation
    // and tangent mode); the key's index. A key already at the time is left as it is.
    int KeyInsert(NTime time, int* hint = nullptr);
    // Removes keys first to last inclusive (clamped to the keys), keeping the left side of the key behind
    // them. Removing every key makes the first key's value the default value. False without keys.
    bool KeyRemoveRange(int first, int last);
    // Removes the keys strictly between the two times; false without keys.
    bool KeyRemoveBetween(NTime start, NTime stop);
    // Replaces this curve's keys in [start, stop] by copies of the source's keys in it. Open ends
    // (TimeLineStart, TimeLineStop) take the source's first and last key times; without keepSpan the span
    // snaps to the source keys in it. The slopes arriving at the span and leaving it are kept on automatic
    // and user keys. A source without keys empties the span, and with fixEnds makes it flat at the source's
    // default value. Notification is held until the end. 0, or 1 when memory is refused.
    int Replace(const NFCurve& source, NTime start, NTime stop, bool keepSpan, bool fixEnds);
    // Replace, with the inserted values moved by offsetIn (or mirrored about it) and the keys after the span
    // moved by offsetAfter (or mirrored about it).
    int ReplaceWithOffset(const NFCurve& source, NTime start, NTime stop, float offsetIn, float offsetAfter,
                          bool mirrorIn, bool mirrorAfter, bool keepSpan, bool fixEnds);
    // Replace, with each inserted value multiplied by a ramp from scaleStart at start to scaleStop at stop.
    // Open ends stay open; a key exactly at start is kept unless the source has one there.
    int ReplaceScaled(const NFCurve& source, NTime start, NTime stop, float scaleStart, float scaleStop,
                      bool keepSpan, bool fixEnds);
    // Merges the source's keys, shifted by the offset, into this curve; the first source key's left side
    // takes the given derivative and weight. 0, or 1 when memory is refused.
    int AppendCurve(const NFCurve& source, NTime offset, double leftDerivative = 0.0,
                    bool leftWeighted = false, float leftWeight = NFCurveKey::DefaultWeight);

    // ---- Key editing ----
    int GetSelectedKeyCount() const;
    // Switch every key not yet in the wanted state, last to first; events of kind SelectionChanged.
    void SelectAllKeys();
    void UnselectAllKeys();
    // Mark 0 on every key; fires (SelectionChanged, -1).
    void ClearKeyMarks();
    // Value edits on the selected keys (or all keys). A curve without keys stands for its default value,
    // which changes when selectedOnly is off or the curve is selected. Each answers 0.
    int SetKeyValues(bool selectedOnly, float value);
    // With selectedOnly off the default value is multiplied too.
    int MultiplyKeyValues(bool selectedOnly, float factor);
    int ScaleKeyValuesAndSlopes(bool selectedOnly, float factor);
    int ScaleKeySlopes(bool selectedOnly, float factor);
    // Moves keys in time and value; a selected key that would land within the key-time tolerance of its
    // neighbour is re-inserted at the first free time one tolerance step later. 0.
    int OffsetKeys(bool selectedOnly, NTime timeOffset, float valueOffset);
    // Moves key index to the time (re-inserting it past any key in the way); the index it ends at, -1 for an
    // index outside the keys.
    int MoveKey(int index, NTime time);
    // Change the interpolation or the tangent mode of keys, keeping their slopes.
    void SetKeysInterpolation(bool selectedOnly, int interpolation);
    void SetKeysTangentMode(bool selectedOnly, int tangentMode);
    // The mean interval between keys; regular tells whether the last interval lies within 0.0001 seconds of
    // the mean (interval receives it then); largest the largest interval. Outputs may be null.
    void GetMeanKeyInterval(NTime& mean, bool* regular = nullptr, NTime* interval = nullptr,
                            NTime* largest = nullptr) const;
    // 2 evenly sampled with one interpolation and automatic tangents, 1 one interpolation and automatic
    // tangents, 0 otherwise; the first key time and first interval go to the outputs (may be null).
    int GetSamplingClass(NTime* firstTime = nullptr, NTime* period = nullptr) const;

    // ---- Persistence ----
    // Writes "Default" and, unless defaultOnly, the keys (key version 4004), the extrapolation and, with
    // withColor, "Color" at the file's current level. The legacy form writes automatic keys as derivatives.
    int Store(NZynFile& file, bool defaultOnly, bool withColor, bool legacy = false);
    // Reads the curve; the "Default" field must be open. Keys that cannot be read or break the time order
    // are dropped. Always 0.
    int Retrieve(NZynFile& file, bool defaultOnly, bool withColor);
    // Retrieve when the current block has "Default" (0), else 1.
    int RetrieveIfPresent(NZynFile& file, bool defaultOnly, bool withColor);
    // When "Default" is present: the given curve cleared, or a new one, read from the file; null when absent
    // or memory is refused.
    static NFCurve* CreateFromFile(NZynFile& file, NFCurve* curve, bool defaultOnly, bool withColor);
    static NFCurve* CreateFromFile(NZynFile& file, bool defaultOnly, bool withColor);

    // ---- Evaluation ----
    // The value at the time, with the extrapolation outside the keys.
    double Evaluate(NTime time, int* hint = nullptr) const;
    // The fractional key position after mapping the time through the extrapolation.
    double KeyFindExtrapolated(NTime time, int* hint = nullptr) const;
    // The value at a fractional key position (clamped to the keys).
    double EvaluateSegment(double position) const;
    // The cached value when the time is the cached one; otherwise Evaluate, remembered with the time.
    float EvaluateCached(NTime time, int* hint = nullptr);
    void ResetEvaluationCache() {
        cacheTime = NTime::Infinite;
        cacheValue = 0.0f;
    }
    void SetEvaluationCache(NTime time, float value) {
        cacheTime = time;
        cacheValue = value;
    }
    bool IsEvaluationCacheValid() const { return cacheTime != NTime::Infinite; }
    float GetCachedValue() const { return cacheValue; }
    NTime GetCachedTime() const { return cacheTime; }

    // Bezier control values of a key's sides.
    double GetRightHandle(int index) const;
    double GetLeftHandle(int index) const;
    void SetRightHandle(int index, double value);
    void SetLeftHandle(int index, double value);

    // Slope per second arriving at and leaving a time.
    double GetLeftDerivativeAt(NTime time, int* hint = nullptr) const;
    double GetRightDerivativeAt(NTime time, int* hint = nullptr) const;

    // Times (and values) strictly inside segment [index, index + 1] where its slope is zero; answers how
    // many (0 to 2), earliest first. Outputs may be null.
    int FindExtremaTimes(int index, NTime* time1, NTime* time2) const;
    int FindExtremaValues(int index, double* value1, double* value2) const;
    int FindExtrema(int index, NTime* time1, double* value1, NTime* time2, double* value2) const;

    // ---- Tangents ----
    // Secants into (left) and out of (right) key index, slopes per second; the first key's left is its
    // right and the last key's right its left; 0 with fewer than two keys.
    void GetSecants(int index, double& left, double& right) const;
    // The slopes per second leaving and arriving at key index, as its interpolation and tangent mode give.
    double GetRightDerivative(int index) const;
    double GetLeftDerivative(int index) const;
    void SetRightDerivative(int index, double derivative);
    void SetLeftDerivative(int index, double derivative);
    double GetRightAutoParam(int index) const;
    double GetLeftAutoParam(int index) const;
    void SetRightAutoParam(int index, double param);
    void SetLeftAutoParam(int index, double param);
    // Adds to a cubic user key's stored slope.
    void AddRightDerivative(int index, double x);
    void AddLeftDerivative(int index, double x);
    // Scales both derivatives of a user or broken key.
    void ScaleTangents(int index, double factor);

    // A side is weighted when the cubic key holding it has its weighted bit; a TCB key holds no weights
    // (its weight bytes are its bias), and setting a weight on a side it holds changes nothing.
    bool IsRightWeighted(int index) const;
    bool IsLeftWeighted(int index) const;
    float GetRightWeight(int index) const;
    float GetLeftWeight(int index) const;
    void SetRightWeight(int index, float weight);
    void SetLeftWeight(int index, float weight);
    void SetRightWeightedMode(int index, bool on);
    void SetLeftWeightedMode(int index, bool on);
    bool IsRightVelocity(int index) const;
    bool IsLeftVelocity(int index) const;
    float GetRightVelocity(int index) const;
    float GetLeftVelocity(int index) const;
    void SetRightVelocity(int index, float velocity);
    void SetLeftVelocity(int index, float velocity);
    void SetRightVelocityMode(int index, bool on);
    void SetLeftVelocityMode(int index, bool on);

    NFCurveTangentInfo GetRightTangentInfo(int index) const;
    NFCurveTangentInfo GetLeftTangentInfo(int index) const;
    void SetRightTangentInfo(int index, const NFCurveTangentInfo& info);
    void SetLeftTangentInfo(int index, const NFCurveTangentInfo& info);

private:
    // What a replace does to the values it copies and to the keys after the span.
    struct ReplaceOptions {
        enum Kind { Plain, Offset, Scaled };
        Kind kind = Plain;
        float offsetIn = 0.0f;
        float offsetAfter = 0.0f;
        bool mirrorIn = false;
        bool mirrorAfter = false;
        float scaleStart = 1.0f;
        float scaleStop = 1.0f;
    };
    // The end of a copy: the settings but the default value, one change counted, (KeysChanged, -1) fired.
    void TakeCopiedSettings(const NFCurveSettings& settings);
    int ReplaceSpan(const NFCurve& source, NTime start, NTime stop, bool keepSpan, bool fixEnds,
                    const ReplaceOptions& options);
    // Removes keys first < last, both within the keys: the blocks wholly inside the run are released, the
    // keys behind move down, the left side of the key behind the run is kept; fires (KeysChanged, -1).
    void RemoveKeyRun(int first, int last);
    // Sets the record's automatic parameter to the one that gives its derivative on that side of the key,
    // among the keys as they are now.
    void FitAutoParam(int index, bool left, NFCurveTangentInfo& info) const;
    // The left side of the key is held as an automatic parameter, so its slope follows the secants.
    bool LeftSideBlends(int index) const;
    // Key editing helpers.
    enum class ValueEdit { Set, Multiply, ScaleValueAndSlopes, ScaleSlopes };
    void SetAllKeysSelected(bool selected);
    // Recording back to its former state, then (KeysChanged, first) and (KeysChanged, last) in one delivery.
    void FireEditRange(bool wasRecording, int first, int last);
    int EditValues(bool selectedOnly, ValueEdit edit, float x);
    // Moves the target one key-time tolerance later while it lies on a key; false when it cannot move on.
    bool FindFreeTime(NTime& target) const;
    // Removes key index and adds it (value + offset) at the target, keeping the left sides of the moved key,
    // its old successor and its new successor; the new index, -1 when memory is refused.
    int ReinsertKey(int index, NTime target, float valueOffset);
    // Gives key d a new interpolation (or tangent mode) with zero slots, then puts its slopes back.
    void ChangeKeyKeepingSlopes(int d, bool interpolationChange, int value);
    // Persistence helpers.
    // Writes the keys' values into the open "Key" field, in the legacy form or the later one.
    template <bool legacy> void StoreKeys(NZynFile& file) const;
    // Adds the values of key index to the run (at most nine); previous and next are the keys on either side
    // of it, null at the ends.
    template <bool legacy>
    void StoreKey(NZynFieldValueRun& run, int index, const NFCurveKey& key, const NFCurveKey* previous,
                  const NFCurveKey* next) const;
    // The legacy form: the next-left value written for key index, as the next key will read it.
    double LegacyNextLeft(int index) const;
    void RetrieveExtrapolation(NZynFile& file, const char* name, bool pre);
    // Reads at most count keys of the open "Key" field, the storage growing with the keys read; count
    // becomes the number read (the reading stops where the field's values end: every further key would be
    // rejected for want of them), or -1 when memory for the keys cannot be had. Answers how many were
    // rejected (marked in their flag words).
    int RetrieveKeys(NZynFile& file, int version, int& count);
    // RetrieveKeys over the field's values as a source gives them (a value at a time, or decoded in runs).
    template <class Values> int RetrieveKeysFrom(Values& values, int version, int& count);
    // The interpolation, tangents and weights of key i after its letter; false for an unknown letter.
    template <class Values>
    bool RetrieveKeyShape(Values& values, int i, char letter, char previousLetter, int version);
    template <class Values> bool RetrieveCubicShape(Values& values, int i, int version);
    // Removes the keys marked rejected as removing them one by one from the highest index would.
    void RemoveRejectedKeys();
    // The left-side hand-over of removing key removed, whose next remaining key is next (and the one after
    // that afterNext, -1 for none), worked on a scratch curve holding only those keys.
    void HandOverLeftSide(NFCurve& scratch, int removed, int next, int afterNext);
    // The conversion of tangents read from key versions below 4000.
    void ConvertLegacyTangents();
    // Adds to the process-wide count of key-storage bytes.
    static void CountBytes(int bytes);
    // Position of a time among the keys: the hint logic of KeyFind. lower receives the last key at or
    // before the time (-1 when none) and exact whether it lies on that key.
    double FindPosition(NTime time, int& hint, int& lower, bool& exact) const;
    // The last index in (low, high) whose key time is before the time (at or before it when inclusive),
    // given that low is -1 or such a key and high is the count or a key that is not; low when none is.
    int Bisect(NTime time, int low, int high, bool inclusive) const;
    // Searches longer than this many keys go through the search index when there is one.
    static constexpr int IndexedSearchSpan = 64;
    // The answer of Bisect over all keys, found through the first key time of each block (a small table
    // that stays in cache) and a bisection inside one block; false when there is no index or the keys do not
    // agree with it (it is then dropped).
    bool IndexedBisect(NTime time, bool inclusive, int& found) const;
    bool BuildSearchIndex(int blocksUsed) const;
    // With an index: the time lies more than a block of keys away from the hint.
    bool IsFarFromHint(NTime time, int hint) const;
    // The result of FindPosition from the last key at or before the time.
    double PositionAfter(NTime time, int low, bool upward, int& hint, int& lower, bool& exact) const;
    // Keys index to count - 1 move up one place (room for count + 1 keys must exist).
    void MoveKeysUp(int index);
    // Keys index + 1 to count - 1 move down one place.
    void MoveKeysDown(int index);
    // Moves count keys from index from to index to (the ranges may overlap), chunk piece by chunk piece.
    void MoveKeyRange(int to, int from, int count);
    // Gives the storage room for blocks up to lastBlock + 1 .. neededBlock, one chunk at a time, zeroing the
    // blocks it adds (a first block: room for neededKeys keys); the blocks reached stay allocated when memory
    // is refused (false).
    bool AddBlocks(int neededBlock, int neededKeys);
    // The least room of a first block, in keys.
    static constexpr int MinKeyRoom = 2;
    // Frees the chunks past the one holding lastBlock (after lastBlock went down).
    void ReleaseChunksPastLastBlock();
    void ReleaseStorage();
    void SetDelivery(bool on);
    void Deliver();
    // A segment prepared for evaluation, with the key data its shape depends on: its two keys, the times
    // and values of the keys on either side (their secants shape automatic and TCB tangents), the key count
    // and, when its second key is TCB, the TCB setting. The last segment evaluated is kept, so that
    // evaluation at sorted times skips the search and the tangent computation while nothing it depends on
    // has changed.
    struct Segment {
        int lo = -1;
        int count = 0;
        // Only a cubic segment that ends on a TCB key reads the TCB-left-from-right setting.
        bool tcbSensitive = false;
        bool tcbLeftFromRight = false;
        // Keys lo - 1 to lo + 2 in the storage, null where absent. They stay valid while lo >= 0: releasing
        // or moving key chunks forgets the segment.
        const NFCurveKey* keys[4] = {};
        NFCurveKey low;
        NFCurveKey high;
        NTime beforeTime;
        float beforeValue = 0.0f;
        NTime afterTime;
        float afterValue = 0.0f;
        double seconds = 0.0;
        bool weighted = false;
        float rightWeight = 0.0f;
        float leftWeight = 0.0f;
        float controls[4] = {};
        // Unweighted cubic segments: controls[i + 1] - controls[i], the first de Casteljau level's
        // differences, the same at every position.
        float differences[3] = {};
    };
    void FillSegment(Segment& segment, int lo) const;
    void ForgetSegment() const {
        if (extras != nullptr && extras->lastSegment) {
            extras->lastSegment->lo = -1;
        }
    }
    Segment* LastSegment() const { return extras != nullptr ? extras->lastSegment.get() : nullptr; }
    bool IsSegmentCurrent() const;
    static double SegmentValue(const Segment& segment, double u);
    // Control values of the unweighted Bezier of segment [lo, lo + 1] and its length in seconds.
    void SegmentControls(int lo, float controls[4], double& seconds) const;
    double BezierSlopeAt(int lo, double u) const;
    // The TCB derivatives of key index with the tension, continuity and bias of another key.
    double TcbRight(int index, const NFCurveKey& tcb) const;
    double TcbLeft(int index, const NFCurveKey& tcb) const;
    bool IsKeyIndex(int index) const { return index >= 0 && index < keyCount; }
    // The index of the key that holds a side of key index's tangent: the key itself for its right side, the
    // previous key for its left side; -1 where the side has no key beyond it.
    int SideHolder(int index, bool left) const;
    // GetLeftDerivativeAt or GetRightDerivativeAt: between keys the slope there, on a key its side's
    // derivative.
    double SideDerivativeAt(NTime time, int* hint, bool left) const;
    // A side's weight or velocity and their modes live on a cubic holder only, and a TCB key holds no weight.
    void SetSideWeight(int index, bool left, float weight);
    void SetSideWeightedMode(int index, bool left, bool on);
    void SetSideVelocity(int index, bool left, float velocity);
    void SetSideVelocityMode(int index, bool left, bool on);

    // Fields ordered so that they pack without gaps.
    // Registrations in order, a function with its user data each.
    struct Registration {
        NFCurveCallback function;
        void* userData;
        bool operator==(const Registration& other) const {
            return function == other.function && userData == other.userData;
        }
    };
    // The running deliveries, innermost first (a callback may change the curve and deliver again).
    struct DeliveryRound {
        DeliveryRound* outer = nullptr;
        int index = 0;
    };
    // What most curves never use: events recorded while delivery is off, callbacks, extrapolation counts,
    // the tag, modes outside the compact codes and the evaluation and search caches. Made on first need.
    struct Extras {
        ~Extras() { std::free(blockStarts); }
        NFCurveEvent pending;
        int preCount = 0;
        int postCount = 0;
        int tag = 0;
        // The modes whose code is WideMode.
        int preMode = 0;
        int postMode = 0;
        NFCurveRegistrationList<Registration> callbacks;
        DeliveryRound* rounds = nullptr;
        // The segment evaluated last; made on the first evaluation between two keys.
        std::unique_ptr<Segment> lastSegment;
        // The search index: the first key time of each block (as many as the blocks in use when it was
        // built), for the key count it was built with (-1: none), and the long searches made since that
        // count changed.
        std::int64_t* blockStarts = nullptr;
        int indexedKeyCount = -1;
        int longSearches = 0;
    };
    // The extras, made when missing; null when memory is refused, noted (see NoteMemoryRefusal) unless they
    // are made for a cache only.
    Extras* GetExtras(bool forCache = false) const;
    // Extrapolation modes are held in a byte: the mode itself, or WideMode for one held in the extras.
    static constexpr std::int8_t WideMode = -1;
    Extrapolation ModeOf(std::int8_t code, bool pre) const {
        if (code != WideMode) {
            return static_cast<Extrapolation>(code);
        }
        return static_cast<Extrapolation>(extras != nullptr ? (pre ? extras->preMode : extras->postMode) : 0);
    }
    void SetMode(Extrapolation mode, bool pre);
    void SetCount(int count, bool pre);
    int IndexedKeyCount() const { return extras != nullptr ? extras->indexedKeyCount : -1; }

    // The chunk table; chunks past the one holding lastBlock are null.
    NFCurveKey** chunks = nullptr;
    mutable Extras* extras = nullptr;
    NTime cacheTime = NTime::Infinite;
    float color[3] = {1.0f, 1.0f, 1.0f};
    float defaultValue = 0.0f;
    std::uint32_t changeCounter = 0;
    int tableSlots = 0;
    // Keys of room in the chunk holding lastBlock (the other chunks hold 1600).
    int tailRoom = 0;
    int keyCount = 0;
    int capacity = 0;
    int lastBlock = -1;
    mutable int searchHint = 0;
    float cacheValue = 0.0f;
    std::int8_t preModeCode = ExtrapolationConstant;
    std::int8_t postModeCode = ExtrapolationConstant;
    bool deliveryOn = true;
    bool recordingOn = true;
    bool selected = false;
};

} // namespace zyn
