// HostItemIndex: the item look-ups of the import.
#include "plugin/hostitemindex.h"

#include <algorithm>
#include <charconv>

namespace zyn {

// The skip choice falls back to false and the records are emptied, so both SetSkipRecorded and
// RecordExisting have to be called again after each Bind.
void HostItemIndex::Bind(const LwItemInfo* itemInfo) {
    items = itemInfo;
    skipRecorded = false;
    recorded.clear();
    for (auto& ofType : recordedOfType) {
        ofType.clear();
    }
    lists.clear();
    listOfItem.clear();
}

// Replaces any earlier record. Without a usable item service the record simply stays empty, and
// then no item counts as recorded.
void HostItemIndex::RecordExisting() {
    recorded.clear();
    for (auto& ofType : recordedOfType) {
        ofType.clear();
    }
    if (items == nullptr || items->first == nullptr || items->next == nullptr) {
        return;
    }
    for (int type : {int(LwItemObject), int(LwItemLight), int(LwItemCamera)}) {
        for (LwItemId item = items->first(type, LwItemNone); item != LwItemNone; item = items->next(item)) {
            recorded.insert(item);
            recordedOfType[type].push_back(item);
        }
    }
    // Bones need this second pass over the objects just gathered, since the host lists no bones
    // for parent 0.
    for (LwItemId object : recordedOfType[LwItemObject]) {
        for (LwItemId bone = items->first(LwItemBone, object); bone != LwItemNone; bone = items->next(bone)) {
            recorded.insert(bone);
            recordedOfType[LwItemBone].push_back(bone);
        }
    }
}

// Items are filtered as they enter a list, so a changed choice cannot be applied to lists already
// built. The next search walks from the first item again. The record itself is kept.
void HostItemIndex::SetSkipRecorded(bool skip) {
    if (skip != skipRecorded) {
        skipRecorded = skip;
        lists.clear(); // answers change: build again
        listOfItem.clear();
    }
}

LwItemId HostItemIndex::FirstRecorded(int type) const {
    if (type < 0 || type > 3 || recordedOfType[type].empty()) {
        return LwItemNone;
    }
    return recordedOfType[type].front();
}

std::string HostItemIndex::NumberedName(std::string_view name, int number) {
    std::string text(name);
    text += " (";
    // Sixteen characters hold any 32-bit int with its sign, so the conversion cannot run out of
    // room.
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof(digits), number);
    text.append(digits, result.ptr);
    text += ')';
    return text;
}

// Works from the end of the name: "Cube (12)" has 9 characters and the last " (" at 4, so the
// digits are the 2 characters from 6 and the base is "Cube". "Cube (2) (3)" gives base "Cube (2)"
// and number 3. The base is a view into the name passed in and lives no longer than it.
bool HostItemIndex::splitNumbered(std::string_view name, std::string_view& base, int& number) {
    if (name.size() < 4 || name.back() != ')') {
        return false;
    }
    size_t open = name.rfind(" (");
    if (open == std::string_view::npos) {
        return false;
    }
    std::string_view digits = name.substr(open + 2, name.size() - open - 3);
    // Only the digits "%d" writes: no sign, no leading zero.
    if (digits.empty() || digits.size() > 6 || digits[0] == '0') {
        return false;
    }
    int value = 0;
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parse stops at the first character that is no digit, so "2a" is refused here by the end
    // check.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return false;
    }
    // Also turns away "(-5)", which from_chars reads as a number.
    if (value < FirstNumber || value > LastNumber) {
        return false;
    }
    base = name.substr(0, open);
    number = value;
    return true;
}

HostItemIndex::List& HostItemIndex::listOf(int type, LwItemId parent) {
    return lists[keyOf(type, parent)];
}

// Appending keeps the ids of one name in walk order, which lets the searches answer the front one.
// An item without a name is entered under the empty text.
void HostItemIndex::enter(List& list, LwItemId item) {
    const char* text = items->name != nullptr ? items->name(item) : nullptr;
    std::string_view name = text != nullptr ? std::string_view(text) : std::string_view();
    auto& sameName = list.byName[std::string(name)];
    sameName.push_back(item);
    std::string_view base;
    int number = 0;
    if (splitNumbered(name, base, number)) {
        ++list.numbers[std::string(base)][number];
    }
}

