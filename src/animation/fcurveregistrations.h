// NFCurveRegistrationList: the callback registrations of a curve or curve node. Most hold one registration
// or none, so the first lives in place and only more take a heap array.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace zyn {

template <class T> class NFCurveRegistrationList {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved as raw bytes");

public:
    NFCurveRegistrationList() = default;
    NFCurveRegistrationList(const NFCurveRegistrationList&) = delete;
    NFCurveRegistrationList& operator=(const NFCurveRegistrationList&) = delete;
    ~NFCurveRegistrationList() { std::free(more); }

    int GetCount() const { return count; }
    const T& operator[](int index) const { return Items()[index]; }
    // Appends; answers the index, or -1 when memory is refused.
    int Add(const T& item) {
        if (count == capacity) {
            // The one in place moves into a heap array that doubles from then on.
            const int grown = capacity * 2;
            auto* moved = static_cast<T*>(std::malloc(static_cast<std::size_t>(grown) * sizeof(T)));
            if (moved == nullptr) {
                return -1;
            }
            std::memcpy(static_cast<void*>(moved), Items(), static_cast<std::size_t>(count) * sizeof(T));
            std::free(more);
            more = moved;
            capacity = grown;
        }
        Items()[count] = item;
        return count++;
    }
    void RemoveAt(int index) {
        T* items = Items();
        std::memmove(static_cast<void*>(items + index), items + index + 1,
                     static_cast<std::size_t>(count - index - 1) * sizeof(T));
        --count;
    }

private:
    T* Items() { return more != nullptr ? more : &one; }
    const T* Items() const { return more != nullptr ? more : &one; }

    T one{};
    T* more = nullptr;
    int count = 0;
    int capacity = 1;
};

} // namespace zyn
