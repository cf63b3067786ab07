// HostItemIndex: the host's items by type, parent and name, for finding the item a Layout command has just
// made. It answers as a walk through the item service would (the first item of a name in walk order; for
// numbered names the least number), but from hash tables kept current by walking on from the last item
// seen, since new items come last in the walk. Items present when the index recorded the scene can be
// passed over, so that a user's own item is never taken for one the import made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugin/hostapi.h"

namespace zyn {

class HostItemIndex {
public:
    // The numbers "%s (%d)" that a numbered search tries, in order.
    static constexpr int FirstNumber = 2;
    static constexpr int LastNumber = 100000;

    HostItemIndex() = default;
    HostItemIndex(const HostItemIndex&) = delete;
    HostItemIndex& operator=(const HostItemIndex&) = delete;

    // Forgets everything; the item service the index reads.
    void Bind(const LwItemInfo* items);
    // Records the ids of every item the host holds now (objects, lights, cameras, and the bones of each
    // object), in walk order per type.
    void RecordExisting();
    // With skip, recorded items are never answered. Set before the first search.
    void SetSkipRecorded(bool skip);
    bool IsRecorded(LwItemId item) const { return recorded.count(item) != 0; }
    // The first recorded item of a type (walk order) that the run has not removed, or 0.
    LwItemId FirstRecorded(int type) const;

    // The first item of the type under the parent whose name is exactly the text, or 0.
    LwItemId Find(std::string_view name, int type, LwItemId parent);
    // The item named "<name> (<n>)" with the least n from FirstNumber to LastNumber, or 0. The text of that
    // name is left in tried (without a find, the last one tried).
    LwItemId FindNumbered(std::string_view name, int type, LwItemId parent, std::string& tried);
    // An item the run removed from the host.
    void Forget(LwItemId item);

    // "<name> (<n>)".
    static std::string NumberedName(std::string_view name, int number);

private:
    struct List {
        bool started = false;
        std::vector<LwItemId> walked;                                  // every item seen, in walk order
        std::unordered_map<std::string, std::vector<LwItemId>> byName; // answerable items of each name
        // Per base text, the numbers n for which "<base> (<n>)" has answerable items, with their count.
        std::unordered_map<std::string, std::map<int, int>> numbers;
    };

    static uint64_t keyOf(int type, LwItemId parent) { return (uint64_t(uint32_t(type)) << 32) | parent; }
    List& listOf(int type, LwItemId parent);
    // Takes in the items added since the last walk.
    void walkOn(List& list, int type, LwItemId parent);
    void enter(List& list, LwItemId item);
    // Splits "<base> (<n>)" with n in the searched range; false for any other name.
    static bool splitNumbered(std::string_view name, std::string_view& base, int& number);

    const LwItemInfo* items = nullptr;
    bool skipRecorded = false;
    std::unordered_set<LwItemId> recorded;
    std::vector<LwItemId> recordedOfType[4];
    std::unordered_map<uint64_t, List> lists;
    std::unordered_map<LwItemId, uint64_t> listOfItem;
};

} // namespace zyn