void HostItemIndex::walkOn(List& list, int type, LwItemId parent) {
    if (items == nullptr || items->first == nullptr || items->next == nullptr) {
        return;
    }
    LwItemId item = LwItemNone;
    if (!list.started) {
        item = items->first(type, parent);
        list.started = true;
    } else if (!list.walked.empty()) {
        // The walk resumes from the last item seen, so an item removed from the host has to be
        // passed to Forget first.
        item = items->next(list.walked.back());
    } else {
        // The list was empty at the last walk, or all its items were forgotten, so there is
        // nothing to resume from.
        item = items->first(type, parent);
    }
    const uint64_t key = keyOf(type, parent);
    for (; item != LwItemNone; item = items->next(item)) {
        // Skipped items are noted here too, because the next walk may have to resume from one of
        // them.
        list.walked.push_back(item);
        listOfItem[item] = key;
        if (!(skipRecorded && IsRecorded(item))) {
            enter(list, item);
        }
    }
}

LwItemId HostItemIndex::Find(std::string_view name, int type, LwItemId parent) {
    List& list = listOf(type, parent);
    walkOn(list, type, parent);
    auto found = list.byName.find(std::string(name));
    if (found == list.byName.end() || found->second.empty()) {
        return LwItemNone;
    }
    return found->second.front();
}

LwItemId HostItemIndex::FindNumbered(std::string_view name, int type, LwItemId parent, std::string& tried) {
    List& list = listOf(type, parent);
    walkOn(list, type, parent);
    auto found = list.numbers.find(std::string(name));
    if (found != list.numbers.end()) {
        // The map is ordered by number, so with "Cube (5)" and "Cube (3)" present the answer is
        // "Cube (3)", whichever was made first.
        for (const auto& [number, count] : found->second) {
            if (count > 0) {
                tried = NumberedName(name, number);
                auto items = list.byName.find(tried);
                if (items != list.byName.end() && !items->second.empty()) {
                    return items->second.front();
                }
            }
        }
    }
    tried = NumberedName(name, LastNumber);
    return LwItemNone;
}

void HostItemIndex::Forget(LwItemId item) {
    for (auto& ofType : recordedOfType) {
        auto at = std::find(ofType.begin(), ofType.end(), item);
        if (at != ofType.end()) {
            ofType.erase(at);
        }
    }
    // An item no search has walked past is in no list, so only the recorded lists above could hold
    // it.
    auto where = listOfItem.find(item);
    if (where == listOfItem.end()) {
        return;
    }
    List& list = lists[where->second];
    listOfItem.erase(where);
    auto at = std::find(list.walked.begin(), list.walked.end(), item);
    if (at != list.walked.end()) {
        list.walked.erase(at);
    }
    // Looks for the id under every name, so the host need not be asked about an item it may no
    // longer have.
    for (auto named = list.byName.begin(); named != list.byName.end(); ++named) {
        auto& ids = named->second;
        auto position = std::find(ids.begin(), ids.end(), item);
        if (position == ids.end()) {
            continue;
        }
        ids.erase(position);
        std::string_view base;
        int number = 0;
        if (splitNumbered(named->first, base, number)) {
            auto numbers = list.numbers.find(std::string(base));
            if (numbers != list.numbers.end()) {
                auto count = numbers->second.find(number);
                // With two items named "Cube (2)" the count drops from 2 to 1 and the number stays
                // findable; it goes with the last of them.
                if (count != numbers->second.end() && --count->second == 0) {
                    numbers->second.erase(count);
                }
            }
        }
        // Erased only now because base points into this entry's key. The loop must end right
        // after, as the iterator is then invalid.
        if (ids.empty()) {
            list.byName.erase(named);
        }
        break;
    }
}

} // namespace zyn
