// NError: the last error of its owner, a code that indexes the owner's static message table and the
// current message text.
#pragma once

#include "foundation/nstring.h"

#include <cstdint>

namespace zyn {

class NError {
public:
    // table holds count message texts indexed by code; it is the owner's static table and is not owned.
    NError(const char* const* table, int count);
    ~NError();

    // Back to no error: code -1 and an empty message.
    void ClearError();
    // Stores the code; the message becomes a copy of the table's text for that code ("" for a code
    // outside the table).
    void SetLastErrorID(int code);
    // Stores the code; the message becomes a copy of text (a null text leaves it invalid, reading "").
    void SetLastError(int code, const char* text);
    // The message becomes a copy of text; the code is kept.
    void SetLastErrorString(const char* text);

    int GetLastErrorID() const { return code; }
    const char* GetLastErrorString() const { return message; }
    int GetErrorCount() const { return count; }
    // The table's text for the code; "" for a code outside the table.
    const char* GetErrorMessage(int code) const;

private:
    int32_t code;
    int32_t count;
    NString message;
    const char* const* table;
};

}  // namespace zyn
